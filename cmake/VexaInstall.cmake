include(CMakePackageConfigHelpers)

install(TARGETS vexaconverter EXPORT VexaConverterTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
# In the library's private folder, where its player looks for it and no
# host links it by accident.
install(TARGETS vexaconverter_sound LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/vexaconverter)
install(DIRECTORY include/vexa DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} PATTERN "*.in" EXCLUDE)
install(FILES ${PROJECT_BINARY_DIR}/include/vexa/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vexa)
install(FILES data/converter-definition.vexacnv DESTINATION ${CMAKE_INSTALL_DATADIR}/vexaconverter)
install(EXPORT VexaConverterTargets NAMESPACE VexaConverter::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/VexaConverter)

configure_package_config_file(cmake/VexaConverterConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/VexaConverterConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/VexaConverter)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/VexaConverterConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/VexaConverterConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/VexaConverterConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/VexaConverter)

# The installed vexa program finds the library relative to itself, wherever
# the tree is installed.
if(TARGET vexa)
  file(RELATIVE_PATH bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  set_target_properties(vexa PROPERTIES INSTALL_RPATH "$ORIGIN/${bin_to_lib}")
endif()

# The .pc file names its folders relative to where it lies, so that it holds
# for any --prefix given at install time.
file(RELATIVE_PATH pc_to_prefix ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
cmake_path(RELATIVE_PATH CMAKE_INSTALL_FULL_LIBDIR BASE_DIRECTORY ${CMAKE_INSTALL_PREFIX}
  OUTPUT_VARIABLE pc_libdir)
cmake_path(RELATIVE_PATH CMAKE_INSTALL_FULL_INCLUDEDIR BASE_DIRECTORY ${CMAKE_INSTALL_PREFIX}
  OUTPUT_VARIABLE pc_includedir)
configure_file(cmake/vexaconverter.pc.in ${CMAKE_CURRENT_BINARY_DIR}/vexaconverter.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vexaconverter.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# A host builds and runs against the installed package (find_package and
# pkg-config), from a scratch prefix in the build tree.
# Sanitizer builds leave out the packaging check: its plain hosts cannot
# load an instrumented library.
if(VEXA_BUILD_TESTS AND NOT (VEXA_ASAN OR VEXA_TSAN OR VEXA_FUZZ))
  add_test(NAME install.HostBuildsAgainstTheInstalledPackage
    COMMAND ${CMAKE_COMMAND}
      -D BUILD_DIR=${PROJECT_BINARY_DIR}
      -D WORK_DIR=${PROJECT_BINARY_DIR}/install_check
      -D SOURCE_DIR=${PROJECT_SOURCE_DIR}/cmake/install_check
      -D CXX=${CMAKE_CXX_COMPILER}
      -D GENERATOR=${CMAKE_GENERATOR}
      -P ${PROJECT_SOURCE_DIR}/cmake/install_check/run.cmake)
  set_tests_properties(install.HostBuildsAgainstTheInstalledPackage PROPERTIES
    TIMEOUT 300 LABELS install)
endif()

# The shared library exports its API only and unloads again. Sanitizer
# builds leave it out: their runtime keeps libraries it has seen.
if(VEXA_BUILD_TESTS AND NOT (VEXA_ASAN OR VEXA_TSAN OR VEXA_FUZZ))
  add_executable(vexa_unload_check cmake/exports_check/unload.c)
  target_link_libraries(vexa_unload_check PRIVATE ${CMAKE_DL_LIBS})
  add_test(NAME install.TheLibraryExportsItsApiOnlyAndUnloads
    COMMAND ${CMAKE_COMMAND}
      -D LIBRARY=$<TARGET_FILE:vexaconverter>
      -D UNLOAD_CHECK=$<TARGET_FILE:vexa_unload_check>
      -P ${PROJECT_SOURCE_DIR}/cmake/exports_check/run.cmake)
  set_tests_properties(install.TheLibraryExportsItsApiOnlyAndUnloads PROPERTIES
    TIMEOUT 60 LABELS install)
endif()
