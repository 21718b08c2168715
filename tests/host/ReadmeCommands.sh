#!/usr/bin/env bash
# Runs the commands of the README's "Using it" section exactly as written there,
# in a folder that stands for the clone's root: its "build" is the build tree.
#
#   ReadmeCommands.sh README.md BUILD_DIR WORK_DIR HOST_TOOL BENCHMARKS(ON|OFF)
#
# The README's in.wav is made first with HOST_TOOL, so that only the README's own
# paths are under test. The benchmark gets a short minimum time, to stay quick.
set -uo pipefail

readme=$1
build_dir=$2
work_dir=$3
host_tool=$4
benchmarks=$5

# Lines of the fenced sh blocks between "## Using it" and the next heading.
mapfile -t lines < <(awk '
    /^## / { inSection = ($0 == "## Using it"); inBlock = 0; next }
    inSection && /^```sh[[:space:]]*$/ { inBlock = 1; next }
    inBlock && /^```/ { inBlock = 0; next }
    inBlock { print }
' "$readme")

commands=()
pending=""

for line in "${lines[@]}"; do
    if [[ $line == *\\ ]]; then
        pending+="${line%\\} "
        continue
    fi

    command="$pending$line"
    pending=""

    if [[ -n ${command//[[:space:]]/} && ! $command =~ ^[[:space:]]*# ]]; then
        commands+=("$command")
    fi
done

if (( ${#commands[@]} == 0 )); then
    echo "no commands found in the \"Using it\" section of $readme"
    exit 1
fi

rm -rf "$work_dir"
mkdir -p "$work_dir"
ln -s "$build_dir" "$work_dir/build"
cd "$work_dir" || exit 1

if ! "$host_tool" make-test-wav in.wav --channels 2 --samples 4800; then
    echo "could not make in.wav"
    exit 1
fi

failed=0
ran=0

for command in "${commands[@]}"; do
    if [[ $command == build/bench/* ]]; then
        if [[ $benchmarks != ON ]]; then
            echo "skipped (benchmarks not built): $command"
            continue
        fi

        command+=" --benchmark_min_time=0.01"
    fi

    echo "\$ $command"
    sh -c "$command" > command-output.txt 2>&1
    result=$?
    ran=$((ran + 1))

    if (( result != 0 )); then
        cat command-output.txt
        echo "FAILED with exit code $result: $command"
        failed=$((failed + 1))
    else
        tail -n 3 command-output.txt
    fi
done

echo "ran $ran of ${#commands[@]} README commands, $failed failed"
(( failed == 0 ))
