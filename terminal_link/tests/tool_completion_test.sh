#!/bin/bash
# The quillon completion as bash uses it: the function registered for the
# command, and what it offers after a few partial command lines.
set -u
source "$1"

failures=0
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
touch "$dir/prices.dat" "$dir/sales.dat"

# expect "WORDS OF THE LINE" "EXPECTED REPLIES, sorted, space-separated"
# The last word is the one being completed (empty after a trailing space).
expect() {
  read -r -a COMP_WORDS <<<"$1"
  [[ $1 == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _quillon
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ *$//')
  if [[ $got != "$2" ]]; then
    echo "'$1': got '$got', expected '$2'"
    failures=$((failures + 1))
  fi
}

if [[ $(complete -p quillon) != "complete -F _quillon quillon" ]]; then
  echo "quillon is not completed by _quillon: $(complete -p quillon 2>&1)"
  failures=$((failures + 1))
fi

expect "quillon " "exists get info ls poll put rm run time"
expect "quillon --port COM3 --address 2 e" "exists"
expect "quillon --baud 19" "19200"
expect "quillon --port CO" "COM1 COM2 COM3 COM4 COM5 COM6 COM7 COM8"
expect "quillon ls --j" "--json"
expect "quillon info --js" "--json"
# --json is not an option of get, --save-mode is.
expect "quillon get --j" ""
expect "quillon get --save" "--save-mode"
expect "quillon get --save-mode a" "append"
expect "quillon poll --o" "--once"
expect "quillon time --s" "--set"
# Local files: put's first operand, get's second; not get's first (a
# terminal file).
expect "quillon put $dir/s" "$dir/sales.dat"
expect "quillon --port COM2 get SALES.DAT $dir/p" "$dir/prices.dat"
expect "quillon get $dir/p" ""
# A command and its operands: no further command names.
expect "quillon rm l" ""

[[ $failures -eq 0 ]] || exit 1
echo "completion: all cases pass"
