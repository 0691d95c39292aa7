// RGB <-> PIXEL_YC with BT.601 weights on the editor's scale: full-range
// 0..255 RGB maps to y 0..4096 and cb, cr -2048..2048.  Used for text colours
// and for preview pictures, not for video samples (see yc_convert.h).
#pragma once

#include <cstdint>
#include <vector>

#include "editor_api/host_types.h"

PIXEL_YC rgb_to_yc(int r, int g, int b);
void yc_to_rgb(const PIXEL_YC& p, std::uint8_t rgb[3]);

// The w x h picture of an image with row stride max_w, as packed RGB rows.
std::vector<std::uint8_t> yc_image_to_rgb(const PIXEL_YC* ycp, int max_w, int w, int h);
