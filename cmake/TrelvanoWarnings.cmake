# Warnings are set per target, never through global flags.
function(trelvano_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
endfunction()
