# Helpers that keep each folder's CMakeLists.txt short.

# mirel_test(NAME SOURCES... LIBS ... [RESOURCE_LOCK name] [TIMEOUT seconds]):
# a GoogleTest executable registered with CTest. Tests that hold the same lock
# never run at the same time (the test sound server has one sink that all of
# them hear). TIMEOUT replaces the runner's default for a test that runs long
# by design.
function(mirel_test name)
  cmake_parse_arguments(T "" "RESOURCE_LOCK;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT BUILD_TESTING OR MIREL_FUZZ)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE mirel_options GTest::gtest GTest::gmock GTest::gtest_main ${T_LIBS})
  # Every test draws with the same fonts, whatever else the machine has
  # installed (tests/support/fonts.conf says why).
  # (A second variable goes in a property of its own: the test discovery
  # would split a list of two into two properties.)
  set(properties ENVIRONMENT "MIREL_BUILD_DIR=${CMAKE_BINARY_DIR}"
    ENVIRONMENT_MODIFICATION "FONTCONFIG_FILE=set:${CMAKE_SOURCE_DIR}/tests/support/fonts.conf")
  if(T_LABELS)
    list(APPEND properties LABELS "${T_LABELS}")
  endif()
  if(T_RESOURCE_LOCK)
    list(APPEND properties RESOURCE_LOCK "${T_RESOURCE_LOCK}")
  endif()
  if(T_TIMEOUT)
    list(APPEND properties TIMEOUT "${T_TIMEOUT}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()

# mirel_fuzz(NAME SOURCES... LIBS ...): a libFuzzer target, built only in the fuzz configuration.
function(mirel_fuzz name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT MIREL_FUZZ)
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE mirel_options ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY MIREL_FUZZ_TARGETS ${name})
endfunction()
