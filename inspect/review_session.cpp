/*
 * Keeps one FrameRecord per frame and one GroupRecord per five-frame group, filled by running the
 * filter's save over a frame range with a picture handler that records each frame and returns
 * false, so no picture is delivered. Edits go through the history. apply puts the difference
 * between the edits before and after into the filter, then decides either every frame again or
 * only the spans the change reaches, padded with context groups. save writes the current edits
 * through OutputFile and then marks the history saved.
 */
#include "inspect/review_session.h"

#include <algorithm>

#include "cli/command_progress.h"
#include "core/settings.h"
#include "decide/group_decision.h"
#include "media/media_error.h"
#include "media/output_file.h"

namespace {

// Groups decided before and after the reach of an edit, so that the
// filter's view of the cadence around it is the one of the whole run.
constexpr int CONTEXT_GROUPS = 6;
// Groups on each side of an edit whose records are taken again.
constexpr int UPDATED_GROUPS = 1;

}  // namespace

// A negative frame count gives no frames. Groups round up: 12 frames make 3 groups, the last of
// them holding 2 frames. Records stay default until decide_all fills them.
ReviewSession::ReviewSession(FilterSession& session, const SessionOptions& o, std::string edits_path)
    : session_(session),
      edits_path_(std::move(edits_path)),
      frames_(static_cast<std::size_t>(std::max(session.frame_count(), 0))),
      groups_((frames_.size() + 4) / 5),
      history_(edits_of_options(o)) {}

// The filter runs over [first, last] so that context frames shape its cadence, but only frames in
// [keep_first, keep_last] are recorded.
void ReviewSession::decide(int first, int last, int keep_first, int keep_last) {
    if (last < first) return;
    EditorHost::SaveHandlers handlers;
    handlers.wants_picture = [&](int frame, bool kept) {
        session_.check_video();  // an interrupt too
        // saveno counts from `first`, which apply always passes as a multiple of 5, so saveno % 5
        // == 0 falls on group starts: with first = 10, frame 15 has saveno 5 and fills group 3.
        const int saveno = frame - first;
        if (frame < keep_first || frame > keep_last) return false;
        frames_[static_cast<std::size_t>(frame)] = record_of(frame, saveno, kept, session_.host());
        if (saveno % 5 == 0)
            groups_[static_cast<std::size_t>(frame / 5)] = {true, recorded_group_without_repeat(frame)};
        return false;
    };
    handlers.on_picture = [](int, bool, const PIXEL_YC*) {};
    session_.save(first, last, handlers);
}

void ReviewSession::decide_all(bool progress) {
    const int last = frame_count() - 1;
    if (last < 0) return;
    ProgressLine line(frame_count(), progress);
    EditorHost::SaveHandlers handlers;
    handlers.wants_picture = [&](int frame, bool kept) {
        session_.check_video();
        // The run starts at frame 0, so the frame number serves as its position in the run.
        frames_[static_cast<std::size_t>(frame)] = record_of(frame, frame, kept, session_.host());
        if (frame % 5 == 0) groups_[static_cast<std::size_t>(frame / 5)] = {true, recorded_group_without_repeat(frame)};
        line.update(frame + 1);
        return false;
    };
    handlers.on_picture = [](int, bool, const PIXEL_YC*) {};
    session_.save(0, last, handlers);
    line.finish();
}

void ReviewSession::put_into_filter(const ReviewEdits& before, const ReviewEdits& after) {
    EditorHost& host = session_.host();
    // Marks and matches present only before are cleared, with match letter 0 for a cleared match,
    // and then every one in after is set. Settings dropped by the edit go back to their default
    // from the track or check table.
    for (const auto& [frame, source] : before.drops)
        if (!after.drops.count(frame)) host.set_drop_mark(frame, false);
    for (const auto& [frame, source] : after.drops) host.set_drop_mark(frame, true);
    for (const auto& [frame, m] : before.matches)
        if (!after.matches.count(frame)) host.choose_field_match(frame, 0);
    for (const auto& [frame, m] : after.matches) host.choose_field_match(frame, m.letter);
    for (const auto& [id, s] : before.settings)
        if (!after.settings.count(id)) {
            SettingChange fallback = s.change;
            fallback.value =
                s.change.is_track ? track_default_values[s.change.index] : check_default_values[s.change.index];
            session_.apply(fallback);
        }
    for (const auto& [id, s] : after.settings) session_.apply(s.change);
    std::vector<ForcedSpan> forced;
    for (const ReviewEdits::Forced& f : after.forced) forced.push_back(f.span);
    // Forced spans are replaced as a whole set rather than by difference.
    session_.set_forced_spans(forced);
}

// Worked example for a reached span [23, 27] with enough frames: g0 = 3 and g1 = 6, the filter
// runs over frames 0 to 64, frames 15 to 34 are recorded, and groups 3 to 6 are returned.
std::pair<int, int> ReviewSession::apply(const ReviewEdits& before, const ReviewEdits& after) {
    put_into_filter(before, after);
    const EditReach reach = reach_of_change(before, after);
    if (reach.whole) {
        decide_all(false);
        return {0, group_count() - 1};
    }
    std::pair<int, int> groups{group_count(), -1};
    for (const auto& [first, last] : reach.spans) {
        const int g0 = std::max(first / 5 - UPDATED_GROUPS, 0);
        const int g1 = std::min(last / 5 + UPDATED_GROUPS, group_count() - 1);
        const int start = std::max(g0 - CONTEXT_GROUPS, 0) * 5;
        // The end is clamped to the last frame, so a short recording just runs to its end.
        const int end = std::min((g1 + CONTEXT_GROUPS + 1) * 5, frame_count()) - 1;
        decide(start, end, g0 * 5, std::min(g1 * 5 + 4, frame_count() - 1));
        groups.first = std::min(groups.first, g0);
        groups.second = std::max(groups.second, g1);
    }
    // The reported range is widened only by the forced spans in after. With no spans and no forced
    // edits the result stays {group_count, -1}.
    if (!after.forced.empty() || !before.forced.empty()) {
        for (const ReviewEdits::Forced& f : after.forced) {
            groups.first = std::min(groups.first, f.span.first / 5);
            groups.second = std::max(groups.second, f.span.last / 5);
        }
    }
    return groups;
}

std::pair<int, int> ReviewSession::edit(ReviewEdits next) {
    // Copied, because push replaces what current() refers to.
    const ReviewEdits before = history_.current();
    history_.push(std::move(next));
    return apply(before, history_.current());
}

std::pair<int, int> ReviewSession::undo() {
    const ReviewEdits before = history_.current();
    history_.undo();
    return apply(before, history_.current());
}

std::pair<int, int> ReviewSession::redo() {
    const ReviewEdits before = history_.current();
    history_.redo();
    return apply(before, history_.current());
}

void ReviewSession::save() {
    const std::string text =
        edits_text(edits_file_of(edits()), {"edits of " + session_.input_name() + " (varnelo inspect)"});
    OutputFile out(edits_path_);
    out.write(text.data(), text.size());
    // The history is marked saved only after commit, so a write that throws leaves the edits
    // unsaved.
    out.commit();
    history_.mark_saved();
}

std::string ReviewSession::save_unsaved_aside() {
    // The history is not marked saved here: the edits file itself is unchanged.
    if (!history_.unsaved()) return "";
    const std::string path = edits_path_ + "~";
    const std::string text = edits_text(edits_file_of(edits()), {"unsaved edits of " + session_.input_name()});
    OutputFile out(path);
    out.write(text.data(), text.size());
    out.commit();
    return path;
}
