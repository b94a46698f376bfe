#!/usr/bin/env bash
# The shell completions: the bash function is driven as bash-completion
# drives it (COMP_WORDS, COMP_CWORD, COMPREPLY), in a folder whose names have
# spaces as iCloud Drive's do; the zsh function is parsed with zsh -n, and
# run with zsh's completion helpers replaced by ones that say what they were
# asked for; fish's is asked by fish itself what it offers. Runs under
# macOS's bash 3.2.
#
#   tests/completion/run.sh COMPLETIONS_DIR
set -u
completions=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/orvane-completion.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir 'Mobile Documents' Reports
printf 'x\n' >'Report one.pdf'

passed=0
failed=0

# shellcheck source=../../completions/orvane.bash
. "$completions/orvane.bash"

# offers SHELL LINE WANT GOT: a completion of LINE offered GOT, which must be
# WANT.
offers() {
  if [ "$4" = "$3" ]; then
    passed=$((passed + 1))
  else
    echo "FAIL $1: $2<TAB> offers $(printf '%q' "$4"), not $(printf '%q' "$3")"
    failed=$((failed + 1))
  fi
}

# completes WANT WORD...: completing the last WORD of "orvane WORD..." offers
# exactly WANT, the candidates one a line in compgen's order.
completes() {
  local want=$1
  shift
  COMP_WORDS=(orvane "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _orvane
  offers bash "orvane $*" "$want" "$(printf '%s\n' ${COMPREPLY[@]+"${COMPREPLY[@]}"})"
}

commands=$'--status\n--request-download\n--download-and-wait'
completes "$commands" ""
completes "$commands" --
completes --status --st
completes --download-and-wait --d
completes "" -x
completes 'Mobile Documents' --status Mo
completes $'Report one.pdf\nReports' --request-download Rep
completes 'Report one.pdf' --download-and-wait 'Report '
completes "" --bogus Rep
completes "" --status 'Report one.pdf' R
if [ "$(complete -p orvane 2>/dev/null)" = "complete -o filenames -F _orvane orvane" ]; then
  passed=$((passed + 1))
else
  echo "FAIL bash: orvane's completion is registered as: $(complete -p orvane 2>&1)"
  failed=$((failed + 1))
fi

# zsh: CURRENT counts the command word as 1, as zsh does.
if command -v zsh >/dev/null; then
  if zsh -n "$completions/_orvane"; then
    passed=$((passed + 1))
  else
    echo "FAIL zsh: _orvane does not parse"
    failed=$((failed + 1))
  fi
  # shellcheck disable=SC2016  # zsh's own text
  # The function is autoloaded from its folder, as compinit does, with the
  # zsh/parameter module loaded, as it is in a shell with completion on.
  got=$(zsh -f -c '
    zmodload zsh/parameter
    fpath=("$1" $fpath)
    autoload -Uz _orvane
    _describe() { shift 3; print -l -- "describe:" ${(P)1} }
    _files() { print -- "files" }
    for line in "orvane " "orvane --status " "orvane --bogus " "orvane --status f "; do
      words=(${(z)line} "") CURRENT=${#words}
      _orvane
    done' zsh "$completions")
  want=$'describe:\n--status:tell whether the file is in iCloud and downloaded'
  want+=$'\n--request-download:ask the system to fetch the file, then return'
  want+=$'\n--download-and-wait:fetch the file and wait for it, 300 s at most\nfiles'
  if [ "$got" = "$want" ]; then
    passed=$((passed + 1))
  else
    echo "FAIL zsh: the commands, then files after a command only; it offered:"
    echo "$got"
    failed=$((failed + 1))
  fi
else
  echo "FAIL zsh: zsh is not installed"
  failed=$((failed + 1))
fi

# fish: what fish itself offers for each command line (complete -C), the
# candidates one a line without their descriptions, in fish's order. fish is
# installed with the test packages on Linux; a Mac may not have it.
fish_completes() {
  # shellcheck disable=SC2016  # fish's own text
  offers fish "$2" "$1" "$(fish --no-config -c 'source $argv[1]; and complete -C $argv[2]' \
    "$completions/orvane.fish" "$2" 2>&1 | cut -f 1)"
}

fish_commands=$'--download-and-wait\n--request-download\n--status'
skipped=
if command -v fish >/dev/null; then
  fish_completes "$fish_commands" "orvane "
  fish_completes "$fish_commands" "orvane --"
  fish_completes --status "orvane --st"
  fish_completes "" "orvane -x"
  fish_completes "" "orvane --status --"
  fish_completes "" "orvane Rep"
  fish_completes 'Mobile Documents/' "orvane --status Mo"
  fish_completes $'Report one.pdf\nReports/' "orvane --request-download Rep"
  fish_completes 'Report one.pdf' "orvane --download-and-wait 'Report "
  fish_completes "" "orvane --bogus Rep"
  fish_completes "" "orvane --status 'Report one.pdf' R"
elif [ "$(uname -s)" = Darwin ]; then
  echo "SKIP fish: fish is not installed on this Mac"
  skipped=", fish skipped"
else
  echo "FAIL fish: fish is not installed"
  failed=$((failed + 1))
fi

echo "$passed passed, $failed failed$skipped"
[ "$failed" = 0 ]
