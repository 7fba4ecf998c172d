#!/usr/bin/env bash
# Ardour run headless (Debian's ardour, its Lua session tool) loads, renders and reloads ZEFT's
# VST 3 bundle ROUNDS times in a row, each round a process of its own: a new session at RATE with
# ZEFT on a stereo track, played for a second and saved; then loaded, played, saved and loaded
# again. Counts the rounds that crashed or failed. Everything lives in a temporary HOME, where
# only ZEFT is installed. Each process gets an X server of its own (the plug-in's framework opens
# a display even with no window, and falls back to :0 when DISPLAY is unset, which may be anyone's);
# DISPLAY_MODE=none gives it an address where no server answers instead.
#
#   tools/ardour/reload-check.sh BUNDLE [ROUNDS] [RATE]
set -uo pipefail

bundle=$(readlink -f "$1")
rounds=${2:-20}
rate=${3:-48000}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

export HOME=$work/home
export PATH=/usr/lib/ardour7:$PATH
mkdir -p "$HOME/.vst3"
ln -s "$bundle" "$HOME/.vst3/ZEFT.vst3"

withDisplay() {
    if [ "${DISPLAY_MODE:-own}" = none ]; then
        DISPLAY=:65000 timeout 300 "$@"
    else
        timeout 300 xvfb-run -a -s "-screen 0 1024x768x24" "$@"
    fi
}

run() { withDisplay ardour7-lua "$@"; }

# Ardour's headless tool finds only plug-ins its scanner has indexed (the scanner loads them too).
withDisplay env LD_LIBRARY_PATH=/usr/lib/ardour7 ardour-vst3-scanner -q -f "$HOME/.vst3/ZEFT.vst3" || exit 1

failed=0
for round in $(seq 1 "$rounds"); do
    session=$work/session-$round
    log=$work/round-$round.log
    status=0
    run "$here/make-session.lua" "$session" zeft "$rate" >"$log" 2>&1 || status=$?
    [ $status -eq 0 ] && { run "$here/reload-session.lua" "$session" zeft >>"$log" 2>&1 || status=$?; }

    if [ $status -ne 0 ] || [ "$(grep -c '^done$' "$log")" -ne 2 ] \
        || grep -q -E 'corrupted|double free|Segmentation|Aborted|malloc\(\)|free\(\)' "$log"; then
        failed=$((failed + 1))
        echo "round $round FAILED (exit $status):"
        grep -v '^$' "$log" | tail -5
    else
        echo "round $round: $(grep -o 'latency [0-9]*' "$log" | sort -u | tr '\n' ' ')"
    fi
    rm -rf "$session"
done

echo "$failed of $rounds rounds failed at $rate Hz (display: ${DISPLAY_MODE:-own})"
[ $failed -eq 0 ]
