#!/usr/bin/env bash
# Update-check benchmark: the wall time of `vantrel update` (every module up to date) and of
# `vantrel list --check-updates` for 20, 100 and 500 installed modules, against a local service
# that holds every answer back for DELAY_MS (bench/delayed_service.py), as a remote registry's
# round trip would. See bench/README.md.
#
# usage: bench/update_check.sh [BUILD_DIR]
#   BUILD_DIR holds an already built vantrel; without it the script configures and builds
#   build-bench (Release) next to this directory. VANTREL_BIN names a vantrel binary directly
#   (for measuring another version).
# environment: DELAY_MS (default 100), COUNTS (default "20 100 500"), ROUNDS (default 3).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
delay_ms="${DELAY_MS:-100}"
counts="${COUNTS:-20 100 500}"
rounds="${ROUNDS:-3}"

for tool in python3 curl bc; do
  command -v "$tool" >/dev/null || { echo "update_check.sh: $tool is required" >&2; exit 2; }
done

if [[ -n "${VANTREL_BIN:-}" ]]; then
  vantrel="$VANTREL_BIN"
elif [[ $# -ge 1 ]]; then
  vantrel="$(cd "$1" && pwd)/vantrel"
else
  build="$root/build-bench"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target vantrel >/dev/null
  vantrel="$build/vantrel"
fi
[[ -x "$vantrel" ]] || { echo "update_check.sh: no vantrel at $vantrel" >&2; exit 2; }
# The interpreter itself, not a wrapper script in front of it: the service is stopped by its
# process id.
python="$(python3 -c 'import sys; print(sys.executable)')"

work="$(mktemp -d)"
server_pid=""
stop_server() {
  if [[ -n "$server_pid" ]]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
  fi
}
cleanup() {
  stop_server
  rm -rf "$work"
}
trap cleanup EXIT

# run_timed EXPECTED_LINES ARGS...: runs vantrel, checks its status and output, and prints
# the wall time in seconds.
run_timed() {
  local expected="$1"
  shift
  local start end status=0
  start=$EPOCHREALTIME
  "$vantrel" "$@" >"$work/out" 2>"$work/err" || status=$?
  end=$EPOCHREALTIME
  local lines
  lines=$(wc -l <"$work/out")
  if [[ $status -ne 0 || -s "$work/err" || $lines -ne $expected ]]; then
    echo "update_check.sh: vantrel $* gave status $status, $lines lines (want $expected):" >&2
    head -5 "$work/err" >&2
    exit 1
  fi
  echo "$end - $start" | bc -l | xargs printf '%.3f'
}

# stats: "requests/connections" the service saw since the last call.
stats() {
  curl -s "http://127.0.0.1:$port/stats" | python3 -c \
    'import json,sys; s=json.load(sys.stdin); print("%d/%d" % (s["requests"], s["connections"]))'
}

echo "vantrel: $vantrel ($("$vantrel" version))"
echo "delay per answer: ${delay_ms} ms, rounds: $rounds, cores: $(nproc)"
printf '%-8s %-6s %-10s %-10s %-10s %-10s %s\n' modules round update req/conn list req/conn load
for n in $counts; do
  exec 3< <(exec "$python" "$here/delayed_service.py" --modules "$n" --delay-ms "$delay_ms")
  server_pid=$!
  read -r port <&3
  home="$work/home-$n"
  mkdir -p "$home/config/vantrel"
  python3 - "$home/config/vantrel/installed.json" "$port" "$n" <<'PY'
import json, sys
path, port, n = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
modules = {"m%04d" % i: {"version": "1.0.0",
                         "manifest": "http://127.0.0.1:%d/manifests/m%04d.json" % (port, i),
                         "installed_at": "2026-01-01T00:00:00Z"}
           for i in range(1, n + 1)}
open(path, "w").write(json.dumps({"modules": modules}, indent=2))
PY
  export HOME="$home" XDG_CONFIG_HOME="$home/config" VANTREL_PLAIN=1
  export VANTREL_REGISTRY_URL="http://127.0.0.1:$port/registry.json"
  # One list run first: it writes the registry cache, so the timed list runs (like a user's
  # repeated runs within the hour) ask the network only for the manifests.
  run_timed $((n + 1)) list >/dev/null
  stats >/dev/null
  for ((r = 1; r <= rounds; r++)); do
    update_time=$(run_timed $((n + 2)) update)
    update_stats=$(stats)
    list_time=$(run_timed $((n + 3)) list --check-updates)
    list_stats=$(stats)
    printf '%-8s %-6s %-10s %-10s %-10s %-10s %s\n' "$n" "$r" "$update_time s" "$update_stats" \
      "$list_time s" "$list_stats" "$(cut -d' ' -f1-3 /proc/loadavg)"
  done
  unset VANTREL_REGISTRY_URL
  stop_server
  exec 3<&-
done
