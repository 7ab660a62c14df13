# Helpers that keep the layer libraries and their tests uniform. Every layer
# collects its sources by globbing, so adding a file never means editing CMake.

# -Winvalid-pch is an error: a precompiled header that no longer fits the
# compile options is otherwise skipped in silence, and every file parses the
# headers anew.
set(KIVORA_WARNINGS -Wall -Wextra -Wno-unused-parameter -Winvalid-pch -Werror=invalid-pch)
# The libraries we build on (Qt, QCoro, the JSON library, GoogleTest, Xlib)
# come in as system include folders, where the compiler does not warn, so
# these options and -Werror (KIVORA_WERROR) judge our own code only.
if(KIVORA_WERROR)
  list(APPEND KIVORA_WARNINGS -Werror)
endif()
# Under the sanitizers GCC 12 judges the instrumented code and finds "maybe
# uninitialized" values in moves of a std::optional<QString> that every path
# initialises, a false positive that warning is known for; it stays on in
# every other build, where it reads the code as written.
if(KIVORA_SANITIZE)
  list(APPEND KIVORA_WARNINGS -Wno-maybe-uninitialized)
endif()

# kivora_unity(<target>)
# Compiles the target in unity batches when KIVORA_UNITY is on. Names with
# internal linkage must be unique within a target (scripts/check-unity finds
# the pairs that a later batch would put together); a source with compile
# definitions of its own is left out of the batches by CMake.
# In a batch every source is an included file, and GCC applies its rule for
# headers (a type with internal linkage inside one with external linkage, as a
# coroutine frame holding a local lambda) to all of them. The rule is about one
# header seen by several files, which a batch is not; the build without
# batches keeps the warning.
# Xlib's headers define macros (None, Bool, Status, Unsorted ...) that break
# Qt's headers in every later file of a batch, so a source that includes
# them always compiles on its own.
function(kivora_unity target)
  if(KIVORA_UNITY)
    set_target_properties(${target} PROPERTIES
      UNITY_BUILD ON UNITY_BUILD_MODE BATCH UNITY_BUILD_BATCH_SIZE ${KIVORA_UNITY_BATCH})
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    get_target_property(srcs ${target} SOURCES)
    list(FILTER srcs INCLUDE REGEX "\\.cpp$")
    foreach(src ${srcs})
      file(STRINGS ${src} x11 REGEX "^#include <X11/" LIMIT_COUNT 1)
      if(x11)
        set_property(SOURCE ${src} TARGET_DIRECTORY ${target} PROPERTY SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endif()
endfunction()

# kivora_file_define(<target> <file-name-regex> <definitions...>)
# Gives build-folder paths only to the files that use them: a definition with
# an absolute path on every file of a target makes each of them a ccache miss
# in another clone. The file is looked up by name among the target's sources,
# so a move keeps working; a file that is gone stops the configure step.
function(kivora_file_define target regex)
  get_target_property(srcs ${target} SOURCES)
  list(FILTER srcs INCLUDE REGEX "${regex}")
  if(NOT srcs)
    message(FATAL_ERROR "kivora_file_define: no source of ${target} matches ${regex}")
  endif()
  set_property(SOURCE ${srcs} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_DEFINITIONS ${ARGN})
endfunction()

# Precompiled headers shared by every target that includes Qt.
set(KIVORA_PCH_HEADERS
  <QtCore/QObject> <QtCore/QString> <QtCore/QList> <QtCore/QHash>
  <QtCore/QByteArray> <QtCore/QDebug> <functional> <memory> <optional>
  <vector> <string> <nlohmann/json.hpp> <qcoro/qcorotask.h>)

# kivora_share_pch(<target> <slot> <headers...>)
# The first target of a slot compiles the precompiled header; every later one
# reuses that file. A header compiled with debug information is close to 200 MB,
# so one per target would take gigabytes of disk for identical copies. The
# targets of a slot share their compile options, and the macros that differ
# between them (which Qt modules are linked, test paths) appear in none of the
# precompiled headers, so the compiler accepts the shared file.
function(kivora_share_pch target slot)
  get_property(owner GLOBAL PROPERTY ${slot})
  if(owner)
    target_precompile_headers(${target} REUSE_FROM ${owner})
  else()
    target_precompile_headers(${target} PRIVATE ${ARGN})
    set_property(GLOBAL PROPERTY ${slot} ${target})
  endif()
endfunction()

# kivora_moc_without_pch(<target>)
# AUTOMOC's mocs_compilation.cpp of a test binary is empty (a test's own
# QObject classes include their moc output in the test file), yet with the
# precompiled header it takes two seconds or more to compile, loading the
# header's 170 MB; a test binary's copy compiles without it.
function(kivora_moc_without_pch target)
  get_target_property(bindir ${target} BINARY_DIR)
  set_source_files_properties(${bindir}/${target}_autogen/mocs_compilation.cpp
    TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# kivora_layer(<name> <dir> [DEPS ...] [QT ...])
# Builds a static library from every .cpp/.h under <dir> (excluding
# platform-specific subfolders that do not apply). A layer without sources yet
# becomes an INTERFACE target so that dependants link regardless.
function(kivora_layer name dir)
  cmake_parse_arguments(L "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h
    ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.qrc)
  foreach(ex ${L_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "${ex}")
  endforeach()
  set(cpps ${srcs})
  list(FILTER cpps INCLUDE REGEX "\\.cpp$")
  if(cpps)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${L_DEPS})
    # A section per function lets the program's link lay out the code a
    # start runs in one place (src/CMakeLists.txt).
    target_compile_options(${name} PRIVATE ${KIVORA_WARNINGS} -ffunction-sections)
    kivora_share_pch(${name} KIVORA_LAYER_PCH ${KIVORA_PCH_HEADERS})
    kivora_unity(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${L_DEPS})
  endif()
endfunction()

# kivora_layer_tests(<layer> DEPS ...)
# tests/<layer>/*.cpp             -> test_<layer>              labels: <layer>
# tests/<layer>/integration/*.cpp -> test_<layer>_integration  label: <layer>-integration
# tests/<layer>/slow/*.cpp        -> test_<layer>_slow         label: <layer>-slow
function(kivora_layer_tests layer)
  cmake_parse_arguments(T "" "TIMEOUT" "DEPS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  foreach(kind unit integration slow)
    if(kind STREQUAL "unit")
      set(pattern ${CMAKE_CURRENT_SOURCE_DIR}/${layer}/*.cpp)
      set(target test_${layer})
      set(labels ${layer})
    else()
      set(pattern ${CMAKE_CURRENT_SOURCE_DIR}/${layer}/${kind}/*.cpp)
      set(target test_${layer}_${kind})
      # A test entry carries one label (see KivoraSuites.cmake), so the kind
      # joins the layer in one label; ctest matches labels by regular
      # expression, so -L data, -L integration and -LE slow all select it.
      set(labels ${layer}-${kind})
    endif()
    file(GLOB srcs CONFIGURE_DEPENDS ${pattern})
    if(NOT srcs)
      continue()
    endif()
    add_executable(${target} ${srcs})
    target_link_libraries(${target} PRIVATE kivora_test_main ${T_DEPS})
    target_compile_options(${target} PRIVATE ${KIVORA_WARNINGS})
    kivora_share_pch(${target} KIVORA_TEST_PCH ${KIVORA_PCH_HEADERS} <gtest/gtest.h>)
    kivora_moc_without_pch(${target})
    kivora_unity(${target})
    # Tests read case tables and scripts from the source tree through
    # kivora::test::sourcePath (support/source_tree.h).
    if(NOT kind STREQUAL "unit")
      # Loopback tests start the development service.
      add_dependencies(${target} kivora-devservice)
    endif()
    kivora_discover_suites(${target} LABELS "${labels}" TIMEOUT ${T_TIMEOUT})
  endforeach()
endfunction()
