# Where an installation puts the program and its private files, and the build
# tree's copy of that layout: the program in bin/, the web process extension
# in a private library folder that the program finds from its own folder.
include(GNUInstallDirs)

cmake_path(APPEND CMAKE_INSTALL_FULL_LIBDIR tavro OUTPUT_VARIABLE tavro_full_extension_dir)
file(RELATIVE_PATH TAVRO_EXTENSION_DIR_FROM_PROGRAM ${CMAKE_INSTALL_FULL_BINDIR} ${tavro_full_extension_dir})
set(TAVRO_PROGRAM_OUTPUT_DIR ${PROJECT_BINARY_DIR}/bin)
