#!/usr/bin/env bash
# The Mac check's recorder of orvane's platform calls (mac-check/check_recorder.mm),
# built against GNUstep, in the real orvane beside the stand-in's own record
# (slow_reads.c), both loaded by the check's runner as the check loads them. For
# each command: the recorder's calls are the calls orvane made, in its
# order, with the platform's answers; the two records agree; each read's
# stamps hold the stand-in's slow read whole (300 ms); and they share one
# time axis with the runner's stamps of orvane's lines. A request that reads
# resource values inside itself (SELFTEST_NESTED_READ=1) adds no call to
# either record: the recorder records orvane's own calls, the outermost on
# their thread. Then the recorder's proof, which the check's program makes
# before any case (mac_check prove), finds that the recorder works for both
# calls, and that it does not where nothing is recorded
# (SELFTEST_RECORDER=off) and where the loader stops orvane
# (SELFTEST_RECORDER=halts), which it then sets aside.
# Linux only: the stand-in's extended attributes.
#
#   tests/mac/selftest/recorder.sh path/to/orvane path/to/slow_reads.so path/to/check_recorder.so \
#     path/to/mac_check_runner path/to/mac_check_tools path/to/mac_check
set -u
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
orvane=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
slow_reads=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
recorder=$(cd "$(dirname "$3")" && pwd)/$(basename "$3"):$slow_reads
runner=$(cd "$(dirname "$4")" && pwd)/$(basename "$4")
tools=$(cd "$(dirname "$5")" && pwd)/$(basename "$5")
program=$(cd "$(dirname "$6")" && pwd)/$(basename "$6")
# The helper, played, whose reading of the local file the proof's read must return.
helper=$repo/tests/mac/selftest/helper.sh
local_dir=$(mktemp -d "${TMPDIR:-/tmp}/orvane-recorder.XXXXXX")
trap 'rm -rf "$local_dir"' EXIT

quick=30
# Every read of the status takes 300 ms, in orvane alone (the only process
# that loads slow_reads.so here).
export SELFTEST_READ_MS=300

passed=0 failed=0
pass() { passed=$((passed + 1)); }
# fail NAME WHY...: NAME failed; the words of WHY, joined.
fail() {
  local name=$1
  shift
  echo "FAIL   $name: $*"
  failed=$((failed + 1))
}

# recorded COMMAND...: COMMAND through the check's runner, both recorders
# inserted; its calls in $local_dir/calls, on the runner's axis, and the
# moments of its first and last line in first_ms and last_ms.
recorded() {
  local word
  : >"$local_dir/calls"
  first_ms=- last_ms=-
  for word in $("$runner" --recorder "$recorder" --calls "$local_dir/calls" --limit "$quick" \
      --out "$local_dir/out" --err "$local_dir/err" -- "$@"); do
    case $word in
      first_ms=*) first_ms=${word#*=} ;;
      last_ms=*) last_ms=${word#*=} ;;
    esac
  done
}

# load_calls FILE: the recorder's calls in FILE (layer objc), in the order
# they began: call_kind, call_end and call_result, and call_count.
load_calls() {
  local layer kind end result
  call_kind=() call_end=() call_result=() call_count=0
  while read -r layer kind _ end result; do
    [ "$layer" = objc ] || continue
    call_kind[call_count]=$kind
    call_end[call_count]=$end
    call_result[call_count]=$result
    call_count=$((call_count + 1))
  done <"$1"
}

# item KIND: a path, afresh: an evicted file in iCloud (refused: one whose
# download the platform refuses), a local file, or nothing there.
item() {
  local path="$local_dir/item-$1"
  rm -f "$path"
  case $1 in
    evicted | refused)
      echo content >"$path"
      setfattr -n user.orvane.ubiquitous -v 1 "$path"
      setfattr -n user.orvane.downloading-status -v not-downloaded "$path"
      [ "$1" = evicted ] || setfattr -n user.orvane.download-refusal -v "not now" "$path"
      ;;
    local) echo content >"$path" ;;
  esac
  echo "$path"
}

