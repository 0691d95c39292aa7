// The interlace remover behind "自動": keeps the top field (even rows) and
// rebuilds bottom-field pixels that show combing from the top-field lines
// above and below; every other pixel is copied unchanged, so a progressive
// frame comes out bit for bit as it went in.
//
// A bottom-field pixel b with top-field neighbours a (above) and c (below)
// combs when b stands out from both on the same side:
//     (a - b) x (c - b) > COMB_PRODUCT  and  |a - b|, |c - b| > COMB_STEP
// (luma, editor scale).  Noise, step edges with noise and thin horizontal
// lines also pass that test here and there, so a pixel is rebuilt only when
// its combing is coherent: it combs the same way (b darker, or b brighter,
// than both) as a left or right neighbour, and pixels near it that do so too
// lie in two more bottom-field rows making a vertical run of three with it.
// Combing from motion covers areas; isolated hits and single lines are left
// alone.  Line patterns with a period of two rows cannot be told from
// combing and are smoothed; combing one pixel wide (motion of one pixel) is
// left.  Pictures with noise up to about 4 codes of 8-bit video pass
// untouched.
#pragma once

#include <cstdint>

#include "editor_api/host_types.h"
#include "media/yc_planes.h"

// Luma differences of roughly 12 and 6 codes of 8-bit video.
constexpr int COMB_PRODUCT = 224 * 224;
constexpr int COMB_STEP = 112;

// Makes the w x h picture of src (row stride src_stride pixels) into dst
// (row stride dst_stride).  src and dst must not overlap.
void deinterlace(const PIXEL_YC* src, int src_stride, PIXEL_YC* dst, int dst_stride, int w, int h);

// The same for rows [row_begin, row_end) only: ranges that split 0..h can
// run on separate threads and give the same picture as one call.
void deinterlace_rows(const PIXEL_YC* src, int src_stride, PIXEL_YC* dst, int dst_stride, int w, int h, int row_begin,
                      int row_end);

// The same picture made from planes: rows [row_begin, row_end) of the
// deinterlaced src.w x src.h picture of `src` (as interleave_planes would
// give it) into dst (row stride dst_stride), bit for bit what deinterlace
// gives for the interleaved picture.  Ranges that split 0..src.h can run on
// separate threads.
void deinterlace_planes_rows(const YcPlanes& src, PIXEL_YC* dst, int dst_stride, int row_begin, int row_end);

// A picture woven from the fields of two frames of one layout: every row of
// every plane comes from the frame of its own line parity (chroma rows by
// their parity within the chroma plane).
struct WovenPlanes {
    const YcPlanes* field[2];  // by line parity: [0] even rows (top field), [1] odd rows
    int w, h;                  // picture, at most that of both frames

    const std::int16_t* y_row(int row) const { return field[row & 1]->y_row(row); }
    const std::int16_t* cb_row(int row) const { return field[(row >> field[0]->shift_y) & 1]->cb_row(row); }
    const std::int16_t* cr_row(int row) const { return field[(row >> field[0]->shift_y) & 1]->cr_row(row); }
    bool has_chroma() const { return field[0]->cb && field[0]->cr; }
};

// Blocks of MATCH_BLOCK_W x COMB_BLOCK_H luma pixels where the remover may
// rebuild; null: everywhere.
struct RebuildArea {
    const unsigned char* blocks;  // non-zero: rebuild here; row after row of per_row blocks
    int per_row;
};
constexpr int COMB_BLOCK_H = 16;

// Frames whose kept lines tell where the picture moves: a pixel of the
// other field is rebuilt only where both kept lines beside it differ from
// the same lines of one of these frames by more than `level` (luma): a
// weave of still fields is the picture itself.  Null frames are left out.
struct MotionReference {
    const YcPlanes* frame[2];
    int level;
};

// Rows [row_begin, row_end) of the woven picture into dst, with the pixels
// of the other field (the parity that is not kept_parity) that show combing
// inside `area` (null: everywhere) and move by `motion` (null: everywhere)
// rebuilt from the kept lines above and below (at the top or bottom edge,
// the one kept line beside them), by the rules of deinterlace.  Chroma is
// rebuilt by its own rows: each chroma row belongs to one field (row c to
// the field of parity c & 1), and where the luma of the other field is
// rebuilt, so is the chroma of the other field's chroma row that goes with
// it, from the kept field's chroma rows beside it.  With subsampled chroma
// that also changes the chroma of kept luma rows: the picture is the kept
// field's in every plane.  deinterlace_planes_rows is the case of one frame,
// kept parity 0, no area and no motion reference, except that its chroma
// follows the luma rows (as the remover of interleaved pictures, which
// cannot tell chroma rows, does it).
void deinterlace_woven_rows(const WovenPlanes& src, int kept_parity, const RebuildArea* area,
                            const MotionReference* motion, PIXEL_YC* dst, int dst_stride, int row_begin, int row_end);

// Rows [row_begin, row_end) of the woven picture into dst, unchanged.
void interleave_woven_rows(const WovenPlanes& src, PIXEL_YC* dst, int dst_stride, int row_begin, int row_end);

// Adds the pixels of the other field in rows [row_begin, row_end) that the
// remover would rebuild (with no area) to the counts of their blocks of
// MATCH_BLOCK_W x COMB_BLOCK_H: counts holds per_row blocks a row, from
// block row first_block_row on.
void count_rebuilt_pixels(const WovenPlanes& src, int kept_parity, const MotionReference* motion, std::uint32_t* counts,
                          int per_row, int first_block_row, int row_begin, int row_end);
