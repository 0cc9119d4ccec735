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

install(EXPORT ZantAddinTargets NAMESPACE Zant:: DESTINATION ${ZANT_PACKAGE_DIR} COMPONENT Development
  ${ZANT_DEVELOPMENT_EXCLUDE})
if(TARGET zant-addin)
  install(EXPORT ZantAddinToolTargets NAMESPACE Zant:: DESTINATION ${ZANT_PACKAGE_DIR} COMPONENT Tools)
endif()
install(FILES ${PROJECT_BINARY_DIR}/ZantAddinConfig.cmake ${PROJECT_BINARY_DIR}/ZantAddinConfigVersion.cmake
  ${PROJECT_SOURCE_DIR}/cmake/ZantAddinFunctions.cmake
  DESTINATION ${ZANT_PACKAGE_DIR} COMPONENT Development ${ZANT_DEVELOPMENT_EXCLUDE})
# The pkg-config file names the prefix the install goes to, so that its flags are plain paths
# (pkg-config joins `${pcfiledir}/../..` without resolving it): the prefix is the install's own
# (`cmake --install --prefix`, or /usr for the Debian packages), written at install time.
set(ZANT_PC_PREFIX @ZANT_PC_PREFIX@)
configure_file(${PROJECT_SOURCE_DIR}/cmake/zantaddin.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/zantaddin.pc.in @ONLY)
unset(ZANT_PC_PREFIX)
# One file per prefix, so that installs of this build into two prefixes at once do not mix.
install(CODE "
  set(ZANT_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  string(MD5 zant_pc_dir \"\${CMAKE_INSTALL_PREFIX}\")
  set(zant_pc_file \"${PROJECT_BINARY_DIR}/pkgconfig/\${zant_pc_dir}/zantaddin.pc\")
  configure_file(\"${PROJECT_BINARY_DIR}/pkgconfig/zantaddin.pc.in\" \"\${zant_pc_file}\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\" TYPE FILE
    FILES \"\${zant_pc_file}\")"
  COMPONENT Development ${ZANT_DEVELOPMENT_EXCLUDE})
# The warnings table beside the headers whose contracts name its lines.
install(FILES ${PROJECT_SOURCE_DIR}/docs/warnings.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${ZANT_DEVELOPMENT_PACKAGE}
  COMPONENT Development ${ZANT_DEVELOPMENT_EXCLUDE})
# The licence travels with the libraries. The Debian packages carry it in their copyright files
# instead, where Debian's policy wants it: CPack packs only the components it lists.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${ZANT_RUNTIME_PACKAGE}
  COMPONENT License)
# On Windows the libraries need the mingw-w64 run time beside them; the package carries it.
if(MINGW_RUNTIME_DLLS AND NOT MINGW_STATIC_RUNTIME)
  install(FILES ${MINGW_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
endif()

# Debian packages (cpack -G DEB), only for this project as the top-level one.
if(PROJECT_IS_TOP_LEVEL)
  include(ZantDebian)
endif()
