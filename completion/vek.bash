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

# The word being completed as the shell will read it: what was typed of a name, with its
# backslashes, quotes and $'...' taken away, a leading ~/ as the home folder. Nothing of it is
# run or expanded otherwise. The result is in `_vek_typed`.
_vek_dequote() {
  local word=$1 out= c quote= ansi=
  local -i i
  for ((i = 0; i < ${#word}; i++)); do
    c=${word:i:1}
    if [ "$quote" = "'" ]; then
      if [ "$c" = "'" ]; then quote=; else out+=$c; fi
    elif [ "$quote" = '"' ]; then
      if [ "$c" = '"' ]; then
        quote=
      elif [ "$c" = '\' ] && [[ ${word:i+1:1} == [\$\`\"\\] ]]; then
        out+=${word:i+1:1}
        ((i++))
      else
        out+=$c
      fi
    elif [ "$quote" = '$' ]; then
      if [ "$c" = "'" ]; then
        # An ANSI-C quote's escapes, as printf's %b reads them (\' is a quote).
        printf -v c '%b' "${ansi//\\\'/\'}"
        out+=$c
        quote=
      elif [ "$c" = '\' ]; then
        ansi+=${word:i:2}
        ((i++))
      else
        ansi+=$c
      fi
    elif [ "$c" = '\' ]; then
      ((i++))
      [ "${word:i:1}" = $'\n' ] || out+=${word:i:1}
    elif [ "$c" = "'" ] || [ "$c" = '"' ]; then
      quote=$c
    elif [ "$c" = '$' ] && [ "${word:i+1:1}" = "'" ]; then
      quote='$' ansi=
      ((i++))
    else
      out+=$c
    fi
  done
  if [ "$quote" = '$' ]; then
    printf -v c '%b' "${ansi//\\\'/\'}"
    out+=$c
  fi
  [[ $word == "~/"* ]] && out=$HOME/${out#"~/"}
  _vek_typed=$out
}

# The paths that begin with $1 (a name as the shell reads it, taken literally), in the array
# `_vek_paths`: every name whole, also one with blanks or line ends (which a list on standard
# output would split); hidden ones only when the name begins with a dot. The caller's glob
# settings are put back.
_vek_list() {
  local - option
  local -a were=()
  set +f
  for option in nullglob dotglob failglob nocaseglob; do shopt -q "$option" && were+=("$option"); done
  shopt -s nullglob
  shopt -u dotglob failglob nocaseglob
  [[ ${1##*/} == .* ]] && shopt -s dotglob
  _vek_paths=()
  local path
  for path in "$1"*; do
    [[ ${path##*/} == . || ${path##*/} == .. ]] || _vek_paths+=("$path")
  done
  shopt -u nullglob dotglob
  [ ${#were[@]} -eq 0 ] || shopt -s "${were[@]}"
}

# Offers the paths in `_vek_paths` for which $1 says yes (a folder always, with a / after it)
# as file names: readline quotes each as the shell reads it, so no name is ever run. A name that
# begins with a dash gets ./ before it, so the tool takes it for a file and not an option.
_vek_offer() {
  local path test=$1
  compopt -o filenames 2>/dev/null
  for path in "${_vek_paths[@]}"; do
    if [ -d "$path" ]; then
      path+=/
    elif ! "$test" "$path"; then
      continue
    fi
    [[ $path == -* ]] && path=./$path
    COMPREPLY+=("$path")
  done
}
_vek_any() { return 0; }
_vek_png() { [[ ${1,,} == *.png ]]; }

# Files and folders for a tool's FILE: every name that begins with what was typed.
_vek_files() {
  _vek_dequote "$1"
  _vek_list "$_vek_typed"
  _vek_offer "${2:-_vek_any}"
}

# $1 (a word that is not the name of a file: readline would look for it as a file, expanding
# what it names) quoted as the shell reads it back, in `_vek_quoted`: inside the quote that $2
# (the word as typed) opens, else with backslashes.
_vek_quote() {
  case $2 in
    \'*) _vek_quoted="'${1//\'/\'\\\'\'}'" ;;
    \"*)
      local text=${1//\\/\\\\}
      text=${text//\$/\\\$}
      text=${text//\`/\\\`}
      _vek_quoted="\"${text//\"/\\\"}\"" ;;
    *) printf -v _vek_quoted '%q' "$1" ;;
  esac
}

# Picture names for PIC and vekpic: NAME for each NAME.PIC whose name begins with $1, both
# without regard to case, as vek looks names up, and only names vek can load, with the folders
# on the way to one. NAME is no file, so each is put on the line quoted here. A name for vekpic
# that begins with a dash gets ./ before it ($2 = tool).
_vek_pictures() {
  _vek_dequote "$1"
  local dir= base=$_vek_typed path name found=0
  if [[ $base == */* ]]; then dir=${base%/*}/ base=${base##*/}; fi
  _vek_list "$dir"
  for path in "${_vek_paths[@]}"; do
    name=${path#"$dir"}
    if [ -d "$path" ]; then
      [[ $name == "$base"* ]] || continue
      path+=/
    else
      if ! [[ ${name,,} == "${base,,}"*.pic && -f $path ]] || ! _vek_loadable "${name%.*}"; then
        continue
      fi
      path=$dir${name%.*}
      found=1
    fi
    [[ ${2-} == tool && $path == -* ]] && path=./$path
    _vek_quote "$path" "$1"
    COMPREPLY+=("$_vek_quoted")
  done
  # A folder takes no blank after it.
  [ $found -eq 1 ] || compopt -o nospace 2>/dev/null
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
  local commands="init show attrs cursor goto echo print key type state palette frame png record play wait watch serve"
  case $prev in
    --display) _vek_files "$cur"; return 0 ;;
    --adapter) mapfile -t COMPREPLY < <(compgen -W "vga mcga ega cga mono" -- "$cur"); return 0 ;;
    --columns) mapfile -t COMPREPLY < <(compgen -W "80 40" -- "$cur"); return 0 ;;
    --rows) mapfile -t COMPREPLY < <(compgen -W "25 43 50" -- "$cur"); return 0 ;;
    --dos) mapfile -t COMPREPLY < <(compgen -W "6.22 5.0 3.3" -- "$cur"); return 0 ;;
    --scale) mapfile -t COMPREPLY < <(compgen -W "1 2 3 4 5 6 7 8" -- "$cur"); return 0 ;;
    --idle | --key-delay | --timeout | --text | --port | --bind) return 0 ;;
    --key) _vekscreen_keys "$cur"; return 0 ;;
    --record) _vek_files "$cur"; return 0 ;;
  esac
  # The command is the first word that is neither an option nor an option's value.
  local i command= word
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    case $word in
      --display | --adapter | --columns | --rows | --dos | --scale | --idle | --key | --key-delay | \
        --record | --timeout | --text | --port | --bind) ((i++)) ;;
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
    serve) options+=" --port --keys --bind" ;;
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
    png | record | play) _vek_files "$cur" ;;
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
    frompng:0) _vek_files "$cur" _vek_png ;;  # IN.png, and folders on the way to one
    frompng:1) _vek_pictures "$cur" tool ;;  # NAME: a picture to replace, or a folder on the way
    topng:0) _vek_pictures "$cur" tool ;;
    topng:1) _vek_files "$cur" ;;
  esac
  return 0
}

complete -F _vek vek
complete -F _vekscreen vekscreen
complete -F _vekpic vekpic
