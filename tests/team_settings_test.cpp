// The team settings a run gets: by the route and the processors when the
// user set nothing, and the user's own settings kept (the row team's spin
// then follows the user's wait policy of the OpenMP team).
#ifdef VARNELO_HAVE_CLI

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "cli/team_settings.h"

namespace {

using Value = std::optional<std::string>;
const Value UNSET;

struct Case {
    const char* what;
    TeamRoute route;
    int processors;
    UserTeamVariables user;
    Value team_size, wait_policy, team_spin_us;
    bool restart;
};

TEST(TeamSettings, ChoiceByRouteProcessorsAndTheUsersVariables) {
    const TeamRoute alone = TeamRoute::filter_alone, encoder = TeamRoute::beside_encoder;
    const Case cases[] = {
        {"filter alone, eight processors", alone, 8, {}, "6", "passive", "100", true},
        {"beside an encoder", encoder, 8, {}, "6", "passive", "0", true},
        {"two processors: a team of one", alone, 2, {}, "1", "passive", "100", true},
        {"one processor", encoder, 1, {}, "1", "passive", "0", true},
        {"user's team size kept", alone, 8, {"3", UNSET, UNSET, UNSET}, UNSET, "passive", "100", true},
        {"user's policy: active spins the row team too",
         encoder,
         8,
         {UNSET, "ACTIVE", UNSET, UNSET},
         "6",
         UNSET,
         "10000000",
         true},
        {"user's policy: passive", alone, 8, {UNSET, "passive", UNSET, UNSET}, "6", UNSET, "0", true},
        {"user's spin count, in microseconds", alone, 8, {UNSET, UNSET, "300000", UNSET}, "6", UNSET, "1000", true},
        {"spin count before policy", alone, 8, {UNSET, "active", "0", UNSET}, "6", UNSET, "0", true},
        {"an unreadable spin count: the route's", encoder, 8, {UNSET, UNSET, "many", UNSET}, "6", UNSET, "0", true},
        {"an unknown policy: the route's", alone, 8, {UNSET, "sometimes", UNSET, UNSET}, "6", UNSET, "100", true},
        {"everything set: no restart", alone, 8, {"4", "passive", UNSET, "25"}, UNSET, UNSET, UNSET, false},
        {"the row team's spin alone needs no restart",
         alone,
         8,
         {"4", "active", UNSET, UNSET},
         UNSET,
         UNSET,
         "10000000",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TeamSettings s = choose_team_settings(c.route, c.processors, c.user);
        EXPECT_EQ(s.team_size, c.team_size);
        EXPECT_EQ(s.wait_policy, c.wait_policy);
        EXPECT_EQ(s.team_spin_us, c.team_spin_us);
        EXPECT_EQ(s.need_restart(), c.restart);
    }
}

}  // namespace

#endif
