/*
 * Measures how neighbouring luma pictures differ, block by block. measure_pair_change splits a
 * picture into rows of blocks, measures them in parallel bands and combines the peak and total.
 * PairChangeMeter::observe copies the cropped luma of each new frame into recent_, measures its
 * pair with frame - 1 and with frame + 1 when either is kept, then trims recent_ and recycles the
 * freed buffers through spare_. change() reads the results stored in changes_.
 */
#include "cli/pair_change.h"

#include <algorithm>
#include <cstdlib>

#include "media/parallel_rows.h"

namespace {

// The editor's luma runs 0..4096 for 8-bit 0..256.
constexpr double LUMA_STEPS_PER_8BIT = 16.0;

}  // namespace

// Height 1080: 1080/30 = 36, rounded down to a multiple of 4 stays 36, clamped to 32. Height 480
// gives 16. Height 200 gives 6 → 4, clamped up to 8.
int change_block_size(int height) { return std::clamp(height / 30 / 4 * 4, 8, 32); }

namespace {

// The peak block mean and the total of the blocks of one row of blocks.
struct BlockRow {
    double peak = 0;
    std::int64_t total = 0;
};

BlockRow measure_block_row(const std::int16_t* a, const std::int16_t* b, int stride, int w, int top, int rows,
                           int block) {
    const int columns = (w + block - 1) / block;
    std::vector<std::int64_t> sums(static_cast<std::size_t>(columns), 0);
    for (int y = top; y < top + rows; ++y) {
        const std::int16_t* ra = a + static_cast<std::ptrdiff_t>(y) * stride;
        const std::int16_t* rb = b + static_cast<std::ptrdiff_t>(y) * stride;
        for (int c = 0; c < columns; ++c) {
            const int end = std::min(w, (c + 1) * block);
            int sum = 0;
            for (int x = c * block; x < end; ++x) sum += std::abs(ra[x] - rb[x]);
            sums[static_cast<std::size_t>(c)] += sum;
        }
    }
    BlockRow out;
    for (int c = 0; c < columns; ++c) {
        const std::int64_t sum = sums[static_cast<std::size_t>(c)];
        const std::int64_t area = static_cast<std::int64_t>(rows) * (std::min(w, (c + 1) * block) - c * block);
        // The peak is the mean absolute difference per sample of the most-changed block, still in
        // the editor's luma steps.
        out.peak = std::max(out.peak, static_cast<double>(sum) / static_cast<double>(area));
        out.total += sum;
    }
    return out;
}

}  // namespace

// Rows of blocks go to the team in bands (results by row of blocks, so that
// the outcome is the same whatever the bands).
PairChange measure_pair_change(const std::int16_t* a, const std::int16_t* b, int stride, int w, int h) {
    const int block = change_block_size(h);
    // The last block row may be shorter: std::min passes only the rows that remain.
    const int block_rows = (h + block - 1) / block;
    std::vector<BlockRow> rows(static_cast<std::size_t>(block_rows));
    // Each band writes only its own entries of rows. The peak and total are then combined in
    // order, so the bands cannot change the result.
    for_row_bands(block_rows, [&](int begin, int end) {
        for (int r = begin; r < end; ++r)
            rows[static_cast<std::size_t>(r)] =
                measure_block_row(a, b, stride, w, r * block, std::min(block, h - r * block), block);
    });
    double peak = 0;
    std::int64_t total = 0;
    for (const BlockRow& row : rows) {
        peak = std::max(peak, row.peak);
        total += row.total;
    }
    const double area = static_cast<double>(w) * static_cast<double>(h);
    // Dividing by 16 converts to 8-bit steps: a block mean of 160 editor steps gives a peak of 10.
    return {peak / LUMA_STEPS_PER_8BIT, static_cast<double>(total) / area / LUMA_STEPS_PER_8BIT};
}

void PairChangeMeter::observe(int frame, const PIXEL_YC* image, int stride, int w, int h) {
    // A frame already kept is skipped, because its pairs were measured when it first came.
    // Negative frames and empty pictures are ignored.
    if (frame < 0 || w <= 0 || h <= 0 || recent_.count(frame)) return;
    // At w 1920 and 5 percent, left is 96 and the kept width is 1728. The crop is skipped when it
    // would leave nothing.
    const int left = w * margin_percent_ / 100, top = h * margin_percent_ / 100;
    if (w - 2 * left > 0 && h - 2 * top > 0) {
        image += static_cast<std::ptrdiff_t>(top) * stride + left;
        w -= 2 * left;
        h -= 2 * top;
    }
    Luma luma;
    luma.w = w;
    luma.h = h;
    if (!spare_.empty()) {
        luma.samples = std::move(spare_.back());
        spare_.pop_back();
    }
    luma.samples.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    std::int16_t* samples = luma.samples.data();
    for_row_bands(h, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const PIXEL_YC* row = image + static_cast<std::ptrdiff_t>(y) * stride;
            std::int16_t* out = samples + static_cast<std::ptrdiff_t>(y) * w;
            for (int x = 0; x < w; ++x) out[x] = row[x].y;
        }
    });
    const auto [it, added] = recent_.emplace(frame, std::move(luma));
    if (const auto before = recent_.find(frame - 1); before != recent_.end())
        measure(frame - 1, before->second, it->second);
    if (const auto after = recent_.find(frame + 1); after != recent_.end()) measure(frame, it->second, after->second);
    // The lowest frame numbers are dropped, not the first seen. Trimming comes after both
    // measures, so even a frame dropped at once has had its pairs taken.
    while (recent_.size() > pictures_kept_) {
        spare_.push_back(std::move(recent_.begin()->second.samples));
        recent_.erase(recent_.begin());
    }
}

void PairChangeMeter::measure(int pair, const Luma& a, const Luma& b) {
    // Pictures of different sizes leave the pair unmeasured.
    if (a.w != b.w || a.h != b.h) return;
    if (changes_.size() <= static_cast<std::size_t>(pair))
        changes_.resize(static_cast<std::size_t>(pair) + 1, PairChange{-1.0, 0.0});
    // The row stride is a.w because the stored samples are packed without padding.
    changes_[static_cast<std::size_t>(pair)] = measure_pair_change(a.samples.data(), b.samples.data(), a.w, a.w, a.h);
}

std::optional<PairChange> PairChangeMeter::change(int pair) const {
    if (pair < 0 || static_cast<std::size_t>(pair) >= changes_.size() ||
        changes_[static_cast<std::size_t>(pair)].peak < 0)
        return std::nullopt;
    return changes_[static_cast<std::size_t>(pair)];
}
