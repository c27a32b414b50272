#!/usr/bin/env bash
# Runs every fuzz target of a build for a bounded time, starting from its
# regression inputs and from the seeds the unit tests wrote. A target fails on
# any crash, leak, sanitizer report or time-out; the input that caused it is
# left in the work folder printed at the start.
#   fuzz/run.sh <build folder> <seed folder> <seconds per target>
set -uo pipefail
build="$1"
seeds="$2"
seconds="$3"
work="$(mktemp -d)"
echo "Fuzzing for ${seconds} s per target; work folder ${work}"

passed=0
failed=0
while read -r name executable regressions; do
    [ -n "$name" ] || continue
    corpus="${work}/${name}"
    mkdir -p "$corpus" "${seeds}/${name}"
    inputs=("${seeds}/${name}")
    if [ -d "$regressions" ]; then inputs+=("$regressions"); fi
    # The decoders may take a few hundred MiB for one image by design.
    if "$executable" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -max_len=65536 \
        -print_final_stats=1 -artifact_prefix="${work}/${name}-" "$corpus" "${inputs[@]}" </dev/null; then
        passed=$((passed + 1))
    else
        echo "Fuzz target ${name} failed; its input is in ${work}"
        failed=$((failed + 1))
    fi
done < "${build}/fuzz/targets.txt"

echo "fuzz: ${passed} passed, ${failed} failed"
[ "$failed" -eq 0 ]
