#!/usr/bin/env bash
# What <velk/velk.hpp> costs a file that includes it: the time to compile a
# file that includes only it, beside one that includes the standard headers
# a user of spans has anyway (<chrono>, <optional>, <string>,
# <string_view>), with -fsyntax-only, as the median of several runs taken
# in turns.  Time is the compiler's CPU time (user and system), which a
# busy machine changes less than the wall clock.  Prints each compiler's
# medians and the ratio.
#
#   bench/header_cost.sh [BUILD_DIR] [RUNS] [INCLUDE_DIR]
#
# Defaults: build/dev, 11, the checkout's include/ (give another tree's
# include/ to measure an earlier version of the header).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/dev}
runs=${2:-11}
include=${3:-$root/include}
[[ -f $build/include/velk/export.h ]] || { echo "header_cost: no $build/include/velk/export.h: build first" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '#include <chrono>\n#include <optional>\n#include <string>\n#include <string_view>\n' >"$work/standard.cpp"
printf '#include <velk/velk.hpp>\n' >"$work/velk.cpp"

seconds() {  # compiler file: one run's CPU time in seconds
  local TIMEFORMAT='%3U %3S' times
  times=$({ time "$1" -std=c++20 -fsyntax-only -I"$include" -I"$build/include" "$2" 2>/dev/null; } 2>&1)
  awk '{ printf "%.3f\n", $1 + $2 }' <<<"$times"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

for cxx in g++ clang++; do
  command -v "$cxx" >/dev/null || continue
  : >"$work/standard.times"
  : >"$work/velk.times"
  seconds "$cxx" "$work/velk.cpp" >/dev/null  # warm the file cache
  for ((i = 0; i < runs; ++i)); do
    seconds "$cxx" "$work/standard.cpp" >>"$work/standard.times"
    seconds "$cxx" "$work/velk.cpp" >>"$work/velk.times"
  done
  standard=$(median <"$work/standard.times")
  velk=$(median <"$work/velk.times")
  awk -v c="$cxx" -v s="$standard" -v v="$velk" -v n="$runs" 'BEGIN {
    printf "%-8s standard headers %.3f s   <velk/velk.hpp> %.3f s   ratio %.2f   (median of %d)\n", c, s, v, v / s, n }' 
done
