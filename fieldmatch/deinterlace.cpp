#include "fieldmatch/deinterlace.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fieldmatch/planar_kernels.h"

namespace {

struct Picture {
    const PIXEL_YC* src;
    int stride;
    int w, h;
    const PIXEL_YC* row(int y) const { return src + static_cast<long long>(y) * stride; }
};

constexpr int COMB_CAP = 16384;
static_assert(COMB_CAP * COMB_STEP > COMB_PRODUCT, "a capped difference must still pass the product test");

constexpr unsigned char COMB_DARKER = 1;
constexpr unsigned char COMB_BRIGHTER = 2;

// Comb flags of bottom-field row y into flags[1..w] (flags[0] and flags[w+1]
// stay 0 as borders): COMB_DARKER or COMB_BRIGHTER where the pixel and a left
// or right neighbour comb the same way, 0 elsewhere.  Rows without top-field
// lines on both sides never comb.  Returns whether any pixel combs.
bool comb_row(const Picture& p, int y, unsigned char* flags) {
    std::memset(flags, 0, static_cast<size_t>(p.w) + 2);
    if (y < 1 || y > p.h - 2 || (y & 1) == 0) return false;
    const PIXEL_YC* above = p.row(y - 1);
    const PIXEL_YC* here = p.row(y);
    const PIXEL_YC* below = p.row(y + 1);
    unsigned char any = 0;
    for (int x = 0; x < p.w; ++x) {
        int b = here[x].y;
        int d1 = above[x].y - b;
        int d2 = below[x].y - b;
        // Differences span up to 65535; capped, their product fits an int
        // and still passes the test whenever the uncapped one would.
        int m1 = std::min(d1 < 0 ? -d1 : d1, COMB_CAP);
        int m2 = std::min(d2 < 0 ? -d2 : d2, COMB_CAP);
        bool comb = ((d1 ^ d2) >= 0) & (m1 > COMB_STEP) & (m2 > COMB_STEP) & (m1 * m2 > COMB_PRODUCT);
        unsigned char flag = comb ? (d1 > 0 ? COMB_DARKER : COMB_BRIGHTER) : 0;
        flags[x + 1] = flag;
        any |= flag;
    }
    if (!any) return false;
    // Keep only flags shared with a left or right neighbour.
    any = 0;
    unsigned char left = 0;
    for (int i = 1; i <= p.w; ++i) {
        unsigned char here_flag = flags[i];
        unsigned char kept = here_flag & (left | flags[i + 1]);
        left = here_flag;
        flags[i] = kept;
        any |= kept;
    }
    return any != 0;
}

// Any of the three flags around index i.
inline unsigned char near3(const unsigned char* row, int i) { return row[i - 1] | row[i] | row[i + 1]; }

// Which pixels of bottom-field row y are rebuilt, from the comb flags of
// rows y - 4 to y + 4 (rows[0] to rows[4]): those that comb, with pixels near
// them combing the same way in two more bottom-field rows that make a
// vertical run of three with y.  Returns whether any pixel is.
bool rebuild_row(unsigned char* const rows[5], int w, unsigned char* rebuild) {
    const unsigned char *upup = rows[0], *up = rows[1], *here = rows[2], *down = rows[3], *downdown = rows[4];
    unsigned char any = 0;
    for (int i = 1; i <= w; ++i) {
        unsigned char c = here[i];
        unsigned char u = c & near3(up, i), d = c & near3(down, i);
        unsigned char r = (u & d) | (u & near3(upup, i)) | (d & near3(downdown, i));
        rebuild[i] = r;
        any |= r;
    }
    return any != 0;
}

inline std::int16_t average(int a, int c) { return static_cast<std::int16_t>((a + c + 1) >> 1); }

// Row y with its rebuilt pixels interpolated from rows y - 1 and y + 1.
void write_rebuilt_row(const Picture& p, int y, const unsigned char* rebuild, PIXEL_YC* out) {
    const PIXEL_YC* above = p.row(y - 1);
    const PIXEL_YC* here = p.row(y);
    const PIXEL_YC* below = p.row(y + 1);
    for (int x = 0; x < p.w; ++x) {
        if (rebuild[x + 1])
            out[x] = PIXEL_YC{average(above[x].y, below[x].y), average(above[x].cb, below[x].cb),
                              average(above[x].cr, below[x].cr)};
        else
            out[x] = here[x];
    }
}

// Comb flags of the five bottom-field rows y - 4 .. y + 4 around the
// current row y, moved down two rows at a time.
class CombWindow {
public:
    static constexpr int ROWS = 5;

