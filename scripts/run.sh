#!/usr/bin/env bash
# Sets up, builds an optimized configuration and runs the system's main job:
# the player opens its window on the stand-in engine, runs a few hundred
# frames and exits. Extra arguments go to the player.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/setup.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)" --target player
cd build/release

# Without a display the window opens on a virtual one; should that not start,
# the player falls back to SDL's offscreen driver.
xvfb_pid=""
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
    display=":$((90 + RANDOM % 100))"
    Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    sleep 1
    if kill -0 "$xvfb_pid" 2>/dev/null; then
        export DISPLAY="$display"
    else
        xvfb_pid=""
    fi
fi
cleanup() {
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

./player/player --frames-to-run 300 "$@"
