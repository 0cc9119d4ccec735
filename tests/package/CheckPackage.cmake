# Installs the build into a fresh prefix, builds the consumer (a host and two add-ins) against it,
# once through find_package and once through pkg-config, and runs both hosts.
#   cmake -DBUILD_DIR=<build> -DCONSUMER_DIR=<tests/package/consumer> -DWORK_DIR=<scratch>
#         [-DGENERATOR=<generator>] [-DEXECUTABLE_SUFFIX=.exe]
#         [-DTOOLCHAIN_FILE=<file> "-DEMULATOR=<program;args>"]
#         [-DCXX_COMPILER=<c++>] [-DCXX_FLAGS=<flags>] [-D{EXE,MODULE,SHARED}_LINKER_FLAGS=<flags>]
#         -P CheckPackage.cmake
# With a toolchain file the consumer is cross-built with it and the hosts run through the emulator.
foreach(variable BUILD_DIR CONSUMER_DIR WORK_DIR)
  if(NOT ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

# Runs the command; fails with its output unless it exits with 0. The output goes to `out`.
function(run out)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGN}\n${output}")
  endif()
  message(STATUS "${output}")
  set(${out} "${output}" PARENT_SCOPE)
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
run(output ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

foreach(file include/zant/addin/IAddinManager.h include/zant/addin/AddinEntry.h include/zant/common/any.h
    include/zant/platform/FilePath.h lib/cmake/ZantAddin/ZantAddinConfig.cmake
    lib/cmake/ZantAddin/ZantAddinFunctions.cmake lib/pkgconfig/zantaddin.pc)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "the package lacks ${file}")
  endif()
endforeach()

set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
run(flags pkg-config --cflags --libs zantaddin)
if(NOT flags MATCHES "-I[^ ]*/include" OR NOT flags MATCHES "-lZantAddin")
  message(FATAL_ERROR "pkg-config gives no include directory or no -lZantAddin: ${flags}")
endif()

set(configure ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/build -DCMAKE_PREFIX_PATH=${prefix})
if(GENERATOR)
  list(APPEND configure -G ${GENERATOR})
endif()
if(TOOLCHAIN_FILE)
  list(APPEND configure -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE})
elseif(CXX_COMPILER)
  list(APPEND configure -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
endif()
foreach(flags CXX_FLAGS EXE_LINKER_FLAGS MODULE_LINKER_FLAGS SHARED_LINKER_FLAGS)
  if(${flags})
    list(APPEND configure "-DCMAKE_${flags}=${${flags}}")
  endif()
endforeach()
run(output ${configure})
run(output ${CMAKE_COMMAND} --build ${WORK_DIR}/build)

# Under Wine the hosts find the package's DLLs (and the run time it carries) through WINEPATH.
set(launch ${CMAKE_COMMAND} -E env WINE_RUN_DLLPATH=${prefix}/bin ${EMULATOR})
foreach(host host host_pkgconfig)
  run(output ${launch} ${WORK_DIR}/build/${host}${EXECUTABLE_SUFFIX})
  # The host has checked the order and the name; its output shows that each load of Drawing
  # ran on fresh statics, with Shapes already loaded.
  string(REGEX MATCHALL "\\[Drawing\\] InitializeAddin[^\r\n]*" loads "${output}")
  if(NOT loads STREQUAL "[Drawing] InitializeAddin, load 1 of this module, Shapes loaded;[Drawing] InitializeAddin, load 1 of this module, Shapes loaded")
    message(FATAL_ERROR "${host}: Drawing was not loaded twice on fresh statics after Shapes:\n${output}")
  endif()
endforeach()

# The installed tool runs from the package (its libraries one directory over on Linux) and reads
# the consumer's descriptors. Shapes names its module relative to the host's directory, so from
# the tool's directory it is missing, and the tool says so with status 1.
execute_process(COMMAND ${launch} ${prefix}/bin/zant-addin${EXECUTABLE_SUFFIX} list ${WORK_DIR}/build/plugin_config
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 1 OR NOT output MATCHES "Drawing" OR NOT output MATCHES "module missing")
  message(FATAL_ERROR "the installed zant-addin did not list the consumer's add-ins (${result}):\n${output}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
