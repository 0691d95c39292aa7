/*
 * Applies an edits file's field matches and forced spans to a prepared session, and lets the
 * schedule see forced spans. Every frame is checked against the video before it is used.
 */
#include "cli/session_edits.h"

void prepare_session_with_edits(FilterSession& session, const SessionOptions& o) {
    prepare_session(session, o.settings, o.drop_marks, o.quiet);
    for (const MatchChoice& choice : o.match_choices) {
        session.check_frame(choice.frame, choice.where);
        // The frame is checked before the match is chosen, so a bad frame throws before the host
        // is changed.
        session.host().choose_field_match(choice.frame, choice.letter);
    }
    for (const ForcedSpan& span : o.forced_spans) {
        session.check_frame(span.first, span.where);
        session.check_frame(span.last, span.where);
    }
    session.set_forced_spans(o.forced_spans);
}

GroupFacts forced_group_facts(GroupFacts facts, int first, const std::vector<ForcedSpan>& spans) {
    // The spans are searched from the end, so the last span given that holds `first` wins. One
    // that is not forced keeps the filter's facts.
    for (auto it = spans.rbegin(); it != spans.rend(); ++it) {
        if (first < it->first || first > it->last) continue;
        facts.video = it->kind == ForcedKind::video;
        facts.forced_video = facts.video;
        break;
    }
    return facts;
}
