// Ctrl-C and termination during a long run: the handler only notes the
// request; the run checks it between frames and unwinds, so that output files
// under temporary names are removed and the filter's save is ended.
#pragma once

#include <stdexcept>

struct Interrupted : std::runtime_error {
    Interrupted() : std::runtime_error("interrupted") {}
};

// SIGINT and SIGTERM note a request; SIGPIPE is ignored so that writing to a
// closed pipe is a write error with a message.
void install_interrupt_handlers();
// Throws Interrupted once a request was noted.
void check_interrupt();
// Forgets a noted request (for tests that run several commands in one process).
void clear_interrupt();
