# Debian packages from the project's own install rules: `cpack -G DEB` in a build directory gives
#   libzantaddin1     the four shared libraries (install component Runtime)
#   libzantaddin-dev  headers, name links, the CMake package with zant_add_addin, pkg-config file
#                     (component Development)
#   zant-addin        the command-line tool and its manual page (component Tools)
# and, for a configuration compiled with debug information, a -dbgsym package of each binary
# package, holding the debug information stripped from the binaries (otherwise the binaries are
# stripped and there is none). Dependencies on other packages come from dpkg-shlibdeps.
# docs/packaging.md says what lintian still reports and why.
if(WIN32)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zantaddin)
set(CPACK_PACKAGE_VENDOR "The ZantAddin authors")
set(CPACK_PACKAGE_CONTACT "ZantAddin maintainers <zantaddin@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Runtime Development)
if(TARGET zant-addin)
  list(APPEND CPACK_COMPONENTS_ALL Tools)  # not an empty package when the tool is not built
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A Debian revision: the packaging is not the project's own release (not a native package).
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian/FixDebugPackages.cmake)
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-Linux)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The tool needs the libraries of the runtime package, which no installed package holds yet:
# dpkg-shlibdeps finds them in that package's staging directory, and the dependency on it comes
# from the component dependency below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
  ${PROJECT_BINARY_DIR}/_CPack_Packages/Linux/DEB/${CPACK_PACKAGE_FILE_NAME}/Runtime/usr/${CMAKE_INSTALL_LIBDIR})
# Debug packages only for a configuration whose flags give debug information: a Release build's
# would hold debug files without any (lintian: debug-file-with-no-debug-symbols). Which
# configuration is packed is known only when cpack runs (-C), so cmake/debian/DebugInfo.cmake
# decides then, from the configurations found here to have -g.
set(CPACK_ZANT_DEBUG_INFO_CONFIGS ${ZANT_DEBUG_INFO_CONFIGS})
set(CPACK_ZANT_DEFAULT_CONFIG "${CMAKE_BUILD_TYPE}")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/debian/DebugInfo.cmake)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://example.org/zantaddin")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${ZANT_RUNTIME_PACKAGE})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# A shlibs file, so that packages built against these libraries get their dependency; and the
# ldconfig trigger that goes with shared libraries in the linker's path.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "add-in manager of the Zant modelling platform (libraries)
 ZantAddin finds .addin descriptors, loads add-in modules dependencies
 first, announces loads and unloads through an event and unloads add-ins
 when allowed. This package holds its shared libraries: ZantAddin and the
 platform libraries ZantDevService, ZantModelInterface and ZantDatabase.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${ZANT_DEVELOPMENT_PACKAGE})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS Runtime)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "add-in manager of the Zant modelling platform (development files)
 The C++17 headers of ZantAddin and the platform libraries, the CMake
 package (find_package ZantAddin, with the zant_add_addin function that
 builds an add-in and writes its descriptor) and the pkg-config file
 zantaddin.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME ${ZANT_TOOLS_PACKAGE})
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION devel)
set(CPACK_COMPONENT_TOOLS_DEPENDS Runtime)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION "lists, checks, graphs and loads add-ins of the Zant modelling platform
 zant-addin reads the .addin descriptors under configuration directories
 and lists them, checks descriptors, modules and the dependency graph
 without running add-in code, prints the graph, or does a host's start-up
 through the add-in manager.")

# Each package's copyright file (which holds the licence), its Debian changelog and the project's
# own changelog (CHANGELOG.md as changelog.gz), which Debian's policy asks for in /usr/share/doc.
find_program(ZANT_GZIP gzip)
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER ${component} upper)
  set(ZANT_DEB_PACKAGE ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  set(doc ${PROJECT_BINARY_DIR}/debian/${ZANT_DEB_PACKAGE})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${doc}/changelog.Debian @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${doc}/changelog COPYONLY)
  set(changelogs ${doc}/changelog.Debian ${doc}/changelog)
  if(ZANT_GZIP)
    execute_process(COMMAND ${ZANT_GZIP} -9n -f -k ${doc}/changelog.Debian ${doc}/changelog)
    set(changelogs ${doc}/changelog.Debian.gz ${doc}/changelog.gz)
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${changelogs}
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${ZANT_DEB_PACKAGE} COMPONENT ${component}
    EXCLUDE_FROM_ALL)
endforeach()

include(CPack)
