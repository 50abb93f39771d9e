# bash completion for txdb: its commands, then each command's options and values; database
# names complete as their data files without the extension, the board's files as files.
# Installed by `make install` where bash-completion looks (share/bash-completion/completions).

_txdb_options() {
  case $1 in
    info|check|users|files|user|file) echo "--format --wait" ;;
    records|keys) echo "--wait" ;;
    nodeinfo|filearea|seclevel|makewild) echo "--format" ;;
    exec) echo "--net --station --journal" ;;
    repair) echo "--users --files --dry-run --wait" ;;
  esac
}

_txdb() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  local commands="info check records keys users files user file nodeinfo filearea seclevel
    makewild exec repair"
  COMPREPLY=()
  if [[ $COMP_CWORD -eq 1 ]]; then
    COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
    return
  fi
  local command=${COMP_WORDS[1]}
  case $prev in
    --format) COMPREPLY=($(compgen -W "columns csv tsv json" -- "$cur")); return ;;
    --wait|--net|--station) return ;;
  esac
  if [[ $cur == --* ]]; then
    COMPREPLY=($(compgen -W "$(_txdb_options "$command")" -- "$cur"))
    return
  fi
  case $command in
    nodeinfo|filearea|seclevel|makewild) COMPREPLY=($(compgen -f -- "$cur")) ;;
    *)
      # A database is named by its base name: ALLUSERS for ALLUSERS.DAT, any letter case.
      local name
      while IFS= read -r name; do
        if [[ -d $name ]]; then
          COMPREPLY+=("$name/")
          compopt -o nospace 2>/dev/null  # the name goes on inside the directory
        elif [[ $name == *.[Dd][Aa][Tt] ]]; then
          COMPREPLY+=("${name%.*}")
        fi
      done < <(compgen -f -- "$cur")
      ;;
  esac
}

complete -F _txdb txdb
