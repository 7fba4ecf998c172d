#include "engine/ModelConstants.h"

ModelConstants ModelConstants::builtIn() noexcept
{
    ModelConstants block;
    double* c = block.values;

    // Linear: the anti-alias filter of an ideal converter, used around the oversampled quantiser.
    // Its stopband edge follows the host's Nyquist (c1 is limited to it) up to 24 kHz, so that above
    // 48 kHz it stops at the Nyquist of a 48 kHz converter. The passband keeps the audio band up to
    // 20 kHz and at least 3 kHz of transition. 0.1 dB of ripple and 90 dB of stopband would be a
    // plain hi-fi design; the 3 kHz of transition keeps the elliptic order at 11 or below at every
    // host rate from 11025 to 192000 Hz, so the design fits the six sections the model runs
    // (the usual 2 kHz transition would need order 13 near 32 kHz).
    c[0] = 20000.0;
    c[1] = 24000.0;
    c[2] = 3000.0;
    c[3] = -0.1;
    c[4] = -90.0;

    // SP-1200: the sampler converts at 26.04 kHz, 12 bits, behind a fixed input filter (modelled
    // as a seven-pole Butterworth). No corner frequency is published; it is put at the converter's
    // own Nyquist frequency (half its rate), so what lies above is cut steeply but not removed and
    // the fold-back the machine is known for stays audible.
    c[5] = 0.5;

    // M.93: the owner's manual gives 12 kHz of bandwidth at Delay Multiply 1x, halving with each
    // step (6, 3 and 1.5 kHz) as the clock halves from 32 kHz. With 1 dB of ripple and 45 dB of
    // stopband, a fifth-order elliptic reaches its stopband at 1.30 times the passband edge, which
    // puts it just below each step's Nyquist frequency (16, 8, 4 and 2 kHz).
    c[6] = 12000.0;
    c[7] = 6000.0;
    c[8] = 3000.0;
    c[9] = 1500.0;
    c[10] = 1.0;
    c[11] = 45.0;

    // M.93 emphasis: the 50/15 microsecond treble shelf of the era's digital audio. Zero at
    // 3183 Hz (50 us), where the shelf gives 2.64 dB; the high-frequency gain is 50/15, 10.46 dB.
    // The de-emphasis after the converter lowers its quantisation hiss by as much as the
    // pre-emphasis raised the treble.
    c[12] = 3183.0988618379067;
    c[13] = 2.6360;
    c[14] = 10.4576;

    // ZX Spectrum 128: the 16 output levels of the AY-3-8912's amplitude DAC, as published for the
    // chip, normalised so that level 0 is silence and level 15 full scale. Roughly 3 dB a step,
    // the steps crowd together near silence.
    const double zxLevels[16] { 0.0,    0.0137, 0.0205, 0.0291, 0.0423, 0.0618, 0.0847, 0.1369,
                                0.1691, 0.2647, 0.3527, 0.4499, 0.5704, 0.6873, 0.8482, 1.0 };

    for (int j = 0; j < 16; ++j)
        c[15 + j] = zxLevels[j];

    // ZX drive: the input reaches the level table at unity, full scale onto the chip's full swing.
    c[31] = 0.0;

    return block;
}
