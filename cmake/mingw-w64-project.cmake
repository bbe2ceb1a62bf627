# Set-up of the Windows build, included right after project(tavro): the
# resource compiler, and the libraries that Debian ships only for the build
# machine, made usable by the cross compiler.
enable_language(RC)

set(tavro_mingw_deps ${CMAKE_BINARY_DIR}/_deps)

# nlohmann-json is header-only: only its own folder is put on the include path,
# through a link in the build tree, never the rest of /usr/include.
find_file(TAVRO_NLOHMANN_JSON_HEADER json.hpp PATHS /usr/include/nlohmann NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
get_filename_component(tavro_nlohmann_dir ${TAVRO_NLOHMANN_JSON_HEADER} DIRECTORY)
set(tavro_json_root ${tavro_mingw_deps}/nlohmann_json)
file(MAKE_DIRECTORY ${tavro_json_root}/include)
if(NOT IS_SYMLINK ${tavro_json_root}/include/nlohmann)
  file(CREATE_LINK ${tavro_nlohmann_dir} ${tavro_json_root}/include/nlohmann SYMBOLIC)
endif()
set(tavro_json_version_header ${tavro_nlohmann_dir}/detail/abi_macros.hpp)
if(NOT EXISTS ${tavro_json_version_header})
  set(tavro_json_version_header ${TAVRO_NLOHMANN_JSON_HEADER})
endif()
file(STRINGS ${tavro_json_version_header} tavro_json_version_lines
     REGEX "^#define NLOHMANN_JSON_VERSION_(MAJOR|MINOR|PATCH) [0-9]+")
set(tavro_json_version "")
foreach(line ${tavro_json_version_lines})
  string(REGEX REPLACE "^#define NLOHMANN_JSON_VERSION_[A-Z]+ ([0-9]+).*" "\\1" number "${line}")
  list(APPEND tavro_json_version ${number})
endforeach()
list(JOIN tavro_json_version "." tavro_json_version)
file(CONFIGURE OUTPUT ${tavro_json_root}/nlohmann_jsonConfig.cmake CONTENT [=[
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "@tavro_json_root@/include")
endif()
]=] @ONLY)
include(CMakePackageConfigHelpers)
write_basic_package_version_file(${tavro_json_root}/nlohmann_jsonConfigVersion.cmake
  VERSION ${tavro_json_version} COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
set(nlohmann_json_DIR ${tavro_json_root} CACHE PATH "nlohmann-json for the Windows build" FORCE)

# Standalone Asio is header-only too: its header and folder, linked the same way.
find_file(TAVRO_ASIO_HEADER asio.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(tavro_asio_root ${tavro_mingw_deps}/asio/include)
file(MAKE_DIRECTORY ${tavro_asio_root})
foreach(entry asio.hpp asio)
  if(NOT IS_SYMLINK ${tavro_asio_root}/${entry})
    file(CREATE_LINK /usr/include/${entry} ${tavro_asio_root}/${entry} SYMBOLIC)
  endif()
endforeach()
set(TAVRO_ASIO_INCLUDE_DIR ${tavro_asio_root} CACHE PATH "Standalone Asio for the Windows build" FORCE)

# GoogleTest, built once per build tree from Debian's source package.
if(NOT DEFINED TAVRO_BUILD_TESTS OR TAVRO_BUILD_TESTS)
  set(tavro_gtest_root ${tavro_mingw_deps}/googletest)
  if(NOT EXISTS ${tavro_gtest_root}/lib/cmake/GTest/GTestConfig.cmake)
    message(STATUS "Building GoogleTest for Windows from /usr/src/googletest")
    execute_process(
      COMMAND ${CMAKE_COMMAND} -S /usr/src/googletest -B ${tavro_mingw_deps}/googletest-build
              -G ${CMAKE_GENERATOR} -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
              -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=${tavro_gtest_root}
      OUTPUT_QUIET RESULT_VARIABLE tavro_gtest_result)
    if(tavro_gtest_result EQUAL 0)
      execute_process(COMMAND ${CMAKE_COMMAND} --build ${tavro_mingw_deps}/googletest-build --target install
                      OUTPUT_QUIET RESULT_VARIABLE tavro_gtest_result)
    endif()
    if(NOT tavro_gtest_result EQUAL 0)
      message(FATAL_ERROR "GoogleTest could not be built for Windows (is the googletest package installed?)")
    endif()
  endif()
  set(GTest_DIR ${tavro_gtest_root}/lib/cmake/GTest CACHE PATH "GoogleTest for the Windows build" FORCE)
endif()

# Test programs are listed when the tests run, under Wine, not while building.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# The libraries that scripts/build-windows-libs cross-builds from Debian's
# source packages (zlib, brotli, libsodium, libarchive, curl): their install
# prefixes, found through their pkg-config files. They are static libraries,
# so pkg-config hands out what they need in turn as well.
set(TAVRO_WINDOWS_LIBS "" CACHE STRING "Install prefixes of the cross-built Windows libraries (';'-separated)")
if(NOT TAVRO_WINDOWS_LIBS)
  message(FATAL_ERROR "TAVRO_WINDOWS_LIBS is not set: pass the prefixes that scripts/build-windows-libs prints (scripts/test-windows does)")
endif()
set(tavro_pkg_config_dirs /usr/${TAVRO_MINGW_TRIPLET}/lib/pkgconfig)
foreach(prefix ${TAVRO_WINDOWS_LIBS})
  if(NOT EXISTS ${prefix}/.source-version)
    message(FATAL_ERROR "${prefix} holds no complete library build: run scripts/build-windows-libs")
  endif()
  list(APPEND tavro_pkg_config_dirs ${prefix}/lib/pkgconfig)
  list(APPEND CMAKE_FIND_ROOT_PATH ${prefix})
endforeach()
list(JOIN tavro_pkg_config_dirs ":" tavro_pkg_config_libdir)
set(ENV{PKG_CONFIG_LIBDIR} ${tavro_pkg_config_libdir})
set(PKG_CONFIG_ARGN --static)
