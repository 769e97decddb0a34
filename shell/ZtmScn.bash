# bash completion for ZtmScn: its options (word options with their "="),
# --tel= and --pos= once -p or -d is given, any file after -l, otherwise
# directories and the names it checks (.ztm, and .ztm with a codec's suffix).
_ZtmScn() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=
  [ "$COMP_CWORD" -gt 0 ] && prev=${COMP_WORDS[COMP_CWORD - 1]}
  local opts="-h -? --help --version -0 -b -c -d -e -i -j -l -m -n -p -q -r -s -t -v -x
    --progress --no-progress --exclude= --table=tsv --table=csv --state= --quick --recheck= --report="
  local w
  for w in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
    case $w in
      -p | -d) opts="$opts --tel= --pos=" ;;
      --) break ;;
    esac
  done
  local IFS=$'\n'
  if [[ $cur == -* ]]; then
    COMPREPLY=($(IFS=$' \n'; compgen -W "$opts" -- "$cur"))
    if [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]]; then
      compopt -o nospace 2>/dev/null
    fi
    return 0
  fi
  if [[ $prev == -l ]]; then
    COMPREPLY=($(compgen -f -- "$cur"))
    return 0
  fi
  COMPREPLY=($(compgen -d -- "$cur"))
  local f
  for f in $(compgen -f -- "$cur"); do
    case $f in
      *.ztm | *.ztm.gz | *.ztm.zst | *.ztm.xz) [ -d "$f" ] || COMPREPLY+=("$f") ;;
    esac
  done
  compopt -o filenames 2>/dev/null
  return 0
}
complete -F _ZtmScn ZtmScn
