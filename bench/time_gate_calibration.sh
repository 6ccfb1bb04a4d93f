#!/usr/bin/env bash
# How often velk time's gate is wrong, on a machine whose background load
# switches on and off at random: A/A trials (the same command saved as a
# baseline in one session and compared in another) count false alarms,
# A/B trials (a command 10% slower, 2% more instructions for
# --metric instructions) count misses; each for --metric real, cpu and
# instructions, against a saved baseline and against --reference in one
# sitting.  The command is a CPU-bound shell loop of about 20 ms.  Mode
# "spread" measures what the floors of the spread between sessions rest
# on: the standard deviation of the log medians of TRIALS sessions of
# that loop, each its own velk process.
#
#   taskset -c 2-14 bench/time_gate_calibration.sh [TRIALS]
#
# TRIALS (default 100) trials of each kind for real and cpu, and
# INSTRUCTION_TRIALS (default TRIALS / 5, as each run is under valgrind
# where the kernel has no counter) for instructions; RUNS (default 20) runs
# a session (INSTRUCTION_RUNS, default 4); SESSIONS (default 1) sessions
# saved onto a trial's baseline before it is compared with; LOAD_CORES
# (default: one for every core the script may run on, so under taskset the
# cores it names; more oversubscribe them) busy loops, each on and off at
# random for 0 to 200 ms at a time, on the script's own cores; METRICS and MODES (default "real cpu
# instructions", "baseline reference"; also "spread") to run only some;
# VELK, the velk command (default: build/release's, else build/dev's),
# copied with the libraries it loads from its build tree before the first
# trial, so that a rebuild while the script runs changes nothing.  The
# gate's threshold is 5% (1% for instructions, whose counts move by
# hundredths of a percent).
# Prints one line a kind of trial: how many exited 3, how many claimed
# "slower" or "faster" (read from the velk JSON export, not from the text
# report, wherever that goes), and how many went wrong otherwise (a
# baseline not saved, an exit status other than 0 and 3), which count in
# neither; velk's words (both streams) of each of those are printed at the
# end, and appended to FAILED_LOG too when that is set; TRIAL_LOG keeps
# those of every compared trial.
set -euo pipefail

trials=${1:-100}
instruction_trials=${INSTRUCTION_TRIALS:-$(( (trials + 4) / 5 ))}
runs=${RUNS:-20}
instruction_runs=${INSTRUCTION_RUNS:-4}
sessions=${SESSIONS:-1}
cores=${LOAD_CORES:-$(nproc)}
velk=${VELK:-}
if [[ -z $velk ]]; then
  for candidate in build/release/tools/velk build/dev/tools/velk; do
    if [[ -x $candidate ]]; then velk=$candidate; break; fi
  done
fi
[[ -n $velk ]] || { echo "no velk: build it, or set VELK" >&2; exit 2; }

