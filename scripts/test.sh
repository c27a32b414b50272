#!/usr/bin/env bash
# Sets up, builds and runs every test: the native build with AddressSanitizer
# and UndefinedBehaviorSanitizer, the tests that start threads under
# ThreadSanitizer, the Windows cross build under wine, then the fuzz targets.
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

# Only the test programs that start threads, and the player's runs, in a
# build of their own (-O1); third-party suppressions in scripts/.
cmake --preset tsan
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs"

bash scripts/wine-env.sh cmake --preset windows
bash scripts/wine-env.sh cmake --build --preset windows -j "$jobs"
bash scripts/wine-env.sh ctest --preset windows

# Every fuzz target under ASan and UBSan (clang's libFuzzer), six minutes
# shared between them, from its regression inputs and the seeds the tests
# wrote; any finding fails.
cmake --preset fuzz
cmake --build --preset fuzz -j "$jobs"
bash fuzz/run.sh build/fuzz "$MIRZEL_FUZZ_SEEDS" 360
