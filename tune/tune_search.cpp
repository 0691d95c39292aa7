/*
 * Finds the best filter setting for one range of a clip by asking the filter itself, without
 * re-measuring the frames for each setting. A TuneSession opens a save on the range, measures
 * every frame pair once and runs the block shift tests that any candidate could reach. It then
 * applies settings one at a time and reads the filter's keep or drop answer for every frame.
 * run_tune groups candidates whose change flags agree on every judged pair, has the filter decide
 * only one setting per group, and keeps the best few by rank. It can then add drop marks round by
 * round and score the chosen setting again with them; the session's destructor undoes the marks,
 * the save and the setting.
 */
#include "tune/tune_search.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <set>
#include <stdexcept>
#include <tuple>

#include "compare/metric_cache.h"
#include "core/settings.h"
#include "decide/block_shift_memo.h"
#include "decide/decision_cache.h"
#include "decide/group_decision.h"
#include "host/editor_host.h"

namespace {

// The judgement levels of one setting, computed as the filter computes them.
struct BandLevels {
    // Levels as the filter's decision compares them: the mse levels come from decibel values,
    // ssim_change from hundredths, and divisions is the block shift grid, where 0 means no test.
    double mse_repeat, mse_change, ssim_change;
    int divisions;
    bool operator<(const BandLevels& o) const {
        return std::tie(mse_repeat, mse_change, ssim_change, divisions) <
               std::tie(o.mse_repeat, o.mse_change, o.ssim_change, o.divisions);
    }
};

// Whether judge_frame runs the block shift test on a pair under these levels.
bool runs_block_shift(const BandLevels& l, double mse, double ssim) {
    // The pair reaches the block shift test only when it is neither a repeat nor a change by the
    // levels alone. This must match the order of branches in decision_classes, or the memo lacks
    // outcomes and settings fall into classes of their own.
    return l.divisions > 0 && !(mse < l.mse_repeat) && mse < l.mse_change && !(ssim < l.ssim_change);
}

BandLevels band_levels_of(const TuneSetting& s) {
    BandLevels l;
    // For example, value[0] = 15 gives 10^1.5, about 31.6, and value[2] = 95 gives 0.95.
    l.mse_repeat = std::pow(10.0, s.value[0] / 10.0);
    l.mse_change = std::pow(10.0, s.value[1] / 10.0);
    l.ssim_change = s.value[2] / 100.0;
    l.divisions = std::clamp(s.value[3], 0, 9);
    return l;
}

// Only settings that have a grid are kept, and the set keeps each distinct combination of levels
// once.
std::set<BandLevels> band_levels(const std::vector<TuneSetting>& settings) {
    std::set<BandLevels> out;
    for (const TuneSetting& s : settings) {
        const BandLevels l = band_levels_of(s);
        if (l.divisions > 0) out.insert(l);
    }
    return out;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Rounds to millionths so that rank ties are exact integer comparisons: 0.1234564 gives 123456 and
// 0.1234566 gives 123457.
long long objective_key(double objective) { return std::llround(objective * 1e6); }

}  // namespace

TuneSession::TuneSession(EditorHost& host, FILTER* fp, int first, int last, const std::vector<TuneSetting>& settings,
                         const std::function<void(int, int)>& progress)
    : host_(host), fp_(fp), first_(first), last_(last) {
    // Checks the filter and the range before the save is started, so a throw here leaves nothing
    // to undo.
    if (!fp || !fp->track || !fp->check || !fp->func_is_saveframe || !fp->func_save_start || !fp->func_save_end)
        throw std::invalid_argument("tune: the filter is not installed");
    if (first < 0 || last < first)
        throw std::invalid_argument("tune: bad range " + std::to_string(first) + ".." + std::to_string(last));
    // Read before anything is applied, so the destructor can give the filter back what it held.
    start_setting_ = current_tune_setting(fp);
    // The save is started before the memo is switched on, so the memo collects only this session's
    // outcomes.
    fp_->func_save_start(fp_, first_, last_, host_.editp());
    BlockShiftMemo.clear();
    BlockShiftMemo.enabled = true;
    // A constructor that throws never runs the destructor, so a failed measure, including one
    // stopped by progress, must undo the memo and the save here before rethrowing.
    try {
        measure(settings, progress);
    } catch (...) {
        BlockShiftMemo.enabled = false;
        BlockShiftMemo.clear();
        fp_->func_save_end(fp_, host_.editp());
        throw;
    }
}

// Marks are removed before the save ends, and the final apply is wrapped so the destructor never
// throws.
TuneSession::~TuneSession() {
    clear_added_marks();
    BlockShiftMemo.enabled = false;
    BlockShiftMemo.clear();
    fp_->func_save_end(fp_, host_.editp());
    try {
        apply_tune_setting(host_, fp_, start_setting_);
    } catch (...) {
    }
}

// One pass in frame order: every pair the save looks at measured, and the
// block shift test run for every grid some setting asks about that pair, on
// the frames the measurement just brought into the frame cache.
void TuneSession::measure(const std::vector<TuneSetting>& settings, const std::function<void(int, int)>& progress) {
    const std::set<BandLevels> levels = band_levels(settings);
    std::set<int> grids;
    for (const BandLevels& l : levels) grids.insert(l.divisions);

    // The last group's window ends 9 pairs after its first frame; every
    // question looks 8 pairs ahead.
    const int last_base = first_ + (last_ - first_) / 5 * 5;
    const int last_judged = last_base + 9;
    const int last_measured = std::max(last_ + 8, last_judged);

    CurrentFilterScope scope(fp_);
    void* editp = host_.editp();
    for (int n = first_; n <= last_measured; ++n) {
        if (progress) progress(n - first_, last_measured - first_ + 1);
        MetricCache.ensure_metrics(n, fp_, editp);
        // Frames beyond the judged window are only measured, never tested for block shift.
        if (n > last_judged) continue;
        const double mse = MetricCache.mse.at(n), ssim = MetricCache.ssim.at(n);
        for (int d : grids) {
            // A grid is tested on this pair only if some setting with that grid would reach the
            // test here, so pairs no setting asks about cost nothing.
            const bool asked = std::any_of(levels.begin(), levels.end(), [&](const BandLevels& l) {
                return l.divisions == d && runs_block_shift(l, mse, ssim);
            });
            if (!asked) continue;
            // The outcome itself is not used here; the memo, switched on in the constructor, keeps
            // it for decision_classes.
            small_motion_outcome(n, d, fp_, editp);
            ++block_shift_tests_;
        }
    }

    // judged_mse_ and judged_ssim_ cover first_..last_judged, the pairs decision_classes walks
    // through.
    for (int n = first_; n <= last_judged; ++n) {
        judged_mse_.push_back(MetricCache.mse.at(n));
        judged_ssim_.push_back(MetricCache.ssim.at(n));
    }
    const int frames = last_ - first_ + 1;
    std::vector<double> db;
    // A range of n frames has n - 1 pairs inside it, and each pair's decibel value feeds the
    // objective basis.
    for (int i = 0; i + 1 < frames; ++i) {
        mse_.push_back(MetricCache.mse.at(first_ + i));
        ssim_.push_back(MetricCache.ssim.at(first_ + i));
        db.push_back(pair_db(mse_.back()));
    }
    basis_ = objective_basis(std::move(db), frames);
}

std::vector<unsigned char> TuneSession::keep_drop(const TuneSetting& s) {
    // The setting must be applied first. The frames are then asked in increasing order, as a save
    // asks them, because the decisions depend on that order.
    apply_tune_setting(host_, fp_, s);
    const int frames = last_ - first_ + 1;
    std::vector<unsigned char> keep(frames);
    void* editp = host_.editp();
    for (int i = 0; i < frames; ++i) {
        const int frame = first_ + i;
        keep[i] = fp_->func_is_saveframe(fp_, editp, i, frame, 30, host_.edit_flag(frame), 0) ? 1 : 0;
    }
    return keep;
}

std::vector<int> TuneSession::decision_classes(const std::vector<TuneSetting>& settings) const {
    // The classes start from the check boxes and are refined pair by pair:
    // a class splits where its settings' flags differ.
    std::vector<int> cls(settings.size());
    std::vector<BandLevels> levels(settings.size());
    std::map<std::pair<int, int>, int> checks;
    for (std::size_t k = 0; k < settings.size(); ++k) {
        const TuneSetting& s = settings[k];
        // A check box pair already seen keeps its id, and a new pair takes the next id. For
        // example, (1,0), (0,0), (1,0) gives the classes 0, 1, 0.
        cls[k] = checks.emplace(std::make_pair(s.value[4], s.value[5]), static_cast<int>(checks.size())).first->second;
        levels[k] = band_levels_of(s);
    }
    int classes = static_cast<int>(checks.size());
    std::vector<int> next(settings.size()), split;
    for (std::size_t i = 0; i < judged_mse_.size(); ++i) {
        const int n = first_ + static_cast<int>(i);
        const double mse = judged_mse_[i], ssim = judged_ssim_[i];
        // The table is indexed by old class × 2 + flag, with -1 meaning no new class has been made
        // yet.
        split.assign(2 * static_cast<std::size_t>(classes), -1);  // (class, flag) -> new class
        int count = 0;
        for (std::size_t k = 0; k < settings.size(); ++k) {
            const BandLevels& l = levels[k];
            int flag;
            if (mse < l.mse_repeat) {
                flag = 0;
            } else if (mse >= l.mse_change || ssim < l.ssim_change) {
                flag = 1;
            } else if (l.divisions == 0) {
                flag = 0;
            } else {
                const auto known = BlockShiftMemo.moved.find({n, l.divisions});
                if (known == BlockShiftMemo.moved.end()) {
                    // The memo has no outcome for this pair, so the setting gets a fresh id that
                    // no other setting shares.
                    next[k] = count++;  // apart from every other setting
                    continue;
                }
                flag = known->second ? 1 : 0;
            }
            int& to = split[2 * static_cast<std::size_t>(cls[k]) + static_cast<std::size_t>(flag)];
            // The first setting to reach an (old class, flag) slot opens a new class. Ids stay
            // dense from 0, and settings of different old classes never merge.
            if (to < 0) to = count++;
            next[k] = to;
        }
        cls.swap(next);
        classes = count;
    }
    return cls;
}

std::vector<unsigned char> TuneSession::repeat_flags() const {
    std::vector<unsigned char> repeat;
    for (int frame = first_; frame < last_; ++frame) {
        const auto it = DecisionCache.change_flags.find(frame);
        // Reads the change flags left by the latest keep_drop. A pair with no recorded flag counts
        // as not a repeat, and a flag of 0 marks a repeat.
        repeat.push_back(it != DecisionCache.change_flags.end() && it->second == 0 ? 1 : 0);
    }
    return repeat;
}

std::vector<unsigned char> TuneSession::drop_marks() const {
    std::vector<unsigned char> marked;
    for (int frame = first_; frame <= last_; ++frame) marked.push_back((host_.edit_flag(frame) & 4) ? 1 : 0);
    return marked;
}

void TuneSession::add_marks(const std::vector<int>& frames) {
    for (int f : frames) {
        const int frame = first_ + f;
        // Frames the user already marked are skipped, so clear_added_marks removes only marks made
        // here.
        if (host_.edit_flag(frame) & 4) continue;
        host_.set_drop_mark(frame, true);
        added_marks_.push_back(frame);
    }
}

void TuneSession::clear_added_marks() {
    for (int frame : added_marks_) host_.set_drop_mark(frame, false);
    added_marks_.clear();
}

TuneEvaluation TuneSession::evaluate(const TuneSetting& s) {
    TuneEvaluation e;
    e.setting = s;
    e.keep = keep_drop(s);
    e.score = score_decisions(basis_, e.keep);
    return e;
}

CadenceMarks find_cadence_marks(TuneSession& session, const TuneSetting& s) {
    // Beyond this many rounds the rest is marked at once.
    constexpr int FULL_ROUNDS = 32;
    CadenceView view;
    view.db = session.basis().db;
    view.user_mark = session.drop_marks();
    std::vector<int> marks;
    CadenceMarks proposal;
    for (int round = 0;; ++round) {
        view.keep = session.keep_drop(s);
        // Repeats are read only in the first round, before any added mark has changed the
        // decisions.
        if (round == 0) view.repeat = session.repeat_flags();
        proposal = propose_cadence_marks(view);
        if (proposal.frames.empty()) break;
        std::vector<int> now;
        // binary_search needs the proposed frames in increasing order. With {12, 17, 22, 40}, only
        // 12 and 40 are marked this round, and 17 and 22 wait to see whether the filter follows
        // the mark at 12. The smallest frame always passes, so each round adds at least one frame.
        for (int f : proposal.frames)
            if (round >= FULL_ROUNDS || !std::binary_search(proposal.frames.begin(), proposal.frames.end(), f - 5))
                now.push_back(f);
        session.add_marks(now);
        marks.insert(marks.end(), now.begin(), now.end());
    }
    std::sort(marks.begin(), marks.end());
    // The loop ends on an empty proposal. Its stretches are kept and its frames are replaced by
    // every mark made.
    proposal.frames = marks;
    for (CadenceStretch& stretch : proposal.stretches)
        stretch.marked_groups = static_cast<int>(std::count_if(marks.begin(), marks.end(), [&](int f) {
            // Frames count from the range start, so f / 5 is the frame's group index.
            return f / 5 >= stretch.first_group && f / 5 <= stretch.last_group;
        }));
    return proposal;
}

std::vector<int> find_copy_drop_marks(TuneSession& session, const TuneSetting& s, const std::vector<PairLook>& pairs) {
    // Beyond this many rounds the rest is marked at once.
    constexpr int FULL_ROUNDS = 32;
    std::vector<int> marks;
    for (int round = 0;; ++round) {
        // Marks left by find_cadence_marks still hold, so copy marks are found on top of them.
        const std::vector<int> called = copy_drop_marks(pairs, session.keep_drop(s), session.drop_marks());
        if (called.empty()) break;
        // A mark moves the filter's cycle memory: the groups after the first
        // of a run may follow it without marks of their own.
        std::vector<int> now;
        for (int f : called)
            if (round >= FULL_ROUNDS || !std::binary_search(called.begin(), called.end(), f - 5)) now.push_back(f);
        session.add_marks(now);
        marks.insert(marks.end(), now.begin(), now.end());
    }
    std::sort(marks.begin(), marks.end());
    return marks;
}

std::vector<int> cadence_mark_frames(const TuneResult& r) {
    std::vector<int> frames;
    // Turns frames counted from the range start into edit frames: with first 100, frame 12 becomes
    // 112.
    for (int f : r.cadence.frames) frames.push_back(r.first + f);
    return frames;
}

bool ranked_before(const TuneEvaluation& a, const TuneEvaluation& b) {
    const TuneSetting defaults = default_tune_setting();
    const auto key = [&](const TuneEvaluation& e) {
        return std::make_tuple(objective_key(e.score.objective), settings_changed(e.setting, defaults),
                               grid_steps(e.setting, defaults));
    };
    return key(a) < key(b);
}

namespace {

// Runs of the range's groups whose recorded flags show no repeat.
std::vector<std::pair<int, int>> runs_without_repeat(int first, int last) {
    std::vector<std::pair<int, int>> runs;
    for (int base = first; base <= last; base += 5) {
        if (!recorded_group_without_repeat(base)) continue;
        const int end = std::min(base + 4, last);
        // A group that starts right after the previous run's end extends that run. Example with
        // first 0: groups 0 and 5 give (0, 9), and group 15 then opens (15, 19).
        if (!runs.empty() && runs.back().second == base - 1)
            runs.back().second = end;
        else
            runs.emplace_back(base, end);
    }
    return runs;
}

}  // namespace

TuneResult run_tune(EditorHost& host, FILTER* fp, int first, int last, const TuneOptions& options) {
    const std::vector<TuneSetting> candidates = tune_candidates(options.pins);
    if (candidates.empty())
        throw std::invalid_argument("tune: the settings given leave no setting with mse_diff >= mse_same to try");
    std::vector<TuneSetting> asked = candidates;
    // The held setting is added to the asked settings, so its block shift outcomes are measured as
    // well.
    if (fp && fp->track && fp->check) asked.push_back(current_tune_setting(fp));

    TuneResult r;
    r.first = first;
    r.last = last;
    r.pins = options.pins;
    r.candidates = static_cast<int>(candidates.size());
    const auto t0 = std::chrono::steady_clock::now();
    TuneSession session(host, fp, first, last, asked, options.measure_progress);
    r.measure_seconds = seconds_since(t0);
    r.block_shift_tests = session.block_shift_tests();

    const auto t1 = std::chrono::steady_clock::now();
    // Settings whose flags agree on every judged pair get the answers the
    // filter gave the first of their class: its score, and its answers where
    // they are needed (a candidate that joins the best, or on_evaluated).
    std::vector<TuneSetting> classified = candidates;
    // The starting setting goes last, so classes.back() is its class.
    classified.push_back(session.starting_setting());
    const std::vector<int> classes = session.decision_classes(classified);
    struct Decided {
        TuneScore score;
        std::vector<unsigned char> keep;  // kept only for on_evaluated
    };
    std::map<int, Decided> decided;
    const auto evaluate = [&](const TuneSetting& setting, int cls) {
        TuneEvaluation e = session.evaluate(setting);
        ++r.decided;
        Decided& d = decided[cls];
        d.score = e.score;
        if (options.on_evaluated) d.keep = e.keep;
        return e;
    };
    // The baseline is always decided by the filter, and its class is recorded first.
    r.baseline = evaluate(session.starting_setting(), classes.back());
    // The best 1 + runners_up in rank order; the search order breaks what
    // the rank leaves equal.
    std::vector<TuneEvaluation> best;
    const std::size_t keep_best = 1 + static_cast<std::size_t>(std::max(options.runners_up, 0));
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        TuneEvaluation e;
        const auto known = decided.find(classes[k]);
        if (candidates[k] == r.baseline.setting) {
            e = r.baseline;
        } else if (known == decided.end()) {
            e = evaluate(candidates[k], classes[k]);
        } else {
            e.setting = candidates[k];
            e.score = known->second.score;
            e.keep = known->second.keep;
            // A shared class reuses the score. The answers are fetched only when the candidate
            // would enter the best list and none were stored, which happens when on_evaluated is
            // unset.
            const bool joins_best = best.size() < keep_best || ranked_before(e, best.back());
            if (joins_best && e.keep.empty()) {
                e.keep = session.keep_drop(candidates[k]);
                ++r.decided;
            }
        }
        if (options.on_evaluated) options.on_evaluated(e);
        // upper_bound places the candidate after those that rank equal, so the earlier candidate
        // wins a tie. An insertion point at keep_best or beyond leaves the list unchanged.
        const auto at = std::upper_bound(best.begin(), best.end(), e, ranked_before);
        if (static_cast<std::size_t>(at - best.begin()) < keep_best) {
            best.insert(at, std::move(e));
            if (best.size() > keep_best) best.pop_back();
        }
        if (options.progress) options.progress(static_cast<int>(k + 1), static_cast<int>(candidates.size()));
    }
    // The pins left at least one candidate, so best is never empty here.
    r.chosen = best.front();
    r.runners_up.assign(best.begin() + 1, best.end());
    r.marked = r.chosen;
    if (options.cadence_marks) {
        r.cadence = find_cadence_marks(session, r.chosen.setting);
        if (options.pair_looks) {
            const std::vector<int> more =
                find_copy_drop_marks(session, r.chosen.setting, options.pair_looks(first, last));
            std::vector<int>& frames = r.cadence.frames;
            frames.insert(frames.end(), more.begin(), more.end());
            std::sort(frames.begin(), frames.end());
        }
        // The chosen setting is scored again while the added marks still hold; only then are the
        // marks cleared.
        if (!r.cadence.frames.empty()) r.marked = session.evaluate(r.chosen.setting);
        session.clear_added_marks();
    }
    r.search_seconds = seconds_since(t1);
    // Applying the chosen setting again, without added marks, leaves the recorded flags that
    // runs_without_repeat reads as the chosen setting's.
    session.keep_drop(r.chosen.setting);
    r.runs_without_repeat = runs_without_repeat(first, last);
    r.mse = session.mse();
    r.ssim = session.ssim();
    r.basis = session.basis();
    return r;
}
