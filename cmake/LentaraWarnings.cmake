# Warnings as errors on the project's own targets only (system headers stay quiet).
function(lentara_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()
