# zant-addin run --json: standard output holds exactly the JSON document, and what add-in code
# prints goes to standard error.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/config)
file(WRITE ${WORK_DIR}/config/Print.addin
  "<Addin><Id>Print</Id><RelativePath>${MODULE}</RelativePath><LoadAtStartUp>true</LoadAtStartUp></Addin>")
execute_process(COMMAND ${EMULATOR} ${TOOL} run ${WORK_DIR}/config --json
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "zant-addin exited with ${status}: ${out}${err}")
endif()
string(STRIP "${out}" stripped)
if(NOT stripped MATCHES "^{.*}$" OR out MATCHES "printed by")
  message(FATAL_ERROR "standard output is not the JSON document alone:\n${out}")
endif()
string(JSON completed GET "${out}" completed)
if(NOT completed)
  message(FATAL_ERROR "the run did not complete: ${out}")
endif()
if(NOT err MATCHES "printed by PrintInit")
  message(FATAL_ERROR "the add-in's own printing is not on standard error: ${err}")
endif()
