// The threads of a run that works through the filter, when the user did not
// set them up: the OpenMP team's size and how its idle workers wait, and how
// long the row team's idle workers spin (media/row_team.h).
#pragma once

#include <optional>
#include <string>

// What the run does beside the filter: nothing that wants the processors
// (a Y4M file or stream, a picture, a report), or an encoder whose own
// threads want every processor.
enum class TeamRoute { filter_alone, beside_encoder };

// The user's own settings of the team, as the environment holds them
// (nullopt: not set).
struct UserTeamVariables {
    std::optional<std::string> team_size;    // OMP_NUM_THREADS
    std::optional<std::string> wait_policy;  // OMP_WAIT_POLICY
    std::optional<std::string> spin_count;   // GOMP_SPINCOUNT
    std::optional<std::string> team_spin;    // VARNELO_TEAM_SPIN_US
};

// The values to put into the environment (nullopt: leave it as it is).
struct TeamSettings {
    std::optional<std::string> team_size;
    std::optional<std::string> wait_policy;
    std::optional<std::string> spin_count;
    std::optional<std::string> team_spin_us;

    // Whether the OpenMP runtime must load again to see them: it reads its
    // variables once, when the program starts; the row team reads its own
    // when it starts, later.
    bool need_restart() const { return team_size || wait_policy || spin_count; }
};

// The choice for a run on `processors` processors while others' work keeps
// the machine at `load` (the load average of the last minute when the run
// starts; nullopt: unknown, taken as a quiet machine): what the user set
// stays.
TeamSettings choose_team_settings(TeamRoute route, int processors, std::optional<double> load,
                                  const UserTeamVariables& user);

// The load average of the last minute (/proc/loadavg); nullopt when it
// cannot be read.
std::optional<double> machine_load();

// Reads the user's settings from the environment.
UserTeamVariables user_team_variables();

// Puts the choice for `route` into the environment and starts the command
// again, the same binary with the same arguments, when the OpenMP runtime
// must see it (it reads its variables when the program loads).  Returns
// without a restart when the runtime's variables are set already, the binary
// cannot be started again or an interrupt was noted already; then the run
// goes on with the runtime as it is.  A stop signal that comes during the
// restart is taken by the new process.  Call it before any file or pipe is
// read: what this process read is gone for the new one.
void restart_with_team_settings(char** argv, TeamRoute route = TeamRoute::filter_alone);