# download_after_the_request FILE: the sync service, played: FILE reads as
# current a second after its download is requested (orvane's first read
# after the request ends about 0.3 s after it, its next begins 2 s later).
download_after_the_request() {
  local tries=0
  until [ "$(getfattr --only-values -n user.orvane.download-requested "$1" 2>/dev/null)" = 1 ]; do
    tries=$((tries + 1))
    [ "$tries" -lt 400 ] || return
    sleep 0.05
  done
  sleep 1
  setfattr -n user.orvane.downloading-status -v current "$1"
}

# The calls as words KIND:RESULT, the status without its common prefix.
calls_seen() {
  local i=0 seen=
  while [ "$i" -lt "$call_count" ]; do
    seen="$seen${seen:+,}${call_kind[i]}:${call_result[i]#NSURLUbiquitousItemDownloadingStatus}"
    i=$((i + 1))
  done
  echo "$seen"
}

# Each row: the case, the item, orvane's command, the stand-in's setting for
# it (- for none), the recorder's calls, and the reads and requests the two
# records agree on (- where the stand-in saw nothing: a read of a missing
# file reads nothing, and with one record alone there is nothing to
# compare; a refused request the stand-in records as refused).
cases='
status-evicted    evicted  --status             -                      read:NotDownloaded                                                    1,0
request-evicted   evicted  --request-download   -                      request:accepted                                                      0,1
request-local     local    --request-download   -                      request:refused                                                       0,1
status-missing    missing  --status             -                      read:failed                                                           -
wait-refused      refused  --download-and-wait  -                      read:NotDownloaded,request:refused                                    1,1
wait-evicted      evicted  --download-and-wait  -                      read:NotDownloaded,request:accepted,read:NotDownloaded,read:Current   3,1
wait-nested-read  evicted  --download-and-wait  SELFTEST_NESTED_READ=1 read:NotDownloaded,request:accepted,read:NotDownloaded,read:Current   3,1
'
while read -r name kind command setting want agreed; do
  [ -n "$name" ] || continue
  [ "$setting" = - ] || export "${setting?}"
  path=$(item "$kind")
  service=
  if [ "$command" = --download-and-wait ] && [ "$kind" = evicted ]; then
    download_after_the_request "$path" &
    service=$!
  fi
  recorded "$orvane" "$command" "$path"
  [ -z "$service" ] || wait "$service"
  [ "$setting" = - ] || unset "${setting%%=*}"
  load_calls "$local_dir/calls"
  seen=$(calls_seen)
  if [ "$seen" = "$want" ]; then pass; else fail "$name" "the recorder saw $seen, not $want"; fi
  agreement=$("$tools" recorders-agree "$local_dir/calls")
  case $agreed:$agreement in
    -:) pass ;;
    *,*:"agree ${agreed%,*} ${agreed#*,}") pass ;;
    *) fail "$name" "the two records: \"$agreement\" (where $agreed was expected)" ;;
  esac
  # The request's own read was made: the row shows what it says.
  if [ "$setting" = SELFTEST_NESTED_READ=1 ]; then
    if [ "$(getfattr --only-values -n user.orvane.read-inside-the-request "$path" 2>/dev/null)" = 1 ]; then
      pass
    else
      fail "$name" "the request read no resource values inside itself"
    fi
  fi
  # The whole call, in both records: the stand-in's 300 ms wait included.
  short=$(awk '$2 == "read" && $5 != "failed" && $4 - $3 < 300' "$local_dir/calls")
  if [ -z "$short" ]; then pass; else fail "$name" "a read shorter than the stand-in's 300 ms: $short"; fi
  # One time axis: the acceptance line after the request's end, the
  # completion after the last read's end, and soon.
  if [ "$name" = wait-evicted ] && [ "$seen" = "$want" ]; then
    if [ "$first_ms" -ge "${call_end[1]}" ] && [ "$last_ms" -ge "${call_end[3]}" ] \
      && [ "$last_ms" -le $((call_end[3] + 1000)) ]; then
      pass
    else
      fail "$name" "the lines at $first_ms and $last_ms ms, the request's end at ${call_end[1]} ms and the last read's at ${call_end[3]} ms"
    fi
  fi
  echo "$name: $seen; $agreement; lines at $first_ms and $last_ms ms"
  sed -n 's/^/    /p' "$local_dir/calls"
