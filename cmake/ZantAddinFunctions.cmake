# zant_add_addin: builds an add-in module against Zant::Addin and writes its ".addin" descriptor.
# Included by the project itself and by the installed package (find_package(ZantAddin)).
#
#   zant_add_addin(<target>
#     SOURCES <file>...        the add-in's sources; one of them defines the entry points
#                              (ZANT_ADDIN_API void InitializeAddin(), from zant/addin/AddinEntry.h)
#     ID <id>                  <Id>: the add-in's id, by which other add-ins depend on it
#     CONFIG_DIR <dir>         where the descriptor is written: an absolute configuration
#                              directory the host searches, such as "plugin_config" beside its
#                              executable (a relative one is refused: relative to what?)
#     [DESCRIPTOR <file name>] the descriptor's file name in CONFIG_DIR; <target>.addin if left out
#     [NAME <text>]            <Name>: the display name
#     [COMPANY <text>]         <Company>
#     [MODULE_GROUP <guid>]    <ModuleGroup>: {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}, braces optional
#     [INTRINSIC]              <Intrinsic>true: built in, loaded first by every batch, never unloaded
#     [LOAD_AT_STARTUP]        <LoadAtStartUp>true: loaded by the host's start-up batch
#     [DEPENDENCIES <id>...]   <Dependency> ids: add-ins the manager loads before this one
#     [RELATIVE_TO <dir>]      the absolute directory <RelativePath> is written relative to. The
#                              manager resolves it against the host executable's directory first
#                              and against the descriptor's directory second, so give the
#                              executable's directory here, or leave it out: CONFIG_DIR then.
#     [NO_DESCRIPTOR]          the module only, no descriptor (ID and CONFIG_DIR are not needed):
#                              for modules whose descriptors are written some other way
#     [INSTALL_DESTINATION <dir>]  install the module into <dir> (relative to the install prefix)
#     [INSTALL_CONFIG_DIR <dir>]   install a descriptor for the installed layout into <dir>; its
#                              <RelativePath> leads from INSTALL_RELATIVE_TO to the installed module
#     [INSTALL_RELATIVE_TO <dir>]  the installed directory <RelativePath> is relative to: the
#                              installed host's executable directory (such as "bin"), or left
#                              out: INSTALL_CONFIG_DIR. Give the three install directories all
#                              relative (the package stays relocatable) or all absolute.
#     [INSTALL_COMPONENT <name>]   the install component of the module and its descriptor
#   )
#
# The module is "<target>" plus the platform's module suffix (.so, .dll), with no "lib" prefix,
# in the usual library output directory. Elements whose argument is left out are left out of the
# descriptor; texts are XML-escaped. CONFIG_DIR and RELATIVE_TO may hold generator expressions
# (with a multi-configuration generator, put $<CONFIG> in CONFIG_DIR: one descriptor per
# configuration). The descriptor is written when CMake generates the build system, so it is in
# place before the module is built; link further libraries with target_link_libraries as usual.
#
# Add-ins cannot link to each other's modules. When one add-in calls code of another it depends
# on, that code goes into a shared library of its own that both modules link (and that is
# installed beside the modules: the modules' RPATH of $ORIGIN finds it on Linux, the module's
# directory at the front of Path during the load finds it on Windows).

# The descriptor's module path is computed by $<PATH:RELATIVE_PATH,...>.
if(CMAKE_VERSION VERSION_LESS 3.24)
  message(FATAL_ERROR "zant_add_addin needs CMake 3.24 or newer (this is ${CMAKE_VERSION})")
endif()

