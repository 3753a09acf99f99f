#!/usr/bin/env bash
# Each layer includes only itself and the layers below it: check/ the run-time, services/ the machine
# interface, a machine only the interface and the emulated screen. Entry points may include anything.
set -u
cd "$(dirname "$0")/.."

status=0
# allowed <folder> <prefix>...: the quoted includes of the folder's files must start with one of them.
allowed() {
  local folder=$1
  shift
  local file include prefix ok
  while IFS=: read -r file include; do
    ok=no
    for prefix in "$@"; do
      case "$include" in "$prefix"*) ok=yes ;; esac
    done
    if [ "$ok" = no ]; then
      echo "$file includes \"$include\", outside what $folder/ may use"
      status=1
    fi
  done < <(grep -rHo --include='*.h' --include='*.cpp' '^#include "[^"]*"' "$folder" 2>/dev/null |
           sed 's/#include "\(.*\)"/\1/')
}

allowed check check/ services/
allowed services services/ platform/machine.h
allowed platform/host platform/host/ platform/machine.h platform/textScreen.h
allowed platform/scripted platform/scripted/ platform/machine.h platform/textScreen.h
allowed platform/dos platform/dos/ platform/machine.h
allowed platform/machine.cpp platform/machine.h
allowed platform/stringSpaceMemory.cpp platform/machine.h
allowed platform/textScreen.cpp platform/textScreen.h
exit $status
