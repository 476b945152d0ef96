#!/usr/bin/env bash
# Times whole conversions of synthetic manuals of 1, 10 and 50 MB in every mode, with
# peak memory, against a line-by-line copy and any peer converters that are installed.
# usage: bench/run.sh [SIZES...]   (default: 1 10 50)
# env:   BENCH_ROUNDS=N  rounds per size (default 5 up to 10 MB, 3 above, where the peers run once)
#        BENCH_PEERS=0   leave out latex2rtf, pandoc and hevea
#        BENCH_BASELINE=COMMIT  also build COMMIT and time its every mode in the same rounds
#                        (rows "old-MODE"), each right after the same mode of this tree
# Ratios are of medians: the machine may be shared, and a median over rounds that
# alternate the commands shrugs off what another load does to single runs.
set -euo pipefail
export LC_ALL=C
root="$(cd "$(dirname "$0")/.." && pwd)"
sizes=("$@")
((${#sizes[@]})) || sizes=(1 10 50)
rounds_override="${BENCH_ROUNDS:-}"
if [[ -n "$rounds_override" && ! "$rounds_override" =~ ^[1-9][0-9]*$ ]]; then
    echo "BENCH_ROUNDS must be a positive whole number" >&2
    exit 2
fi
build="$root/build-release"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILLON_TESTS=OFF &&
       cmake --build "$build" -j"$(nproc)" --target quillon bench_copy; } >"$work/build.log" 2>&1; then
    cat "$work/build.log"
    exit 1
fi
quillon="$build/quillon"
baseline="${BENCH_BASELINE:-}"
if [[ -n "$baseline" ]]; then
    mkdir "$work/base-src"
    git -C "$root" archive "$baseline" | tar -x -C "$work/base-src"
    if ! { cmake -S "$work/base-src" -B "$work/base-build" -DCMAKE_BUILD_TYPE=Release -DQUILLON_TESTS=OFF &&
           cmake --build "$work/base-build" -j"$(nproc)" --target quillon; } >"$work/build.log" 2>&1; then
        cat "$work/build.log"
        exit 1
    fi
fi

modes=(rtf winhelp html xlp rtf-twice)
base_modes=()
[[ -n "$baseline" ]] && for name in "${modes[@]}"; do base_modes+=("old-$name"); done
peers=()
if [[ "${BENCH_PEERS:-1}" != 0 ]]; then
    for peer in latex2rtf pandoc hevea; do
        command -v "$peer" >/dev/null && peers+=("$peer")
    done
fi

# calc EXPR [FORMAT]: evaluates a floating-point expression
calc() { awk "BEGIN { printf \"${2:-%.6f}\", $1 }"; }

# ratio A B: median time of A over median time of B at the current size
ratio() { calc "${median_of[$mb,$1]} / ${median_of[$mb,$2]}" %.2f; }

# command_line NAME TEX DIR: sets cmd to the command that converts TEX into DIR
command_line() {
    local tex="$2" dir="$3" program="$quillon" name="$1"
    if [[ "$name" == old-* ]]; then
        program="$work/base-build/quillon"
        name="${name#old-}"
    fi
    case "$name" in
        copy)      cmd=("$build/bench_copy" "$tex" "$dir/copy.out") ;;
        rtf|settle) cmd=("$program" "$tex" "$dir/out.rtf" -rtf) ;;
        winhelp)   cmd=("$program" "$tex" "$dir/out.rtf" -winhelp) ;;
        html)      cmd=("$program" "$tex" "$dir/out.html" -html) ;;
        xlp)       cmd=("$program" "$tex" "$dir/out.xlp" -xlp) ;;
        rtf-twice) cmd=("$program" "$tex" "$dir/out.rtf" -rtf -twice) ;;
        latex2rtf) cmd=(latex2rtf -o "$dir/peer.rtf" "$tex") ;;
        pandoc)    cmd=(pandoc -f latex -t rtf -s -o "$dir/peer.rtf" "$tex") ;;
        hevea)     cmd=(hevea -o "$dir/peer.html" "$tex") ;;
    esac
}

