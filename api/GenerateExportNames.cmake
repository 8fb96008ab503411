# Writes the names of every function the public headers declare, one C string per line, for the
# tests.
# -DHEADERS=<dir> -DOUTPUT=<file>
include(${CMAKE_CURRENT_LIST_DIR}/DeclaredNames.cmake)
pd_declared_names(names ${HEADERS})
set(text "// Generated from the public headers: every exported function, by name.\n")
foreach(name IN LISTS names)
  string(APPEND text "\"${name}\",\n")
endforeach()
file(CONFIGURE OUTPUT ${OUTPUT}.tmp CONTENT "${text}" @ONLY)
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUTPUT}.tmp ${OUTPUT})
file(REMOVE ${OUTPUT}.tmp)
