// The pieces of the varnelo command line shared by the subcommands: the
// error for a wrong call, the filter settings by their ids, frame lists and
// ranges, and a walker over the arguments.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/edit_choices.h"
#include "cli/option_table.h"
#include "cli/overwrite_policy.h"
#include "input/source_video.h"

// A wrong call of the command (exit status 2); the message is one line.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One setting of the filter table: a track bar or a check box.
struct SettingId {
    const char* id;  // as on the command line
    bool is_track;
    int index;  // into the FILTER's track or check array
};
// The settable entries, tracks first, in table order.  The two buttons of the
// check box list are not settings and are left out.
const std::vector<SettingId>& setting_ids();

// A change the user asked for with --set ID=VALUE.
struct SettingChange {
    std::string id;
    bool is_track = false;
    int index = 0;
    int value = 0;
};
// Parses "ID=VALUE" and checks VALUE against the entry's range in the filter
// table (tracks: track_s..track_e; check boxes: 0 or 1).  Throws UsageError
// naming the id and the range.
SettingChange parse_setting(const std::string& text);
// "mse_same -60..0 (default -44)" and so on, one per line, for --help.
std::string describe_settings(const std::string& indent);

// Frames first..last, both included.
struct FrameSpan {
    int first = 0;
    int last = -1;
    bool empty() const { return last < first; }
};

// Frames the user named with one option, kept as the spans given ("12,40-44"
// is 12..12 and 40..44), so that a huge span costs nothing before it is
// checked against the video.
struct FrameList {
    std::string where;  // the option as given ("--drop-mark '12,40-44'"), for messages
    std::vector<FrameSpan> spans;
    // The highest frame named; -1 for none.
    int last_frame() const;
};
// Throws UsageError.
FrameList parse_frame_list(const std::string& text, const std::string& option);

// "FIRST:LAST" with LAST included; "FIRST:" runs to the end (last = -1).
struct FrameRange {
    int first = 0;
    int last = -1;
    std::string where;  // the option as given ("--range '10:'"), for messages
};
FrameRange parse_frame_range(const std::string& text, const std::string& option);

// How an option naming one frame is told in messages: "--frame '60'".
std::string frame_option_text(const std::string& option, int frame);

// An argument as messages show it: a long one cut, with its length.
std::string shown_argument(const std::string& text);

// Text from a file or a name as a message may show it on a terminal: control
// bytes (C0, DEL and C1) and bytes that are not UTF-8 as \xnn, a backslash
// doubled; the letters of any script kept as they are.
std::string escaped_text(const std::string& text);

// Puts `value` into `slot` for `option`, which may be given once.  Throws
// UsageError when the slot holds a value already.
void take_once(std::string& slot, const std::string& value, const std::string& option);

// A non-negative int.  Throws UsageError naming the option.
int parse_frame_number(const std::string& text, const std::string& option);

// -V or --version in a subcommand's arguments: the command prints its version.
struct VersionAsked {};

// Walks the arguments of one subcommand: options with a value as "--opt V"
// or "--opt=V", flags, and positional arguments ("-" is positional).  The
// options are those of the command's help text (cli/option_table.h); every
// subcommand gives the same answer to the same mistake: an unknown option
// (with the one meant, when it is near), a missing value, a value given to a
// flag, an option that takes one value given twice.
class ArgWalker {
public:
    ArgWalker(int argc, char** argv, int first, std::string command, const std::string& help)
        : argc_(argc), argv_(argv), next_(first), command_(std::move(command)), table_(help) {}
    // "--" ends the options: every argument after it is positional.
    bool done() const;
    // Takes the next argument; `name` is the option part ("--log" of
    // "--log=x"), `inline_value` the part after '=' when present.  Throws
    // UsageError for an option the command does not know and VersionAsked
    // for -V.
    void next();
    const std::string& name() const { return name_; }
    bool is_option() const { return is_option_; }
    // The value of the current option: its "=V" part or the next argument.
    // Throws UsageError "--crf needs a value" when there is none (the next
    // argument is another option) and when the option was given before.
    std::string value();
    // "demo: unknown argument x; ..." for a positional argument the command
    // does not take.
    [[noreturn]] void unexpected_argument() const;
    // Rejects a "=V" given to a flag.
    void no_value();

private:
    int argc_;
    char** argv_;
    int next_;
    std::string name_;
    std::optional<std::string> inline_value_;
    bool is_option_ = false;
    bool options_ended_ = false;  // "--" was passed
    std::string command_;
    OptionTable table_;
    std::map<std::string, std::string> given_;  // value options taken, by the name messages use
    bool looks_like_option(const std::string& arg) const;
};

// "; see varnelo decimate --help", the pointer of every parse error.
std::string help_pointer(const std::string& command);

// The options of every subcommand that opens one video: the input, --set,
// --drop-mark, --edits (--drop-marks), --field-order, -y, -n, --afs, --json,
// --progress-json, --quiet and --help.  Parsing reads no file: an edits file
// (maybe a pipe) is read once, after the command has restarted
// (read_edits_files()).  Settings of an edits file come before those of
// --set, which so win.
// An edits file named on the command line, by the option that named it.
struct EditsFileName {
    std::string option;  // "--edits" or "--drop-marks"
    std::string path;
};

struct SessionOptions {
    std::string input;
    FieldOrder field_order = FieldOrder::unknown;  // --field-order; unknown: the file's, or detected
    std::vector<SettingChange> settings;
    std::vector<FrameList> drop_marks;       // one list for every --drop-mark and every drop line of an edits file
    std::vector<ForcedSpan> forced_spans;    // film and video lines of --edits files
    std::vector<MatchChoice> match_choices;  // match lines of --edits files
    int file_settings = 0;                   // the first entries of `settings` come from --edits files
    std::vector<EditsFileName> edits_files;  // every --edits (--drop-marks) FILE, in order, read later
    OverwritePolicy overwrite = OverwritePolicy::ask;
    bool quiet = false;
    bool verbose = false;  // -v
    bool help = false;
    bool have_input = false;
    std::string json;            // --json FILE|-: the run's report (cli/run_report.h); empty: none
    bool progress_json = false;  // --progress-json
};

// Starts what --json and --progress-json ask for.
void start_reports(const SessionOptions& o);
// The --json and --progress-json lines of --help.
std::string report_help();

// Takes the walker's current argument into o when it is one of those shared
// options; false when it is not.  Throws UsageError (naming the command for a
// second input file).
bool take_session_option(ArgWalker& args, SessionOptions& o, const std::string& command);

// --tuned (the default) and --plugin-defaults of decimate and preview.
struct TuningSwitches {
    bool tuned_given = false;
    bool plugin_defaults = false;
    // Takes the walker's current argument when it is one of the two.
    bool take(ArgWalker& args);
    // Whether the run tunes.  Throws UsageError when both were given.
    bool tunes(const std::string& command) const;
};

// "tff" or "bff".  Throws UsageError.
FieldOrder parse_field_order(const std::string& text);
// The --field-order lines of --help.
std::string field_order_help();

// The check box that publishes the afs status block, on as the command asks
// for it (--afs: the setting afs_vfr=1).  The command's session starts with it
// off (the filter's own default is on, for the editor).
SettingChange afs_setting(bool on);
// The --afs lines of --help.
std::string afs_help();
