# Runs inside CTest (see KivoraSuites.cmake): writes the suite list of one test
# binary when the binary is newer than it, then registers its entries.
# Suite names are unique across binaries: a second binary holding a suite of
# the same name gets its entry named after the binary as well.

if(NOT EXISTS "${KIVORA_SUITE_EXE}")
  add_test("${KIVORA_SUITE_TARGET}_NOT_BUILT" "${KIVORA_SUITE_TARGET}_NOT_BUILT")
  return()
endif()

if(NOT EXISTS "${KIVORA_SUITE_LIST}" OR "${KIVORA_SUITE_EXE}" IS_NEWER_THAN "${KIVORA_SUITE_LIST}")
  # Listing needs no display; the variable is put back for the tests.
  set(_kivora_platform "$ENV{QT_QPA_PLATFORM}")
  set(ENV{QT_QPA_PLATFORM} offscreen)
  execute_process(
    COMMAND "${KIVORA_SUITE_EXE}" --gtest_list_tests
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE listing_errors
    RESULT_VARIABLE listed
    TIMEOUT 60)
  set(ENV{QT_QPA_PLATFORM} "${_kivora_platform}")
  if(NOT listed EQUAL 0)
    string(REPLACE "\n" "\n    " listing_errors "${listing_errors}")
    message(WARNING "${KIVORA_SUITE_TARGET} did not list its tests (${listed}):\n    ${listing_errors}")
    add_test("${KIVORA_SUITE_TARGET}_NOT_LISTED" "${KIVORA_SUITE_EXE}" --gtest_list_tests)
    return()
  endif()
  # A suite line is "Name." (with "  # TypeParam = ..." after typed suites); its
  # cases follow, indented by two spaces.
  # The comments carry parameter values (JSON, brackets, semicolons), which a
  # CMake list cannot hold: drop them before splitting the lines.
  string(REGEX REPLACE "  #[^\n]*" "" listing "${listing}")
  string(REGEX REPLACE "[][;]" "" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites "")
  set(current "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ ][^ ]*)\\.$")
      set(current "${CMAKE_MATCH_1}")
      list(APPEND suites "${current}")
      set(count_${current} 0)
    elseif(current AND line MATCHES "^  [^ ]")
      math(EXPR count_${current} "${count_${current}} + 1")
    endif()
  endforeach()
  set(text "")
  foreach(suite IN LISTS suites)
    if(count_${suite} EQUAL 0)
      continue()
    endif()
    # The per-case allowance covers the first case; each further one adds
    # ten seconds, so a hang still ends well inside CI's limit.
    math(EXPR timeout "${KIVORA_SUITE_TIMEOUT} + 10 * (${count_${suite}} - 1)")
    if(timeout GREATER 1200)
      set(timeout 1200)
    endif()
    string(APPEND text "kivora_suite_entry([==[${suite}]==] ${count_${suite}} ${timeout})\n")
  endforeach()
  file(WRITE "${KIVORA_SUITE_LIST}" "${text}")
endif()

if(NOT COMMAND kivora_suite_entry)
  macro(kivora_suite_entry suite cases timeout)
    set(_kivora_name "${suite}")
    list(FIND KIVORA_SUITE_NAMES "${suite}" _kivora_seen)
    if(NOT _kivora_seen EQUAL -1)
      set(_kivora_name "${suite} (${KIVORA_SUITE_TARGET})")
    endif()
    list(APPEND KIVORA_SUITE_NAMES "${_kivora_name}")
    if("${suite}" MATCHES "Zoned$")
      # A suite on local days and clocks runs once in each zone of the list,
      # each time in a process of its own: Qt reads the system zone once, so
      # the zone is set before the program starts.
      foreach(_kivora_zone IN LISTS KIVORA_TEST_ZONES)
        add_test("${_kivora_name}:${_kivora_zone}" "${KIVORA_SUITE_EXE}" "--gtest_filter=${suite}.*")
        set_tests_properties("${_kivora_name}:${_kivora_zone}" PROPERTIES
          LABELS "${KIVORA_SUITE_LABELS}" TIMEOUT ${timeout} COST ${cases}
          WORKING_DIRECTORY "${KIVORA_SUITE_WORKDIR}" ENVIRONMENT "TZ=${_kivora_zone}")
      endforeach()
    else()
      add_test("${_kivora_name}" "${KIVORA_SUITE_EXE}" "--gtest_filter=${suite}.*")
      # Larger suites start first when CTest has no timings of its own yet.
      set_tests_properties("${_kivora_name}" PROPERTIES
        LABELS "${KIVORA_SUITE_LABELS}" TIMEOUT ${timeout} COST ${cases}
        WORKING_DIRECTORY "${KIVORA_SUITE_WORKDIR}")
    endif()
  endmacro()
endif()
include("${KIVORA_SUITE_LIST}")
