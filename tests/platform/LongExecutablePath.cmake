# Windows: runs a copy of PlatformTests from a directory path past 260 characters, through the
# emulator, and lets the copy check that it reads its whole path.
#   cmake -DEXECUTABLE=<PlatformTests.exe> -DWORK_DIR=<scratch> -DEMULATOR=<emulator;args> -P LongExecutablePath.cmake
get_filename_component(bin ${EXECUTABLE} DIRECTORY)
get_filename_component(name ${EXECUTABLE} NAME)
set(directory ${WORK_DIR})
foreach(letter a b c d e f)
  string(REPEAT ${letter} 60 component)
  string(APPEND directory /${component})
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${directory})
file(GLOB libraries ${bin}/*.dll)
file(COPY ${EXECUTABLE} ${libraries} DESTINATION ${directory})

# Wine shows the Unix root as drive Z:, with backslashes.
string(REPLACE "/" "\\" expected "Z:${directory}/${name}")
string(LENGTH "${expected}" length)
if(length LESS 300)
  message(FATAL_ERROR "the path is not long enough: ${expected}")
endif()
set(ENV{ZANT_TEST_EXPECTED_EXECUTABLE} "${expected}")
execute_process(COMMAND ${EMULATOR} ${directory}/${name} --gtest_filter=OsLayerTest.ExecutablePathIsNotCutShort
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(REMOVE_RECURSE ${WORK_DIR})
if(NOT result EQUAL 0 OR NOT output MATCHES "PASSED")
  message(FATAL_ERROR "the copy at ${expected} (${length} characters) failed (${result}):\n${output}")
endif()
