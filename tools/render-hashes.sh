#!/usr/bin/env bash
# Renders one second of seeded noise and tones through built bundles, over every converter model
# (Linear at two settings, SP-1200, M.93 at two Delay Multiply steps, ZX Spectrum 128 mono and
# stereo), each HOLD mode and four rates, and prints a hash of every render: a table that shows
# whether a change of the code's layout changed a single output byte. With two bundles, both are
# rendered in the same run and the table says, row by row, whether their bytes are the same.
#
#   tools/render-hashes.sh ZEFT_HOST BUNDLE [OTHER_BUNDLE]
#   e.g. tools/render-hashes.sh build/test/tools/zeft_host old/ZEFT.vst3 build/test/ZEFT_artefacts/RelWithDebInfo/VST3/ZEFT.vst3
#
# Exits 1 when two bundles differ in any row. Needs a display (the plug-in's framework opens
# one): run it under xvfb-run -a.
set -euo pipefail

host=$(readlink -f "$1")
bundles=("$(readlink -f "$2")")
[ $# -ge 3 ] && bundles+=("$(readlink -f "$3")")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rates=(44100 48000 96000 192000)
models=(
    "Linear-8bit-11k vt_zeft_model_s=Linear vt_zeft_bits_s=8 vt_zeft_rate_s=11.025"
    "Linear-16bit-host vt_zeft_model_s=Linear vt_zeft_bits_s=16"
    "SP-1200 vt_zeft_model_s=SP-1200"
    "M.93-1x vt_zeft_model_s=M.93"
    "M.93-4x vt_zeft_model_s=M.93 vt_zeft_multiply_s=4x"
    "ZX-mono vt_zeft_model_s=ZX vt_zeft_zxchannels_s=Mono"
    "ZX-stereo vt_zeft_model_s=ZX vt_zeft_zxchannels_s=Stereo"
)
holds=(Off Free Sync)

# A stereo 24-bit WAV of one second: seeded noise at -12 dBFS on the left, a 220 Hz tone with
# noise on the right, so every model and the hold's grabs see both.
makeInput() {
    /usr/bin/python3 - "$1" "$2" <<'PY'
import math, random, struct, sys, wave
path, rate = sys.argv[1], int(sys.argv[2])
rng = random.Random(20261214)
frames = bytearray()
for n in range(rate):
    left = 0.25 * (2.0 * rng.random() - 1.0)
    right = 0.4 * math.sin(2.0 * math.pi * 220.0 * n / rate) + 0.05 * (2.0 * rng.random() - 1.0)
    for v in (left, right):
        frames += struct.pack('<i', int(round(v * 8388607)))[:3]
with wave.open(path, 'wb') as w:
    w.setnchannels(2)
    w.setsampwidth(3)
    w.setframerate(rate)
    w.writeframes(bytes(frames))
PY
}

# The whole names of the choices, as the host matches value texts.
expand() {
    sed -e 's/=8$/=8 bit/; s/=16$/=16 bit/; s/=11.025$/=11.025 kHz/; s/=ZX$/=ZX Spectrum 128/' <<<"$1"
}

printf '%-18s %-5s %-7s' model hold rate
for i in "${!bundles[@]}"; do printf ' %-16s' "bundle $((i + 1))"; done
[ ${#bundles[@]} -eq 2 ] && printf ' %s' same
printf '\n'

differ=0
for rate in "${rates[@]}"; do
    makeInput "$work/in-$rate.wav" "$rate"
    for m in "${models[@]}"; do
        read -r label settings <<<"$m"
        for hold in "${holds[@]}"; do
            printf '%-18s %-5s %-7s' "$label" "$hold" "$rate"
            hashes=()
            for b in "${bundles[@]}"; do
                args=()
                for s in $settings; do args+=("$(expand "$s")"); done
                args+=("vt_zeft_hold_s=$hold")
                "$host" render "$b" "$work/in-$rate.wav" "$work/out.wav" "${args[@]}" --block 512 >/dev/null
                h=$(sha256sum "$work/out.wav" | cut -c1-16)
                hashes+=("$h")
                printf ' %-16s' "$h"
            done
            if [ ${#hashes[@]} -eq 2 ]; then
                if [ "${hashes[0]}" = "${hashes[1]}" ]; then printf ' yes'; else printf ' NO'; differ=1; fi
            fi
            printf '\n'
        done
    done
done
exit $differ
