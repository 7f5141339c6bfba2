#!/bin/sh
# Ferrund: a C host program drives the simulated contactless reader through
# COM1: display, clock, memory, serial number, beeper; it prints every result
# code with the library's text for it.
set -eu
: "${BUILD_DIR:?BUILD_DIR must name the build directory}"
SIMULATOR="$BUILD_DIR/simulators/contactless_reader/ferrund-sim"
DEMO="$BUILD_DIR/demo/contactless_reader/ferrund_demo"
. "$(dirname "$0")/lib/simulator.sh"
LOG="$(mktemp)"
OUT="$(mktemp)"
trap 'stop_simulator; rm -f "$LOG" "$OUT"' EXIT

start_simulator "$LOG" "$SIMULATOR" --verbose
COM1=$simulator_address
export COM1
echo "simulated contactless reader on $COM1"

"$DEMO" >"$OUT" || { cat "$OUT"; exit 1; }
cat "$OUT"
stop_simulator
echo "--- what the reader received"
tail -n +2 "$LOG"
grep -q '^command 35:.*display "    123.4"' "$LOG"  # eight positions, tens point lit
grep -q '^command 39:' "$LOG"                       # clock set
grep -q '^command 36:' "$LOG"                       # beep
grep -q '^rf_disp 1234, point 2: 0 (success)$' "$OUT"
grep -q '^rf_disp 10000: -48 (an argument is out of range or not valid (or a 16-bit value block holds no valid copy, or the key-load code file is invalid))$' "$OUT"
