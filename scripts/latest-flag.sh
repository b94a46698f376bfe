#!/usr/bin/env bash
# Says whether the release of VERSION is to become the repository's Latest:
#
#   scripts/latest-flag.sh VERSION <PUBLISHED
#
# PUBLISHED holds the tags of the releases already published, one a line
# (v1.2.0 or 1.2.0), as gh release list gives them; lines that are not a
# plain version are passed over. Prints --latest when no published version is
# higher than VERSION, and --latest=false when one is, versions compared by
# number (1.10.0 after 1.9.0). The release workflow hands it to gh release
# create, which would otherwise let GitHub mark a release made later for an
# older version as Latest. Runs under macOS's bash 3.2 and on Linux.
set -euo pipefail

die() {
  echo "latest-flag.sh: $*" >&2
  exit 1
}

[ $# -eq 1 ] || die "usage: scripts/latest-flag.sh VERSION <PUBLISHED"
version=$1
case $version in
  *[!0-9.]* | .* | *. | *..* | "") die "'$version' is not a version like 1.0.0" ;;
esac

VERSION=$version perl -I"$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)" -e '
  require "versions.pl";
  while (my $tag = <STDIN>) {
    chomp $tag;
    $tag =~ s/^v//;
    next unless $tag =~ /^[0-9]+(\.[0-9]+)*$/;
    if (newer($tag, $ENV{VERSION})) {
      print "--latest=false\n";
      exit 0;
    }
  }
  print "--latest\n";
'
