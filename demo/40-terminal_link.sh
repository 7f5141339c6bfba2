#!/bin/sh
# Quillon: a host program polls a simulated handheld terminal, lists its
# files, sets its clock, fetches a binary file and sends it back, and shows
# what its refusals mean; then the quillon tool lists the terminal's files.
# Needs BUILD_DIR (the build directory).
set -eu
: "${BUILD_DIR:?set BUILD_DIR to the build directory}"
simulator="$BUILD_DIR/simulators/terminal_link/quillon-sim"
host="$BUILD_DIR/demo/terminal_link/quillon_demo"
. "$(dirname "$0")/lib/simulator.sh"
work=$(mktemp -d)
trap 'stop_simulator; rm -rf "$work"' EXIT

# Sales data with every byte value, zero and 0x80-0xFF among them.
mkdir "$work/host"
i=0
while [ $i -lt 256 ]; do printf "\\$(printf %o $i)"; i=$((i + 1)); done >"$work/sales.bin"
cat "$work/sales.bin" "$work/sales.bin" >"$work/sales2.bin"
start_simulator "$work/simulator.out" "$simulator" --address 1 \
  --file-from SALES.DAT="$work/sales2.bin" --file PRICES.DAT=0 --file STOCK.DAT=0 --file MENU.EXE=0 \
  --poll "0001,TABLE 4,3" --poll "0002,TABLE 7,1"
COM1=$simulator_address
export COM1

status=0
QUILLON_DEMO_DIR="$work/host" "$host" >"$work/host.out" || status=$?
cat "$work/host.out"
[ "$status" -eq 0 ] || exit "$status"
# Every result code the host shows comes with the library's text for it.
for shown in '7 (nothing to send' '48 (no such file, or the terminal refused with result 1)' \
  '4 (time-out: no reply in time'; do
  if ! grep -qF "$shown" "$work/host.out"; then
    echo "the host did not show: $shown" >&2
    exit 1
  fi
done

if ! cmp -s "$work/sales2.bin" "$work/host/SALES.DAT"; then
  echo "SALES.DAT did not arrive byte for byte" >&2
  exit 1
fi

# The same terminal from the command line: its files, with the one the host
# sent back among them.
tool="$BUILD_DIR/terminal_link/quillon"
echo "\$ quillon ls"
"$tool" ls >"$work/ls.out"
cat "$work/ls.out"
if ! grep -qx 'SALES.BAK' "$work/ls.out"; then
  echo "quillon ls does not list SALES.BAK" >&2
  exit 1
fi

stop_simulator
# The terminal got the file back whole: 512 bytes in 5 blocks.
if ! grep -q '^terminal 1: download SALES.BAK: 5 blocks, 512 bytes, complete' "$work/simulator.out"; then
  echo "SALES.BAK did not reach the terminal whole" >&2
  cat "$work/simulator.out" >&2
  exit 1
fi
# The simulator reports the terminal's clock on exit: the host's setting must be there.
if ! grep -q '^terminal 1: clock=[0-9]\{14\} ' "$work/simulator.out"; then
  echo "the terminal's clock was not set" >&2
  cat "$work/simulator.out" >&2
  exit 1
fi
grep '^terminal 1:' "$work/simulator.out"
