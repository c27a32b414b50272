#!/usr/bin/env bash
# Sets up, builds an optimized configuration and runs the system's main job:
# a host starts MirzelCore, attaches a back end, logs and stops.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/setup.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)" --target mirzel_host_demo
cd build/release
./mirzelcore/demo/mirzel_host_demo "$@"
