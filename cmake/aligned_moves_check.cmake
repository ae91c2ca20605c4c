# Run by CTest on Windows builds: fails when the object of a level file holds
# an aligned vector move (vmovdqa, vmovdqa32, vmovdqa64, vmovaps, vmovapd).
# There the stack is aligned to 16 bytes only, and such a move of a spilled
# 32- or 64-byte register faults.
#   cmake -DOBJDUMP=objdump -DLEVEL_OBJECTS="avx2=a.obj|avx512=b.obj" -P aligned_moves_check.cmake
string(REPLACE "|" ";" entries "${LEVEL_OBJECTS}")
set(aligned "")
set(checked 0)
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "^[^=]*=" "" object "${entry}")
  math(EXPR checked "${checked} + 1")
  execute_process(COMMAND ${OBJDUMP} -d ${object} OUTPUT_VARIABLE code RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot disassemble ${object}")
  endif()
  string(REGEX MATCHALL "[^\n]*vmov(dqa|dqa32|dqa64|aps|apd)[^\n]*" moves "${code}")
  foreach(move IN LISTS moves)
    string(APPEND aligned "\n  ${object}: ${move}")
  endforeach()
endforeach()
if(checked EQUAL 0)
  message(FATAL_ERROR "no level object to check")
endif()
if(aligned)
  message(FATAL_ERROR "aligned vector moves in level objects:${aligned}")
endif()
message(STATUS "${checked} level objects checked: no aligned vector move")
