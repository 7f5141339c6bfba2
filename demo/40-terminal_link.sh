#!/bin/sh
# Quillon: a host program polls a simulated handheld terminal, lists its
# files and sets its clock. Needs BUILD_DIR (the build directory).
set -eu
: "${BUILD_DIR:?set BUILD_DIR to the build directory}"
simulator="$BUILD_DIR/simulators/terminal_link/quillon_terminal_simulator"
host="$BUILD_DIR/demo/terminal_link/quillon_demo"
work=$(mktemp -d)
simulator_pid=""
cleanup() {
  if [ -n "$simulator_pid" ]; then kill "$simulator_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

"$simulator" --address 1 \
  --file SALES.DAT=0 --file PRICES.DAT=0 --file STOCK.DAT=0 --file MENU.EXE=0 \
  --poll "0001,TABLE 4,3" --poll "0002,TABLE 7,1" >"$work/simulator.out" &
simulator_pid=$!

tries=0
until grep -q '^port: ' "$work/simulator.out"; do
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ]; then echo "terminal simulator did not start" >&2; exit 1; fi
  sleep 0.05
done
COM1=$(sed -n 's/^port: //p' "$work/simulator.out")
export COM1

"$host"

kill "$simulator_pid"
wait "$simulator_pid" || true
simulator_pid=""
# The simulator reports the terminal's clock on exit: the host's setting must be there.
if ! grep -q '^terminal 1: clock=[0-9]\{14\} ' "$work/simulator.out"; then
  echo "the terminal's clock was not set" >&2
  cat "$work/simulator.out" >&2
  exit 1
fi
grep '^terminal 1:' "$work/simulator.out"
