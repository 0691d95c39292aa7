/*
 * Runs the tune command: it parses the options, tunes a prepared filter session over a range of
 * frames, and prints or writes the chosen setting, its cadence drop marks, a plot and the
 * stretches of video. tune_session is the core that decimate --tuned and the demo share. It pins
 * the settings the user fixed and installs a picture observer, so that the search's measuring pass
 * also feeds a PairChangeMeter. After run_tune it replaces the result's video runs with the
 * meter's cadence runs and removes cadence marks in groups that hold video. The observer is
 * removed on every exit, and reading restarts so that later passes begin again from the range's
 * first frame.
 */
#include "cli/tune_command.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <stdexcept>

#include "cli/cadence_evidence.h"
#include "cli/command_interrupt.h"
#include "cli/command_notes.h"
#include "cli/command_progress.h"
#include "cli/command_session.h"
#include "cli/drop_marks_file.h"
#include "cli/edits_file.h"
#include "cli/hybrid_schedule.h"
#include "cli/run_files.h"
#include "cli/run_report.h"
#include "cli/session_edits.h"
#include "cli/team_settings.h"
#include "media/output_file.h"
#include "tune/tune_plot.h"
#include "tune/tune_report.h"

namespace {

// The filter leaves this much of the picture out of its measures on each side.
constexpr int FILTER_MARGIN_PERCENT = 3;
// The tuner's pass measures the pairs in frame order, and the pictures the
// block shift tests ask for are those the pass has just brought in.
constexpr std::size_t TUNE_PICTURES_KEPT = 4;

// The progress of a tune on standard error, when it is a terminal: the
// measuring pass, then the settings.
class TuneProgress {
public:
    // Drawing needs both the caller's wish and a terminal on standard error, so a redirected run
    // writes no carriage returns or escape codes into a log.
    explicit TuneProgress(bool enabled) : enabled_(enabled && isatty(STDERR_FILENO)) {}
    // Clears a line still on screen when the tune leaves early, whatever the reason.
    ~TuneProgress() { finish(); }
    void update(const char* what, int done, int total) {
        // The interrupt is checked on every call, drawn or not, so a quiet run still stops at each
        // progress call of the pass and the search.
        check_interrupt();
        if (!enabled_) return;
        const auto now = Clock::now();
        // Stages are told apart by pointer, so each caller passes the same literal every time; a
        // new stage restarts the clock its estimate counts from.
        if (what != stage_) stage_ = what, stage_start_ = now;
        // At most four redraws a second. Since last_draw_ starts at construction, nothing shows in
        // the first quarter second.
        if (now - last_draw_ < std::chrono::milliseconds(250)) return;
        last_draw_ = now;
        const double seconds = std::chrono::duration<double>(now - stage_start_).count();
        // Time left assumes the pace so far holds: 10 s for 20 of 100 done gives 10 × 80 / 20 = 40
        // s. With nothing done yet it shows zero rather than divide by zero.
        const double left = done > 0 ? seconds * (total - done) / done : 0;
        // \r\033[K returns to the start of the line and clears it, so each draw overwrites the one
        // before.
        std::fprintf(stderr, "\r\033[K%s %d of %d  %s left", what, done, total, format_duration(left).c_str());
        std::fflush(stderr);
        shown_ = true;
    }
    void finish() {
        if (shown_) std::fputs("\r\033[K", stderr), std::fflush(stderr);
        shown_ = false;
    }

private:
    using Clock = std::chrono::steady_clock;
    bool enabled_;
    bool shown_ = false;
    const char* stage_ = nullptr;
    Clock::time_point stage_start_ = Clock::now(), last_draw_ = Clock::now();
};

// The result of a tune with nothing to judge (a video without frames): the
// settings stay as they are, as a save of no frames leaves them.
TuneResult untuned_result(FilterSession& session) {
    TuneResult r;
    // The baseline is the setting the filter holds now, and the choice is that same setting, so
    // applying this result changes nothing.
    r.baseline.setting = current_tune_setting(session.filter());
    r.chosen = r.baseline;
    return r;
}

// Every pair of first..last where it changes most, with the level of the
// noise the cadence's evidence finds about it (its group's, judged in order).
std::vector<PairLook> pair_looks(const PairChangeMeter& meter, int first, int last) {
    // One evidence object runs over all groups in order, so each group's noise is judged after the
    // groups before it.
    CadenceEvidence evidence;
    std::vector<PairLook> looks;
    // Groups of five count from first; the last group may reach past last.
    for (int group = first; group <= last; group += 5) {
        std::array<PairChange, 5> changes{};
        bool measured = true;
        for (int p = 0; p < 5; ++p) {
            const std::optional<PairChange> change = meter.change(group + p);
            // A group counts as measured only when all five of its pairs are; one missing pair
            // gives the whole group the noise floor.
            measured = measured && change.has_value();
            if (change) changes[static_cast<std::size_t>(p)] = *change;
        }
        const double noise = measured ? evidence.judge(changes).noise : CADENCE_NOISE_FLOOR;
        // Pair n compares frames n and n + 1, so pairs stop before last: first = 0 and last = 12
        // give groups 0, 5 and 10 and looks for pairs 0..11, twelve in all.
        for (int p = 0; p < 5 && group + p < last; ++p) {
            const std::optional<PairChange> change = meter.change(group + p);
            // A peak of -1 marks a pair the meter has no change for.
            looks.push_back({change ? change->peak : -1.0, noise});
        }
    }
    return looks;
}

}  // namespace

