# The media server's signalling schema: tools/livekit-proto writes the .proto
# files from the pinned protocol package (installed by scripts/install-deps
# from the committed lockfile), and protoc makes C++ for the lite runtime.
# Nothing of it is committed; the build folder holds the generated files.
find_program(KIVORA_NODE node REQUIRED)
find_program(KIVORA_PROTOC protoc REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(KIVORA_PROTOBUF_LITE REQUIRED IMPORTED_TARGET protobuf-lite)

set(_lk_tool ${PROJECT_SOURCE_DIR}/tools/livekit-proto)
set(_lk_out ${CMAKE_BINARY_DIR}/generated/livekit)
set(_lk_protos ${_lk_out}/livekit.proto ${_lk_out}/livekit_wkt.proto)
set(_lk_sources ${_lk_out}/livekit.pb.cc ${_lk_out}/livekit.pb.h ${_lk_out}/livekit_wkt.pb.cc ${_lk_out}/livekit_wkt.pb.h)
if(NOT EXISTS ${_lk_tool}/node_modules/@livekit/protocol)
  message(FATAL_ERROR "tools/livekit-proto has no node_modules: run scripts/install-deps")
endif()
add_custom_command(OUTPUT ${_lk_protos}
  COMMAND ${KIVORA_NODE} ${_lk_tool}/generate.mjs ${_lk_out}
  DEPENDS ${_lk_tool}/generate.mjs ${_lk_tool}/package-lock.json
  COMMENT "Writing the media server's signalling schema"
  VERBATIM)
add_custom_command(OUTPUT ${_lk_sources}
  COMMAND ${KIVORA_PROTOC} --cpp_out=${_lk_out} -I ${_lk_out} ${_lk_protos}
  DEPENDS ${_lk_protos}
  COMMENT "Compiling the signalling schema"
  VERBATIM)
add_library(kivora_livekit_proto STATIC ${_lk_sources})
# Generated code: its warnings are protoc's, not ours.
# A section per function, as in the layers: the program's link lays out the
# code a start runs (the messages' defaults are set up at start) together.
target_compile_options(kivora_livekit_proto PRIVATE -w -ffunction-sections)
target_include_directories(kivora_livekit_proto SYSTEM PUBLIC ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(kivora_livekit_proto PUBLIC PkgConfig::KIVORA_PROTOBUF_LITE)
set_target_properties(kivora_livekit_proto PROPERTIES POSITION_INDEPENDENT_CODE ON)
