# Fails when the program loads a GStreamer library at start (directly or
# through another library), and when the media module does not: the check
# would pass for nothing if ldd named no libraries at all.
foreach(file PROGRAM MODULE)
  execute_process(COMMAND ldd ${${file}} OUTPUT_VARIABLE libs RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "ldd failed on ${${file}}")
  endif()
  string(REGEX MATCH "libgst[a-z0-9_-]*" found "${libs}")
  if(file STREQUAL "PROGRAM" AND found)
    message(FATAL_ERROR "the program loads ${found} at start")
  elseif(file STREQUAL "MODULE" AND NOT found)
    message(FATAL_ERROR "the media module links no GStreamer library:\n${libs}")
  endif()
endforeach()
