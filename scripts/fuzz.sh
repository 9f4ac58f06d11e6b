#!/usr/bin/env bash
# Runs every fuzz target of the sanitizer build (scripts/sanitize.sh makes it) with libFuzzer for
# a bounded time, starting from the seed corpora and the regressions. New inputs collect in
# <build>/fuzz/work/<target>; an input that finds a fault is kept in
# <build>/fuzz/findings/<target>/ and fails the run: copy it into fuzz/regressions/<target>/
# with the fix, so that every replay runs it again.
#
#   scripts/fuzz.sh [--seconds N] [--jobs J] [TARGET...]     N defaults to 20 per target
set -euo pipefail
cd "$(dirname "$0")/.."

build=${VELMORA_ASAN_BUILD_DIR:-build-asan}
seconds=20
jobs=1
targets=()
usage() {
    echo "usage: scripts/fuzz.sh [--seconds N] [--jobs J] [TARGET...]" >&2
    exit 2
}
# The value of option $1, which must be a positive number.
number() {
    [[ $# -ge 2 && $2 =~ ^[1-9][0-9]*$ ]] || { echo "fuzz: $1 needs a positive number" >&2; usage; }
    echo "$2"
}
while (($#)); do
    case "$1" in
        --seconds) seconds=$(number "$@"); shift 2 ;;
        --jobs) jobs=$(number "$@"); shift 2 ;;
        -*) echo "fuzz: unknown option '$1'" >&2; usage ;;
        *) targets+=("$1"); shift ;;
    esac
done
if ((${#targets[@]} == 0)); then
    mapfile -t targets < "$build/fuzz/targets.txt"
fi

# The sanitizer options of the suite; each run gets its own scratch folder.
export ASAN_OPTIONS=handle_segv=1:allow_user_segv_handler=1:detect_leaks=1:detect_stack_use_after_return=0
export LSAN_OPTIONS=suppressions=$PWD/tests/reliability/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

status=0
root=$PWD
for target in "${targets[@]}"; do
    [[ -n "$target" ]] || continue
    out="$root/$build/fuzz"
    work="$out/work/$target"
    findings="$out/findings/$target"
    mkdir -p "$work" "$findings" "$out/tmp" "$out/logs/$target"
    seeds=("$out/corpus/$target")
    [[ -d "fuzz/regressions/$target" ]] && seeds+=("$root/fuzz/regressions/$target")
    log="$out/logs/$target/main.log"
    rm -f "$out/logs/$target"/fuzz-*.log
    start=$SECONDS
    # -rss_limit_mb bounds memory per process; -timeout flags one input that takes too long.
    # -close_fd_mask=2 sends the targets' standard error, where the add-in logs a line for
    # nearly every input, to /dev/null: libFuzzer's own lines, the sanitizers' reports and
    # failed checks (FuzzSupport.h) still reach the log, which stays small over a long run.
    # With several jobs libFuzzer writes one log per job into the working folder.
    if (cd "$out/logs/$target" && VELMORA_FUZZ_TMP="$out/tmp" "$out/$target" "$work" \
        "${seeds[@]}" -max_total_time="$seconds" -jobs="$jobs" -workers="$jobs" -timeout=30 \
        -close_fd_mask=2 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
        -artifact_prefix="$findings/" >"$log" 2>&1); then
        result=ok
    else
        result=FAILED
        status=1
    fi
    # With jobs, the main log repeats what a job's log says: each job's log counts once.
    counted=("$out/logs/$target"/fuzz-*.log)
    [[ -e ${counted[0]} ]] || counted=("$log")
    runs=$(cat "${counted[@]}" | grep -o 'stat::number_of_executed_units: *[0-9]*' |
        awk '{ total += $2 } END { print total + 0 }')
    echo "$target: $result, $runs executions in $((SECONDS - start)) s (logs: $out/logs/$target)"
    if [[ $result == FAILED ]]; then
        cat "$out/logs/$target"/*.log |
            grep -E 'ERROR|check failed|runtime error|SUMMARY|Test unit written' | head -20
    fi
done
exit "$status"