// The parts built by the shared helpers put their options between --edits and --plot.
std::string tune_help() {
    return "usage: varnelo tune INPUT [options]\n"
           "\n"
           "Chooses the filter's settings for INPUT (a recording FFmpeg's libraries read, or\n"
           "a Y4M file) from the clip alone.  Every setting of a grid of 3200 (mse_same -60\n"
           "-58 -55 -52 -48 -44 -42 -40 -38 -36; mse_diff -36 -32 -28 -24, not below\n"
           "mse_same; ssim_diff 0 80 87 95; small_motion 0 1 2 4 9; prefer_cycle and\n"
           "keep_cycle_on_panic 0 or 1) decides a save of the range with the filter's own\n"
           "code; the frame pairs are measured once.  Each setting is scored from the MSE of\n"
           "the frame pairs, smaller is better:\n"
           "  margin   for every dropped frame, how much more it differs from the kept frames\n"
           "           beside it than the closest pair of its group does, in dB\n"
           "  changes  neighbouring groups of five that drop at different positions\n"
           "  gap      the typical cost of one wrong drop: median dB of the four larger pairs\n"
           "           of every five minus median dB of the smallest\n"
           "  objective = margin + gap x changes; ties go to the setting closest to the\n"
           "  defaults.\n"
           "Prints the chosen setting as --set arguments and as the values to set in the\n"
           "editor, its figures beside those of the defaults, and the five runners-up.\n"
           "Where a group of five shows several repeats (held drawings, stills, fades) and\n"
           "the chosen setting drops another copy than the film's cadence calls for, it\n"
           "proposes a drop mark on the frame the cadence repeats (the phase is read from\n"
           "the groups of the stretch that show it, before and after): printed as a\n"
           "--drop-mark list with every stretch of film, and applied by decimate --tuned.\n"
           "Where the chosen setting drops a frame that differs from both its neighbours where\n"
           "the picture changes most while a pair of its group shows one picture twice (a\n"
           "small object moving over a still picture, a cut into video after held drawings),\n"
           "it proposes a mark on the copy as well.\n"
           "\n"
           "options:\n"
           "  --range FIRST:LAST     judge a save of frames FIRST..LAST only (from 0, LAST\n"
           "                         included; FIRST: runs to the end); groups of five count\n"
           "                         from FIRST\n"
           "  --set ID=VALUE         fix a setting: it is not searched (as in decimate; any\n"
           "                         setting, also those outside the grid)\n"
           "  --drop-mark FRAMES     the user's drop marks, as in decimate\n"
           "  --edits, --drop-marks FILE\n"
           "                         the edits file, as in decimate\n" +
           field_order_help() + afs_help() + report_help() +
           "  --plot FILE.png        plot the MSE in dB and the SSIM of every frame pair with\n"
           "                         the chosen levels, and the frames dropped\n"
           "  --marks-out FILE       write the drop marks that keep the cadence to FILE, for\n"
           "                         --drop-marks\n" +
           overwrite_help() + common_options_help("no progress line") +
           "\n"
           "'varnelo decimate' and 'varnelo preview' tune first in the same way and use the\n"
           "choice (unless given --plugin-defaults).\n"
           "exit status: 0 done, 1 unreadable or broken input or unwritable plot, 2 wrong usage,\n"
           "130 interrupted (143 by SIGTERM).\n";
}

