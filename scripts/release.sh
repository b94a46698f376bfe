#!/usr/bin/env bash
# Makes the release tarball of orvane, the one way it is made:
#
#   scripts/release.sh VERSION      (VERSION as in CMakeLists.txt, e.g. 1.0.0)
#
# 1. Refuses a VERSION other than project()'s, one that CHANGELOG.md has no
#    section for (its notes: scripts/release-notes.sh, which also refuses a
#    changelog with a date that is no day or a version twice), one whose
#    formula names an older release than the newest that CHANGELOG.md dates
#    (a clone that missed the formula commit of the release before), and a
#    tree with changes; on a commit tagged vVERSION, a section not dated
#    YYYY-MM-DD.
# 2. Writes dist/orvane-VERSION.tar.gz with git archive: one top folder
#    orvane-VERSION/, without what .gitattributes marks export-ignore.
# 3. Prints its SHA-256, and the url and sha256 lines that the formula names
#    it by once it is published.
# It tags, pushes, uploads and changes nothing else. A pushed tag runs it in
# the release workflow (.github/workflows/release.yml), which publishes the
# tarball and then points the formula at it (scripts/point-formula.sh).
#
# The tarball is reproducible: the same sources give the same bytes on every
# run. Its time stamps are those of the last commit that changed what it
# holds, never the commit being archived, so a commit that changes only the
# formula (which the tarball leaves out) makes the very same tarball. To that
# end git archive is given a commit of its own making, with only the
# tarball's files, a fixed author and that date: its id, which git archive
# records in the tarball, then depends on nothing else. Compression is git's
# own gzip (git 2.38 or later), with no name or time in its header; its bytes
# come from the zlib git links, so remake a published tarball with the
# release workflow's git (Debian 12's) to compare SHA-256s.
# Runs under macOS's bash 3.2 and on Linux.
set -euo pipefail

die() {
  echo "release.sh: $*" >&2
  exit 1
}

[ $# -eq 1 ] || die "usage: scripts/release.sh VERSION"
version=$1
case $version in
  *[!0-9.]* | .* | *. | *..* | "") die "'$version' is not a version like 1.0.0" ;;
esac

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"
project_version=$(sed -n 's/^project(orvane VERSION \([0-9.]*\)[ )].*/\1/p' CMakeLists.txt)
[ "$version" = "$project_version" ] \
  || die "version $version is not the one in CMakeLists.txt ($project_version): change project() first"
# release-notes.sh exits 1 for a version without notes, 2 for a changelog
# it refuses whatever the version (a date that is no day, a version twice).
notes_status=0
notes_said=$("$repo/scripts/release-notes.sh" "$version" 2>&1 >/dev/null) || notes_status=$?
case $notes_status in
  0) ;;
  1) die "CHANGELOG.md has no section for $version: add its notes under '## [$version] - DATE' first" ;;
  *) die "${notes_said#release-notes.sh: }" ;;
esac


