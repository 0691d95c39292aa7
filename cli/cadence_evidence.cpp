#include "cli/cadence_evidence.h"

#include <algorithm>
#include <vector>

namespace {

// The lowest and second-lowest of five values, and where the lowest is.
struct LowestTwo {
    double lowest, second;
    int at;
};

LowestTwo lowest_two(const std::array<double, 5>& values) {
    std::array<double, 5> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    return {sorted[0], sorted[1], static_cast<int>(std::min_element(values.begin(), values.end()) - values.begin())};
}

}  // namespace

// The median of the last film groups' repeats: one group across a
// boundary does not raise it.
double CadenceEvidence::nearby_repeats() const {
    if (film_repeats_.empty()) return 0.0;
    std::vector<double> sorted(film_repeats_.begin(), film_repeats_.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
}

GroupEvidence CadenceEvidence::judge(const std::array<PairChange, 5>& changes) {
    std::array<double, 5> peaks{}, means{};
    for (std::size_t i = 0; i < 5; ++i) {
        peaks[i] = changes[i].peak;
        means[i] = changes[i].mean;
    }
    const LowestTwo peak = lowest_two(peaks), mean = lowest_two(means);
    GroupEvidence e;
    e.lowest = peak.lowest;
    e.second = peak.second;
    e.lowest_mean = mean.lowest;
    e.second_mean = mean.second;
    e.repeat_pair = peak.at;
    e.noise = std::max(CADENCE_NOISE_FLOOR, CADENCE_REPEAT_MARGIN * nearby_repeats());
    // A repeat is at the level of the noise: a pair that merely changes less
    // than the others (a group across a cut into video) is none.
    const bool peak_stands_out =
        peak.lowest * CADENCE_STANDOUT <= peak.second && peak.lowest <= std::max(CADENCE_REPEAT_CEILING, e.noise);
    // Over the whole picture the noise of compression can outweigh a small
    // moving part: that counts only where the lowest pair's worst block is
    // at the level of the film's repeats (or none are known yet).
    const bool mean_stands_out =
        mean.lowest * CADENCE_STANDOUT <= mean.second && (film_repeats_.empty() || peak.lowest <= e.noise);
    if (e.second <= e.noise) {
        e.kind = GroupKind::still;
    } else if (peak_stands_out || mean_stands_out) {
        e.kind = GroupKind::film;
        if (!peak_stands_out) e.repeat_pair = mean.at;
        film_repeats_.push_back(peak.lowest);
        if (film_repeats_.size() > CADENCE_REPEATS_KEPT) film_repeats_.pop_front();
    } else {
        e.kind = GroupKind::video;
    }
    return e;
}

const char* group_kind_name(GroupKind kind) {
    switch (kind) {
    case GroupKind::still: return "still";
    case GroupKind::film: return "film";
    case GroupKind::video: return "video";
    case GroupKind::unknown: break;
    }
    return "unknown";
}

std::vector<std::pair<int, int>> cadence_video_runs(const PairChangeMeter& meter, int first, int last,
                                                    const std::function<bool(int)>& fallback) {
    CadenceEvidence evidence;
    std::vector<std::pair<int, int>> runs;
    for (int group = first; group <= last; group += 5) {
        std::array<PairChange, 5> changes{};
        bool measured = true;
        for (int p = 0; p < 5 && measured; ++p) {
            const std::optional<PairChange> change = meter.change(group + p);
            measured = change.has_value();
            if (measured) changes[static_cast<std::size_t>(p)] = *change;
        }
        const bool video = measured ? evidence.judge(changes).kind == GroupKind::video : fallback(group);
        if (!video) continue;
        const int end = std::min(group + 4, last);
        if (!runs.empty() && runs.back().second == group - 1)
            runs.back().second = end;
        else
            runs.emplace_back(group, end);
    }
    return runs;
}

std::string video_kind(const EditorHost& host, int first, int last) {
    int other_fields = 0;
    for (int f = first; f <= last; ++f) {
        const char match = host.auto_match(f);
        other_fields += match != 0 && match != 'c';
    }
    return 2 * other_fields > last - first + 1 ? "60i" : "30p";
}
