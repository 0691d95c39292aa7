#include "cli/command_interrupt.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t interrupt_requested = 0;

extern "C" void note_interrupt(int) { interrupt_requested = 1; }

}  // namespace

void install_interrupt_handlers() {
    std::signal(SIGINT, note_interrupt);
    std::signal(SIGTERM, note_interrupt);
    std::signal(SIGPIPE, SIG_IGN);
}

void check_interrupt() {
    if (interrupt_requested) throw Interrupted();
}

void clear_interrupt() { interrupt_requested = 0; }
