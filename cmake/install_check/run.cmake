# Installs the build tree into a scratch prefix and builds a host program
# against it twice: through find_package(VexaConverter) and through
# pkg-config. Both hosts, and the installed vexa program, must run and find
# and parse the definition installed under that prefix.
#
# -D BUILD_DIR=... the project's build tree
# -D WORK_DIR=...  a scratch folder (emptied first)
# -D SOURCE_DIR=... this folder
# -D CXX=...       the C++ compiler
# -D GENERATOR=... the CMake generator for the find_package host

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out
    ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

# `out` is the host's output: the definition's path, the dump's first line,
# then the sound module its player loaded.
function(expect_installed_definition what)
  string(REGEX MATCH "^([^\n]*)\n([^\n]*\n)([^\n]*)\n$" matched "${out}")
  set(path "${CMAKE_MATCH_1}")
  if(EXISTS "${path}")
    file(REAL_PATH "${path}" path)
  endif()
  if(NOT path STREQUAL definition OR NOT CMAKE_MATCH_2 STREQUAL "Defintition Dump\n")
    message(FATAL_ERROR "${what} printed '${out}' instead of ${definition} and the first "
      "line of its dump")
  endif()
  set(module "${CMAKE_MATCH_3}")
  if(EXISTS "${module}")
    file(REAL_PATH "${module}" module)
  endif()
  if(NOT module STREQUAL sound_module)
    message(FATAL_ERROR "${what}'s player loaded '${module}' instead of ${sound_module}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
set(definition ${prefix}/share/vexaconverter/converter-definition.vexacnv)
if(NOT EXISTS ${definition})
  message(FATAL_ERROR "no definition installed under ${prefix}/share/vexaconverter")
endif()
file(REAL_PATH ${definition} definition)
file(GLOB sound_module ${prefix}/lib*/vexaconverter/libvexaconverter-sound.so)
if(NOT sound_module)
  message(FATAL_ERROR "no sound module installed under ${prefix}")
endif()
file(REAL_PATH ${sound_module} sound_module)

# The installed program runs from the scratch prefix.
run("installed vexa" ${prefix}/bin/vexa definition check)
string(FIND "${out}" "Defintition Dump\n" at)
if(NOT at EQUAL 0)
  message(FATAL_ERROR "installed vexa printed '${out}'")
endif()

# find_package(VexaConverter)
run("configuring the find_package host" ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/host
  -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix})
run("building the find_package host" ${CMAKE_COMMAND} --build ${WORK_DIR}/host)
run("the find_package host" ${WORK_DIR}/host/host)
expect_installed_definition("the find_package host")

# pkg-config --cflags --libs vexaconverter
set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
run("pkg-config" pkg-config --cflags --libs vexaconverter)
separate_arguments(flags UNIX_COMMAND "${out}")
run("pkg-config cxx_standard" pkg-config --variable=cxx_standard vexaconverter)
if(NOT out STREQUAL "17\n")
  message(FATAL_ERROR "the .pc names the C++ standard '${out}' instead of 17")
endif()
run("pkg-config libdir" pkg-config --variable=libdir vexaconverter)
string(STRIP "${out}" libdir)
run("building the pkg-config host" ${CXX} -std=c++17 ${SOURCE_DIR}/host.cc
  -o ${WORK_DIR}/pkg-config-host ${flags} -Wl,-rpath,${libdir})
run("the pkg-config host" ${WORK_DIR}/pkg-config-host)
expect_installed_definition("the pkg-config host")

# The prefix moved elsewhere: the library looks where it lies now, and when
# something is missing there it says so instead of taking the build tree's
# or the source tree's copy (a build tree may be gone, or be anyone's).
# Out of the build tree, since the scratch prefix lies in it.
execute_process(COMMAND mktemp -d RESULT_VARIABLE status OUTPUT_VARIABLE moved
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "mktemp -d failed")
endif()
file(COPY ${prefix}/ DESTINATION ${moved})
file(REMOVE_RECURSE ${prefix})
set(ENV{LD_LIBRARY_PATH} ${moved}/lib)
string(REPLACE "${prefix}/" "${moved}/" definition "${definition}")
string(REPLACE "${prefix}/" "${moved}/" sound_module "${sound_module}")
run("the host of the moved prefix" ${WORK_DIR}/host/host)
expect_installed_definition("the host of the moved prefix")

file(REMOVE ${sound_module})
run("the host without its sound module" ${WORK_DIR}/host/host)
if(NOT out MATCHES "libvexaconverter-sound.so is missing \\(looked for ${moved}/[^,)]*\\)")
  message(FATAL_ERROR "without its sound module the host printed '${out}'")
endif()

file(REMOVE ${definition})
execute_process(COMMAND ${WORK_DIR}/host/host RESULT_VARIABLE status OUTPUT_VARIABLE out)
file(REMOVE_RECURSE ${moved})
if(status EQUAL 0 OR NOT out MATCHES "^${moved}/[^\n]*: Unable to open input file")
  message(FATAL_ERROR "without its definition the host printed '${out}' (status ${status})")
endif()