TuneCommandOptions parse_tune_args(int argc, char** argv, int first) {
    TuneCommandOptions o;
    for (ArgWalker args(argc, argv, first, "tune", tune_help()); !args.done();) {
        args.next();
        const std::string& name = args.name();
        // Options shared with the other session commands are taken first, so only tune's own
        // options reach the checks below.
        if (take_session_option(args, o, "tune")) continue;
        if (name == "--range") {
            o.range = parse_frame_range(args.value(), "--range");
        } else if (name == "--marks-out") {
            // A repeated --marks-out keeps the last name. An empty one is refused because an empty
            // name means no marks file in these options.
            o.marks_out = args.value();
            if (o.marks_out.empty()) throw UsageError("--marks-out needs a file name");
        } else if (name == "--plot") {
            take_once(o.plot, args.value(), "--plot");
            if (o.plot.empty()) throw UsageError("--plot needs a file name");
        } else {
            throw UsageError("tune: unknown option " + name);
        }
    }
    // Help needs no input file, so it returns before that check.
    if (o.help) return o;
    if (!o.have_input) throw UsageError("tune: no input file");
    return o;
}

TuneResult tune_session(FilterSession& session, const std::optional<FrameRange>& range,
                        const std::vector<SettingChange>& given, bool progress) {
    const FrameSpan frames = session.frames_to_save(range);
    // With no frames to save, the current setting is returned without a search or a pass over the
    // video.
    if (frames.empty()) return untuned_result(session);

    TuneOptions options;
    const TuneSetting held = current_tune_setting(session.filter());
    // Each given setting that is a tuning dimension is pinned at the value the filter holds now,
    // which already includes the user's settings. Settings outside the grid pin nothing.
    for (const SettingChange& change : given)
        for (int k = 0; k < TUNE_DIMENSIONS; ++k)
            if (change.id == tune_dimensions()[k].id) options.pins.value[k] = held.value[k];

    TuneProgress line(progress);
    // Both callbacks share one line; the stage name tells the measuring pass from the search over
    // settings.
    options.measure_progress = [&](int done, int total) { line.update("measuring pair", done, total); };
    options.progress = [&](int done, int total) { line.update("setting", done, total); };
    // The pictures the filter sees, measured beside it: the video stretches
    // are found by the cadence's evidence, as decimate --vfr finds them.
    PairChangeMeter meter(FILTER_MARGIN_PERCENT, TUNE_PICTURES_KEPT);
    // The search asks for looks by frame range. They come from this meter, which the observer
    // below fills during the measuring pass.
    options.pair_looks = [&](int first, int last) { return pair_looks(meter, first, last); };
    // Where the save reads the session's own meter (the whole picture, for
    // its film and video), that meter sees the pass too, so that the save
    // need not measure it again.
    PairChangeMeter* save_meter = session.save_reads_pair_changes() ? &session.pair_changes() : nullptr;
    // Every picture the host makes automatically during the tune goes to the tune's meter, and
    // also to the session's meter when the save will read it.
    session.host().set_auto_picture_observer([&](int frame, const PIXEL_YC* image, int stride, int w, int h) {
        meter.observe(frame, image, stride, w, h);
        if (save_meter) save_meter->observe(frame, image, stride, w, h);
    });
    // Declared after the meter, the progress line and the lambdas, it is destroyed before them. On
    // return or exception alike, the host therefore drops the observer before the meter it writes
    // to goes away.
    struct ObserverReset {
        EditorHost& host;
        ~ObserverReset() { host.set_auto_picture_observer({}); }
    } observer_reset{session.host()};
    TuneResult r;
    try {
        r = run_tune(session.host(), session.filter(), frames.first, frames.last, options);
    } catch (const std::invalid_argument& e) {
        throw UsageError(e.what());
    }
    // The line is cleared before the video is checked, so any message that follows starts on a
    // clean line.
    line.finish();
    session.check_video();
    // The measuring pass read the range to its end; what comes next (the
    // save of decimate, the frames of a preview) reads from its own first
    // frame in order again, rather than one frame at a time behind the
    // reading, each from its key frame.
    session.video().restart_reading();
    // The filter's runs are copied first. They serve only as the test handed to
    // cadence_video_runs, whose result then replaces them in r.
    const std::vector<std::pair<int, int>> filter_runs = r.runs_without_repeat;
    r.runs_without_repeat = cadence_video_runs(meter, frames.first, frames.last, [&](int group) {
        for (const auto& [first, last] : filter_runs)
            if (group >= first && group <= last) return true;
        return false;
    });
    // Video has no cadence to keep: a mark in a group that holds any of it
    // would only drop a picture of it (where --vfr keeps video whole, too).
    std::vector<int>& marks = r.cadence.frames;  // of the range
    // Marks are offsets into the range, and the group is placed from r.first. For example, r.first
    // = 100 and offset 7 give group 105..109, which holds video when a run such as 108..200
    // overlaps it.
    const auto holds_video = [&](int offset) {
        const int group = r.first + offset - offset % 5;
        for (const auto& [first, last] : r.runs_without_repeat)
            if (group <= last && group + 4 >= first) return true;
        return false;
    };
    marks.erase(std::remove_if(marks.begin(), marks.end(), holds_video), marks.end());
    return r;
}

