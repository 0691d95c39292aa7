// The edits of a review: drop marks, stretches made film or video, field
// matches and settings, each with where it came from ("file": the edits file
// read at the start, "page": made on the review page), and the history of
// them that undo and redo walk.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "cli/edits_file.h"

struct ReviewEdits {
    std::map<int, std::string> drops;  // frame -> source
    struct Forced {
        ForcedSpan span;
        std::string source;
    };
    std::vector<Forced> forced;  // the last one holding a frame wins
    struct Match {
        char letter;
        std::string source;
    };
    std::map<int, Match> matches;
    struct Setting {
        SettingChange change;
        std::string source;
    };
    std::map<std::string, Setting> settings;  // by id

    bool operator==(const ReviewEdits& other) const;
    bool operator!=(const ReviewEdits& other) const { return !(*this == other); }
};

// The edits of the options the review was started with (edits files and
// --drop-mark), all "file".
ReviewEdits edits_of_options(const SessionOptions& o);
// As an edits file, to save.
EditsFile edits_file_of(const ReviewEdits& edits);

// Frames whose decision an edit from `before` to `after` may change, as
// [first, last] spans; `whole` is set when a setting changed (every frame).
struct EditReach {
    bool whole = false;
    std::vector<std::pair<int, int>> spans;
};
EditReach reach_of_change(const ReviewEdits& before, const ReviewEdits& after);

// States of the edits, the first the one at the start; undo and redo move
// through them, a new edit drops the states after the current one.
class EditHistory {
public:
    explicit EditHistory(ReviewEdits start) : states_{std::move(start)} {}
    const ReviewEdits& current() const { return states_[index_]; }
    void push(ReviewEdits next);
    bool can_undo() const { return index_ > 0; }
    bool can_redo() const { return index_ + 1 < states_.size(); }
    void undo() {
        if (can_undo()) --index_;
    }
    void redo() {
        if (can_redo()) ++index_;
    }
    // The state last saved to the edits file (the start counts as saved).
    void mark_saved() { saved_ = current(); }
    bool unsaved() const { return current() != saved_; }
    const ReviewEdits& saved() const { return saved_; }
    std::size_t steps() const { return states_.size() - 1; }

private:
    std::vector<ReviewEdits> states_;
    std::size_t index_ = 0;
    ReviewEdits saved_ = states_.front();
};
