#!/usr/bin/env bash
# Dispatch start-up benchmark: what `vantrel <module>` adds over running the module directly
# and over the least launcher (posix_spawn + waitpid), linked dynamically like vantrel and
# statically, with a valid session (one file read, no network). Also page faults,
# instructions, peak memory, which shared libraries the dispatch road loads, and, when a
# Windows build and Wine are there, which DLLs vantrel.exe loads against the least Windows
# launcher. See bench/README.md.
#
# usage: bench/dispatch.sh [BUILD_DIR]
#   BUILD_DIR holds an already built vantrel and tests/fixture_module; without it the script
#   configures and builds build-bench (Release) next to this directory.
# environment: ROUNDS (default 20), RUNS per command and round (default 50), WARMUP (default
#   5), STEPS of the interleaved measurement (default 1500), WINDOWS_BUILD (default build-windows next to this directory; skipped when it holds no
#   vantrel.exe or wine is missing).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
rounds="${ROUNDS:-20}"
runs="${RUNS:-50}"
warmup="${WARMUP:-5}"
steps="${STEPS:-1500}"
windows_build="${WINDOWS_BUILD:-$root/build-windows}"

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
wine_prefix=""
cleanup() {
  if [[ -n "$wine_prefix" ]]; then
    WINEPREFIX="$wine_prefix" wineserver -k >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# vantrel runs from a copy, written as an installation writes it. The linker writes its output
# through a memory mapping, which leaves the file in the page cache as single pages; a file
# written with write() (a copy, an installer, the self-update) is cached in large folios,
# which a start maps and unmaps at less cost. Run in place, vantrel measured about 0.03 slower
# against the launchers, which are small enough that it makes no difference to them.
cp "$vantrel" "$work/vantrel"
vantrel="$work/vantrel"

# The least launcher twice: linked statically (no dynamic loader at all) and dynamically
# (position-independent, against the shared C library, as vantrel is).
cc -O2 -static -o "$work/static_launcher" "$here/minimal_launcher.c"
cc -O2 -o "$work/dynamic_launcher" "$here/minimal_launcher.c"
cc -O2 -o "$work/interleave" "$here/interleave.c"

source "$here/dispatch_home.sh"
cp "$auth" "$work/auth.before"

names=(direct static dynamic vantrel)
# The ways of running the module, by name, into the array `cmd`.
set_command() {
  case "$1" in
    direct) cmd=("$module" arg) ;;
    static) cmd=("$work/static_launcher" "$module" arg) ;;
    dynamic) cmd=("$work/dynamic_launcher" "$module" arg) ;;
    vantrel) cmd=("$vantrel" bench arg) ;;
  esac
}

# All must run the module and succeed before anything is measured.
for name in "${names[@]}"; do
  set_command "$name"
  "${cmd[@]}"
done

echo "== shared libraries"
echo "ldd $vantrel:"
ldd "$vantrel" | sed 's/^/  /'
# The first process's libraries only (the module is traced as well).
initialised() {
  LD_DEBUG=libs "$@" 2>&1 >/dev/null |
    awk '/calling init:/ { if (pid == "") pid = $1; if ($1 == pid) print $NF }' | sort -u
}
launcher_libs="$(initialised "$work/dynamic_launcher" "$module" arg)"
loaded="$(initialised "$vantrel" bench arg)"
echo "loaded on the dispatch road (LD_DEBUG=libs): $(echo $loaded)"
echo "loaded by the dynamic launcher:              $(echo $launcher_libs)"
if ldd "$vantrel" | grep -Eq 'libcurl|libssl|libcrypto|libz\.' ||
   [[ "$loaded" != "$launcher_libs" ]]; then
  echo "FAIL: the dispatch road loads more than the dynamic launcher, or links a network, TLS or zlib library" >&2
  bad=1
else
  echo "ok: the dispatch road loads what the dynamic launcher loads; no libcurl, libssl, libcrypto or libz"
fi

