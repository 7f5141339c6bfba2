#!/bin/bash
# program_test.sh PROGRAM pty|tcp [OPTIONS...]
#
# What every standalone simulator promises on its command line: --help prints
# the usage on standard output and exits 0; an unknown option prints the usage
# on standard error, naming the option, and exits 2; started with OPTIONS, the first line on
# standard output is exactly the address a host uses (pty: the path of a
# character device; tcp: host:port accepting connections), and SIGTERM ends it
# with exit status 0.
set -u
program=$1
kind=$2
shift 2
name=$(basename "$program")
work=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null; rm -rf "$work"' EXIT

fail() {
  echo "$name: $*" >&2
  for f in "$work"/*; do
    [ -s "$f" ] && { echo "--- $(basename "$f"):" >&2; cat "$f" >&2; }
  done
  exit 1
}

"$program" --help >"$work/help.out" 2>"$work/help.err"
status=$?
[ "$status" -eq 0 ] || fail "--help exited with $status"
grep -q "^usage: $name " "$work/help.out" || fail "--help did not print the usage on stdout"
[ -s "$work/help.err" ] && fail "--help wrote to stderr"

"$program" --no-such-option >"$work/bad.out" 2>"$work/bad.err"
status=$?
[ "$status" -eq 2 ] || fail "an unknown option exited with $status, not 2"
[ -s "$work/bad.out" ] && fail "an unknown option wrote to stdout"
grep -q "^usage: $name " "$work/bad.err" || fail "an unknown option did not print the usage on stderr"
grep -q -e "--no-such-option" "$work/bad.err" || fail "an unknown option was refused without naming it"
rm -f "$work"/help.* "$work"/bad.*

: >"$work/stdout"
"$program" "$@" >"$work/stdout" 2>"$work/stderr" &
pid=$!
for ((tries = 0; $(wc -l <"$work/stdout") < 1; tries++)); do
  kill -0 "$pid" 2>/dev/null || fail "exited before printing its address"
  [ "$tries" -lt 200 ] || fail "printed no address line within 10 s"
  sleep 0.05
done
address=$(head -n 1 "$work/stdout")
case "$kind" in
  pty)
    [[ "$address" == /* && -c "$address" ]] || fail "first line '$address' is not a character device"
    ;;
  tcp)
    [[ "$address" =~ ^([0-9.]+):([0-9]+)$ ]] || fail "first line '$address' is not host:port"
    exec 3<>"/dev/tcp/${BASH_REMATCH[1]}/${BASH_REMATCH[2]}" || fail "$address accepts no connection"
    exec 3>&-
    ;;
  *) fail "unknown kind $kind" ;;
esac

kill -TERM "$pid"
for ((tries = 0; ; tries++)); do
  kill -0 "$pid" 2>/dev/null || break
  [ "$tries" -lt 200 ] || fail "still running 10 s after SIGTERM"
  sleep 0.05
done
wait "$pid"
status=$?
pid=""
[ "$status" -eq 0 ] || fail "exited with $status after SIGTERM"
echo "$name: ok ($address)"
