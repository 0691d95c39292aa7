// The review of one recording: the filter's decisions of every frame, the
// user's edits with their history, and what an edit does: the edit put into
// the filter (drop marks, field matches, settings) and the frames it reaches
// decided again.  Everything here runs on the host's thread.
#pragma once

#include <string>
#include <vector>

#include "cli/command_session.h"
#include "inspect/frame_records.h"
#include "inspect/review_edits.h"

class ReviewSession {
public:
    // `session` has been prepared with o's edits (prepare_session_with_edits).
    ReviewSession(FilterSession& session, const SessionOptions& o, std::string edits_path);

    // Decides every frame, as a save does, with a progress line when asked.
    void decide_all(bool progress);

    FilterSession& session() const { return session_; }
    int frame_count() const { return static_cast<int>(frames_.size()); }
    int group_count() const { return (frame_count() + 4) / 5; }
    const FrameRecord& frame(int n) const { return frames_[static_cast<std::size_t>(n)]; }
    const GroupRecord& group(int g) const { return groups_[static_cast<std::size_t>(g)]; }
    const ReviewEdits& edits() const { return history_.current(); }
    const EditHistory& history() const { return history_; }
    const std::string& edits_path() const { return edits_path_; }
    // A frame marked by the stream's pulldown flags rather than an edit.
    bool flag_mark(int n) const { return frame(n).user_mark && !edits().drops.count(n); }

    // Makes `next` the edits, puts it into the filter and decides again the
    // frames it reaches.  Returns the groups decided again ([first, last]).
    std::pair<int, int> edit(ReviewEdits next);
    std::pair<int, int> undo();
    std::pair<int, int> redo();
    // Writes the edits file.  Throws MediaError.
    void save();
    // Writes the edits, when unsaved, to the edits file's name with '~'
    // after it; returns that name, or "" when nothing was unsaved.
    std::string save_unsaved_aside();

private:
    void decide(int first, int last, int keep_first, int keep_last);
    std::pair<int, int> apply(const ReviewEdits& before, const ReviewEdits& after);
    void put_into_filter(const ReviewEdits& before, const ReviewEdits& after);

    FilterSession& session_;
    std::string edits_path_;
    std::vector<FrameRecord> frames_;
    std::vector<GroupRecord> groups_;
    EditHistory history_;
    std::vector<std::string> file_comments_;
};
