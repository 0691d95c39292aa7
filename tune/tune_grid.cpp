/*
 * Defines the six searched filter entries and their value grids. From them it builds candidate
 * settings, measures how far a setting is from a reference, writes a setting to the filter through
 * the host, and formats it as text in three ways. Every function walks the dimensions in
 * tune_dimensions() order, so TuneSetting::value[k] always belongs to dims[k]. tune_candidates
 * runs an odometer over the grids, or over the pins where a dimension is pinned.
 * apply_tune_setting writes each differing value through EditorHost, then reads the FILTER back to
 * check the result.
 */
#include "tune/tune_grid.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <stdexcept>

#include "core/settings.h"
#include "host/editor_host.h"

namespace {

// Positions of mse_same and mse_diff in the dimension table. The candidate filter and the write
// order in apply_tune_setting depend on these two entries staying first.
constexpr int SAME = 0, DIFF = 1;

// Returns the index of the grid value nearest to value. Only a strictly smaller distance replaces
// best, so a tie goes to the lower index. For example, on the mse_diff grid -36/-32/-28/-24 the
// value -30 is 2 away from both -32 and -28, and it maps to index 1.
int grid_place(const TuneDimension& d, int value) {
    int best = 0;
    for (int k = 1; k < static_cast<int>(d.grid.size()); ++k)
        if (std::abs(d.grid[k] - value) < std::abs(d.grid[best] - value)) best = k;
    return best;
}

void set_value(EditorHost& host, const TuneDimension& d, int value) {
    if (d.is_track)
        host.set_track(d.index, value);
    else
        host.set_check(d.index, value);
}

// Reads the value straight from the FILTER's arrays, not through the host.
int held_value(const FILTER* fp, const TuneDimension& d) {
    return d.is_track ? fp->track[d.index] : fp->check[d.index];
}

}  // namespace

const std::array<TuneDimension, TUNE_DIMENSIONS>& tune_dimensions() {
    // A function-local static, built on the first call, so every caller shares one table and
    // references into it stay valid.
    static const std::array<TuneDimension, TUNE_DIMENSIONS> dims = {{
        {"mse_same", "MSE同", true, mse_same, {-60, -58, -55, -52, -48, -44, -42, -40, -38, -36}},
        {"mse_diff", "MSE異", true, mse_diff, {-36, -32, -28, -24}},
        {"ssim_diff", "SSIM異", true, ssim_diff, {0, 80, 87, 95}},
        {"small_motion", "微小動き", true, small_motion, {0, 1, 2, 4, 9}},
        {"prefer_cycle", "連長より周期保存を優先", false, prefer_cycle, {0, 1}},
        {"keep_cycle_on_panic", "パニック時に周期を保存する", false, keep_cycle_on_panic, {0, 1}},
    }};
    return dims;
}

TuneSetting default_tune_setting() {
    TuneSetting s;
    for (int k = 0; k < TUNE_DIMENSIONS; ++k) {
        const TuneDimension& d = tune_dimensions()[k];
        s.value[k] = d.is_track ? track_default_values[d.index] : check_default_values[d.index];
    }
    return s;
}

TuneSetting current_tune_setting(const FILTER* fp) {
    TuneSetting s;
    for (int k = 0; k < TUNE_DIMENSIONS; ++k) s.value[k] = held_value(fp, tune_dimensions()[k]);
    return s;
}

