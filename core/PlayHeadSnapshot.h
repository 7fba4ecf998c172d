#pragma once

// The host's transport, copied once per audio block and handed to the engine with every chunk.
struct PlayHeadSnapshot
{
    bool hasBpm = false;
    double bpm = 120.0;
    bool hasPpqPosition = false;
    double ppqPosition = 0.0;
    bool isPlaying = false;
};
