#!/usr/bin/env bash
# Writes the link order of the dispatch road: the functions of the executable that
# `vantrel bench arg` runs (a valid session, no renewal), as callgrind sees them, mangled, one
# per line, to cmake/startup-order.txt (or $2). The host build links them next to each other
# (lld's --symbol-ordering-file), so a start faults in a few pages of code instead of one
# here and there over the whole text. A name the code no longer has is ignored by the link;
# regenerate after larger changes to the road.
#
# usage: bench/startup-order.sh BUILD_DIR [OUTPUT]
#   BUILD_DIR holds a built vantrel and tests/fixture_module (any host build type).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
[[ $# -ge 1 ]] || { echo "usage: bench/startup-order.sh BUILD_DIR [OUTPUT]" >&2; exit 2; }
build="$(cd "$1" && pwd)"
output="${2:-$root/cmake/startup-order.txt}"
vantrel="$build/vantrel"
fixture="$build/tests/fixture_module"
command -v valgrind >/dev/null || { echo "startup-order.sh: valgrind is required" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
source "$here/dispatch_home.sh"

valgrind --tool=callgrind --demangle=no --callgrind-out-file="$work/callgrind.out" \
  "$vantrel" bench arg >/dev/null 2>&1
# Every function name callgrind recorded ("fn=(id) name", "cfn=(id) name") that the
# executable itself defines; the shared C library's are not ours to place.
nm --defined-only "$vantrel" | awk '{ print $3 }' | sort -u >"$work/defined"
sed -n -E 's/^c?fn=\([0-9]+\) (.*)$/\1/p' "$work/callgrind.out" | sort -u |
  comm -12 - "$work/defined" >"$output"
echo "startup-order.sh: $(wc -l <"$output") functions written to $output"
