// Decoded pictures made into planes of the editor's values.  Planar YUV of
// 8 and 10 bits is read as it is; any other pixel format, or a picture whose
// size changed in the stream, is first converted by libswscale to the
// layout chosen for the video.
#pragma once

#include <string>

#include "input/frame_ring.h"
#include "media/libav.h"
#include "media/planar_format.h"

// The rows of a picture to take.
enum class PictureRows { all, top_field, bottom_field };

// The planar layout nearest to a pixel format: its chroma subsampling
// (4:2:0, 4:2:2, 4:4:4, none) and 8 or 10 bits.  `exact` tells whether
// pictures of that format are read as they are.
PlanarFormat nearest_layout(AVPixelFormat format, int width, int height, bool& exact);

class PictureConverter {
public:
    explicit PictureConverter(const PlanarFormat& layout) : layout_(layout) {}

    // Writes `rows` of `picture` into the same rows of `out`.  `with_team`
    // shares the rows among the OpenMP team.  Throws MediaError (naming
    // `name`) when libswscale cannot convert the picture.
    void convert(const AVFrame& picture, PictureRows rows, const FramePlanes& out, bool with_team,
                 const std::string& name);

private:
    const AVFrame& converted(const AVFrame& picture, const std::string& name);

    PlanarFormat layout_;
    AvScaler scaler_;
    AvFrame scaled_;
};
