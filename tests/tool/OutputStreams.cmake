# The built zant-addin's standard output, which only the tool writes and whose write errors are
# errors: run with -DMODE=
#   write-errors  every command with standard output a full device (/dev/full): status 1 and the
#                 message on standard error, where the same command gives 0 otherwise (POSIX)
#   one-document  run --json with an add-in whose thread prints on standard output all the time,
#                 and (POSIX) one that forks: standard output is exactly one JSON document, and the
#                 text report once
#   closed-output an add-in that closes standard output: the text report is whole, status 0
# TOOL, EMULATOR, WORK_DIR, and MODULE_<Name> for the test add-ins' modules.
file(REMOVE_RECURSE ${WORK_DIR})

# A configuration directory with one start-up add-in per module named.
function(write_config directory)
  file(MAKE_DIRECTORY ${directory})
  foreach(name ${ARGN})
    file(WRITE ${directory}/${name}.addin
      "<Addin><Id>${name}</Id><RelativePath>${MODULE_${name}}</RelativePath><LoadAtStartUp>true</LoadAtStartUp></Addin>")
  endforeach()
endfunction()

# That `out` holds one JSON document and nothing else, the run completed.
function(expect_one_document out what)
  string(STRIP "${out}" stripped)
  string(REGEX MATCHALL "\"version\":1,\"command\":\"run\"" documents "${out}")
  list(LENGTH documents count)
  if(NOT stripped MATCHES "^{.*}$" OR NOT count EQUAL 1 OR out MATCHES "logged by|printed by")
    message(FATAL_ERROR "${what}: standard output is not one JSON document alone (${count} documents):\n${out}")
  endif()
  string(JSON completed ERROR_VARIABLE error GET "${out}" completed)
  if(error OR NOT completed)
    message(FATAL_ERROR "${what}: not a completed run's document (${error}):\n${out}")
  endif()
endfunction()

if(MODE STREQUAL "write-errors")
  write_config(${WORK_DIR}/config A)
  set(cases "list" "list --json" "check" "check --json" "graph" "graph --json" "graph --format mermaid"
    "run" "run --json" "run --profile --unload" "help" "help run" "--version")
  foreach(case IN LISTS cases)
    separate_arguments(arguments UNIX_COMMAND "${case}")
    set(directory ${WORK_DIR}/config)
    if(case MATCHES "^(help|--version)")
      set(directory "")
    endif()
    execute_process(COMMAND ${EMULATOR} ${TOOL} ${arguments} ${directory}
      RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "zant-addin ${case} exits with ${status} even when it can write: ${out}${err}")
    endif()
    execute_process(COMMAND ${EMULATOR} ${TOOL} ${arguments} ${directory}
      RESULT_VARIABLE status OUTPUT_FILE /dev/full ERROR_VARIABLE err)
    if(NOT status EQUAL 1 OR NOT err MATCHES "zant-addin: the report could not be written to standard output\n")
      message(FATAL_ERROR "zant-addin ${case} > /dev/full exits with ${status}, saying: ${err}")
    endif()
  endforeach()
elseif(MODE STREQUAL "one-document")
  set(modules LogThread)
  if(MODULE_ForkInit)
    list(APPEND modules ForkInit)
  endif()
  foreach(name IN LISTS modules)
    write_config(${WORK_DIR}/${name} ${name} A)
    # Standard error to a file, which never holds the thread up: it prints all the time.
    foreach(attempt 1 2 3 4 5)
      execute_process(COMMAND ${EMULATOR} ${TOOL} run ${WORK_DIR}/${name} --json
        RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_FILE ${WORK_DIR}/${name}-err.txt)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR "run --json with ${name} exited with ${status}: ${out}")
      endif()
      expect_one_document("${out}" "run --json with ${name}")
    endforeach()
    execute_process(COMMAND ${EMULATOR} ${TOOL} run ${WORK_DIR}/${name}
      RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_FILE ${WORK_DIR}/${name}-err.txt)
    string(REGEX MATCHALL "\nid +state +kind +why\n" tables "${out}")
    list(LENGTH tables count)
    if(NOT status EQUAL 0 OR NOT count EQUAL 1)
      message(FATAL_ERROR "run with ${name} exited with ${status}, ${count} closing tables:\n${out}")
    endif()
  endforeach()
elseif(MODE STREQUAL "closed-output")
  write_config(${WORK_DIR}/config CloseStdout A)
  execute_process(COMMAND ${EMULATOR} ${TOOL} run ${WORK_DIR}/config
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT out MATCHES "\nCloseStdout +loaded +start-up +\n" OR NOT out MATCHES "\nA +loaded +start-up +\n")
    message(FATAL_ERROR "run with an add-in that closes standard output exited with ${status}:\n${out}${err}")
  endif()
else()
  message(FATAL_ERROR "unknown MODE ${MODE}")
endif()
