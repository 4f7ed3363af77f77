#!/usr/bin/env bash
# The house's rules that the build cannot see (the build itself refuses an engine header
# without its folder, and one of the engine's own headers outside the engine and its tests:
# the house_inside tests): each of the engine's own headers, beside its sources, carries the
# refusal that keeps it inside; the form (ui/form/) includes nothing of the program's windows
# or of the results browser, and the results browser nothing of the program's windows.
#   house_test.sh SOURCE_ROOT
set -u
root=$1
cd "$root" || exit 1
status=0
complain() {
  echo "$1"
  printf '%s\n' "$2"
  status=1
}
open=$(grep -L '^#ifndef RD_ENGINE_INTERNALS$' extract/*.h 2> /dev/null)
[ -z "$open" ] || complain "These engine headers lie beside its sources, where its own headers do, \
without refusing the front ends (#ifndef RD_ENGINE_INTERNALS, #error, as read_ahead.h); \
a public one goes in extract/include/extract/:" "$open"
up=$(grep -rnE '#include "ui/(results/)?[a-z_]+\.h"' ui/form 2> /dev/null | grep -v '"ui/form/')
[ -z "$up" ] || complain "The form includes the program's windows or the results browser:" "$up"
up=$(grep -rnE '#include "ui/[a-z_]+\.h"' ui/results 2> /dev/null)
[ -z "$up" ] || complain "The results browser includes the program's windows:" "$up"
[ "$status" = 0 ] && echo "the house keeps its rules"
exit "$status"