// An unpinned dimension takes its whole grid and a pinned one takes just its value. The
// combinations are the product of the list sizes: with no pins, 10 x 4 x 4 x 5 x 2 x 2 = 3200
// before the mse filter.
std::vector<TuneSetting> tune_candidates(const TunePins& pins) {
    std::array<std::vector<int>, TUNE_DIMENSIONS> lists;
    for (int k = 0; k < TUNE_DIMENSIONS; ++k) {
        if (pins.value[k])
            lists[k] = {*pins.value[k]};
        else
            lists[k] = tune_dimensions()[k].grid;
    }
    std::vector<TuneSetting> out;
    std::set<std::array<int, TUNE_DIMENSIONS>> seen;
    TuneSetting s;
    // Odometer over the lists, the last dimension turning fastest.
    std::array<std::size_t, TUNE_DIMENSIONS> at{};
    for (;;) {
        for (int k = 0; k < TUNE_DIMENSIONS; ++k) s.value[k] = lists[k][at[k]];
        // Keeps only mse_diff >= mse_same. For example, pinning mse_diff to -40 leaves just the
        // mse_same values -60 to -40.
        if (s.value[DIFF] >= s.value[SAME] && seen.insert(s.value).second) out.push_back(s);
        int k = TUNE_DIMENSIONS - 1;
        while (k >= 0 && ++at[k] == lists[k].size()) at[k--] = 0;
        if (k < 0) break;
    }
    return out;
}

int settings_changed(const TuneSetting& s, const TuneSetting& reference) {
    int n = 0;
    for (int k = 0; k < TUNE_DIMENSIONS; ++k) n += s.value[k] != reference.value[k];
    return n;
}

// Counts in grid places, not raw values. mse_same -44 against -40 is 2 steps, since they sit at
// places 5 and 7.
int grid_steps(const TuneSetting& s, const TuneSetting& reference) {
    int n = 0;
    for (int k = 0; k < TUNE_DIMENSIONS; ++k) {
        const TuneDimension& d = tune_dimensions()[k];
        n += std::abs(grid_place(d, s.value[k]) - grid_place(d, reference.value[k]));
    }
    return n;
}

void apply_tune_setting(EditorHost& host, FILTER* fp, const TuneSetting& s) {
    const auto& dims = tune_dimensions();
    // Raising mse_same above the mse_diff held now would make the filter pull
    // it back down: move mse_diff first then.
    std::array<int, TUNE_DIMENSIONS> order = {SAME, DIFF, 2, 3, 4, 5};
    // Example: the filter holds -36/-36 and the target is -32/-28. Since -32 > -36, mse_diff -28
    // is written before mse_same -32.
    if (s.value[SAME] > held_value(fp, dims[DIFF])) std::swap(order[0], order[1]);
    bool updated = false;
    for (int k : order) {
        // Values the filter already holds are not written again.
        if (held_value(fp, dims[k]) == s.value[k]) continue;
        set_value(host, dims[k], s.value[k]);
        updated = true;
    }
    // Rewrites mse_same with the value it already holds, so the host still receives exactly one
    // write.
    if (!updated) set_value(host, dims[SAME], s.value[SAME]);
    // Compares against a fresh read of the FILTER, so any value the host or filter changed during
    // the writes is caught here.
    if (current_tune_setting(fp) != s)
        throw std::logic_error("the filter holds " + tune_compact(current_tune_setting(fp)) + " instead of " +
                               tune_compact(s));
}

std::string tune_set_arguments(const TuneSetting& s) {
    std::string out;
    for (int k = 0; k < TUNE_DIMENSIONS; ++k)
        out += std::string(k ? " " : "") + "--set " + tune_dimensions()[k].id + "=" + std::to_string(s.value[k]);
    return out;
}

std::string tune_editor_values(const TuneSetting& s) {
    std::string out;
    for (int k = 0; k < TUNE_DIMENSIONS; ++k) {
        const TuneDimension& d = tune_dimensions()[k];
        out += std::string(k ? ", " : "") + d.editor_label + " " +
               (d.is_track ? std::to_string(s.value[k]) : std::string(s.value[k] ? "on" : "off"));
    }
    return out;
}

std::string tune_compact(const TuneSetting& s) {
    std::string out;
    for (int k = 0; k < TUNE_DIMENSIONS; ++k) out += (k ? "/" : "") + std::to_string(s.value[k]);
    return out;
}
