#include "input/mpeg2_headers.h"

namespace {

constexpr std::uint8_t PICTURE_START = 0x00;
constexpr std::uint8_t EXTENSION_START = 0xB5;
constexpr std::uint8_t GOP_START = 0xB8;
constexpr int SEQUENCE_EXTENSION = 1;
constexpr int PICTURE_CODING_EXTENSION = 8;
constexpr int FRAME_PICTURE = 3;
constexpr int TOP_FIELD_PICTURE = 1;

struct PictureFields {
    int fields;
    bool top_first;
};

// The fields of one picture from the bytes after its extension start code
// (at least five).
PictureFields picture_fields(const std::uint8_t* ext, bool progressive_sequence) {
    const int structure = ext[2] & 3;
    const bool top_field_first = (ext[3] & 0x80) != 0;
    const bool repeat_first_field = (ext[3] & 0x02) != 0;
    if (structure != FRAME_PICTURE) return PictureFields{1, structure == TOP_FIELD_PICTURE};
    if (progressive_sequence) {
        // A progressive sequence repeats whole frames: twice, or three times
        // with top_field_first.
        const int frames = repeat_first_field ? (top_field_first ? 3 : 2) : 1;
        return PictureFields{2 * frames, true};
    }
    return PictureFields{repeat_first_field ? 3 : 2, top_field_first};
}

}  // namespace

Mpeg2Packet scan_mpeg2_packet(const std::uint8_t* data, std::size_t size, bool& progressive_sequence) {
    Mpeg2Packet result;
    int fields = 0;      // of the picture coding extensions met
    int pictures = 0;    // picture headers met
    int extensions = 0;  // picture coding extensions met
    for (std::size_t i = 0; i + 3 < size; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
        const std::uint8_t code = data[i + 3];
        const std::uint8_t* body = data + i + 4;
        const std::size_t left = size - (i + 4);
        if (code == GOP_START && left >= 4 && pictures == 0) {
            result.closed_gop = (body[3] & 0x40) != 0;
        } else if (code == PICTURE_START && left >= 2) {
            if (pictures++ == 0) result.temporal_reference = (body[0] << 2) | (body[1] >> 6);
        } else if (code == EXTENSION_START && left >= 2 && (body[0] >> 4) == SEQUENCE_EXTENSION) {
            progressive_sequence = (body[1] & 0x08) != 0;
        } else if (code == EXTENSION_START && left >= 5 && (body[0] >> 4) == PICTURE_CODING_EXTENSION) {
            const PictureFields p = picture_fields(body, progressive_sequence);
            if (extensions++ == 0) result.top_first = p.top_first;
            fields += p.fields;
        }
    }
    result.found = pictures > 0;
    // MPEG-1 pictures, and pictures whose extension is lost, show two fields.
    if (extensions > 0) fields += 2 * (pictures > extensions ? pictures - extensions : 0);
    if (extensions > 0) result.fields = fields;
    return result;
}
