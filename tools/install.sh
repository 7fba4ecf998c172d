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

demo="$PWD/build/zeft-demo.wav"
"$build/tools/zeft_host" demo "$HOME/.vst3/ZEFT.vst3" "$demo" vt_zeft_bits_s="8 bit" vt_zeft_mix_s=20
echo "Demo render written to $demo"
