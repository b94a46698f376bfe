#!/usr/bin/env bash
# Compares two release tarballs of one commit made on two machines (CI makes
# one on Linux, where releases are made, and one on macOS, to know whether a
# Mac would make the same bytes). Prints both SHA-256s; when they differ, it
# says where: the first member whose listing differs, else the first whose
# content does, else the compression.
#
#   scripts/compare-tarballs.sh A.tar.gz B.tar.gz
#
# Exits 0 for the same bytes, 1 when they differ, 2 when a tarball is
# missing or cannot be read. Runs under macOS's bash 3.2.
set -u
[ $# -eq 2 ] || { echo "usage: scripts/compare-tarballs.sh A.tar.gz B.tar.gz" >&2; exit 2; }

# sha256_of FILE: its SHA-256, or nothing when it cannot be read.
sha256_of() {
  local sum
  if command -v sha256sum >/dev/null; then sum=$(sha256sum <"$1"); else sum=$(shasum -a 256 <"$1"); fi \
    || return 1
  echo "${sum%% *}"
}

for tarball in "$1" "$2"; do
  if [ ! -f "$tarball" ] || [ ! -r "$tarball" ]; then
    echo "compare-tarballs.sh: cannot read $tarball: nothing to compare" >&2
    exit 2
  fi
done
a_sha=$(sha256_of "$1") && b_sha=$(sha256_of "$2") \
  || { echo "compare-tarballs.sh: could not read both tarballs" >&2; exit 2; }
echo "SHA-256 $a_sha  $1"
echo "SHA-256 $b_sha  $2"
if [ "$a_sha" = "$b_sha" ]; then
  echo "The same bytes."
  exit 0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/orvane-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "They differ."
tar -tvzf "$1" >"$work/a.list" && tar -tvzf "$2" >"$work/b.list" || exit 1
if ! cmp -s "$work/a.list" "$work/b.list"; then
  echo "The first member whose listing differs (tar -tvzf; < the first, > the second):"
  diff "$work/a.list" "$work/b.list" | head -n 8
  exit 1
fi
mkdir "$work/a" "$work/b"
tar -xzf "$1" -C "$work/a" && tar -xzf "$2" -C "$work/b" || exit 1
differing=$(cd "$work" && diff -r -q a b | head -n 1)
if [ -n "$differing" ]; then
  echo "The listings agree; the first member whose content differs: $differing"
  exit 1
fi
gzip -dc "$1" >"$work/a.tar" && gzip -dc "$2" >"$work/b.tar" || exit 1
if cmp -s "$work/a.tar" "$work/b.tar"; then
  echo "The tar streams are the same: the difference is in the gzip stream."
  echo "The first 16 bytes of each (gzip's header, then the compressed data):"
  od -A d -t x1 -N 16 "$1" | head -n 1
  od -A d -t x1 -N 16 "$2" | head -n 1
else
  echo "The members agree in listing and content: the difference is in the tar headers"
  echo "(git archive's pax header holds the commit id): $(cmp "$work/a.tar" "$work/b.tar")"
fi
exit 1
