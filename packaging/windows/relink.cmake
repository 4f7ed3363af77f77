# Relinks resource-delver.exe from its object files against a Qt 6 for Windows of your own
# (MinGW-w64, x86-64; static or shared), as the LGPL lets you. With a MinGW-w64 compiler,
# CMake and Ninja on the path, in this folder:
#   cmake -S . -B build -G Ninja -DCMAKE_PREFIX_PATH=C:/path/to/your/Qt
#   cmake --build build
# gives build/resource-delver.exe. (Cross-building on Linux, give Qt's own toolchain file,
# -DCMAKE_TOOLCHAIN_FILE=QT/lib/cmake/Qt6/qt.toolchain.cmake, instead of the prefix path.)
# A shared Qt's DLLs then go beside the program (windeployqt build/resource-delver.exe).
# The object files were compiled against Qt @QT_VERSION@ with GCC @GCC_VERSION@ (MinGW-w64,
# POSIX threads): a Qt of that version or a later 6.x, built with a compatible compiler,
# links. libpng16.a here is the libpng the program's thumbnails use; a static Qt of yours
# should use it too (FEATURE_system_png) rather than a copy of its own.
cmake_minimum_required(VERSION 3.21)
project(resource-delver-relink LANGUAGES C CXX)
find_package(Qt6 6.4 REQUIRED COMPONENTS Widgets Network)
include(${CMAKE_CURRENT_SOURCE_DIR}/parts.cmake)  # RD_OBJECTS, RD_LIBRARIES, in link order
list(TRANSFORM RD_OBJECTS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/objects/)
list(TRANSFORM RD_LIBRARIES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/lib/ REGEX "^lib.*\\.a$")
# The compiled resources (.res, COFF objects from windres) link as the objects do.
set_source_files_properties(${RD_OBJECTS} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
add_executable(resource-delver WIN32 ${RD_OBJECTS})
set_target_properties(resource-delver PROPERTIES LINKER_LANGUAGE CXX)
target_link_libraries(resource-delver PRIVATE ${RD_LIBRARIES} Qt6::Widgets Qt6::Network)
# The compiler's own runtime linked in, as in the released program: no DLLs of it beside it
# (a shared Qt's import libraries are named in full and still link).
target_link_options(resource-delver PRIVATE -static)
