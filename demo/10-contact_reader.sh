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
