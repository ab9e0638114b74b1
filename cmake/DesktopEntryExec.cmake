# ostrel_desktop_exec(<out-var> <argument>...): the value of a desktop entry's Exec key that runs
# the arguments as they stand: each one quoted, with the characters the desktop entry
# format reserves inside quotes escaped, and every backslash then doubled for the string.
function(ostrel_desktop_exec out)
  set(line "")
  foreach(arg IN LISTS ARGN)
    string(REPLACE "\\" "\\\\" arg "${arg}")
    string(REPLACE "\"" "\\\"" arg "${arg}")
    string(REPLACE "`" "\\`" arg "${arg}")
    string(REPLACE "$" "\\$" arg "${arg}")
    string(REPLACE "%" "%%" arg "${arg}")
    string(REPLACE "\\" "\\\\" arg "${arg}")
    string(APPEND line " \"${arg}\"")
  endforeach()
  string(STRIP "${line}" line)
  set(${out} "${line}" PARENT_SCOPE)
endfunction()
