#!/usr/bin/env bash
# Configures, builds and tests the four builds of the README's test command: the
# ordinary one (build), AddressSanitizer and UndefinedBehaviorSanitizer with the
# fuzzers (build-sanitize), ThreadSanitizer (build-tsan) and the Windows module
# under Wine (build-windows).
#
#   tools/RunAllTests.sh
#
# One framework file takes most of a build's time on one core, so the four builds
# compile at once. Then the tests, one build's ctest run after the other as
# before, with nothing compiling beside them: the link and editor tests depend on
# timing, and a loaded machine outlasts their waits. Only making Wine's prefix
# runs beside the ordinary build's tests. So the tests that create instances on
# the machine's one link port (host.*, link.process.*, editor.e2e.*, windows.*)
# never run in two ctest runs at once. Each part's output goes to <build>/test-run/; a part that fails
# has its output shown and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

start=$(date +%s)
status_dir=$(mktemp -d)
trap 'rm -rf "$status_dir"' EXIT

declare -A configure_args=(
    [build]="-DCMAKE_BUILD_TYPE=Release"
    [build-sanitize]="-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQUELVORA_SANITIZE=ON -DQUELVORA_BUILD_BENCHMARKS=OFF"
    [build-tsan]="-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQUELVORA_TSAN=ON -DQUELVORA_BUILD_BENCHMARKS=OFF"
    [build-windows]="-DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=windows/MinGW-w64-x86_64.cmake"
)

elapsed() { echo $(( $(date +%s) - start )); }
say() { printf '[%4d s] %s\n' "$(elapsed)" "$*"; }

# step <build> <name> <command...>: runs the command with its output in
# <build>/test-run/<name>.log, and records how it went and how long it took.
step() {
    local dir=$1 name=$2
    shift 2
    local log="$dir/test-run/$name.log" began
    mkdir -p "$dir/test-run"
    began=$(elapsed)
    say "$dir: $name started"
    echo "$log" >>"$status_dir/logs"

    if "$@" >"$log" 2>&1; then
        echo "$began $(elapsed) $dir $name ok" >>"$status_dir/steps"
        say "$dir: $name passed in $(( $(elapsed) - began )) s"
    else
        local code=$?
        echo "$began $(elapsed) $dir $name FAILED" >>"$status_dir/steps"
        say "$dir: $name FAILED (exit code $code) after $(( $(elapsed) - began )) s; its output, $log:"
        cat "$log"
        return 1
    fi
}

configure() {
    # shellcheck disable=SC2086 # the arguments are words
    step "$1" configure cmake -S . -B "$1" -G Ninja ${configure_args[$1]}
}

# Four builds at once: together no more compilers than twice the cores, which
# keeps their memory in bounds, and below the priority of other work. The
# sanitized build's longest framework file takes longer than any other build,
# so that build goes first.
build_jobs=$(( ($(nproc) + 1) / 2 ))

build() { step "$1" build nice -n "${2:-10}" cmake --build "$1" -j "$build_jobs"; }

# ctest_in <build> <first display> <ctest arguments...>: under an X server of its
# own, looked for from that number on, so that two runs starting at once do not
# both take the first free one.
ctest_in() {
    local dir=$1 display=$2
    shift 2
    xvfb-run -a -n "$display" ctest --test-dir "$dir" --output-on-failure --no-tests=error "$@"
}

# The in-process editor tests of one ctest run share its X display, where one
# test's window can take the focus from another's: no more of them at once than
# ever.
jobs=8

lanes=()
lane() { "$@" & lanes+=($!); }

wait_lanes() {
    local pid result=0

    for pid in "${lanes[@]}"; do
        wait "$pid" || result=1
    done

    lanes=()
    return "$result"
}

failed=0

for dir in build build-sanitize build-tsan build-windows; do
    lane configure "$dir"
done

wait_lanes || failed=1

if (( failed == 0 )); then
    lane build build
    lane build build-sanitize 5
    lane build build-tsan
    lane build build-windows
    wait_lanes || failed=1
fi

if (( failed == 0 )); then
    # Beside the first ctest run only the making of Wine's prefix, which uses no
    # port and little processor: the link's process tests there lose their races
    # on a machine the fuzzers load too, so those run among the sanitized tests.
    step build-windows ctest-prefix ctest_in build-windows 130 -R '^windows\.prefix$' &
    prefix=$!
    step build ctest ctest_in build 100 -j "$jobs" || failed=1
    step build-sanitize ctest ctest_in build-sanitize 110 -j "$jobs" || failed=1
    step build-tsan ctest ctest_in build-tsan 120 -j "$jobs" || failed=1

    if wait "$prefix"; then
        step build-windows ctest ctest_in build-windows 130 -E '^windows\.prefix$' -FS windows_prefix || failed=1
    else
        failed=1
    fi

    wait_lanes || failed=1
fi

# Every ctest run's output, for its tests' times.
while read -r log; do
    printf '\n===== %s\n' "$log"
    cat "$log"
done < <(grep '/ctest[^/]*\.log$' "$status_dir/logs" | sort)

echo
echo "Times in seconds from the start of the run:"
sort -n -k1,1 -k2,2 "$status_dir/steps" | awk '{ printf "  %-14s %-13s %4d to %4d  %4d s  %s\n", $3, $4, $1, $2, $2 - $1, $5 }'

# Every ctest run's own summary, then their sum.
passed=0 failed_tests=0

while read -r log; do
    summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
    echo "  $log: ${summary:-no ctest summary}"

    if [[ $summary =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]; then
        failed_tests=$(( failed_tests + BASH_REMATCH[1] ))
        passed=$(( passed + BASH_REMATCH[2] - BASH_REMATCH[1] ))
    fi
done < <(grep '/ctest[^/]*\.log$' "$status_dir/logs" | sort)

echo "Total time: $(elapsed) s"

if (( failed != 0 )); then
    echo "FAILED: the output of each failed part is shown above"
fi

echo "tests: $passed passed, $failed_tests failed"
(( failed == 0 && failed_tests == 0 ))
