# Sourced by the dispatch benchmarks with $work (a scratch directory) and $fixture (the
# fixture module) set: a fresh configuration directory under $work with the module installed
# as vantrel-bench.exe and a session valid for a day (one file read on the dispatch road, no
# network). Sets HOME, XDG_CONFIG_HOME and VANTREL_API_URL (a closed port), $module and $auth.

# Writes a credential file valid for a day to $1.
write_session() {
  python3 - "$1" <<'PY'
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
  chmod 0600 "$1"
}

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
write_session "$auth"
