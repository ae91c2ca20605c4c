# Writes one system's manual from the one source of both, TEMPLATE: every
# line outside a block, and the lines of SYSTEM's blocks (between
# `.\" {SYSTEM` and `.\" }`), without the source's comments and with
# @KESTRANE_VERSION@ set to VERSION, as the manual page PAGE. With TEXT and GROFF it also sets the page as plain text
# into TEXT, lines ending in CR LF for Windows.
include(${CMAKE_CURRENT_LIST_DIR}/manual_render.cmake)

# Read as one list of lines: semicolons and brackets, which a CMake list
# would take for its own, stand aside meanwhile.
file(READ ${TEMPLATE} source)
string(ASCII 1 semicolon)
string(ASCII 2 opening)
string(ASCII 3 closing)
string(REPLACE ";" "${semicolon}" source "${source}")
string(REPLACE "[" "${opening}" source "${source}")
string(REPLACE "]" "${closing}" source "${source}")
string(REGEX REPLACE "\n$" "" source "${source}")
string(REPLACE "\n" ";" lines "${source}")
set(page "")
set(block "")
foreach(line IN LISTS lines)
  if(line MATCHES "^\\.\\\\\" {([a-z]+)$")
    if(NOT block STREQUAL "")
      message(FATAL_ERROR "${TEMPLATE}: a block of ${CMAKE_MATCH_1} within one of ${block}")
    endif()
    set(block ${CMAKE_MATCH_1})
  elseif(line STREQUAL ".\\\" }")
    set(block "")
  elseif(line MATCHES "^\\.\\\\\"")
    # A comment of the source, for its readers alone.
  elseif(block STREQUAL "" OR block STREQUAL SYSTEM)
    string(APPEND page "${line}\n")
  endif()
endforeach()
if(NOT block STREQUAL "")
  message(FATAL_ERROR "${TEMPLATE}: the block of ${block} has no end")
endif()
string(REPLACE "${semicolon}" ";" page "${page}")
string(REPLACE "${opening}" "[" page "${page}")
string(REPLACE "${closing}" "]" page "${page}")
set(KESTRANE_VERSION ${VERSION})
string(CONFIGURE "${page}" page @ONLY)
file(WRITE ${PAGE} "${page}")

if(DEFINED TEXT)
  kestrane_render_manual(${GROFF} ${PAGE} text)
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${TEXT} "${text}")
endif()
