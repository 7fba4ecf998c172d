#!/usr/bin/env bash
# Checks the style of every C++ file, then builds ZEFT with its tests and runs them all: unit tests
# on the shared code and end-to-end tests that load the built bundles through the test host (a
# torture run included), under a virtual X display. Then the unit tests again under AddressSanitizer + UndefinedBehaviorSanitizer, the
# tests that cross threads under ThreadSanitizer, and every fuzz target for a bounded time.
#
# ZEFT_BUILD_ROOT (default build) holds the build directories; ZEFT_FUZZ_SECONDS (default 60) is
# each fuzz target's time; ZEFT_SANITIZER_STAGES=0 stops after the plain tests (a quick local
# run). Every compile goes through ccache when it is installed, keyed on paths relative to the
# checkout, so a fresh clone elsewhere still reuses what an earlier run compiled.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/deps.sh

root=${ZEFT_BUILD_ROOT:-build}
fuzz_seconds=${ZEFT_FUZZ_SECONDS:-60}
jobs=$(nproc)
# The editor tests size the window against this screen.
xvfb=(xvfb-run -a -s "-screen 0 1280x1024x24")

step() { printf '\n=== %s (%s)\n' "$1" "$(date +%T)"; }

# Any sanitizer report ends the process with a failure; leaks are reports too. ThreadSanitizer
# keeps a long history: it drops a race whose earlier access it can no longer trace back, and two
# instances that each measure for a while before touching a shared table are such a race.
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=0:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:history_size=7
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
if command -v llvm-symbolizer >/dev/null; then
    export ASAN_SYMBOLIZER_PATH=$(command -v llvm-symbolizer)
fi

# Cheap, and a drifted file fails the run before anything is built.
step "style: every tracked C++ file as clang-format writes it"
bash tools/check-format.sh

step "plain build and tests"
cmake -S . -B "$root/test" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$root/test"
"${xvfb[@]}" ctest --test-dir "$root/test" --output-on-failure -j "$jobs" --timeout 300

if [ "${ZEFT_SANITIZER_STAGES:-1}" = 0 ]; then
    step "done (sanitizer and fuzz stages skipped: ZEFT_SANITIZER_STAGES=0)"
    exit 0
fi

# The sanitizer builds compile the unit tests (and fuzzers), and the bundles with the two hosts of
# our own that run them with exactly the buffers they declare (GuardHost.*), so that the
# framework's wrapper code and ours run instrumented on a host's threads. The address build carries
# libFuzzer's coverage too, so the fuzzers share its object files.
sanitizer_build() {
    local dir=$1; shift
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "$@"
}

step "AddressSanitizer + UndefinedBehaviorSanitizer build"
sanitizer_build "$root/asan" -DZEFT_SANITIZE="address;undefined" -DZEFT_FUZZ=ON
cmake --build "$root/asan" --target zeft_tests zeft_fuzzers ZEFT_VST3 ZEFT_LV2 zeft_lv2_guard zeft_vst3_guard

step "unit tests under AddressSanitizer + UndefinedBehaviorSanitizer"
"${xvfb[@]}" ctest --test-dir "$root/asan" --output-on-failure -j "$jobs" --timeout 600

step "fuzzing, ${fuzz_seconds} s per target"
bash tests/fuzz/run-fuzzers.sh "$root/asan" "$fuzz_seconds"

step "ThreadSanitizer build"
sanitizer_build "$root/tsan" -DZEFT_SANITIZE=thread
cmake --build "$root/tsan" --target zeft_tests ZEFT_VST3 ZEFT_LV2 zeft_lv2_guard zeft_vst3_guard

# The tests where threads meet carry the label "threads" (the list and why each is there:
# tests/CMakeLists.txt). A crowd of instances preparing four at a time is a smaller one here: each
# instance runs far slower under the sanitizer.
step "thread-crossing tests under ThreadSanitizer"
ZEFT_MANY_INSTANCES=48 "${xvfb[@]}" ctest --test-dir "$root/tsan" --output-on-failure -j "$jobs" --timeout 600 \
    -L '^threads$'

step "done"
