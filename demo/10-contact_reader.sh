# Corvil: a host program drives the simulated contact reader through COM1.
set -eu
out="$(mktemp -d)"
trap 'kill "$sim" 2>/dev/null || true; rm -rf "$out"' EXIT
"$BUILD_DIR/simulators/contact_reader/corvil-sim" --link pty --card sle4442 --cpu --card-state 1 > "$out/sim" &
sim=$!
for _ in $(seq 50); do [ -s "$out/sim" ] && break; sleep 0.1; done
COM1="$(head -n 1 "$out/sim")"
export COM1
echo "simulated reader on $COM1"
"$BUILD_DIR/demo/contact_reader/corvil-demo"
