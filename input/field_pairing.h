// Frames as the fields of coded pictures are displayed.  Soft-telecined
// video codes film pictures and flags some of them to show a field again;
// played out, the fields follow each other top, bottom, top, ... and every
// two of them make one frame, which may take its top and its bottom field
// from two different pictures.
#pragma once

#include <cstdint>
#include <vector>

// The fields one coded picture displays, in display order of the pictures.
struct PictureFields {
    std::uint8_t fields = 2;  // 1 (a lone field), 2, 3 (a repeated first field), or more
    bool top_first = true;    // parity of its first field
};

// The pictures whose fields make one frame: its top field from picture
// `top`, its bottom field from picture `bottom` (the same for a whole one).
struct FramePictures {
    int top = 0;
    int bottom = 0;
};

// Pairs the fields of `pictures` (numbered from 0 in display order) into
// frames.  Where two fields of one parity follow each other (an edit in the
// stream), the first makes a frame on its own with its whole picture; a
// field left over at the end is dropped unless it is all there is.
std::vector<FramePictures> pair_fields(const std::vector<PictureFields>& pictures);

// True when every picture shows two fields, so that frame n is picture n.
bool pictures_are_frames(const std::vector<PictureFields>& pictures);
