#!/usr/bin/env bash
# The README's words outside its C++ blocks:
# - each `velk fmt` and `velk parse` command of its transcripts (the lines
#   after "$ " up to the next one) prints what the README shows;
# - the FetchContent route names a tag, branch or commit of this repository.
#
#   commands.sh README.md SOURCE_DIR [VELK_BINARY]
set -uo pipefail
readme=$1 root=$2 binary=${3:-}
failures=0
fail() { echo "README.md: $*" >&2; failures=$((failures + 1)); }

if [[ -n $binary ]]; then
  bin=$(mktemp -d)
  trap 'rm -rf "$bin"' EXIT
  ln -s "$binary" "$bin/velk"
  checked=0
  command='' want='' in_fence=0
  run() {
    [[ -n $command ]] || return 0
    got=$(cd "$bin" && PATH="$bin:$PATH" bash -c "$command" 2>&1)
    if [[ $got != "$want" ]]; then
      fail "\$ $command"$'\n'"prints:"$'\n'"$got"$'\n'"the README shows:"$'\n'"$want"
    fi
    checked=$((checked + 1))
    command='' want=''
  }
  while IFS= read -r line; do
    if [[ $line == '```'* ]]; then
      run
      in_fence=$((1 - in_fence))
      continue
    fi
    ((in_fence)) || continue
    if [[ $line == '$ '* ]]; then
      run
      # Only the commands whose output is the same on every run.
      if [[ $line =~ ^\$\ (velk\ (fmt|parse)|printf\ .*\|\ velk\ (fmt|parse)) ]]; then
        command=${line#\$ }
      fi
    elif [[ -n $command ]]; then
      want+=${want:+$'\n'}$line
    fi
  done <"$readme"
  run
  ((checked > 0)) || fail "no velk fmt or velk parse transcript found"
  echo "$checked velk fmt and velk parse transcripts print what the README shows"
fi

tag=$(grep -o 'GIT_TAG [^ )]*' "$readme" | head -n 1 | cut -d' ' -f2)
if [[ -z $tag ]]; then
  fail "no FetchContent GIT_TAG"
elif git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
  git -C "$root" rev-parse --verify --quiet "$tag^{commit}" >/dev/null ||
    fail "FetchContent names GIT_TAG $tag, which this repository does not have"
  echo "GIT_TAG $tag names a commit of this repository"
fi
((failures == 0))
