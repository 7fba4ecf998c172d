#!/usr/bin/env bash
# Builds ZEFT with its tests and runs them all: unit tests on the shared code and end-to-end tests
# that load the built bundles through the test host, under a virtual X display.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/deps.sh

build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build"

jobs=$(nproc)
xvfb-run -a -s "-screen 0 1920x1080x24" ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300
