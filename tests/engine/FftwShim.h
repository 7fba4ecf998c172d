#pragma once

#include <string>
#include <vector>

// The FFTW calls of the plug-in's code linked into this test program, in the order they came:
// "thread-safe", "cleanup", or "plan r2c|c2r SIZE FLAGS". Defined here, the shim's functions are
// the ones the plug-in's code calls; each records itself and goes on to FFTW's own.
namespace fftwshim
{
std::vector<std::string> calls();
} // namespace fftwshim
