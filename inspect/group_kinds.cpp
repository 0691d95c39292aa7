/*
 * Classifies each five-frame group of the review by one letter and gathers the lists of doubtful
 * groups. group_kinds starts every group as film 'f'. It marks runs of groups without a repeat as
 * 'x', 'v' or 'i', then lets edit marks, flag marks and forced stretches override, in that order.
 * suspect_lists walks the groups once with those kinds.
 */
#include "inspect/group_kinds.h"

#include <cmath>

#include "core/settings.h"

namespace {

constexpr double NEAR_LEVEL_DB = 1.0;

// The last group can be short: with 23 frames, group 4 holds 23 - 20 = 3 frames.
int group_frames(const ReviewSession& r, int g) { return std::min(5, r.frame_count() - 5 * g); }

bool has_edit_mark(const ReviewSession& r, int g) {
    for (int p = 0; p < group_frames(r, g); ++p)
        if (r.edits().drops.count(5 * g + p)) return true;
    return false;
}

bool has_flag_mark(const ReviewSession& r, int g) {
    for (int p = 0; p < group_frames(r, g); ++p)
        if (r.flag_mark(5 * g + p)) return true;
    return false;
}

int rebuilt_frames(const ReviewSession& r, int g) {
    int count = 0;
    for (int p = 0; p < group_frames(r, g); ++p) count += r.frame(5 * g + p).match == 'r';
    return count;
}

// 'i', 'v' and a forced 'V' count as video; a forced 'F' does not.
bool is_video(char kind) { return kind == 'v' || kind == 'i' || kind == 'V'; }

}  // namespace

// Gives the position 0 to 4 of the first frame not kept, or -1 when the group keeps all its
// frames.
int group_drop_position(const ReviewSession& r, int g) {
    for (int p = 0; p < group_frames(r, g); ++p)
        if (!r.frame(5 * g + p).keep) return p;
    return -1;
}

std::string group_kinds(const ReviewSession& r, int min_video_groups) {
    const int count = r.group_count();
    std::string kinds(static_cast<std::size_t>(count), 'f');
    for (int g = 0; g < count;) {
        if (!r.group(g).without_repeat) {
            ++g;
            continue;
        }
        int end = g;
        while (end < count && r.group(end).without_repeat) ++end;
        for (int k = g; k < end; ++k) {
            // A run is video only when at least min_video_groups long; with 3, a run of two groups
            // gets 'x'. A group in a video run with three or more rebuilt frames gets 'i'.
            const bool video = end - g >= min_video_groups;
            kinds[static_cast<std::size_t>(k)] = !video ? 'x' : rebuilt_frames(r, k) >= 3 ? 'i' : 'v';
        }
        g = end;
    }
    for (int g = 0; g < count; ++g) {
        char& kind = kinds[static_cast<std::size_t>(g)];
        // An edit mark always wins. A flag mark gives 'u' only outside a video run.
        if (has_edit_mark(r, g))
            kind = 'm';
        else if (has_flag_mark(r, g) && kind != 'v' && kind != 'i')
            kind = 'u';
    }
    for (const ReviewEdits::Forced& f : r.edits().forced)
        for (int g = (f.span.first + 4) / 5; g * 5 <= f.span.last && g < count; ++g)
            kinds[static_cast<std::size_t>(g)] = f.span.kind == ForcedKind::film ? 'F' : 'V';
    return kinds;
}

std::vector<SuspectList> suspect_lists(const ReviewSession& r, const std::string& kinds) {
    std::vector<SuspectList> lists = {
        {"candidates", "several repeat candidates", {}},   {"phase", "drop changes phase", {}},
        {"norepeat", "no repeat inside film", {}},         {"rebuilt", "frames the matcher rebuilt", {}},
        {"nearlevel", "pairs within 1 dB of a level", {}}, {"boundary", "video stretch boundaries", {}},
    };
    const FILTER* fp = r.session().filter();
    // The two MSE levels come from the filter's track values. A pair within 1 dB of either puts
    // its group in nearlevel.
    const double levels[2] = {static_cast<double>(fp->track[mse_same]), static_cast<double>(fp->track[mse_diff])};
    // Holds the drop position of the last non-video group that dropped a frame. A drop at 2
    // followed by one at 4 lists the second group under phase.
    int last_drop = -1;
    for (int g = 0; g < r.group_count(); ++g) {
        const char kind = kinds[static_cast<std::size_t>(g)];
        int repeats = 0;
        bool near = false;
        for (int p = 0; p < group_frames(r, g); ++p) {
            const FrameRecord& f = r.frame(5 * g + p);
            // Only a known repeat counts; an unknown change (-1) does not.
            repeats += f.change == 0;
            if (f.has_measures)
                for (double level : levels) near = near || std::fabs(f.mse_db - level) <= NEAR_LEVEL_DB;
        }
        if (repeats >= 2) lists[0].groups.push_back(g);
        const int drop = group_drop_position(r, g);
        if (!is_video(kind) && drop >= 0) {
            if (last_drop >= 0 && drop != last_drop) lists[1].groups.push_back(g);
            last_drop = drop;
        }
        if (kind == 'x') lists[2].groups.push_back(g);
        if (rebuilt_frames(r, g) > 0) lists[3].groups.push_back(g);
        if (near) lists[4].groups.push_back(g);
        if (g > 0 && is_video(kind) != is_video(kinds[static_cast<std::size_t>(g - 1)]))
            lists[5].groups.push_back(is_video(kind) ? g : g - 1);
    }
    return lists;
}
