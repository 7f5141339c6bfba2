#!/bin/sh
# Velmora: the shutdown scheduler runs in dry-run mode on a private X server
# beside a pretend host application. It is scheduled 2 seconds ahead, goes to
# the tray, shows the farewell countdown (ticks sped up to 150 ms) and reports
# what it would do instead of doing it. Screenshots of page 0 and of the
# farewell page are left in $BUILD_DIR/demo-shutdown_scheduler/.
# Needs BUILD_DIR (the build directory).
set -eu
: "${BUILD_DIR:?set BUILD_DIR to the build directory}"
velmora="$BUILD_DIR/shutdown_scheduler/velmora"
host="$BUILD_DIR/demo/shutdown_scheduler/velmora_demo_host"
shots="$BUILD_DIR/demo-shutdown_scheduler"
work=$(mktemp -d)
xvfb_pid=""
host_pid=""
cleanup() {
  if [ -n "$host_pid" ]; then kill "$host_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

wait_for() {  # wait_for FILE PATTERN WHAT
  tries=0
  until grep -q "$2" "$1" 2>/dev/null; do
    tries=$((tries + 1))
    if [ "$tries" -gt 200 ]; then echo "$3 did not start" >&2; exit 1; fi
    sleep 0.05
  done
}

# A private X server on a free display number.
Xvfb -displayfd 3 -nolisten tcp -screen 0 800x600x24 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
wait_for "$work/display" '[0-9]' "Xvfb"
DISPLAY=":$(cat "$work/display")"
export DISPLAY

"$host" >"$work/host.out" &
host_pid=$!
wait_for "$work/host.out" '^ready' "the demo host"

# Settings go to a scratch folder; no bus is reachable, and --dry-run acts on nothing.
rm -rf "$shots"
XDG_CONFIG_HOME="$work/config" DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/no-bus" \
  "$velmora" --dry-run --schedule-in 2 --press-ok --tick-ms 150 --screenshot-dir "$shots" \
  >"$work/velmora.out" 2>"$work/velmora.err"
cat "$work/velmora.out"

fail() { echo "$1" >&2; cat "$work/velmora.err" >&2; exit 1; }
grep -q 'would close the windows titled "ostlen", "Menvara制作管理"; 2 found' "$work/velmora.out" ||
  fail "the two host windows were not found"
grep -q 'would power off now' "$work/velmora.out" || fail "no power-off step was reported"
grep -q 'closed' "$work/host.out" && fail "a dry run closed a host window"
[ -s "$shots/page0.png" ] || fail "no screenshot of page 0"
[ -s "$shots/farewell.png" ] || fail "no screenshot of the farewell page"
[ -s "$work/config/Brenmoor/Menvara.ini" ] || fail "the shutdown time was not stored"
echo "screenshots: $shots/page0.png $shots/farewell.png"
