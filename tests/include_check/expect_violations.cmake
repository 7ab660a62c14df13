# Runs scripts/check-includes on a fixture tree that breaks the layer order
# and passes only when the check fails there, naming each broken include.
#   cmake -DCHECK=<script> -DROOT=<fixture> -P expect_violations.cmake
execute_process(COMMAND ${CHECK} --root ${ROOT}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "check-includes exited with ${rc} on a tree that breaks the layer order")
endif()
foreach(expected
    "src/model/record.h:3: model includes \"ui/shell/frame.h\" of ui, a layer above it"
    "src/ui/kit/k_row.h:3: kit reaches the state through ui/kit/k_row.h -> ui/shell/frame.h -> state/root.h"
    "src/ui/kit/k_row.h:3: kit includes \"ui/shell/frame.h\" of the shell, which sits above the feature folders"
    "src/ui/chat/chat_page.h:3: chat includes \"ui/shell/frame.h\" of the shell, which sits above the feature folders"
    "src/app/wiring.h:3: includes the test double \"platform/fake/fake_vault.h\", which only tests link"
    "src/ui/chat/chat_header.h:3: chat includes the state's root \"state/kivora_state.h\"; a screen is given the areas it reads")
  string(FIND "${out}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "check-includes did not report: ${expected}")
  endif()
endforeach()
# The allowed includes of the fixture (state -> data, ui -> state, the shell
# -> a feature, the state's context -> the state's root) stay quiet.
string(REGEX MATCHALL "\n" lines "${out}")
list(LENGTH lines count)
if(NOT count EQUAL 6)
  message(FATAL_ERROR "check-includes reported ${count} lines, expected 6")
endif()