std::string video_stretch_lines(const TuneResult& r, const Y4mHeader& header, const EditorHost& host) {
    // A header without a rate is read as 30000/1001 frames a second.
    const double rate = header.frames_per_second() > 0 ? header.frames_per_second() : 30000.0 / 1001;
    std::string lines;
    int count = 0;
    for (const auto& [first, last] : r.runs_without_repeat) {
        // Only runs of at least DEFAULT_VFR_MIN_GROUPS whole groups are listed; shorter ones are
        // passed over silently.
        if (last - first + 1 < 5 * DEFAULT_VFR_MIN_GROUPS) continue;
        char line[120];
        // What decimate --vfr makes of it: interlaced video a picture per field.
        const std::string kind = video_kind(host, first, last);
        // Seconds are frames over rate: frames 0-299 at 30000/1001 give 10.0 s. A line longer than
        // the buffer is cut short by snprintf.
        std::snprintf(line, sizeof line, "  frames %d-%d (%.1f s, %s)\n", first, last, (last - first + 1) / rate,
                      (kind == "60i" ? "60i video at 60p" : kind + " video").c_str());
        lines += line;
        ++count;
    }
    // When no run is long enough, the heading alone says none.
    if (count == 0) return "video stretches: none\n";
    return "video stretches (" + std::to_string(DEFAULT_VFR_MIN_GROUPS) +
           " or more groups in a row without a repeat at the level of the noise; decimate --vfr keeps them whole at "
           "the source's rate):\n" +
           lines;
}

void apply_tuned_setting(FilterSession& session, const TuneResult& r) {
    apply_tune_setting(session.host(), session.filter(), r.chosen.setting);
    for (int frame : cadence_mark_frames(r)) session.host().set_drop_mark(frame, true);
}

void write_cadence_marks(const TuneResult& r, const std::string& input, const std::string& path) {
    // The comment lines name the input and the --set arguments the marks were found with.
    std::vector<std::string> comments = {"drop marks that keep the cadence, proposed by varnelo tune for " + input,
                                         "with " + tune_set_arguments(r.chosen.setting),
                                         "frames from 0, one per line or comma-separated; read with --drop-marks"};
    write_drop_marks_file(path, comments, cadence_mark_frames(r));
}

int run_tune_command(int argc, char** argv, int first) {
    TuneCommandOptions o = parse_tune_args(argc, argv, first);
    // Help is printed and the command ends before reports, files or the input are touched.
    if (o.help) {
        std::cout << tune_help();
        return 0;
    }
    set_notes_quiet(o.quiet);
    start_reports(o);
    RunReport& report = run_report();
    report["command"] = "tune";
    report["input"] = o.input;
    // An output that was not asked for is recorded as null in the report.
    report["outputs"] = {{"plot", o.plot.empty() ? nlohmann::json() : nlohmann::json(o.plot)},
                         {"drop_marks", o.marks_out.empty() ? nlohmann::json() : nlohmann::json(o.marks_out)}};
    report["settings_given"] = settings_json(o.settings);
    report["edits"] = {{"drop_marks", frame_lists_json(o.drop_marks)}};
    restart_with_team_settings(argv);  // before any file or pipe is read
    std::vector<NamedFile> files = session_inputs(o);
    // The outputs join the inputs, so guard_run_files sees every file name the run uses, with the
    // option each came from.
    files.insert(files.end(), {{"--plot", o.plot}, {"--marks-out", o.marks_out}, {"--json", o.json}});
    guard_run_files("tune", files, o.overwrite);
    read_edits_files(o);
    FilterSession session(o.input, o.field_order);
    prepare_session_with_edits(session, o);
    // The progress line shows unless --quiet is given.
    const TuneResult r = tune_session(session, o.range, o.settings, !o.quiet);
    OutputBatch outputs;
    if (!o.plot.empty()) write_tune_plot(r, o.input, o.plot);
    if (!o.marks_out.empty()) write_cadence_marks(r, o.input, o.marks_out);
    outputs.commit_all();
    report["tuned"] = {{"first", r.first},
                       {"last", r.last},
                       {"set", tune_set_arguments(r.chosen.setting)},
                       {"cadence_drop_marks", cadence_mark_frames(r)}};
    // With --json -, the run ends here and prints nothing more to standard output.
    if (o.json == "-") return 0;
    std::cout << tune_report(r, o.input) << "\n" << video_stretch_lines(r, session.header(), session.host());
    if (!o.plot.empty()) std::cout << "\nplot: " << o.plot << "\n";
    if (!o.marks_out.empty()) std::cout << "drop marks: " << o.marks_out << "\n";
    return 0;
}
