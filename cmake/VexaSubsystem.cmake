# Each subsystem under src/ is an object library. Their objects make up both
# the internal static library (linked by tests, tools and benchmarks, which
# may reach internals) and the shared library, which exports only
# include/vexa.
define_property(GLOBAL PROPERTY VEXA_SUBSYSTEMS
  BRIEF_DOCS "object libraries of the engine"
  FULL_DOCS "object libraries of the engine, in dependency order")

function(vexa_subsystem name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  set(target vexa_${name})
  add_library(${target} OBJECT ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC
    ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include ${PROJECT_BINARY_DIR}/src
    ${PROJECT_BINARY_DIR}/include)
  target_compile_definitions(${target} PRIVATE VEXA_BUILDING_LIBRARY)
  target_link_libraries(${target} PUBLIC Threads::Threads Boost::headers ${ARG_LIBS})
  vexa_warnings(${target})
  set_property(GLOBAL APPEND PROPERTY VEXA_SUBSYSTEMS ${target})
endfunction()
