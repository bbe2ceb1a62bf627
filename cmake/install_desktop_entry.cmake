# Run by `cmake --install`: writes the desktop entry with the path the program
# is installed at, which is only known once the prefix is. Expects
# tavro_entry_template, tavro_entry_file, tavro_entry_product, tavro_entry_id
# tavro_entry_bindir and tavro_entry_datadir (relative to the prefix, or
# absolute).

# A value of type string: backslashes and line breaks escaped.
function(tavro_entry_string out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\n" "\\n" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The program as one quoted argument of Exec: inside the quotes a double quote,
# backquote, dollar sign and backslash take a backslash, and the value's own
# escaping doubles every backslash again.
function(tavro_entry_exec out path)
  string(REPLACE "\\" "\\\\" path "${path}")
  string(REGEX REPLACE "([\"`$])" "\\\\\\1" path "${path}")
  string(REPLACE "%" "%%" path "${path}")
  tavro_entry_string(path "${path}")
  set(${out} "\"${path}\"" PARENT_SCOPE)
endfunction()

cmake_path(ABSOLUTE_PATH tavro_entry_bindir BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}" NORMALIZE OUTPUT_VARIABLE bindir)
cmake_path(ABSOLUTE_PATH tavro_entry_datadir BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}" NORMALIZE OUTPUT_VARIABLE datadir)
set(program "${bindir}/tavro")

tavro_entry_string(entry_name "${tavro_entry_product}")
tavro_entry_exec(entry_exec "${program}")
set(entry_icon "${tavro_entry_id}")
set(entry_wm_class "${tavro_entry_id}")

configure_file("${tavro_entry_template}" "${tavro_entry_file}" @ONLY)
file(INSTALL DESTINATION "${datadir}/applications" TYPE FILE FILES "${tavro_entry_file}")