echo
echo "== time ($rounds interleaved rounds of $runs runs per command, $warmup warm-up runs, no shell)"
load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq 1 "$rounds"); do
  # Each round starts with another command, so no command always runs first or last.
  args=()
  for i in 0 1 2 3; do
    name="${names[$(((round + i) % 4))]}"
    set_command "$name"
    args+=(-n "$name" "${cmd[*]}")
  done
  hyperfine -N --style none --warmup "$warmup" --runs "$runs" \
    --export-json "$work/round$round.json" "${args[@]}" >/dev/null 2>&1
done
load_after="$(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$work" "$rounds" "$load_before" "$load_after" "$(nproc)" <<'PY'
import json, statistics, sys
work, rounds, before, after, cpus = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
print(f"{'round':>5} {'direct':>8} {'static':>8} {'dynamic':>8} {'vantrel':>8} {'v/dyn':>7} {'v/static':>8} {'dyn/static':>10}")
ratios = {"dyn": [], "static": [], "dynstatic": []}
for r in range(1, rounds + 1):
    res = {x["command"]: x for x in json.load(open(f"{work}/round{r}.json"))["results"]}
    med = {k: statistics.median(v["times"]) * 1000 for k, v in res.items()}
    rd, rs, ds = med["vantrel"] / med["dynamic"], med["vantrel"] / med["static"], med["dynamic"] / med["static"]
    ratios["dyn"].append(rd); ratios["static"].append(rs); ratios["dynstatic"].append(ds)
    print(f"{r:>5} {med['direct']:>8.3f} {med['static']:>8.3f} {med['dynamic']:>8.3f} {med['vantrel']:>8.3f} {rd:>7.3f} {rs:>8.3f} {ds:>10.3f}")
def summary(xs):
    q = statistics.quantiles(xs, n=4) if len(xs) > 1 else [xs[0]] * 3
    return f"median {statistics.median(xs):.3f} (quartiles {q[0]:.3f}-{q[2]:.3f})"
print("median times per round in ms; ratios of the medians within a round")
print(f"load average (1, 5, 15 min) before: {before}, after: {after}; {cpus} CPUs")
print(f"vantrel / dynamic launcher: {summary(ratios['dyn'])}")
print(f"vantrel / static launcher:  {summary(ratios['static'])}")
print(f"dynamic / static launcher:  {summary(ratios['dynstatic'])}")
PY

