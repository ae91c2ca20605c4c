# kestrane_render_manual(GROFF PAGE OUT): the manual page PAGE as plain text
# in OUT, as groff sets it: no bold, underline or hyphenation.
function(kestrane_render_manual groff page out)
  execute_process(COMMAND ${groff} -man -Tascii -P-cbou -rHY=0 ${page}
                  OUTPUT_VARIABLE text RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0 OR errors)
    message(FATAL_ERROR "${groff} on ${page}: ${status} ${errors}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
