#!/usr/bin/env bash
# Says what has become of the GitHub release of TAG, for the release
# workflow's publish job, which may run again on a tag it already published:
#
#   scripts/existing-release.sh TAG TARBALL
#
# Asks gh (GH_TOKEN and GH_REPO from the environment) for the release and
# prints one word:
#   none       there is no release of TAG yet: make it;
#   draft      a draft holds exactly TARBALL (same name, same SHA-256): an
#              earlier attempt stopped before making it public, so finish it;
#   published  it is published and holds exactly TARBALL: nothing to do.
# Anything else exits 1 and says on standard error what the release holds:
# other or more files (a published, immutable release cannot be changed; a
# draft may be deleted), a file whose digest GitHub did not give (nothing
# tells it from another), or gh's own error (no answer is never taken for
# "no release"). Runs under macOS's bash 3.2 and on Linux.
set -euo pipefail

die() {
  echo "existing-release.sh: $*" >&2
  exit 1
}

[ $# -eq 2 ] || die "usage: scripts/existing-release.sh TAG TARBALL"
tag=$1
tarball=$2
[ -r "$tarball" ] || die "cannot read $tarball"

if command -v sha256sum >/dev/null; then
  sha256=$(sha256sum "$tarball")
else
  sha256=$(shasum -a 256 "$tarball")
fi
sha256=${sha256%% *}

answer=$(mktemp "${TMPDIR:-/tmp}/orvane-release-view.XXXXXX")
trap 'rm -f "$answer" "$answer.error"' EXIT
if ! gh release view "$tag" --json isDraft,assets >"$answer" 2>"$answer.error"; then
  # gh's words for a tag without a release, draft or published.
  if grep -q 'release not found' "$answer.error"; then
    echo none
    exit 0
  fi
  die "gh could not tell whether $tag has a release:"$'\n'"$(cat "$answer.error")"
fi

TAG=$tag NAME=$(basename "$tarball") DIGEST="sha256:$sha256" perl -MJSON::PP -e '
  my $release = eval { decode_json(do { local $/; <STDIN> }) };
  die "existing-release.sh: gh gave no release as JSON for $ENV{TAG}\n"
    unless ref $release eq "HASH" && ref $release->{assets} eq "ARRAY";
  my $kind = $release->{isDraft} ? "draft" : "published";
  my @assets = @{ $release->{assets} };
  my @held = map { "  $_->{name} " . ($_->{digest} // "(no digest given)") . "\n" } @assets;
  if (@assets == 1 && $assets[0]{name} eq $ENV{NAME}) {
    if (!defined $assets[0]{digest} || $assets[0]{digest} eq "") {
      print STDERR "existing-release.sh: the $kind release $ENV{TAG} holds $ENV{NAME}, but GitHub gave",
        " no digest for it: nothing tells it from another file.\n",
        "Compare its SHA-256 with $ENV{DIGEST} by hand.\n";
      exit 1;
    }
    if ($assets[0]{digest} eq $ENV{DIGEST}) {
      print "$kind\n";
      exit 0;
    }
  }
  print STDERR "existing-release.sh: the $kind release $ENV{TAG} holds other files than this run makes.\n",
    "It holds:\n", (@held ? @held : "  nothing\n"),
    "This run: $ENV{NAME} $ENV{DIGEST}\n",
    ($kind eq "draft"
      ? "Delete that draft, then re-run.\n"
      : "A published release cannot be changed: release a new version.\n");
  exit 1;
' <"$answer"