done <<EOF
$cases
EOF

# The two records compared where no run here can show it: calls a
# millisecond apart, a failed read just before another, a read that holds
# two of the stand-in's, a result that differs, a refused request that the
# stand-in saw, and a read of the stand-in's outside every call. Each row:
# the case, the record (calls joined by ",", their words by "|"), and the
# reads and requests agreed on, or disagree.
records='
apart-by-1-ms     objc|read|82|82|C,standin|read|82|82|C,objc|read|83|83|C,standin|read|83|83|C  2,0
failed-then-read  objc|read|82|82|failed,objc|read|83|83|C,standin|read|83|83|C                   2,0
two-in-one        objc|read|10|20|C,standin|read|11|15|C,standin|read|16|19|C                     disagree
another-result    objc|read|10|20|C,standin|read|11|19|D                                          disagree
refused-but-seen  objc|request|10|20|refused,standin|request|11|19|accepted                       disagree
read-outside      objc|read|10|20|C,standin|read|11|19|C,standin|read|30|31|C                     disagree
'
while read -r name record verdict; do
  [ -n "$name" ] || continue
  printf '%s\n' "$record" | tr ',|' '\n ' \
    | sed -e 's/ C$/ NSURLUbiquitousItemDownloadingStatusCurrent/' \
      -e 's/ D$/ NSURLUbiquitousItemDownloadingStatusDownloaded/' >"$local_dir/record"
  said=$("$tools" recorders-agree "$local_dir/record")
  case $verdict:$said in
    *,*:"agree ${verdict%,*} ${verdict#*,}") pass ;;
    disagree:"disagree "*) pass ;;
    *) fail "$name" "said \"$said\", not $verdict" ;;
  esac
  echo "$name: $said"
done <<EOF
$records
EOF

# The recorder's proof, as the check's program makes it before any case:
# NAME, its output in NAME.out and what it found (proven or unproven, then
# why) in proven and why.
proof() {
  mkdir -p "$local_dir/$1"
  "$program" prove --orvane "$orvane" --helper "$helper" --recorder "$recorder" --layer objc \
    --local-dir "$local_dir/$1" --record-dir "$local_dir/$1/record" --counts "$local_dir/$1/counts" \
    --quick "$quick" >"$local_dir/$1.out" 2>&1
  cat "$local_dir/$1.out"
  proven='' why=''
  { IFS= read -r proven && IFS= read -r why; } <"$local_dir/$1/recorder-proof"
}
proof proof-works
if [ "$proven" = proven ] && grep -q -x '       (the two recorders agree: 1 reads, 0 requests)' "$local_dir/proof-works.out" \
  && grep -q -x '       (the two recorders agree: 0 reads, 1 requests)' "$local_dir/proof-works.out"; then
  pass
else
  fail prove-recorder "it does not work ($why), or no word that the two records agree on both calls"
fi
# A recorder that records nothing, and one that the loader cannot load,
# which stops orvane: the proof fails, says the loader's words, and makes no
# request once the read has failed it (its runs' record folders).
for setting in off halts; do
  export SELFTEST_RECORDER=$setting
  proof "proof-$setting"
  unset SELFTEST_RECORDER
  if [ -e "$local_dir/proof-$setting/record/03-proof-request" ]; then
    fail "prove-recorder-$setting" "a request made after the read failed the proof"
  fi
  case $setting:$proven:$why in
    off:unproven:*"nothing was recorded "*) pass ;;
    halts:unproven:*"(exit 134): nothing was recorded "*)
      if grep -q "^         (orvane's first line on standard error: \"dyld\[" "$local_dir/proof-$setting.out"; then
        pass
      else
        fail prove-recorder-that-halts-orvane "no word of the loader's line"
      fi
      ;;
    *) fail "prove-recorder-$setting" "$proven ($why)" ;;
  esac
done

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
