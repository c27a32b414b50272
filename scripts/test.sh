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
# The tests write the fuzz targets' seed files here.
export MIRZEL_FUZZ_SEEDS="$(mktemp -d)"
ctest --preset sanitize -j "$jobs"

bash scripts/wine-env.sh cmake --preset windows
bash scripts/wine-env.sh cmake --build --preset windows -j "$jobs"
bash scripts/wine-env.sh ctest --preset windows

# Each fuzz target for a minute under ASan and UBSan (clang's libFuzzer),
# from its regression inputs and the seeds the tests wrote; any finding fails.
cmake --preset fuzz
cmake --build --preset fuzz -j "$jobs"
bash fuzz/run.sh build/fuzz "$MIRZEL_FUZZ_SEEDS" 60
