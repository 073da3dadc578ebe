#!/usr/bin/env bash
# Install benchmark: `vantrel install` of a large module archive from a loopback server,
# against the shell pipeline that does the same work (curl -o, sha256sum -c, tar -xzf of one
# member, cp, mv), as a ratio of wall times measured in the same run; and vantrel's peak
# memory for a small and a large archive. See bench/README.md.
#
# usage: bench/install.sh [BUILD_DIR]
#   BUILD_DIR holds an already built vantrel; without it the script configures and builds
#   build-bench (Release) next to this directory.
# environment: SIZE_MB (default 200), SMALL_MB (default 20), ROUNDS (default 3).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
size_mb="${SIZE_MB:-200}"
small_mb="${SMALL_MB:-20}"
rounds="${ROUNDS:-3}"

for tool in curl sha256sum tar gzip python3 /usr/bin/time head; do
  command -v "$tool" >/dev/null || { echo "install.sh: $tool is required" >&2; exit 2; }
done

if [[ $# -ge 1 ]]; then
  build="$(cd "$1" && pwd)"
else
  build="$root/build-bench"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target vantrel >/dev/null
fi
vantrel="$build/vantrel"
[[ -x "$vantrel" ]] || { echo "install.sh: no vantrel in $build" >&2; exit 2; }

work="$(mktemp -d)"
server_pid=""
cleanup() {
  if [[ -n "$server_pid" ]]; then kill "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

site="$work/site"
mkdir -p "$site"

# make_release NAME MB: a tar.gz holding vantrel-NAME.exe of MB MiB of random (incompressible)
# bytes, and a manifest for it.
make_release() {
  local name="$1" mb="$2" dir="$work/src-$1"
  mkdir -p "$dir"
  head -c "$((mb * 1024 * 1024))" /dev/urandom >"$dir/vantrel-$name.exe"
  tar -C "$dir" -cf - "vantrel-$name.exe" | gzip -1 >"$site/$name.tar.gz"
  rm -rf "$dir"
  local sha size
  sha="$(sha256sum "$site/$name.tar.gz" | cut -d' ' -f1)"
  size="$(stat -c %s "$site/$name.tar.gz")"
  printf '%s  %s\n' "$sha" "$name.tar.gz" >"$site/$name.sha256"
  cat >"$site/$name.json" <<JSON
{"schema": 1, "name": "$name", "latest": "1.0.0", "versions": {"1.0.0": {"artifacts": {
  "windows_amd64": {"url": "BASE/$name.tar.gz", "sha256": "$sha", "size": $size}}}}}
JSON
}

echo "preparing archives (${size_mb} MiB and ${small_mb} MiB of random data)..." >&2
make_release big "$size_mb"
make_release small "$small_mb"

python3 "$here/serve_dir.py" "$site" >"$work/port" &
server_pid=$!
for _ in $(seq 50); do [[ -s "$work/port" ]] && break; sleep 0.1; done
base="http://127.0.0.1:$(head -n1 "$work/port")"
sed -i "s|BASE|$base|" "$site/big.json" "$site/small.json"
cat >"$site/registry.json" <<JSON
{"version": 2, "modules": {"big": {"manifest": "$base/big.json"}, "small": {"manifest": "$base/small.json"}}}
JSON

export VANTREL_REGISTRY_URL="$base/registry.json"
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" TMPDIR="$work/tmp"
mkdir -p "$HOME" "$TMPDIR"

now() { date +%s.%N; }

# The shell pipeline: the same steps as an install, one tool each.
pipeline() {
  local w="$work/pipe" bin="$work/pipe-bin"
  rm -rf "$w" && mkdir -p "$w" "$bin"
  curl -sSf -o "$w/big.tar.gz" "$base/big.tar.gz"
  cp "$site/big.sha256" "$w/" && (cd "$w" && sha256sum -c --quiet big.sha256)
  tar -xzf "$w/big.tar.gz" -C "$w" vantrel-big.exe
  cp "$w/vantrel-big.exe" "$bin/vantrel-big.exe.tmp"
  mv "$bin/vantrel-big.exe.tmp" "$bin/vantrel-big.exe"
  rm -rf "$w"
}

install_big() { "$vantrel" --plain install big >/dev/null 2>&1; }

# Warm the page cache and the server once on each side.
pipeline
install_big

best_pipe="" best_vt=""
for ((i = 1; i <= rounds; i++)); do
  t0=$(now); pipeline; t1=$(now); install_big; t2=$(now)
  p=$(echo "$t1 - $t0" | bc -l); v=$(echo "$t2 - $t1" | bc -l)
  printf 'round %d: pipeline %.3f s, vantrel install %.3f s\n' "$i" "$p" "$v"
  if [[ -z "$best_pipe" ]] || (( $(echo "$p < $best_pipe" | bc -l) )); then best_pipe=$p; fi
  if [[ -z "$best_vt" ]] || (( $(echo "$v < $best_vt" | bc -l) )); then best_vt=$v; fi
done
cmp -s "$work/pipe-bin/vantrel-big.exe" "$XDG_CONFIG_HOME/vantrel/bin/vantrel-big.exe" ||
  { echo "install.sh: vantrel installed different bytes than the pipeline" >&2; exit 1; }
printf 'best of %d: pipeline %.3f s, vantrel %.3f s, ratio %.2f (target <= 0.50)\n' \
  "$rounds" "$best_pipe" "$best_vt" "$(echo "$best_vt / $best_pipe" | bc -l)"

# Peak resident memory of the whole install, for both sizes.
for name in small big; do
  kb=$(/usr/bin/time -f %M "$vantrel" --plain install "$name" 2>&1 >/dev/null | tail -n1)
  mb=$([[ "$name" == small ]] && echo "$small_mb" || echo "$size_mb")
  printf 'peak memory, %s MiB archive: %.1f MB (target <= 12)\n' "$mb" "$(echo "$kb / 1024" | bc -l)"
done
