#!/bin/bash
# The completion of parleto: subcommands, options per subcommand, files
# after --config and batch. Usage: completion_test.sh parleto.bash
set -u
source "$1" || exit 1
failures=0
cd "$(mktemp -d)" || exit 1
trap 'rm -rf "$PWD"' EXIT
touch messages.txt settings

# complete WORD... : COMPREPLY for the last word, sorted, on one line.
complete_words() {
  COMP_WORDS=(parleto "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _parleto
  printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//'
}

expect() {
  local want=$1
  shift
  local got
  got=$(complete_words "$@")
  if [[ $got != "$want" ]]; then
    echo "parleto $*<TAB>: got '$got', want '$want'"
    failures=$((failures + 1))
  fi
}

expect "send status" s
expect "balance batch" b
expect "balance batch cancel passwd receive send status" ""
expect "--follow" receive --f
expect "--follow" --json receive --fo
expect "--extension" send --e
expect "--at" send --a
expect "--config" --con
expect "messages.txt" batch mes
expect "settings" --config se
expect "receive" --config settings re
expect "" status 1
[[ $(complete -p parleto) == *"-F _parleto"* ]] || { echo "not registered for parleto"; failures=$((failures + 1)); }
exit $((failures > 0))
