#include "fieldmatch/field_match.h"

#include <algorithm>
#include <iterator>
#include <mutex>

#include "fieldmatch/planar_kernels.h"
#include "media/parallel_rows.h"

namespace {

// The blocks of a w x h picture.
struct BlockGrid {
    int per_row, rows;
    BlockGrid(int w, int h)
        : per_row((w + MATCH_BLOCK_W - 1) / MATCH_BLOCK_W), rows((h + COMB_BLOCK_H - 1) / COMB_BLOCK_H) {}
    std::size_t count() const { return static_cast<std::size_t>(per_row) * static_cast<std::size_t>(rows); }
};

// Without neighbours nothing says that the frame is still.
bool has_neighbour(const FrameTrio& t) { return t.frame[0] || t.frame[2]; }

// Per-block sums of the block rows that picture rows [begin, end) touch,
// added into the whole picture's sums when the band is done.
class BandBlocks {
public:
    BandBlocks(const BlockGrid& g, int begin, int end)
        : per_row_(g.per_row),
          first_(begin / COMB_BLOCK_H),
          sums_(static_cast<std::size_t>(end > begin ? (end - 1) / COMB_BLOCK_H - first_ + 1 : 0) *
                    static_cast<std::size_t>(g.per_row),
                0) {}
    std::uint32_t* row_of(int y) {
        return sums_.data() + static_cast<std::ptrdiff_t>(y / COMB_BLOCK_H - first_) * per_row_;
    }
    std::uint32_t* data() { return sums_.data(); }
    int first_block_row() const { return first_; }
    void add_to(std::vector<std::uint32_t>& whole) const {
        const std::size_t at = static_cast<std::size_t>(first_) * static_cast<std::size_t>(per_row_);
        for (std::size_t i = 0; i < sums_.size(); ++i) whole[at + i] += sums_[i];
    }

private:
    int per_row_, first_;
    std::vector<std::uint32_t> sums_;
};

struct FrameMeasures {
    MatchMeasures match;
    std::vector<std::uint32_t> kept_motion[2];  // per block: K(n) against K(n - 1), K(n + 1)
};

// Rows [begin, end) of the measures: the comb energy of the three weaves on
// the other-field rows, the field differences against the neighbours.
void measure_rows(const FrameTrio& t, int kept_parity, const PlanarKernels& k, int begin, int end, MatchMeasures& m,
                  BandBlocks motion[2], std::vector<std::uint32_t>& row_sums) {
    const YcPlanes& cur = *t.frame[1];
    const YcPlanes* neighbour[2] = {t.frame[0], t.frame[2]};
    for (int y = begin; y < end; ++y) {
        const std::int16_t* row = cur.y_row(y);
        if ((y & 1) == kept_parity) {
            for (int side = 0; side < 2; ++side)
                if (neighbour[side]) k.diff_blocks(row, neighbour[side]->y_row(y), t.w, motion[side].row_of(y));
            continue;
        }
        for (int side = 0; side < 2; ++side) {
            if (!neighbour[side]) continue;
            std::fill(row_sums.begin(), row_sums.end(), 0u);
            k.diff_blocks(row, neighbour[side]->y_row(y), t.w, row_sums.data());
            std::uint64_t sum = 0;
            for (std::uint32_t s : row_sums) sum += s;
            (side == 0 ? m.other_to_previous : m.other_to_next) += sum;
        }
        if (y < 1 || y > t.h - 2) continue;
        m.other_pixels += static_cast<std::uint64_t>(t.w);
        for (int i = 0; i < MATCH_CANDIDATES; ++i) {
            const YcPlanes* source = t.frame[1 + CANDIDATE_OFFSET[i]];
            if (source) m.comb[i] += k.comb_energy(cur.y_row(y - 1), source->y_row(y), cur.y_row(y + 1), t.w);
        }
    }
}

FrameMeasures measure_frame(const FrameTrio& t, int kept_parity, const BlockGrid& g) {
    FrameMeasures f;
    for (int i = 0; i < MATCH_CANDIDATES; ++i) f.match.available[i] = t.frame[1 + CANDIDATE_OFFSET[i]] != nullptr;
    for (auto& motion : f.kept_motion) motion.assign(g.count(), 0);
    const PlanarKernels k = planar_kernels();
    std::mutex merge;
    for_row_bands(t.h, [&](int begin, int end) {
        MatchMeasures m;
        BandBlocks motion[2] = {BandBlocks(g, begin, end), BandBlocks(g, begin, end)};
        std::vector<std::uint32_t> row_sums(static_cast<std::size_t>(g.per_row));
        measure_rows(t, kept_parity, k, begin, end, m, motion, row_sums);
        std::lock_guard<std::mutex> lock(merge);
        for (int i = 0; i < MATCH_CANDIDATES; ++i) f.match.comb[i] += m.comb[i];
        f.match.other_to_previous += m.other_to_previous;
        f.match.other_to_next += m.other_to_next;
        f.match.other_pixels += m.other_pixels;
        for (int side = 0; side < 2; ++side) motion[side].add_to(f.kept_motion[side]);
    });
    for (std::uint32_t s : f.kept_motion[0]) f.match.kept_to_previous += s;
    for (std::uint32_t s : f.kept_motion[1]) f.match.kept_to_next += s;
    return f;
}

// Which blocks move: the kept field differs from a neighbour's there.  A
// frame without neighbours moves everywhere (nothing says it is still).
std::vector<unsigned char> moving_blocks(const FrameTrio& t, int kept_parity, const BlockGrid& g,
                                         const FrameMeasures& f) {
    std::vector<unsigned char> moving(g.count(), 0);
    const bool any_neighbour = has_neighbour(t);
    for (int by = 0; by < g.rows; ++by) {
        int kept_rows = 0;
        for (int y = by * COMB_BLOCK_H; y < std::min((by + 1) * COMB_BLOCK_H, t.h); ++y)
            kept_rows += (y & 1) == kept_parity;
        for (int bx = 0; bx < g.per_row; ++bx) {
            const std::size_t i = static_cast<std::size_t>(by) * g.per_row + bx;
            const int cols = std::min(MATCH_BLOCK_W, t.w - bx * MATCH_BLOCK_W);
            const std::uint64_t level = static_cast<std::uint64_t>(MOTION_PER_PIXEL) * cols * kept_rows;
            const std::uint32_t most = std::max(f.kept_motion[0][i], f.kept_motion[1][i]);
            moving[i] = !any_neighbour || (kept_rows > 0 && most >= level);
        }
    }
    return moving;
}

int candidate_of(FieldMatch match) {
    int i = 0;
    while (MATCH_OF_CANDIDATE[i] != match) ++i;
    return i;
}

WovenPlanes woven(const FrameTrio& t, int kept_parity, FieldMatch match) {
    WovenPlanes p{{nullptr, nullptr}, t.w, t.h};
    p.field[kept_parity] = t.frame[1];
    p.field[1 - kept_parity] = t.frame[1 + CANDIDATE_OFFSET[candidate_of(match)]];
    return p;
}

// Per block of the woven picture: the other-field pixels the remover would
// rebuild, the second differences and spans of comb_contrast, and the
// other-field pixels measured.
struct CombBlocks {
    std::vector<std::uint32_t> rebuilt, second, span, pixels;
};

CombBlocks measure_comb_blocks(const WovenPlanes& p, int kept_parity, const MotionReference* motion,
                               const BlockGrid& g) {
    CombBlocks c;
    for (auto* v : {&c.rebuilt, &c.second, &c.span, &c.pixels}) v->assign(g.count(), 0);
    const PlanarKernels k = planar_kernels();
    std::mutex merge;
    for_row_bands(p.h, [&](int begin, int end) {
        BandBlocks rebuilt(g, begin, end), second(g, begin, end), span(g, begin, end);
        count_rebuilt_pixels(p, kept_parity, motion, rebuilt.data(), g.per_row, rebuilt.first_block_row(), begin, end);
        for (int y = std::max(begin, 1); y < std::min(end, p.h - 1); ++y)
            if ((y & 1) != kept_parity)
                k.comb_contrast(p.y_row(y - 1), p.y_row(y), p.y_row(y + 1), p.w, second.row_of(y), span.row_of(y));
        std::lock_guard<std::mutex> lock(merge);
        rebuilt.add_to(c.rebuilt);
        second.add_to(c.second);
        span.add_to(c.span);
    });
    for (int y = 1; y < p.h - 1; ++y) {
        if ((y & 1) == kept_parity) continue;
        std::uint32_t* row = c.pixels.data() + static_cast<std::size_t>(y / COMB_BLOCK_H) * g.per_row;
        for (int bx = 0; bx < g.per_row; ++bx)
            row[bx] += static_cast<std::uint32_t>(std::min(MATCH_BLOCK_W, p.w - bx * MATCH_BLOCK_W));
    }
    return c;
}

// A block combs when it moves, the remover would rebuild enough of it, and
// its rows alternate far more than its texture varies from one line of a
// field to the next.
bool block_combs(const CombBlocks& c, std::size_t i) {
    return c.rebuilt[i] >= static_cast<std::uint32_t>(COMBED_BLOCK_PIXELS) &&
           static_cast<std::uint64_t>(c.second[i]) >= static_cast<std::uint64_t>(COMB_CONTRAST_RATIO) * c.span[i] +
                                                          static_cast<std::uint64_t>(COMB_CONTRAST_FLOOR) * c.pixels[i];
}

// The blocks that comb and move, with their eight neighbours.
std::vector<unsigned char> combed_area(const WovenPlanes& p, int kept_parity, const MotionReference* motion,
                                       const BlockGrid& g, const std::vector<unsigned char>& moving, bool& any) {
    const CombBlocks c = measure_comb_blocks(p, kept_parity, motion, g);
    std::vector<unsigned char> area(g.count(), 0);
    any = false;
    for (int by = 0; by < g.rows; ++by)
        for (int bx = 0; bx < g.per_row; ++bx) {
            const std::size_t i = static_cast<std::size_t>(by) * g.per_row + bx;
            if (!moving[i] || !block_combs(c, i)) continue;
            any = true;
            for (int ny = std::max(by - 1, 0); ny <= std::min(by + 1, g.rows - 1); ++ny)
                for (int nx = std::max(bx - 1, 0); nx <= std::min(bx + 1, g.per_row - 1); ++nx)
                    area[static_cast<std::size_t>(ny) * g.per_row + nx] = 1;
        }
    return area;
}

MotionReference motion_reference(const FrameTrio& t) {
    return MotionReference{{t.frame[0], t.frame[2]}, MOTION_PIXEL_LEVEL};
}

// The candidates in the order they are tried: the one decided first, then
// the others by their comb energy, those that comb far more than the
// decided one left out (interlaced video: every weave combs).
std::vector<int> candidates_to_try(const MatchMeasures& m, FieldMatch decided) {
    std::vector<int> order{candidate_of(decided)};
    const std::uint64_t most = m.comb[order[0]] * ALTERNATIVE_COMB_RATIO + m.other_pixels / COMB_TIE_PIXELS_PER_UNIT;
    for (int i = 0; i < MATCH_CANDIDATES; ++i)
        if (m.available[i] && i != order[0] && m.comb[i] <= most) order.push_back(i);
    std::stable_sort(order.begin() + 1, order.end(), [&](int a, int b) { return m.comb[a] < m.comb[b]; });
    return order;
}

}  // namespace

