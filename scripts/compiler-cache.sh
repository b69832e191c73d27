# shellcheck shell=bash
# Where ccache is installed, compiles go through it (unless the caller gave
# a launcher already): its cache lives in the user's cache folder, outside
# the checkout, and serves every checkout of the same sources, since paths
# are taken relative to the checkout and the folder a compile runs in is no
# part of what an object is cached by. Sourced by build.sh and test.sh.

# Appends to the array named ARRAY the CMake options that compile through
# ccache, or nothing where it is not installed.
add_compiler_cache_options() {
  local -n add_to="$1"
  if command -v ccache >/dev/null && [ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ]; then
    local launcher="env;CCACHE_BASEDIR=$PWD;CCACHE_NOHASHDIR=true;ccache"
    add_to+=(-DCMAKE_C_COMPILER_LAUNCHER="$launcher" -DCMAKE_CXX_COMPILER_LAUNCHER="$launcher")
  fi
}
