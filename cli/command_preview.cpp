/*
 * Runs the preview subcommand: it parses the arguments, opens a filter session with the user's
 * settings and edits, and by default tunes the settings as decimate does. It then shows the frames
 * leading up to N so that the drop cycle reaches N's group, and writes frame N as a PNG. The text
 * of the judgement table is captured while frame N is drawn, then printed and checked. The order
 * in run_preview_command matters: files are guarded and the edits are read only after the
 * team-settings restart, and the PNG is committed only after the frame was drawn.
 */
#include "cli/command_preview.h"

#include <algorithm>
#include <iostream>

#include "cli/command_interrupt.h"
#include "cli/command_notes.h"
#include "cli/command_session.h"
#include "cli/drop_marks_file.h"
#include "cli/edits_file.h"
#include "cli/run_files.h"
#include "cli/run_report.h"
#include "cli/session_edits.h"
#include "cli/team_settings.h"
#include "cli/tune_command.h"
#include "core/settings.h"
#include "decide/decision_cache.h"
#include "host/text_renderer.h"
#include "media/output_file.h"
#include "media/yc_rgb.h"
#include "output/png_writer.h"
#include "tune/tune_report.h"

// describe_settings gets a 27-space indent so its lines line up with the description column of the
// options around it.
std::string preview_help() {
    return "usage: varnelo preview INPUT --frame N -o FRAME.png [options]\n"
           "\n"
           "Reads INPUT (a recording FFmpeg's libraries read, or a Y4M file) and writes\n"
           "frame N as the editor shows it while you edit with the Varnelo filter's\n"
           "judgement display on: the frame as the filter outputs it, with the table of\n"
           "marks and decisions of its group of five drawn on it (MSE, SSIM, SCROLL, USER,\n"
           "DROP, PANIC).  Like a user stepping up to frame N, it first shows the frames\n"
           "from the start of the group two groups before N's group, so that the drop\n"
           "cycle of the groups before reaches N's group.  Groups count from frame 0.\n"
           "As decimate does by default, it first chooses the settings for the whole clip\n"
           "as 'varnelo tune' does and puts the drop marks that keep the cadence, so that\n"
           "the preview shows what decimate writes.\n"
           "\n"
           "options:\n"
           "  --frame N              the frame (from 0; required)\n"
           "  -o, --output FILE      the PNG picture (required)\n"
           "  --set ID=VALUE         change a setting, as for decimate:\n" +
           describe_settings("                           ") +
           "  --drop-mark FRAMES     the user's drop mark on these frames, e.g. 12,40-44\n"
           "  --edits, --drop-marks FILE\n"
           "                         the edits file, as in decimate\n" +
           field_order_help() + overwrite_help() + afs_help() + report_help() +
           "  --tuned                the default: the settings chosen for the clip, as in\n"
           "                         decimate (the values of --set kept)\n"
           "  --plugin-defaults      do not tune: the plug-in's defaults and --set\n" +
           common_options_help("do not print the table") +
           "\n"
           "exit status: 0 done, 1 unreadable or broken input or unwritable output,\n"
           "2 wrong usage, 130 interrupted (143 by SIGTERM).\n";
}

// Every argument goes to the options shared by all subcommands first. Only those it does not take
// are matched against preview's own options.
PreviewOptions parse_preview_args(int argc, char** argv, int first) {
    PreviewOptions o;
    TuningSwitches tuning;
    for (ArgWalker args(argc, argv, first, "preview", preview_help()); !args.done();) {
        args.next();
        const std::string& name = args.name();
        if (take_session_option(args, o, "preview")) continue;
        if (name == "-o" || name == "--output") {
            // Both spellings are recorded under "-o", so "-o a.png --output b.png" is rejected as
            // a second output.
            take_once(o.output, args.value(), "-o");
        } else if (name == "--frame") {
            o.frame = parse_frame_number(args.value(), "--frame");
        } else if (tuning.take(args)) {
        } else {
            throw UsageError("preview: unknown option " + name);
        }
    }
    // --help returns before the required checks and before tunes(), so "varnelo preview --help"
    // needs no input, frame or output and never reports clashing switches.
    if (o.help) return o;
    // Throws when both --tuned and --plugin-defaults were given.
    o.tuned = tuning.tunes("preview");
    if (!o.have_input) throw UsageError("preview: no input file");
    // o.frame stays -1 unless --frame was given, since parse_frame_number accepts only
    // non-negative numbers.
    if (o.frame < 0) throw UsageError("preview: no frame (--frame N)");
    if (o.output.empty()) throw UsageError("preview: no output file (-o FRAME.png)");
    return o;
}