    explicit CombWindow(const Picture& p) : p_(p), flags_(ROWS * width()) {}

    void move_to(int y) {
        if (y == y_ + 2) {
            std::rotate(flags_.begin(), flags_.begin() + static_cast<long>(width()), flags_.end());
            std::rotate(any_, any_ + 1, any_ + ROWS);
            any_[ROWS - 1] = comb_row(p_, y + 4, row(ROWS - 1));
        } else if (y != y_) {
            for (int k = 0; k < ROWS; ++k) any_[k] = comb_row(p_, y - 4 + 2 * k, row(k));
        }
        y_ = y;
    }
    bool any_here() const { return any_[2]; }
    void rows(unsigned char* out[ROWS]) {
        for (int k = 0; k < ROWS; ++k) out[k] = row(k);
    }

private:
    size_t width() const { return static_cast<size_t>(p_.w) + 2; }
    unsigned char* row(int k) { return flags_.data() + static_cast<size_t>(k) * width(); }

    const Picture& p_;
    std::vector<unsigned char> flags_;  // ROWS rows of w + 2 flags
    bool any_[ROWS] = {};
    int y_ = -100;  // the row the window is centred on
};

}  // namespace

void deinterlace_rows(const PIXEL_YC* src, int src_stride, PIXEL_YC* dst, int dst_stride, int w, int h, int row_begin,
                      int row_end) {
    if (w <= 0 || h <= 0) return;
    row_begin = std::max(row_begin, 0);
    row_end = std::min(row_end, h);
    const Picture p{src, src_stride, w, h};
    CombWindow window(p);
    std::vector<unsigned char> rebuild(static_cast<size_t>(w) + 2, 0);
    for (int y = row_begin; y < row_end; ++y) {
        PIXEL_YC* out = dst + static_cast<long long>(y) * dst_stride;
        const size_t row_bytes = static_cast<size_t>(w) * sizeof(PIXEL_YC);
        // The last row of an even-height picture has no top-field line below:
        // it follows the row two above, and repeats the line above it.
        bool last_bottom_row = (y & 1) && y == h - 1;
        int test_row = last_bottom_row ? y - 2 : y;
        if ((y & 1) == 0 || test_row < 1) {
            std::memcpy(out, p.row(y), row_bytes);
            continue;
        }
        window.move_to(test_row);
        unsigned char* rows[CombWindow::ROWS];
        window.rows(rows);
        if (!window.any_here() || !rebuild_row(rows, w, rebuild.data())) {
            std::memcpy(out, p.row(y), row_bytes);
            continue;
        }
        if (last_bottom_row) {
            const PIXEL_YC* above = p.row(y - 1);
            const PIXEL_YC* here = p.row(y);
            for (int x = 0; x < w; ++x) out[x] = rebuild[x + 1] ? above[x] : here[x];
        } else {
            write_rebuilt_row(p, y, rebuild.data(), out);
        }
    }
}

void deinterlace(const PIXEL_YC* src, int src_stride, PIXEL_YC* dst, int dst_stride, int w, int h) {
    deinterlace_rows(src, src_stride, dst, dst_stride, w, h, 0, h);
}

