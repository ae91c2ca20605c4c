# Only the driver's answers file asks the console for keys or lines: every
# question takes its answer there, from a word, a switch or the keyboard.
# The console itself defines the calls, and the platform delivers the keys.
# Run as: cmake -DSOURCE=<top of the sources> -P key_readers_check.cmake
file(GLOB_RECURSE sources RELATIVE ${SOURCE}
     ${SOURCE}/driver/*.cpp ${SOURCE}/driver/*.h ${SOURCE}/tools/*.cpp ${SOURCE}/tools/*.h
     ${SOURCE}/dither/*.cpp ${SOURCE}/dither/*.h ${SOURCE}/picture/*.cpp ${SOURCE}/picture/*.h)
set(offenders "")
foreach(source ${sources})
  if(source STREQUAL "driver/answers.cpp")
    continue()
  endif()
  file(STRINGS ${SOURCE}/${source} calls REGEX "(readLine|readKey|pollKey)[ ]*\\(")
  if(calls)
    list(APPEND offenders "${source}: ${calls}")
  endif()
endforeach()
if(offenders)
  list(JOIN offenders "\n" listed)
  message(FATAL_ERROR "keys or lines read outside driver/answers.cpp:\n${listed}")
endif()
list(LENGTH sources count)
message(STATUS "only driver/answers.cpp reads keys or lines, of ${count} files")
