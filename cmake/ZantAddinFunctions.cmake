# zant_add_addin: builds an add-in module against Zant::Addin and writes its ".addin" descriptor.
# Included by the project itself and by the installed package (find_package(ZantAddin)).
#
#   zant_add_addin(<target>
#     SOURCES <file>...        the add-in's sources; one of them defines the entry points
#                              (ZANT_ADDIN_API void InitializeAddin(), from zant/addin/AddinEntry.h)
#     ID <id>                  <Id>: the add-in's id, by which other add-ins depend on it
#     CONFIG_DIR <dir>         where the descriptor is written: a configuration directory the
#                              host searches, such as "plugin_config" beside its executable
#     [DESCRIPTOR <file name>] the descriptor's file name in CONFIG_DIR; <target>.addin if left out
#     [NAME <text>]            <Name>: the display name
#     [COMPANY <text>]         <Company>
#     [MODULE_GROUP <guid>]    <ModuleGroup>: {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}, braces optional
#     [INTRINSIC]              <Intrinsic>true: built in, loaded first by every batch, never unloaded
#     [LOAD_AT_STARTUP]        <LoadAtStartUp>true: loaded by the host's start-up batch
#     [DEPENDENCIES <id>...]   <Dependency> ids: add-ins the manager loads before this one
#     [RELATIVE_TO <dir>]      the directory <RelativePath> is written relative to. The manager
#                              resolves it against the host executable's directory first and
#                              against the descriptor's directory second, so give the
#                              executable's directory here, or leave it out: CONFIG_DIR then.
#   )
#
# The module is "<target>" plus the platform's module suffix (.so, .dll), with no "lib" prefix,
# in the usual library output directory. Elements whose argument is left out are left out of the
# descriptor; texts are XML-escaped. CONFIG_DIR and RELATIVE_TO may hold generator expressions
# (with a multi-configuration generator, put $<CONFIG> in CONFIG_DIR: one descriptor per
# configuration). The descriptor is written when CMake generates the build system, so it is in
# place before the module is built; link further libraries with target_link_libraries as usual.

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

function(zant_add_addin target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "INTRINSIC;LOAD_AT_STARTUP"
    "ID;NAME;COMPANY;MODULE_GROUP;CONFIG_DIR;DESCRIPTOR;RELATIVE_TO" "SOURCES;DEPENDENCIES")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "zant_add_addin(${target}): unknown arguments: ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  foreach(required SOURCES ID CONFIG_DIR)
    if("${ARG_${required}}" STREQUAL "")
      message(FATAL_ERROR "zant_add_addin(${target}): ${required} is required")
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
  if(NOT DEFINED ARG_DESCRIPTOR)
    set(ARG_DESCRIPTOR ${target}.addin)
  endif()
  if(NOT DEFINED ARG_RELATIVE_TO)
    set(ARG_RELATIVE_TO "${ARG_CONFIG_DIR}")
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
  string(APPEND content
    "  <RelativePath>$<PATH:RELATIVE_PATH,$<TARGET_FILE:${target}>,${ARG_RELATIVE_TO}></RelativePath>\n")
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
  file(GENERATE OUTPUT "${ARG_CONFIG_DIR}/${ARG_DESCRIPTOR}" CONTENT "${content}")
endfunction()
