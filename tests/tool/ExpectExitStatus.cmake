# The built zant-addin exits with 2 when its command line is not understood.
execute_process(COMMAND ${EMULATOR} ${TOOL} list --no-such-option RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT status EQUAL 2)
  message(FATAL_ERROR "zant-addin exited with ${status} instead of 2: ${err}")
endif()
