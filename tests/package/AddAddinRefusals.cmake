# zant_add_addin refuses, at configure time, what would make a descriptor the manager misreads,
# an add-in nobody can depend on, or an installed descriptor whose module path is not known. Each case runs in its own cmake process; the refusals come
# before any target is made, so script mode is enough.
#   cmake -DFUNCTIONS=<cmake/ZantAddinFunctions.cmake> -DWORK_DIR=<scratch> -P AddAddinRefusals.cmake
set(cases
  "no id|SOURCES a.cpp CONFIG_DIR cfg|ID is required"
  "empty id|SOURCES a.cpp ID \"\" CONFIG_DIR cfg|ID is required"
  "no configuration directory|SOURCES a.cpp ID A|CONFIG_DIR is required"
  "no sources|ID A CONFIG_DIR cfg|SOURCES is required"
  "GUID with a digit missing|SOURCES a.cpp ID A MODULE_GROUP {6F1C2B1E-0D5A-4C3B-9E7F-1A2B3C4D5E6} CONFIG_DIR cfg|MODULE_GROUP is no GUID"
  "GUID with one brace|SOURCES a.cpp ID A MODULE_GROUP {6F1C2B1E-0D5A-4C3B-9E7F-1A2B3C4D5E60 CONFIG_DIR cfg|MODULE_GROUP is no GUID"
  "misspelt keyword|SOURCES a.cpp ID A CONFIG_DIR cfg LOAD_AT_START_UP|unknown arguments: LOAD_AT_START_UP"
  "relative configuration directory|SOURCES a.cpp ID A CONFIG_DIR cfg|CONFIG_DIR is relative (cfg)"
  "relative base of the module path|SOURCES a.cpp ID A CONFIG_DIR /b/cfg RELATIVE_TO bin|RELATIVE_TO is relative (bin)"
  "no descriptor, yet one to install|SOURCES a.cpp NO_DESCRIPTOR INSTALL_DESTINATION lib INSTALL_CONFIG_DIR cfg|INSTALL_CONFIG_DIR installs a descriptor, NO_DESCRIPTOR writes none"
  "installed descriptor without the module|SOURCES a.cpp ID A CONFIG_DIR /b/cfg INSTALL_CONFIG_DIR cfg|INSTALL_CONFIG_DIR needs INSTALL_DESTINATION"
  "installed base without the descriptor|SOURCES a.cpp ID A CONFIG_DIR /b/cfg INSTALL_DESTINATION lib INSTALL_RELATIVE_TO bin|INSTALL_RELATIVE_TO needs INSTALL_CONFIG_DIR"
  "installed module absolute, descriptor relative|SOURCES a.cpp ID A CONFIG_DIR /b/cfg INSTALL_DESTINATION /opt/a INSTALL_CONFIG_DIR cfg|INSTALL_DESTINATION, INSTALL_CONFIG_DIR and INSTALL_RELATIVE_TO must be all relative to the install prefix or all absolute")
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(failures "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 title)
  list(GET fields 1 arguments)
  list(GET fields 2 expected)
  file(WRITE ${WORK_DIR}/case.cmake "include(\"${FUNCTIONS}\")\nzant_add_addin(Sample ${arguments})\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -P ${WORK_DIR}/case.cmake
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  # CMake wraps long messages: compared with the white space made single spaces.
  string(REGEX REPLACE "[ \t\r\n]+" " " flat "${output}")
  string(FIND "${flat}" "zant_add_addin(Sample): ${expected}" found)
  if(result EQUAL 0 OR found EQUAL -1)
    string(APPEND failures "${title}: expected \"${expected}\", got (${result}):\n${output}\n")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
