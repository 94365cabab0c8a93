# Checks the shipped shared library against its contract:
#  - it exports exactly the names of the version script (functions and the two tables);
#  - it needs no C++ runtime, no libm and no libgcc_s;
#  - it has no writable data (.data, .bss) and no text relocations;
#  - on ARM, it contains no instruction newer than ARMv6.
function(fail msg)
  message(FATAL_ERROR "${LIB}: ${msg}")
endfunction()

file(STRINGS ${MAP} map_lines REGEX "^[ \t]+src_[A-Za-z0-9_]+;")
set(expected "")
foreach(line ${map_lines})
  string(REGEX REPLACE "^[ \t]+(src_[A-Za-z0-9_]+);.*" "\\1" name "${line}")
  list(APPEND expected ${name})
endforeach()
list(SORT expected)

execute_process(COMMAND ${NM} -D --defined-only ${LIB} OUTPUT_VARIABLE nm_out RESULT_VARIABLE rc)
if(rc)
  fail("nm failed")
endif()
string(REGEX MATCHALL "[^\n]+" nm_lines "${nm_out}")
set(exported "")
foreach(line ${nm_lines})
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
  string(REGEX REPLACE "@.*" "" name "${name}")
  # The linker adds the version node itself as an absolute symbol.
  if(NOT name MATCHES "^VERS_|^\\(")
    list(APPEND exported ${name})
  endif()
endforeach()
list(SORT exported)
if(NOT exported STREQUAL expected)
  fail("exports differ from the version script\n  exported: ${exported}\n  expected: ${expected}")
endif()

execute_process(COMMAND ${READELF} -d ${LIB} OUTPUT_VARIABLE dyn)
foreach(bad "libstdc\\+\\+" "libm\\." "libgcc_s" "TEXTREL")
  if(dyn MATCHES "${bad}")
    fail("dynamic section mentions ${bad}:\n${dyn}")
  endif()
endforeach()

execute_process(COMMAND ${READELF} -S -W ${LIB} OUTPUT_VARIABLE sections)
foreach(sec "\\.data " "\\.bss " "\\.init_array" "\\.fini_array")
  if(sections MATCHES " ${sec}")
    fail("has a ${sec} section:\n${sections}")
  endif()
endforeach()

if(ARM)
  execute_process(COMMAND ${OBJDUMP} -d ${LIB} OUTPUT_VARIABLE disasm)
  foreach(insn movw movt dmb dsb isb sdiv udiv bfi bfc ubfx sbfx rbit mls cbz cbnz)
    if(disasm MATCHES "\t${insn}[a-z.]*\t")
      fail("contains the ARMv7 instruction ${insn}")
    endif()
  endforeach()
endif()
message(STATUS "${LIB}: contract holds (${exported})")