MatchResult match_frame(const FrameTrio& t, int kept_parity, std::optional<FieldMatch> stretch) {
    MatchResult r;
    if (!t.frame[1] || t.w <= 0 || t.h <= 0) return r;
    const BlockGrid g(t.w, t.h);
    const FrameMeasures f = measure_frame(t, kept_parity, g);
    const MatchDecision decision = decide_field_match(f.match, stretch ? candidate_of(*stretch) : -1);
    r.match = decision.match;
    r.cadence_contradicted = decision.cadence_contradicted;
    r.comb = f.match.comb[candidate_of(r.match)];
    std::copy(std::begin(f.match.comb), std::end(f.match.comb), std::begin(r.comb_of));
    const std::vector<unsigned char> moving = moving_blocks(t, kept_parity, g, f);
    r.moving = std::find(moving.begin(), moving.end(), 1) != moving.end();
    if (!r.moving) return r;
    // Compression leaves the comb energies of a good and a bad weave close
    // now and then; a weave free of combing wins over the decided one that
    // combs, and only where every weave combs is the frame rebuilt.
    const MotionReference motion = motion_reference(t);
    std::vector<unsigned char> decided_area;
    for (int i : candidates_to_try(f.match, r.match)) {
        bool combed = false;
        std::vector<unsigned char> area = combed_area(woven(t, kept_parity, MATCH_OF_CANDIDATE[i]), kept_parity,
                                                      has_neighbour(t) ? &motion : nullptr, g, moving, combed);
        if (!combed) {
            r.match = MATCH_OF_CANDIDATE[i];
            r.comb = f.match.comb[i];
            return r;
        }
        if (decided_area.empty()) decided_area = std::move(area);
    }
    r.rebuilt = true;
    r.rebuild_blocks = std::move(decided_area);
    r.blocks_per_row = g.per_row;
    return r;
}

void write_matched_picture(const FrameTrio& t, int kept_parity, const MatchResult& r, PIXEL_YC* dst, int dst_stride) {
    if (!t.frame[1] || t.w <= 0 || t.h <= 0) return;
    const WovenPlanes p = woven(t, kept_parity, r.match);
    if (!p.field[0] || !p.field[1]) return;
    const RebuildArea area{r.rebuild_blocks.data(), r.blocks_per_row};
    const MotionReference motion = motion_reference(t);
    const MotionReference* moving = has_neighbour(t) ? &motion : nullptr;
    for_row_bands(t.h, [&](int begin, int end) {
        if (r.rebuilt)
            deinterlace_woven_rows(p, kept_parity, r.rebuild_blocks.empty() ? nullptr : &area, moving, dst, dst_stride,
                                   begin, end);
        else
            interleave_woven_rows(p, dst, dst_stride, begin, end);
    });
}
