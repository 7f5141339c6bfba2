# bash completion for quillon(1): commands, options and their values, and
# local file names where a command takes one.

_quillon() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=""
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()

  case $prev in
    --port)
      if [[ $cur == /* || $cur == .* ]]; then
        COMPREPLY=($(compgen -f -- "$cur"))
      else
        COMPREPLY=($(compgen -W "COM1 COM2 COM3 COM4 COM5 COM6 COM7 COM8" -- "$cur"))
      fi
      return
      ;;
    --baud)
      COMPREPLY=($(compgen -W "1200 2400 4800 9600 19200 38400 57600 115200" -- "$cur"))
      return
      ;;
    --save-mode)
      COMPREPLY=($(compgen -W "new overwrite append" -- "$cur"))
      return
      ;;
    --address | --modem | --timeout | --esc-delay | --interval)
      return
      ;;
  esac

  # The command is the first word that is neither an option nor its value;
  # operands count from it.
  local command="" operands=0 i word
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    case $word in
      --port | --baud | --address | --modem | --timeout | --esc-delay | --save-mode | --interval)
        ((i++))
        ;;
      -*) ;;
      *)
        if [[ -z $command ]]; then
          command=$word
        else
          ((operands++))
        fi
        ;;
    esac
  done

  if [[ $cur == -* ]]; then
    local options="--port --baud --address --modem --timeout --esc-delay --power-saving
                   --progress --no-progress --help --version"
    case $command in
      ls | info) options+=" --json" ;;
      get) options+=" --save-mode" ;;
      time) options+=" --set" ;;
      poll) options+=" --once --interval" ;;
    esac
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    return
  fi

  case $command in
    "")
      COMPREPLY=($(compgen -W "ls get put rm exists run time info poll" -- "$cur"))
      ;;
    put)
      # LOCAL first; the terminal's name after it is the user's to choose.
      if ((operands == 0)); then
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -f -- "$cur"))
      fi
      ;;
    get)
      # REMOTE is on the terminal; LOCAL after it.
      if ((operands == 1)); then
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -f -- "$cur"))
      fi
      ;;
  esac
}

complete -F _quillon quillon
