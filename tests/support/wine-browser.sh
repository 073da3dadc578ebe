#!/bin/sh
# The browser of the Wine prefix in which the Windows build's tests run. Under Wine, vantrel.exe
# opens a URL with rundll32 url.dll,FileProtocolHandler, which hands it to the Unix program named
# in the prefix's WineBrowser setting: this one. It passes the URL on to the program the test
# named in BROWSER (the fake browser), as the host build does itself.
if [ -z "${BROWSER:-}" ]; then
  echo "wine-browser: BROWSER is not set" >&2
  exit 1
fi
# The test hands vantrel.exe its configuration directory in drive form (Z:\...); a Unix browser
# would read that as a relative path and create it in the working directory.
case "${XDG_CONFIG_HOME:-}" in
  [A-Za-z]:\\*) unset XDG_CONFIG_HOME ;;
esac
exec "$BROWSER" "$@"
