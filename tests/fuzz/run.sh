#!/usr/bin/env bash
# Builds the fuzz targets with AddressSanitizer and UndefinedBehaviorSanitizer and runs
# each for the given number of seconds, printing how many inputs it ran and how many a
# second. A crash is copied into regressions/<target>/, which the normal test suite
# replays, and the script fails.
# usage: tests/fuzz/run.sh [SECONDS] [TARGET...]
# QUILLON_FUZZ_SEED fixes libFuzzer's seed (default 1, so that a run repeats the last one;
# 0 lets libFuzzer choose).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
seconds="${1:-30}"
shift || true
targets=("$@")
((${#targets[@]})) || targets=(parser conversion bib ini references bitmap)

build="$root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUILLON_SANITIZE=ON -DQUILLON_FUZZ=ON -DQUILLON_TESTS=OFF >/dev/null
jobs="$(nproc)"
((jobs <= 8)) || jobs=8
cmake --build "$build" -j"$jobs" --target $(printf 'fuzz_%s ' "${targets[@]}") >/dev/null

status=0
# The corpus grows by a file for every new input, so it is kept in memory where it can be.
scratch="${TMPDIR:-/tmp}"
[[ -d /dev/shm && -w /dev/shm ]] && scratch=/dev/shm
# A dictionary gives the fuzzer the words its reader knows. A document's holds every
# built-in macro name, taken from the macro table's source so that it never falls behind.
dictionary() {
    case "$1" in
        parser | conversion)
            cat "$here/dict/latex.dict"
            sed -nE 's/^ *\{"(([^"\\]|\\.)*)", *-?[0-9].*/"\\\\\1"/p' "$root/reader/builtin_macros.cpp"
            ;;
        bib | ini) cat "$here/dict/$1.dict" ;;
    esac
}

for t in "${targets[@]}"; do
    work="$(mktemp -d "$scratch/quillon-fuzz-run-XXXXXX")"
    mkdir -p "$work/corpus" "$work/artifacts"
    dict=()
    dictionary "$t" >"$work/dict"
    [[ -s "$work/dict" ]] && dict=(-dict="$work/dict")
    cp -r "$here/corpus/$t/." "$work/corpus/" 2>/dev/null || true
    if [[ -d "$here/regressions/$t" ]]; then cp -r "$here/regressions/$t/." "$work/corpus/"; fi
    echo "fuzzing $t for ${seconds}s"
    if ! (cd "$work" && ASAN_OPTIONS=detect_leaks=1 "$build/tests/fuzz/fuzz_$t" \
            -seed="${QUILLON_FUZZ_SEED:-1}" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=4096 -max_len=65536 \
            -artifact_prefix="$work/artifacts/" -print_final_stats=1 "${dict[@]}" "$work/corpus" \
            >"$work/log" 2>&1); then
        status=1
        mkdir -p "$here/regressions/$t"
        for f in "$work/artifacts"/*; do
            [[ -e "$f" ]] || continue
            cp "$f" "$here/regressions/$t/$(basename "$f")"
            echo "  kept $(basename "$f") in tests/fuzz/regressions/$t/"
        done
        grep -m1 -A12 'ERROR\|runtime error\|deadly signal' "$work/log" || tail -20 "$work/log"
    else
        runs="$(grep -m1 -o 'number_of_executed_units: *[0-9]*' "$work/log" | grep -o '[0-9]*$')"
        rate="$(grep -m1 -o 'average_exec_per_sec: *[0-9]*' "$work/log" | grep -o '[0-9]*$')"
        if [[ -n "$runs" && -n "$rate" ]]; then
            echo "  $t: $runs inputs, $rate a second"
        else
            tail -1 "$work/log"
        fi
    fi
    rm -rf "$work"
done
exit $status
