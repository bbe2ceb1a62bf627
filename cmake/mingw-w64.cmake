# Cross-compiles the program for 64-bit Windows with MinGW-w64 (POSIX thread
# model) and runs the test programs under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TAVRO_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TAVRO_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TAVRO_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TAVRO_MINGW_TRIPLET}-windres)

# GCC 12 warns falsely about overlapping copies inside libstdc++'s string
# concatenation when it optimises (its bug 105329); the warning would stop
# every optimised build of code that joins strings.
set(CMAKE_CXX_FLAGS_INIT "-Wno-restrict")

# Libraries and headers come from the MinGW-w64 tree only, programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${TAVRO_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C++ runtime, libgcc and winpthread go into every executable, so that the
# programs need no DLL besides those of Windows itself.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# pkg-config must not hand the build machine's Linux libraries to this build.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${TAVRO_MINGW_TRIPLET}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Test programs run under Wine, through wine-run; WINEPREFIX comes from the
# caller's environment (scripts/test-windows gives them a scratch prefix).
find_program(TAVRO_WINE64 NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine)
if(TAVRO_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run ${TAVRO_WINE64})
endif()

# What the Windows build sets up once its project is declared.
set(CMAKE_PROJECT_tavro_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/mingw-w64-project.cmake)
