/*
 * Walks the fields of each picture in display order and pairs each field with the next field of
 * opposite parity into a frame that names the source picture of each field. For example, pictures
 * of 3 fields (top first) and of 2 fields (bottom first) give frames {0,0} and {0,1}, and the last
 * top field is dropped.
 */
#include "input/field_pairing.h"

namespace {

struct Field {
    int picture;
    bool top;
};

}  // namespace

std::vector<FramePictures> pair_fields(const std::vector<PictureFields>& pictures) {
    std::vector<FramePictures> frames;
    bool pending = false;
    Field first{0, true};
    for (int p = 0; p < static_cast<int>(pictures.size()); ++p) {
        const PictureFields& picture = pictures[static_cast<std::size_t>(p)];
        for (int i = 0; i < picture.fields; ++i) {
            // Even fields take the picture's first parity and odd fields the other, so three
            // fields of a top-first picture go top, bottom, top.
            const Field field{p, picture.top_first != (i % 2 == 1)};
            if (!pending) {
                first = field;
                pending = true;
            } else if (first.top != field.top) {
                frames.push_back(first.top ? FramePictures{first.picture, field.picture}
                                           : FramePictures{field.picture, first.picture});
                pending = false;
            } else {
                // Two fields of one parity in a row: the pending one becomes a whole frame, and
                // the new field waits for a partner.
                frames.push_back(FramePictures{first.picture, first.picture});
                first = field;
            }
        }
    }
    if (pending && frames.empty()) frames.push_back(FramePictures{first.picture, first.picture});
    return frames;
}

bool pictures_are_frames(const std::vector<PictureFields>& pictures) {
    for (const PictureFields& p : pictures)
        if (p.fields != 2) return false;
    return true;
}
