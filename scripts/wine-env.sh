#!/usr/bin/env bash
# Runs a command with wine ready: a virtual X display (wine needs one even
# for Direct3D 11), one wine prefix kept in the build folder, quiet output.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

export WINEPREFIX="${WINEPREFIX:-$root/build/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
# No crash debugger: a crashing program fails at once instead of waiting
# for one.
export WINEDLLOVERRIDES="winemenubuilder.exe=d;winedbg.exe=d"
mkdir -p "$(dirname "$WINEPREFIX")"

xvfb_pid=""
if [ -z "${DISPLAY:-}" ]; then
    display=":$((90 + RANDOM % 100))"
    Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY="$display"
    sleep 1
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
        echo "wine-env: Xvfb did not start on $display" >&2
        exit 1
    fi
fi
cleanup() {
    exec 9>&-
    wineserver -k >/dev/null 2>&1 || true
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

# The first start builds the prefix (about ten seconds); later ones reuse it.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot --init >/dev/null 2>&1 || true
    wineserver -w || true
fi

# The wine server, its services and the desktop's explorer start here, with
# nothing of a test's to inherit: started by a test, they would hold its
# output open, and ctest would count that test as running until they ended.
# A console program waiting on a pipe keeps the desktop in use between test
# programs, so that no test starts the explorer again.
wineserver -p </dev/null >/dev/null 2>&1 || true
keeper_fifo="$(mktemp -u)"
mkfifo "$keeper_fifo"
wine cmd <"$keeper_fifo" >/dev/null 2>&1 &
exec 9>"$keeper_fifo"
rm -f "$keeper_fifo"
wine rundll32 user32.dll,GetDesktopWindow </dev/null >/dev/null 2>&1 || true

"$@" 9>&-
