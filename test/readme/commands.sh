#!/usr/bin/env bash
# The words outside the C++ blocks of the README and the guides in docs/:
# - each `velk fmt` and `velk parse` command of their transcripts (the lines
#   after "$ " up to the next one) prints what the page shows;
# - the FetchContent route names a tag, branch or commit of this repository;
# - every guide in docs/ is among the pages given, so that none goes untested.
#
#   commands.sh SOURCE_DIR VELK_BINARY|"" README.md [docs/PAGE.md ...]
set -uo pipefail
root=$1 binary=$2
shift 2
pages=("$@")
failures=0
fail() { echo "$*" >&2; failures=$((failures + 1)); }

for guide in "$root"/docs/*.md; do
  [[ -e $guide ]] || continue
  listed=0
  for page in "${pages[@]}"; do
    [[ $page -ef $guide ]] && listed=1
  done
  ((listed)) || fail "$guide: not among the pages test/readme/CMakeLists.txt tests"
done

if [[ -n $binary ]]; then
  bin=$(mktemp -d)
  trap 'rm -rf "$bin"' EXIT
  ln -s "$binary" "$bin/velk"
  checked=0
  for page in "${pages[@]}"; do
    command='' want='' in_fence=0 number=0 at=0
    run() {
      [[ -n $command ]] || return 0
      got=$(cd "$bin" && PATH="$bin:$PATH" bash -c "$command" 2>&1)
      if [[ $got != "$want" ]]; then
        fail "$page:$at: \$ $command"$'\n'"prints:"$'\n'"$got"$'\n'"the page shows:"$'\n'"$want"
      fi
      checked=$((checked + 1))
      command='' want=''
    }
    while IFS= read -r line; do
      number=$((number + 1))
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
          command=${line#\$ } at=$number
        fi
      elif [[ -n $command ]]; then
        want+=${want:+$'\n'}$line
      fi
    done <"$page"
    run
  done
  ((checked > 0)) || fail "no velk fmt or velk parse transcript found"
  echo "$checked velk fmt and velk parse transcripts print what the pages show"
fi

tag=$(cat "${pages[@]}" | grep -o 'GIT_TAG [^ )]*' | head -n 1 | cut -d' ' -f2)
if [[ -z $tag ]]; then
  fail "no FetchContent GIT_TAG in the pages"
elif git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
  git -C "$root" rev-parse --verify --quiet "$tag^{commit}" >/dev/null ||
    fail "FetchContent names GIT_TAG $tag, which this repository does not have"
  echo "GIT_TAG $tag names a commit of this repository"
fi
((failures == 0))
