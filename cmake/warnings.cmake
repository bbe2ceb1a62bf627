add_library(tavro_warnings INTERFACE)
target_compile_options(tavro_warnings INTERFACE -Wall -Wextra -Werror)
