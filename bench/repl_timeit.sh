#!/usr/bin/env bash
# velk-repl's %timeit beside Google Benchmark on the same expressions, in
# one run on one machine: std::to_string(1234567) and
# velk::to_string(velk::Span{1234567}), each by %timeit (its loop at -O2,
# and at -O0 for comparison) and by velk_repl_timeit_peer (the build's own
# compiler and flags), with the ratio of %timeit -O2's mean to Google
# Benchmark's time, and the ranking each gives.
#
#   bench/repl_timeit.sh [BUILD_DIR]
#
# BUILD_DIR (default build/release, else build/dev) holds velk-repl,
# libvelk_top.so and velk_repl_timeit_peer, built as for
#   cmake --build BUILD_DIR --target velk-repl velk_top velk_top_pch velk_repl_timeit_peer
# A dev build (-O0) times libvelk unoptimised on both sides: compare
# release builds for figures worth quoting.
set -euo pipefail

build=${1:-}
if [[ -z $build ]]; then
  for candidate in build/release build/dev; do
    if [[ -x $candidate/repl/velk-repl/velk-repl ]]; then build=$candidate; break; fi
  done
fi
repl=$build/repl/velk-repl/velk-repl
top=$build/repl/top/libvelk_top.so
peer=$build/bench/velk_repl_timeit_peer
for f in "$repl" "$top" "$peer"; do
  [[ -e $f ]] || { echo "repl_timeit.sh: no $f; build it first" >&2; exit 2; }
done

expressions=('std::to_string(1234567)' 'velk::to_string(velk::Span{1234567})')
names=(BM_Timeit_StdToString BM_Timeit_VelkToString)

# ns from a time per loop as %timeit prints it: 0.342ns, 8ns, 1.5μs, 2ms.
to_ns() {
  awk -v t="$1" 'BEGIN {
    n = t + 0; u = t; sub(/^[0-9.]+/, "", u)
    f = u == "ns" ? 1 : u == "μs" ? 1e3 : u == "ms" ? 1e6 : u == "s" ? 1e9 : -1
    printf "%.3f", n * f }'
}

input=""
for e in "${expressions[@]}"; do input+="%timeit $e"$'\n'"%timeit -O0 $e"$'\n'; done
mapfile -t lines < <(printf '%s' "$input" | "$repl" "$top" | grep ' per loop ')
mapfile -t peers < <("$peer" --benchmark_format=csv 2>/dev/null | grep '^"BM_' | cut -d, -f1,4)

printf '%-40s %12s %12s %18s %8s\n' expression "%timeit -O2" "%timeit -O0" "Google Benchmark" ratio
declare -a o2
for i in "${!expressions[@]}"; do
  fast=$(to_ns "${lines[$((2 * i))]%% *}")
  slow=$(to_ns "${lines[$((2 * i + 1))]%% *}")
  gb=""
  for p in "${peers[@]}"; do
    if [[ $p == "\"${names[$i]}\","* ]]; then gb=${p#*,}; fi
  done
  o2[i]=$fast
  printf '%-40s %10sns %10sns %16.3fns %7.2fx\n' "${expressions[$i]}" "$fast" "$slow" "$gb" \
    "$(awk -v a="$fast" -v b="$gb" 'BEGIN { printf "%.2f", a / b }')"
done
g0=${peers[0]#*,}
g1=${peers[1]#*,}
echo
echo "%timeit -O2 ranks: $(awk -v a="${o2[0]}" -v b="${o2[1]}" 'BEGIN { print (a < b ? "std::to_string first" : "velk::to_string first") }')"
echo "Google Benchmark ranks: $(awk -v a="$g0" -v b="$g1" 'BEGIN { print (a < b ? "std::to_string first" : "velk::to_string first") }')"
