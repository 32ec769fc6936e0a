# Writes OUT, the linker's dynamic list of every symbol the player's modules (MODULES, a list)
# take from outside themselves: the player exports those of them it defines and nothing else.
#   cmake -DNM=nm -DOUT=file -DMODULES="a.so;b.so" -P ModuleImports.cmake
execute_process(COMMAND ${NM} -D --undefined-only ${MODULES}
  OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "U [^\n@ ]+" symbols "${symbols}")
list(TRANSFORM symbols REPLACE "^U " "")
list(REMOVE_DUPLICATES symbols)
list(SORT symbols)
set(text "{\n")
foreach(symbol IN LISTS symbols)
  string(APPEND text "  \"${symbol}\";\n")
endforeach()
string(APPEND text "};\n")
# Unchanged text keeps its time stamp, so the player is linked again only when the list changes.
file(CONFIGURE OUTPUT ${OUT} CONTENT "${text}" @ONLY)
