# Settings that decide how long a build takes and how much disk it needs. Each
# has one option to go back to the slower, fuller form.

# Unity batches: each layer and each test binary compiles its sources a few at
# a time in one translation unit, so the Qt, JSON and coroutine headers are
# parsed once per batch instead of once per file. KIVORA_UNITY=OFF builds every
# file on its own, which is how a missing include is caught; CI may skip it.
option(KIVORA_UNITY "Compile layers and test binaries in unity batches" ON)
set(KIVORA_UNITY_BATCH 16 CACHE STRING "Sources per unity batch")

# Warnings are errors, so a new one stops the build of whoever wrote it (and
# CI, through ./test) instead of scrolling past in the log. A packager whose
# newer compiler warns about more turns it off (the release preset does).
option(KIVORA_WERROR "Treat compiler warnings in our own code as errors" ON)

# Line tables only (-g1): backtraces, sanitizer reports and profilers still
# name file and line, the objects are a fraction of the size and links are
# quicker. KIVORA_FULL_DEBUG_INFO=ON restores -g for a debugger session.
option(KIVORA_FULL_DEBUG_INFO "Full debug information (-g) instead of line tables (-g1)" OFF)
if(NOT KIVORA_FULL_DEBUG_INFO AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  foreach(config DEBUG RELWITHDEBINFO)
    string(REGEX REPLACE "(^| )-g( |$)" "\\1-g1\\2" CMAKE_CXX_FLAGS_${config} "${CMAKE_CXX_FLAGS_${config}}")
  endforeach()
endif()

# Test code (tests/) builds at -Og in the optimised build types. GCC's -O2
# spends most of a test batch's time inlining and optimising the large bodies
# that GoogleTest's macros make: a test batch compiles about 2.6 times faster
# at -Og, while the program's code, which the tests and benchmarks run, keeps
# the build type's -O2. KIVORA_TEST_OPTIMIZATION="" builds tests like the rest.
set(KIVORA_TEST_OPTIMIZATION "-Og" CACHE STRING "Optimisation of the test code in optimised builds ('' for the build type's)")

# kivora_tool_optimization(<target>)
# The development tools (the development service, the screen renderer, the
# window grabber) are not part of the program: they build at the test code's
# optimisation, which takes the development service from 113 s of compiling
# to 66 s. They keep their line tables, so a crash in one names its line.
function(kivora_tool_optimization target)
  if(KIVORA_TEST_OPTIMIZATION)
    target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:${KIVORA_TEST_OPTIMIZATION}>)
  endif()
endfunction()

# The linker: mold where it is installed (scripts/install-deps), else lld,
# else the toolchain's default. KIVORA_LINKER=default keeps the default.
set(KIVORA_LINKER "auto" CACHE STRING "Linker: auto, mold, lld or default")
set_property(CACHE KIVORA_LINKER PROPERTY STRINGS auto mold lld default)
include(CheckLinkerFlag)
set(_kivora_linkers)
if(KIVORA_LINKER STREQUAL "auto")
  set(_kivora_linkers mold lld)
elseif(NOT KIVORA_LINKER STREQUAL "default")
  set(_kivora_linkers ${KIVORA_LINKER})
endif()
foreach(linker ${_kivora_linkers})
  check_linker_flag(CXX "-fuse-ld=${linker}" KIVORA_HAVE_LD_${linker})
  if(KIVORA_HAVE_LD_${linker})
    add_link_options(-fuse-ld=${linker})
    set(KIVORA_LINKER_USED ${linker})
    break()
  endif()
endforeach()
if(NOT KIVORA_LINKER STREQUAL "auto" AND NOT KIVORA_LINKER STREQUAL "default" AND NOT KIVORA_LINKER_USED)
  message(FATAL_ERROR "KIVORA_LINKER=${KIVORA_LINKER}, but the compiler cannot link with it")
endif()

