# The CMake package: find_package(ZantAddin) gives Zant::Addin, the platform targets, the tool as
# Zant::zant-addin and zant_add_addin, from an installed prefix or straight from this build
# directory (ZantAddin_DIR=<build>); pkg-config's "zantaddin" gives the same libraries to other
# build systems.
# Without ZANT_INSTALL there is neither: the export sets are made by the install rules.
if(NOT ZANT_INSTALL)
  return()
endif()
include(CMakePackageConfigHelpers)

set(ZANT_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ZantAddin)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ZantAddinConfig.cmake.in
  ${PROJECT_BINARY_DIR}/ZantAddinConfig.cmake INSTALL_DESTINATION ${ZANT_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ZantAddinConfigVersion.cmake COMPATIBILITY SameMajorVersion)

# The build tree as a package: the same configuration file beside targets that name the build's
# own files.
export(EXPORT ZantAddinTargets NAMESPACE Zant:: FILE ${PROJECT_BINARY_DIR}/ZantAddinTargets.cmake)
if(TARGET zant-addin)
  export(EXPORT ZantAddinToolTargets NAMESPACE Zant:: FILE ${PROJECT_BINARY_DIR}/ZantAddinToolTargets.cmake)
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/ZantAddinFunctions.cmake ${PROJECT_BINARY_DIR}/ZantAddinFunctions.cmake COPYONLY)

# Relocatable: the prefix is found from the file's own place, so `cmake --install --prefix`
# anywhere gives a working file.
file(RELATIVE_PATH ZANT_PC_PREFIX /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
configure_file(${PROJECT_SOURCE_DIR}/cmake/zantaddin.pc.in ${PROJECT_BINARY_DIR}/zantaddin.pc @ONLY)

install(EXPORT ZantAddinTargets NAMESPACE Zant:: DESTINATION ${ZANT_PACKAGE_DIR} COMPONENT Development)
if(TARGET zant-addin)
  install(EXPORT ZantAddinToolTargets NAMESPACE Zant:: DESTINATION ${ZANT_PACKAGE_DIR} COMPONENT Tools)
endif()
install(FILES ${PROJECT_BINARY_DIR}/ZantAddinConfig.cmake ${PROJECT_BINARY_DIR}/ZantAddinConfigVersion.cmake
  ${PROJECT_SOURCE_DIR}/cmake/ZantAddinFunctions.cmake
  DESTINATION ${ZANT_PACKAGE_DIR} COMPONENT Development)
install(FILES ${PROJECT_BINARY_DIR}/zantaddin.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT Development)
# On Windows the libraries need the mingw-w64 run time beside them; the package carries it.
if(MINGW_RUNTIME_DLLS AND NOT MINGW_STATIC_RUNTIME)
  install(FILES ${MINGW_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
endif()

# Debian packages (cpack -G DEB), only for this project as the top-level one.
if(PROJECT_IS_TOP_LEVEL)
  include(ZantDebian)
endif()