namespace {

// Comb flags of the five other-field rows y - 4 .. y + 4 around the current
// row y of a woven picture, moved down two rows at a time (the rows' buffers
// rotate; only the new row is computed).
class PlanarCombWindow {
public:
    static constexpr int ROWS = 5;

    PlanarCombWindow(const WovenPlanes& p, int kept_parity, const PlanarKernels& k)
        : p_(p), kept_parity_(kept_parity), k_(k), flags_(ROWS * width()), raw_(width()) {
        for (int i = 0; i < ROWS; ++i) rows_[i] = flags_.data() + static_cast<size_t>(i) * width();
    }

    void move_to(int y) {
        if (y == y_ + 2) {
            std::rotate(rows_, rows_ + 1, rows_ + ROWS);
            std::rotate(any_, any_ + 1, any_ + ROWS);
            any_[ROWS - 1] = comb(y + 4, rows_[ROWS - 1]);
        } else if (y != y_) {
            for (int k = 0; k < ROWS; ++k) any_[k] = comb(y - 4 + 2 * k, rows_[k]);
        }
        y_ = y;
    }
    bool any_here() const { return any_[2]; }
    void rows(const unsigned char* out[ROWS]) const {
        for (int k = 0; k < ROWS; ++k) out[k] = rows_[k];
    }

private:
    size_t width() const { return static_cast<size_t>(p_.w) + 2; }

    // Rows without kept lines on both sides never comb.
    bool comb(int y, unsigned char* flags) {
        if (y < 1 || y > p_.h - 2 || (y & 1) == kept_parity_) {
            std::memset(flags, 0, width());
            return false;
        }
        return k_.comb_flags(p_.y_row(y - 1), p_.y_row(y), p_.y_row(y + 1), p_.w, raw_.data(), flags);
    }

