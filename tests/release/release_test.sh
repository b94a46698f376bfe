#!/usr/bin/env bash
# scripts/release.sh on a clone of the working tree as it stands, committed
# or not (changes and new files alike, less what .gitignore names), so that
# an uncommitted change to the scripts, to .gitattributes or to the formula
# is what gets tested:
#   - it refuses a tree with changes, a version other than CMake's, one
#     that CHANGELOG.md has no section for, a heading dated with no day, and
#     on main alone, outside GitHub Actions, a main that lacks a commit of
#     origin/main (or an origin it cannot fetch); a section not yet dated
#     makes a tarball, said to be not for a tag, and is refused on the
#     commit tagged with its version;
#   - scripts/release-notes.sh gives a version's section of the changelog, a
#     paragraph or a list item a line, to the next "## " heading and with the
#     link references it uses, and refuses a version with none, and a
#     changelog with a heading dated with no day or a version twice; as
#     GitHub renders a release (cmark-gfm --hardbreaks), the notes break no
#     line that the section, rendered as a page, does not, and have its words
#     in its order and its blocks, reference links rendered as links (on the
#     changelog's section of VERSION, and on a section with every kind of
#     block); scripts/latest-flag.sh
#     keeps a release lower than one already published from becoming Latest;
#     scripts/existing-release.sh, on what a stand-in gh answers (the
#     release as gh release view finds it, and the list of releases), tells
#     what a re-run of the publish job finds: no release, a draft or a
#     published release holding exactly this tarball, any other draft of the
#     tag (deleted, to be made again), a published release holding anything
#     else or an answer that cannot be read (refused);
#   - every kind of release, in one story on a stand-in remote, played by
#     the commands of docs/releases.md and the scripts of the release
#     workflow: VERSION and its formula commit, the next line from a second
#     clone made before that commit, a version after that one failed, and
#     two patches of the older line on a branch of its own, which leave
#     Latest and the formula with the newest; what release.sh, latest-flag.sh
#     and point-formula.sh said for each is printed;
#   - two runs give byte-identical tarballs, and so does a run after the
#     formula is pointed at it and committed, as the release workflow does;
#   - scripts/point-formula.sh writes a formula that parses as Ruby and has
#     url, sha256, head and license, with the tarball's own SHA-256; a second
#     run changes nothing, and a release older than the one named is refused,
#     versions compared by number (1.10.0 after 1.9.0);
#   - scripts/compare-tarballs.sh passes the same bytes, tells another gzip
#     apart, and refuses a tarball that is not there;
#   - the tarball holds one top folder and nothing that is left out;
#   - unpacked where there is no .git, it configures, builds and installs as
#     a user's build does (the release preset: no tests, no -Werror), and the
#     installed orvane answers, its manual page names the version, and the
#     shell completions are where Homebrew links them.
#
#   tests/release/release_test.sh SOURCE_DIR VERSION
set -u
# Run in CI, the test plays a maintainer's clone, where release.sh asks
# origin whether main is behind: the CI job's GITHUB_ACTIONS would stop it.
unset GITHUB_ACTIONS
source_dir=$1
version=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/orvane-release.XXXXXX")
trap 'rm -rf "$work"' EXIT
name=orvane-$version
tarball=dist/$name.tar.gz

passed=0
failed=0

# verify NAME WHY COMMAND...: passes when COMMAND succeeds, else fails saying WHY.
verify() {
  local name=$1 why=$2
  shift 2
  if "$@"; then
    passed=$((passed + 1))
  else
    echo "FAIL $name: $why"
    failed=$((failed + 1))
  fi
}

# refuses TEXT: the last release.sh (or compare) run failed and said TEXT.
refuses() { [ "$(cat "$work/status")" != 0 ] && grep -q -- "$1" "$work/said"; }

completions_installed() {
  [ -f "$1/bash-completion/completions/orvane" ] && [ -f "$1/zsh/site-functions/_orvane" ] \
    && [ -f "$1/fish/vendor_completions.d/orvane.fish" ]
}

succeeded() { [ "$(cat "$work/status")" = 0 ]; }

# succeeded_silently: the last run succeeded, with no note that it is not for a tag.
succeeded_silently() { [ "$(cat "$work/status")" = 0 ] && ! grep -q "^Not for a tag yet" "$work/said"; }

parses_as_ruby() { ruby -c "$1" >/dev/null 2>&1; }

# all_under PREFIX FILE: every line of FILE begins with PREFIX.
all_under() { ! grep -q -v "^$1" "$2"; }

# lacks PATTERN FILE: no line of FILE matches the extended PATTERN.
lacks() { ! grep -q -E -- "$1" "$2"; }

release() {
  scripts/release.sh "$@" >"$work/said" 2>&1
  echo $? >"$work/status"
}

sha256_of() {
  if command -v sha256sum >/dev/null; then sha256sum "$1"; else shasum -a 256 "$1"; fi | cut -d ' ' -f 1
}

# snapshot: a commit of the working tree on top of HEAD, made through an index
# of its own so that the checkout's index and refs stay as they are. It
# bears HEAD's date, so that the commits the test makes later are newer.
snapshot() {
  local date
  cd "$source_dir" || return 1
  export GIT_INDEX_FILE="$work/snapshot-index"
  date="$(git log -1 --format=%ct HEAD) +0000" || return 1
  git read-tree HEAD && git add -A && \
    GIT_AUTHOR_NAME="orvane release test" GIT_AUTHOR_EMAIL=release-test@orvane.invalid \
    GIT_COMMITTER_NAME="orvane release test" GIT_COMMITTER_EMAIL=release-test@orvane.invalid \
    GIT_AUTHOR_DATE=$date GIT_COMMITTER_DATE=$date \
    git commit-tree -p HEAD -m "The working tree" "$(git write-tree)"
}
commit=$(snapshot) || { echo "FAIL snapshot: no commit of the working tree"; exit 1; }
# A local clone shares the checkout's objects, the unreferenced snapshot among them.
git clone -q "$source_dir" "$work/repo" || exit 1
cd "$work/repo" || exit 1
git checkout -q --detach "$commit" || exit 1
git config user.name "orvane release test"
git config user.email "release-test@orvane.invalid"

