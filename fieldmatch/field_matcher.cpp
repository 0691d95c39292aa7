#include "fieldmatch/field_matcher.h"

#include "media/interleave_planes.h"
#include "media/parallel_rows.h"

void FieldMatcher::reset() {
    order_.reset();
    letters_.clear();
    rebuilt_.clear();
}

void FieldMatcher::remember(int n, int frame_count, char letter) {
    if (letters_.size() != static_cast<std::size_t>(frame_count))
        letters_.assign(static_cast<std::size_t>(frame_count), 0);
    letters_[static_cast<std::size_t>(n)] = letter;
}

char FieldMatcher::match_letter(int n) const {
    if (n < 0 || static_cast<std::size_t>(n) >= letters_.size()) return 0;
    return letters_[static_cast<std::size_t>(n)];
}

// A frame matched before is woven again from the frame itself and the
// neighbour its other field came from; a progressive clip's frames are
// their own; anything else is matched (again) from all three.
TrioWanted FieldMatcher::wanted_frames(char known) const {
    if (order_->order == FieldOrder::progressive) return TrioWanted{false, false};
    if (!known || known == MATCH_REBUILT) return TrioWanted{};
    return TrioWanted{known == static_cast<char>(FieldMatch::previous), known == static_cast<char>(FieldMatch::next)};
}

// The match of the frame one cadence period before n, where it was woven.
std::optional<FieldMatch> FieldMatcher::stretch_match(int n) const {
    const char before = match_letter(n - CADENCE_PERIOD);
    if (!before || before == MATCH_REBUILT) return std::nullopt;
    return static_cast<FieldMatch>(before);
}

// The match of frame n: the one known of it, else measured (and kept when
// the frame is rebuilt).
MatchResult FieldMatcher::match_of(int n, char known, const FrameTrio& trio, int kept_parity) {
    const auto chosen = chosen_.find(n);
    if (chosen != chosen_.end()) {
        MatchResult result;  // a rebuild without blocks rebuilds wherever the frame moves
        result.rebuilt = chosen->second == MATCH_REBUILT;
        if (!result.rebuilt) result.match = static_cast<FieldMatch>(chosen->second);
        return result;
    }
    if (known == MATCH_REBUILT) {
        for (auto it = rebuilt_.rbegin(); it != rebuilt_.rend(); ++it)
            if (it->n == n && it->w == trio.w && it->h == trio.h) return it->result;
    } else if (known) {
        MatchResult result;
        result.match = static_cast<FieldMatch>(known);
        return result;
    }
    MatchResult result = match_frame(trio, kept_parity, stretch_match(n));
    if (result.rebuilt) {
        if (rebuilt_.size() >= REBUILT_FRAMES_KEPT) rebuilt_.pop_front();
        rebuilt_.push_back(RebuiltFrame{n, trio.w, trio.h, result});
    }
    return result;
}

void FieldMatcher::choose_match(int n, char letter) {
    if (letter)
        chosen_[n] = letter;
    else
        chosen_.erase(n);
    if (n >= 0 && static_cast<std::size_t>(n) < letters_.size()) letters_[static_cast<std::size_t>(n)] = 0;
}

bool FieldMatcher::choose_order(int frame_count, FieldOrder file, const FrameTrioSource& source) {
    if (order_) return false;
    order_ = choose_field_order(user_, file, frame_count, source);
    return true;
}

bool FieldMatcher::make_picture(int n, int frame_count, FieldOrder file, const FrameTrioSource& source, PIXEL_YC* dst,
                                int dst_stride) {
    if (n < 0 || n >= frame_count) return false;
    choose_order(frame_count, file, source);
    const char known = chosen_.count(n) ? chosen_.at(n) : match_letter(n);
    FrameTrio trio;
    if (!source(n, trio, wanted_frames(known))) return false;
    if (order_->order == FieldOrder::progressive) {
        for_row_bands(trio.h,
                      [&](int begin, int end) { interleave_planes(*trio.frame[1], dst, dst_stride, begin, end); });
        remember(n, frame_count, static_cast<char>(FieldMatch::current));
        return true;
    }
    const int kept_parity = order_->order == FieldOrder::bottom_first ? 1 : 0;
    const MatchResult result = match_of(n, known, trio, kept_parity);
    write_matched_picture(trio, kept_parity, result, dst, dst_stride);
    remember(n, frame_count, result.rebuilt ? MATCH_REBUILT : static_cast<char>(result.match));
    return true;
}
