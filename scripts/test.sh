#!/usr/bin/env bash
# Sets up, builds and runs every test: the native build with AddressSanitizer
# and UndefinedBehaviorSanitizer, then the Windows cross build under wine.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/setup.sh
jobs="$(nproc)"

cmake --preset sanitize
cmake --build --preset sanitize -j "$jobs"
ctest --preset sanitize -j "$jobs"

bash scripts/wine-env.sh cmake --preset windows
bash scripts/wine-env.sh cmake --build --preset windows -j "$jobs"
bash scripts/wine-env.sh ctest --preset windows