# Programs and modules keep their line tables compressed: they were three
# quarters of each test binary and benchmark, 1.3 GB of a build folder's
# 2.8 GB, and the debugger, addr2line, valgrind and the sanitizers' symbolizer
# read compressed sections as they are. Costs a fraction of a second a link.
check_linker_flag(CXX "-Wl,--compress-debug-sections=zlib" KIVORA_HAVE_COMPRESSED_DEBUG)
if(KIVORA_HAVE_COMPRESSED_DEBUG)
  add_link_options(-Wl,--compress-debug-sections=zlib)
endif()

# The layers' static libraries are thin archives: an index of the objects
# beside them instead of a second copy of every object (150 MB), which the
# linkers read the same way. A library is only ever linked from this folder.
set(CMAKE_CXX_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
set(CMAKE_CXX_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")

# Sanitizers for the asan-ubsan preset. Every target gets the same flags, so
# the shared precompiled headers stay valid.
set(KIVORA_SANITIZE "" CACHE STRING "Sanitizers, e.g. address,undefined")
if(KIVORA_SANITIZE)
  add_compile_options(-fsanitize=${KIVORA_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=${KIVORA_SANITIZE})
endif()

# The fuzz preset: clang's libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer. Every object carries the fuzzer's coverage
# counters (fuzzer-no-link), so the layers a fuzz target links guide it as
# much as its own file; only the targets under tests/fuzz link the fuzzer's
# main. Clang 14 cannot emit its function-type check (-fsanitize=function)
# for split coroutines ("Cannot represent a difference across sections"),
# so that one check of the undefined group stays off.
option(KIVORA_FUZZ "Instrument everything for libFuzzer and build the fuzz targets (clang only)" OFF)
if(KIVORA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KIVORA_FUZZ needs clang (the fuzz preset: cmake --preset fuzz)")
  endif()
  if(KIVORA_SANITIZE)
    message(FATAL_ERROR "KIVORA_FUZZ brings its own sanitizers: leave KIVORA_SANITIZE empty")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function
                      -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Test code compiles without debug information in the optimised build types:
# a failed assertion names its file and line through GoogleTest's macros, and
# the program's code the tests run keeps its line tables, so a crash inside it
# still names the line. Line tables cost a test batch about an eighth of its
# compile time. KIVORA_TEST_LINE_TABLES=ON keeps them (the sanitizer builds do,
# so that a report in a test's own code names its line), and
# KIVORA_FULL_DEBUG_INFO=ON gives tests the full -g with everything else.
if(KIVORA_SANITIZE)
  set(_kivora_test_lines_default ON)
else()
  set(_kivora_test_lines_default OFF)
endif()
option(KIVORA_TEST_LINE_TABLES "Line tables (-g1) in the test code of optimised builds" ${_kivora_test_lines_default})

# AUTOMOC asks the compiler for its predefined macros once per target; moc
# needs none of them for our headers, so that step is skipped for all.
set(CMAKE_AUTOMOC_COMPILER_PREDEFINES OFF)

# ccache, when present. Precompiled headers are only cacheable with these
# sloppiness settings; a base directory and an unhashed working directory make
# hits work across clones in other folders (CI). Absolute paths of the build
# stay out of the command lines of most files for the same reason (see
# kivora_file_paths in KivoraLayer.cmake).
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=true
    ${CCACHE_PROGRAM})
endif()

message(STATUS "Kivora build: unity=${KIVORA_UNITY} (batch ${KIVORA_UNITY_BATCH}), "
               "full debug info=${KIVORA_FULL_DEBUG_INFO}, test optimisation=${KIVORA_TEST_OPTIMIZATION}, test line tables=${KIVORA_TEST_LINE_TABLES}, linker=${KIVORA_LINKER_USED}, werror=${KIVORA_WERROR}, "
               "sanitizers=${KIVORA_SANITIZE}, fuzz=${KIVORA_FUZZ}")
