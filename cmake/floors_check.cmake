# The floors of the program, each using only those below it: an include of a
# floor above, or of one beside it, stops the build at its configuration.
# Run as part of the configuration (include() with FLOORS_SOURCE set) or as
#   cmake -DFLOORS_SOURCE=<top of the sources> [-DFLOORS_PLANT=<file>] -P floors_check.cmake
# where FLOORS_PLANT names a file that is read as if it included the driver,
# so that a test can show that an upward include is refused.
set(floor_names platform simd console picture dither tools driver)
# The rank of each floor: a file may include its own floor and lower ranks.
# platform/ and simd/ are both at the bottom and use nothing of each other.
set(rank_platform 0)
set(rank_simd 0)
set(rank_console 1)
set(rank_picture 2)
set(rank_dither 3)
set(rank_tools 4)
set(rank_driver 5)

set(upward "")
foreach(floor ${floor_names})
  file(GLOB floor_files RELATIVE ${FLOORS_SOURCE} ${FLOORS_SOURCE}/${floor}/*.cpp ${FLOORS_SOURCE}/${floor}/*.h)
  foreach(source ${floor_files})
    file(STRINGS ${FLOORS_SOURCE}/${source} includes REGEX "^#include \"[a-z]+/")
    if(DEFINED FLOORS_PLANT AND source STREQUAL FLOORS_PLANT)
      list(APPEND includes "#include \"driver/run.h\"")
    endif()
    foreach(line ${includes})
      string(REGEX REPLACE "^#include \"([a-z]+)/.*" "\\1" included "${line}")
      if(NOT DEFINED rank_${included} OR included STREQUAL floor)
        continue()
      endif()
      if(NOT rank_${included} LESS rank_${floor})
        list(APPEND upward "${source} includes ${included}/ (${line})")
      endif()
    endforeach()
  endforeach()
endforeach()
if(upward)
  list(JOIN upward "\n  " listed)
  message(FATAL_ERROR "a floor includes one above or beside it:\n  ${listed}")
endif()
