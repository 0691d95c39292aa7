/*
 * Builds the text tune prints from a TuneResult. tune_report gives the full report: timings, the
 * chosen setting in both forms, a figures table for chosen, baseline, marked and runners-up, and
 * the cadence marks. tuned_settings_line gives one summary line of what differs from the baseline.
 * Both name the baseline by comparing it with default_tune_setting(), and both count groups as
 * frames rounded up to fives. Each formatted piece goes through a fixed-size snprintf buffer,
 * which truncates longer text to fit.
 */
#include "tune/tune_report.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "tune/tune_search.h"

namespace {

std::string figures_line(const char* label, const TuneEvaluation& e) {
    char line[200];
    // Widths match the column header row in tune_report, so the rows line up under it.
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
    // Walks groups while both vectors reach them; a group counts once however many of its frames
    // differ. A shorter vector ends the count early, and a last incomplete group is compared over
    // the frames both vectors have.
    for (std::size_t g = 0; 5 * g < a.size() && 5 * g < b.size(); ++g) {
        bool differ = false;
        for (std::size_t i = 5 * g; i < 5 * g + 5 && i < a.size() && i < b.size(); ++i) differ |= a[i] != b[i];
        n += differ;
    }
    return n;
}

std::string stretch_line(const TuneResult& r, const CadenceStretch& s) {
    // A stretch ending in the last, incomplete group stops at r.last rather than at the group's
    // fifth frame.
    const int last_frame = std::min(r.first + 5 * s.last_group + 4, r.last);
    char line[400];
    std::snprintf(line, sizeof line,
                  "  frames %d to %d: the repeat at position %d of every five, shown by %d group%s with one repeat "
                  "and %d with a closest one; %d group%s marked\n",
                  r.first + 5 * s.first_group, last_frame, s.phase, s.clear_groups, s.clear_groups == 1 ? "" : "s",
                  s.closest_groups, s.marked_groups, s.marked_groups == 1 ? "" : "s");
    return line;
}

// The cadence marks: the list, how many groups, and each stretch of film
// with where its phase came from.
std::string cadence_lines(const TuneResult& r, int groups) {
    const CadenceMarks& c = r.cadence;
    std::string out = "\ndrop marks that keep the cadence: ";
    if (c.frames.empty()) {
        // With no marks, the wording says whether no group had several repeats or the filter
        // already chose correctly in each such group.
        out += c.ambiguous_groups == 0 ? "none (no group shows more than one repeat)\n"
                                       : "none (the filter drops the right copy in every group of several repeats)\n";
    } else {
        out += std::to_string(c.frames.size()) + " of " + std::to_string(groups) + " groups (" +
               std::to_string(c.ambiguous_groups) + " show more than one repeat)\n  --drop-mark " +
               frame_list_text(cadence_mark_frames(r)) + "\n";
    }
    for (const CadenceStretch& s : c.stretches) out += stretch_line(r, s);
    // The marked figures row appears only when marks exist.
    if (!c.frames.empty()) out += figures_line("marked", r.marked);
    return out;
}

}  // namespace

int groups_dropping_differently(const TuneResult& r) { return groups_differing(r.chosen.keep, r.baseline.keep); }