    const WovenPlanes& p_;
    int kept_parity_;
    const PlanarKernels& k_;
    std::vector<unsigned char> flags_;  // ROWS rows of w + 2 flags
    std::vector<unsigned char> raw_;    // scratch of the comb kernel
    unsigned char* rows_[ROWS];         // the rows of y - 4 .. y + 4 in flags_
    bool any_[ROWS] = {};
    int y_ = -100;
};

// How an other-field row y is rebuilt: the row whose comb flags decide
// (y itself, or at the top or bottom edge the other-field row two further
// in) and the kept rows it is made from (the same row twice at an edge).
// False when the picture has no such rows.
struct RebuildRows {
    int test_row, from_a, from_b;
};
bool rebuild_rows_of(int y, int h, RebuildRows& r) {
    const bool above = y >= 1, below = y + 1 <= h - 1;
    if (above && below)
        r = RebuildRows{y, y - 1, y + 1};
    else if (above)
        r = RebuildRows{y - 2, y - 1, y - 1};
    else if (below)
        r = RebuildRows{y + 2, y + 1, y + 1};
    else
        return false;
    return r.test_row >= 1 && r.test_row <= h - 2;
}

// The pixels of an other-field row whose rebuild flag (rebuild[x + 1]) is
// set, in a row already interleaved unchanged: the mean of kept rows a and b,
// in luma and, with `chroma`, in chroma too (chroma rows of luma rows a and
// b: the interleaved remover's rule, right where chroma rows are luma rows).
void patch_rebuilt_pixels(const WovenPlanes& p, int a, int b, bool chroma, const unsigned char* rebuild,
                          PIXEL_YC* out) {
    chroma = chroma && p.has_chroma();
    const int shift_x = p.field[0]->shift_x;
    const std::int16_t* ya = p.y_row(a);
    const std::int16_t* yb = p.y_row(b);
    const std::int16_t* cba = chroma ? p.cb_row(a) : nullptr;
    const std::int16_t* cra = chroma ? p.cr_row(a) : nullptr;
    const std::int16_t* cbb = chroma ? p.cb_row(b) : nullptr;
    const std::int16_t* crb = chroma ? p.cr_row(b) : nullptr;
    auto mean = [](int u, int v) { return static_cast<std::int16_t>((u + v + 1) >> 1); };
    for (int x = 0; x < p.w; ++x) {
        // Skip eight flags at a time where none is set.
        if ((x & 7) == 0 && x + 8 <= p.w) {
            std::uint64_t eight;
            std::memcpy(&eight, rebuild + x + 1, sizeof eight);
            if (eight == 0) {
                x += 7;
                continue;
            }
        }
        if (!rebuild[x + 1]) continue;
        out[x].y = mean(ya[x], yb[x]);
        if (!chroma) continue;
        const int cx = x >> shift_x;
        out[x].cb = mean(cba[cx], cbb[cx]);
        out[x].cr = mean(cra[cx], crb[cx]);
    }
}

// Chroma rows, each of one field: row c of the chroma planes belongs to the
// field of parity c & 1 whatever the subsampling.
struct ChromaRows {
    const YcPlanes* kept;
    int count;  // chroma rows of the picture
    const std::int16_t* cb(int c) const { return kept->cb + static_cast<std::ptrdiff_t>(c) * kept->c_stride; }
    const std::int16_t* cr(int c) const { return kept->cr + static_cast<std::ptrdiff_t>(c) * kept->c_stride; }
};

// The chroma of the pixels of a luma row whose chroma row c is of the other
// field, where the chroma sample or one beside it covers a pixel whose
// `rebuild` flag is set (those of the other-field luma row that shares c):
// the mean of the kept field's chroma rows c - 1 and c + 1 (at the top or
// bottom edge, the one there is), as the luma of the other field is rebuilt
// from the kept lines beside it.  Subsampled chroma rows alternate fields
// every second luma row, so kept luma rows show other-field chroma too and
// are patched here; and a moving edge's chroma, at half the resolution,
// spreads past the luma pixels that comb, hence the sample beside.
// `samples` is scratch of a flag per chroma sample and two more.
void patch_rebuilt_chroma(const ChromaRows& rows, int c, int w, int shift_x, const unsigned char* rebuild,
                          std::vector<unsigned char>& samples, PIXEL_YC* out) {
    const int above = c - 1 >= 0 ? c - 1 : c + 1;
    const int below = c + 1 < rows.count ? c + 1 : c - 1;
    if (above >= rows.count || below < 0) return;
    const int chroma_w = (w + (1 << shift_x) - 1) >> shift_x;
    samples.assign(static_cast<std::size_t>(chroma_w) + 2, 0);
    for (int x = 0; x < w; ++x) samples[static_cast<std::size_t>(x >> shift_x) + 1] |= rebuild[x + 1];
    const std::int16_t *cba = rows.cb(above), *cbb = rows.cb(below);
    const std::int16_t *cra = rows.cr(above), *crb = rows.cr(below);
    auto mean = [](int u, int v) { return static_cast<std::int16_t>((u + v + 1) >> 1); };
    for (int x = 0; x < w; ++x) {
        const std::size_t cx = static_cast<std::size_t>(x >> shift_x);
        if (!(samples[cx] | samples[cx + 1] | samples[cx + 2])) continue;
        out[x].cb = mean(cba[cx], cbb[cx]);
        out[x].cr = mean(cra[cx], crb[cx]);
    }
}

// Clears the rebuild flags of row y outside the area's blocks.
void limit_to_area(const RebuildArea& area, int y, int w, unsigned char* rebuild) {
    const unsigned char* blocks = area.blocks + static_cast<std::ptrdiff_t>(y / COMB_BLOCK_H) * area.per_row;
    for (int b = 0; b * MATCH_BLOCK_W < w; ++b)
        if (!blocks[b])
            std::memset(rebuild + 1 + b * MATCH_BLOCK_W, 0,
                        static_cast<size_t>(std::min(MATCH_BLOCK_W, w - b * MATCH_BLOCK_W)));
}

// Clears the rebuild flags of pixels whose kept lines a and b do not both
// move against some frame of the reference: combing needs the picture to
// change on both sides of the line (a still band of fine lines next to moving
// content stays).  `moved` is scratch of 2 w bytes.
void limit_to_motion(const WovenPlanes& p, const MotionReference& motion, const PlanarKernels& k, int a, int b,
                     unsigned char* moved, unsigned char* rebuild) {
    unsigned char* moved_a = moved;
    unsigned char* moved_b = moved + p.w;
    std::memset(moved, 0, 2 * static_cast<size_t>(p.w));
    for (const YcPlanes* other : motion.frame) {
        if (!other) continue;
        k.motion_flags(p.y_row(a), other->y_row(a), p.w, motion.level, moved_a);
        k.motion_flags(p.y_row(b), other->y_row(b), p.w, motion.level, moved_b);
    }
    for (int x = 0; x < p.w; ++x) rebuild[x + 1] &= static_cast<unsigned char>(-(moved_a[x] & moved_b[x]));
}

// The rebuild flags of other-field rows of a woven picture, row after row
// down the picture: the pixels that comb by the comb flags around the row,
// inside the area (null: everywhere) and moving by the motion reference
// (null: everywhere).
class RebuildFinder {
public:
    RebuildFinder(const WovenPlanes& p, int kept_parity, const RebuildArea* area, const MotionReference* motion,
                  const PlanarKernels& k)
        : p_(p),
          area_(area),
          motion_(motion),
          k_(k),
          window_(p, kept_parity, k),
          rebuild_(static_cast<size_t>(p.w) + 2, 0),
          moved_(motion ? 2 * static_cast<size_t>(p.w) : 0) {}

