// varnelo tune's engine: every setting of the grid judged on one range of a
// clip by the filter's own decision code, measured once and decided many
// times.
//
// A TuneSession opens a save of the range on the filter (func_save_start:
// every cache cleared, save indices from the range's first frame), measures
// every frame pair the save will look at once, and runs the block shift test
// ahead for every pair and grid some setting may ask about, keeping the
// outcomes in the block shift memo.  Each setting is then given to the filter
// through the host as the settings window gives it (func_update clears the
// decisions and keeps the measures), and func_is_saveframe is asked about
// every frame of the range in order, as the editor asks during a save.  The
// answers are those of a full save: a save's decisions depend only on the
// measures, the settings, the user's drop marks and the order in which groups
// are analysed, always increasing, and func_proc's look-ahead only analyses
// groups earlier in that same order.
#pragma once

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "editor_api/host_types.h"
#include "tune/cadence_marks.h"
#include "tune/tune_grid.h"
#include "tune/tune_objective.h"

class EditorHost;

struct TuneEvaluation {
    TuneSetting setting;
    TuneScore score;
    std::vector<unsigned char> keep;  // per frame of the range: written (1) or dropped (0)
};

class TuneSession {
public:
    // Starts the save of first..last (0 <= first <= last) and measures.  The
    // block shift tests run ahead for what `settings` may ask.  `progress`
    // hears of every pair measured (done of total) and may throw to stop.
    // Throws std::invalid_argument for a bad range.
    TuneSession(EditorHost& host, FILTER* fp, int first, int last, const std::vector<TuneSetting>& settings,
                const std::function<void(int done, int total)>& progress = {});
    // Ends the save and gives the filter back the setting it held at the
    // start; the block shift memo is switched off and emptied.
    ~TuneSession();
    TuneSession(const TuneSession&) = delete;
    TuneSession& operator=(const TuneSession&) = delete;

    // The filter's answers for every frame of the range under setting s.
    std::vector<unsigned char> keep_drop(const TuneSetting& s);
    TuneEvaluation evaluate(const TuneSetting& s);

    int first() const { return first_; }
    int last() const { return last_; }
    const TuneSetting& starting_setting() const { return start_setting_; }
    const ObjectiveBasis& basis() const { return basis_; }
    // Measures of the pairs inside the range: index i is the pair (first + i,
    // first + i + 1).
    const std::vector<double>& mse() const { return mse_; }
    const std::vector<double>& ssim() const { return ssim_; }
    std::size_t block_shift_tests() const { return block_shift_tests_; }

    // For every setting, a class: settings of one class give the filter's
    // decisions the same change flag on every pair it judges (from the pair's
    // measures and the block shift outcomes known to the session) and share
    // the check boxes, so their answers are the same.  A setting whose flags
    // the session cannot tell gets a class of its own.
    std::vector<int> decision_classes(const std::vector<TuneSetting>& settings) const;

    // Per pair inside the range: whether the last keep_drop's change flags
    // call it a repeat.
    std::vector<unsigned char> repeat_flags() const;
    // Per frame of the range: whether it carries a drop mark now.
    std::vector<unsigned char> drop_marks() const;
    // Puts drop marks on frames of the range (counted from first()) for the
    // next keep_drop; they stay until clear_added_marks() or the end of the
    // session.
    void add_marks(const std::vector<int>& frames);
    void clear_added_marks();

private:
    void measure(const std::vector<TuneSetting>& settings, const std::function<void(int, int)>& progress);

    EditorHost& host_;
    FILTER* fp_;
    int first_, last_;
    TuneSetting start_setting_;
    std::vector<double> mse_, ssim_;
    std::vector<double> judged_mse_, judged_ssim_;  // every pair a decision judges, from first_
    ObjectiveBasis basis_;
    std::size_t block_shift_tests_ = 0;
    std::vector<int> added_marks_;  // edit frames
};

struct TuneOptions {
    TunePins pins;
    int runners_up = 5;
    // After every pair measured and every setting judged (done of total);
    // may throw to stop.
    std::function<void(int done, int total)> measure_progress;
    std::function<void(int done, int total)> progress;
    // Every candidate with its answers and score, in search order.
    std::function<void(const TuneEvaluation&)> on_evaluated;
    // Whether drop marks that keep the cadence are proposed for the choice.
    bool cadence_marks = true;
    // Asked once the pairs are measured, for a look at every pair of
    // first..last from outside the filter's measures (copy_drop_marks):
    // where cadence marks are proposed, marks then also move drops off
    // pictures shown once onto copies.
    std::function<std::vector<PairLook>(int first, int last)> pair_looks;
};

struct TuneResult {
    int first = 0, last = -1;
    TunePins pins;                  // the settings kept out of the search
    std::vector<double> mse, ssim;  // pairs inside the range, as TuneSession
    ObjectiveBasis basis;
    TuneEvaluation baseline;  // the setting the filter held before the search
    TuneEvaluation chosen;
    std::vector<TuneEvaluation> runners_up;  // next best, best first
    // Drop marks proposed for the chosen setting, frames counted from first,
    // and the chosen setting's answers with them (chosen itself when none).
    CadenceMarks cadence;
    TuneEvaluation marked;
    int candidates = 0;
    int decided = 0;                    // candidates whose answers the filter gave; the others share a class's
    std::size_t block_shift_tests = 0;  // run ahead in the measuring pass
    double measure_seconds = 0;
    double search_seconds = 0;
    // Runs of groups in which the chosen setting finds no repeat: their first
    // and last frame.
    std::vector<std::pair<int, int>> runs_without_repeat;
};

// The best candidate of the grid (the pins applied) on first..last.  Throws
// std::invalid_argument when the pins leave no candidate.
TuneResult run_tune(EditorHost& host, FILTER* fp, int first, int last, const TuneOptions& options);

// The drop marks that keep the cadence under setting s (see
// cadence_marks.h), found round by round: a mark also moves the filter's
// cycle memory for the groups after it, so each round marks only the first
// of every run of groups that call for one and lets the filter decide again.
// The session holds the marks afterwards.
CadenceMarks find_cadence_marks(TuneSession& session, const TuneSetting& s);

// The marks copy_drop_marks calls for under setting s, found round by round
// as find_cadence_marks finds its own, on top of the marks the session holds
// (which it keeps, with these).  Frames of the range, increasing.
std::vector<int> find_copy_drop_marks(TuneSession& session, const TuneSetting& s, const std::vector<PairLook>& pairs);

// Edit frames of the proposed marks.
std::vector<int> cadence_mark_frames(const TuneResult& r);

// Whether a is ranked before b: smaller objective, then fewer settings
// changed from the defaults, then fewer grid steps from them.  Objectives
// within 1e-6 of each other count as equal.
bool ranked_before(const TuneEvaluation& a, const TuneEvaluation& b);
