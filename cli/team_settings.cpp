#include "cli/team_settings.h"

#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "cli/command_interrupt.h"

namespace {

// Size: besides the team, a save keeps two threads of its own busy, the
// reader and the writer.  A team as large as the machine then has more
// threads than processors, and every pass of the filter and the host waits
// at its end for a worker that the reader or the writer put off; two
// processors are left to those two.
//
// Waiting, of the OpenMP team (the plug-in's measures of each frame pair),
// depends on what else wants the processors.  Beside other work (a load
// average of at least half the processors when the run starts) and beside
// an encoder its idle workers sleep at once: a spinner holds a processor
// that a worker still busy, the host's thread, the reader, the writer or the
// encoder needs, and every region waits for its slowest worker (measured at
// load 40 on 8 processors: the runtime's short spin made a run several times
// slower, up to twenty).  On a quiet machine the wake-up at every region of
// every frame costs more wall time than the spin's processor time: there
// they spin about 100 microseconds before they sleep.
//
// Waiting, of the row team (the host's and the field matcher's passes,
// several a frame, a few to a few tens of microseconds apart): its callers
// never wait for a worker that is not awake, and its spin gives the
// processor away between its looks, so a short spin costs little on a busy
// machine and saves the wake-up of every pass on a quiet one.  Measured on
// 1440x1080 Y4M at load 40: 100 microseconds made the run 1.3 to 1.5 times
// faster than sleeping at once, 300 and more slower; beside a libx264
// encode at load 39 to 46, sleeping at once made a telecined clip 1.2 times
// slower.  Beside an encoder of the run's own, whose threads want every
// processor, its workers sleep at once.
constexpr char TEAM_SIZE_VARIABLE[] = "OMP_NUM_THREADS";
constexpr char WAIT_POLICY_VARIABLE[] = "OMP_WAIT_POLICY";
constexpr char SPIN_COUNT_VARIABLE[] = "GOMP_SPINCOUNT";
constexpr char TEAM_SPIN_VARIABLE[] = "VARNELO_TEAM_SPIN_US";
constexpr char PASSIVE[] = "passive";
constexpr int THREADS_OF_OUR_OWN = 2;  // the reader and the writer
constexpr int TEAM_SPIN_ALONE_US = 100;
constexpr int TEAM_SPIN_BESIDE_ENCODER_US = 0;
constexpr int OPENMP_SPIN_QUIET_US = 100;
// Others' load from which the machine counts as busy, per processor.
constexpr double BUSY_LOAD_PER_PROCESSOR = 0.5;
// The user's choice for the OpenMP team, carried over to the row team: the
// runtime's spins take about a millisecond per 300,000.
constexpr long RUNTIME_SPINS_PER_US = 300;
constexpr long TEAM_SPIN_ACTIVE_US = 10'000'000;  // as long as the row team takes
constexpr long QUIET_RUNTIME_SPINS = OPENMP_SPIN_QUIET_US * RUNTIME_SPINS_PER_US;

std::optional<std::string> environment_value(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

bool equals_ignoring_case(const std::string& a, const char* b) {
    const std::string other(b);
    return a.size() == other.size() && std::equal(a.begin(), a.end(), other.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The row team's spin that follows the user's own wait policy of the OpenMP
// team; nullopt when the user set none (or one that cannot be read).
std::optional<long> team_spin_of_user_policy(const UserTeamVariables& user) {
    if (user.spin_count) {
        char* end = nullptr;
        const long long spins = std::strtoll(user.spin_count->c_str(), &end, 10);
        if (end != user.spin_count->c_str() && *end == '\0' && spins >= 0)
            return static_cast<long>(std::min<long long>(spins / RUNTIME_SPINS_PER_US, TEAM_SPIN_ACTIVE_US));
    }
    if (user.wait_policy) {
        if (equals_ignoring_case(*user.wait_policy, "active")) return TEAM_SPIN_ACTIVE_US;
        if (equals_ignoring_case(*user.wait_policy, PASSIVE)) return 0;
    }
    return std::nullopt;
}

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

TeamSettings choose_team_settings(TeamRoute route, int processors, std::optional<double> load,
                                  const UserTeamVariables& user) {
    const bool busy = load && *load >= BUSY_LOAD_PER_PROCESSOR * processors;
    const bool alone = route == TeamRoute::filter_alone;
    TeamSettings settings;
    if (!user.team_size) settings.team_size = std::to_string(std::max(processors - THREADS_OF_OUR_OWN, 1));
    if (!user.wait_policy && !user.spin_count) {
        if (alone && !busy)
            settings.spin_count = std::to_string(QUIET_RUNTIME_SPINS);
        else
            settings.wait_policy = PASSIVE;
    }
    if (!user.team_spin) {
        const std::optional<long> followed = team_spin_of_user_policy(user);
        settings.team_spin_us = std::to_string(followed ? *followed
                                               : alone  ? TEAM_SPIN_ALONE_US
                                                        : TEAM_SPIN_BESIDE_ENCODER_US);
    }
    return settings;
}

std::optional<double> machine_load() {
    std::ifstream file("/proc/loadavg");
    double load = 0;
    if (!(file >> load) || load < 0) return std::nullopt;
    return load;
}

UserTeamVariables user_team_variables() {
    return {environment_value(TEAM_SIZE_VARIABLE), environment_value(WAIT_POLICY_VARIABLE),
            environment_value(SPIN_COUNT_VARIABLE), environment_value(TEAM_SPIN_VARIABLE)};
}

void restart_with_team_settings(char** argv, TeamRoute route) {
    const TeamSettings settings =
        choose_team_settings(route, processors_available(), machine_load(), user_team_variables());
    // The row team's spin is read when the team starts, in this process or
    // in the one it starts again as.
    if (settings.team_spin_us) setenv(TEAM_SPIN_VARIABLE, settings.team_spin_us->c_str(), 1);
    bool changed = false;
    if (settings.team_size) changed |= setenv(TEAM_SIZE_VARIABLE, settings.team_size->c_str(), 1) == 0;
    if (settings.wait_policy) changed |= setenv(WAIT_POLICY_VARIABLE, settings.wait_policy->c_str(), 1) == 0;
    if (settings.spin_count) changed |= setenv(SPIN_COUNT_VARIABLE, settings.spin_count->c_str(), 1) == 0;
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
