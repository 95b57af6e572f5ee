# Helpers shared by every folder of the tree.

# GoogleTest: Debian's build natively, compiled from /usr/src/googletest for MinGW.
macro(sandrel_setup_gtest)
  if(CMAKE_CROSSCOMPILING)
    set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    set(SANDREL_GTEST_LIBS gmock_main gmock gtest)
  else()
    find_package(GTest REQUIRED)
    set(SANDREL_GTEST_LIBS GTest::gmock_main GTest::gmock GTest::gtest)
  endif()
endmacro()

# sandrel_add_test(<name> SOURCES ... LIBS ... [ARGS ...] [OPTIMIZED])
# One executable, registered with CTest as one test (a Wine process start costs about half a second).
# Every test links test_support (tests/support); the tree's path reaches it at run time through
# tests::SourceDir(), not through the test's own compile flags.
# A test's own sources are compiled without optimisation: they are mostly GoogleTest's assertion macros,
# which cost the optimiser (and the sanitizers' instrumentation of it) two to three times what they cost
# unoptimised, while the code under test comes optimised from its libraries. OPTIMIZED keeps the
# build type's optimisation for a test whose own code does heavy work.
function(sandrel_add_test name)
  cmake_parse_arguments(T "OPTIMIZED" "" "SOURCES;LIBS;ARGS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} test_support ${SANDREL_GTEST_LIBS})
  if(NOT T_OPTIMIZED AND NOT MSVC)
    target_compile_options(${name} PRIVATE -O0)
  endif()
  # Sources that still name the tree through the SANDREL_SOURCE_DIR macro: only these are compiled with
  # the tree's path, and so they alone differ between clones. An entry goes once its file calls
  # tests::SourceDir().
  set(macro_users
    tests/fingerprint/classifier_test.cpp
    tests/fingerprint/image_kit_test.cpp
    tests/render/truetype_reference_test.cpp)
  foreach(source IN LISTS T_SOURCES)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE absolute)
    cmake_path(RELATIVE_PATH absolute BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE relative)
    if(relative IN_LIST macro_users)
      set_property(SOURCE ${source} APPEND PROPERTY COMPILE_DEFINITIONS SANDREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    endif()
  endforeach()
  add_test(NAME ${name} COMMAND ${name} ${T_ARGS})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "SANDREL_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# sandrel_add_fuzzer(<name> SOURCES ... LIBS ... [CORPUS <dir>])
# Targets are named fuzz_<folder>_<what>; the seeds are in fuzz/corpus/<name>/ unless CORPUS names
# another folder. In the fuzz preset: a libFuzzer binary, and a CTest that replays the seed corpus once.
# Elsewhere (native, win64): the same target linked with a small replay main, run over the corpus
# as a test, so every preset checks that the seeds pass.
function(sandrel_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
    return()
  endif()
  if(NOT F_CORPUS)
    set(F_CORPUS ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
  endif()
  set_property(GLOBAL APPEND PROPERTY SANDREL_FUZZERS ${name})
  if(SANDREL_FUZZ)
    add_executable(${name} ${F_SOURCES})
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    add_test(NAME ${name} COMMAND ${name} -runs=0 ${F_CORPUS})
  else()
    add_executable(${name} ${F_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    add_test(NAME ${name} COMMAND ${name} ${F_CORPUS})
  endif()
endfunction()
