#include "cli/pair_change.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Pictures kept for pairs still to come: the filter reads a dozen frames
// ahead of the one it decides and comes back to some of them.
constexpr std::size_t PICTURES_KEPT = 16;
// The editor's luma runs 0..4096 for 8-bit 0..256.
constexpr double LUMA_STEPS_PER_8BIT = 16.0;

}  // namespace

int change_block_size(int height) { return std::clamp(height / 30 / 4 * 4, 8, 32); }

PairChange measure_pair_change(const PIXEL_YC* a, const PIXEL_YC* b, int stride, int w, int h) {
    const int block = change_block_size(h);
    double peak_mean = 0;
    std::int64_t total = 0;
    std::vector<std::int64_t> sums;
    for (int top = 0; top < h; top += block) {
        const int rows = std::min(block, h - top);
        const int columns = (w + block - 1) / block;
        sums.assign(static_cast<std::size_t>(columns), 0);
        for (int y = top; y < top + rows; ++y) {
            const PIXEL_YC* ra = a + static_cast<std::ptrdiff_t>(y) * stride;
            const PIXEL_YC* rb = b + static_cast<std::ptrdiff_t>(y) * stride;
            for (int c = 0; c < columns; ++c) {
                const int end = std::min(w, (c + 1) * block);
                int sum = 0;
                for (int x = c * block; x < end; ++x) sum += std::abs(ra[x].y - rb[x].y);
                sums[static_cast<std::size_t>(c)] += sum;
            }
        }
        for (int c = 0; c < columns; ++c) {
            const std::int64_t area = static_cast<std::int64_t>(rows) * (std::min(w, (c + 1) * block) - c * block);
            const double mean = static_cast<double>(sums[static_cast<std::size_t>(c)]) / static_cast<double>(area);
            peak_mean = std::max(peak_mean, mean);
            total += sums[static_cast<std::size_t>(c)];
        }
    }
    const double area = static_cast<double>(w) * static_cast<double>(h);
    return {peak_mean / LUMA_STEPS_PER_8BIT, static_cast<double>(total) / area / LUMA_STEPS_PER_8BIT};
}

void PairChangeMeter::observe(int frame, const PIXEL_YC* image, int stride, int w, int h) {
    if (frame < 0 || w <= 0 || h <= 0 || recent_.count(frame)) return;
    Luma luma;
    luma.w = w;
    luma.h = h;
    luma.pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y)
        std::copy_n(image + static_cast<std::ptrdiff_t>(y) * stride, w,
                    luma.pixels.begin() + static_cast<std::ptrdiff_t>(y) * w);
    const auto [it, added] = recent_.emplace(frame, std::move(luma));
    if (const auto before = recent_.find(frame - 1); before != recent_.end())
        measure(frame - 1, before->second, it->second);
    if (const auto after = recent_.find(frame + 1); after != recent_.end()) measure(frame, it->second, after->second);
    while (recent_.size() > PICTURES_KEPT) recent_.erase(recent_.begin());
}

void PairChangeMeter::measure(int pair, const Luma& a, const Luma& b) {
    if (a.w != b.w || a.h != b.h) return;
    if (changes_.size() <= static_cast<std::size_t>(pair))
        changes_.resize(static_cast<std::size_t>(pair) + 1, PairChange{-1.0, 0.0});
    changes_[static_cast<std::size_t>(pair)] = measure_pair_change(a.pixels.data(), b.pixels.data(), a.w, a.w, a.h);
}

std::optional<PairChange> PairChangeMeter::change(int pair) const {
    if (pair < 0 || static_cast<std::size_t>(pair) >= changes_.size() ||
        changes_[static_cast<std::size_t>(pair)].peak < 0)
        return std::nullopt;
    return changes_[static_cast<std::size_t>(pair)];
}
