#!/usr/bin/env bash
# scripts/run.sh on a machine that lacks every package: what the set-up
# prints (the package manager's "Unpacking..." and "Setting up...") goes to
# standard error, and standard output holds orvane's own lines alone, since
# callers read them. The package manager, sudo, cmake and orvane are played
# by shims; the scripts are the checkout's own. Linux (Debian's tools).
#
#   tests/build/run_script_output.sh SOURCE_DIR
set -u
source_dir=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/orvane-run-script.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/repo/scripts" "$work/repo/build" "$work/bin"
cp "$source_dir/scripts/run.sh" "$source_dir/scripts/lib.sh" "$work/repo/scripts/"

# shim NAME BODY: a command on PATH that runs BODY.
shim() {
  printf '#!/bin/sh\n%s\n' "$2" >"$work/bin/$1"
  chmod +x "$work/bin/$1"
}
shim dpkg-query 'exit 1'  # nothing is installed
shim apt-get 'echo "Unpacking $*"; echo "Setting up $*"'
shim sudo 'exec "$@"'
shim cmake 'echo "-- Configuring done"'
# The orvane that the build would make.
shim orvane 'printf "ICLOUD_MANAGED=false\nDOWNLOAD_STATUS=Unavailable\n"'
mv "$work/bin/orvane" "$work/repo/build/orvane"

PATH="$work/bin:$PATH" "$work/repo/scripts/run.sh" --status README.md >"$work/out" 2>"$work/err"
status=$?
if [ "$status" != 0 ] || [ "$(cat "$work/out")" != $'ICLOUD_MANAGED=false\nDOWNLOAD_STATUS=Unavailable' ] \
  || ! grep -q '^Setting up ' "$work/err"; then
  echo "FAIL run-script-output: status $status"
  echo "standard output:"
  cat "$work/out"
  echo "standard error:"
  cat "$work/err"
  exit 1
fi
