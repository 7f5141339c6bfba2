#!/bin/sh
# Velmora: the shutdown scheduler runs in dry-run mode on a private X server
# beside a pretend host application, twice: first with no notification area
# (it waits minimized), then with one (a bare tray, velmora_test_tray; it
# waits as a tray icon). Each time it is scheduled 2 seconds ahead, goes to
# the tray or the task bar, shows the farewell countdown (ticks sped up to
# 150 ms) and reports what it would do instead of doing it. Screenshots of
# page 0, of the whole screen once it went away (desktop.png) and of the
# farewell page are left in $BUILD_DIR/demo-shutdown_scheduler/without-tray/
# and .../with-tray/.
# Needs BUILD_DIR (the build directory).
set -eu
: "${BUILD_DIR:?set BUILD_DIR to the build directory}"
velmora="$BUILD_DIR/shutdown_scheduler/velmora"
host="$BUILD_DIR/demo/shutdown_scheduler/velmora_demo_host"
tray="$BUILD_DIR/shutdown_scheduler/velmora_test_tray"
shots="$BUILD_DIR/demo-shutdown_scheduler"
work=$(mktemp -d)
xvfb_pid=""
host_pid=""
tray_pid=""
cleanup() {
  if [ -n "$tray_pid" ]; then kill "$tray_pid" 2>/dev/null || true; fi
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

fail() { echo "$1" >&2; cat "$work/velmora.err" >&2; exit 1; }

# Settings go to a scratch folder; no bus is reachable, and --dry-run acts on
# nothing. VELMORA_DEBUG=1 has it tell where its window went.
run_velmora() {  # run_velmora SCREENSHOT_DIR
  XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" VELMORA_DEBUG=1 \
    DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/no-bus" \
    DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" \
    "$velmora" --dry-run --schedule-in 2 --press-ok --tick-ms 150 --screenshot-dir "$1" \
    >"$work/velmora.out" 2>"$work/velmora.err"
  cat "$work/velmora.out"
  grep -q 'would close the windows titled "ostlen", "Menvara制作管理"; 2 found' "$work/velmora.out" ||
    fail "the two host windows were not found"
  grep -q 'would power off now' "$work/velmora.out" || fail "no power-off step was reported"
  grep -q 'closed' "$work/host.out" && fail "a dry run closed a host window"
  for shot in page0 desktop farewell; do
    [ -s "$1/$shot.png" ] || fail "no screenshot $1/$shot.png"
  done
  [ -s "$work/config/Brenmoor/Menvara.ini" ] || fail "the shutdown time was not stored"
}

rm -rf "$shots"
mkdir -p "$work/runtime"
chmod 700 "$work/runtime"

echo "without a notification area:"
run_velmora "$shots/without-tray"
grep -q 'window minimized to the task bar' "$work/velmora.err" ||
  fail "without a tray the window was not minimized"
echo "  it waited minimized on the task bar"

echo "with a notification area:"
"$tray" >"$work/tray.out" &
tray_pid=$!
wait_for "$work/tray.out" '^ready' "the notification area"
run_velmora "$shots/with-tray"
grep -q 'window hidden to the tray icon' "$work/velmora.err" ||
  fail "with a tray the window was not hidden to it"
grep -q '^docked' "$work/tray.out" || fail "no icon was docked in the tray"
echo "  it waited as an icon in the tray"
echo "screenshots: $shots/without-tray/ $shots/with-tray/ (page0.png desktop.png farewell.png)"
