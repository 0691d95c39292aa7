#include "cli/team_settings.h"

#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <string>

#include "cli/command_interrupt.h"

namespace {

// Size: besides the team, a save keeps two threads of its own busy, the
// reader and the writer.  A team as large as the machine then has more
// threads than processors, and every region of the filter and the host
// waits at its end for a worker that the reader or the writer put off; two
// processors are left to those two.
//
// Waiting: idle workers of the runtime's default policy spin for about a
// millisecond before they sleep.  On a machine busy with other work, and
// beside an encoder whose threads want every processor, they take the
// processors that the workers still busy, the host's thread, the reader, the
// writer and the encoder need.  Passive workers sleep at once: measured on
// 1440x1080 recordings, with and without libx264, on all processors and on
// two, that cost less processor time and no more wall time than a short spin.
constexpr char TEAM_SIZE_VARIABLE[] = "OMP_NUM_THREADS";
constexpr char WAIT_POLICY_VARIABLE[] = "OMP_WAIT_POLICY";
constexpr char SPIN_COUNT_VARIABLE[] = "GOMP_SPINCOUNT";
constexpr char PASSIVE[] = "passive";
constexpr int THREADS_OF_OUR_OWN = 2;  // the reader and the writer

int processors_available() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(CPU_COUNT(&set), 1);
    return std::max(static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)), 1);
}

// The file of the running binary, its links resolved, so that the new
// process is named after it (ps and top name a process by the file it was
// started from); empty when it cannot be told.
std::string own_binary() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) return "";
    return std::string(path, static_cast<std::size_t>(length));
}

}  // namespace

void restart_with_team_settings(char** argv) {
    bool changed = false;
    if (!std::getenv(TEAM_SIZE_VARIABLE)) {
        const int team = std::max(processors_available() - THREADS_OF_OUR_OWN, 1);
        changed |= setenv(TEAM_SIZE_VARIABLE, std::to_string(team).c_str(), 1) == 0;
    }
    if (!std::getenv(WAIT_POLICY_VARIABLE) && !std::getenv(SPIN_COUNT_VARIABLE))
        changed |= setenv(WAIT_POLICY_VARIABLE, PASSIVE, 1) == 0;
    if (!changed) return;
    const std::string binary = own_binary();
    if (binary.empty()) return;
    std::cout.flush();
    std::cerr.flush();
    // A stop signal must not be lost in the exec: it is held back over it
    // (it stays pending, and the new process notes it once its handlers are
    // in place), and one noted already keeps this process, which then ends.
    const sigset_t stops = stop_signal_set();
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &stops, &previous);
    if (!interrupt_requested()) execv(binary.c_str(), argv);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}
