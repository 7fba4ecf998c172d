#!/bin/sh
# Writes a snapshot of every page of the control panel: each model (ZX on a stereo and on a mono
# bus) and each HOLD mode. Needs the zeft_snapshot tool and an X display (xvfb-run is used when
# there is none).
#
#   tools/snapshot-pages.sh BUILD_DIR [OUT_DIR] [WIDTH]
set -eu

script=snapshot-pages.sh
. "$(dirname "$0")/snapshot-common.sh"

run model-linear --stereo vt_zeft_model_s=Linear vt_zeft_bits_s=6 vt_zeft_rate_s=6
run model-sp1200 --stereo vt_zeft_model_s=SP-1200
run model-m93 --stereo vt_zeft_model_s=M.93 vt_zeft_multiply_s=2
run model-zx-stereo --stereo vt_zeft_model_s=3 vt_zeft_zxchannels_s=Stereo
run model-zx-mono --mono vt_zeft_model_s=3
run hold-off --stereo vt_zeft_hold_s=Off
run hold-free --stereo vt_zeft_hold_s=Free vt_zeft_holdrate_s=4
run hold-sync --stereo vt_zeft_hold_s=Sync vt_zeft_division_s=1/8 vt_zeft_holdsegment_s=70
run bypass-help-on --stereo --help-on vt_zeft_bypass_b=1 vt_zeft_mix_s=35 vt_zeft_input_s=6 vt_zeft_output_s=-6
