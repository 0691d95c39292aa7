/*
 * Runs the demo command: it parses the options, creates the directory and checks all six file
 * paths with guard_run_files before writing any of them, writes the synthetic clip, saves it
 * through the filter with a decision log, scores the kept frames against the clip's known
 * pictures, draws a preview at the cut, and then passes the same session and score to
 * run_tuned_demo. The report text goes to a stream that is thrown away under -q, so only errors
 * reach the terminal. The OutputBatch is committed after the tuned run, and only then is the tuned
 * report printed.
 */
#include "cli/command_demo.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "cli/command_decimate.h"
#include "cli/command_notes.h"
#include "cli/command_options.h"
#include "cli/command_preview.h"
#include "cli/demo_clip.h"
#include "cli/run_files.h"
#include "cli/team_settings.h"
#include "cli/tune_demo.h"
#include "core/settings.h"
#include "media/media_error.h"
#include "media/output_file.h"

std::string demo_help() {
    return "usage: varnelo demo [-o DIR]\n"
           "\n"
           "Generates a synthetic telecined clip (photo-like content: a slow pan, a still\n"
           "stretch, the pan again, and a cut to a second scene that breaks the cadence;\n"
           "one repeated frame in every five), decimates it with the default settings, and\n"
           "reports the film pictures lost and the repeats kept against the clip's truth,\n"
           "and the speed.  Files in DIR (default out/demo): demo_input.y4m,\n"
           "demo_output.y4m, demo_decisions.csv and demo_preview.png (the group at the\n"
           "cut with the judgement table).  Then it chooses the settings for the clip as\n"
           "'varnelo tune' does, decimates again with them and reports the same figures:\n"
           "demo_output_tuned.y4m and demo_tune.png (the tune's plot).\n"
           "\n"
           "options:\n"
           "  -o, --output DIR       where the files go (default out/demo)\n" +
           overwrite_help() + common_options_help("print nothing but errors") +
           "\n"
           "exit status: 0 done, 1 DIR or its files cannot be written, 2 wrong usage,\n"
           "130 interrupted (143 by SIGTERM).\n";
}

DemoOptions parse_demo_args(int argc, char** argv, int first) {
    DemoOptions o;
    // Each pass takes one argument; a bare argument is refused at once, and a repeated -o keeps
    // the last directory given.
    for (ArgWalker args(argc, argv, first, "demo", demo_help()); !args.done();) {
        args.next();
        const std::string& name = args.name();
        if (!args.is_option())
            args.unexpected_argument();
        else if (name == "-h" || name == "--help")
            o.help = true;
        else if (name == "-o" || name == "--output")
            o.dir = args.value();
        else if (take_overwrite_option(name, o.overwrite))
            args.no_value();
        else if (name == "-q" || name == "--quiet")
            o.quiet = true;
        else if (name == "-v" || name == "--verbose")
            o.verbose = true;
        else
            throw UsageError("demo: unknown " + std::string(args.is_option() ? "option " : "argument ") + name);
    }
    // The default is not empty, so this catches only an -o given an empty string.
    if (o.dir.empty()) throw UsageError("demo: -o needs a directory");
    return o;
}

int run_demo_command(int argc, char** argv, int first) {
    const DemoOptions o = parse_demo_args(argc, argv, first);
    // Help is answered before the notes setting, the restart, the directory or any file is
    // touched, and it goes to standard output even under -q.
    if (o.help) {
        std::cout << demo_help();
        return 0;
    }
    set_notes_quiet(o.quiet);
    std::ostringstream discarded;
    // Under -q everything below is written into the string stream and dropped; errors still leave
    // as exceptions.
    std::ostream& out = o.quiet ? static_cast<std::ostream&>(discarded) : std::cout;
    // This comes after parsing, so --help and a usage error never reach the restart.
    restart_with_team_settings(argv);
    std::error_code error;
    // The error_code form reports failure instead of throwing, and a directory that already exists
    // is not an error.
    std::filesystem::create_directories(o.dir, error);
    if (error) throw media_error(o.dir, "cannot create the directory (" + error.message() + ")");
    const std::filesystem::path dir(o.dir);
    const std::string input = (dir / "demo_input.y4m").string();
    const std::string output = (dir / "demo_output.y4m").string();
    const std::string log = (dir / "demo_decisions.csv").string();
    const std::string png = (dir / "demo_preview.png").string();
    const std::string tuned_output = (dir / "demo_output_tuned.y4m").string();
    const std::string tune_plot = (dir / "demo_tune.png").string();
    guard_run_files("demo",
                    {{"-o", input}, {"-o", output}, {"-o", log}, {"-o", png}, {"-o", tuned_output}, {"-o", tune_plot}},
                    o.overwrite);

    const DemoClip clip = demo_clip();
    out << "varnelo demo: a synthetic telecined clip, " << clip.frame_count() << " frames of " << clip.width << "x"
        << clip.height << " at " << clip.fps_num << ":" << clip.fps_den << " fps showing " << clip.picture_count()
        << " film pictures\n"
        << "  a slow pan, a still stretch (frames " << clip.still_first << " to " << clip.still_last
        << "), the pan again, and a cut at frame " << clip.cut_frame << " that breaks the cadence\n"
        << std::flush;
    // The clip is written first: the rest reads it.  The files made from it
    // appear together at the end.
    write_demo_clip(clip, input);
    OutputBatch outputs;

    FilterSession session(input);
    // The judgement display draws only while editing, never into a save; on
    // from the start, it shows the save's own decisions in the preview.
    session.apply(SettingChange{"show_judgement", false, show_judgement, 1});
    // No range means every frame of the clip; progress is shown unless -q, and the default output
    // choices with vfr_min_groups 0 give a constant rate output.
    const DecimateResult result = decimate(session, std::nullopt, output, log, !o.quiet);
    // The score is computed from the edit frames the save wrote, not from the output file.
    const DemoScore score = score_decimation(clip, result.kept);
    const PreviewResult shown = preview(session, clip.cut_frame, png);

    char speed[64];
    // One decimal place; frames_per_second gives 0 when the save took no measurable time.
    std::snprintf(speed, sizeof speed, "%.1f", result.frames_per_second());
    // The output rate printed is the one in the header the save wrote; for example, 4/5 of a
    // 30000:1001 source is 24000:1001.
    out << "decimated with the default settings: " << result.frames_in << " frames in, " << result.frames_out
        << " frames out at " << result.output_header.fps_num << ":" << result.output_header.fps_den << " fps, " << speed
        << " frames per second\n"
        << "against the truth: film pictures lost: " << score.lost << " of " << score.pictures
        << ", repeats kept: " << score.repeats_kept << "\n"
        << "input clip:   " << input << "\n"
        << "output clip:  " << output << "\n"
        << "decision log: " << log << "\n"
        << "preview:      " << png << " (frame " << shown.frame
        << ", the first after the cut, with the table of its group)\n"
        << shown.table;
    // The tuned run's report is held as text so that it is printed only after the batch has
    // committed.
    const std::string tuned = run_tuned_demo(session, clip, score, tuned_output, tune_plot);
    outputs.commit_all();
    out << tuned;
    return 0;
}
