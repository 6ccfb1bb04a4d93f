#!/usr/bin/env bash
# How often velk time's gate is wrong, on a machine whose background load
# switches on and off at random: A/A trials (the same command saved as a
# baseline in one session and compared in another) count false alarms,
# A/B trials (a command 10% slower, 2% more instructions for
# --metric instructions) count misses; each for --metric real, cpu and
# instructions, against a saved baseline and against --reference in one
# sitting.  The command is a CPU-bound shell loop of about 20 ms.
#
#   bench/time_gate_calibration.sh [TRIALS]
#
# TRIALS (default 100) trials of each kind for real and cpu, and
# INSTRUCTION_TRIALS (default TRIALS / 5, as each run is under valgrind
# where the kernel has no counter) for instructions; RUNS (default 20) runs
# a session (INSTRUCTION_RUNS, default 4); LOAD_CORES (default: every
# core) busy loops, each on and off at random for 0 to 200 ms at a time;
# METRICS and MODES (default "real cpu instructions", "baseline reference")
# to run only some; VELK, the velk command (default: build/release's, else
# build/dev's).  The gate's threshold is 5% (1% for instructions, whose
# counts move by hundredths of a percent).
# Prints one line a kind of trial: how many exited 3, how many claimed
# "slower" or "faster", and how many went wrong otherwise (a baseline not
# saved, an exit status other than 0 and 3), which count in neither; with
# FAILED_LOG set, velk's words of each of those are appended to that file.
set -euo pipefail

trials=${1:-100}
instruction_trials=${INSTRUCTION_TRIALS:-$(( (trials + 4) / 5 ))}
runs=${RUNS:-20}
instruction_runs=${INSTRUCTION_RUNS:-4}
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

# The loop's count for about 20 ms, from the median of a few runs.
loop() { echo "i=0; while [ \$i -lt $1 ]; do i=\$((i+1)); done"; }
n=20000
median_ms=$("$velk" time -r 10 --export-velk-json /dev/stdout -- sh -c "$(loop $n)" 2>/dev/null |
  sed -n 's/.*"real":{[^}]*"median":\([0-9]*\).*/\1/p' | head -1)
median_ms=$((median_ms / 1000000))
((median_ms > 0)) && n=$((n * 20 / median_ms))
a=$(loop "$n")
b10=$(loop $((n * 110 / 100)))
b2=$(loop $((n * 102 / 100)))
echo "loop of $n steps: about 20 ms; load on $cores of $(nproc) cores; velk: $velk"

# One trial: status and claim ("slower", "faster" or "-") as "S C".
# mode: baseline or reference; metric; the command to compare (A or B).
trial() {
  local mode=$1 metric=$2 other=$3 r=$4 threshold=$5 out status
  if [[ $mode == baseline ]]; then
    if ! out=$("$velk" time -r "$r" --metric "$metric" -n job --save-baseline "$work/b.json" -- sh -c "$a" 2>&1); then
      [[ -z ${FAILED_LOG:-} ]] || printf 'save (%s):\n%s\n' "$metric" "$out" >>"$FAILED_LOG"
      echo "save -"
      return
    fi
    set +e
    out=$("$velk" time -r "$r" --metric "$metric" -n job --compare-baseline "$work/b.json" --threshold "$threshold" \
      -- sh -c "$other" 2>&1)
    status=$?
    set -e
    rm -f "$work/b.json"
  else
    set +e
    out=$("$velk" time -r "$r" --metric "$metric" --threshold "$threshold" --shell --reference "$a" -n job \
      -- "$other" 2>&1)
    status=$?
    set -e
  fi
  if [[ $status != 0 && $status != 3 && -n ${FAILED_LOG:-} ]]; then
    printf 'exit %s (%s %s):\n%s\n' "$status" "$mode" "$metric" "$out" >>"$FAILED_LOG"
  fi
  local claim=-
  if grep -q "^  'job': slower" <<<"$out"; then claim=slower; fi
  if grep -q "^  'job': faster" <<<"$out"; then claim=faster; fi
  echo "$status $claim"
}

printf '%-10s %-13s %-8s %7s %8s %8s %6s\n' mode metric trial trials "exit 3" claimed failed
for mode in ${MODES:-baseline reference}; do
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
        read -r status claim < <(trial "$mode" "$metric" "$other" "$r" "$threshold")
        if [[ $status != 0 && $status != 3 ]]; then failed=$((failed + 1)); continue; fi
        ((status == 3)) && exit3=$((exit3 + 1))
        [[ $claim == - ]] || claimed=$((claimed + 1))
      done
      printf '%-10s %-13s %-8s %7d %8d %8d %6d\n' "$mode" "$metric" "$kind" "$count" "$exit3" "$claimed" "$failed"
    done
  done
done
