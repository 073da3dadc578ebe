#!/usr/bin/env bash
# Dispatch start-up benchmark: what `vantrel <module>` adds over running the module directly
# and over a minimal launcher (posix_spawn + waitpid, statically linked), with a valid
# session (one file read, no network). Also peak memory, and which shared libraries the
# dispatch road loads. See bench/README.md.
#
# usage: bench/dispatch.sh [BUILD_DIR]
#   BUILD_DIR holds an already built vantrel and tests/fixture_module; without it the script
#   configures and builds build-bench (Release) next to this directory.
# environment: RUNS (default 500), WARMUP (default 20), ROUNDS (default 3).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
runs="${RUNS:-500}"
warmup="${WARMUP:-20}"
rounds="${ROUNDS:-3}"

for tool in hyperfine /usr/bin/time python3 cc; do
  command -v "$tool" >/dev/null || { echo "dispatch.sh: $tool is required" >&2; exit 2; }
done

if [[ $# -ge 1 ]]; then
  build="$(cd "$1" && pwd)"
else
  build="$root/build-bench"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target vantrel fixture_module >/dev/null
fi
vantrel="$build/vantrel"
fixture="$build/tests/fixture_module"
[[ -x "$vantrel" && -x "$fixture" ]] || { echo "dispatch.sh: no vantrel or fixture_module in $build" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cc -O2 -static -o "$work/minimal_launcher" "$here/minimal_launcher.c"

# A fresh configuration directory with the module installed and a session valid for a day.
export HOME="$work/home" XDG_CONFIG_HOME="$work/config"
# Nothing listens on this port: a renewal attempt could not reach the network.
export VANTREL_API_URL="http://127.0.0.1:9"
unset VANTREL_TOKEN VANTREL_AUTH_FILE VANTREL_FIXTURE_RECORD VANTREL_FIXTURE_EXIT \
  VANTREL_FIXTURE_STDOUT VANTREL_FIXTURE_STDERR VANTREL_FIXTURE_ECHO
mkdir -p "$HOME" "$XDG_CONFIG_HOME/vantrel/bin"
module="$XDG_CONFIG_HOME/vantrel/bin/vantrel-bench.exe"
cp "$fixture" "$module"
chmod 0755 "$module"
auth="$XDG_CONFIG_HOME/vantrel/auth.json"
python3 - "$auth" <<'PY'
import json, sys, datetime
now = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
fmt = lambda t: t.strftime("%Y-%m-%dT%H:%M:%SZ")
doc = {"token_type": "Bearer", "access_token": "bench-access-token",
       "refresh_token": "bench-refresh-token",
       "access_expires_at": fmt(now + datetime.timedelta(days=1)),
       "refresh_expires_at": fmt(now + datetime.timedelta(days=30)), "scope": "",
       "profile": {"id": "bench", "email": "bench@example.test", "name": "Bench"},
       "obtained_at": fmt(now)}
with open(sys.argv[1], "w") as f:
    f.write(json.dumps(doc, indent=2))
PY
chmod 0600 "$auth"
cp "$auth" "$work/auth.before"

# The three commands must all run the module and succeed before anything is timed.
"$module" arg
"$work/minimal_launcher" "$module" arg
"$vantrel" bench arg

# The three ways of running the module, by name, into the array `cmd`.
set_command() {
  case "$1" in
    direct) cmd=("$module" arg) ;;
    minimal) cmd=("$work/minimal_launcher" "$module" arg) ;;
    vantrel) cmd=("$vantrel" bench arg) ;;
  esac
}

echo "== shared libraries"
echo "ldd $vantrel:"
ldd "$vantrel" | sed 's/^/  /'
loaded="$(LD_DEBUG=libs "$vantrel" bench arg 2>&1 >/dev/null | sed -n 's/.*calling init: //p' | sort -u)"
echo "loaded on the dispatch road (LD_DEBUG=libs):"
echo "$loaded" | sed 's/^/  /'
if ldd "$vantrel" | grep -Eq 'libcurl|libssl|libcrypto' ||
   grep -Eq 'libcurl|libssl|libcrypto' <<<"$loaded"; then
  echo "FAIL: the dispatch road loads a network or TLS library" >&2
  bad=1
