#!/usr/bin/env bash
# The bash completion of velk, in a bash with bash-completion loaded, as a
# user's would be: the words typed, and the words offered.
# Usage: completion_test.sh COMPLETION_SCRIPT.  Exits 77 (skipped) where
# bash-completion is not installed.
set -uo pipefail
framework=/usr/share/bash-completion/bash_completion
[[ -r $framework ]] || { echo "no bash-completion at $framework"; exit 77; }
# shellcheck disable=SC1090
source "$framework"
source "$1"

# A command of a known name on PATH, to be completed.
bin=$(mktemp -d)
trap 'rm -rf "$bin"' EXIT
printf '#!/bin/sh\n' >"$bin/velk-completion-test"
chmod +x "$bin/velk-completion-test"
PATH=$bin:$PATH

failures=0
# expect "WORD ... CURRENT" "OFFERED ..."
expect() {
    local -a words
    read -r -a words <<<"$1"
    [[ $1 == *" " ]] && words+=("")
    COMP_WORDS=("${words[@]}")
    COMP_CWORD=$((${#words[@]} - 1))
    COMP_LINE=$1
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _velk velk "${words[-1]}" "${words[-2]:-}" 2>/dev/null
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort -u | tr '\n' ' ')
    got=${got% }
    if [[ $got != "$2" ]]; then
        echo "'$1': offered '$got', expected '$2'"
        failures=$((failures + 1))
    fi
}

expect "velk " "fmt hist now parse period time"
expect "velk p" "parse period"
expect "velk -" "--help --version"
expect "velk fmt -" "--ascii --exact --help --raw"
expect "velk fmt --e" "--exact"
expect "velk parse -" "--help"
expect "velk now --r" "--raw"
expect "velk period -" "--help --raw"
expect "velk hist -" "--end --format --help --histogram --intervals --label --merge --metric --start --summary --tag --ticks"
expect "velk hist --format p" "prometheus prometheus-protobuf"
expect "velk hist --ticks " ""
expect "velk time --f" "--format"
expect "velk time --format " "asciidoc csv json markdown orgmode text"
expect "velk time --time-unit " "auto ms ns s us"
expect "velk time --output i" "inherit"
expect "velk time --format j" "json"
expect "velk time -r " ""
expect "velk time --r" "--reference --report-file --runs"
expect "velk time --metric " "cpu instructions real"
expect "velk time --q" "--quiet-command"
expect "velk time -r 5 --h" "--help --histogram"
# The command to run, then the command's own arguments.
expect "velk time -r 5 --warmup 2 velk-completion-tes" "velk-completion-test"
expect "velk time -- velk-completion-tes" "velk-completion-test"
expect "velk time velk-completion-test --h" ""
expect "velk time -r 3 velk fm" "fmt"
expect "velk time velk time --warm" "--warmup"
expect "velk time --exp" "--export-asciidoc --export-csv --export-html --export-json --export-markdown --export-orgmode --export-velk-json"
# A file to write, not a command to run.
touch "$bin/report.html"
expect "velk time --export-html $bin/rep" "$bin/report.html"
expect "velk time --parameter-s" "--parameter-scan"
expect "velk time --min-runs 3 --max" "--max-runs --max-time"
expect "velk time --s" "--save-baseline --seed --setup --shell --show-output --shuffle --step"
expect "velk time --threshold " ""
expect "velk time --timeout " ""
expect "velk time --max-t" "--max-time"
expect "velk time --ti" "--time-unit --timeout"
expect "velk time --timeout 1s --max-time 1min velk-completion-tes" "velk-completion-test"
expect "velk time --prepare " ""
# The words of a parameter are not commands.
expect "velk time --parameter-scan " ""
expect "velk time --parameter-scan n 1 " ""
expect "velk time --parameter-list n " ""
expect "velk time --parameter-scan n 1 3 velk-completion-tes" "velk-completion-test"
expect "velk time --parameter-list n a,b velk-completion-tes" "velk-completion-test"
# After ":::", another command.
expect "velk time -- velk-completion-test a ::: velk-completion-tes" "velk-completion-test"
expect "velk time sleep 1 ::: velk fm" "fmt"

((failures == 0)) && echo "all completions as expected"
exit $((failures > 0))
