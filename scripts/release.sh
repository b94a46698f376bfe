#!/usr/bin/env bash
# Makes the release tarball of orvane, the one way it is made:
#
#   scripts/release.sh VERSION      (VERSION as in CMakeLists.txt, e.g. 1.0.0)
#
# 1. Refuses a VERSION other than project()'s, one that CHANGELOG.md has no
#    section for (its notes: scripts/release-notes.sh, which also refuses a
#    changelog with a date that is no day or a version twice), a tree with
#    changes, and on main a clone whose main lacks a commit of origin/main
#    (the formula commit of the release before, most often); on a commit
#    tagged vVERSION, a section not dated YYYY-MM-DD.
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
# so a maintainer's main made or last pulled before that commit is behind
# origin/main: the commit of a release made there would be refused at its
# push (git refuses a push that is not a fast-forward). So on main, and only
# there, this asks origin first. Elsewhere there is nothing to ask: a
# release branch of an older line never gets a formula commit (the formula
# names the newest release), and in GitHub Actions (which sets
# GITHUB_ACTIONS=true in every job) the commit checked out was pushed
# already, so git took it as a fast-forward, and main may have moved on
# since without making this commit any less releasable.
branch=$(git symbolic-ref -q --short HEAD || true)
if [ "$branch" = main ] && [ "${GITHUB_ACTIONS:-}" != true ]; then
  git fetch -q origin \
    || die "could not fetch origin, to see whether main lacks a commit of origin/main (the formula commit of the release before)"
  git rev-parse -q --verify refs/remotes/origin/main >/dev/null \
    || die "origin has no main: push main first (docs/releases.md, \"The first publication\")"
  git merge-base --is-ancestor refs/remotes/origin/main HEAD \
    || die "main lacks $(git rev-list --count HEAD..refs/remotes/origin/main) commit(s) of origin/main, the newest \"$(git log -1 --format=%s refs/remotes/origin/main)\": bring main up to date (git pull --rebase puts the commit of $version on top of them) and check again"
fi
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
