// PNG pictures for previews: 8-bit RGB, written beside the target and
// renamed on success like every output file.
#pragma once

#include <cstdint>
#include <string>

// Writes `rgb` (height rows of width x 3 bytes) to `path`.  Throws MediaError.
void write_png_rgb(const std::string& path, const std::uint8_t* rgb, int width, int height);
