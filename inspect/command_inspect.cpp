/*
 * Runs the inspect command. It parses the options, keeps the edits file apart from the input, and
 * restarts with the team settings. It then merges an existing edits file, decides every group of
 * the recording, and serves the review page until Ctrl-C. Unsaved edits are then written aside,
 * and the new lines are named on standard error.
 */
#include "inspect/command_inspect.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <iostream>

#include "cli/command_progress.h"
#include "cli/edits_file.h"
#include "cli/option_table.h"
#include "cli/output_clash.h"
#include "cli/session_edits.h"
#include "cli/team_settings.h"
#include "inspect/review_server.h"
#include "media/interrupt.h"

// Handed to posix_spawnp so that xdg-open gets this process's environment.
extern char** environ;

std::string inspect_help() {
    return "usage: varnelo inspect INPUT [--edits FILE] [--port N] [options]\n"
           "\n"
           "Decides the whole recording as decimate does, then serves a review page on\n"
           "this machine only (127.0.0.1) and prints its address with a random token:\n"
           "a timeline of every group, the doubtful ones in lists, each group's frames\n"
           "with their measures, and edits by key or click (move a drop, make a\n"
           "stretch film or video, choose a field match, change a setting), decided\n"
           "again at once.  Save writes the edits file, which decimate, preview and\n"
           "tune read with --edits.  Ctrl-C ends it; unsaved edits go to FILE~.\n"
           "\n"
           "options:\n"
           "  --edits FILE           the edits file: read first when it exists, written by\n"
           "                         Save (default: INPUT.edits)\n"
           "  --port N               the port to listen on (default: a free one)\n"
           "  --open                 open the page in the browser (xdg-open)\n"
           "  --set ID=VALUE         change a setting, as for decimate:\n" +
           describe_settings("                           ") +
           "  --drop-mark FRAMES     the user's drop marks, as in decimate\n" + field_order_help() +
           common_options_help("no progress line") +
           "\n"
           "exit status: 0 ended with Ctrl-C, 1 unreadable or broken input, 2 wrong usage.\n";
}

InspectOptions parse_inspect_args(int argc, char** argv, int first) {
    InspectOptions o;
    for (ArgWalker args(argc, argv, first, "inspect", inspect_help()); !args.done();) {
        args.next();
        const std::string& name = args.name();
        if (name == "--edits") {
            take_once(o.edits_path, args.value(), "--edits");
        } else if (name == "--drop-marks") {
            throw UsageError("inspect: --edits FILE names the edits file to read and to save");
        } else if (take_session_option(args, o, "inspect")) {
            continue;
        } else if (name == "--port") {
            // The range check below also refuses 0, although 0 is the default meaning a free port.
            o.port = parse_frame_number(args.value(), "--port");
            if (o.port < 1 || o.port > 65535) throw UsageError("--port " + std::to_string(o.port) + ": 1 to 65535");
        } else if (name == "--open") {
            args.no_value();
            o.open_browser = true;
        } else {
            throw UsageError("inspect: unknown option " + name);
        }
    }
    // Returning before the input checks lets --help work without an input file.
    if (o.help) return o;
    if (!o.have_input) throw UsageError("inspect: no input file");
    if (o.edits_path.empty()) {
        // A pipe has no name to derive the default from. An input of rec.y4m gives rec.y4m.edits.
        if (o.input == "-") throw UsageError("inspect: an input from a pipe needs --edits FILE");
        o.edits_path = o.input + ".edits";
    }
    return o;
}

namespace {

// The child is not waited for. A failed start only prints a message, and the review goes on.
void open_in_browser(const std::string& address) {
    const char* args[] = {"xdg-open", address.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(args), environ) != 0)
        std::cerr << "varnelo: cannot start xdg-open; open the address by hand\n";
}

// The lines of `now` that `saved` has not, one line.
std::string unsaved_lines(const ReviewEdits& saved, const ReviewEdits& now) {
    // Both edit sets are rendered as edits-file text and compared line by line.
    const std::string before = edits_text(edits_file_of(saved), {});
    std::string lines;
    std::size_t start = 0;
    const std::string after = edits_text(edits_file_of(now), {});
    int count = 0;
    while (start < after.size()) {
        const std::size_t end = after.find('\n', start);
        const std::string line = after.substr(start, end - start);
        // A line counts as unsaved unless it is the saved text's first line or stands whole
        // between two newlines in it.
        if (before.find(line + "\n") != 0 && before.find("\n" + line + "\n") == std::string::npos) {
            // Only the first six lines are named. Nine new lines, for example, show six and then
            // "; and 3 more".
            if (++count <= 6) lines += (lines.empty() ? "" : "; ") + line;
        }
        start = end + 1;
    }
    if (count > 6) lines += "; and " + std::to_string(count - 6) + " more";
    // When no line is new but the history is unsaved, the difference can only be removed lines.
    return lines.empty() ? "edits removed" : lines;
}

}  // namespace

int run_inspect_command(int argc, char** argv, int first) {
    InspectOptions o = parse_inspect_args(argc, argv, first);
    if (o.help) {
        std::cout << inspect_help();
        return 0;
    }
    // The edits file is read and written again by Save: it must not be the
    // recording, but replacing it is the point.
    check_files_apart("inspect", {{"", o.input, FileRole::input}, {"--edits", o.edits_path, FileRole::output}});
    restart_with_team_settings(argv);  // before any file or pipe is read
    struct stat st;
    // The edits file is read only when it already exists; otherwise the review starts with no
    // edits.
    if (::stat(o.edits_path.c_str(), &st) == 0) add_edits(read_edits_file(o.edits_path, "--edits"), o);
    FilterSession session(o.input, o.field_order);
    prepare_session_with_edits(session, o);
    ReviewSession review(session, o, o.edits_path);
    review.decide_all(!o.quiet);
    ReviewServer server(review, o.port, ViewOptions{});
    // The address goes to standard output, flushed at once, while all messages go to standard
    // error.
    std::cout << server.address() << std::endl;
    if (!o.quiet) std::cerr << "varnelo: the review of " << o.input << " is at the address above; Ctrl-C ends it\n";
    if (o.open_browser) open_in_browser(server.address());
    server.serve();
    clear_interrupt();  // Ctrl-C is how a review ends
    if (review.history().unsaved()) {
        // The lines are named before save_unsaved_aside runs, comparing against the last saved
        // edits.
        const std::string named = unsaved_lines(review.history().saved(), review.edits());
        const std::string aside = review.save_unsaved_aside();
        std::cerr << "varnelo: unsaved edits (" << named << ") saved to " << aside << "\n";
    }
    // A review ends only through Ctrl-C, which the help lists as exit status 0.
    return 0;
}
