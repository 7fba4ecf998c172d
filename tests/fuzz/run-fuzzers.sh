#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a bounded time over its committed corpus, in
# parallel (one per core). Fails when any target crashes, leaks, times out or reports anything;
# prints how many executions each made. New inputs go to a scratch folder, never to the corpus.
#
#   tests/fuzz/run-fuzzers.sh BUILD_DIR [SECONDS]
set -euo pipefail

build=$(cd "$1" && pwd)
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
out="$build/fuzz-runs"
targets=(fuzz_plugin_state fuzz_preset_file fuzz_global_settings fuzz_search_folding fuzz_bank_search)

rm -rf "$out"
mkdir -p "$out"

run_one() {
    local target=$1 seconds=$2 build=$3 here=$4 out=$5
    mkdir -p "$out/$target/new" "$out/$target/artifacts"
    # Leaks fail the run; -timeout catches a hang on one input, -rss_limit_mb a runaway.
    if "$build/tests/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 -detect_leaks=1 \
        -timeout=20 -rss_limit_mb=2048 -artifact_prefix="$out/$target/artifacts/" \
        "$out/$target/new" "$here/corpus/$target" >"$out/$target/log" 2>&1; then
        echo "ok" >"$out/$target/status"
    else
        echo "FAILED ($?)" >"$out/$target/status"
    fi
}
export -f run_one

jobs=$(nproc)
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$seconds" "$build" "$here" "$out"

failed=0
for target in "${targets[@]}"; do
    status=$(cat "$out/$target/status" 2>/dev/null || echo "did not run")
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/$target/log" | tail -1)
    coverage=$(grep -o 'cov: [0-9]*' "$out/$target/log" | tail -1 || true)
    printf '%-22s %-10s %12s executions  %s\n' "$target" "$status" "${execs:-?}" "$coverage"
    if [ "$status" != "ok" ]; then
        failed=1
        tail -n 60 "$out/$target/log"
        ls -l "$out/$target/artifacts"
    fi
done
exit $failed
