/*
 * Handles SIGINT and SIGTERM: the first one is recorded for the exit status, both go back to their
 * default action, and an interrupt is requested. While a handler runs, both signals are blocked.
 */
#include "cli/command_interrupt.h"

#include <csignal>

namespace {

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM};

// A volatile sig_atomic_t is the type that a handler may write and the main flow may then read.
volatile std::sig_atomic_t first_stop_signal = 0;

void set_action(int sig, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // A second stop signal that arrives during the handler waits until it returns, by which time
    // the default action is in place.
    for (int other : STOP_SIGNALS) sigaddset(&action.sa_mask, other);
    action.sa_flags = 0;  // no SA_RESTART
    sigaction(sig, &action, nullptr);
}

extern "C" void note_interrupt(int sig) {
    if (first_stop_signal == 0) first_stop_signal = sig;
    for (int sig : STOP_SIGNALS) set_action(sig, SIG_DFL);
    request_interrupt();
}

}  // namespace

sigset_t stop_signal_set() {
    sigset_t stops;
    sigemptyset(&stops);
    for (int sig : STOP_SIGNALS) sigaddset(&stops, sig);
    return stops;
}

int interrupted_exit_status() { return 128 + (first_stop_signal != 0 ? first_stop_signal : SIGINT); }

void forget_stop_signal() { first_stop_signal = 0; }

void install_interrupt_handlers() {
    enable_interrupt_wakeups();
    for (int sig : STOP_SIGNALS) set_action(sig, note_interrupt);
    std::signal(SIGPIPE, SIG_IGN);
    // A stop signal held back over the command's restart (or by whoever
    // started it) is pending: it is noted now.
    const sigset_t stops = stop_signal_set();
    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
}
