#!/usr/bin/env bash
# Runs every fuzz target of a build within one time budget, starting from its
# regression inputs and from the seeds the unit tests wrote. Each target gets
# an equal share of what is left of the budget when it starts, so that a
# target ending late shortens the ones after it. A target fails on any crash,
# leak, sanitizer report or time-out; the input that caused it is left in
# the work folder printed at the start.
#   fuzz/run.sh <build folder> <seed folder> <total seconds>
set -uo pipefail
build="$1"
seeds="$2"
budget="$3"
work="$(mktemp -d)"

mapfile -t targets < <(grep -v '^[[:space:]]*$' "${build}/fuzz/targets.txt")
count="${#targets[@]}"
if [ "$count" -eq 0 ]; then
    echo "fuzz: no targets listed in ${build}/fuzz/targets.txt"
    exit 1
fi
echo "Fuzzing ${count} targets within ${budget} s; work folder ${work}"

# libFuzzer's start (reading the corpus) and its end (leak check, statistics)
# come on top of -max_total_time; this much of each share is kept for them.
overhead=5
# The player's targets load MirzelCore beside the back ends' static copy of
# its portable core, so its interface classes' vtables stand twice, alike;
# duplicates of different sizes still fail.
export ASAN_OPTIONS="${ASAN_OPTIONS:+${ASAN_OPTIONS}:}detect_odr_violation=1"
start="$SECONDS"
passed=0
failed=0
for ((i = 0; i < count; i++)); do
    read -r name executable regressions <<<"${targets[i]}"
    left=$((budget - (SECONDS - start)))
    seconds=$((left / (count - i) - overhead))
    if [ "$seconds" -lt 1 ]; then seconds=1; fi
    corpus="${work}/${name}"
    mkdir -p "$corpus" "${seeds}/${name}"
    inputs=("${seeds}/${name}")
    if [ -d "$regressions" ]; then inputs+=("$regressions"); fi
    echo "fuzz: ${name} for ${seconds} s"
    # The decoders may take a few hundred MiB for one image by design.
    if "$executable" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -max_len=65536 \
        -print_final_stats=1 -artifact_prefix="${work}/${name}-" "$corpus" "${inputs[@]}" </dev/null; then
        passed=$((passed + 1))
    else
        echo "Fuzz target ${name} failed; its input is in ${work}"
        failed=$((failed + 1))
    fi
done

echo "fuzz: ${passed} passed, ${failed} failed in $((SECONDS - start)) s"
[ "$failed" -eq 0 ]
