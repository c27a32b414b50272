#!/usr/bin/env bash
# Sets up, builds and runs every test: the native build with AddressSanitizer
# and UndefinedBehaviorSanitizer, the tests that start threads under
# ThreadSanitizer, the Windows cross build under wine, then the fuzz targets.
set -euo pipefail
clone="$(cd "$(dirname "$0")/.." && pwd -P)"
cache="${XDG_CACHE_HOME:-$HOME/.cache}"

bash "$clone/scripts/setup.sh"
jobs="$(nproc)"

# Compiled objects are kept per machine outside the clone, as the libraries
# built from Debian's sources are, so a later run compiles only what changed.
# Unity batches include their sources by absolute path, so objects are shared
# between clones only when every clone is built from the same path: the run
# goes through a link kept beside the caches (one run at a time per machine).
mkdir -p "$cache"
root="$cache/mirzel-source"
ln -sfn "$clone" "$root"
cd "$root"
export CCACHE_DIR="$cache/mirzel-ccache"
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=20G
# Hashes the compiler's dependency list instead of running the preprocessor
# once more for every compile that misses: a tenth of a first run's compiling.
export CCACHE_DEPEND=1
export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache

# OpenAL Soft for the Windows build: Debian's source package is gone, so the
# upstream release archive beside the clone's folder, when it is there.
openal_archive="$(dirname "$clone")/shared/sources/openal-soft-1.19.1.tar.gz"
if [ -z "${MIRZEL_OPENAL_SOFT_ARCHIVE:-}" ] && [ -f "$openal_archive" ]; then
    export MIRZEL_OPENAL_SOFT_ARCHIVE="$openal_archive"
fi

# On a new machine the Windows build's libraries from Debian's sources take
# half an hour, mostly in configure scripts that keep one core busy: its
# configure runs beside the Linux legs, which fill the other core.
mkdir -p build
windows_configure_log="build/windows-configure.log"
# Its own process group (set -m), so that a failing leg stops all of it.
set -m
bash scripts/wine-env.sh cmake --preset windows >"$windows_configure_log" 2>&1 &
windows_configure=$!
set +m
trap 'kill -- -"$windows_configure" 2>/dev/null || true' EXIT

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

if ! wait "$windows_configure"; then
    cat "$windows_configure_log"
    exit 1
fi
cat "$windows_configure_log"
bash scripts/wine-env.sh cmake --build --preset windows -j "$jobs"
bash scripts/wine-env.sh ctest --preset windows -j "$jobs"

# Every fuzz target under ASan and UBSan (clang's libFuzzer), two minutes of
# every core shared between them, from its regression inputs and the seeds
# the tests wrote; any finding fails.
cmake --preset fuzz
cmake --build --preset fuzz -j "$jobs"
bash fuzz/run.sh build/fuzz "$MIRZEL_FUZZ_SEEDS" 120 "$jobs"
