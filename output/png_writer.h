// PNG pictures for previews: 8-bit RGB, written beside the target and
// renamed on success like every output file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes `rgb` (height rows of width x 3 bytes) to `path`.  Throws MediaError.
void write_png_rgb(const std::string& path, const std::uint8_t* rgb, int width, int height);
// The same picture as the bytes of a PNG file, in memory (`level`: zlib's
// compression level, 0..9).  Throws MediaError naming `name`.
std::vector<std::uint8_t> png_rgb_bytes(const std::string& name, const std::uint8_t* rgb, int width, int height,
                                        int level = 6);
