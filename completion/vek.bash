# bash completion for vek, vekscreen and vekpic. Installed once under each program's name, where
# bash-completion loads a command's completion from; each copy sets up all three.
# shellcheck shell=bash

# The word being completed and the one before it, from bash's completion variables.
_vek_words() {
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=
  if [ "$COMP_CWORD" -gt 0 ]; then prev=${COMP_WORDS[COMP_CWORD - 1]}; fi
}

# True when $1 is a name vek PIC can load: 1 to 8 characters, no extension, no blank or control,
# none of the characters DOS keeps for paths, patterns and its command line.
_vek_loadable() {
  local name=$1 kept='"*+,./:;<=>?[\]|' i
  [ ${#name} -ge 1 ] && [ ${#name} -le 8 ] || return 1
  [[ $name == *[[:space:][:cntrl:]]* ]] && return 1
  for ((i = 0; i < ${#kept}; i++)); do
    [[ $name == *"${kept:i:1}"* ]] && return 1
  done
  # Outside ASCII only the PC's characters (code page 437), where iconv can tell.
  if [[ $name == *[![:ascii:]]* ]] && command -v iconv > /dev/null; then
    printf '%s' "$name" | iconv -f UTF-8 -t CP437 > /dev/null 2>&1 || return 1
  fi
  return 0
}

# Picture names for PIC and vekpic: NAME for each NAME.PIC whose name begins with $1, both
# without regard to case, as vek looks names up, and only names vek can load.
_vek_pictures() {
  local dir= base=$1 file name
  if [[ $1 == */* ]]; then dir=${1%/*}/ base=${1##*/}; fi
  local -a found=()
  while IFS= read -r file; do
    name=${file#"$dir"}
    [[ ${name,,} == "${base,,}"*.pic && -f $file ]] && _vek_loadable "${name%.*}" &&
      found+=("$dir${name%.*}")
  done < <(compgen -f -- "$dir")
  COMPREPLY+=("${found[@]}")
  # Folders too, so a picture in another one can be reached; a folder takes no blank after it.
  mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -d -S / -- "$1")
  [ ${#found[@]} -gt 0 ] || compopt -o nospace 2>/dev/null
  return 0
}

# vek: one command word, then its argument. The words are upper-cased by vek itself, so lower-
# case typing completes too.
_vek() {
  local cur prev
  _vek_words
  COMPREPLY=()
  local commands="HOME HL FILL MSG STA CEN CTXT KEY DLY PAL PIC HELP"
  if [ "$COMP_CWORD" -eq 1 ]; then
    local upper=${cur^^} command
    for command in $commands; do
      [[ $command == "$upper"* ]] && COMPREPLY+=("$command")
    done
    return 0
  fi
  [ "$COMP_CWORD" -eq 2 ] || return 0
  case ${prev^^} in
    PIC) _vek_pictures "$cur" ;;
    CTXT) mapfile -t COMPREPLY < <(compgen -W "1 2 3 4 5 6 7" -- "$cur") ;;
  esac
  return 0
}

_vekscreen_keys() {
  local keys="Enter Esc Backspace Tab Space Up Down Left Right Home End PgUp PgDn Ins Del
    Ctrl-Left Ctrl-Right Ctrl-Home Ctrl-End Ctrl-PgUp Ctrl-PgDn Alt-Backspace Ctrl-Break
    Shift-Tab Center"
  keys+=" $(echo F{1..12} Shift-F{1..12} Ctrl-F{1..12} Alt-F{1..12} Alt-{A..Z} Alt-{0..9} Ctrl-{A..Z})"
  mapfile -t COMPREPLY < <(compgen -W "$keys" -- "$1")
}

_vekscreen() {
  local cur prev
  _vek_words
  COMPREPLY=()
  local commands="init show attrs cursor goto echo print key type state palette frame png record play wait watch"
  case $prev in
    --display) mapfile -t COMPREPLY < <(compgen -f -- "$cur"); return 0 ;;
    --adapter) mapfile -t COMPREPLY < <(compgen -W "vga mcga ega cga mono" -- "$cur"); return 0 ;;
    --columns) mapfile -t COMPREPLY < <(compgen -W "80 40" -- "$cur"); return 0 ;;
    --rows) mapfile -t COMPREPLY < <(compgen -W "25 43 50" -- "$cur"); return 0 ;;
    --dos) mapfile -t COMPREPLY < <(compgen -W "6.22 5.0 3.3" -- "$cur"); return 0 ;;
    --scale) mapfile -t COMPREPLY < <(compgen -W "1 2 3 4 5 6 7 8" -- "$cur"); return 0 ;;
    --idle | --key-delay | --timeout | --text) return 0 ;;
    --key) _vekscreen_keys "$cur"; return 0 ;;
    --record) mapfile -t COMPREPLY < <(compgen -f -- "$cur"); return 0 ;;
  esac
  # The command is the first word that is neither an option nor an option's value.
  local i command= word
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    case $word in
      --display | --adapter | --columns | --rows | --dos | --scale | --idle | --key | --key-delay | \
        --record | --timeout | --text) ((i++)) ;;
      --) ;;
      -*) ;;
      *) command=$word; break ;;
    esac
  done
  local options="--display --help --version"
  case $command in
    init) options+=" --adapter --columns --rows --dos --enhanced-keyboard --plain-keyboard" ;;
    png) options+=" --scale --force" ;;
    record) options+=" --idle --force" ;;
    play) options+=" --key --key-delay --record --idle --force" ;;
    wait) options+=" --key-wait --idle --text --ignore-case --timeout" ;;
  esac
  # After echo, print and type every word is text.
  case $command in echo | print | type) return 0 ;; esac
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    return 0
  fi
  case $command in
    "") mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur") ;;
    key) _vekscreen_keys "$cur" ;;
    png | record | play) mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
  esac
  return 0
}

_vekpic() {
  local cur prev
  _vek_words
  COMPREPLY=()
  local i command= operands=0 word
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    [[ $word == -* ]] && continue
    if [ -z "$command" ]; then command=$word; else operands=$((operands + 1)); fi
  done
  if [[ $cur == -* ]]; then
    local options="--force --help --version"
    [ "$command" = frompng ] && options+=" --dither"
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    return 0
  fi
  case $command:$operands in
    :0) mapfile -t COMPREPLY < <(compgen -W "frompng topng" -- "$cur") ;;
    frompng:0)  # IN.png, and folders on the way to one
      mapfile -t COMPREPLY < <(compgen -f -X '!*.[pP][nN][gG]' -- "$cur")
      [ ${#COMPREPLY[@]} -gt 0 ] || compopt -o nospace 2>/dev/null
      mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -d -S / -- "$cur") ;;
    frompng:1) _vek_pictures "$cur" ;;  # NAME: a picture to replace, or a folder on the way
    topng:0) _vek_pictures "$cur" ;;
    topng:1) mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
  esac
  return 0
}

complete -F _vek vek
complete -F _vekscreen vekscreen
complete -F _vekpic vekpic