# --- Refusals.
release "$version.1"
verify refuses-another-version "$(cat "$work/said")" refuses "not the one in CMakeLists.txt"
echo "a change" >>README.md
release "$version"
verify refuses-a-dirty-tree "$(cat "$work/said")" refuses "the working tree has changes"
verify refusal-writes-nothing "a tarball was written" [ ! -e "$tarball" ]
git checkout -q README.md
V=$version perl -pi -e 's/^## \[\Q$ENV{V}\E\]/## [Unreleased]/' CHANGELOG.md
git commit -q -m "No section for $version" CHANGELOG.md
release "$version"
verify refuses-a-version-without-changelog-section "$(cat "$work/said")" \
  refuses "CHANGELOG.md has no section for $version"
verify changelog-refusal-writes-nothing "a tarball was written" [ ! -e "$tarball" ]
git reset -q --hard HEAD~1
# A maintainer's main that lacks a commit of origin/main (the formula commit
# of the release before, most often) is refused, since its push would be;
# main alone is asked about, and never under GitHub Actions. origin here: a
# stand-in remote whose main has one commit more than this one.
# CASES: name | the branch checked out (- detached) | where it stands:
# behind, even or ahead of origin/main | GITHUB_ACTIONS | what release.sh says.
git init -q --bare "$work/origin.git"
git remote set-url origin "$work/origin.git"
formula_commit=$(git commit-tree -p "$commit" -m "Formula: orvane 0.0.1" "$commit^{tree}")
unpushed_commit=$(git commit-tree -p "$formula_commit" -m "Not yet pushed" "$commit^{tree}")
git push -q origin "$formula_commit:refs/heads/main"
while IFS='|' read -r case branch stands actions expected; do
  case $stands in
    behind) start=$commit ;;
    even) start=$formula_commit ;;
    ahead) start=$unpushed_commit ;;
  esac
  if [ "$branch" = - ]; then git checkout -q --detach "$start"; else git checkout -q -B "$branch" "$start"; fi
  GITHUB_ACTIONS=$actions release "$version"
  case $expected in
    passes) verify "main-check-$case" "$(cat "$work/said")" succeeded ;;
    *) verify "main-check-$case" "$(cat "$work/said")" refuses "$expected" ;;
  esac
done <<'CASES'
main-behind|main|behind||main lacks 1 commit(s) of origin/main, the newest "Formula: orvane 0.0.1": bring main up to date
main-even|main|even||passes
main-ahead|main|ahead||passes
main-behind-in-github-actions|main|behind|true|passes
branch-of-an-older-line-behind|release/0.0|behind||passes
detached-behind|-|behind||passes
CASES
git remote set-url origin "$work/no-such-origin.git"
git checkout -q -B main "$formula_commit"
release "$version"
verify main-check-origin-unreachable "$(cat "$work/said")" refuses "could not fetch origin"
git checkout -q --detach "$commit"
git remote set-url origin "$source_dir"
rm -rf dist

# The day of the tag: a section still headed Unreleased makes a tarball on
# any commit but the one tagged with its version.
# heading_says DATE: CHANGELOG.md's section for the version is headed with DATE, committed.
heading_says() {
  V=$version D=$1 perl -pi -e 's/^## \[\Q$ENV{V}\E\].*$/## [$ENV{V}] - $ENV{D}/' CHANGELOG.md
  git commit -q --allow-empty -m "Heading: $1" CHANGELOG.md
}
heading_says Unreleased
release "$version"
verify undated-section-untagged "$(cat "$work/said")" grep -q "^Not for a tag yet: " "$work/said"
git tag -a -m "orvane $version" "v$version"
release "$version"
verify refuses-an-undated-section-on-its-tag "$(cat "$work/said")" refuses "not the day of its tag"
heading_says 2027-01-15
git tag -f -a -m "orvane $version" "v$version" >/dev/null
release "$version"
verify dated-section-on-its-tag "$(cat "$work/said")" succeeded_silently
heading_says 2027-02-29
release "$version"
verify refuses-a-date-that-is-no-day "$(cat "$work/said")" refuses "CHANGELOG.md:[0-9]*: .* 2027-02-29 is not a day"
git tag -d "v$version" >/dev/null
git reset -q --hard "$commit"
rm -rf dist

# --- Release notes: a version's section of the changelog, a paragraph or a
# list item a line.
# On GitHub a release's text renders every newline as a line break
# (cmark-gfm --hardbreaks), where a file in the repository lets a paragraph
# wrap. The notes must read there as their section of the changelog reads in
# the repository: with no line break that the section does not make, the
# same words in the same order, and the same headings, lists, code blocks
# and links, reference links included, whose definitions on the page may
# stand anywhere in the file.
# renders_as_its_section LABEL VERSION: those three, on CHANGELOG.md as it stands.
renders_as_its_section() {
  local label=$1 v=$2
  V=$v perl -ne '
    if (/^## /) { $in = /^## \[\Q$ENV{V}\E\]/; next }
    if (/^ {0,3}\[[^\]]+\]:\s*\S/) { push @definitions, $_; next }
    print if $in;
    END { print "\n", @definitions }
  ' CHANGELOG.md >"$work/section.md"
  scripts/release-notes.sh "$v" >"$work/notes.md" 2>&1
  cmark-gfm -e table "$work/section.md" >"$work/section.html"
  cmark-gfm -e table --hardbreaks "$work/notes.md" >"$work/notes.html"
  for rendered in section notes; do
    perl -0ne 's/<[^>]*>/ /g; print "$_\n" for split " "' "$work/$rendered.html" >"$work/$rendered.words"
    perl -0pe 's/\s+/ /g; s/> ?</>\n</g' "$work/$rendered.html" >"$work/$rendered.blocks"
  done
  verify "notes-$label-no-line-breaks" \
    "GitHub would break these lines: $(grep -c '<br />' "$work/notes.html") <br />, the section makes $(grep -c '<br />' "$work/section.html"): $(grep '<br />' "$work/notes.html" | head -n 3)" \
    [ $(($(grep -o '<br />' "$work/notes.html" | wc -l))) = $(($(grep -o '<br />' "$work/section.html" | wc -l))) ]
  verify "notes-$label-same-words" "the words differ (< the section, > the notes): $(diff "$work/section.words" "$work/notes.words" | head -n 6)" \
    cmp -s "$work/section.words" "$work/notes.words"
  verify "notes-$label-same-blocks" "the HTML differs (< the section, > the notes): $(diff "$work/section.blocks" "$work/notes.blocks" | head -n 6)" \
    cmp -s "$work/section.blocks" "$work/notes.blocks"
}
if command -v cmark-gfm >/dev/null; then
  renders_as_its_section changelog "$version"