std::string tune_report(const TuneResult& r, const std::string& name) {
    const int frames = r.last - r.first + 1;
    // With no frames, only the unchanged chosen setting is reported.
    if (frames <= 0)
        return "varnelo tune: " + name + " has no frames: nothing to judge; the settings stay as they are\n" +
               chosen_setting_lines(r.chosen.setting);
    const bool from_defaults = r.baseline.setting == default_tune_setting();
    const char* baseline_label = from_defaults ? "defaults" : "as given";
    char head[800];
    std::snprintf(
        head, sizeof head,
        "varnelo tune: %s, frames %d to %d (%d frame%s, %d group%s of five)\n"
        "%d settings judged in %.1f s (measuring %.1f s with %zu block shift tests ahead, deciding %.1f s: %d "
        "decided by the filter, the others the same on every pair)\n\n",
        name.c_str(), r.first, r.last, frames, frames == 1 ? "" : "s", (frames + 4) / 5, frames > 5 ? "s" : "",
        r.candidates, r.measure_seconds + r.search_seconds, r.measure_seconds, r.block_shift_tests, r.search_seconds,
        r.decided);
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

    out += cadence_lines(r, (frames + 4) / 5);

    if (!r.runners_up.empty()) {
        out += "\nrunners-up:\n";
        for (std::size_t k = 0; k < r.runners_up.size(); ++k) {
            // Runners-up are numbered from 2, the chosen setting being first.
            const std::string label = std::to_string(k + 2) + ".";
            out += figures_line(label.c_str(), r.runners_up[k]);
        }
    }
    return out;
}

namespace {

// "--set mse_same=-52 --set small_motion=4" of the dimensions where `a`
// differs from `b`, and the settings window's
// "MSE同 -52, 微小動き 4" of the same.
std::pair<std::string, std::string> differing_values(const TuneSetting& a, const TuneSetting& b) {
    std::string arguments, editor;
    for (int k = 0; k < TUNE_DIMENSIONS; ++k) {
        if (a.value[k] == b.value[k]) continue;
        const TuneDimension& d = tune_dimensions()[k];
        arguments += std::string(arguments.empty() ? "" : " ") + "--set " + d.id + "=" + std::to_string(a.value[k]);
        // Only dimensions that differ are listed; a separator is added before every entry after
        // the first, in both strings.
        editor += std::string(editor.empty() ? "" : ", ") + d.editor_label + " " +
                  (d.is_track ? std::to_string(a.value[k]) : std::string(a.value[k] ? "on" : "off"));
    }
    return {arguments, editor};
}

}  // namespace

std::string tuned_settings_line(const TuneResult& r) {
    const int frames = r.last - r.first + 1;
    if (frames <= 0) return "settings: as they are (no frames to judge)";
    const bool from_defaults = r.baseline.setting == default_tune_setting();
    const std::string held = from_defaults ? "the defaults" : "the settings as given";
    std::string line = "settings tuned for this clip: ";
    const auto [arguments, editor] = differing_values(r.chosen.setting, r.baseline.setting);
    char score[160];
    // Empty arguments mean the chosen setting equals the baseline in all six dimensions.
    if (arguments.empty()) {
        std::snprintf(score, sizeof score, "%s, which score best (objective %.1f, smaller is better)", held.c_str(),
                      r.chosen.score.objective);
        line += score;
    } else {
        line += arguments + " (in the editor: " + editor + "; the rest as " + held + ")";
        std::snprintf(score, sizeof score,
                      ": objective %.1f against %.1f for %s (smaller is better; %d of %d groups drop another frame)",
                      r.chosen.score.objective, r.baseline.score.objective, held.c_str(),
                      groups_dropping_differently(r), (frames + 4) / 5);
        line += score;
    }
    std::string kept;
    // Pinned dimensions are listed with their pinned value, in table order.
    for (int k = 0; k < TUNE_DIMENSIONS; ++k)
        if (r.pins.value[k])
            kept +=
                std::string(kept.empty() ? "" : " ") + tune_dimensions()[k].id + "=" + std::to_string(*r.pins.value[k]);
    if (!kept.empty()) line += "; kept from --set: " + kept;
    // The mark count sets the plural and is followed by the frame list to pass back as
    // --drop-mark.
    if (r.cadence.frames.empty())
        line += "; no drop mark needed";
    else
        line += "; " + std::to_string(r.cadence.frames.size()) + " drop mark" +
                (r.cadence.frames.size() == 1 ? "" : "s") + " keep the cadence: --drop-mark " +
                frame_list_text(cadence_mark_frames(r));
    return line;
}