work=$(mktemp -d)
load_pids=()
stop() {
  for p in "${load_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap stop EXIT

# velk and the libraries it loads from outside the system's folders, as
# they are now: a build that relinks them mid-run would otherwise make some
# trials fail to start, or time another velk.
velk_path=$(command -v "$velk")
mkdir "$work/velk.d"
cp "$velk_path" "$work/velk.d/velk"
while read -r lib; do
  case $lib in /lib/* | /lib64/* | /usr/*) ;; *) cp "$lib" "$work/velk.d/" ;; esac
done < <(ldd "$velk_path" 2>/dev/null | sed -n 's/.* => \(\/[^ ]*\) .*/\1/p')
# Its RUNPATH names the build tree; LD_LIBRARY_PATH goes before it.  The
# timed commands inherit it alike (A, B and the reference).
velk_run() { LD_LIBRARY_PATH="$work/velk.d${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" "$work/velk.d/velk" "$@"; }

# One core's load: busy, then idle, each for a random 0-200 ms, for ever.
load() {
  while :; do
    local ms=$((RANDOM % 200))
    if ((RANDOM % 2)); then
      local end=$(( ${EPOCHREALTIME/./} + ms * 1000 ))
      while (( ${EPOCHREALTIME/./} < end )); do :; done
    else
      sleep "0.$(printf '%03d' "$ms")"
    fi
  done
}
for ((c = 0; c < cores; ++c)); do
  load &
  load_pids+=($!)
done

# The median of a series in a velk JSON export: "real", or "cpu" (each
# run's user + sys), of its first result, in ns.
median_of() {
  local file=$1 metric=$2
  local result
  result=$(sed 's/.*"results":\[//' "$file")
  times() { grep -o "\"$1\":{[^}]*}" <<<"$result" | head -1 | sed 's/.*"times":\[\([^]]*\)\].*/\1/' | tr , '\n'; }
  if [[ $metric == real ]]; then
    times real
  else
    paste -d' ' <(times user) <(times sys) | awk '{ printf "%.0f\n", $1 + $2 }'
  fi | sort -n | awk '{ v[NR] = $1 } END { printf "%.1f\n", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# The loop's count for about 20 ms, from the median of a few runs.
loop() { echo "i=0; while [ \$i -lt $1 ]; do i=\$((i+1)); done"; }
n=20000
velk_run time -r 10 --export-velk-json "$work/probe.json" -- sh -c "$(loop $n)" >/dev/null 2>&1
median_ms=$(( $(median_of "$work/probe.json" real | cut -d. -f1) / 1000000 ))
((median_ms > 0)) && n=$((n * 20 / median_ms))
a=$(loop "$n")
b10=$(loop $((n * 110 / 100)))
b2=$(loop $((n * 102 / 100)))
echo "loop of $n steps: about 20 ms; load: $cores busy loops on the $(nproc) cores the script may use ($(nproc --all) in all);" \
  "velk: $velk ($("$velk" --version 2>/dev/null | head -1))"

: >"$work/failed"
# velk's words of a trial that went wrong, kept.
went_wrong() {
  printf '%s:\n%s\n\n' "$1" "$2" >>"$work/failed"
}

# One trial: sets status (velk's exit status, or "save") and claim
# ("slower", "faster" or "-").
# mode: baseline or reference; metric; the command to compare (A or B).
trial() {
  local mode=$1 metric=$2 other=$3 r=$4 threshold=$5 out k
  rm -f "$work/b.json" "$work/e.json"
  claim=-
  if [[ $mode == baseline ]]; then
    for ((k = 0; k < sessions; ++k)); do
      if ! out=$(velk_run time -r "$r" --metric "$metric" -n job --save-baseline "$work/b.json" -- sh -c "$a" 2>&1); then
        went_wrong "save ($metric)" "$out"
        status=save
        return
      fi
    done
    set +e
    out=$(velk_run time -r "$r" --metric "$metric" -n job --compare-baseline "$work/b.json" --threshold "$threshold" \
      --export-velk-json "$work/e.json" -- sh -c "$other" 2>&1)
    status=$?
    set -e
  else
    set +e
    out=$(velk_run time -r "$r" --metric "$metric" --threshold "$threshold" --shell --reference "$a" -n job \
      --export-velk-json "$work/e.json" -- "$other" 2>&1)
    status=$?
    set -e
  fi
  if [[ $status != 0 && $status != 3 ]]; then
    went_wrong "exit $status ($mode $metric)" "$out"
    return
  fi
  if grep -q '"change":"slower"' "$work/e.json" 2>/dev/null; then claim=slower; fi
  if grep -q '"change":"faster"' "$work/e.json" 2>/dev/null; then claim=faster; fi
  [[ -z ${TRIAL_LOG:-} ]] || printf '%s %s: exit %s, %s:\n%s\n\n' "$mode" "$metric" "$status" "$claim" "$out" >>"$TRIAL_LOG"
}

# Sessions of the loop, each its own velk process: the standard deviation
# of their log medians (what one session cannot tell about the next), and
# of the differences of consecutive ones over sqrt 2 (the same, with slow
# drift of the machine left out).
spread() {
  local metric=$1 count=$2 k
  : >"$work/medians"
  for ((k = 0; k < count; ++k)); do
    if ! out=$(velk_run time -r "$runs" -n job --export-velk-json "$work/s.json" -- sh -c "$a" 2>&1); then
      went_wrong "session ($metric)" "$out"
      continue
    fi
    median_of "$work/s.json" "$metric" >>"$work/medians"
  done
  awk -v metric="$metric" -v r="$runs" '
    { x[NR] = log($1); s += x[NR] }
    END {
      m = s / NR
      for (i = 1; i <= NR; ++i) v += (x[i] - m)^2
      for (i = 2; i <= NR; ++i) d += (x[i] - x[i - 1])^2
      printf "%-10s %-13s %8d %7d %13.2f%% %13.2f%% %10.2f ms\n", "spread", metric, NR, r,
        100 * sqrt(v / (NR - 1)), 100 * sqrt(d / (NR - 1) / 2), exp(m) / 1e6
    }' "$work/medians"
}

for mode in ${MODES:-baseline reference}; do
  if [[ $mode == spread ]]; then
    printf '%-10s %-13s %8s %7s %14s %14s %13s\n' mode metric sessions runs "sd log median" "consecutive" "median"
    for metric in ${METRICS:-real cpu}; do
      [[ $metric == instructions ]] || spread "$metric" "$trials"
    done
    continue
  fi
  printf '%-10s %-13s %-8s %7s %8s %8s %6s\n' mode metric trial trials "exit 3" claimed failed
  for metric in ${METRICS:-real cpu instructions}; do
    count=$trials r=$runs ab=$b10 ab_name="A/B+10%" threshold=5%
    if [[ $metric == instructions ]]; then
      count=$instruction_trials r=$instruction_runs ab=$b2 ab_name="A/B+2%" threshold=1%
    fi
    for kind in A/A "$ab_name"; do
      other=$a
      [[ $kind == A/A ]] || other=$ab
      exit3=0 claimed=0 failed=0
      for ((t = 0; t < count; ++t)); do
        trial "$mode" "$metric" "$other" "$r" "$threshold"
        if [[ $status != 0 && $status != 3 ]]; then failed=$((failed + 1)); continue; fi
        ((status == 3)) && exit3=$((exit3 + 1))
        [[ $claim == - ]] || claimed=$((claimed + 1))
      done
      printf '%-10s %-13s %-8s %7d %8d %8d %6d\n' "$mode" "$metric" "$kind" "$count" "$exit3" "$claimed" "$failed"
    done
  done
done

if [[ -s $work/failed ]]; then
  echo "trials that went wrong, in velk's words:" >&2
  cat "$work/failed" >&2
  [[ -z ${FAILED_LOG:-} ]] || cat "$work/failed" >>"$FAILED_LOG"
fi
