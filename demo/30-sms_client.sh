#!/bin/sh
# Parleto: the C host program logs in to the SMS service simulator, sends a
# message and fetches the one the simulator holds for it; the parleto tool
# sends one more from the command line and asks for its status; then a
# refused login and a service that is not there show the library's result
# codes, each with the library's text for it (parleto_strerror).
set -eu
: "${BUILD_DIR:?BUILD_DIR must name the build directory}"
SIMULATOR="$BUILD_DIR/simulators/sms_client/parleto-sim"
DEMO="$BUILD_DIR/demo/sms_client/sms_demo"
TOOL="$BUILD_DIR/sms_client/tools/parleto"
ADDRESS="${SMS_DEMO_ADDRESS:-127.0.30.1}"
. "$(dirname "$0")/lib/simulator.sh"
LOG="$(mktemp)"
COMMANDS="$(mktemp)"
SETTINGS="$(mktemp)"
trap 'stop_simulator; rm -f "$LOG" "$COMMANDS" "$SETTINGS"' EXIT

echo "--- login accepted, one message sent and one fetched"
# A line command of the simulator: a message waiting for the host's fetch.
echo "queue 13900139000 Table 5 asks for the bill" >"$COMMANDS"
# (Given by the started command itself: a background job of a script reads
# /dev/null otherwise.)
start_simulator "$LOG" sh -c 'commands=$1; shift; exec "$@" <"$commands"' sh "$COMMANDS" \
  "$SIMULATOR" --address "$ADDRESS" --login-id 3001 --cm-text "[canteen]"
tries=0
until grep -q "^queued:" "$LOG"; do
  tries=$((tries + 1))
  [ "$tries" -le 100 ] || { echo "the simulator did not queue the message" >&2; exit 1; }
  sleep 0.05
done
echo "simulated SMS service on $simulator_address"
"$DEMO" "$ADDRESS" demo secret 1001

echo "--- the same service from the command line (parleto send, parleto status)"
# The tool's settings file; one that holds a password must be private.
cat >"$SETTINGS" <<EOF
server = $ADDRESS
account = 1001
user = demo
password = secret
EOF
chmod 600 "$SETTINGS"
"$TOOL" --config "$SETTINGS" send +8613800138000 "Table 6: dessert is on its way"
"$TOOL" --config "$SETTINGS" --json status 1002
stop_simulator
cat "$LOG"
grep -q "command 1, login id 0" "$LOG"     # the login request
grep -q "command 239, login id 3001" "$LOG"  # later requests carry the login id
grep -q "to 13800138000, id [0-9]*, status 0: Table 5: lunch is ready\[canteen\]" "$LOG"
grep -q "to 13800138000, id 1002, status 0: Table 6: dessert is on its way\[canteen\]" "$LOG"

echo "--- login refused"
start_simulator "$LOG" "$SIMULATOR" --address "$ADDRESS" --refuse 6
if "$DEMO" "$ADDRESS" demo wrong-password 1001; then
  echo "a refused login was reported as success" >&2
  exit 1
fi
stop_simulator

echo "--- no service listening (traced: the service tried and why it failed)"
if PARLETO_DEBUG=1 "$DEMO" "$ADDRESS" demo secret 1001 2>&1; then
  echo "a login without a service was reported as success" >&2
  exit 1
fi
echo "sms_client demo: ok"