# The same commands alternating run by run (bench/interleave.c): a drift in the machine's
# speed, which moves whole rounds above, reaches every command alike here. The ratio that
# the target is about.
echo
echo "== time, interleaved run by run ($steps steps of one run per command, no shell)"
interleaved=()
for name in "${names[@]}"; do
  set_command "$name"
  [[ ${#interleaved[@]} -gt 0 ]] && interleaved+=(--)
  interleaved+=("${cmd[@]}")
done
"$work/interleave" "$steps" 20 "${interleaved[@]}" >"$work/interleaved.txt"
python3 - "$work/interleaved.txt" "$(cut -d' ' -f1-3 /proc/loadavg)" "${names[@]}" <<'PY'
import statistics, sys
path, load, names = sys.argv[1], sys.argv[2], sys.argv[3:]
times = {n: [] for n in names}
for line in open(path):
    index, ms = line.split()
    times[names[int(index)]].append(float(ms))
med = {n: statistics.median(v) for n, v in times.items()}
print("  ".join(f"{n} {med[n]:.3f} ms" for n in names) + "  (medians)")
# The spread: the ratio of the medians in each tenth of the steps.
def blocks(a, b, parts=10):
    xs, ys = times[a], times[b]
    size = len(xs) // parts
    return [statistics.median(xs[i * size:(i + 1) * size]) /
            statistics.median(ys[i * size:(i + 1) * size]) for i in range(parts)]
def line(label, a, b):
    q = statistics.quantiles(blocks(a, b), n=4)
    return f"{label} {med[a] / med[b]:.3f} (tenths of the run: quartiles {q[0]:.3f}-{q[2]:.3f})"
print(f"load average (1, 5, 15 min) after: {load}")
print(line("vantrel / dynamic launcher:", "vantrel", "dynamic") + " (target <= 1.15)")
print(line("vantrel / static launcher: ", "vantrel", "static"))
print(line("dynamic / static launcher: ", "dynamic", "static"))
PY

# Work counts that hardly depend on the machine's load: page faults per run (perf stat, the
# module's own included) and instructions of the launching process alone (callgrind, which
# does not follow the child). Skipped when the tool is missing or not permitted.
echo
echo "== page faults per run (perf stat, module included) and launcher instructions (callgrind)"
for name in "${names[@]}"; do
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
for name in "${names[@]}"; do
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

# The Windows build: the DLLs that the least Windows launcher (CreateProcessW +
# WaitForSingleObject) loads against those of vantrel.exe on the dispatch road and for
# `version`, from Wine's loader trace.
echo
echo "== Windows DLLs (Wine, WINEDEBUG=+loaddll)"
triplet=x86_64-w64-mingw32
if [[ ! -f "$windows_build/vantrel.exe" ]] || ! command -v wine >/dev/null ||
   ! command -v "$triplet-gcc" >/dev/null || ! command -v "$triplet-g++-posix" >/dev/null; then
  echo "skipped: needs $windows_build/vantrel.exe (scripts/build-windows), wine and MinGW-w64"
  exit "${bad:-0}"
fi
"$triplet-gcc" -O2 -o "$work/minimal_launcher.exe" "$here/minimal_launcher_win32.c"
"$triplet-g++-posix" -O2 -static -o "$work/fixture_module.exe" "$root/tests/support/fixture_module.cpp"
wine_prefix="$work/wine"
export WINEPREFIX="$wine_prefix" WINEDLLOVERRIDES="winedbg.exe=d" WINEDEBUG=-all
wineboot -i >/dev/null 2>&1
(wineserver -p </dev/null >/dev/null 2>&1 &)
win_config="$work/win-config"
mkdir -p "$win_config/vantrel/bin"
cp "$work/fixture_module.exe" "$win_config/vantrel/bin/vantrel-bench.exe"
write_session "$win_config/vantrel/auth.json"
win_module="Z:${win_config//\//\\}\\vantrel\\bin\\vantrel-bench.exe"
# The DLLs that the process started from the executable named $1 loaded (running "$@").
dlls() {
  local exe
  exe="$(basename "$1" | tr '[:upper:]' '[:lower:]')"
  XDG_CONFIG_HOME="Z:${win_config//\//\\}" WINEDEBUG=+pid,+loaddll wine "$@" 2>&1 >/dev/null </dev/null |
    sed -n 's/^\([0-9a-f]*\):[0-9a-f]*:trace:loaddll:[a-z_]* Loaded L"\([^"]*\)".*/\1 \2/p' |
    awk -v exe="$exe" '{ n = split(tolower($2), parts, /\\/); name = parts[n];
                         if (pid == "" && name == exe) pid = $1;
                         if ($1 == pid && name !~ /\.exe$/) print name }' | sort -u
}
win_launcher="$(dlls "$work/minimal_launcher.exe" "$win_module" arg)"
win_dispatch="$(dlls "$windows_build/vantrel.exe" bench arg)"
win_version="$(dlls "$windows_build/vantrel.exe" version)"
for pair in "minimal launcher:$win_launcher" "vantrel bench arg:$win_dispatch" "vantrel version:$win_version"; do
  list="${pair#*:}"
  printf '%-18s %2d DLLs: %s\n' "${pair%%:*}" "$(echo "$list" | grep -c .)" "$(echo $list)"
done
extra="$(comm -13 <(echo "$win_launcher") <(printf '%s\n%s\n' "$win_dispatch" "$win_version" | sort -u))"
if [[ -n "$extra" ]]; then
  echo "FAIL: vantrel.exe loads DLLs the minimal launcher does not: $(echo $extra)" >&2
  bad=1
else
  echo "ok: vantrel.exe loads no DLL the minimal launcher does not"
fi
exit "${bad:-0}"
