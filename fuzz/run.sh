#!/usr/bin/env bash
# Runs every fuzz target of a build within one time budget, starting from its
# regression inputs and from the seeds the unit tests wrote, as many targets
# at a time as there are jobs (default 1). Each target gets an equal share of
# the budget times the jobs. A target fails on any crash, leak, sanitizer
# report or time-out; the input that caused it is left in the work folder
# printed at the start.
#   fuzz/run.sh <build folder> <seed folder> <total seconds> [jobs]
set -uo pipefail
build="$1"
seeds="$2"
budget="$3"
jobs="${4:-1}"
work="$(mktemp -d)"

mapfile -t targets < <(grep -v '^[[:space:]]*$' "${build}/fuzz/targets.txt")
count="${#targets[@]}"
if [ "$count" -eq 0 ]; then
    echo "fuzz: no targets listed in ${build}/fuzz/targets.txt"
    exit 1
fi
echo "Fuzzing ${count} targets within ${budget} s, ${jobs} at a time; work folder ${work}"

# libFuzzer's start (reading the corpus) and its end (leak check, statistics)
# come on top of -max_total_time; this much of each share is kept for them.
overhead=5
seconds=$((budget * jobs / count - overhead))
if [ "$seconds" -lt 1 ]; then seconds=1; fi

# One target, its output kept in its log; the exit status is the target's.
fuzz_one() {
    local name="$1" executable="$2" regressions="$3"
    local corpus="${work}/${name}"
    mkdir -p "$corpus" "${seeds}/${name}"
    local inputs=("${seeds}/${name}")
    if [ -d "$regressions" ]; then inputs+=("$regressions"); fi
    # The decoders may take a few hundred MiB for one image by design.
    "$executable" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -max_len=65536 \
        -print_final_stats=1 -artifact_prefix="${work}/${name}-" "$corpus" "${inputs[@]}" \
        </dev/null >"${work}/${name}.log" 2>&1
}

# Reports the target that ran as process $1, which ended with status $2.
declare -A running=()
passed=0
failed=0
collect() {
    local pid="$1" status="$2" name="${running[$1]}"
    if [ "$status" -eq 0 ]; then
        passed=$((passed + 1))
        tail -n 12 "${work}/${name}.log"
        echo "fuzz: ${name} passed"
    else
        cat "${work}/${name}.log"
        echo "Fuzz target ${name} failed; its input is in ${work}"
        failed=$((failed + 1))
    fi
    unset "running[$pid]"
}

start="$SECONDS"
for ((i = 0; i < count; i++)); do
    read -r name executable regressions <<<"${targets[i]}"
    while [ "${#running[@]}" -ge "$jobs" ]; do
        wait -n -p ended "${!running[@]}"
        collect "$ended" "$?"
    done
    echo "fuzz: ${name} for ${seconds} s"
    fuzz_one "$name" "$executable" "$regressions" &
    running[$!]="$name"
done
for pid in "${!running[@]}"; do
    wait "$pid"
    collect "$pid" "$?"
done

echo "fuzz: ${passed} passed, ${failed} failed in $((SECONDS - start)) s"
[ "$failed" -eq 0 ]
