#!/usr/bin/env bash
# The house's rules, read off the code: every include of an engine header names its folder
# ("extract/scanner.h"); the engine's own headers (given as arguments) are included only by
# the engine and its tests; the form (ui/form/) includes nothing of the program's windows or
# of the results browser, and the results browser nothing of the program's windows.
#   house_test.sh SOURCE_ROOT PRIVATE_HEADER...
set -u
root=$1
shift
cd "$root" || exit 1
status=0
complain() {
  echo "$1"
  printf '%s\n' "$2"
  status=1
}
engine=$(cd extract && ls *.h version.h.in 2> /dev/null | sed 's/\.in$//' | tr '\n' '|')
engine=${engine%|}
bare=$(grep -rnE "#include \"($engine)\"" ui app cli tests bench fuzz 2> /dev/null)
[ -z "$bare" ] || complain "These include an engine header without its folder (write \"extract/NAME\"):" "$bare"
private=$(printf '%s|' "$@")
private=${private%|}
inside=$(grep -rnE "#include \"extract/($private)\"" ui app cli bench fuzz 2> /dev/null)
[ -z "$inside" ] || complain "These include the engine's own headers, which only extract/ and its tests may:" "$inside"
up=$(grep -rnE '#include "ui/(results/)?[a-z_]+\.h"' ui/form 2> /dev/null | grep -v '"ui/form/')
[ -z "$up" ] || complain "The form includes the program's windows or the results browser:" "$up"
up=$(grep -rnE '#include "ui/[a-z_]+\.h"' ui/results 2> /dev/null)
[ -z "$up" ] || complain "The results browser includes the program's windows:" "$up"
[ "$status" = 0 ] && echo "the house keeps its rules"
exit "$status"
