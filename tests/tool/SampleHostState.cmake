# The sample host's disabled list, kept from start to start: an add-in on it is passed over with
# its reason under its progress line, and its dependant says which dependency failed; with
# GUARD_HOST, a host that died in an add-in's InitializeAddin (GuardHost, with the add-in module
# ABORT_MODULE) leaves its journal for the sample's next start, which adds that add-in to the list
# and keeps the one already on it.
#   cmake -DHOST=<sample-host> [-DEMULATOR=<program;args>] -DWORK_DIR=<scratch>
#         [-DGUARD_HOST=<GuardHost> -DABORT_MODULE=<module>] -P SampleHostState.cmake
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(WRITE ${WORK_DIR}/sample-host.disabled "Geometry\n")
set(died "")
if(GUARD_HOST)
  file(WRITE ${WORK_DIR}/config/AbortInit.addin
    "<Addin><Id>AbortInit</Id><Name>Aborts</Name><RelativePath>${ABORT_MODULE}</RelativePath><LoadAtStartUp>true</LoadAtStartUp></Addin>")
  execute_process(COMMAND ${GUARD_HOST} --config ${WORK_DIR}/config --journal ${WORK_DIR}/sample-host.journal
    --report ${WORK_DIR}/report.txt RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
  if(result EQUAL 0)
    message(FATAL_ERROR "GuardHost did not die in AbortInit's InitializeAddin")
  endif()
  set(died "The last start died in InitializeAddin of AbortInit \\(Aborts\\): it is disabled from now on\\.\n")
endif()
execute_process(COMMAND ${EMULATOR} ${HOST} --state . WORKING_DIRECTORY ${WORK_DIR}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
string(REPLACE "\r" "" output "${output}")
foreach(pattern "^${died}loading Core" "loading Geometry \\(2 of 3\\)\n  Geometry not loaded: it is disabled\n"
    "loading Sketch \\(3 of 3\\)\n    Geometry not loaded: it is disabled\n(  \\[[^\n]*\n)*  Sketch loaded, but its dependency Geometry failed\n")
  if(NOT result EQUAL 0 OR NOT output MATCHES "${pattern}")
    message(FATAL_ERROR "the sample host (${result}) does not show \"${pattern}\":\n${output}${errors}")
  endif()
endforeach()
file(READ ${WORK_DIR}/sample-host.disabled kept)
set(expected "Geometry\n")
if(GUARD_HOST)
  set(expected "AbortInit\nGeometry\n")
endif()
if(NOT kept STREQUAL expected)
  message(FATAL_ERROR "the sample host did not keep its disabled list: \"${kept}\", not \"${expected}\"")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
