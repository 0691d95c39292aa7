// The team settings a run gets: by the route, the processors and the
// machine's load when the user set nothing, and the user's own settings kept (the row team's spin
// then follows the user's wait policy of the OpenMP team).
#ifdef VARNELO_HAVE_CLI

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "cli/team_settings.h"

namespace {

using Value = std::optional<std::string>;
// An expected UNSET means choose_team_settings leaves that variable unset, whether the user set it
// or nothing was chosen.
const Value UNSET;

// Each row has its inputs (route, processor count, load, user variables) followed by the four
// expected variables and whether a restart is needed.
struct Case {
    const char* what;
    TeamRoute route;
    int processors;
    std::optional<double> load;
    UserTeamVariables user;
    Value team_size, wait_policy, spin_count, team_spin_us;
    bool restart;
};

TEST(TeamSettings, ChoiceByRouteProcessorsLoadAndTheUsersVariables) {
    const TeamRoute alone = TeamRoute::filter_alone, encoder = TeamRoute::beside_encoder;
    const std::optional<double> quiet = 0.7, busy = 54.0, unknown = std::nullopt;
    // Across these rows, 8 processors give a team of 6, and 2 or 1 give a team of 1. With 8
    // processors, a load of 4.0 counts as busy and 3.9 as quiet, so the line is half the
    // processors. Beside an encoder the policy is passive and the row-team spin is 0. The pairs
    // 30000→100 and 300000→1000 both fit a spin count divided by 300. In every row, restart is
    // true exactly when team_size, wait_policy or spin_count is expected set. The row-team spin
    // alone never requires a restart.
    const Case cases[] = {
        {"filter alone, quiet: both teams spin", alone, 8, quiet, {}, "6", UNSET, "30000", "100", true},
        {"filter alone, load unknown: as quiet", alone, 8, unknown, {}, "6", UNSET, "30000", "100", true},
        {"filter alone, busy: OpenMP's workers sleep, the row team's spin",
         alone,
         8,
         busy,
         {},
         "6",
         "passive",
         UNSET,
         "100",
         true},
        {"busy from half the processors", alone, 8, 4.0, {}, "6", "passive", UNSET, "100", true},
        {"just below half: quiet", alone, 8, 3.9, {}, "6", UNSET, "30000", "100", true},
        {"beside an encoder, quiet", encoder, 8, quiet, {}, "6", "passive", UNSET, "0", true},
        {"beside an encoder, busy", encoder, 8, busy, {}, "6", "passive", UNSET, "0", true},
        {"two processors: a team of one", alone, 2, quiet, {}, "1", UNSET, "30000", "100", true},
        {"two processors beside one busy", alone, 2, 1.0, {}, "1", "passive", UNSET, "100", true},
        {"one processor", encoder, 1, quiet, {}, "1", "passive", UNSET, "0", true},
        {"user's team size kept", alone, 8, quiet, {"3", UNSET, UNSET, UNSET}, UNSET, UNSET, "30000", "100", true},
        {"user's policy: active spins the row team too",
         encoder,
         8,
         busy,
         {UNSET, "ACTIVE", UNSET, UNSET},
         "6",
         UNSET,
         UNSET,
         "10000000",
         true},
        {"user's policy: passive, also when quiet",
         alone,
         8,
         quiet,
         {UNSET, "passive", UNSET, UNSET},
         "6",
         UNSET,
         UNSET,
         "0",
         true},
        {"user's spin count, in microseconds",
         alone,
         8,
         busy,
         {UNSET, UNSET, "300000", UNSET},
         "6",
         UNSET,
         UNSET,
         "1000",
         true},
        {"spin count before policy", alone, 8, quiet, {UNSET, "active", "0", UNSET}, "6", UNSET, UNSET, "0", true},
        {"an unreadable spin count: the route's",
         encoder,
         8,
         quiet,
         {UNSET, UNSET, "many", UNSET},
         "6",
         UNSET,
         UNSET,
         "0",
         true},
        {"an unknown policy: the route's",
         alone,
         8,
         quiet,
         {UNSET, "sometimes", UNSET, UNSET},
         "6",
         UNSET,
         UNSET,
         "100",
         true},
        {"everything set: no restart",
         alone,
         8,
         busy,
         {"4", "passive", UNSET, "25"},
         UNSET,
         UNSET,
         UNSET,
         UNSET,
         false},
        {"the row team's spin alone needs no restart",
         alone,
         8,
         quiet,
         {"4", "active", UNSET, UNSET},
         UNSET,
         UNSET,
         UNSET,
         "10000000",
         false},
        {"the restarted run keeps the quiet choice made before it",
         alone,
         8,
         busy,
         {"6", UNSET, "30000", "100"},
         UNSET,
         UNSET,
         UNSET,
         UNSET,
         false},
    };
    // SCOPED_TRACE labels each failure with the row's description, because all rows share one
    // test.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TeamSettings s = choose_team_settings(c.route, c.processors, c.load, c.user);
        EXPECT_EQ(s.team_size, c.team_size);
        EXPECT_EQ(s.wait_policy, c.wait_policy);
        EXPECT_EQ(s.spin_count, c.spin_count);
        EXPECT_EQ(s.team_spin_us, c.team_spin_us);
        EXPECT_EQ(s.need_restart(), c.restart);
    }
}

// The load must be present and non-negative. No upper bound is checked, since a busy machine may
// exceed its processor count.
TEST(TeamSettings, MachineLoadIsReadWhereTheSystemGivesIt) {
    const std::optional<double> load = machine_load();
    ASSERT_TRUE(load.has_value());
    EXPECT_GE(*load, 0.0);
}

}  // namespace

#endif
