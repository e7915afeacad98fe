#!/bin/sh
# dpkg-shlibdeps as CPack runs it, with the libc6 it names raised to at
# least $KVT_LIBC6_AT_LEAST: a C library version the programs need for
# something no symbol shows (packed relocations), which dpkg-shlibdeps
# cannot see. So Depends names libc6 once, at the higher of the two. The
# rest of what it prints, and its status, pass unchanged.
out=$(dpkg-shlibdeps "$@") || exit
printf '%s\n' "$out" | while IFS= read -r line; do
  case $line in
    shlibs:Depends=*) ;;
    *)
      printf '%s\n' "$line"
      continue
      ;;
  esac
  least=${KVT_LIBC6_AT_LEAST:?}
  depends=
  named=no
  rest=${line#shlibs:Depends=}
  while [ -n "$rest" ]; do
    entry=${rest%%,*}
    case $rest in *,*) rest=${rest#*,} ;; *) rest= ;; esac
    entry=$(printf '%s' "$entry" | sed 's/^ *//; s/ *$//')
    case $entry in
      libc6 | "libc6 (>= "*")")
        named=yes
        version=$(printf '%s' "$entry" | sed -n 's/^libc6 (>= \(.*\))$/\1/p')
        if [ -z "$version" ] || dpkg --compare-versions "$version" lt "$least"; then
          entry="libc6 (>= $least)"
        fi
        ;;
    esac
    depends=${depends:+$depends, }$entry
  done
  [ "$named" = yes ] || depends="libc6 (>= $least)${depends:+, $depends}"
  printf 'shlibs:Depends=%s\n' "$depends"
done
