#!/usr/bin/env bash
# Start-up of velk-repl against clang-repl 19, timed with hyperfine in one
# run on one machine: the time until velk-repl with velk_top has printed its
# first result (velk::Span{1500}), beside the time clang-repl takes to
# answer `#include <iostream>` and `std::cout << 1 << std::endl;`.  Also,
# for the first velk-repl, the same without velk_top's precompiled header
# (--no-pch; a stale one costs the same and a little more) and velk-repl on
# clang-repl's own input.
#
#   bench/repl_startup.sh [VELK_REPL]...
#
# Each VELK_REPL is a velk-repl to time: a built one, an installed one
# (cmake --install, or the Debian package's /usr/bin/velk-repl).  Without
# one, build/release's, else build/dev's.  RUNS (default 10) runs each.
# The precompiled header that a velk-repl makes on first use goes into a
# cache directory of the script's own (XDG_CACHE_HOME), not the user's; that
# first use is timed apart, once, with the cache empty.  Prints hyperfine's
# table, then each mean's ratio to clang-repl's.
set -euo pipefail

runs=${RUNS:-10}
repls=("$@")
if [[ ${#repls[@]} -eq 0 ]]; then
  for candidate in build/release/repl/velk-repl/velk-repl build/dev/repl/velk-repl/velk-repl; do
    if [[ -x $candidate ]]; then repls=("$candidate"); break; fi
  done
fi
[[ ${#repls[@]} -gt 0 ]] || { echo "repl_startup.sh: no velk-repl; build one or name it" >&2; exit 2; }
command -v clang-repl-19 >/dev/null || { echo "repl_startup.sh: clang-repl-19 not found (clang-tools-19)" >&2; exit 2; }
command -v hyperfine >/dev/null || { echo "repl_startup.sh: hyperfine not found" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CACHE_HOME=$work/cache
printf '#include <iostream>\nstd::cout << 1 << std::endl;\n' >"$work/clang.txt"
printf 'velk::Span{1500}\n' >"$work/velk.txt"

# Every command checks its own answer first: a fast wrong answer is no
# result.  The first session of each velk-repl, with the cache empty, is
# also its first use.
[[ $(clang-repl-19 <"$work/clang.txt") == 1 ]] || { echo "clang-repl-19 did not answer 1" >&2; exit 1; }
commands=(-n clang-repl-19 "clang-repl-19 <clang.txt")
first_use=()
for i in "${!repls[@]}"; do
  repl=$(realpath "${repls[$i]}")
  [[ -x $repl ]] || { echo "repl_startup.sh: ${repls[$i]} is no program" >&2; exit 2; }
  rm -rf "$XDG_CACHE_HOME"
  start=$(date +%s%N)
  answer=$("$repl" libvelk_top.so <"$work/velk.txt")
  end=$(date +%s%N)
  [[ $answer == "(velk::Span) 1.5μs" ]] || { echo "$repl did not print (velk::Span) 1.5μs: $answer" >&2; exit 1; }
  first_use+=("$(printf '%-50s %7.3f s  (first use, cache empty)' "$repl" "$(((end - start) / 1000000))e-3")")
  commands+=(-n "$repl libvelk_top.so" "'$repl' libvelk_top.so <velk.txt")
  if [[ $i -eq 0 ]]; then
    commands+=(-n "$repl --no-pch libvelk_top.so" "'$repl' --no-pch libvelk_top.so <velk.txt")
    commands+=(-n "$repl, clang-repl's input" "'$repl' <clang.txt")
  fi
done

cd "$work"
hyperfine --warmup 1 --runs "$runs" --export-json "$work/times.json" "${commands[@]}"

# Ratios of the means to clang-repl's, from hyperfine's JSON.
awk '
  /"command":/ { sub(/.*"command": *"/, ""); sub(/",.*/, ""); name = $0 }
  /"mean":/ { sub(/.*"mean": */, ""); sub(/,.*/, ""); mean[++n] = $0 + 0; names[n] = name }
  END {
    for (i = 1; i <= n; ++i) printf "%-50s %7.3f s  %5.2f x clang-repl-19\n", names[i], mean[i], mean[i] / mean[1]
  }' "$work/times.json"
printf '%s\n' "${first_use[@]}"
