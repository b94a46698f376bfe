#!/usr/bin/env bash
# Points the Homebrew formula at a published release's tarball:
#
#   scripts/point-formula.sh VERSION SHA256
#
# Writes the url and sha256 lines of Formula/orvane.rb for the tarball of
# release VERSION, whose SHA-256 is SHA256; every other line stays. The
# release workflow runs it once the release is published and commits what
# changed. The formula is left as it is when it already names that tarball,
# and when it names a newer release: a re-run of an older release's workflow
# must not take users back. Runs under macOS's bash 3.2 and on Linux.
set -euo pipefail

die() {
  echo "point-formula.sh: $*" >&2
  exit 1
}

[ $# -eq 2 ] || die "usage: scripts/point-formula.sh VERSION SHA256"
version=$1
sha256=$2
case $version in
  *[!0-9.]* | .* | *. | *..* | "") die "'$version' is not a version like 1.0.0" ;;
esac
case $sha256 in
  *[!0-9a-f]* | "") die "'$sha256' is not a SHA-256 in lower-case hex" ;;
esac
[ ${#sha256} -eq 64 ] || die "'$sha256' is not a SHA-256 in lower-case hex"

scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
formula=$scripts/../Formula/orvane.rb
VERSION=$version SHA256=$sha256 \
  URL="https://github.com/orvane/orvane/releases/download/v$version/orvane-$version.tar.gz" \
  perl -I"$scripts" -e '
    my ($file) = @ARGV;
    open(my $in, "<", $file) or die "$file: $!\n";
    my $text = do { local $/; <$in> };
    close $in;
    require "versions.pl";
    my ($named) = $text =~ m{^  url "[^"]*/releases/download/v([0-9.]+)/[^"]*"$}m;
    if (defined $named && newer($named, $ENV{VERSION})) {
      print "Formula/orvane.rb names release $named, newer than $ENV{VERSION}: left as it is.\n";
      exit 0;
    }
    my $before = $text;
    $text =~ s/^  (url|sha256) "[^"]*"\n//mg;
    $text =~ s/^(  homepage "[^"]*"\n)/$1  url "$ENV{URL}"\n  sha256 "$ENV{SHA256}"\n/m
      or die "no homepage line in $file\n";
    if ($text eq $before) {
      print "Formula/orvane.rb already names this tarball:\n";
    } else {
      open(my $out, ">", $file) or die "$file: $!\n";
      print $out $text or die "$file: $!\n";
      close $out or die "$file: $!\n";
      print "Formula/orvane.rb now names it:\n";
    }
    print "  url \"$ENV{URL}\"\n  sha256 \"$ENV{SHA256}\"\n";
  ' "$formula"
