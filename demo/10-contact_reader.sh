# Corvil: a host program drives the simulated contact reader through COM1.
set -eu
. "$(dirname "$0")/lib/simulator.sh"
out="$(mktemp -d)"
trap 'stop_simulator; rm -rf "$out"' EXIT
start_simulator "$out/sim" \
  "$BUILD_DIR/simulators/contact_reader/corvil-sim" --link pty --card sle4442 --cpu --card-state 1
COM1=$simulator_address
export COM1
echo "simulated reader on $COM1"
"$BUILD_DIR/demo/contact_reader/corvil-demo"

# The corvil tool on the same reader: a script that personalises the card
# (present the code, write a holder record) and dumps it to a file.
corvil="$BUILD_DIR/contact_reader/corvil"
echo "corvil tool"
"$corvil" info
"$corvil" detect
cat >"$out/personalise.scr" <<'SCRIPT'
csc_4442(h, 3) { 0xFF, 0xFF, 0xFF }
swr_4442(h, 96, 0) { "HOLDER 0042", 0x00, (0x20)*4 }
srd_4442(h, 0, 0, "card.bin/wb") {}
SCRIPT
(cd "$out" && "$corvil" run personalise.scr)
"$corvil" read 4442 96 16
holder=$(dd if="$out/card.bin" bs=1 skip=96 count=11 2>/dev/null)
size=$(wc -c <"$out/card.bin")
if [ "$holder" != "HOLDER 0042" ] || [ "$size" -ne 256 ]; then
  echo "the dump does not hold the personalised card: '$holder', $size bytes" >&2
  exit 1
fi
echo "card.bin: $size bytes, holder record '$holder'"
