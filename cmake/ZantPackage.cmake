# The installable CMake package: find_package(ZantAddin) gives Zant::Addin and the platform targets.
include(CMakePackageConfigHelpers)

set(ZANT_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ZantAddin)
install(EXPORT ZantAddinTargets NAMESPACE Zant:: DESTINATION ${ZANT_PACKAGE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ZantAddinConfig.cmake.in
  ${PROJECT_BINARY_DIR}/ZantAddinConfig.cmake INSTALL_DESTINATION ${ZANT_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ZantAddinConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ZantAddinConfig.cmake ${PROJECT_BINARY_DIR}/ZantAddinConfigVersion.cmake
  DESTINATION ${ZANT_PACKAGE_DIR})
