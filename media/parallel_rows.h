// Splits the rows of a picture into bands run by a team of threads, for the
// host's picture work (conversions, interlace removal, the field matcher's
// measures).  Each band is one call body(row_begin, row_end); bands do not
// overlap and cover 0..rows, and how many there are depends on the team: a
// body's result must not.  The team is the command's row team
// (media/row_team.h: bands of a few slices per thread, taken by whoever is
// awake), on Windows the OpenMP team; its size is OpenMP's
// (omp_get_max_threads()).  Without OpenMP, with too few rows to share or
// with the team busy with another thread's pass, the calling thread runs
// the rows.  An exception thrown by a band is passed on once the team is
// done.
//
// A picture of 8192 x 8192 takes a good part of a second of such work, so
// the work gives way to an interrupt (or to the stop of the thread that asked
// for it, media/interrupt.h) after each team's pass and, on one thread, after
// each few rows: Interrupted is thrown then, the rows left undone.
#pragma once

#include <algorithm>
#include <exception>
#include <mutex>

#include "media/interrupt_check.h"

#ifdef _OPENMP
#include <omp.h>
#endif
#ifndef _WIN32
#include "media/row_team.h"
#endif

// Rows below which a band is not worth a thread of its own.
constexpr int MIN_ROWS_PER_BAND = 16;

// Slices of a pass per thread of the row team: a worker that wakes late
// leaves only a small part of the pass to the others.
constexpr int SLICES_PER_THREAD = 3;

// Rows a single thread works between two looks at the interrupt request.
constexpr int ROWS_BETWEEN_INTERRUPT_CHECKS = 256;

// body(0, rows) on the calling thread, in bands of
// ROWS_BETWEEN_INTERRUPT_CHECKS rows with a look at the request before each.
template <class Body>
void for_row_bands_on_this_thread(int rows, Body body) {
    for (int begin = 0; begin < rows; begin += ROWS_BETWEEN_INTERRUPT_CHECKS) {
        check_interrupt();
        body(begin, std::min(rows, begin + ROWS_BETWEEN_INTERRUPT_CHECKS));
    }
}

template <class Body>
void for_row_bands(int rows, Body body) {
    if (rows <= 0) return;
    check_interrupt();
#if defined(_OPENMP) && !defined(_WIN32)
    const int threads = std::min(omp_get_max_threads(), rows / MIN_ROWS_PER_BAND);
    if (threads > 1) {
        const int slice_rows = std::max(MIN_ROWS_PER_BAND, rows / (threads * SLICES_PER_THREAD));
        const RowSliceCall call = [](void* context, int begin, int end) { (*static_cast<Body*>(context))(begin, end); };
        if (run_on_row_team(rows, slice_rows, threads - 1, call, &body)) {
            check_interrupt();
            return;
        }
    }
#elif defined(_OPENMP)
    const int bands = std::min(omp_get_max_threads(), rows / MIN_ROWS_PER_BAND);
    if (bands > 1 && !omp_in_parallel()) {
        std::exception_ptr failure;
        std::mutex failure_mutex;
#pragma omp parallel num_threads(bands)
        {
            const int n = omp_get_num_threads(), i = omp_get_thread_num();
            const int begin = static_cast<int>(static_cast<long long>(rows) * i / n);
            const int end = static_cast<int>(static_cast<long long>(rows) * (i + 1) / n);
            try {
                body(begin, end);
            } catch (...) {
                std::lock_guard<std::mutex> lock(failure_mutex);
                if (!failure) failure = std::current_exception();
            }
        }
        if (failure) std::rethrow_exception(failure);
        check_interrupt();
        return;
    }
#endif
    for_row_bands_on_this_thread(rows, body);
    check_interrupt();
}

// for_row_bands() when `with_team`, else one band on the calling thread (a
// thread of our own that works beside the team).
template <class Body>
void for_row_bands_if(bool with_team, int rows, Body body) {
    if (with_team)
        for_row_bands(rows, body);
    else
        for_row_bands_on_this_thread(rows, body);
}
