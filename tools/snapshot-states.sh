#!/bin/sh
# Writes a snapshot of every state a musician sees: the panel, the Menu button's menu, the About
# window, an open drop-down list, and the preset browser in its views, with its panels and its
# menus open (over a demo bank in a temporary folder). Needs the zeft_snapshot tool and an X
# display (xvfb-run is used when there is none).
#
#   tools/snapshot-states.sh BUILD_DIR [OUT_DIR] [WIDTH]
set -eu

script=snapshot-states.sh
. "$(dirname "$0")/snapshot-common.sh"

# Each state over the panel on the Linear converter at 8 bit and 11.025 kHz, as the README shows it.
for state in $("$tool" --list-states); do
    run "$state" --stereo --state "$state" vt_zeft_model_s=Linear "vt_zeft_bits_s=8 bit" "vt_zeft_rate_s=11.025 kHz"
done
