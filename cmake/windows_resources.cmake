# rd_windows_resources(TARGET DESCRIPTION): gives a Windows program the project's icon and
# version information (app/resource-delver.rc.in), so that Explorer shows both.
function(rd_windows_resources target description)
  if(NOT WIN32)
    return()
  endif()
  set(RD_PROGRAM ${target})
  set(RD_FILE_DESCRIPTION ${description})
  configure_file(${PROJECT_SOURCE_DIR}/app/resource-delver.rc.in
                 ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
endfunction()
