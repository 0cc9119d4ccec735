# Installs the build into a fresh prefix, builds the consumer against it and runs it.
#   cmake -DBUILD_DIR=<build> -DCONSUMER_DIR=<tests/package/consumer> -DWORK_DIR=<scratch>
#         [-DCXX_COMPILER=<c++>] [-DCXX_FLAGS=<flags>] [-DEXE_LINKER_FLAGS=<flags>] -P CheckPackage.cmake
foreach(variable BUILD_DIR CONSUMER_DIR WORK_DIR)
  if(NOT ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGN}\n${output}")
  endif()
  message(STATUS "${output}")
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix)
set(consumer_options "")
if(CXX_COMPILER)
  list(APPEND consumer_options -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
endif()
list(APPEND consumer_options "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${EXE_LINKER_FLAGS}")
run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/build -DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix ${consumer_options})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
run(${WORK_DIR}/build/consumer)
file(REMOVE_RECURSE ${WORK_DIR})
