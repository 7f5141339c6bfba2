# Sourced by the demo parts: runs one simulator in the background with its
# output in a log, waits until the log shows it is ready, stops it again.

simulator_pid=""

# start_simulator LOG READY_PATTERN COMMAND [ARGUMENTS...]
start_simulator() {
  simulator_log=$1
  ready=$2
  shift 2
  "$@" >"$simulator_log" 2>&1 &
  simulator_pid=$!
  tries=0
  until grep -q "$ready" "$simulator_log"; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ] || ! kill -0 "$simulator_pid" 2>/dev/null; then
      echo "simulator did not start: $1" >&2
      cat "$simulator_log" >&2
      exit 1
    fi
    sleep 0.05
  done
}

stop_simulator() {
  if [ -n "$simulator_pid" ]; then
    kill "$simulator_pid" 2>/dev/null || true
    wait "$simulator_pid" 2>/dev/null || true
    simulator_pid=""
  fi
}