# The text with the five XML special characters replaced by their entities, "&" first.
function(zant_xml_escape out text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  string(REPLACE "\"" "&quot;" text "${text}")
  string(REPLACE "'" "&apos;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The descriptor's text, with <RelativePath> holding `module_path` (which may be a generator
# expression); the arguments come from zant_add_addin's parse.
function(zant_addin_descriptor out module_path)
  # Built by string(APPEND), not as a list: a text may hold a semicolon.
  string(CONCAT content "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<!-- Written by zant_add_addin when the build system is generated; edits are overwritten. -->\n"
    "<Addin>\n")
  foreach(element IN ITEMS Id:ID Company:COMPANY Name:NAME ModuleGroup:MODULE_GROUP)
    string(REGEX REPLACE ":.*" "" name "${element}")
    string(REGEX REPLACE ".*:" "" argument "${element}")
    if(DEFINED ARG_${argument})
      zant_xml_escape(text "${ARG_${argument}}")
      string(APPEND content "  <${name}>${text}</${name}>\n")
    endif()
  endforeach()
  string(APPEND content "  <RelativePath>${module_path}</RelativePath>\n")
  foreach(element IN ITEMS LoadAtStartUp:LOAD_AT_STARTUP Intrinsic:INTRINSIC)
    string(REGEX REPLACE ":.*" "" name "${element}")
    string(REGEX REPLACE ".*:" "" argument "${element}")
    if(ARG_${argument})
      string(APPEND content "  <${name}>true</${name}>\n")
    else()
      string(APPEND content "  <${name}>false</${name}>\n")
    endif()
  endforeach()
  if(ARG_DEPENDENCIES)
    string(APPEND content "  <Dependencies>\n")
    foreach(dependency IN LISTS ARG_DEPENDENCIES)
      zant_xml_escape(text "${dependency}")
      string(APPEND content "    <Dependency>${text}</Dependency>\n")
    endforeach()
    string(APPEND content "  </Dependencies>\n")
  endif()
  string(APPEND content "</Addin>\n")
  set(${out} "${content}" PARENT_SCOPE)
endfunction()

function(zant_add_addin target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "INTRINSIC;LOAD_AT_STARTUP;NO_DESCRIPTOR"
    "ID;NAME;COMPANY;MODULE_GROUP;CONFIG_DIR;DESCRIPTOR;RELATIVE_TO;INSTALL_DESTINATION;INSTALL_CONFIG_DIR;INSTALL_RELATIVE_TO;INSTALL_COMPONENT"
    "SOURCES;DEPENDENCIES")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "zant_add_addin(${target}): unknown arguments: ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  set(required SOURCES)
  if(NOT ARG_NO_DESCRIPTOR)
    list(APPEND required ID CONFIG_DIR)
  endif()
  foreach(argument IN LISTS required)
    if("${ARG_${argument}}" STREQUAL "")
      message(FATAL_ERROR "zant_add_addin(${target}): ${argument} is required")
    endif()
  endforeach()
  if(DEFINED ARG_MODULE_GROUP)
    # The one form the platform's GUID reader accepts; anything else would silently become the
    # null GUID.
    set(x "[0-9A-Fa-f]")
    string(REPEAT "${x}" 4 x4)
    set(guid "${x4}${x4}-${x4}-${x4}-${x4}-${x4}${x4}${x4}")
    if(NOT ARG_MODULE_GROUP MATCHES "^(${guid}|{${guid}})$")
      message(FATAL_ERROR "zant_add_addin(${target}): MODULE_GROUP is no GUID: ${ARG_MODULE_GROUP}")
    endif()
  endif()
  # A relative directory would be taken as relative to the current build directory by the
  # output and as nothing in particular by the path between them, which came out empty.
  # Generator expressions are checked when they are evaluated: see below.
  foreach(argument CONFIG_DIR RELATIVE_TO)
    if(DEFINED ARG_${argument} AND NOT ARG_${argument} MATCHES "\\$<" AND NOT IS_ABSOLUTE "${ARG_${argument}}")
      message(FATAL_ERROR "zant_add_addin(${target}): ${argument} is relative (${ARG_${argument}}): "
        "give an absolute directory, such as \${CMAKE_BINARY_DIR}/${ARG_${argument}}")
    endif()
  endforeach()
  if(ARG_NO_DESCRIPTOR AND DEFINED ARG_INSTALL_CONFIG_DIR)
    message(FATAL_ERROR "zant_add_addin(${target}): INSTALL_CONFIG_DIR installs a descriptor, NO_DESCRIPTOR writes none")
  endif()
  if(DEFINED ARG_INSTALL_CONFIG_DIR AND NOT DEFINED ARG_INSTALL_DESTINATION)
    message(FATAL_ERROR "zant_add_addin(${target}): INSTALL_CONFIG_DIR needs INSTALL_DESTINATION, where the module is installed")
  endif()
  if(DEFINED ARG_INSTALL_RELATIVE_TO AND NOT DEFINED ARG_INSTALL_CONFIG_DIR)
    message(FATAL_ERROR "zant_add_addin(${target}): INSTALL_RELATIVE_TO needs INSTALL_CONFIG_DIR")
  endif()
  if(NOT DEFINED ARG_DESCRIPTOR)
    set(ARG_DESCRIPTOR ${target}.addin)
  endif()
  if(NOT DEFINED ARG_RELATIVE_TO)
    set(ARG_RELATIVE_TO "${ARG_CONFIG_DIR}")
  endif()
  if(NOT DEFINED ARG_INSTALL_RELATIVE_TO)
    set(ARG_INSTALL_RELATIVE_TO "${ARG_INSTALL_CONFIG_DIR}")
  endif()
  if(DEFINED ARG_INSTALL_CONFIG_DIR)
    # Both ends of the installed path must be known now: under one prefix (relative) or fixed.
    set(absolute "")
    foreach(directory IN ITEMS "${ARG_INSTALL_DESTINATION}" "${ARG_INSTALL_CONFIG_DIR}" "${ARG_INSTALL_RELATIVE_TO}")
      if(IS_ABSOLUTE "${directory}")
        list(APPEND absolute "${directory}")
      endif()
    endforeach()
    list(LENGTH absolute count)
    if(NOT count EQUAL 0 AND NOT count EQUAL 3)
      message(FATAL_ERROR "zant_add_addin(${target}): INSTALL_DESTINATION, INSTALL_CONFIG_DIR and "
        "INSTALL_RELATIVE_TO must be all relative to the install prefix or all absolute, "
        "or the path between them is not known before installing")
    endif()
    # The path from INSTALL_RELATIVE_TO to the module's directory, computed under a stand-in root
    # when both are relative to the prefix.
    set(root "")
    if(count EQUAL 0)
      set(root "/zant-install-prefix/")
    endif()
    file(RELATIVE_PATH installed_directory "${root}${ARG_INSTALL_RELATIVE_TO}" "${root}${ARG_INSTALL_DESTINATION}")
  endif()

  add_library(${target} MODULE ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE Zant::Addin)
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    # Only the entry points (ZANT_ADDIN_API) leave the module, on Linux as on Windows.
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    # Libraries the add-in brings along beside its module are found there wherever it is
    # installed; the manager's search path does not reach the Linux loader.
    BUILD_RPATH "$ORIGIN"
    INSTALL_RPATH "$ORIGIN")
  # With g++ on Linux, an inline static of a type with default visibility (a static data member
  # of a template or an inline variable, a function-local static in an inline function) becomes
  # a unique global symbol (STB_GNU_UNIQUE), and glibc never really unloads a module holding one:
  # after UnLoadAddin and a second LoadAddin, InitializeAddin would run on the first load's
  # statics.
  target_compile_options(${target} PRIVATE
    $<$<AND:$<COMPILE_LANG_AND_ID:CXX,GNU>,$<PLATFORM_ID:Linux>>:-fno-gnu-unique>)

  set(component "")
  if(DEFINED ARG_INSTALL_COMPONENT)
    set(component COMPONENT ${ARG_INSTALL_COMPONENT})
  endif()
  if(DEFINED ARG_INSTALL_DESTINATION)
    # A module is a LIBRARY to install(), on Windows as well.
    install(TARGETS ${target} LIBRARY DESTINATION "${ARG_INSTALL_DESTINATION}" ${component})
  endif()
  if(ARG_NO_DESCRIPTOR)
    return()
  endif()

  # A directory that a generator expression made relative is taken, like the output, as relative
  # to the current build directory.
  set(base "${CMAKE_CURRENT_BINARY_DIR}")
  set(config_dir "$<PATH:ABSOLUTE_PATH,NORMALIZE,${ARG_CONFIG_DIR},${base}>")
  set(relative_to "$<PATH:ABSOLUTE_PATH,NORMALIZE,${ARG_RELATIVE_TO},${base}>")
  zant_addin_descriptor(content "$<PATH:RELATIVE_PATH,$<TARGET_FILE:${target}>,${relative_to}>")
  file(GENERATE OUTPUT "${config_dir}/${ARG_DESCRIPTOR}" CONTENT "${content}")

  if(DEFINED ARG_INSTALL_CONFIG_DIR)
    if(installed_directory STREQUAL "")
      set(module_path "$<TARGET_FILE_NAME:${target}>")
    else()
      set(module_path "${installed_directory}/$<TARGET_FILE_NAME:${target}>")
    endif()
    zant_addin_descriptor(content "${module_path}")
    # One file per configuration: the module's name may differ between them.
    set(installed "${CMAKE_CURRENT_BINARY_DIR}/zant_addin_install/${target}/$<CONFIG>/${ARG_DESCRIPTOR}")
    file(GENERATE OUTPUT "${installed}" CONTENT "${content}")
    install(FILES "${installed}" DESTINATION "${ARG_INSTALL_CONFIG_DIR}" ${component})
  endif()
endfunction()
