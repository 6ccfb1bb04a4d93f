#!/usr/bin/env bash
# velk hist through the real binary: a log written by the Java
# implementation (when its peer command is given) and one written by velk's
# own codec, each table, summary and terminal histogram, --merge, and
# refused input.
#   hist_test.sh VELK WRITER [JAVA_PEER...]
# WRITER prints a two-interval log of 1000 values each (1..1000 μs, then
# 2..2000 μs) made with velk's codec.
set -u
velk=$1
writer=$2
shift 2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
expect_line() {  # FILE LINE
  grep -qxF -- "$2" "$1" || fail "$(basename "$1") lacks the line '$2'"
}

"$writer" >"$dir/velk.hlog" || fail "the writer failed"
logs=("$dir/velk.hlog")
if (($# > 0)); then
  "$@" log >"$dir/java.hlog" || fail "the Java peer failed"
  logs+=("$dir/java.hlog")
fi

for log in "${logs[@]}"; do
  "$velk" hist "$log" >"$dir/table" 2>"$dir/err" || fail "hist $log: status $?: $(cat "$dir/err")"
  expect_line "$dir/table" "       Value     Percentile TotalCount 1/(1-Percentile)"
  expect_line "$dir/table" "         1μs 0.000000000000          1           1.00"
  expect_line "$dir/table" "       668μs 0.500000000000       1000           2.00"
  expect_line "$dir/table" "      2.01ms 1.000000000000       2000"
  expect_line "$dir/table" "#[Max     =       2.01ms, Total count    =         2000]"
  "$velk" hist --summary <"$log" >"$dir/summary" || fail "hist --summary from standard input"
  expect_line "$dir/summary" "n=2000 min=1μs p50=668μs p90=1.61ms p99=1.97ms p99.9=2ms max=2.01ms mean=751μs sd=521μs"
  "$velk" hist --histogram "$log" >"$dir/bars" || fail "hist --histogram"
  expect_line "$dir/bars" "≤ 1.05ms ██████████████████████████████████████████████████ 738"
  # A line per interval, its start in seconds after the log's.
  "$velk" hist --intervals "$log" >"$dir/intervals" || fail "hist --intervals"
  [[ $(wc -l <"$dir/intervals") == 2 ]] || fail "two intervals give two lines: $(cat "$dir/intervals")"
  expect_line "$dir/intervals" "0.000 1.000 n=1000 min=1μs p50=501μs p90=901μs p99=991μs p99.9=1ms max=1.01ms mean=501μs sd=289μs"
  expect_line "$dir/intervals" "1.000 1.000 n=1000 min=2μs p50=1.01ms p90=1.81ms p99=1.99ms p99.9=2ms max=2.01ms mean=1.01ms sd=578μs"
done

# Auto-resizing histograms, each reaching past the one before: merged into one
# that holds them all, none counted out of range; an empty interval is a line.
if (($# > 0)); then
  "$@" growing-log >"$dir/growing.hlog" || fail "the Java peer failed"
  "$velk" hist --intervals "$dir/growing.hlog" >"$dir/grown" || fail "hist --intervals of growing histograms"
  [[ $(wc -l <"$dir/grown") == 5 ]] || fail "five intervals give five lines: $(cat "$dir/grown")"
  expect_line "$dir/grown" "2.000 1.000 n=0 min=0ns p50=0ns p90=0ns p99=0ns p99.9=0ns max=0ns mean=0ns sd=0ns"
  expect_line "$dir/grown" "3.000 1.000 tag=big n=1000 min=64μs p50=32.1ms p90=57.7ms p99=63.4ms p99.9=64ms max=64.1ms mean=32.1ms sd=18.5ms"
  "$velk" hist --summary "$dir/growing.hlog" >"$dir/grown_all" 2>&1 || fail "hist --summary of growing histograms"
  expect_line "$dir/grown_all" "n=4000 min=1μs p50=3.72ms p90=154ms p99=246ms p99.9=256ms max=257ms mean=40.7ms sd=64.5ms"
fi

"$velk" hist --merge --summary "$dir/velk.hlog" "$dir/velk.hlog" >"$dir/merged" || fail "hist --merge"
expect_line "$dir/merged" "n=4000 min=1μs p50=668μs p90=1.61ms p99=1.97ms p99.9=2ms max=2.01ms mean=751μs sd=521μs"
"$velk" hist --summary "$dir/velk.hlog" "$dir/velk.hlog" >"$dir/each" || fail "hist of two files"
[[ $(grep -c '^n=2000 ' "$dir/each") == 2 ]] || fail "two files give two summaries"

# A bare base64 histogram, one a line.
grep HISTF "$dir/velk.hlog" | cut -d, -f4 >"$dir/bare"
"$velk" hist --summary "$dir/bare" >"$dir/bare_out" || fail "hist of bare histograms"
expect_line "$dir/bare_out" "n=2000 min=1μs p50=668μs p90=1.61ms p99=1.97ms p99.9=2ms max=2.01ms mean=751μs sd=521μs"

# Refused: what, where and why, status 1.
printf 'HISTFAAAAA\n' >"$dir/bad"
"$velk" hist "$dir/bad" >/dev/null 2>"$dir/err"
status=$?
[[ $status == 1 ]] || fail "a bad histogram exits $status"
grep -qF "$dir/bad: line 1: refused: " "$dir/err" || fail "the refusal says where and why: $(cat "$dir/err")"
"$velk" hist "$dir/missing" >/dev/null 2>&1 && fail "a missing file succeeds"
"$velk" hist </dev/null >/dev/null 2>"$dir/err" && fail "empty input succeeds"
grep -qF "no histogram" "$dir/err" || fail "empty input: $(cat "$dir/err")"

((failures == 0)) || exit 1
echo "velk hist: all checks passed"
