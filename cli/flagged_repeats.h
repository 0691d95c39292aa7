// Soft pulldown reaches the filter as the editor's drop marks: the frames
// the stream's own flags show repeating (input/pulldown_repeats.h) are
// marked for dropping, which the filter obeys before its own choice, so a
// soft-telecined stretch comes back as its film whatever its pictures look
// like.  Frames paired from hard-telecined pictures carry no flag and are
// decided by the filter from the pictures, as are repeats the flags place
// too near to each other (noted on standard error).
//
// A drop mark of the user's within four frames of a flagged repeat wins: the
// flag's mark is left out there, as the filter would otherwise take the
// earlier of the two in a group of five.
#pragma once

#include "cli/command_session.h"

// Marks the flagged repeats of the session's video (none for Y4M or
// pictures coded as whole frames).  Notes on standard error, unless quiet,
// how many were marked and how many were left to the pictures.
void mark_flagged_repeats(FilterSession& session, bool quiet);
