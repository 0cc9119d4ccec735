# The installable package: find_package(ZantAddin) gives Zant::Addin, the platform targets and
# zant_add_addin; pkg-config's "zantaddin" gives the same libraries to other build systems.
include(CMakePackageConfigHelpers)

set(ZANT_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ZantAddin)
install(EXPORT ZantAddinTargets NAMESPACE Zant:: DESTINATION ${ZANT_PACKAGE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ZantAddinConfig.cmake.in
  ${PROJECT_BINARY_DIR}/ZantAddinConfig.cmake INSTALL_DESTINATION ${ZANT_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ZantAddinConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ZantAddinConfig.cmake ${PROJECT_BINARY_DIR}/ZantAddinConfigVersion.cmake
  ${PROJECT_SOURCE_DIR}/cmake/ZantAddinFunctions.cmake
  DESTINATION ${ZANT_PACKAGE_DIR})

# Relocatable: the prefix is found from the file's own place, so `cmake --install --prefix`
# anywhere gives a working file.
file(RELATIVE_PATH ZANT_PC_PREFIX /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
configure_file(${PROJECT_SOURCE_DIR}/cmake/zantaddin.pc.in ${PROJECT_BINARY_DIR}/zantaddin.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zantaddin.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# On Windows the libraries need the mingw-w64 run time beside them; the package carries it.
if(MINGW_RUNTIME_DLLS AND NOT MINGW_STATIC_RUNTIME)
  install(FILES ${MINGW_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
