include(CMakePackageConfigHelpers)

install(TARGETS vexaconverter EXPORT VexaConverterTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/vexa DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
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

configure_file(cmake/vexaconverter.pc.in ${CMAKE_CURRENT_BINARY_DIR}/vexaconverter.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vexaconverter.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
