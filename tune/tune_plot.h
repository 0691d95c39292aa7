// The picture `varnelo tune --plot` writes: the MSE of every frame pair in dB
// with the chosen setting's repeat and change levels, the SSIM with its
// level, the frames the chosen setting (with its proposed drop marks) and the
// defaults drop, and the drop marks proposed.
#pragma once

#include <string>

struct TuneResult;

// Writes the plot as PNG.  `name` titles it (the input file).  Throws
// MediaError.
void write_tune_plot(const TuneResult& r, const std::string& name, const std::string& path);
