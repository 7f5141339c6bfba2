# Sourced by the demo parts: runs one simulator in the background, waits for
# the first line of its standard output (every simulator prints the address a
# host uses there once it is ready), stops it again.

simulator_pid=""
simulator_address=""

# start_simulator LOG COMMAND [ARGUMENTS...]
# Standard output goes to LOG, standard error stays the demo's. Sets
# simulator_address to the simulator's first line.
start_simulator() {
  simulator_log=$1
  shift
  : >"$simulator_log"
  "$@" >"$simulator_log" &
  simulator_pid=$!
  tries=0
  until [ "$(wc -l <"$simulator_log")" -ge 1 ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ] || ! kill -0 "$simulator_pid" 2>/dev/null; then
      echo "simulator did not start: $1" >&2
      cat "$simulator_log" >&2
      exit 1
    fi
    sleep 0.05
  done
  simulator_address=$(head -n 1 "$simulator_log")
}

stop_simulator() {
  if [ -n "$simulator_pid" ]; then
    kill "$simulator_pid" 2>/dev/null || true
    wait "$simulator_pid" 2>/dev/null || true
    simulator_pid=""
  fi
}
