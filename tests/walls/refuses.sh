#!/bin/sh
# refuses.sh CXX ALLOWED REFUSED... -- INCLUDE_FOLDER...: with a target's include folders, a file
# that includes ALLOWED (a header of the target's own) compiles, and one that includes a REFUSED
# header (of a layer the target does not declare) fails because that header is not found. The
# first makes sure that the others fail for the wall and not for a broken command.
set -u
cxx=$1 allowed=$2
shift 2
refused=""
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  refused="$refused $1"
  shift
done
[ $# -gt 0 ] && shift
for folder in "$@"; do
  set -- "$@" "-I$folder"
  shift
done
if ! printf '#include "%s"\n' "$allowed" | "$cxx" -std=c++23 -fsyntax-only -x c++ "$@" -; then
  echo "\"$allowed\" does not compile with the target's include folders" >&2
  exit 1
fi
status=0
for header in $refused; do
  if out=$(printf '#include "%s"\n' "$header" | "$cxx" -std=c++23 -fsyntax-only -x c++ "$@" - 2>&1); then
    echo "\"$header\" compiles: the wall is open" >&2
    status=1
    continue
  fi
  case $out in
    *"$header: No such file or directory"*) echo "refused: $header" ;;
    *) printf '"%s" fails for another reason:\n%s\n' "$header" "$out" >&2; status=1 ;;
  esac
done
exit $status
