# Run by CTest: fails when the object of a level file (compiled with that
# level's instructions) defines a function the linker may share with other
# files, such as an inline function of the standard library. The linker keeps
# one copy of such a function for the whole program, and the copy it keeps
# could use instructions the processor lacks. An inline function or template
# whose name holds the level's own namespace (kestrane::avx2::…, see
# simd/level.h) is that level's alone, as is one of an anonymous namespace.
#   cmake -DNM=nm -DLEVEL_OBJECTS="avx2=a.o|neon=b.o" -P level_objects_check.cmake
# (each object of a level file after its level's name, as CMakeLists.txt
# passes them).
string(REPLACE "|" ";" entries "${LEVEL_OBJECTS}")
set(shared "")
set(checked 0)
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "=.*" "" level "${entry}")
  string(REGEX REPLACE "^[^=]*=" "" object "${entry}")
  math(EXPR checked "${checked} + 1")
  execute_process(COMMAND ${NM} -C --defined-only ${object} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot read ${object}")
  endif()
  string(REPLACE ";" "," symbols "${symbols}")
  string(REPLACE "\n" ";" lines "${symbols}")
  foreach(line IN LISTS lines)
    if(line MATCHES " [WVu] " AND NOT line MATCHES "anonymous namespace" AND NOT line MATCHES "DW\\.ref\\."
       AND NOT line MATCHES "kestrane::${level}::")
      string(APPEND shared "\n  ${object}: ${line}")
    endif()
  endforeach()
endforeach()
if(shared)
  message(FATAL_ERROR "level files define functions the linker may share:${shared}")
endif()
message(STATUS "${checked} level files checked: none shares a function")
