# Writes the converter's binding table: one PDCVT_ENTRY(name, type) line per name of the
# interface's list less the names the converter never binds, in byte order (the order of
# binding). Each entry is typed from the name's declaration in the public headers; a name no
# header declares yet gets a type nothing can call, so that the build goes on and the binding
# tests name it.
# -DNAMES=<file> -DUNBOUND=<file> -DHEADERS=<dir> -DOUTPUT=<file>
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../api/DeclaredNames.cmake)
pd_declared_names(declared ${HEADERS})
foreach(name IN LISTS declared)
  set(declared_${name} TRUE)
endforeach()
file(STRINGS ${NAMES} names)
file(STRINGS ${UNBOUND} unbound)
foreach(name IN LISTS unbound)
  if(NOT name IN_LIST names)
    message(FATAL_ERROR "${name}, left unbound, is not a name of the interface")
  endif()
endforeach()
list(REMOVE_ITEM names ${unbound})
list(SORT names)
set(text "// Generated from the interface's names less those the converter does not bind.\n")
foreach(name IN LISTS names)
  if(declared_${name})
    string(APPEND text "PDCVT_ENTRY(${name}, decltype(&::${name}))\n")
  else()
    string(APPEND text "PDCVT_ENTRY(${name}, ::pdcvt::model_library::Undeclared*)\n")
  endif()
endforeach()
file(CONFIGURE OUTPUT ${OUTPUT}.tmp CONTENT "${text}" @ONLY)
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUTPUT}.tmp ${OUTPUT})
file(REMOVE ${OUTPUT}.tmp)
