#!/usr/bin/env bash
# Builds ZEFT in Release, installs ZEFT.vst3 into ~/.vst3 and ZEFT.lv2 into ~/.lv2, then loads the
# installed VST 3 bundle with the test host and renders a short demo through it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/deps.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --target ZEFT_VST3 ZEFT_LV2 zeft_host

mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/ZEFT.vst3" "$HOME/.lv2/ZEFT.lv2"
cp -r "$build/ZEFT_artefacts/Release/VST3/ZEFT.vst3" "$HOME/.vst3/"
cp -r "$build/ZEFT_artefacts/Release/LV2/ZEFT.lv2" "$HOME/.lv2/"
echo "Installed $HOME/.vst3/ZEFT.vst3 and $HOME/.lv2/ZEFT.lv2"

# Factory presets: a user's preset bank is seeded from here the first time it is created.
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
"${sudo_cmd[@]}" mkdir -p /usr/local/share/Vantrel/ZEFT/Presets
"${sudo_cmd[@]}" cp -R resources/factory-presets/. /usr/local/share/Vantrel/ZEFT/Presets/
"${sudo_cmd[@]}" chmod -R a+rX /usr/local/share/Vantrel
echo "Installed the factory presets into /usr/local/share/Vantrel/ZEFT/Presets"

# One short demo per converter, and one with HOLD, through the installed plug-in.
demos="$PWD/build/demo"
mkdir -p "$demos"
host="$build/tools/zeft_host"
bundle="$HOME/.vst3/ZEFT.vst3"
"$host" demo "$bundle" "$demos/linear-8bit-11k.wav" vt_zeft_model_s=Linear vt_zeft_bits_s="8 bit" vt_zeft_rate_s="11.025 kHz"
"$host" demo "$bundle" "$demos/sp-1200.wav" vt_zeft_model_s=SP-1200
"$host" demo "$bundle" "$demos/m93-4x.wav" vt_zeft_model_s=M.93 vt_zeft_multiply_s=4x
"$host" demo "$bundle" "$demos/zx-spectrum-stereo.wav" vt_zeft_model_s="ZX Spectrum 128" vt_zeft_zxchannels_s=Stereo
"$host" demo "$bundle" "$demos/hold-free.wav" vt_zeft_hold_s=Free vt_zeft_holdrate_s=4 vt_zeft_holdsegment_s=30 vt_zeft_mix_s=20
echo "Demo renders written to $demos"
