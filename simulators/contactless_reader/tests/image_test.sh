#!/bin/bash
# image_test.sh FERRUND-SIM
#
# ferrund-sim's card image: a new file gets the factory card at exit; an
# existing image is loaded and written back unchanged when nothing wrote to
# the card; an image whose size does not fit the chosen card is refused.
set -u
program=$1
work=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null; rm -rf "$work"' EXIT

fail() {
  echo "image_test: $*" >&2
  exit 1
}

# Starts the simulator with the given options, waits for its device line,
# stops it with SIGTERM and returns its exit status.
run_and_stop() {
  : >"$work/stdout"
  "$program" "$@" >"$work/stdout" 2>"$work/stderr" &
  pid=$!
  for ((tries = 0; $(wc -l <"$work/stdout") < 1; tries++)); do
    kill -0 "$pid" 2>/dev/null || { wait "$pid"; local status=$?; pid=""; return $status; }
    [ "$tries" -lt 200 ] || fail "no device line within 10 s"
    sleep 0.05
  done
  kill -TERM "$pid"
  wait "$pid"
  local status=$?
  pid=""
  return $status
}

run_and_stop --image "$work/new.mfd" --serial 11223344 || fail "new image: exit status $?"
[ "$(stat -c %s "$work/new.mfd")" -eq 1024 ] || fail "new image is not 1024 bytes"
# Block 0: the serial 44 33 22 11 (little-endian 0x11223344), check byte 0x44.
[ "$(od -An -tx1 -N5 "$work/new.mfd" | tr -d ' \n')" = "4433221144" ] ||
  fail "block 0 of the new image: $(od -An -tx1 -N8 "$work/new.mfd")"
# The trailer of sector 0: transport keys and access bytes FF 07 80 69.
[ "$(od -An -tx1 -j54 -N4 "$work/new.mfd" | tr -d ' \n')" = "ff078069" ] ||
  fail "trailer of sector 0: $(od -An -tx1 -j48 -N16 "$work/new.mfd")"

head -c 4096 /dev/urandom >"$work/big.mfd"
cp "$work/big.mfd" "$work/big.orig"
run_and_stop --image "$work/big.mfd" || fail "4K image: exit status $?"
cmp -s "$work/big.mfd" "$work/big.orig" || fail "a 4K image came back changed"

run_and_stop --card 1k --image "$work/big.mfd"
[ $? -eq 1 ] || fail "a 4096-byte image for a 1K card was not refused with status 1"
grep -q "not the image" "$work/stderr" || fail "no message for the wrong image size"

head -c 1000 /dev/zero >"$work/short.mfd"
run_and_stop --image "$work/short.mfd"
[ $? -eq 1 ] || fail "a 1000-byte image was not refused"
cmp -s "$work/short.mfd" <(head -c 1000 /dev/zero) || fail "a refused image was overwritten"

run_and_stop --card cpu --image "$work/new.mfd"
[ $? -eq 2 ] || fail "an image with a processor card is not a usage error"
exit 0
