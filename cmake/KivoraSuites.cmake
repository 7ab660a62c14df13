# Registers a GoogleTest binary with CTest as one test per suite rather than
# one per test case. Each CTest entry is a process of its own, and starting a
# test binary (the dynamic loader mapping Qt, the relocations, the test main's
# application object) costs about as much as a unit test itself: with one entry
# per case the suite spent most of its time starting processes. A suite runs
# its cases in order in one process, as the binary does when run by hand.
#
# The list of suites is read from the binary (--gtest_list_tests) when CTest
# loads the tests and the binary is newer than the list, so a rebuilt binary
# never runs with a stale list. CTest selects with -R on suite names
# (Gateway, 'Cases/Update'); one case runs with the binary's --gtest_filter.
#
# A suite whose name ends in "Zoned" is registered once per zone below, as
# "<suite>:<zone>" with TZ set to the zone: the zones cover half-hour
# offsets, a zone that names itself only by its offset and daylight saving on
# both sides of midnight.
set(KIVORA_TEST_ZONES "America/Sao_Paulo;Asia/Kolkata;America/St_Johns;Europe/Berlin")

# kivora_discover_suites(<target> LABELS <label> TIMEOUT <seconds per case>)
function(kivora_discover_suites target)
  cmake_parse_arguments(D "" "LABELS;TIMEOUT" "" ${ARGN})
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(KIVORA_SUITE_EXE [==[$<TARGET_FILE:${target}>]==])
set(KIVORA_SUITE_LIST [==[${list_file}]==])
set(KIVORA_SUITE_TARGET [==[${target}]==])
set(KIVORA_SUITE_LABELS [==[${D_LABELS}]==])
set(KIVORA_SUITE_TIMEOUT ${D_TIMEOUT})
set(KIVORA_SUITE_WORKDIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(KIVORA_TEST_ZONES [==[${KIVORA_TEST_ZONES}]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/KivoraSuiteList.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