else
  echo "ok: no libcurl, libssl or libcrypto"
fi

echo
echo "== time ($rounds rounds of $runs runs each, $warmup warm-up runs, no shell)"
for round in $(seq 1 "$rounds"); do
  hyperfine -N --style none --warmup "$warmup" --runs "$runs" \
    --export-json "$work/round$round.json" \
    -n direct "$module arg" \
    -n minimal "$work/minimal_launcher $module arg" \
    -n vantrel "$vantrel bench arg" >/dev/null 2>&1
done
python3 - "$work" "$rounds" <<'PY'
import json, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
print(f"{'round':>5} {'direct':>16} {'minimal':>16} {'vantrel':>16} {'v/min':>7} {'v/direct':>8}")
ratios_min, ratios_dir = [], []
for r in range(1, rounds + 1):
    res = {x["command"]: x for x in json.load(open(f"{work}/round{r}.json"))["results"]}
    med = {k: statistics.median(v["times"]) * 1000 for k, v in res.items()}
    mean = {k: v["mean"] * 1000 for k, v in res.items()}
    cell = lambda k: f"{med[k]:.3f}/{mean[k]:.3f}"
    rm, rd = med["vantrel"] / med["minimal"], med["vantrel"] / med["direct"]
    ratios_min.append(rm); ratios_dir.append(rd)
    print(f"{r:>5} {cell('direct'):>16} {cell('minimal'):>16} {cell('vantrel'):>16} {rm:>7.3f} {rd:>8.3f}")
print("times in ms as median/mean; ratios of medians")
print(f"vantrel / minimal launcher: median over rounds {statistics.median(ratios_min):.3f} (target <= 1.15)")
print(f"vantrel / direct run:       median over rounds {statistics.median(ratios_dir):.3f}")
PY

# Work counts that hardly depend on the machine's load: page faults per run (perf stat, the
# module's own included) and instructions of the launching process alone (callgrind, which
# does not follow the child). Skipped when the tool is missing or not permitted.
echo
echo "== page faults per run (perf stat, module included) and launcher instructions (callgrind)"
for name in direct minimal vantrel; do
  set_command "$name"
  faults="-" instructions="-"
  if command -v perf >/dev/null; then
    faults="$(perf stat -x, -r 100 -e page-faults "${cmd[@]}" 2>&1 >/dev/null |
      awk -F, '/page-faults/ {printf "%.0f", $1}')" || true
  fi
  if command -v valgrind >/dev/null; then
    instructions="$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "${cmd[@]}" 2>&1 >/dev/null |
      awk '/Collected/ {print $4}')" || true
  fi
  printf '%-8s %6s page faults  %10s instructions\n' "$name" "${faults:--}" "${instructions:--}"
done

echo
echo "== peak memory (maximum resident set over 50 runs, KiB)"
for name in direct minimal vantrel; do
  set_command "$name"
  peak=0
  for _ in $(seq 1 50); do
    kib="$(/usr/bin/time -f '%M' "${cmd[@]}" 2>&1 >/dev/null | tail -n 1)"
    (( kib > peak )) && peak=$kib
  done
  printf '%-8s %6d KiB\n' "$name" "$peak"
  [[ $name == vantrel ]] && vantrel_peak=$peak
done
if (( vantrel_peak >= 4096 )); then
  echo "FAIL: vantrel peaks at or above 4 MiB" >&2
  bad=1
else
  echo "ok: vantrel under 4 MiB"
fi

if ! cmp -s "$auth" "$work/auth.before"; then
  echo "FAIL: the credential file changed: the session was renewed during the benchmark" >&2
  bad=1
fi
exit "${bad:-0}"
