# Bash completion of ferrund, the contactless reader tool.
_ferrund() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD - 1]}
  local options="--port --baud --keys --json --wait --timeout --force --size --dry-run --version --help"
  case $prev in
    --keys)
      COMPREPLY=($(compgen -f -- "$cur"))
      return
      ;;
    --port)
      if [[ $cur == */* ]]; then
        COMPREPLY=($(compgen -f -- "$cur"))
      else
        COMPREPLY=($(compgen -W "0 1 2 3 4 5 6 7 8 /dev/" -- "$cur"))
      fi
      return
      ;;
    --baud)
      COMPREPLY=($(compgen -W "1200 9600 14400 19200 28800 38400 57600 115200" -- "$cur"))
      return
      ;;
    --size)
      COMPREPLY=($(compgen -W "1k 4k" -- "$cur"))
      return
      ;;
    --timeout)
      return
      ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    return
  fi
  # The command is the first word that is neither an option nor an
  # option's argument; what follows it depends on it.
  local i command="" after=0
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      --port | --baud | --keys | --timeout | --size) ((i++)) ;;
      -*) ;;
      *)
        if [[ -z $command ]]; then
          command=${COMP_WORDS[i]}
        else
          ((after++))
        fi
        ;;
    esac
  done
  case $command in
    "")
      COMPREPLY=($(compgen -W "info scan read write value dump restore" -- "$cur"))
      ;;
    value)
      ((after == 0)) && COMPREPLY=($(compgen -W "get set inc dec" -- "$cur"))
      ;;
    dump | restore)
      ((after == 0)) && COMPREPLY=($(compgen -f -- "$cur"))
      ;;
  esac
}
complete -F _ferrund ferrund
