// The change between neighbouring pictures where it is largest, measured by
// the command beside the filter on the very pictures the filter sees (those
// "自動" makes): the mean absolute luma difference, in 8-bit steps, of the
// most-changed block.  The filter's measures (a mean over the picture and
// the smallest block SSIM) call a counter, a ticker or a slow scroll over a
// still picture a repeat; this one sees it whole, while a true repeat of
// telecined film stays at the level of the noise in every block.
//
// Blocks are square, about a thirtieth of the picture's height (8 to 32
// rows), so that a small moving part fills one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "editor_api/host_types.h"

// The block side for a picture `height` rows high.
int change_block_size(int height);

// How two pictures differ, in 8-bit steps of the mean absolute difference
// of luma: in the block where they differ most, and over the whole picture
// (which shows new grain apart from the noise of compression, where the
// peak block is noise in both).
struct PairChange {
    double peak = 0;
    double mean = 0;
};

// Of two luma planes (the editor's samples), w x h, rows `stride` samples apart.
PairChange measure_pair_change(const std::int16_t* a, const std::int16_t* b, int stride, int w, int h);

// Gathers pictures as "自動" makes them, in any order and any number of
// times, and measures each pair (n, n + 1) once both are seen.  Keeps the
// luma of a few pictures only, in buffers kept for reuse.
class PairChangeMeter {
public:
    // Pictures kept for pairs still to come: in a save the filter reads a
    // dozen frames ahead of the one it decides and comes back to some of them.
    static constexpr std::size_t SAVE_PICTURES_KEPT = 16;

    PairChangeMeter() = default;
    // Leaving out `percent` of the picture's width and height on each side,
    // as the filter's measures leave out their margins (where a broadcast
    // may carry lines of data or a burnt-in counter), and keeping
    // `pictures_kept` pictures (at least 2) for pairs still to come.
    PairChangeMeter(int percent, std::size_t pictures_kept)
        : margin_percent_(percent), pictures_kept_(std::max<std::size_t>(pictures_kept, 2)) {}
    void observe(int frame, const PIXEL_YC* image, int stride, int w, int h);
    // The change from frame `pair` to pair + 1; none until both were seen.
    std::optional<PairChange> change(int pair) const;

private:
    struct Luma {
        int w = 0, h = 0;
        std::vector<std::int16_t> samples;
    };
    void measure(int pair, const Luma& a, const Luma& b);

    int margin_percent_ = 0;
    std::size_t pictures_kept_ = SAVE_PICTURES_KEPT;
    std::map<int, Luma> recent_;                    // by frame
    std::vector<std::vector<std::int16_t>> spare_;  // buffers of pictures let go
    std::vector<PairChange> changes_;               // by pair; peak negative: not measured
};
