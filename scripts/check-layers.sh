#!/usr/bin/env bash
# Lists every include that runs against the layers, one "file:line: include" a
# line, and exits 1 if there is any; prints nothing on a tree that keeps them.
# The layers, bottom up; each may include its own folders and those below:
#   util/       general routines and the settings store
#   imaging/    pictures and image files (no Qt)
#   platform/   the desktop without Qt (platform/x11/: through xcb)
#   cli/        the commands (no Qt: nothing of the window)
#   window/ capture/ editing/ handoff/ options/ ui/   the window, one layer
#   app/        the program's entry points: anything
# Layers below the window include no Qt header either.
set -euo pipefail
cd "$(dirname "$0")/.."

window="window capture editing handoff options ui"
allowed() {
  case "$1" in
    util) echo "util" ;;
    imaging) echo "util imaging" ;;
    platform) echo "util imaging platform" ;;
    cli) echo "util imaging platform cli" ;;
    *) echo "util imaging platform $window" ;;
  esac
}

status=0
for dir in util imaging platform cli $window; do
  ok=" $(allowed "$dir") "
  while IFS= read -r hit; do
    line=${hit#*:*:}
    if [[ $line =~ \#[[:space:]]*include[[:space:]]*\"([^/\"]+)/ ]]; then
      [[ $ok == *" ${BASH_REMATCH[1]} "* ]] && continue
    elif [[ $line =~ \#[[:space:]]*include[[:space:]]*\<Q ]]; then
      [[ $ok == *" window "* ]] && continue
    else
      continue
    fi
    echo "$hit"
    status=1
  done < <(grep -rn --include='*.h' --include='*.cpp' --include='*.c' \
             -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*("[^/"]+/|<Q)' "$dir" || true)
done
exit $status
