# Helpers that keep each folder's CMakeLists.txt short.

# mirel_test(NAME SOURCES... LIBS ...): a GoogleTest executable registered with CTest.
function(mirel_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT BUILD_TESTING OR MIREL_FUZZ)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE mirel_options GTest::gtest GTest::gmock GTest::gtest_main ${T_LIBS})
  # The property list is flattened on its way into the discovered tests: an
  # empty LABELS value would swallow the next key, and a ";" would split the
  # environment, so both are spelled out with care.
  set(properties ENVIRONMENT "MIREL_BUILD_DIR=${CMAKE_BINARY_DIR}\\;MIREL_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  if(T_LABELS)
    list(APPEND properties LABELS "${T_LABELS}")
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
