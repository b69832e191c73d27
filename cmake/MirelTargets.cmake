# Helpers that keep each folder's CMakeLists.txt short.

# mirel_test(NAME SOURCES... LIBS ... [RESOURCE_LOCK name] [NESTED_ALONE filter] [TIMEOUT seconds]):
# a GoogleTest executable registered with CTest. Tests that hold the same lock
# never run at the same time (the test sound server has one sink that all of
# them hear). TIMEOUT replaces the runner's default for a test that runs long
# by design; such a test starts before the short ones (its COST), so that it
# does not end the run alone.
#
# RESOURCE_LOCK nested-wayland-desktop marks a program whose tests start
# nested Wayland desktops: each case named for the desktop it starts (its
# parameter's name: GNOMEShell, KWin, Weston) holds a lock of that desktop,
# so that one session of each desktop runs at a time, and their chains, the
# longest of the run, start first. The same program's cases under X11
# window managers, each on an Xvfb of its own, hold no lock. The nested cases
# that NESTED_ALONE names (a GoogleTest filter) hold every desktop's lock:
# no other nested session runs beside them.
function(mirel_test name)
  cmake_parse_arguments(T "" "RESOURCE_LOCK;NESTED_ALONE;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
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
  if(T_TIMEOUT)
    list(APPEND properties TIMEOUT "${T_TIMEOUT}" COST "${T_TIMEOUT}")
  endif()
  if(T_RESOURCE_LOCK STREQUAL "nested-wayland-desktop")
    _mirel_discover_nested_desktop_tests(${name} "${T_NESTED_ALONE}" ${properties})
    return()
  endif()
  if(T_RESOURCE_LOCK)
    list(APPEND properties RESOURCE_LOCK "${T_RESOURCE_LOCK}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()

# Registers the tests of a program that starts nested Wayland desktops: the
# nested desktops' cases with a lock of their desktop and a COST that
# outweighs every TIMEOUT, so that they come first, and the others as they
# are. One session of each desktop runs at a time: two of one desktop side
# by side, on a busy machine, lose typing and placements that one alone
# keeps. The cases `alone` names (a GoogleTest filter, or empty) hold the
# three locks: a list, which the discovery's own properties would split, so
# set by a file CTest reads after the discovered tests.
function(_mirel_discover_nested_desktop_tests name alone)
  set(properties ${ARGN})
  # Each desktop's lock is nested-<desktop>; its cases, by their parameter.
  set(desktops gnome-shell kwin weston)
  set(cases_gnome-shell "*/GNOMEShell:*/GnomeShell")
  set(cases_kwin "*/KWin")
  set(cases_weston "*/Weston")
  list(TRANSFORM desktops PREPEND nested- OUTPUT_VARIABLE every_lock)
  set(apart "")
  if(alone)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${alone}" TEST_LIST ${name}_alone
      PROPERTIES ${properties} COST 3000)
    set(locks "${CMAKE_CURRENT_BINARY_DIR}/${name}_alone_locks.cmake")
    file(WRITE "${locks}" "if(${name}_alone)\n  set_tests_properties(\${${name}_alone} PROPERTIES "
      "RESOURCE_LOCK \"${every_lock}\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${locks}")
    set(apart "-${alone}")
  endif()
  set(nested "")
  foreach(desktop IN LISTS desktops)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${cases_${desktop}}${apart}"
      PROPERTIES ${properties} RESOURCE_LOCK nested-${desktop} COST 3000)
    list(APPEND nested "${cases_${desktop}}")
  endforeach()
  list(JOIN nested ":" nested)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${nested}"
    PROPERTIES ${properties})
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
