#!/usr/bin/env bash
# Ardour run headless (Debian's ardour, its Lua session tool) with two instances of ZEFT in one
# process, from its VST 3 bundle or, when BUNDLE ends in .lv2, through Ardour's own LV2 host, ROUNDS
# times: a new session at RATE with two stereo tracks, ZEFT inserted on each (track 1 with TRACK1,
# its defaults unless given, on the left channel of a noise signal; track 2 with TRACK2, fully dry
# by default, on the right channel; each track reaches only its own channel of the master bus) and
# saved; then loaded, exported through Ardour's own export and saved; then loaded and exported
# again. Each step is a process of its own. A round fails when a process crashed, hung or reported
# an error, or when a render is damaged: the channel of a fully dry track (Mix=1, or those named in
# DRY, e.g. DRY=LR) must be the input itself, bit for bit, from the first sample to the last; the
# others must carry sound at about the input's level; every sample must be finite
# (check-render.py). A render its process left unfinished when it crashed or hung counts with that
# crash or hang, not as damaged; a whole one is judged whatever its process did afterwards. Counts
# each outcome; every core is kept with the backtraces of all its threads.
#
# Under LV2 Ardour sees none of a JUCE plug-in's parameters (they are patch properties, not control
# ports): both tracks keep their defaults there, and no channel is compared bit for bit.
#
# Measured with Ardour 7.3 (Debian 12, 1:7.3.0+ds0-1) at 48 kHz, default rounds, three side by side
# on a busy 8-core machine; the minimal plug-ins are built from Debian's JUCE 7.0.5 and do nothing
# but delay their input by 4 samples (reporting that latency), differing only in their MIDI input,
# or pass it through untouched with no latency (DRY=LR TRACK2=- for all three):
#
#   plug-in                                   format  rounds  crashed  hung  damaged render
#   ZEFT                                      VST 3     40       3       5        0
#   ZEFT                                      LV2       40      28       1        5
#   ZEFT, sending no MIDI back, its LV2
#     latency and announcements on the
#     audio thread                            LV2       30      25       1        2
#   minimal, MIDI input                       VST 3     30       0       0        0
#   minimal, no MIDI input                    VST 3     30       1       0        0
#   minimal, MIDI input                       LV2       30      28       0        8
#   minimal, no MIDI input                    LV2       30      27       0        7
#   minimal, no MIDI input, no latency        LV2       30      23       0        3
#   Calf Crusher (not built with JUCE)        LV2       30       0       0        0
#
# Every crash is in a process that loaded the saved session and exported (the first export or the
# second), after a whole render, when Ardour frees its export objects: the allocator aborts in
# ~PortExportChannel or ~ExportFormatSpecification (from ~ExportProfileManager, as Lua collects
# the SimpleExport), once in ExportGraphBuilder::reset on the process thread. The block it trips
# on lies right behind the 1,024-sample buffer of one of Ardour's export channels
# (PortExportChannel::_buffer, its owner found by its vtable in the cores examined), and its header
# holds four floats written past that buffer's end: values no plug-in in the session produced (up
# to 3.1, where every signal stays within 0.26), the same from round to round, and the same with
# the minimal plug-in with and without MIDI input, which outputs nothing but its input. Hardware
# watchpoints on the 16 bytes behind both channels' buffers, set as Ardour allocated them, never
# fired in 11 export steps under gdb, 4 of which crashed all the same. Every damaged render has two
# samples replaced at every 2,048th frame by the allocator's random tcache key, which free()
# writes into a block it frees: the export reads on from a freed block that it goes round every
# 2,048 frames (the size of an export channel's delay line). Every hang is Ardour's own deadlock
# as the export starts: Session::start_audio_export holds the engine's process lock while it waits
# for the butler thread, which waits for that lock in Session::butler_transport_work; the
# framework's threads idle meanwhile. The hangs came only in rounds with ZEFT (7 of 110, none in
# 180 with the other plug-ins): something in loading ZEFT may leave the butler work at that
# moment more often, but the deadlock itself is all Ardour's. Under
# valgrind (3 exports) Ardour neither crashed nor made one invalid access. The bundles stay within
# the buffers they are given, on a host's threads: the guard hosts (tools/host, the GuardHost
# tests) give them exactly those buffers against guard pages, plain, under ASan+UBSan and TSan.
# So in Ardour 7.3, export with a JUCE-built plug-in's VST 3 rather than its LV2, and save first.
#
# EXPORT_AFTER_INSERT=1 exports in the process that inserted the plug-ins, right after inserting
# them into the running session, then saves, as a user does; Ardour's heap is corrupted there too
# now and then (the allocator aborts in the export's teardown or in Session::save_state). The
# default round loads the saved session before exporting.
#
# PLUGIN names the plug-in of another bundle (as the host lists it, or an LV2 plug-in's URI), to
# run the same rounds with it; TRACK1/TRACK2 set its parameters by their labels.
#
# Every round has a temporary HOME of its own, where only the bundle under test is installed. Each
# process gets an X server of its own (the plug-in's framework opens a display even with no
# window, and falls back to :0 when DISPLAY is unset, which may be anyone's, and a display that
# goes away ends the host); DISPLAY_MODE=none gives it an address where no server answers instead.
# JOBS rounds run side by side. Core files and the logs of failed rounds are kept under KEEP
# (default: a folder in /tmp named in the summary). Run a copy of this folder when editing it
# meanwhile: bash reads a script as it goes.
#
#   tools/ardour/two-track-export.sh BUNDLE [ROUNDS] [RATE]
#   e.g. JOBS=3 TRACK2=Hold=0.5 tools/ardour/two-track-export.sh build/release/.../ZEFT.vst3 40 44100
#        JOBS=3 tools/ardour/two-track-export.sh build/release/ZEFT_artefacts/Release/LV2/ZEFT.lv2 40
#        JOBS=3 PLUGIN="Calf Crusher" tools/ardour/two-track-export.sh /usr/lib/lv2/calf.lv2 30
#        JOBS=3 PLUGIN=MiniBig TRACK2=- DRY=LR EXPORT_AFTER_INSERT=1 tools/ardour/two-track-export.sh MiniBig.vst3 24
set -uo pipefail

