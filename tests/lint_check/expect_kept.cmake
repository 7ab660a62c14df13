# Runs scripts/filter-coroutine-parameters on clang-tidy 16 findings about a
# fixture and passes only when exactly the expected ones are kept: those on a
# coroutine's own parameters (a function's or a lambda's) and every finding of
# another check.
#   cmake -DFILTER=<script> -DDIR=<this folder> -P expect_kept.cmake
execute_process(COMMAND ${FILTER}
  INPUT_FILE ${DIR}/coroutine_parameters.findings
  WORKING_DIRECTORY ${DIR}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "filter-coroutine-parameters exited with ${rc}")
endif()
file(READ ${DIR}/coroutine_parameters.kept expected)
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "filter-coroutine-parameters kept other findings than:\n${expected}")
endif()
