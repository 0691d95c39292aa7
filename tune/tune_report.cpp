#include "tune/tune_report.h"

#include <cstdio>

#include "tune/tune_search.h"

namespace {

std::string figures_line(const char* label, const TuneEvaluation& e) {
    char line[200];
    std::snprintf(line, sizeof line, "  %-10s %-22s %10.1f %9.1f %8d %8d\n", label, tune_compact(e.setting).c_str(),
                  e.score.objective, e.score.margin, e.score.changes, e.score.dropped);
    return line;
}

// The choice, as --set arguments and as the values of the settings window.
std::string chosen_setting_lines(const TuneSetting& setting) {
    return "chosen setting:\n  " + tune_set_arguments(setting) + "\nin the editor:\n  " + tune_editor_values(setting) +
           "\n";
}

int groups_differing(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    int n = 0;
    for (std::size_t g = 0; 5 * g < a.size() && 5 * g < b.size(); ++g) {
        bool differ = false;
        for (std::size_t i = 5 * g; i < 5 * g + 5 && i < a.size() && i < b.size(); ++i) differ |= a[i] != b[i];
        n += differ;
    }
    return n;
}

}  // namespace

int groups_dropping_differently(const TuneResult& r) { return groups_differing(r.chosen.keep, r.baseline.keep); }

std::string tune_report(const TuneResult& r, const std::string& name) {
    const int frames = r.last - r.first + 1;
    if (frames <= 0)
        return "varnelo tune: " + name + " has no frames: nothing to judge; the settings stay as they are\n" +
               chosen_setting_lines(r.chosen.setting);
    const bool from_defaults = r.baseline.setting == default_tune_setting();
    const char* baseline_label = from_defaults ? "defaults" : "as given";
    char head[400];
    std::snprintf(
        head, sizeof head,
        "varnelo tune: %s, frames %d to %d (%d frame%s, %d group%s of five)\n"
        "%d settings judged in %.1f s (measuring %.1f s with %zu block shift tests ahead, deciding %.1f s)\n\n",
        name.c_str(), r.first, r.last, frames, frames == 1 ? "" : "s", (frames + 4) / 5, frames > 5 ? "s" : "",
        r.candidates, r.measure_seconds + r.search_seconds, r.measure_seconds, r.block_shift_tests, r.search_seconds);
    std::string out = head;
    out += chosen_setting_lines(r.chosen.setting) + "\n";

    char gap[200];
    std::snprintf(gap, sizeof gap,
                  "figures (smaller is better; objective = margin + gap x changes, gap %.1f dB = the typical cost of "
                  "one wrong drop):\n",
                  r.basis.gap);
    out += gap;
    char columns[200];
    std::snprintf(columns, sizeof columns, "  %-10s %-22s %10s %9s %8s %8s\n", "", "setting", "objective", "margin",
                  "changes", "dropped");
    out += columns;
    out += figures_line("chosen", r.chosen);
    out += figures_line(baseline_label, r.baseline);
    char differ[160];
    std::snprintf(differ, sizeof differ, "  %d of %d groups drop a different frame than with the %s\n",
                  groups_dropping_differently(r), (frames + 4) / 5, from_defaults ? "defaults" : "settings as given");
    out += differ;
    out += "  setting = mse_same/mse_diff/ssim_diff/small_motion/prefer_cycle/keep_cycle_on_panic\n";

    if (!r.runners_up.empty()) {
        out += "\nrunners-up:\n";
        for (std::size_t k = 0; k < r.runners_up.size(); ++k) {
            const std::string label = std::to_string(k + 2) + ".";
            out += figures_line(label.c_str(), r.runners_up[k]);
        }
    }
    return out;
}
