#!/bin/sh
# Start-up of velk-repl against clang-repl 19, timed with hyperfine in one
# run on one machine: the time until velk-repl with velk_top has printed its
# first result (velk::Span{1500}), beside the time clang-repl takes to
# answer `#include <iostream>` and `std::cout << 1 << std::endl;`.  Also
# velk-repl on clang-repl's own input, and velk_top without its precompiled
# header (--no-pch; a stale one costs the same and a little more).
#
#   bench/repl_startup.sh [VELK_REPL] [RUNS]
#
# VELK_REPL defaults to build/release/repl/velk-repl, else build/dev's;
# RUNS to 10.  Prints hyperfine's table, then each ratio to clang-repl.
set -eu

repl=${1:-}
if [ -z "$repl" ]; then
  for candidate in build/release/repl/velk-repl build/dev/repl/velk-repl; do
    if [ -x "$candidate" ]; then repl=$candidate; break; fi
  done
fi
runs=${2:-10}
if [ -z "$repl" ] || [ ! -x "$repl" ]; then
  echo "repl_startup.sh: no velk-repl; build one or name it" >&2
  exit 2
fi
command -v clang-repl-19 >/dev/null || { echo "repl_startup.sh: clang-repl-19 not found (clang-tools-19)" >&2; exit 2; }
command -v hyperfine >/dev/null || { echo "repl_startup.sh: hyperfine not found" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
repl=$(cd "$(dirname "$repl")" && pwd)/$(basename "$repl")
printf '#include <iostream>\nstd::cout << 1 << std::endl;\n' >"$work/clang.txt"
printf 'velk::Span{1500}\n' >"$work/velk.txt"

# Every command checks its own answer first: a fast wrong answer is no result.
[ "$(clang-repl-19 <"$work/clang.txt")" = 1 ] || { echo "clang-repl-19 did not answer 1" >&2; exit 1; }
[ "$("$repl" libvelk_top.so <"$work/velk.txt")" = "(velk::Span) 1.5μs" ] ||
  { echo "velk-repl did not print (velk::Span) 1.5μs" >&2; exit 1; }

cd "$work"
hyperfine --warmup 1 --runs "$runs" --export-json "$work/times.json" \
  -n clang-repl-19 "clang-repl-19 <clang.txt" \
  -n "velk-repl libvelk_top.so" "'$repl' libvelk_top.so <velk.txt" \
  -n "velk-repl --no-pch libvelk_top.so" "'$repl' --no-pch libvelk_top.so <velk.txt" \
  -n "velk-repl, clang-repl's input" "'$repl' <clang.txt"

# Ratios of the means to clang-repl's, from hyperfine's JSON.
awk '
  /"command":/ { sub(/.*"command": *"/, ""); sub(/",.*/, ""); name = $0 }
  /"mean":/ { sub(/.*"mean": */, ""); sub(/,.*/, ""); mean[++n] = $0 + 0; names[n] = name }
  END {
    for (i = 1; i <= n; ++i) printf "%-50s %7.3f s  %5.2f x clang-repl-19\n", names[i], mean[i], mean[i] / mean[1]
  }' "$work/times.json"
