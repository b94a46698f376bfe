# bash completion for orvane: one of its three commands, then one file path.
# Installed as share/bash-completion/completions/orvane, where
# bash-completion 2 finds it; with macOS's own bash, source this file from
# ~/.bash_profile. Works with bash 3.2.

_orvane() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  # One candidate a line: iCloud Drive paths are full of spaces.
  local IFS=$'\n'
  COMPREPLY=()
  # shellcheck disable=SC2207  # split on newlines only; bash 3.2 has no mapfile
  case $COMP_CWORD in
    1)
      COMPREPLY=($(compgen -W $'--status\n--request-download\n--download-and-wait' -- "$cur"))
      ;;
    2)
      case ${COMP_WORDS[1]} in
        --status | --request-download | --download-and-wait)
          COMPREPLY=($(compgen -f -- "$cur"))
          ;;
      esac
      ;;
  esac
}

# -o filenames: bash quotes what it inserts and marks folders with a slash.
complete -o filenames -F _orvane orvane
