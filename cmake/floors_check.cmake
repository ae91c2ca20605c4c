# The floors of the program, each using only the floors cmake/floors.cmake
# lists for it, all below it: an include of any other floor stops the build
# at its configuration. Run as part of the configuration (include() with
# FLOORS_SOURCE set) or as
#   cmake -DFLOORS_SOURCE=<top of the sources> [-DFLOORS_PLANT=<file>:<header>] -P floors_check.cmake
# where FLOORS_PLANT names a file that is read as if it also included the
# header, so that a test can show that such an include is refused.
cmake_policy(SET CMP0057 NEW)  # if(... IN_LIST ...) when run as a script
include(${FLOORS_SOURCE}/cmake/floors.cmake)
include(${FLOORS_SOURCE}/cmake/floor_includes.cmake)

set(refused "")
set(below "")
foreach(floor ${KESTRANE_FLOORS})
  foreach(used ${KESTRANE_USES_${floor}})
    if(NOT used IN_LIST below)
      list(APPEND refused "the ${floor} floor uses ${used}/, which is not below it")
    endif()
  endforeach()
  list(APPEND below ${floor})
  file(GLOB floor_files RELATIVE ${FLOORS_SOURCE} ${FLOORS_SOURCE}/${floor}/*.cpp ${FLOORS_SOURCE}/${floor}/*.h)
  foreach(source ${floor_files})
    kestrane_floor_includes(${source} "^#include \"[a-z]+/" includes)
    foreach(line ${includes})
      string(REGEX REPLACE "^#include \"([a-z]+)/.*" "\\1" included "${line}")
      if(NOT included IN_LIST KESTRANE_FLOORS OR included STREQUAL floor OR included IN_LIST KESTRANE_USES_${floor})
        continue()
      endif()
      list(APPEND refused "${source} includes ${included}/, which the ${floor} floor does not use (${line})")
    endforeach()
  endforeach()
endforeach()
if(refused)
  list(JOIN refused "\n  " listed)
  message(FATAL_ERROR "a floor reaches past the floors it uses:\n  ${listed}")
endif()
