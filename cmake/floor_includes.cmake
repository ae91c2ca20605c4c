# The include lines of a source file that the checks on the floors read:
# those of `source` (relative to FLOORS_SOURCE) that match `pattern`, and the
# include that FLOORS_PLANT=<file>:<header> plants in it, as if it were there.
function(kestrane_floor_includes source pattern result)
  file(STRINGS ${FLOORS_SOURCE}/${source} lines REGEX "${pattern}")
  if(DEFINED FLOORS_PLANT AND FLOORS_PLANT MATCHES "^${source}:(.+)$")
    list(APPEND lines "#include \"${CMAKE_MATCH_1}\"")
  endif()
  set(${result} ${lines} PARENT_SCOPE)
endfunction()
