#!/usr/bin/env bash
# Fails, naming the lines, when any tracked C++ file differs from what clang-format makes of it with
# the tree's .clang-format: the style holds over the whole tree, not only over the files a change
# touched. Format a drifted file with "clang-format -i FILE".
set -euo pipefail
cd "$(dirname "$0")/.."

if ! git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror; then
    echo "check-format: the files above differ from clang-format's output" >&2
    exit 1
fi
