/*
 * Builds the run report for a decimate run in two steps that write into the one shared
 * run_report() object. report_decimate_call records the input, outputs, settings and edits asked
 * for. report_decimate_result later adds frame counts, rates, film and video stretches, the
 * settings the filter holds, the field order and the save's timing beside them. Outputs not asked
 * for and values not known are written as JSON null rather than left out, so the keys stay the
 * same from run to run.
 */
#include "cli/decimate_report.h"

#include "cli/run_report.h"
#include "fieldmatch/field_order_detection.h"

namespace {

// An empty path means that output was not asked for; the key is kept with null.
nlohmann::json optional_path(const std::string& path) { return path.empty() ? nlohmann::json() : nlohmann::json(path); }

nlohmann::json stretch_json(int first, int last, const char* kind) {
    return {{"first", first}, {"last", last}, {"kind", kind}};
}

// The range as stretches of film and video, in order.
nlohmann::json stretches_json(const DecimateResult& result) {
    // Fills the gaps between video stretches with film. Example: first 0, last 99 and one video
    // stretch 20..29 give film 0-19, video 20-29, film 30-99. The strict > test means that a video
    // stretch at `next` adds no empty film stretch before it.
    nlohmann::json list = nlohmann::json::array();
    int next = result.first;
    for (const VideoStretch& video : result.video_stretches) {
        if (video.first > next) list.push_back(stretch_json(next, video.first - 1, "film"));
        list.push_back(stretch_json(video.first, video.last, "video"));
        next = video.last + 1;
    }
    if (next <= result.last) list.push_back(stretch_json(next, result.last, "film"));
    return list;
}

nlohmann::json held_settings(FilterSession& session) {
    nlohmann::json held = nlohmann::json::object();
    const FILTER* fp = session.filter();
    // Reads each value back from the filter's track or check table, so the report shows what the
    // filter holds after its own rules, which may differ from settings_given.
    for (const SettingId& s : setting_ids()) held[s.id] = s.is_track ? fp->track[s.index] : fp->check[s.index];
    return held;
}

double rate_of(const Y4mHeader& header) { return header.frames_per_second(); }

}  // namespace

void report_decimate_call(const DecimateOptions& o) {
    RunReport& report = run_report();
    report["command"] = "decimate";
    report["input"] = o.input;
    report["outputs"] = {{"video", o.output},
                         {"log", optional_path(o.log)},
                         {"measure_log", optional_path(o.measure_log)},
                         {"timecodes", optional_path(o.choices.timecodes)}};
    report["settings_given"] = settings_json(o.settings);
    nlohmann::json edits = {{"drop_marks", frame_lists_json(o.drop_marks)}, {"tuned", o.tuned}};
    // A range given without an end (last < 0) reports its last frame as null.
    edits["range"] =
        o.range ? nlohmann::json{{"first", o.range->first},
                                 {"last", o.range->last < 0 ? nlohmann::json() : nlohmann::json(o.range->last)}}
                : nlohmann::json();
    report["edits"] = edits;
    report["vfr_min_groups"] = o.vfr_min_groups > 0 ? nlohmann::json(o.vfr_min_groups) : nlohmann::json();
}

void report_decimate_result(FilterSession& session, const DecimateResult& result, bool vfr) {
    RunReport& report = run_report();
    report["frames"] = {{"first", result.first},
                        {"last", result.last},
                        {"in", result.frames_in},
                        {"out", result.frames_out},
                        {"film_out", vfr ? result.film_frames_out : result.frames_out},
                        {"video_in", result.video_frames_in},
                        {"video_out", result.video_frames_out}};
    const double film = rate_of(result.output_header);
    // The source rate is the output rate times 5/4. Example: film 24000/1001 ≈ 23.976 gives ≈
    // 29.97. A rate of zero or less reports null for both.
    const double source = film * 5 / 4;
    report["rates"] = {{"source", source > 0 ? nlohmann::json(source) : nlohmann::json()},
                       {"film", film > 0 ? nlohmann::json(film) : nlohmann::json()},
                       {"variable", vfr}};
    report["stretches"] = stretches_json(result);
    nlohmann::json without = nlohmann::json::array();
    for (const VideoStretch& run : result.runs_without_repeat)
        without.push_back({{"first", run.first}, {"last", run.last}});
    report["runs_without_repeat"] = without;
    report["settings"] = held_settings(session);
    // The key is written only when the host has made a field order choice.
    if (const auto fields = session.host().field_order_choice())
        report["field_order"] = {{"order", field_order_text(fields->order)},
                                 {"origin", field_order_origin_text(fields->origin)}};
    report["timings"]["save_seconds"] = result.seconds;
    report["timings"]["frames_per_second"] = result.frames_per_second();
}