bundle=$(readlink -f "$1")
rounds=${2:-20}
# The bundle's kind decides the format Ardour loads it as: a folder ending in .lv2 through Ardour's
# own LV2 host (lilv), anything else as a VST 3.
case $bundle in
    *.lv2) export TWO_TRACK_FORMAT=LV2 ;;
    *) export TWO_TRACK_FORMAT=VST3 ;;
esac
if [ $TWO_TRACK_FORMAT = LV2 ]; then
    export TWO_TRACK_PLUGIN=${PLUGIN:-https://vantrel.com/plugins/zeft}
else
    export TWO_TRACK_PLUGIN=${PLUGIN:-ZEFT}
fi
rate=${3:-48000}
jobs=${JOBS:-1}
track1=${TRACK1:--}
# Under LV2 Ardour sees none of a JUCE plug-in's parameters (they are patch properties, not control
# ports): both tracks keep their defaults there.
if [ $TWO_TRACK_FORMAT = LV2 ]; then
    track2=${TRACK2:--}
else
    track2=${TRACK2:-Mix=1}
fi
# The channels whose track is fully dry, and so must be the input itself.
dry=${DRY:-$([ "$track1" = Mix=1 ] && echo L)$([ "$track2" = Mix=1 ] && echo R)}
hang_seconds=${HANG_SECONDS:-300}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
keep=${KEEP:-$(mktemp -d /tmp/zeft-two-tracks.XXXXXX)}
trap 'rm -rf "$work"' EXIT

for tool in ardour7-lua sox; do
    command -v "$tool" >/dev/null || { echo "needs $tool (Debian: ardour, sox, python3-numpy)"; exit 2; }
done
# Debian's own interpreter, where python3-numpy installs.
python=/usr/bin/python3
"$python" -c "import numpy" 2>/dev/null || { echo "needs python3-numpy"; exit 2; }

withDisplay() {
    if [ "${DISPLAY_MODE:-own}" = none ]; then
        DISPLAY=:65000 "$@"
    else
        xvfb-run -a -s "-screen 0 1024x768x24" "$@"
    fi
}

# One step of a round, NAME running the Lua script's MODE: its exit status, 124 when it hung (then
# its threads are in hang-NAME.txt). A core it left is kept as core-NAME, with its backtraces beside
# it when gdb is installed.
step() {
    local dir=$1 name=$2 mode=$3; shift 3
    echo "== $name" >>"$dir/log"
    withDisplay ardour7-lua "$here/two-track-export.lua" "$mode" "$@" >>"$dir/log" 2>&1 &
    local pid=$! waited=0 status=0
    while kill -0 "$pid" 2>/dev/null; do
        sleep 1
        waited=$((waited + 1))
        if [ "$waited" -ge "$hang_seconds" ]; then
            local lua
            lua=$(pgrep -f "luasession $here/two-track-export.lua $mode $dir/" | head -1)
            [ -n "$lua" ] && command -v gdb >/dev/null \
                && timeout 120 gdb -p "$lua" -batch -ex "thread apply all bt 30" >"$dir/hang-$name.txt" 2>&1
            [ -n "$lua" ] && kill -KILL "$lua" 2>/dev/null
            wait "$pid" 2>/dev/null
            return 124
        fi
    done
    wait "$pid" || status=$?
    if [ -f "$dir/core" ]; then
        mv "$dir/core" "$dir/core-$name"
        command -v gdb >/dev/null && timeout 300 gdb -batch -ex "thread apply all bt 40" \
            /usr/lib/ardour7/luasession "$dir/core-$name" >"$dir/bt-$name.txt" 2>&1
    fi
    return $status
}

# Whether a step ended in a crash: a signal, a core or the allocator's last words in its log.
crashedIn() {
    local dir=$1 name=$2 status=$3
    [ "$status" -ge 128 ] && [ "$status" -ne 124 ] && return 0
    [ -f "$dir/core-$name" ] && return 0
    sed -n "/^== $name\$/,/^== /p" "$dir/log" \
        | grep -q -E 'corrupted|double free|Segmentation|Aborted|malloc\(\)|free\(\)|munmap_chunk'
}

round() {
    local n=$1 dir=$work/round-$1
    mkdir -p "$dir/home/.vst3" "$dir/home/.lv2" "$dir/home/.config/ardour7/export" "$dir/tmp"
    export HOME=$dir/home XDG_DATA_HOME=$dir/home/.local/share TMPDIR=$dir/tmp
    unset XDG_CONFIG_HOME XDG_CACHE_HOME ARDOUR_CONFIG_PATH
    cp "$here/float-wav.format" "$here/float-wav.preset" "$HOME/.config/ardour7/export/"
    cd "$dir" || return
    ulimit -c unlimited

    local outcome=ok detail=""
    if [ $TWO_TRACK_FORMAT = LV2 ]; then
        # Only this bundle: Ardour's LV2 world is what LV2_PATH names. Links are followed: a
        # packaged bundle may link its library from elsewhere (Debian's calf.lv2 does).
        cp -rL "$bundle" "$HOME/.lv2/"
        export LV2_PATH=$HOME/.lv2
    else
        cp -r "$bundle" "$HOME/.vst3/"
        # Older than the scanner's index, so that Ardour takes the index as it is.
        find "$HOME/.vst3" -exec touch -h -d '2 minutes ago' {} +
        if ! withDisplay env LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 180 /usr/lib/ardour7/ardour-vst3-scanner -q -f \
            "$HOME/.vst3/$(basename "$bundle")" >>"$dir/log" 2>&1; then
            outcome=failed detail="the scanner failed"
        fi
    fi

    # The steps that ran, each with its exit status, and the step that wrote each render.
    local samples=$((2 * rate)) status=0 ran="" last=""
    declare -A statusOf=() writer=()
    run() {
        local name=$1 render=$2 mode=$3; shift 3
        [ "$render" != - ] && writer[$render]=$name
        status=0
        step "$dir" "$name" "$mode" "$@" || status=$?
        statusOf[$name]=$status ran+="$name:$status " last=$name
        [ $status -eq 0 ]
    }
    sox -R -n -r "$rate" -c 2 -b 32 -e floating-point "$dir/input.wav" synth 2 whitenoise gain -12 2>>"$dir/log"
    if [ $outcome = ok ]; then
        run create - create "$dir/session" two "$samples" "$rate"
        if [ $status -eq 0 ] && grep -q '^RC CREATED' "$dir/log"; then
            # Track k plays channel k of the input and silence in the other.
            for k in 1 2; do
                for c in 0 1; do
                    local source file
                    source=$(grep "^RC SOURCE $k $c " "$dir/log" | awk '{print $5}')
                    file=$(find "$dir/session/interchange" -path '*/audiofiles/*' -name "$source" | head -1)
                    if [ $((k - 1)) -eq $c ]; then
                        sox "$dir/input.wav" -b 32 -e floating-point "$file" remix $((c + 1)) 2>>"$dir/log"
                    else
                        sox "$dir/input.wav" -b 32 -e floating-point "$file" remix $((c + 1)) vol 0 2>>"$dir/log"
                    fi
                done
            done
            rm -f "$dir/session/peaks/"*
            if [ "${EXPORT_AFTER_INSERT:-0}" = 1 ]; then
                run insert render insert "$dir/session" two "$track1" "$track2" "$dir"
            else
                run insert - insert "$dir/session" two "$track1" "$track2" \
                    && run render render render "$dir/session" two "$dir" render save
            fi
            [ $status -eq 0 ] && run render-reload render-reload render "$dir/session" two "$dir" render-reload
        elif [ $status -eq 0 ]; then
            status=1
        fi
        if [ $status -eq 124 ]; then
            outcome=hung detail="in $last: $(ls "$dir"/hang-*.txt 2>/dev/null | xargs -r -n1 basename | tr '\n' ' ')"
        elif crashedIn "$dir" "$last" "$status"; then
            outcome=crashed
            detail="in $last (exit $status$(grep -q "^RC EXPORT true" <(sed -n "/^== $last\$/,/^== /p" "$dir/log") \
                && echo ", after its export finished")): $(grep -m1 -E 'corrupted|double free|free\(\)|munmap_chunk|malloc\(\)|Segmentation' "$dir/log")"
        elif [ $status -ne 0 ] || grep -q '^RC ERROR' "$dir/log" || [ "$(grep -c '^RC EXPORT true' "$dir/log")" -ne 2 ]; then
            outcome=failed detail="in $last (exit $status): $(grep -m1 '^RC ERROR' "$dir/log")"
        fi
    fi

    # A render is judged whole when the step that wrote it ended normally. One whose step crashed or
    # hung is judged only when it is whole; an empty or unfinished one is that step's crash or hang,
    # not a damaged render. A render no step wrote is missing.
    local renders paths=() r
    for r in render render-reload; do
        local by=${writer[$r]:-}
        if [ -n "$by" ] && [ "${statusOf[$by]:-0}" -ne 0 ] && [ $outcome != ok ]; then
            paths+=("?$dir/$r.wav")
        else
            paths+=("$dir/$r.wav")
        fi
    done
    renders=$("$python" "$here/check-render.py" --dry="$dry" "$dir/input.wav" "${paths[@]}" 2>&1)
    if [ $? -ne 0 ] && [ $outcome = ok ]; then
        outcome=damaged
    fi
    echo "round $n: $outcome ${detail} | steps $ran| $(echo "$renders" | tr '\n' ' ')" >"$work/result-$n"

    if [ $outcome != ok ] || [ "${KEEP_ALL:-0}" = 1 ]; then
        mkdir -p "$keep/round-$n"
        cp "$dir/log" "$dir"/hang-*.txt "$dir"/core-* "$dir"/bt-*.txt "$dir"/render*.wav "$dir/input.wav" \
            "$keep/round-$n/" 2>/dev/null
    fi
    rm -rf "$dir"
}

for n in $(seq 1 "$rounds"); do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
        wait -n
    done
    round "$n" &
done
wait

# A round that crashed after writing a whole render is counted twice when that render is damaged
# too; a render a crash or hang never finished is unfinished, and one it never began is missing:
# neither is a damaged render.
crashed=0 hung=0 damaged=0 failed=0
for n in $(seq 1 "$rounds"); do
    line=$(cat "$work/result-$n" 2>/dev/null || echo "round $n: failed (no result)")
    echo "$line"
    case $line in
        *": crashed"*) crashed=$((crashed + 1)) ;;
        *": hung"*) hung=$((hung + 1)) ;;
        *": ok"*) ;;
        *": damaged"*DAMAGED*) ;;
        *) failed=$((failed + 1)) ;;
    esac
    case $line in *DAMAGED*) damaged=$((damaged + 1)) ;; esac
done

echo "$rounds rounds at $rate Hz (${TWO_TRACK_PLUGIN}, track 2: $track2; export after insert: ${EXPORT_AFTER_INSERT:-0}; display: ${DISPLAY_MODE:-own}): $crashed crashed, $hung hung, $damaged with a damaged render, $failed failed otherwise; kept in $keep"
[ $((crashed + hung + damaged + failed)) -eq 0 ]
