// The settings `varnelo tune` searches: four track bars and two check boxes,
// each over a short list of values, and how one setting is given to the
// filter, compared with the defaults and written out.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "editor_api/host_types.h"

class EditorHost;

constexpr int TUNE_DIMENSIONS = 6;

// One searched entry of the filter table.
struct TuneDimension {
    const char* id;            // as after --set
    const char* editor_label;  // the settings window's label, UTF-8
    bool is_track;             // a track bar, else a check box
    int index;                 // into the FILTER's track or check array
    std::vector<int> grid;     // values searched, in increasing order
};
// mse_same, mse_diff, ssim_diff, small_motion, prefer_cycle, keep_cycle_on_panic.
const std::array<TuneDimension, TUNE_DIMENSIONS>& tune_dimensions();

// Values of the six dimensions, in tune_dimensions() order.
struct TuneSetting {
    std::array<int, TUNE_DIMENSIONS> value{};
    bool operator==(const TuneSetting& o) const { return value == o.value; }
    bool operator!=(const TuneSetting& o) const { return value != o.value; }
};

// The filter table's defaults.
TuneSetting default_tune_setting();
// What the FILTER holds now.
TuneSetting current_tune_setting(const FILTER* fp);

// Dimensions taken out of the search, with the value they keep.
struct TunePins {
    std::array<std::optional<int>, TUNE_DIMENSIONS> value;
};

// Every setting of the grid, pinned dimensions replaced by their value,
// keeping only those with mse_diff >= mse_same, each once, in a fixed order.
// Empty when the pins leave no such setting.
std::vector<TuneSetting> tune_candidates(const TunePins& pins);

// Closeness to the defaults: how many dimensions differ, and the sum over
// dimensions of the distance between the two values' places in the grid (a
// value off the grid counts as the grid value nearest to it).
int settings_changed(const TuneSetting& s, const TuneSetting& reference);
int grid_steps(const TuneSetting& s, const TuneSetting& reference);

// Gives the setting to the filter as the settings window does: each value
// that differs is written and followed by func_update, mse_same and mse_diff
// in the order that never lets the filter's own rule move them (it keeps
// mse_same <= mse_diff).  When nothing differs, func_update still runs once,
// so the filter's decisions always start afresh.  Throws std::logic_error if
// the filter does not hold the setting afterwards.
void apply_tune_setting(EditorHost& host, FILTER* fp, const TuneSetting& s);

// "--set mse_same=-44 --set mse_diff=-32 ..." (all six).
std::string tune_set_arguments(const TuneSetting& s);
// "MSE同 -44, MSE異 -32, ..., パニック時に周期を保存する off".
std::string tune_editor_values(const TuneSetting& s);
// "-44/-32/87/2/0/0": compact, for tables.
std::string tune_compact(const TuneSetting& s);
