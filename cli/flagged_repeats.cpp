/*
 * Turns a recording's pulldown flags into drop marks on the editor host. The recording reports the
 * repeated frames for the parity `kept_parity` picks. Each repeat is marked unless the window
 * around it already holds a frame flagged EDIT_FRAME_DEL_FRAME. The counts of marked frames and
 * frames left to the pictures then go to command_note.
 */
#include "cli/flagged_repeats.h"

#include <algorithm>
#include <iostream>

#include "cli/command_notes.h"

namespace {

// The parity of the field "自動" keeps: the one given by the user, else the
// first one of the paired fields.
int kept_parity(FilterSession& session) {
    // An explicit top or bottom first order wins. Anything else falls back to the video's own
    // order. Bottom first gives parity 1, every other case 0.
    const FieldOrder given = session.field_order_given();
    if (given == FieldOrder::top_first || given == FieldOrder::bottom_first)
        return given == FieldOrder::bottom_first ? 1 : 0;
    return session.video().field_order() == FieldOrder::bottom_first ? 1 : 0;
}

bool user_marked_near(EditorHost& host, int frame, int frame_count) {
    // The window is frame ± (REPEAT_SPACING - 1), clipped to 0..frame_count - 1, so repeats at the
    // clip's edges are still checked.
    for (int f = std::max(frame - (REPEAT_SPACING - 1), 0); f <= std::min(frame + REPEAT_SPACING - 1, frame_count - 1);
         ++f)
        if (host.edit_flag(f) & EDIT_FRAME_DEL_FRAME) return true;
    return false;
}

}  // namespace

void mark_flagged_repeats(FilterSession& session, bool quiet) {
    LibavSourceVideo* recording = session.recording();
    // Without a recording or paired fields there are no flags to read, so nothing is marked and no
    // note is given.
    if (!recording || !recording->fields_paired()) return;
    const PulldownRepeats repeats = recording->flagged_repeats(kept_parity(session));
    EditorHost& host = session.host();
    const int frame_count = session.frame_count();
    int marked = 0;
    for (int frame : repeats.frames) {
        if (user_marked_near(host, frame, frame_count)) continue;
        host.set_drop_mark(frame, true);
        ++marked;
    }
    if (quiet) return;
    if (marked > 0)
        command_note(session.input_name() + ": " + std::to_string(marked) +
                     " frames repeated by the stream's pulldown flags are marked for dropping");
    // This count comes from the recording, not from the loop above, so it is reported even when
    // nothing was marked.
    if (repeats.left_to_pictures > 0)
        command_note(session.input_name() + ": " + std::to_string(repeats.left_to_pictures) +
                     " frames repeated by the stream's pulldown flags lie less than " + std::to_string(REPEAT_SPACING) +
                     " frames apart: left to the pictures");
}