# Each release's workflow commits "Formula: orvane X" to main once X is out,
# so a clone made or last pulled before that commit names an older release
# in Formula/orvane.rb (by its url) than the newest one CHANGELOG.md dates.
# A release made there would be committed on an outdated main, and its push
# refused (docs/releases.md, "Each release", starts with the pull).
behind=$(VERSION=$version perl -I"$repo/scripts" -e '
  require "versions.pl";
  my $newest;
  open(my $changelog, "<", "CHANGELOG.md") or die "CHANGELOG.md: $!\n";
  while (<$changelog>) {
    next unless /^## \[([0-9.]+)\] - [0-9]{4}-[0-9]{2}-[0-9]{2}\s*$/ && $1 ne $ENV{VERSION};
    $newest = $1 if !defined $newest || newer($1, $newest);
  }
  exit 0 unless defined $newest;
  open(my $formula, "<", "Formula/orvane.rb") or die "Formula/orvane.rb: $!\n";
  my ($named) = do { local $/; <$formula> } =~ m{^  url "[^"]*/releases/download/v([0-9.]+)/[^"]*"$}m;
  exit 0 if defined $named && !newer($newest, $named);
  print "Formula/orvane.rb names ", (defined $named ? "release $named" : "no release"),
    ", but CHANGELOG.md dates $newest: this clone lacks the commit \"Formula: orvane $newest\"",
    " that the release workflow pushed to main. Bring main up to date (git pull --rebase,",
    " which puts a commit of this version on top of it) and check again; if that job could",
    " not push it, commit its two lines by hand first (docs/releases.md, \"When a job fails\")";
') || die "could not compare Formula/orvane.rb with CHANGELOG.md"
[ -z "$behind" ] || die "$behind"
[ -z "$(git status --porcelain)" ] \
  || die "the working tree has changes; a release is made from a clean checkout:"$'\n'"$(git status --short)"

# The section's date: the day of the tag, set in the commit that is tagged.
# Until then the heading may say Unreleased, so that every commit makes its
# tarball; the tagged commit must not.
dated=$(V=$version perl -ne 'if (/^## \[\Q$ENV{V}\E\] - (.*?)\s*$/) { print $1; exit }' CHANGELOG.md)
case $dated in
  [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]) undated= ;;
  *) undated="CHANGELOG.md heads $version's section '## [$version] - $dated', not the day of its tag (YYYY-MM-DD)" ;;
esac
if [ -n "$undated" ] && git tag --points-at HEAD | grep -q -x -F "v$version"; then
  die "$undated: date it in the commit that is tagged"
fi

name=orvane-$version
tarball=dist/$name.tar.gz
url=https://github.com/orvane/orvane/releases/download/v$version/$name.tar.gz

# --- The tarball's files: HEAD less what .gitattributes leaves out.
index=$(mktemp "${TMPDIR:-/tmp}/orvane-release-index.XXXXXX")
trap 'rm -f "$index" "$index.left-out"' EXIT
git ls-files -z | git check-attr -z --stdin export-ignore \
  | perl -0 -ne 'push @f, $_; if (@f == 3) { print $f[0] if $f[2] eq "set\0"; @f = () }' >"$index.left-out"
rm -f "$index"
GIT_INDEX_FILE=$index git read-tree HEAD
GIT_INDEX_FILE=$index git update-index -z --force-remove --stdin <"$index.left-out"
tree=$(GIT_INDEX_FILE=$index git write-tree)

# --- Its date: the last commit that changed any of those files. Only the
# files left out are excluded, so a commit that removed a file counts too.
set --
while IFS= read -r -d '' path; do
  set -- "$@" ":(exclude,literal)$path"
done <"$index.left-out"
rm -f "$index.left-out"
stamp=$(git log -1 --format=%ct HEAD -- . "$@")
[ -n "$stamp" ] || die "no commit holds the tarball's files"

commit=$(echo "orvane $version" \
  | GIT_AUTHOR_NAME=orvane GIT_AUTHOR_EMAIL=orvane@users.noreply.github.com \
    GIT_AUTHOR_DATE="$stamp +0000" GIT_COMMITTER_NAME=orvane \
    GIT_COMMITTER_EMAIL=orvane@users.noreply.github.com GIT_COMMITTER_DATE="$stamp +0000" \
    git -c i18n.commitEncoding=UTF-8 commit-tree --no-gpg-sign "$tree")

mkdir -p dist
git -c tar.umask=0022 -c core.autocrlf=false -c 'tar.tar.gz.command=git archive gzip' \
  archive --format=tar.gz --prefix="$name/" -o "$tarball" "$commit"

if command -v sha256sum >/dev/null; then
  sha256=$(sha256sum "$tarball")
else
  sha256=$(shasum -a 256 "$tarball")
fi
sha256=${sha256%% *}

echo "$tarball"
echo "SHA-256 $sha256"
[ -z "$undated" ] || echo "Not for a tag yet: $undated."
echo
echo "Once published, the formula names it by:"
echo "  url \"$url\""
echo "  sha256 \"$sha256\""
