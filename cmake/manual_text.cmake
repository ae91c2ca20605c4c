# Renders the manual page PAGE as plain text into TEXT with GROFF: no bold,
# underline or hyphenation, lines ending in CR LF for Windows.
execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou -rHY=0 ${PAGE}
                OUTPUT_VARIABLE text RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR errors)
  message(FATAL_ERROR "${GROFF} on ${PAGE}: ${status} ${errors}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${TEXT} "${text}")
