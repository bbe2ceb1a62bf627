# Compiler warnings of the project's own code. Turning them into errors is for
# the developers' and CI's builds (the dev preset and scripts/test); a packager's
# build with another compiler release is not stopped by a new warning.
option(TAVRO_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)

add_library(tavro_warnings INTERFACE)
target_compile_options(tavro_warnings INTERFACE -Wall -Wextra $<$<BOOL:${TAVRO_WARNINGS_AS_ERRORS}>:-Werror>)

# GCC 12 warns falsely about overlapping copies inside libstdc++'s string
# concatenation once it inlines it, in every optimised build (GCC bug 105329;
# fixed in GCC 13). It arises wherever a literal is joined to a temporary
# string: it is turned off there, so that a user's Release build prints no
# false warnings; the Debug build keeps it.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(tavro_warnings INTERFACE $<$<NOT:$<CONFIG:Debug>>:-Wno-restrict>)
endif()
