/*
 * Runs the varnelo command from start to exit status. varnelo_main installs the signal and plug-in
 * message handlers and calls run_command, which maps each exception type to an exit status and a
 * one-line message. It then prints that message and has the run report record the status and
 * error. dispatch answers help and version itself, then tries the built-in commands and after them
 * the extra ones handed in, and throws UsageError for any other name. The error text "interrupted"
 * is what tells varnelo_main to print the interruption message instead of the usual one.
 */
#include "cli/command_main.h"

#include <unistd.h>

#include <iostream>
#include <new>
#include <string>

#include "cli/command_decimate.h"
#include "cli/command_demo.h"
#include "cli/command_interrupt.h"
#include "cli/command_notes.h"
#include "cli/command_options.h"
#include "cli/command_preview.h"
#include "cli/out_of_memory.h"
#include "cli/run_report.h"
#include "cli/tune_command.h"
#include "media/media_error.h"
#include "media/output_file.h"
#include "varnelo_version.h"

namespace {

const char MAIN_HELP[] =
    "usage: varnelo <command> [options]\n"
    "\n"
    "Turns telecined 30 fps video back into 24 fps film rate with the Varnelo filter,\n"
    "the very plug-in code the editor runs, driven by a small editor host of our own.\n"
    "\n"
    "commands:\n"
    "  decimate   INPUT -o FILM.mkv: drop the repeated frame of every group of five and\n"
    "             encode the rest with INPUT's sound (-o OUTPUT.y4m: raw video)\n"
    "  preview    INPUT --frame N -o FRAME.png: a frame with the filter's judgement table\n"
    "  tune       INPUT: choose the settings for this clip from the clip alone\n"
    "  demo       [-o DIR]: decimate a built-in synthetic telecined clip and report the result\n"
    "\n"
    "INPUT is a recording (transport stream, VOB, MKV, MP4, ...: whatever FFmpeg's\n"
    "libraries read) or a Y4M file.  'varnelo <command> --help' shows the options of a\n"
    "command.\n"
    "\n"
    "options:\n"
    "  -h, --help             this text\n"
    "  -V, --version          the version\n"
    "\n"
    "environment:\n"
    "  TMPDIR                 where an input from a pipe is copied first (default /tmp)\n"
    "  OMP_NUM_THREADS        the filter's worker threads (default: the processors\n"
    "                         available less two, for the reader and the writer)\n"
    "  OMP_WAIT_POLICY, GOMP_SPINCOUNT  how idle workers wait (default: about 100\n"
    "                         microseconds' spin on a quiet machine; passive, asleep\n"
    "                         at once, beside an encoder or when the load average is\n"
    "                         half the processors or more)\n";

// The main help with the extra commands listed before demo.
std::string main_help(const std::vector<ExtraCommand>& extra) {
    std::string help = MAIN_HELP;
    std::string lines;
    for (const ExtraCommand& c : extra) lines += c.help_line;
    // The extra help lines are joined as given and put just before the line starting "  demo ". If
    // that line is not found, they go at the end.
    const std::size_t demo = help.find("  demo ");
    return help.insert(demo == std::string::npos ? help.size() : demo, lines);
}

int dispatch(int argc, char** argv, const std::vector<ExtraCommand>& extra) {
    // With no command the help goes to standard error with the usage status; asked-for help goes
    // to standard output with status 0.
    if (argc < 2) {
        std::cerr << main_help(extra);
        return EXIT_USAGE;
    }
    const std::string command = argv[1];
    if (command == "-h" || command == "--help" || command == "help") {
        std::cout << main_help(extra);
        return 0;
    }
    if (command == "--version" || command == "-V") {
        std::cout << "varnelo " VARNELO_VERSION "\n";
        return 0;
    }
    // ArgWalker throws VersionAsked when a subcommand's options hold -V or --version, so "varnelo
    // decimate -V" prints the version and exits 0.
    try {
        if (command == "decimate") return run_decimate_command(argc, argv, 2);
        if (command == "preview") return run_preview_command(argc, argv, 2);
        if (command == "demo") return run_demo_command(argc, argv, 2);
        if (command == "tune") return run_tune_command(argc, argv, 2);
        // The built-in names are tested first, so an extra command with a built-in's name is never
        // run.
        for (const ExtraCommand& c : extra)
            if (command == c.name) return c.run(argc, argv, 2);
    } catch (const VersionAsked&) {
        std::cout << "varnelo " VARNELO_VERSION "\n";
        return 0;
    }
    std::string names = "decimate, preview, tune, demo";
    for (const ExtraCommand& c : extra) names += std::string(", ") + c.name;
    // Reached only when no command name matched; shown_argument shortens a long name in the
    // message.
    throw UsageError("unknown command '" + shown_argument(command) + "' (" + names + "); see varnelo --help");
}

// One line, whatever the message holds.
std::string one_line(std::string text) {
    // Newlines and carriage returns become spaces, so each message takes one line on standard
    // error and in the report.
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

// What an interrupted run leaves: no file (every file is renamed into place
// only at the end), but what it wrote in place to standard output, a pipe or
// a device stays there, incomplete.  On a terminal the line starts at the
// left edge, over the "^C" the terminal echoed.
std::string interrupted_message() {
    const std::vector<std::string> partial = incomplete_outputs();
    // On a terminal, the carriage return and the erase-line escape overwrite the echoed "^C". On a
    // pipe or a file they would only be stray bytes.
    std::string text = isatty(STDERR_FILENO) ? "\r\033[K" : "";
    text += "varnelo: interrupted; ";
    if (partial.empty()) return text + "no output written\n";
    // Outputs are joined with " and ": two of them read "A and B left incomplete; no file
    // written".
    for (std::size_t i = 0; i < partial.size(); ++i) text += (i == 0 ? "" : " and ") + partial[i];
    return text + " left incomplete; no file written\n";
}

}  // namespace

namespace {

// The run's status and its one-line message (empty when it succeeded).
int run_command(int argc, char** argv, const std::vector<ExtraCommand>& extra, std::string& error) {
    // The specific handlers come before std::exception so that, where these types derive from it,
    // each keeps its own exit status.
    try {
        return dispatch(argc, argv, extra);
    } catch (const UsageError& e) {
        error = one_line(e.what());
        return EXIT_USAGE;
    } catch (const MediaError& e) {
        error = one_line(e.what());
        return EXIT_INPUT_ERROR;
    } catch (const Interrupted&) {
        error = "interrupted";
        return interrupted_exit_status();
    } catch (const std::bad_alloc&) {
        if (interrupt_requested()) {  // frame-sized memory is refused once interrupted
            error = "interrupted";
            return interrupted_exit_status();
        }
        // Otherwise the message is built from the process's memory limits, with status 1.
        error = out_of_memory_message(process_memory_limits());
        return EXIT_INPUT_ERROR;
    } catch (const std::exception& e) {
        error = one_line(e.what());
        return EXIT_INPUT_ERROR;
    }
}

}  // namespace

int varnelo_main(int argc, char** argv, const std::vector<ExtraCommand>& extra) {
    install_interrupt_handlers();
    install_filter_message_handler();
    std::string error;
    int status = run_command(argc, argv, extra, error);
    // A successful run prints nothing here; only a failure with the text "interrupted" gets the
    // list of partial outputs.
    if (status != 0) std::cerr << (error == "interrupted" ? interrupted_message() : "varnelo: " + error + "\n");
    // The report is finished for failed runs too. A failure to write it turns status 0 into 1 but
    // leaves an earlier failing status as it was.
    try {
        run_report().finish(status, error);
    } catch (const std::exception& e) {
        std::cerr << "varnelo: " << one_line(e.what()) << "\n";
        if (status == 0) status = EXIT_INPUT_ERROR;
    }
    return status;
}
