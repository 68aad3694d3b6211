# Checks what the shared library exports: every defined dynamic symbol is
# part of the public API (namespace vexa, or the C API's vexa_ functions),
# carries the symbol version VEXA_0, and none is an STB_GNU_UNIQUE symbol;
# then that the library unloads (UNLOAD_CHECK, built from unload.c).
#
# -D LIBRARY=...      the built libvexaconverter.so
# -D UNLOAD_CHECK=... the unload program

execute_process(COMMAND nm -D --defined-only --with-symbol-versions -C ${LIBRARY}
  RESULT_VARIABLE status OUTPUT_VARIABLE symbols ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed: ${err}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(wrong "")
foreach(line IN LISTS lines)
  # "ADDRESS TYPE NAME@@VERSION"
  if(NOT line MATCHES "^[0-9a-f]+ ([A-Za-z]) (.*)$")
    continue()
  endif()
  set(type "${CMAKE_MATCH_1}")
  set(name "${CMAKE_MATCH_2}")
  if(type STREQUAL "A" AND name MATCHES "^VEXA_0")
    continue()  # the version's own definition
  endif()
  if(type STREQUAL "u")
    list(APPEND wrong "unique (keeps the library loaded): ${name}")
  elseif(NOT name MATCHES "@@?VEXA_0$")
    list(APPEND wrong "not versioned VEXA_0: ${name}")
  elseif(NOT name MATCHES "^((vtable|typeinfo|typeinfo name) for )?vexa::" AND
         NOT name MATCHES "^vexa_")
    list(APPEND wrong "not of the API: ${name}")
  elseif(name MATCHES "vexa::(VX|test|cli|hosts)|anonymous namespace|vexa::detail")
    # The engine's own classes and namespaces live behind the facade.
    list(APPEND wrong "internal: ${name}")
  endif()
endforeach()
if(wrong)
  list(JOIN wrong "\n  " text)
  message(FATAL_ERROR "${LIBRARY} exports what it must not:\n  ${text}")
endif()

execute_process(COMMAND ${UNLOAD_CHECK} ${LIBRARY} RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "unloading ${LIBRARY} failed: ${err}")
endif()
