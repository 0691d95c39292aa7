/*
 * Turns the dB values of a clip's frame pairs into the fixed basis the objective needs, then
 * scores one set of keep/drop answers against it. objective_basis runs first: it checks the pair
 * count, derives gap from the complete runs of five and records each group's floor.
 * score_decisions only reads that basis, so one basis serves every candidate setting.
 */
#include "tune/tune_objective.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

constexpr double DB_FLOOR = -90.0;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    // Sorts a copy; an even count averages the middle two, so -40/-30/-20/-10 gives -25. It is
    // never given an empty vector here, because each run adds one repeat and four changes, and an
    // empty repeats list returns before any median is taken.
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double drop_gap(const std::vector<double>& db) {
    std::vector<double> repeats, changes;
    // Only complete runs are used. With 12 pairs, runs start at 0 and 5, and pairs 10 and 11 are
    // left out.
    for (std::size_t start = 0; start + 5 <= db.size(); start += 5) {
        // The first of equal smallest values is the repeat sample.
        std::size_t low = start;
        for (std::size_t p = start + 1; p < start + 5; ++p)
            if (db[p] < db[low]) low = p;
        for (std::size_t p = start; p < start + 5; ++p) (p == low ? repeats : changes).push_back(db[p]);
    }
    if (repeats.empty()) return 0;
    return median(changes) - median(repeats);
}

}  // namespace

double pair_db(double mse) {
    // The negated test also sends NaN and negative MSE values to the floor.
    if (!(mse > 0)) return DB_FLOOR;
    return std::max(10.0 * std::log10(mse), DB_FLOOR);
}

ObjectiveBasis objective_basis(std::vector<double> db, int frames) {
    // F frames need max(F - 1, 0) pairs: 0 or 1 frame takes an empty vector, and 10 frames take 9
    // pairs.
    if (frames < 0 || db.size() != static_cast<std::size_t>(std::max(frames - 1, 0)))
        throw std::invalid_argument("objective_basis: " + std::to_string(db.size()) + " pairs for " +
                                    std::to_string(frames) + " frames");
    ObjectiveBasis b;
    b.frames = frames;
    b.db = std::move(db);
    b.gap = drop_gap(b.db);
    // The group count rounds up, so an incomplete last group also gets a floor; 12 frames give 3
    // groups.
    const int groups = (frames + 4) / 5;
    b.group_floor.assign(groups, std::numeric_limits<double>::quiet_NaN());
    const int pairs = static_cast<int>(b.db.size());
    for (int g = 0; g < groups; ++g)
        for (int p = std::max(5 * g - 1, 0); p <= std::min(5 * g + 4, pairs - 1); ++p)
            if (std::isnan(b.group_floor[g]) || b.db[p] < b.group_floor[g]) b.group_floor[g] = b.db[p];
    return b;
}

TuneScore score_decisions(const ObjectiveBasis& basis, const std::vector<unsigned char>& keep) {
    const int frames = basis.frames;
    if (keep.size() != static_cast<std::size_t>(frames))
        throw std::invalid_argument("score_decisions: " + std::to_string(keep.size()) + " answers for " +
                                    std::to_string(frames) + " frames");
    TuneScore s;
    for (int m = 0; m < frames; ++m) {
        if (keep[m]) continue;
        ++s.dropped;
        // A dropped frame in a group with a NaN floor still counts as dropped but adds no margin.
        const double floor = basis.group_floor[m / 5];
        if (std::isnan(floor)) continue;
        double c = 0;
        bool joined = false;
        // c becomes the smaller dB of the left pair db[m - 1] and the right pair db[m], taken over
        // kept neighbours only. It stays 0 when neither neighbour is kept. The test m + 1 < frames
        // ensures pair m exists.
        if (m > 0 && keep[m - 1]) c = basis.db[m - 1], joined = true;
        if (m + 1 < frames && keep[m + 1]) c = joined ? std::min(c, basis.db[m]) : basis.db[m];
        s.margin += c - floor;
    }
    int previous = -1;
    // Only complete groups are counted; 12 frames give groups 0 and 1.
    for (int g = 0; 5 * g + 5 <= frames; ++g) {
        int dropped_set = 0;
        for (int p = 0; p < 5; ++p)
            if (!keep[5 * g + p]) dropped_set |= 1 << p;
        if (g > 0 && dropped_set != previous) ++s.changes;
        previous = dropped_set;
    }
    s.objective = s.margin + basis.gap * s.changes;
    return s;
}
