// Ctrl-C and termination during a run.  The handler notes the request
// (media/interrupt.h) and gives the signals back their default action, so
// that a second one ends the process at once; the run unwinds at the next
// check or wait, which removes the files written under temporary names and
// ends the filter's save.
#pragma once

#include <signal.h>

#include "media/interrupt.h"

// SIGINT and SIGTERM, the signals that stop a run.
sigset_t stop_signal_set();

// SIGINT and SIGTERM note a request, without SA_RESTART, so that a blocking
// call they reach returns with EINTR; SIGPIPE is ignored so that writing to a
// closed pipe is a write error with a message.  A stop signal pending and
// held back when it is called is noted then.
void install_interrupt_handlers();

// The shell's status of a run the first stop signal ended: 128 + its number
// (130 for SIGINT, 143 for SIGTERM); 130 when none was noted.
int interrupted_exit_status();
// Forgets the signal noted (for tests that run several commands in one process).
void forget_stop_signal();
