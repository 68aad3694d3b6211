# Warnings are errors only in our own targets; third-party headers are
# included as system headers.
function(vexa_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
endfunction()
