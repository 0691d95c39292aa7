// The command's team for work in row bands (media/parallel_rows.h): threads
// kept for the whole run that share a pass's rows in small slices.
//
// Why not an OpenMP region: a region ends only when every worker of its team
// has woken and passed its end, and a frame makes several regions.  On a
// busy machine a sleeping worker waits for a processor a millisecond or more
// at each of them, and the whole pass waits for it; workers that spin
// instead take processors the others need (measured: many times slower).
// Here the caller takes slices itself from the start and waits only for the
// slices already taken: a worker that wakes late finds the rows done and
// costs nothing.  Idle workers spin a bounded time, which covers the short
// gaps between the passes of one frame, then sleep.
#pragma once

#include <exception>

// A pass: body(context, row_begin, row_end) for every slice.
using RowSliceCall = void (*)(void* context, int row_begin, int row_end);

// How long an idle worker spins before it sleeps, in microseconds; read once
// from VARNELO_TEAM_SPIN_US when the team starts (cli/team_settings.h sets
// it), DEFAULT_TEAM_SPIN_US when that is missing or not a number.
constexpr int DEFAULT_TEAM_SPIN_US = 0;
int team_spin_microseconds();

// Runs the pass over rows 0..rows in slices of `slice_rows` on the calling
// thread and up to `helpers` workers of the process's team.  False without
// running anything when the team is busy (the call came from inside a pass,
// or from a second thread while another thread's pass runs): the caller
// then runs the rows itself.  The first exception of a slice is passed on
// once every slice taken has ended; the slices not yet taken then run no
// more.
bool run_on_row_team(int rows, int slice_rows, int helpers, RowSliceCall call, void* context);
