# Runs scripts/check-doc-links on a fixture tree with good and broken links
# and passes only when the check fails there, naming each broken target and
# no other, after checking every target the fixture names.
#   cmake -DCHECK=<script> -DROOT=<fixture> -P expect_missing.cmake
execute_process(COMMAND ${CHECK} --root ${ROOT}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "check-doc-links exited with ${rc} on a tree with broken links")
endif()
foreach(expected
    "README.md:2: docs/gone.md"
    "README.md:3: src/old/"
    "README.md:4: src/lib/part.txt/"
    "docs/guide.md:1: ../scripts/none.sh"
    "docs/guide.md:4: ../src/lib/gone.txt")
  string(FIND "${out}" "${expected}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "check-doc-links did not report: ${expected}")
  endif()
endforeach()
# The good links and paths stay quiet, and the addresses, routes, patterns,
# build outputs and the fenced block are not taken for paths.
string(REGEX MATCHALL "\n" lines "${out}")
list(LENGTH lines count)
if(NOT count EQUAL 5)
  message(FATAL_ERROR "check-doc-links reported ${count} lines, expected 5")
endif()
# Eleven targets: six links and paths of the README, five of the guide.
string(FIND "${err}" "2 pages, 11 targets checked, 5 missing" at)
if(at EQUAL -1)
  message(FATAL_ERROR "check-doc-links did not check the eleven targets of the fixture")
endif()