# measure NAME TEX: runs NAME once in a fresh directory (a previous run's .con and .ref
# files would change the work), which is its working directory too, and appends its
# seconds and peak resident KiB to times[NAME] and kib[NAME]. The shell reads the clock
# itself, in microseconds and without a fork, because /usr/bin/time's %e counts only
# hundredths.
measure() {
    local name="$1" tex="$2" dir="$work/run" t0 t1 us k status=0
    mkdir "$dir"
    command_line "$name" "$tex" "$dir"
    t0=$EPOCHREALTIME
    (cd "$dir" && exec /usr/bin/time -f '%M' -o "$work/rss" "${cmd[@]}" </dev/null >/dev/null 2>"$work/stderr") || status=$?
    t1=$EPOCHREALTIME
    rm -rf "$dir"
    if ((status)); then
        echo "$name failed with status $status:" >&2
        tail -5 "$work/stderr" >&2
        return 1
    fi
    us=$((${t1/./} - ${t0/./}))
    times[$name]+="$(printf '%d.%06d' $((us / 1000000)) $((us % 1000000))) "
    k=$(tail -1 "$work/rss")
    ((k > ${kib[$name]:-0})) && kib[$name]=$k
    return 0
}

# best NAME / median NAME: the smallest and the middle of NAME's times
best() { tr ' ' '\n' <<<"${times[$1]}" | sed '/^$/d' | sort -g | head -1; }
median() {
    tr ' ' '\n' <<<"${times[$1]}" | sed '/^$/d' | sort -g |
        awk '{ t[NR] = $1 } END { printf "%.6f", NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'
}

declare -A best_of=() median_of=()
printf '%-6s %-13s %6s %9s %9s %9s %9s %8s\n' size command rounds best_s median_s MB/s peak_MiB xInput
for mb in "${sizes[@]}"; do
    tex="$work/manual$mb.tex"
    python3 "$root/bench/generate.py" "$mb" "$tex" 1
    bytes=$(stat -c %s "$tex")
    small=$(awk -v m="$mb" 'BEGIN { print (m <= 10) }')
    rounds=${rounds_override:-$((small ? 5 : 3))}
    declare -A times=() kib=()
    for ((round = 1; round <= rounds; round++)); do
        # The first conversion after a peer runs slow while the machine recovers from
        # the peer's memory; an untimed one takes that hit.
        measure settle "$tex" || exit 1
        measure copy "$tex" || exit 1
        for name in "${modes[@]}"; do
            measure "$name" "$tex" || exit 1
            if [[ -n "$baseline" ]]; then measure "old-$name" "$tex" || exit 1; fi
        done
        if ((small || round == 1)); then
            for name in "${peers[@]}"; do measure "$name" "$tex" || true; done
        fi
    done

    largest_mem=0 largest_mode=
    for name in copy "${modes[@]}" "${base_modes[@]}" "${peers[@]}"; do
        [[ -n "${times[$name]:-}" ]] || continue
        b=$(best "$name")
        m=$(median "$name")
        best_of[$mb,$name]=$b
        median_of[$mb,$name]=$m
        mem=$(calc "${kib[$name]} * 1024 / $bytes")
        printf '%-6s %-13s %6d %9.4f %9.4f %9.1f %9.1f %8.2f\n' "${mb}MB" "$name" \
            "$(wc -w <<<"${times[$name]}")" "$b" "$m" \
            "$(calc "$bytes / 1000000 / $m")" "$(calc "${kib[$name]} / 1024")" "$mem"
        if [[ " ${modes[*]} " == *" $name "* ]] && awk -v a="$mem" -v b="$largest_mem" 'BEGIN { exit !(a > b) }'; then
            largest_mem=$mem largest_mode=$name
        fi
    done

    [[ -n "${times[latex2rtf]:-}" ]] && echo "  latex2rtf / quillon rtf: $(ratio latex2rtf rtf) (target >= 10)"
    [[ -n "${times[hevea]:-}" ]] && echo "  hevea / quillon html: $(ratio hevea html)"
    [[ -n "${times[pandoc]:-}" ]] && echo "  pandoc / quillon rtf: $(ratio pandoc rtf)"
    for name in "${modes[@]}"; do
        line="  $name / copy: $(ratio "$name" copy)"
        [[ -n "$baseline" ]] && line+=", / old: $(ratio "$name" "old-$name") (target <= 1)"
        echo "$line"
    done
    echo "  largest peak memory / input: $(calc "$largest_mem" %.2f) ($largest_mode) (target <= 4)"
    if [[ "$mb" == 50 && -n "${median_of[10,copy]:-}" ]]; then
        for name in "${modes[@]}"; do
            echo "  growth 10 to 50 MB, $name: $(calc "${median_of[50,$name]} / ${median_of[10,$name]}" %.2f) (target <= 5.5)"
        done
    fi
    unset times kib
done