elif [ "$(uname -s)" = Darwin ]; then
  echo "SKIP notes as GitHub renders them: cmark-gfm is not installed on this Mac"
else
  echo "FAIL notes as GitHub renders them: cmark-gfm is not installed"
  failed=$((failed + 1))
fi

cat >CHANGELOG.md <<'CHANGELOG'
# Changelog

## [Unreleased]

- Not yet.

## [2.0.0] - 2027-03-01

A paragraph that wraps
onto a second line, with a [link that
wraps](https://example.invalid/a), `code that
wraps` and <https://example.invalid/b>
on its own line.

### Added

- An entry that wraps
  onto an indented line
and onto one that is not.
  - A nested entry that
    wraps.
- An entry with a second paragraph.

  Its second paragraph
  wraps too.

      indented code
      stays as it is

- An entry with a [reference
  link][The  Ref] that wraps, and a [shortcut] one.

[shortcut]: https://example.invalid/shortcut

- An entry after a link reference.
- An entry with a fenced block:

  ```sh
  one line
  another line
  ```

1. A numbered entry that
   wraps, in 2026 or
   1986. This is no list item.
2. Another.

> A quote that
> wraps
lazily.

| A | table |
|---|-------|
| stays | as it is |

A hard break\
stays, and so does one
after two spaces.

## [1.10.0] - 2027-02-01

### Fixed

- Ten.

## [1.1.0] - 2027-01-01

## [1.0.0] - 2026-12-16

- First.
  Its second line.

[Unreleased]: https://example.invalid/compare/v1.10.0...HEAD
[1.0.0]: https://example.invalid/releases/tag/v1.0.0
[the ref]: https://example.invalid/ref
CHANGELOG
# The two spaces of a hard break, which git would show as an error here.
perl -pi -e 's/^(stays, and so does one)$/$1  /' CHANGELOG.md
# notes_are VERSION EXPECTED: release-notes.sh prints EXPECTED and a newline, nothing else.
notes_are() {
  scripts/release-notes.sh "$1" >"$work/notes" 2>"$work/said" && [ ! -s "$work/said" ] \
    && printf '%s\n' "$2" | cmp -s - "$work/notes"
}
# notes_refused VERSION: status 1, nothing on standard output, one line on standard error.
notes_refused() {
  scripts/release-notes.sh "$1" >"$work/notes" 2>"$work/said"
  [ $? = 1 ] && [ ! -s "$work/notes" ] && [ $(($(wc -l <"$work/said"))) = 1 ]
}
verify notes-between-headings "it printed: $(scripts/release-notes.sh 1.10.0 2>&1)" \
  notes_are 1.10.0 "$(printf '### Fixed\n\n- Ten.')"
verify notes-of-the-last-section "it printed: $(scripts/release-notes.sh 1.0.0 2>&1)" \
  notes_are 1.0.0 '- First. Its second line.'
for missing in 1.1.0 1.1 1.0 3.0.0; do
  verify "notes-refuse-$missing" "it printed: $(scripts/release-notes.sh "$missing" 2>&1)" \
    notes_refused "$missing"
done
if command -v cmark-gfm >/dev/null; then
  renders_as_its_section every-kind-of-block 2.0.0
  verify notes-reference-link-renders-as-a-link "$(grep -i 'ref' "$work/notes.html")" \
    grep -q '<a href="https://example.invalid/ref">reference link</a>' "$work/notes.html"
fi
# changelog_refused TEXT: status 2, nothing on standard output, one line on
# standard error that holds TEXT.
changelog_refused() {
  [ "$(cat "$work/status")" = 2 ] && [ ! -s "$work/notes" ] && [ $(($(wc -l <"$work/said"))) = 1 ] \
    && grep -q -F -- "$1" "$work/said"
}
# A changelog refused whatever the version asked for: a heading's date that
# is no day, or a version with two sections. CASES: name | a change to the
# fixture | the heading refused | what is said of it.
while IFS='|' read -r case change heading expected; do
  cp CHANGELOG.md "$work/fixture.md"
  perl -pi -e "$change" CHANGELOG.md
  line=$(grep -n -x -F -- "$heading" CHANGELOG.md | tail -n 1 | cut -d : -f 1)
  scripts/release-notes.sh 1.10.0 >"$work/notes" 2>"$work/said"
  echo $? >"$work/status"
  case $expected in
    passes) verify "notes-changelog-$case" "it said: $(cat "$work/said")" succeeded ;;
    *) verify "notes-changelog-$case" "status $(cat "$work/status"), it printed: $(cat "$work/notes" "$work/said")" \
      changelog_refused "CHANGELOG.md:$line: '$heading': $expected" ;;
  esac
  cp "$work/fixture.md" CHANGELOG.md
done <<'CASES'
month-13|s/2027-03-01/2027-13-45/|## [2.0.0] - 2027-13-45|2027-13-45 is not a day
day-32|s/2027-03-01/2027-01-32/|## [2.0.0] - 2027-01-32|2027-01-32 is not a day
february-29-of-a-common-year|s/2027-02-01/2027-02-29/|## [1.10.0] - 2027-02-29|2027-02-29 is not a day
february-29-of-a-leap-year|s/2027-02-01/2028-02-29/|## [1.10.0] - 2028-02-29|passes
a-second-section|s/^## \[1.1.0\]/## [1.10.0]/|## [1.10.0] - 2027-01-01|a second section of 1.10.0 (the first at line
CASES
git checkout -q CHANGELOG.md

# --- Latest or not: VERSION | the tags already published | what gh release edit is told.
# latest_is VERSION PUBLISHED EXPECTED
latest_is() { [ "$(printf '%s' "$2" | tr ' ' '\n' | scripts/latest-flag.sh "$1")" = "$3" ]; }
while IFS='|' read -r release published expected; do
  verify "latest-$release-after-${published:-nothing}" \
    "it printed: $(printf '%s' "$published" | tr ' ' '\n' | scripts/latest-flag.sh "$release" 2>&1)" \
    latest_is "$release" "$published" "$expected"
done <<'CASES'
1.0.0||--latest
1.1.0|v1.0.0|--latest
1.1.0|v1.1.0 v1.0.0|--latest
1.0.1|v1.1.0 v1.0.0|--latest=false
1.0.1|v1.0.0 v1.1.0|--latest=false
1.10.0|v1.9.0|--latest
1.9.1|v1.10.0|--latest=false
1.2|v1.2.0|--latest
2.0.0|nightly v1.0.0|--latest
1.0.0|nightly v10.0.0-rc1|--latest
CASES

# --- What a re-run of the publish job finds of VERSION's release, and what
# scripts/existing-release.sh makes of it. A stand-in gh answers for the
# repository, as gh does: JSON on standard output, or an error on standard
# error with status 1. It records each draft it is asked to delete.
mkdir -p "$work/bin" "$work/asset"
cat >"$work/bin/gh" <<'GH'
#!/bin/sh
case "$*" in
  "release view $GH_TAG --json databaseId,isDraft,assets") answer=$GH_VIEW ;;
  "api --paginate --slurp repos/{owner}/{repo}/releases") answer=$GH_LIST ;;
  "api --method DELETE repos/{owner}/{repo}/releases/"*)
    id=${4##*/}
    echo "$id" >>"$GH_DELETED"
    case " $GH_UNDELETABLE " in *" $id "*) answer="error:HTTP 502: Bad Gateway" ;; *) exit 0 ;; esac
    ;;
  *) echo "stand-in gh: unexpected gh $*" >&2; exit 3 ;;
esac
case $answer in
  error:*) echo "${answer#error:}" >&2; exit 1 ;;
  *) printf '%s\n' "$answer" ;;
esac
GH
chmod +x "$work/bin/gh"
asset=$work/asset/$name.tar.gz
# (verify's own "name" hides the tarball's in the functions it calls.)
asset_name=$name.tar.gz
echo "the tarball" >"$asset"
this_digest=sha256:$(sha256_of "$asset")
other_digest=sha256:$(printf '0%.0s' $(seq 64))
# releases_json view|list SPEC: what gh gives for the releases of SPEC, each
# "draft|published ID FILE...", apart by ";", a FILE "NAME=THIS|OTHER|-[:STATE]"
# (NAME this run's tarball, THIS its digest, -: no digest given, STATE
# "uploaded" unless said). view: the first, as gh release view --json gives
# it; list: all, as the REST API lists them with --paginate --slurp: one
# array a page, the first release on the first page with a draft of another
# tag, the others on the second with a published release of another tag.
releases_json() {
  FORM=$1 SPEC=$2 TAG="v$version" ASSET_NAME=$asset_name THIS=$this_digest OTHER=$other_digest perl -MJSON::PP -e '
    my @releases;
    for (split /;/, $ENV{SPEC}) {
      my ($kind, $id, @files) = split " ";
      my @assets = map {
        my ($file, $digest, $state) = /^([^=]+)=([^:]+)(?::(.*))?$/ or die "no file: $_\n";
        { name => $file eq "NAME" ? $ENV{ASSET_NAME} : $file, digest => $digest eq "-" ? undef : $ENV{$digest},
          state => $state // "uploaded", size => 12, content_type => "application/gzip" }
      } @files;
      push @releases, { id => 0 + $id, draft => $kind eq "draft" ? JSON::PP::true : JSON::PP::false,
                        assets => \@assets };
    }
    my $json = JSON::PP->new->canonical;
    if ($ENV{FORM} eq "view") {
      my $release = $releases[0];
      my @assets = map { { name => $_->{name}, digest => $_->{digest}, state => $_->{state}, size => $_->{size},
                           contentType => $_->{content_type} } } @{ $release->{assets} };
      print $json->encode({ databaseId => $release->{id}, isDraft => $release->{draft}, assets => \@assets }), "\n";
      exit;
    }
    $_->{tag_name} = $ENV{TAG} for @releases;
    my @first = ((@releases ? shift @releases : ()), { id => 90, tag_name => "v0.0.2", draft => JSON::PP::true, assets => [] });
    my @second = (@releases, { id => 1, tag_name => "v0.0.1", draft => JSON::PP::false,
                               assets => [ { name => $ENV{ASSET_NAME}, digest => $ENV{OTHER}, state => "uploaded" } ] });
    print $json->encode([ \@first, \@second ]), "\n";
  '
}
# existing_release VIEW LIST DELETIONS: the script's word and the drafts it
# deleted, or "refuses" and what it said. VIEW: "none" (gh release view says
# "release not found"), "error:TEXT" or a SPEC; LIST: "-" (no release of the
# tag), "error:TEXT", "garbage" or a SPEC; DELETIONS: the ids whose deletion
# fails.
existing_release() {
  local view=$1 list=$2 out status deleted
  case $view in
    none) view="error:release not found" ;;
    error:*) ;;
    *) view=$(releases_json view "$view") ;;
  esac
  case $list in
    -) list=$(releases_json list "") ;;
    error:*) ;;
    garbage) list="<html>Unicorn!</html>" ;;
    *) list=$(releases_json list "$list") ;;
  esac
  : >"$work/deleted"
  out=$(PATH="$work/bin:$PATH" GH_TAG="v$version" GH_VIEW=$view GH_LIST=$list GH_DELETED="$work/deleted" \
    GH_UNDELETABLE=$3 scripts/existing-release.sh "v$version" "$asset" 2>"$work/said") && status=0 || status=$?
  deleted=$(tr '\n' ' ' <"$work/deleted")
  deleted=${deleted% }
  if [ "$status" = 0 ] && [ "$(grep -c -v '^existing-release.sh: deleted the draft release [0-9]* of ' "$work/said")" = 0 ] \
    && [ $(($(wc -l <"$work/said"))) = $(($(wc -l <"$work/deleted"))) ]; then
    echo "$out, deleted: ${deleted:--}"
  elif [ "$status" = 1 ] && [ -z "$out" ]; then
    echo "refuses: $(tr '\n' ' ' <"$work/said"), deleted: ${deleted:--}"
  else
    echo "status $status, printed '$out' and '$(cat "$work/said")', deleted: ${deleted:--}"
  fi
}
# existing_release_is VIEW LIST EXPECTED DELETED: the word, or for
# "refuses:TEXT" a refusal that says TEXT, and those drafts deleted (an id
# with "!": its deletion fails).
existing_release_is() {
  local got deleted=${4//!/} undeletable='' id
  for id in $4; do
    case $id in *!) undeletable="$undeletable ${id%!}" ;; esac
  done
  got=$(existing_release "$1" "$2" "$undeletable")
  case $3 in
    refuses:*) case $got in "refuses: "*"${3#refuses:}"*", deleted: $deleted") return 0 ;; esac; return 1 ;;
    *) [ "$got" = "$3, deleted: $deleted" ] ;;
  esac
}
while IFS='|' read -r found view list expected deleted; do
  verify "existing-release-$found" "it gave: $(existing_release "$view" "$list" "")" \
    existing_release_is "$view" "$list" "$expected" "$deleted"
done <<'CASES'
not-found|none|-|none|-
published-with-this-tarball|published 3 NAME=THIS|published 3 NAME=THIS|published|-
published-with-another|published 3 NAME=OTHER|published 3 NAME=OTHER|refuses:release a new version|-
published-without-digest|published 3 NAME=-|published 3 NAME=-|refuses:digest GitHub did not give|-
published-and-a-leftover-draft|published 3 NAME=THIS|published 3 NAME=THIS;draft 9|published|9
draft-with-this-tarball|draft 7 NAME=THIS|draft 7 NAME=THIS|draft|-
draft-with-another|draft 7 NAME=OTHER|draft 7 NAME=OTHER|none|7
empty-draft|draft 7|draft 7|none|7
draft-without-digest|draft 7 NAME=-|draft 7 NAME=-|none|7
draft-with-a-part|draft 7 NAME=-:starter|draft 7 NAME=-:starter|none|7
draft-with-more-files|draft 7 NAME=THIS notes.txt=OTHER|draft 7 NAME=THIS notes.txt=OTHER|none|7
draft-listed-but-not-found|none|draft 7 NAME=THIS|draft|-
draft-found-but-not-listed|draft 7 NAME=THIS|-|draft|-
two-drafts|draft 7|draft 7;draft 9 NAME=THIS|draft|7
two-drafts-neither-whole|draft 9 NAME=-|draft 7;draft 9 NAME=-|none|7 9
a-deletion-fails|draft 7|draft 7|refuses:could not delete the draft release 7|7!
gh-fails-otherwise|error:HTTP 502: Bad Gateway (https://api.github.com/graphql)|draft 7 NAME=THIS|refuses:HTTP 502|-
list-fails|none|error:HTTP 502: Bad Gateway (https://api.github.com/repos/orvane/orvane/releases?per_page=100)|refuses:could not list the releases|-
list-unreadable|none|garbage|refuses:can be read|-
CASES

# --- Every kind of release, in one story, on a stand-in remote, as
# docs/releases.md has it. A maintainer's steps are the page's: its edits
# (the changelog, the manual page's date, the version, a fix) done here as
# it says, its commands run as they stand, its made-up versions standing for
# the story's. What the release workflow does for a tag is played by the
# scripts its jobs run:
#   1. VERSION (1.0.0) from one clone, a fix pushed after its tag, then its
#      formula commit;
#   2. the next line (1.1.0) from a second clone made before that commit,
#      whose formula commit never lands: its run failed for good;
#   3. 1.1.1 in its place ("A new version after a failed one"), and its
#      formula commit;
#   4. 1.0.1 on release/1.0 cut at v1.0.0 ("A patch of an older version")
#      from the first clone, then 1.0.2 on that branch from a clone without
#      it; the formula stays at 1.1.1, Latest with 1.1.1.
# What release.sh, latest-flag.sh and point-formula.sh said for each version
# is printed as the story's record.
# page_blocks SECTION: the sh blocks of SECTION of the page in turn, each
# after the number of its step and a newline, and ended by a NUL.
page_blocks() {
  SECTION=$1 perl -ne '
    $in = ($_ eq "## $ENV{SECTION}\n") if /^## /;
    next unless $in;
    $step = $1 if /^(\d+)\. /;
    if (defined $block) {
      if (/^\s*```\s*$/) { print "$step\n$block\0"; undef $block } else { s/^\Q$indent\E//; $block .= $_ }
    } elsif (/^(\s*)```sh\s*$/) {
      ($indent, $block) = ($1, "");
    }
  ' "$work/repo/docs/releases.md"
}
# release_edits VERSION DATE: the changelog, the manual page's date and the
# version for a release on the day DATE (YYYY-MM-DD).
release_edits() {
  V=$1 D=$2 perl -0pi -e '
    s/^## \[\Q$ENV{V}\E\] - Unreleased$/## [$ENV{V}] - $ENV{D}/m
      or /^## \[\Q$ENV{V}\E\] - $ENV{D}$/m
      or s/^## \[Unreleased\]$/## [$ENV{V}] - $ENV{D}/m or die "no section to date\n";
    s{^(\[[^\]]+\]: )}{[$ENV{V}]: https://github.com/orvane/orvane/releases/tag/v$ENV{V}\n$1}m
      unless /^\[\Q$ENV{V}\E\]: /m;
  ' CHANGELOG.md &&
    D=$2 perl -pi -e '
      my ($y, $m, $d) = split /-/, $ENV{D};
      my $month = (qw(January February March April May June July August September October November
                      December))[$m - 1];
      s/^\.Dd .*/.Dd $month ${\ (0 + $d)}, $y/;
    ' orvane.1 &&
    V=$1 perl -pi -e 's/^(project\(orvane VERSION )[0-9.]+/$1$ENV{V}/' CMakeLists.txt
}
# commit_a_fix TEXT: a commit whose change is a line of the changelog, under
# a new "## [Unreleased]" at the top (none is there once a version is dated).
commit_a_fix() {
  E=$1 perl -0pi -e 's/^## \[/## [Unreleased]\n\n### Fixed\n\n- $ENV{E}\n\n## [/m' CHANGELOG.md \
    && git commit -q -am "$1"
}
# section_to_main VERSION: main's CHANGELOG.md gains the section of VERSION as
# its tag has it, in the order of versions (above the first section of a
# lower one), and its link at the foot.
section_to_main() {
  git show "v$1:CHANGELOG.md" >"$work/tagged-changelog" \
    && V=$1 TAGGED=$work/tagged-changelog perl -I scripts -0pi -e '
      require "versions.pl";
      open(my $tagged, "<", $ENV{TAGGED}) or die "$ENV{TAGGED}: $!\n";
      my ($section) = do { local $/; <$tagged> } =~ /^(## \[\Q$ENV{V}\E\] .*?)^## /ms
        or die "no section of $ENV{V} at its tag\n";
      my $placed;
      s{^(## \[([0-9.]+)\] )}{!$placed && newer($ENV{V}, $2) ? do { $placed = 1; "$section$1" } : $1}gme;
      $placed or die "no section of a version below $ENV{V}\n";
      s{^(\[[^\]]+\]: )}{[$ENV{V}]: https://github.com/orvane/orvane/releases/tag/v$ENV{V}\n$1}m;
    ' CHANGELOG.md
}
# record VERSION WHO: what WHO said for VERSION, from standard input, goes
# on the story's record, on one line (release.sh's lines for the formula,
# which repeat its SHA-256, left out).
record() {
  local said
  said=$(sed -e '/^Once published/,$d' -e '/^$/d' -e 's/^ *//' | tr '\n' '|')
  said=${said%|}
  echo "$1, $2: ${said//|/ / }" >>"$work/story"
}
# follow SECTION VERSION DATE CLONE: the steps of the page's SECTION in
# CLONE for VERSION, released on DATE; says which failed, and what it said,
# when one does. The page's 1.1.0 (Each release), or 1.0.1, release/1.0
# and v1.0.0 (a patch), stand for VERSION, its line and the line's first
# tag; of a patch's two ways onto its branch, the first patch of a line
# takes the one that cuts it, a later patch the other.
follow() {
  local section=$1 v=$2 clone=$4 blocks=0 step block line=${2%.*}
  while IFS= read -r -d '' block; do
    blocks=$((blocks + 1))
    step=${block%%$'\n'*}
    block=${block#*$'\n'}
    if [ "$section" = "Each release" ]; then
      block=${block//1.1.0/$v}
    else
      block=${block//1.0.1/$v}
      block=${block//release\/1.0/release\/$line}
      block=${block//v1.0.0/v$line.0}
      case $block in
        *"git switch -c "*) [ "$v" = "$line.1" ] || continue ;;
        *"git switch release/"*) [ "$v" != "$line.1" ] || continue ;;
      esac
    fi
    case $block in
      *"'Version "*)
        (cd "$clone" && { [ "$section" = "Each release" ] || commit_a_fix "A fix of $line, for $v."; } \
          && release_edits "$v" "$3") >"$work/step" 2>&1 \
          || { echo "the edits before the commit of step $step failed: $(cat "$work/step")"; return 1; } ;;
      *"'Changelog: "*)
        (cd "$clone" && section_to_main "$v") >"$work/step" 2>&1 \
          || { echo "the copy of the section before step $step failed: $(cat "$work/step")"; return 1; } ;;
    esac
    if ! (cd "$clone" && bash -e -c "$block") >"$work/step" 2>&1; then
      echo "step $step of \"$section\" failed:"
      echo "$block"
      echo "It said: $(cat "$work/step")"
      return 1
    fi
    case $block in
      *scripts/release.sh*) sed -n '/^dist\/orvane-/,$p' "$work/step" | record "$v" "release.sh (step $step)" ;;
    esac
  done < <(page_blocks "$section")
  [ "$blocks" -gt 0 ] || { echo "docs/releases.md's \"$section\" has no sh block"; return 1; }
}
# clone_of REMOTE DIR: a maintainer's clone.
clone_of() {
  git clone -q "$1" "$2" && git -C "$2" config user.name "orvane release test" \
    && git -C "$2" config user.email release-test@orvane.invalid
}
# named_by_formula: the release that the formula on the remote's main names.
named_by_formula() {
  git -C "$remote" show main:Formula/orvane.rb | sed -n 's|^  url ".*/releases/download/v\([0-9.]*\)/.*|\1|p'
}
# release_workflow VERSION LATEST NAMED [never]: the release workflow of the
# tag vVERSION. tarball: release.sh on the tag, under GitHub Actions as
# there; publish: latest-flag.sh against the releases published before, to
# say LATEST; formula: point-formula.sh on main, committed and pushed if it
# changed anything, after which the formula names NAMED (never: the job
# never pushed).
release_workflow() {
  local v=$1 sha256 latest
  rm -rf "$work/workflow"
  clone_of "$remote" "$work/workflow" || return 1
  (cd "$work/workflow" && git checkout -q "v$v" && GITHUB_ACTIONS=true scripts/release.sh "$v") >"$work/job" 2>&1 \
    || { echo "the tarball job failed: $(cat "$work/job")"; return 1; }
  record "$v" "release.sh (the tarball job)" <"$work/job"
  sha256=$(sed -n 's/^SHA-256 //p' "$work/job")
  latest=$(cd "$work/workflow" && scripts/latest-flag.sh "$v" <"$work/published" 2>&1)
  echo "$latest (published: $(tr '\n' ' ' <"$work/published"))" | record "$v" latest-flag.sh
  [ "$latest" = "$2" ] || { echo "latest-flag.sh said $latest, not $2"; return 1; }
  echo "v$v" >>"$work/published"
  if [ "${4:-}" = never ]; then
    echo "(the formula job never pushed)" | record "$v" point-formula.sh
  else
    (cd "$work/workflow" && git checkout -q main && scripts/point-formula.sh "$v" "$sha256") >"$work/job" 2>&1 \
      || { echo "point-formula.sh failed: $(cat "$work/job")"; return 1; }
    record "$v" "point-formula.sh (the formula job)" <"$work/job"
    (cd "$work/workflow" && { git diff --quiet -- Formula/orvane.rb \
      || { git commit -q -m "Formula: orvane $v" Formula/orvane.rb && git push -q origin HEAD:refs/heads/main; }; }) \
      || { echo "the formula job could not commit"; return 1; }
  fi
  [ "$(named_by_formula)" = "$3" ] || { echo "the formula on main names $(named_by_formula), not $3"; return 1; }
}
# every_release: the whole story; says where it stopped when it does.
every_release() {
  local minor fixed patch later line=${version%.*}
  minor=$(echo "$version" | awk -F. '{ print $1 "." $2 + 1 ".0" }')
  fixed=${minor%.*}.1
  patch=$line.$((${version##*.} + 1))
  later=$line.$((${version##*.} + 2))
  remote=$work/remote.git
  : >"$work/published"
  git init -q --bare "$remote" && git -C "$remote" symbolic-ref HEAD refs/heads/main \
    && git -C "$work/repo" push -q "$remote" "$commit:refs/heads/main" || { echo "no stand-in remote"; return 1; }
  clone_of "$remote" "$work/first" || return 1
  follow "Each release" "$version" 2027-01-15 "$work/first" || { echo "(releasing $version)"; return 1; }
  (cd "$work/first" && commit_a_fix "A fix after $version." && git push -q origin HEAD) \
    || { echo "no commit after the tag"; return 1; }
  clone_of "$remote" "$work/second" || return 1
  release_workflow "$version" --latest "$version" || { echo "(the workflow of $version)"; return 1; }

  follow "Each release" "$minor" 2027-03-01 "$work/second" || { echo "(releasing $minor)"; return 1; }
  [ "$(git -C "$remote" rev-parse "v$minor^{commit}")" = "$(git -C "$remote" rev-parse main)" ] \
    || { echo "v$minor is not main's tip"; return 1; }
  git -C "$remote" log --format=%s main | grep -q -x "Formula: orvane $version" \
    || { echo "main lost the formula commit of $version"; return 1; }
  release_workflow "$minor" --latest "$version" never || { echo "(the workflow of $minor)"; return 1; }

  (cd "$work/second" && commit_a_fix "A fix after $minor." && git push -q origin HEAD) \
    || { echo "no commit after the tag of $minor"; return 1; }
  follow "Each release" "$fixed" 2027-04-01 "$work/second" || { echo "(releasing $fixed)"; return 1; }
  release_workflow "$fixed" --latest "$fixed" || { echo "(the workflow of $fixed)"; return 1; }

  follow "A patch of an older version" "$patch" 2027-04-15 "$work/first" || { echo "(releasing $patch)"; return 1; }
  release_workflow "$patch" --latest=false "$fixed" || { echo "(the workflow of $patch)"; return 1; }
  clone_of "$remote" "$work/third" || return 1
  follow "A patch of an older version" "$later" 2027-05-01 "$work/third" || { echo "(releasing $later)"; return 1; }
  release_workflow "$later" --latest=false "$fixed" || { echo "(the workflow of $later)"; return 1; }

  # On the remote: the branch of the line ends at its last tag, and main's
  # changelog holds every release, each section giving the notes its tag gave.
  [ "$(git -C "$remote" rev-parse "v$later^{commit}")" = "$(git -C "$remote" rev-parse "release/$line")" ] \
    || { echo "v$later is not the tip of release/$line"; return 1; }
  git -C "$work/third" pull -q --ff-only || { echo "no pull of main"; return 1; }
  for v in "$later" "$patch" "$fixed" "$minor" "$version"; do
    (cd "$work/third" && git checkout -q "v$v" && scripts/release-notes.sh "$v") >"$work/tagged-notes" 2>&1 \
      && (cd "$work/third" && git checkout -q main && scripts/release-notes.sh "$v") >"$work/main-notes" 2>&1 \
      || { echo "no notes of $v on main or at its tag: $(cat "$work/tagged-notes" "$work/main-notes")"; return 1; }
    cmp -s "$work/tagged-notes" "$work/main-notes" \
      || { echo "main's notes of $v differ from its tag's: $(diff "$work/tagged-notes" "$work/main-notes")"; return 1; }
  done
  grep -F -e "## [$fixed]" -e "## [$minor]" -e "## [$later]" -e "## [$patch]" -e "## [$version]" \
    "$work/third/CHANGELOG.md" >"$work/headings"
  printf '## [%s] - %s\n' "$fixed" 2027-04-01 "$minor" 2027-03-01 "$later" 2027-05-01 "$patch" 2027-04-15 \
    "$version" 2027-01-15 | cmp -s - "$work/headings" \
    || { echo "main's changelog is not in the order of versions: $(cat "$work/headings")"; return 1; }
}
: >"$work/story"
every_release >"$work/every-release" 2>&1
echo $? >"$work/status"
verify every-release-from-the-page "$(cat "$work/every-release")" succeeded
echo "The story of every release, as it went:"
sed 's/^/  /' "$work/story"
cd "$work/repo" || exit 1

# --- Three runs, one tarball.
release "$version"
if [ "$(cat "$work/status")" != 0 ]; then
  echo "FAIL release: $(cat "$work/said")"
  echo "0 passed, 1 failed"
  exit 1
fi
cp "$tarball" "$work/first.tar.gz"
sha256=$(sha256_of "$tarball")
verify prints-the-sha256 "it said: $(cat "$work/said")" grep -q "^SHA-256 $sha256$" "$work/said"
verify changes-nothing-else "it changed: $(git status --short)" [ -z "$(git status --porcelain)" ]
# A second later: a tarball that took its time stamps from the clock differs.
sleep 1
release "$version"
verify second-run-same-bytes "the second run's tarball differs" cmp -s "$work/first.tar.gz" "$tarball"
# What CI runs on the Linux and the macOS tarball: the same bytes pass; a
# tarball gzipped by another gzip fails, and is told apart from one whose
# members differ.
# compare A B: like release, for scripts/compare-tarballs.sh.
compare() {
  scripts/compare-tarballs.sh "$@" >"$work/said" 2>&1
  echo $? >"$work/status"
}
compare "$work/first.tar.gz" "$tarball"
verify compare-same-bytes "it said: $(cat "$work/said")" succeeded
gzip -dc "$tarball" | gzip -9 -n >"$work/regzipped.tar.gz"
compare "$tarball" "$work/regzipped.tar.gz"
verify compare-another-gzip "it said: $(cat "$work/said")" refuses "the gzip stream"
compare "$tarball" "$work/missing.tar.gz"
refused_missing() { [ "$(cat "$work/status")" = 2 ] && grep -q "cannot read $work/missing.tar.gz" "$work/said"; }
verify compare-refuses-a-missing-tarball "status $(cat "$work/status"), it said: $(cat "$work/said")" \
  refused_missing

# --- The formula, pointed at the tarball as the release workflow does once
# it is published, and committed: the tarball stays the same bytes.
# point VERSION SHA256: like release, for scripts/point-formula.sh.
point() {
  scripts/point-formula.sh "$@" >"$work/said" 2>&1
  echo $? >"$work/status"
}
point "$version" "$sha256"
verify point-formula "it said: $(cat "$work/said")" succeeded
cp Formula/orvane.rb "$work/formula.rb"
git commit -q --allow-empty -m "Formula: orvane $version" Formula/orvane.rb
release "$version"
verify same-bytes-after-formula-commit "the tarball differs once the formula is committed" \
  cmp -s "$work/first.tar.gz" "$tarball"
# A re-run of the release workflow changes nothing.
point "$version" "$sha256"
verify point-formula-again-changes-nothing "it said: $(cat "$work/said"); $(git diff)" git diff --quiet
# Nor does a re-run of an older release's workflow.
point 0.0.1 "$(printf '0%.0s' $(seq 64))"
verify point-formula-keeps-a-newer-release "it said: $(cat "$work/said"); $(git diff)" git diff --quiet
# Versions compare by number, not as text: 1.10.0 follows 1.9.0, and a
# re-run of 1.9.0's workflow leaves 1.10.0 in place.
point 1.9.0 "$(printf '9%.0s' $(seq 64))"
point 1.10.0 "$(printf 'a%.0s' $(seq 64))"
point 1.9.0 "$(printf '9%.0s' $(seq 64))"
verify point-formula-compares-versions-by-number "it said: $(cat "$work/said"); $(grep '^  url' Formula/orvane.rb)" \
  grep -q '/v1\.10\.0/orvane-1\.10\.0\.tar\.gz"$' Formula/orvane.rb
git checkout -q Formula/orvane.rb

# --- The formula it wrote.
if command -v ruby >/dev/null; then
  verify formula-parses "$(ruby -c "$work/formula.rb" 2>&1)" parses_as_ruby "$work/formula.rb"
else
  echo "(no ruby here: the formula's syntax is checked by brew style in CI)"
fi
verify formula-url "no release url" grep -q \
  "^  url \"https://github.com/orvane/orvane/releases/download/v$version/$name.tar.gz\"$" "$work/formula.rb"
verify formula-sha256 "not the tarball's SHA-256" grep -q "^  sha256 \"$sha256\"$" "$work/formula.rb"
verify formula-head "no head line" grep -q '^  head "https://github.com/orvane/orvane.git", branch: "main"$' \
  "$work/formula.rb"
verify formula-license "no license line" grep -q '^  license "MIT"$' "$work/formula.rb"

# --- What the tarball holds.
tar -tzf "$tarball" >"$work/listing"
verify one-top-folder "$(grep -v "^$name/" "$work/listing" | head -n 3)" all_under "$name/" "$work/listing"
left_out="^$name/(Formula|\.github|\.ci|bench|tests/release|\.gitignore)(/|$)|/(release|release-notes|latest-flag|compare-tarballs|point-formula|existing-release)\.sh$|/versions\.pl$"
verify leaves-out "$(grep -E "$left_out" "$work/listing")" lacks "$left_out" "$work/listing"

# --- A user's build from the tarball, with no .git anywhere above it.
mkdir "$work/unpacked" && tar -xzf "$tarball" -C "$work/unpacked"
cd "$work/unpacked/$name" || exit 1
if cmake --preset release >"$work/build.log" 2>&1 && cmake --build --preset release >>"$work/build.log" 2>&1 \
  && cmake --install build-release --prefix "$work/prefix" >>"$work/build.log" 2>&1; then
  passed=$((passed + 1))
  echo content >"$work/plain.txt"
  verify installed-orvane-answers "it printed: $("$work/prefix/bin/orvane" --status "$work/plain.txt" 2>&1)" \
    [ "$("$work/prefix/bin/orvane" --status "$work/plain.txt")" = \
      "$(printf 'ICLOUD_MANAGED=false\nDOWNLOAD_STATUS=Unavailable')" ]
  verify installed-man-page-names-the-version "$(grep '^\.Os' "$work/prefix/share/man/man1/orvane.1")" \
    grep -q "^\.Os orvane $version$" "$work/prefix/share/man/man1/orvane.1"
  verify installed-completions "$(cd "$work/prefix" && find share -path '*completion*' -o -path '*site-functions*')" \
    completions_installed "$work/prefix/share"
  verify user-build-has-no-tests "BUILD_TESTING is not OFF" \
    grep -q '^BUILD_TESTING:BOOL=OFF$' build-release/CMakeCache.txt
else
  echo "FAIL build-from-tarball: configure, build or install failed:"
  cat "$work/build.log"
  failed=$((failed + 1))
fi

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
