# rd_windows_resources(TARGET DESCRIPTION): gives a Windows program the project's icon, its
# application manifest (app/resource-delver.manifest.in) and version information
# (app/resource-delver.rc.in), so that Explorer shows them and Windows starts it as the
# manifest says.
function(rd_windows_resources target description)
  if(NOT WIN32)
    return()
  endif()
  set(RD_PROGRAM ${target})
  set(RD_FILE_DESCRIPTION ${description})
  set(RD_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/app/resource-delver.manifest.in ${RD_MANIFEST} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/app/resource-delver.rc.in
                 ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  # The resource compiler reads these files; a change of either compiles the resources again.
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}.rc PROPERTIES OBJECT_DEPENDS
    "${RD_MANIFEST};${PROJECT_SOURCE_DIR}/resources/icon.ico")
endfunction()
