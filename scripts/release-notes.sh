#!/usr/bin/env bash
# Prints the notes of release VERSION: its section of CHANGELOG.md, the lines
# under its heading "## [VERSION] - DATE" down to the next "## " heading (or
# the link references at the end), without the blank lines around them.
#
#   scripts/release-notes.sh VERSION
#
# Exits 1 with one line on standard error when CHANGELOG.md has no such
# section, or an empty one. scripts/release.sh refuses such a version, and
# the release workflow publishes these lines as the release's notes. Runs
# under macOS's bash 3.2 and on Linux.
set -euo pipefail

die() {
  echo "release-notes.sh: $*" >&2
  exit 1
}

[ $# -eq 1 ] || die "usage: scripts/release-notes.sh VERSION"
version=$1
changelog=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/CHANGELOG.md
[ -r "$changelog" ] || die "cannot read $changelog"

VERSION=$version perl -ne '
  if (/^## /) {
    $in = /^## \[\Q$ENV{VERSION}\E\](?: |$)/;
    next;
  }
  $in = 0 if /^\[[^\]]+\]: /;
  push @notes, $_ if $in;
  END {
    shift @notes while @notes && $notes[0] =~ /^\s*$/;
    pop @notes while @notes && $notes[-1] =~ /^\s*$/;
    if (@notes) { print @notes } else { $? = 1 }
  }
' "$changelog" || die "CHANGELOG.md has no notes under '## [$version] - DATE'"
