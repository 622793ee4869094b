# Warnings on the project's own targets only (system headers stay quiet). Turning them into errors
# is the project's own CI setting (scripts/test.sh), not a default for everyone who builds the
# source: another compiler or a distribution's flags may warn where ours do not.
option(LENTARA_WERROR "Treat compiler warnings as errors" OFF)
function(lentara_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra $<$<BOOL:${LENTARA_WERROR}>:-Werror>)
endfunction()
