# The one test kit:
#   kivora_test_support   helpers below the state: awaiting with a time limit,
#                         the development service's process, session replies,
#                         the JSON case tables (cases/)
#   kivora_test_main      the shared test main every test binary links
#   kivora_test_fakes     one fake per interface (fakes/), and the platform's
#                         own fakes (src/platform/fake)
#   kivora_test_fixtures  the states and windows tests start from (fixtures/)
#   kivora_test_x_desktop a private X server with a system tray, for the slow
#                         tests that need a desktop of their own (desktop/);
#                         only where Xlib is installed
# The benchmarks link the fakes and fixtures without the test main. Included from
# tests/CMakeLists.txt (the precompiled header of the tests is made for that
# folder), or from bench/ when the tests are not built.
set(_kit ${CMAKE_CURRENT_LIST_DIR})
file(GLOB support_srcs CONFIGURE_DEPENDS ${_kit}/*.cpp ${_kit}/*.h ${_kit}/cases/*.cpp ${_kit}/cases/*.h)
list(FILTER support_srcs EXCLUDE REGEX "/test_main\\.cpp$")
add_library(kivora_test_support STATIC ${support_srcs})
target_include_directories(kivora_test_support PUBLIC ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(kivora_test_support PUBLIC
  GTest::gtest GTest::gmock Qt6::Test Qt6::Widgets Qt6::Network Qt6::DBus
  kivora_model nlohmann_json::nlohmann_json QCoro6::Core)
target_compile_options(kivora_test_support PRIVATE ${KIVORA_WARNINGS})
kivora_file_define(kivora_test_support "/dev_service_process\\.cpp$"
  KIVORA_DEVSERVICE_BIN_DEFAULT="$<TARGET_FILE:kivora-devservice>")
kivora_file_define(kivora_test_support "/source_tree\\.cpp$" KIVORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
# The test media server: Node and the tool's folder.
find_program(KIVORA_NODE node REQUIRED)
kivora_file_define(kivora_test_support "/test_media_server\\.cpp$"
  KIVORA_NODE_BIN="${KIVORA_NODE}" KIVORA_TEST_SFU_DIR="${PROJECT_SOURCE_DIR}/tools/test-sfu")
kivora_file_define(kivora_test_support "/official_peer\\.cpp$"
  KIVORA_NODE_BIN="${KIVORA_NODE}" KIVORA_TEST_SFU_DIR="${PROJECT_SOURCE_DIR}/tools/test-sfu")
kivora_share_pch(kivora_test_support KIVORA_TEST_PCH ${KIVORA_PCH_HEADERS} <gtest/gtest.h>)

add_library(kivora_test_main STATIC ${_kit}/test_main.cpp)
target_link_libraries(kivora_test_main PUBLIC kivora_test_support)
target_compile_options(kivora_test_main PRIVATE ${KIVORA_WARNINGS})

file(GLOB fake_srcs CONFIGURE_DEPENDS ${_kit}/fakes/*.cpp ${_kit}/fakes/*.h)
add_library(kivora_test_fakes STATIC ${fake_srcs})
target_link_libraries(kivora_test_fakes PUBLIC kivora_test_support kivora_platform_fake kivora_services kivora_data)
target_compile_options(kivora_test_fakes PRIVATE ${KIVORA_WARNINGS})
kivora_share_pch(kivora_test_fakes KIVORA_TEST_PCH ${KIVORA_PCH_HEADERS} <gtest/gtest.h>)

file(GLOB fixture_srcs CONFIGURE_DEPENDS ${_kit}/fixtures/*.cpp ${_kit}/fixtures/*.h)
add_library(kivora_test_fixtures STATIC ${fixture_srcs})
target_link_libraries(kivora_test_fixtures PUBLIC kivora_test_fakes kivora_state)
target_compile_options(kivora_test_fixtures PRIVATE ${KIVORA_WARNINGS})
kivora_share_pch(kivora_test_fixtures KIVORA_TEST_PCH ${KIVORA_PCH_HEADERS} <gtest/gtest.h>)

find_package(X11)
if(X11_FOUND)
  add_library(kivora_test_x_desktop STATIC ${_kit}/desktop/x_desktop.cpp ${_kit}/desktop/x_desktop.h
              ${_kit}/desktop/status_notifier_watcher.cpp ${_kit}/desktop/status_notifier_watcher.h)
  target_link_libraries(kivora_test_x_desktop PUBLIC kivora_test_support PRIVATE X11::X11)
  target_compile_options(kivora_test_x_desktop PRIVATE ${KIVORA_WARNINGS})
endif()
