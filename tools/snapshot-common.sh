# Shared by the snapshot scripts: reads BUILD_DIR [OUT_DIR] [WIDTH], checks the tool and defines
# run NAME ARGS..., which draws one picture into OUT_DIR (under xvfb-run when there is no display).
# The sourcing script sets `script` to its own name for the messages.
build=${1:?usage: $script BUILD_DIR [OUT_DIR] [WIDTH]}
out=${2:-snapshots}
width=${3:-1000}
tool="$build/tools/zeft_snapshot"

if [ ! -x "$tool" ]; then
    echo "$script: $tool is missing (cmake --build $build --target zeft_snapshot)" >&2
    exit 1
fi
mkdir -p "$out"

run() {
    name=$1
    shift
    if [ -n "${DISPLAY:-}" ]; then
        "$tool" --out "$out/$name.png" --width "$width" "$@"
    else
        xvfb-run -a -s '-screen 0 2560x1600x24' "$tool" --out "$out/$name.png" --width "$width" "$@"
    fi
}

