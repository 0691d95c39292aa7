#include "host/deinterlace.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

struct Picture {
    const PIXEL_YC* src;
    int stride;
    int w, h;
    const PIXEL_YC* row(int y) const { return src + static_cast<long long>(y) * stride; }
};

// Comb flags of bottom-field row y into flags[1..w] (flags[0] and flags[w+1]
// stay 0 as borders).  Rows without top-field lines on both sides never comb.
// Returns whether any pixel combs.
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
        int m1 = d1 < 0 ? -d1 : d1;
        int m2 = d2 < 0 ? -d2 : d2;
        unsigned char comb = (d1 * d2 > COMB_PRODUCT) & (m1 > COMB_STEP) & (m2 > COMB_STEP);
        flags[x + 1] = comb;
        any |= comb;
    }
    return any != 0;
}

// Which pixels of row y are rebuilt, from the comb flags of rows y - 2, y and
// y + 2.  Returns whether any is.
bool rebuild_row(const unsigned char* up, const unsigned char* here, const unsigned char* down, int w,
                 unsigned char* rebuild) {
    unsigned char any = 0;
    for (int i = 1; i <= w; ++i) {
        unsigned char across = here[i - 1] | here[i + 1];
        unsigned char vertical = up[i - 1] | up[i] | up[i + 1] | down[i - 1] | down[i] | down[i + 1];
        unsigned char r = here[i] & across & vertical;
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

// Comb flags of the bottom-field rows around the current one, moved down two
// rows at a time.
class CombWindow {
public:
    CombWindow(const Picture& p) : p_(p), rows_(3 * (static_cast<size_t>(p.w) + 2)) {}

    // Flags of rows y - 2, y and y + 2; computes only what the last call lacks.
    void move_to(int y) {
        if (y == y_ + 2) {
            std::rotate(rows_.begin(), rows_.begin() + static_cast<long>(width()), rows_.end());
            any_[0] = any_[1];
            any_[1] = any_[2];
            any_[2] = comb_row(p_, y + 2, row(2));
        } else if (y != y_) {
            for (int k = 0; k < 3; ++k) any_[k] = comb_row(p_, y - 2 + 2 * k, row(k));
        }
        y_ = y;
    }
    bool any_here() const { return any_[1]; }
    unsigned char* row(int k) { return rows_.data() + k * width(); }

private:
    size_t width() const { return static_cast<size_t>(p_.w) + 2; }

    const Picture& p_;
    std::vector<unsigned char> rows_;  // three rows of w + 2 flags
    bool any_[3] = {false, false, false};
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
        if (!window.any_here() || !rebuild_row(window.row(0), window.row(1), window.row(2), w, rebuild.data())) {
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