    // The flags of row y, rebuilt as r says (rebuild[x + 1] for pixel x);
    // null when no pixel is rebuilt.  The row asked for last is kept: the
    // chroma of a kept luma row may need the flags of the row below it.
    const unsigned char* find(int y, const RebuildRows& r) {
        if (y != found_row_) {
            found_row_ = y;
            found_ = find_anew(y, r);
        }
        return found_;
    }

private:
    const unsigned char* find_anew(int y, const RebuildRows& r) {
        window_.move_to(r.test_row);
        const unsigned char* rows[PlanarCombWindow::ROWS];
        window_.rows(rows);
        if (!window_.any_here() || !k_.rebuild_mask(rows, p_.w, rebuild_.data())) return nullptr;
        if (area_) limit_to_area(*area_, y, p_.w, rebuild_.data());
        if (motion_) limit_to_motion(p_, *motion_, k_, r.from_a, r.from_b, moved_.data(), rebuild_.data());
        return rebuild_.data();
    }

    const WovenPlanes& p_;
    const RebuildArea* area_;
    const MotionReference* motion_;
    const PlanarKernels& k_;
    PlanarCombWindow window_;
    std::vector<unsigned char> rebuild_;
    std::vector<unsigned char> moved_;  // scratch of limit_to_motion
    int found_row_ = -1;
    const unsigned char* found_ = nullptr;
};

void interleave_woven_row(const WovenPlanes& p, const PlanarKernels& k, int y, PIXEL_YC* out) {
    const bool chroma = p.has_chroma();
    k.interleave_row(p.y_row(y), chroma ? p.cb_row(y) : nullptr, chroma ? p.cr_row(y) : nullptr, p.field[0]->shift_x,
                     out, p.w);
}

}  // namespace

void interleave_woven_rows(const WovenPlanes& p, PIXEL_YC* dst, int dst_stride, int row_begin, int row_end) {
    if (p.w <= 0 || p.h <= 0) return;
    const PlanarKernels k = planar_kernels();
    for (int y = std::max(row_begin, 0); y < std::min(row_end, p.h); ++y)
        interleave_woven_row(p, k, y, dst + static_cast<long long>(y) * dst_stride);
}

