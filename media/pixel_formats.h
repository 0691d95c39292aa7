// The FFmpeg pixel formats of our planar layouts: those read and written as
// they are, without conversion.
#pragma once

#include "media/libav.h"
#include "media/planar_format.h"

struct ExactFormat {
    AVPixelFormat format;
    ChromaLayout chroma;
    int bit_depth;
};

// The layout of a pixel format read as it is; null for the others.
const ExactFormat* exact_format(AVPixelFormat format);

// The pixel format of frames of this layout (8 or 10 bits); AV_PIX_FMT_NONE
// for none.
AVPixelFormat pixel_format_of(const PlanarFormat& layout);
