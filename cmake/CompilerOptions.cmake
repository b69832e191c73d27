# Warnings and sanitizer settings shared by every target of the project.
add_library(mirel_options INTERFACE)
target_compile_options(mirel_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
  -Wcast-align -Woverloaded-virtual -Wimplicit-fallthrough
  # Designated initializers leave the other members at their defaults on purpose.
  -Wno-missing-field-initializers)
if(MIREL_WERROR)
  target_compile_options(mirel_options INTERFACE -Werror)
endif()
target_include_directories(mirel_options INTERFACE ${PROJECT_SOURCE_DIR})

# The test build (RelWithDebInfo) carries line tables only: a failure's
# backtrace still names files and lines, and the whole debug information took
# a third of the compile time, the most of the test command. A Debug build
# (MIREL_BUILD_TYPE=Debug) keeps it whole, for a debugger.
if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
  add_compile_options(-g1)
endif()

if(MIREL_SANITIZE OR MIREL_FUZZ)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(MIREL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "MIREL_FUZZ needs clang")
  endif()
  # Every object file carries coverage for libFuzzer; only fuzz targets link its main.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # g++ 12 reports bogus overlaps inside std::string at -O3 (a known false positive).
  target_compile_options(mirel_options INTERFACE -Wno-restrict)
  if(MIREL_SANITIZE)
    # With the sanitizers' instrumentation g++ 12 sees uninitialised members
    # inside std::regex and std::function that are not there.
    target_compile_options(mirel_options INTERFACE -Wno-maybe-uninitialized)
  endif()
endif()
