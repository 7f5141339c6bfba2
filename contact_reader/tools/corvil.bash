# Bash completion of corvil, the contact reader tool.
_corvil() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD - 1]}
  local options="--port --baud --usb --zone --output --code-file --yes --json --progress --no-progress --version --help"
  local types="4442 4432 2042 4418 4428 24c01a 24c02 24c04 24c08 24c16 24c32 24c64 4404 4406 101 102 1604 1604b 1604c 93c46a 93c46 93c57 93c66 45d041 ssf1101"
  case $prev in
    -o | --output | --code-file | --usb)
      COMPREPLY=($(compgen -f -- "$cur"))
      return
      ;;
    --port)
      if [[ $cur == */* ]]; then
        COMPREPLY=($(compgen -f -- "$cur"))
      else
        COMPREPLY=($(compgen -W "COM1 COM2 COM3 COM4 /dev/" -- "$cur"))
      fi
      return
      ;;
    --baud)
      COMPREPLY=($(compgen -W "1200 2400 4800 9600 19200 28800 38400 57600 115200" -- "$cur"))
      return
      ;;
    --zone)
      COMPREPLY=($(compgen -W "0 1 2 3 4" -- "$cur"))
      return
      ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    return
  fi
  # The command is the first word that is neither an option nor an
  # option's argument; what follows depends on it.
  local i command="" after=0
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      --port | --baud | --usb | --zone | -o | --output | --code-file) ((i++)) ;;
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
      COMPREPLY=($(compgen -W "info detect read write run types" -- "$cur"))
      ;;
    read)
      ((after == 0)) && COMPREPLY=($(compgen -W "$types" -- "$cur"))
      ;;
    write)
      if ((after == 0)); then
        COMPREPLY=($(compgen -W "$types" -- "$cur"))
      elif ((after == 2)); then
        COMPREPLY=($(compgen -f -- "$cur"))
      fi
      ;;
    run)
      ((after == 0)) && COMPREPLY=($(compgen -f -- "$cur"))
      ;;
  esac
}
complete -F _corvil corvil
