#!/usr/bin/env bash
# Start-up of velk-repl against clang-repl 19, timed by velk time in one run
# on one machine, the commands' runs taken in turns: the time until
# velk-repl with velk_top has printed its first result (velk::Span{1500}),
# beside the time clang-repl takes to answer `#include <iostream>` and
# `std::cout << 1 << std::endl;` (at its default standard, C++17, and at
# velk-repl's, C++20).  Also, for the first velk-repl, the same without
# velk_top's precompiled header (--no-pch; a stale one costs the same and a
# little more) and velk-repl on clang-repl's own input.
#
#   bench/repl_startup.sh [VELK_REPL]...
#
# Each VELK_REPL is a velk-repl to time: a built one, an installed one
# (cmake --install, or the Debian package's /usr/bin/velk-repl).  Without
# one, build/release's, else build/dev's.  RUNS (default 15) runs each;
# VELK, the velk command that times them (default: the build's, else the
# one on PATH).  The precompiled header that a velk-repl makes on first use
# goes into a cache directory of the script's own (XDG_CACHE_HOME), not the
# user's; that first use is timed apart, once, with the cache empty.
# Prints velk time's report, then each command's median wall and CPU (user
# + system of each run) time and their ratios to clang-repl's.
set -euo pipefail

runs=${RUNS:-15}
repls=("$@")
if [[ ${#repls[@]} -eq 0 ]]; then
  for candidate in build/release/repl/velk-repl/velk-repl build/dev/repl/velk-repl/velk-repl; do
    if [[ -x $candidate ]]; then repls=("$candidate"); break; fi
  done
fi
[[ ${#repls[@]} -gt 0 ]] || { echo "repl_startup.sh: no velk-repl; build one or name it" >&2; exit 2; }
command -v clang-repl-19 >/dev/null || { echo "repl_startup.sh: clang-repl-19 not found (clang-tools-19)" >&2; exit 2; }
velk=${VELK:-}
if [[ -z $velk ]]; then
  for candidate in build/release/tools/velk build/dev/tools/velk "$(command -v velk || true)"; do
    if [[ -n $candidate && -x $candidate ]]; then velk=$(realpath "$candidate"); break; fi
  done
fi
[[ -n $velk ]] || { echo "repl_startup.sh: no velk command; build one or set VELK" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CACHE_HOME=$work/cache
printf '#include <iostream>\nstd::cout << 1 << std::endl;\n' >"$work/clang.txt"
printf 'velk::Span{1500}\n' >"$work/velk.txt"

# Every command checks its own answer first: a fast wrong answer is no
# result.  The first session of each velk-repl, with the cache empty, is
# also its first use.
[[ $(clang-repl-19 <"$work/clang.txt") == 1 ]] || { echo "clang-repl-19 did not answer 1" >&2; exit 1; }
names=(-n "clang-repl-19 (C++17)" -n "clang-repl-19 -std=c++20")
commands=(sh -c 'exec clang-repl-19 <clang.txt' ::: sh -c 'exec clang-repl-19 -Xcc -std=c++20 <clang.txt')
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
  names+=(-n "$repl libvelk_top.so")
  commands+=(::: sh -c "exec '$repl' libvelk_top.so <velk.txt")
  if [[ $i -eq 0 ]]; then
    names+=(-n "$repl --no-pch libvelk_top.so" -n "$repl, clang-repl's input")
    commands+=(::: sh -c "exec '$repl' --no-pch libvelk_top.so <velk.txt" ::: sh -c "exec '$repl' <clang.txt")
  fi
done

cd "$work"
"$velk" time -r "$runs" -w 1 --export-velk-json "$work/times.json" "${names[@]}" -- "${commands[@]}"

# Medians, and their ratios to clang-repl's at its default, from velk's JSON:
# wall time, and CPU time as each run's user plus system time.
python3 - "$work/times.json" <<'PY'
import json, statistics, sys
results = json.load(open(sys.argv[1]))["results"]
rows = []
for r in results:
    cpu = [u + s for u, s in zip(r["user"]["times"], r["sys"]["times"])]
    rows.append((r["name"], r["real"]["median"] / 1e9, statistics.median(cpu) / 1e9))
base_wall, base_cpu = rows[0][1], rows[0][2]
print(f"{'':50} {'wall':>8} {'cpu':>8}  medians, and as a part of clang-repl-19's (C++17)")
for name, wall, cpu in rows:
    print(f"{name[-50:]:50} {wall:7.3f}s {cpu:7.3f}s  {wall / base_wall:5.2f}x wall {cpu / base_cpu:5.2f}x cpu")
PY
printf '%s\n' "${first_use[@]}"
