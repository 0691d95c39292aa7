#include "cli/command_preview.h"
#include "cli/session_edits.h"

#include <algorithm>
#include <iostream>

#include "cli/command_interrupt.h"
#include "cli/command_session.h"
#include "cli/output_clash.h"
#include "cli/team_settings.h"
#include "core/settings.h"
#include "decide/decision_cache.h"
#include "host/text_renderer.h"
#include "media/output_file.h"
#include "media/yc_rgb.h"
#include "output/png_writer.h"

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
           "\n"
           "options:\n"
           "  --frame N              the frame (from 0; required)\n"
           "  -o, --output FILE      the PNG picture (required)\n"
           "  --set ID=VALUE         change a setting, as for decimate:\n" +
           describe_settings("                           ") +
           "  --drop-mark FRAMES     the user's drop mark on these frames, e.g. 12,40-44\n"
           "  --edits, --drop-marks FILE\n"
           "                         the edits file, as in decimate\n" +
           field_order_help() +
           "  --quiet                do not print the table\n"
           "  -h, --help             this text\n"
           "\n"
           "exit status: 0 done, 1 unreadable or broken input or unwritable output,\n"
           "2 wrong usage.\n";
}

PreviewOptions parse_preview_args(int argc, char** argv, int first) {
    PreviewOptions o;
    for (ArgWalker args(argc, argv, first); !args.done();) {
        args.next();
        const std::string& name = args.name();
        if (take_session_option(args, o, "preview")) continue;
        if (name == "-o" || name == "--output") {
            take_once(o.output, args.value(), "-o");
        } else if (name == "--frame") {
            o.frame = parse_frame_number(args.value(), "--frame");
        } else {
            throw UsageError("preview: unknown option " + name);
        }
    }
    if (o.help) return o;
    if (!o.have_input) throw UsageError("preview: no input file");
    if (o.frame < 0) throw UsageError("preview: no frame (--frame N)");
    if (o.output.empty()) throw UsageError("preview: no output file (-o FRAME.png)");
    return o;
}

int preview_first_frame(int frame) { return std::max(0, group_start(frame) - 5 * PREVIEW_LEAD_GROUPS); }

PreviewResult preview(FilterSession& session, int frame, const std::string& png) {
    session.check_frame(frame, frame_option_text("--frame", frame));
    std::string font_problem;
    if (!text_font_ready(&font_problem)) throw MediaError("cannot draw the judgement table: " + font_problem);
    if (session.filter()->check[show_judgement] == 0)
        session.apply(SettingChange{"show_judgement", false, show_judgement, 1});

    PreviewResult result;
    result.frame = frame;
    result.first_shown = preview_first_frame(frame);
    for (int n = result.first_shown; n < frame; ++n) session.show(n);
    forget_drawn_text();
    const LargeBuffer<PIXEL_YC>& image = session.show(frame);
    result.table = last_drawn_text();
    if (result.table.empty())
        throw MediaError("frame " + std::to_string(frame) + ": the judgement table was not drawn");
    const HostGeometry g = session.host().geometry();
    const std::vector<std::uint8_t> rgb = yc_image_to_rgb(image.data(), g.max_w, g.w, g.h);
    check_interrupt();
    write_png_rgb(png, rgb.data(), g.w, g.h);
    return result;
}

int run_preview_command(int argc, char** argv, int first) {
    const PreviewOptions o = parse_preview_args(argc, argv, first);
    if (o.help) {
        std::cout << preview_help();
        return 0;
    }
    check_outputs_apart("preview", o.input, {{"-o", o.output}});
    restart_with_team_settings(argv);
    OutputBatch outputs;
    FilterSession session(o.input, o.field_order);
    prepare_session_with_edits(session, o);
    const PreviewResult result = preview(session, o.frame, o.output);
    outputs.commit_all();
    if (!o.quiet)
        std::cout << "varnelo: wrote " << o.output << ": frame " << result.frame << " (frames " << result.first_shown
                  << " to " << result.frame << " shown)\n"
                  << result.table;
    return 0;
}
