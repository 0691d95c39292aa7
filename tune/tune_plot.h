// The picture `varnelo tune --plot` writes: the MSE of every frame pair in dB
// with the chosen setting's repeat and change levels, the SSIM with its
// level, and the frames the chosen setting and the defaults drop.
#pragma once

#include <string>

struct TuneResult;

// Writes the plot as PNG.  `name` titles it (the input file).  Throws
// MediaError.
void write_tune_plot(const TuneResult& r, const std::string& name, const std::string& path);
