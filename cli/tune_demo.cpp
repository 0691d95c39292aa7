/*
 * Runs the demo's tuned pass. It tunes the whole clip with nothing pinned and progress shown, then
 * gives the filter the choice and its cadence marks and plots the tune. It then decimates into
 * output and scores the kept frames against the clip's truth, beside the defaults' score.
 */
#include "cli/tune_demo.h"

#include <cstdio>
#include <optional>

#include "cli/command_decimate.h"
#include "cli/command_session.h"
#include "cli/tune_command.h"
#include "tune/tune_plot.h"

std::string run_tuned_demo(FilterSession& session, const DemoClip& clip, const DemoScore& defaults,
                           const std::string& output, const std::string& plot) {
    const TuneResult r = tune_session(session, std::nullopt, {}, true);
    apply_tuned_setting(session, r);
    write_tune_plot(r, session.input_name(), plot);
    const DecimateResult result = decimate(session, std::nullopt, output, "", true);
    const DemoScore tuned = score_decimation(clip, result.kept);

    char line[400];
    // The time shown adds the measuring pass to the search. Text past 400 characters is cut off by
    // snprintf.
    std::snprintf(line, sizeof line,
                  "tuned with 'varnelo tune' (%d settings judged in %.1f s): %s\n"
                  "against the truth with the tuned setting: film pictures lost: %d of %d, repeats kept: %d "
                  "(defaults: %d lost, %d repeats kept)\n",
                  r.candidates, r.measure_seconds + r.search_seconds, tune_set_arguments(r.chosen.setting).c_str(),
                  tuned.lost, tuned.pictures, tuned.repeats_kept, defaults.lost, defaults.repeats_kept);
    return std::string(line) + "tuned output: " + output + "\n" + "tune plot:    " + plot + "\n";
}
