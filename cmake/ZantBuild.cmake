# Helpers shared by the project's libraries, tools and tests.

# The project's warning flags on one target.
function(zant_warnings target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)
    if(ZANT_WARNINGS_AS_ERRORS)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
endfunction()

# zant_add_library(<name> ALIAS <alias> EXPORT_DEFINE <define> SOURCES ... [PUBLIC_LINK ...] [PRIVATE_LINK ...])
# A shared library with its public headers under include/, built with its export define.
function(zant_add_library name)
  cmake_parse_arguments(ARG "" "ALIAS;EXPORT_DEFINE" "SOURCES;PUBLIC_LINK;PRIVATE_LINK" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  add_library(${ARG_ALIAS} ALIAS ${name})
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_compile_definitions(${name} PRIVATE ${ARG_EXPORT_DEFINE})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LINK} PRIVATE ${ARG_PRIVATE_LINK})
  string(REPLACE "Zant::" "" export_name ${ARG_ALIAS})
  set_target_properties(${name} PROPERTIES
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR} EXPORT_NAME ${export_name}
    # On the target, not only in the directory: a parent project's settings do not change what
    # the library exports.
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  zant_warnings(${name})
  zant_install_library(${name})
  if(ZANT_INSTALL)
    install(DIRECTORY include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development ${ZANT_DEVELOPMENT_EXCLUDE})
  endif()
endfunction()

# The library's files by install component: the shared library itself is the run time (the
# Debian runtime package), the name link and import library belong to development (left out of
# a plain install unless ZANT_INSTALL_DEVELOPMENT; the name link therefore has a rule of its own).
function(zant_install_library name)
  if(ZANT_INSTALL)
    install(TARGETS ${name} EXPORT ZantAddinTargets
      RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime
      LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_SKIP
      ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development ${ZANT_DEVELOPMENT_EXCLUDE}
      INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
    if(NOT WIN32)  # a DLL has no name link; this rule would install the DLL a second time
      install(TARGETS ${name}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development NAMELINK_ONLY ${ZANT_DEVELOPMENT_EXCLUDE})
    endif()
  endif()
endfunction()

# zant_install_manual_page(<file.N> COMPONENT <component>)
# Installs a manual page into section N, compressed as Debian's policy asks (gzip -9n: no name,
# no time stamp, so the package is reproducible). Not on Windows, which has no manual pages.
# @PROJECT_VERSION@ in the page becomes the project's version.
function(zant_install_manual_page source)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "COMPONENT" "")
  if(WIN32 OR NOT EXISTS ${source})
    return()
  endif()
  get_filename_component(name ${source} NAME)
  string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section "${name}")
  set(page ${CMAKE_CURRENT_BINARY_DIR}/man/${name})
  configure_file(${source} ${page} @ONLY)
  find_program(ZANT_GZIP gzip)
  if(ZANT_GZIP)
    set(compressed ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
    add_custom_command(OUTPUT ${compressed}
      COMMAND ${ZANT_GZIP} -9n -c ${page} > ${compressed}
      DEPENDS ${page} VERBATIM)
    add_custom_target(zant_manual_${name} ALL DEPENDS ${compressed})
    set(page ${compressed})
  endif()
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${ARG_COMPONENT})
endfunction()
