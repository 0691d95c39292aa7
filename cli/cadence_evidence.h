// Film or video, from the cadence of a group's pairs, as the command judges
// it for --vfr beside the filter's own decisions.
//
// Telecined film shows, in every five pairs of frames in a row, one pair
// that is a repeat at the level of the noise, while the others differ;
// video shows no such pair.  A group's evidence is the change
// (cli/pair_change.h) of the five pairs from its first frame:
//   - still: even its second-lowest pair changes no more than the noise in
//     its most-changed block (NOISE_FLOOR, or REPEAT_MARGIN times the
//     repeats of the film groups just before, their median): a still
//     picture, taken for film;
//   - film: its lowest pair is a repeat at the level of the noise (at most
//     REPEAT_CEILING or the noise above) and stands out, at most 1/STANDOUT
//     of the next lowest, in the most-changed block (a small moving part is change
//     enough) or over the whole picture (new grain is, where compression
//     leaves a repeat noisy in its worst block; counted only where that
//     block is at the noise of the film's repeats);
//   - video: neither, every pair changes alike.
// A group whose pairs were not all measured is unknown.
#pragma once

#include <array>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cli/pair_change.h"
#include "host/editor_host.h"

// Changes in 8-bit steps of the mean absolute difference of a block.
constexpr double CADENCE_NOISE_FLOOR = 2.0;
constexpr double CADENCE_REPEAT_MARGIN = 3.0;
constexpr double CADENCE_STANDOUT = 3.0;
constexpr double CADENCE_REPEAT_CEILING = 12.0;
// Film groups whose repeats set the noise of the next ones.
constexpr std::size_t CADENCE_REPEATS_KEPT = 6;

enum class GroupKind { unknown, still, film, video };

struct GroupEvidence {
    GroupKind kind = GroupKind::unknown;
    int repeat_pair = -1;                     // position of the lowest pair, 0..4
    double lowest = 0, second = 0;            // peak block changes
    double lowest_mean = 0, second_mean = 0;  // whole-picture changes
    double noise = 0;                         // the level the second-lowest pair had to pass
};

class CadenceEvidence {
public:
    // Judges a group from the changes of its five pairs, in group order.
    GroupEvidence judge(const std::array<PairChange, 5>& changes);
    // The same for a group whose pairs were not all measured.
    static GroupEvidence unknown() { return {}; }

private:
    double nearby_repeats() const;

    std::deque<double> film_repeats_;  // lowest pairs of the last film groups
};

const char* group_kind_name(GroupKind kind);

// The runs of video groups among frames first..last (groups of five from
// first), judged in order from the changes `meter` measured; a group whose
// pairs it did not measure is video when `fallback(group start)` says so.
std::vector<std::pair<int, int>> cadence_video_runs(const PairChangeMeter& meter, int first, int last,
                                                    const std::function<bool(int)>& fallback);

// "60i" where most frames of first..last were not made of their own two
// fields (woven with a field of a neighbour, or rebuilt: each field its own
// moment), else "30p" (progressive video carried as fields).
std::string video_kind(const EditorHost& host, int first, int last);