namespace {

// Which chroma the remover rebuilds: that of luma rows, as the remover of
// interleaved pictures does (its twin on planes matches it bit for bit), or
// that of the chroma rows of the other field (the field matcher's pictures).
enum class ChromaRebuild { with_luma_rows, by_chroma_field };

void deinterlace_rows_of(const WovenPlanes& p, int kept_parity, const RebuildArea* area, const MotionReference* motion,
                         ChromaRebuild chroma, PIXEL_YC* dst, int dst_stride, int row_begin, int row_end) {
    const int w = p.w, h = p.h;
    if (w <= 0 || h <= 0) return;
    row_begin = std::max(row_begin, 0);
    row_end = std::min(row_end, h);
    const PlanarKernels k = planar_kernels();
    RebuildFinder finder(p, kept_parity, area, motion, k);
    const int shift_y = p.field[0]->shift_y;
    // Where chroma rows are luma rows, both rules are one.
    const bool chroma_apart = chroma == ChromaRebuild::by_chroma_field && p.has_chroma() && shift_y > 0;
    const ChromaRows chroma_rows{p.field[kept_parity], (h + shift_y) >> shift_y};
    std::vector<unsigned char> chroma_flags;
    for (int y = row_begin; y < row_end; ++y) {
        PIXEL_YC* out = dst + static_cast<long long>(y) * dst_stride;
        interleave_woven_row(p, k, y, out);
        RebuildRows r;
        if ((y & 1) != kept_parity && rebuild_rows_of(y, h, r))
            if (const unsigned char* rebuild = finder.find(y, r))
                patch_rebuilt_pixels(p, r.from_a, r.from_b, !chroma_apart, rebuild, out);
        if (!chroma_apart) continue;
        const int c = y >> shift_y;
        if ((c & 1) == kept_parity) continue;
        // The other-field luma row of the two that share chroma row c.
        const int other = 2 * c + 1 - kept_parity;
        if (other >= h || !rebuild_rows_of(other, h, r)) continue;
        if (const unsigned char* rebuild = finder.find(other, r))
            patch_rebuilt_chroma(chroma_rows, c, w, p.field[0]->shift_x, rebuild, chroma_flags, out);
    }
}

}  // namespace

void deinterlace_woven_rows(const WovenPlanes& p, int kept_parity, const RebuildArea* area,
                            const MotionReference* motion, PIXEL_YC* dst, int dst_stride, int row_begin, int row_end) {
    deinterlace_rows_of(p, kept_parity, area, motion, ChromaRebuild::by_chroma_field, dst, dst_stride, row_begin,
                        row_end);
}

void deinterlace_planes_rows(const YcPlanes& p, PIXEL_YC* dst, int dst_stride, int row_begin, int row_end) {
    const WovenPlanes woven{{&p, &p}, p.w, p.h};
    deinterlace_rows_of(woven, 0, nullptr, nullptr, ChromaRebuild::with_luma_rows, dst, dst_stride, row_begin, row_end);
}

void count_rebuilt_pixels(const WovenPlanes& p, int kept_parity, const MotionReference* motion, std::uint32_t* counts,
                          int per_row, int first_block_row, int row_begin, int row_end) {
    const int w = p.w, h = p.h;
    if (w <= 0 || h <= 0) return;
    const PlanarKernels k = planar_kernels();
    RebuildFinder finder(p, kept_parity, nullptr, motion, k);
    int y = std::max(row_begin, 1);
    if ((y & 1) == kept_parity) ++y;
    for (; y < std::min(row_end, h - 1); y += 2)
        if (const unsigned char* rebuild = finder.find(y, RebuildRows{y, y - 1, y + 1}))
            k.count_blocks(rebuild + 1, w,
                           counts + static_cast<std::ptrdiff_t>(y / COMB_BLOCK_H - first_block_row) * per_row);
}
