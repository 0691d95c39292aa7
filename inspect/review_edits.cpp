/*
 * Compares, converts and diffs review edits. operator== compares every kind of edit including its
 * source, while reach_of_change ignores sources and forced spans, so only changes the filter
 * decides on count. edits_of_options and edits_file_of convert between options read at the start
 * and the file written on save, the latter dropping sources. EditHistory keeps the states that
 * undo and redo move between.
 */
#include "inspect/review_edits.h"

#include <algorithm>
#include <tuple>

namespace {

// The element-wise tuple comparison compares forced entries by span bounds, kind and source.
auto forced_key(const ReviewEdits::Forced& f) {
    return std::make_tuple(f.span.first, f.span.last, f.span.kind, f.source);
}

}  // namespace

bool ReviewEdits::operator==(const ReviewEdits& o) const {
    // The size checks come first so the paired walks below never run past the shorter container.
    if (drops != o.drops || forced.size() != o.forced.size() || matches.size() != o.matches.size() ||
        settings.size() != o.settings.size())
        return false;
    for (std::size_t i = 0; i < forced.size(); ++i)
        if (forced_key(forced[i]) != forced_key(o.forced[i])) return false;
    // Both maps are ordered by key, so equal maps pair up element by element.
    for (auto a = matches.begin(), b = o.matches.begin(); a != matches.end(); ++a, ++b)
        if (a->first != b->first || a->second.letter != b->second.letter || a->second.source != b->second.source)
            return false;
    for (auto a = settings.begin(), b = o.settings.begin(); a != settings.end(); ++a, ++b)
        if (a->first != b->first || a->second.change.value != b->second.change.value ||
            a->second.source != b->second.source)
            return false;
    return true;
}

ReviewEdits edits_of_options(const SessionOptions& o) {
    ReviewEdits e;
    for (const FrameList& list : o.drop_marks)
        for (const FrameSpan& span : list.spans)
            for (int f = span.first; f <= span.last; ++f) e.drops[f] = "file";
    for (const ForcedSpan& span : o.forced_spans) e.forced.push_back({span, "file"});
    for (const MatchChoice& m : o.match_choices) e.matches[m.frame] = {m.letter, "file"};
    for (std::size_t i = 0; i < o.settings.size(); ++i)
        e.settings[o.settings[i].id] = {o.settings[i], static_cast<int>(i) < o.file_settings ? "file" : "--set"};
    return e;
}

EditsFile edits_file_of(const ReviewEdits& edits) {
    EditsFile file;
    // Each dropped frame becomes its own one-frame list; runs are not merged. Example: drops at 10
    // and 11 give the lists 10–10 and 11–11.
    for (const auto& [frame, source] : edits.drops) {
        FrameList list;
        list.spans.push_back({frame, frame});
        file.drop_marks.push_back(list);
    }
    for (const ReviewEdits::Forced& f : edits.forced) file.forced_spans.push_back(f.span);
    for (const auto& [frame, m] : edits.matches) file.match_choices.push_back({frame, m.letter, ""});
    for (const auto& [id, s] : edits.settings) file.settings.push_back(s.change);
    return file;
}

EditReach reach_of_change(const ReviewEdits& before, const ReviewEdits& after) {
    EditReach reach;
    // Settings differ by id or value only; a setting whose source alone changed does not count.
    const auto settings_differ = [&] {
        if (before.settings.size() != after.settings.size()) return true;
        for (auto a = before.settings.begin(), b = after.settings.begin(); a != before.settings.end(); ++a, ++b)
            if (a->first != b->first || a->second.change.value != b->second.change.value) return true;
        return false;
    };
    // A changed setting returns at once, with spans left empty.
    if (settings_differ()) {
        reach.whole = true;
        return reach;
    }
    const auto add = [&](int first, int last) { reach.spans.push_back({first, last}); };
    // Removed and added drop marks each reach their own frame.
    for (const auto& [frame, source] : before.drops)
        if (!after.drops.count(frame)) add(frame, frame);
    for (const auto& [frame, source] : after.drops)
        if (!before.drops.count(frame)) add(frame, frame);
    // A match removed or given another letter is taken here; one present only after the edit is
    // taken by the next loop.
    for (const auto& [frame, m] : before.matches) {
        const auto it = after.matches.find(frame);
        if (it == after.matches.end() || it->second.letter != m.letter) add(frame, frame);
    }
    for (const auto& [frame, m] : after.matches)
        if (!before.matches.count(frame)) add(frame, frame);
    // Forced spans change no decision of the filter, only the kinds shown.
    return reach;
}

void EditHistory::push(ReviewEdits next) {
    // Drops the states after the current one, so redo ends. Example: four states with index 1 keep
    // two, the new state becomes the third and index becomes 2.
    states_.resize(index_ + 1);
    states_.push_back(std::move(next));
    ++index_;
}
