# Bash completion of parleto(1): subcommands, options, files.
_parleto() {
  local cur prev command word i
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  COMPREPLY=()

  case $prev in
    --config)
      COMPREPLY=($(compgen -f -- "$cur"))
      return 0
      ;;
    --extension | --at)
      return 0
      ;;
  esac

  command=
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    case $word in
      --config | --extension | --at) ((i++)) ;;
      -*) ;;
      *)
        command=$word
        break
        ;;
    esac
  done

  local options="--config --json --help --version"
  case $command in
    '')
      if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
      else
        COMPREPLY=($(compgen -W "send batch receive status balance cancel passwd" -- "$cur"))
      fi
      ;;
    send)
      [[ $cur == -* ]] && COMPREPLY=($(compgen -W "$options --extension --at" -- "$cur"))
      ;;
    batch)
      if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
      else
        COMPREPLY=($(compgen -f -- "$cur"))
      fi
      ;;
    receive)
      [[ $cur == -* ]] && COMPREPLY=($(compgen -W "$options --follow" -- "$cur"))
      ;;
    *)
      [[ $cur == -* ]] && COMPREPLY=($(compgen -W "$options" -- "$cur"))
      ;;
  esac
  return 0
}
complete -o filenames -F _parleto parleto