// With groups of five counted from frame 0, frame 23's group starts at 20, so the first frame
// shown is 20 - 10 = 10. For frame 7 the group starts at 5 and 5 - 10 is clamped to 0.
int preview_first_frame(int frame) { return std::max(0, group_start(frame) - 5 * PREVIEW_LEAD_GROUPS); }

PreviewResult preview(FilterSession& session, int frame, const std::string& png) {
    session.check_frame(frame, frame_option_text("--frame", frame));
    std::string font_problem;
    // The font is checked before any frame is shown, so a missing font fails at once and not after
    // the whole walk.
    if (!text_font_ready(&font_problem)) throw MediaError("cannot draw the judgement table: " + font_problem);
    // Turns on the show_judgement check box only when it is off.
    if (session.filter()->check[show_judgement] == 0)
        session.apply(SettingChange{"show_judgement", false, show_judgement, 1});

    PreviewResult result;
    result.frame = frame;
    result.first_shown = preview_first_frame(frame);
    // The frames before N are shown in order, because each group's decision carries on the drop
    // position of the group before it.
    for (int n = result.first_shown; n < frame; ++n) session.show(n);
    // Clearing the recorded text here means the table comes only from drawing frame N, never from
    // a frame before it.
    forget_drawn_text();
    const LargeBuffer<PIXEL_YC>& image = session.show(frame);
    result.table = last_drawn_text();
    // An empty table means nothing was drawn with a picture while frame N was shown.
    if (result.table.empty())
        throw MediaError("frame " + std::to_string(frame) + ": the judgement table was not drawn");
    const HostGeometry g = session.host().geometry();
    // max_w is the row stride of the YC buffer, and w and h are the picture size that is written.
    const std::vector<std::uint8_t> rgb = yc_image_to_rgb(image.data(), g.max_w, g.w, g.h);
    // An interrupt during the walk ends the run here, before the PNG is written.
    check_interrupt();
    write_png_rgb(png, rgb.data(), g.w, g.h);
    return result;
}

int run_preview_command(int argc, char** argv, int first) {
    PreviewOptions o = parse_preview_args(argc, argv, first);
    if (o.help) {
        std::cout << preview_help();
        return 0;
    }
    set_notes_quiet(o.quiet);
    start_reports(o);
    RunReport& report = run_report();
    report["command"] = "preview";
    report["input"] = o.input;
    report["outputs"] = {{"picture", o.output}};
    report["settings_given"] = settings_json(o.settings);
    report["edits"] = {{"drop_marks", frame_lists_json(o.drop_marks)}};
    // The team-settings restart comes before anything below that reads or writes a file.
    restart_with_team_settings(argv);  // before any file or pipe is read
    std::vector<NamedFile> files = session_inputs(o);
    files.push_back({"-o", o.output});
    files.push_back({"--json", o.json});
    // The input, the picture and the report file are all checked against the overwrite policy
    // before the edits files are read.
    guard_run_files("preview", files, o.overwrite);
    read_edits_files(o);
    OutputBatch outputs;
    FilterSession session(o.input, o.field_order);
    prepare_session_with_edits(session, o);
    std::string settings_line;
    if (o.tuned) {
        // A --frame past the end fails here, before the long tuning pass starts.
        session.check_frame(o.frame, frame_option_text("--frame", o.frame));
        const TuneResult tuned = tune_session(session, std::nullopt, o.settings, !o.quiet);
        apply_tuned_setting(session, tuned);
        settings_line = tuned_settings_line(tuned);
    }
    const PreviewResult result = preview(session, o.frame, o.output);
    // The output batch is committed only once preview has returned without throwing.
    outputs.commit_all();
    report["frame"] = result.frame;
    report["frames_shown"] = {{"first", result.first_shown}, {"last", result.frame}};
    // With --json - the report goes to standard output, so the summary and the table are left out
    // to keep that stream for the report alone.
    if (!o.quiet && o.json != "-") {
        std::cout << "varnelo: wrote " << o.output << ": frame " << result.frame << " (frames " << result.first_shown
                  << " to " << result.frame << " shown)\n";
        if (!settings_line.empty()) std::cout << "varnelo: " << settings_line << "\n";
        std::cout << result.table;
    }
    return 0;
}
