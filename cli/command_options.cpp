/*
 * Parses the command-line pieces the subcommands share. ArgWalker steps through argv one argument
 * at a time, splitting "--name=value", checking names against its option table and handing out
 * values. take_session_option applies the options common to commands to SessionOptions. The
 * parse_* helpers turn setting, frame, frame-list, range and field-order text into values, or
 * throw UsageError with the offending text shortened by shown_argument. Setting ranges and
 * defaults come from the plug-in's filter table.
 */
#include "cli/command_options.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "cli/command_progress.h"
#include "cli/edits_file.h"
#include "cli/run_report.h"
#include "core/settings.h"
#include "plugin/export.h"

namespace {

// A decimal int, optionally signed; false for anything else.
bool parse_int(const std::string& text, long long low, long long high, int& value) {
    // At most 12 characters, so strtoll cannot overflow a long long; the real bound is then
    // checked against low and high.
    if (text.empty() || text.size() > 12) return false;
    std::size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
    // A lone "+" or "-" has no digits and is rejected.
    if (i == text.size()) return false;
    for (std::size_t k = i; k < text.size(); ++k)
        if (text[k] < '0' || text[k] > '9') return false;
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (v < low || v > high) return false;
    value = static_cast<int>(v);
    return true;
}

struct Range {
    int low, high, fallback;
};

Range range_of(const SettingId& s) {
    const FILTER_DLL* table = GetFilterTable();
    // A track bar takes its limits and default from the filter table at its index. A check box is
    // always 0 to 1, with the table's default.
    if (s.is_track) return Range{table->track_s[s.index], table->track_e[s.index], table->track_default[s.index]};
    return Range{0, 1, table->check_default[s.index]};
}

std::string known_ids() {
    std::string list;
    for (const SettingId& s : setting_ids()) list += (list.empty() ? "" : ", ") + std::string(s.id);
    return list;
}

}  // namespace

const std::vector<SettingId>& setting_ids() {
    // --set ids in display order. is_track picks whether index reads the track-bar or the
    // check-box arrays of the filter table.
    static const std::vector<SettingId> ids = {
        {"mse_same", true, mse_same},
        {"mse_diff", true, mse_diff},
        {"ssim_diff", true, ssim_diff},
        {"small_motion", true, small_motion},
        {"prefer_cycle", false, prefer_cycle},
        {"pre_deinterlace", false, pre_deinterlace},
        {"afs_vfr", false, afs_vfr},
        {"keep_cycle_on_panic", false, keep_cycle_on_panic},
        {"no_judge_while_editing", false, no_judge_while_editing},
        {"show_judgement", false, show_judgement},
    };
    return ids;
}

std::string shown_argument(const std::string& text) {
    // Text up to 60 characters is shown whole. Longer text keeps its first 40 and its length, e.g.
    // a 100-character argument shows 40 characters then "... (100 characters)".
    constexpr std::size_t SHOWN = 40;
    if (text.size() <= SHOWN + 20) return text;
    return text.substr(0, SHOWN) + "... (" + std::to_string(text.size()) + " characters)";
}

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx.
bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the UTF-8 character at `at`, or 0 where the bytes are not one
// (a C1 control counts as not one: terminals may act on it).
std::size_t utf8_length(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    // Lead bytes C2–DF start two-byte characters, E0–EF three-byte and F0–F4 four-byte; C0, C1 and
    // F5 upward never lead valid UTF-8.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    if (length == 0 || at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i)
        if (!continuation(byte(at + i))) return 0;
    // C2 followed by 80–9F encodes U+0080–U+009F, the C1 controls.
    if (lead == 0xC2 && byte(at + 1) < 0xA0) return 0;
    return length;
}

}  // namespace

// Backslashes are doubled so escapes stay unambiguous. Printable ASCII is kept, valid UTF-8
// characters are kept whole, and every other byte becomes \xNN, e.g. a tab becomes "\x09".
std::string escaped_text(const std::string& text) {
    std::string shown;
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c == '\\') {
            shown += "\\\\";
            ++at;
        } else if (c >= 0x20 && c < 0x7f) {
            shown += static_cast<char>(c);
            ++at;
        } else if (const std::size_t length = c >= 0x80 ? utf8_length(text, at) : 0) {
            shown.append(text, at, length);
            at += length;
        } else {
            char code[5];
            // Five bytes hold the four characters "\xNN" and the terminator.
            std::snprintf(code, sizeof code, "\\x%02x", c);
            shown += code;
            ++at;
        }
    }
    return shown;
}

void take_once(std::string& slot, const std::string& value, const std::string& option) {
    // An empty slot counts as unset, so a first value that was empty does not count as given.
    if (!slot.empty())
        throw UsageError(option + " is given twice ('" + shown_argument(slot) + "' and '" + shown_argument(value) +
                         "'): name one");
    slot = value;
}

SettingChange parse_setting(const std::string& text) {
    const std::size_t eq = text.find('=');
    // Missing '=' or an empty id is rejected here; an empty value goes on to parse_int, which
    // rejects it.
    if (eq == std::string::npos || eq == 0)
        throw UsageError("--set '" + shown_argument(text) + "': expected ID=VALUE (ids: " + known_ids() + ")");
    const std::string id = text.substr(0, eq);
    const std::string value = text.substr(eq + 1);
    const std::string id_shown = shown_argument(id), value_shown = shown_argument(value);
    // The settings window's buttons get their own message instead of "unknown setting".
    if (id == "reset_settings" || id == "clear_cache")
        throw UsageError("--set " + id + ": a button of the settings window, not a setting");
    const auto& ids = setting_ids();
    const auto it = std::find_if(ids.begin(), ids.end(), [&](const SettingId& s) { return id == s.id; });
    if (it == ids.end()) throw UsageError("--set " + id_shown + ": unknown setting (ids: " + known_ids() + ")");
    const Range r = range_of(*it);
    SettingChange change{id, it->is_track, it->index, 0};
    // The value must be plain decimal within the table's range, e.g. prefer_cycle=2 gives
    // "prefer_cycle takes 0 or 1".
    if (!parse_int(value, r.low, r.high, change.value))
        throw UsageError("--set " + id + "=" + value_shown + ": " + id + " takes " + std::to_string(r.low) +
                         (it->is_track ? " to " : " or ") + std::to_string(r.high));
    return change;
}

std::string describe_settings(const std::string& indent) {
    std::string text;
    for (const SettingId& s : setting_ids()) {
        const Range r = range_of(s);
        // afs_vfr shows the command's own default from afs_setting(false), 0, instead of the
        // plug-in's default.
        const int shown_default = s.index == afs_vfr && !s.is_track ? afs_setting(false).value : r.fallback;
        std::string line = indent + s.id;
        // Pads the name to column indent + 24, with at least one space when the name is longer.
        line.resize(std::max<std::size_t>(line.size() + 1, indent.size() + 24), ' ');
        line += (s.is_track ? std::to_string(r.low) + " to " + std::to_string(r.high) : std::string("0 or 1")) +
                " (default " + std::to_string(shown_default) + ")\n";
        text += line;
    }
    return text;
}

int parse_frame_number(const std::string& text, const std::string& option) {
    int value = 0;
    // parse_int allows a sign, so signs are rejected here as well. Digits-only text that still
    // failed is too large, and gets the INT_MAX message.
    if (!parse_int(text, 0, INT_MAX, value) || text[0] == '-' || text[0] == '+') {
        const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
        if (digits)
            throw UsageError(option + ": " + shown_argument(text) + " is past the last frame number there can be (" +
                             std::to_string(INT_MAX) + ")");
        throw UsageError(option + " '" + shown_argument(text) + "': expected a frame number (0 or more)");
    }
    return value;
}

int FrameList::last_frame() const {
    int last = -1;
    // -1 for a list with no spans.
    for (const FrameSpan& span : spans) last = std::max(last, span.last);
    return last;
}

FrameList parse_frame_list(const std::string& text, const std::string& option) {
    FrameList list;
    list.where = option + " '" + shown_argument(text) + "'";
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        // With no comma left, the item runs to the end of the text.
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // Searching from position 1 skips a leading '-'. Then "-5" reaches parse_frame_number
        // whole and fails as signed, and "3-" fails on its empty LAST.
        const std::size_t dash = item.find('-', 1);
        // Caught here: "1,,2", a leading comma or a trailing comma.
        if (item.empty()) throw UsageError(list.where + ": empty item (expected frames like 12,40-44)");
        FrameSpan span;
        if (dash == std::string::npos) {
            span.first = span.last = parse_frame_number(item, list.where);
        } else {
            span.first = parse_frame_number(item.substr(0, dash), list.where);
            span.last = parse_frame_number(item.substr(dash + 1), list.where);
            if (span.last < span.first) throw UsageError(list.where + ": range " + item + " runs backwards");
        }
        list.spans.push_back(span);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return list;
}

FrameRange parse_frame_range(const std::string& text, const std::string& option) {
    const std::size_t colon = text.find(':');
    FrameRange range;
    range.where = option + " '" + shown_argument(text) + "'";
    if (colon == std::string::npos)
        throw UsageError(range.where + ": expected FIRST:LAST (frames from 0, LAST included)");
    range.first = parse_frame_number(text.substr(0, colon), range.where);
    const std::string last = text.substr(colon + 1);
    // An empty LAST, as in "100:", leaves last as FrameRange makes it.
    if (!last.empty()) {
        range.last = parse_frame_number(last, range.where);
        if (range.last < range.first) throw UsageError(range.where + ": LAST is before FIRST");
    }
    return range;
}

std::string frame_option_text(const std::string& option, int frame) {
    return option + " '" + std::to_string(frame) + "'";
}

bool ArgWalker::done() const {
    // A lone trailing "--" also counts as done, since next() would otherwise step past it and read
    // beyond argv.
    return next_ >= argc_ || (!options_ended_ && next_ == argc_ - 1 && std::string(argv_[next_]) == "--");
}

std::string help_pointer(const std::string& command) { return "; see varnelo " + command + " --help"; }

void ArgWalker::next() {
    std::string arg = argv_[next_++];
    // The first "--" ends option parsing and is skipped; every later argument, even one starting
    // with '-', is plain.
    if (!options_ended_ && arg == "--") {
        options_ended_ = true;
        arg = argv_[next_++];
    }
    // Cleared so a value from the previous argument cannot carry over.
    inline_value_.reset();
    // A lone "-" is not an option and passes as a plain argument.
    is_option_ = !options_ended_ && arg.size() > 1 && arg[0] == '-';
    name_ = arg;
    if (!is_option_) return;
    // Only long options split at '='; "-o=x" stays one name and fails the table lookup.
    if (arg.compare(0, 2, "--") == 0) {
        const std::size_t eq = arg.find('=');
        if (eq != std::string::npos) {
            name_ = arg.substr(0, eq);
            inline_value_ = arg.substr(eq + 1);
        }
    }
    // Checked before the table, so every command answers -V and --version.
    if (name_ == "-V" || name_ == "--version") throw VersionAsked{};
    // An empty table turns checking off and leaves names to the caller.
    if (table_.empty()) return;
    const OptionEntry* entry = table_.find(name_);
    if (!entry) {
        const std::string meant = table_.nearest(name_);
        throw UsageError(command_ + ": unknown option " + shown_argument(name_) +
                         (meant.empty() ? "" : " (did you mean " + meant + "?)") + help_pointer(command_));
    }
    if (inline_value_ && !entry->takes_value) throw UsageError(name_ + " takes no value");
}

bool ArgWalker::looks_like_option(const std::string& arg) const {
    // "-5" and other dash-digit arguments can be values. An argument starting "--", a known short
    // option or -V cannot, so "-o -q" fails with "-o needs a value".
    if (arg.size() < 2 || arg[0] != '-' || (arg[1] >= '0' && arg[1] <= '9')) return false;
    return arg.compare(0, 2, "--") == 0 || table_.find(arg) || arg == "-V";
}

std::string ArgWalker::value() {
    std::string text;
    if (inline_value_) {
        text = *inline_value_;
    } else {
        if (next_ >= argc_ || looks_like_option(argv_[next_])) throw UsageError(name_ + " needs a value");
        text = argv_[next_++];
    }
    const OptionEntry* entry = table_.find(name_);
    // Values of non-repeatable options are remembered under entry->shown(), so a second value is
    // rejected, naming both.
    if (entry && !entry->repeatable) {
        const auto [it, first] = given_.emplace(entry->shown(), text);
        if (!first)
            throw UsageError(entry->shown() + " is given twice ('" + shown_argument(it->second) + "' and '" +
                             shown_argument(text) + "'): name one");
    }
    return text;
}

void ArgWalker::unexpected_argument() const {
    throw UsageError(command_ + ": unknown argument " + shown_argument(name_) + help_pointer(command_));
}

void ArgWalker::no_value() {
    // Only the "--name=value" form can give a switch a value; the next argument is never taken.
    if (inline_value_) throw UsageError(name_ + " takes no value");
}

bool take_session_option(ArgWalker& args, SessionOptions& o, const std::string& command) {
    const std::string& name = args.name();
    if (!args.is_option()) {
        // A plain argument is the input, and only one is allowed.
        if (o.have_input)
            throw UsageError(command + " takes one input file ('" + shown_argument(name) + "' is a second one)" +
                             help_pointer(command));
        o.input = name;
        o.have_input = true;
    } else if (name == "-h" || name == "--help") {
        o.help = true;
    } else if (name == "--set") {
        o.settings.push_back(parse_setting(args.value()));
    } else if (name == "--drop-mark") {
        o.drop_marks.push_back(parse_frame_list(args.value(), "--drop-mark"));
    } else if (name == "--edits" || name == "--drop-marks") {
        o.edits_files.push_back({name, args.value()});
        // Catches "--edits=" with nothing after the '='.
        if (o.edits_files.back().path.empty()) throw UsageError(name + " needs a file name");
    } else if (take_overwrite_option(name, o.overwrite)) {
        args.no_value();
    } else if (name == "--field-order") {
        o.field_order = parse_field_order(args.value());
    } else if (name == "-q" || name == "--quiet") {
        args.no_value();
        o.quiet = true;
    } else if (name == "-v" || name == "--verbose") {
        args.no_value();
        o.verbose = true;
    } else if (name == "--json") {
        take_once(o.json, args.value(), "--json");
        if (o.json.empty()) throw UsageError("--json: no file named (FILE, or - for standard output)");
    } else if (name == "--progress-json") {
        args.no_value();
        o.progress_json = true;
    } else if (name == "--afs") {
        args.no_value();
        o.settings.push_back(afs_setting(true));
    } else {
        // False lets the caller try its own options.
        return false;
    }
    return true;
}

FieldOrder parse_field_order(const std::string& text) {
    if (text == "tff") return FieldOrder::top_first;
    if (text == "bff") return FieldOrder::bottom_first;
    throw UsageError("--field-order '" + text + "': expected tff (top field first) or bff (bottom field first)");
}

void start_reports(const SessionOptions& o) {
    // The report's destination is set before the work starts, so a failed run is reported too.
    if (!o.json.empty()) run_report().write_to(o.json);
    set_progress_json(o.progress_json);
}

std::string report_help() {
    return "  --json FILE            the run as one JSON document, written at the end (also\n"
           "                         of a failed run): input, outputs, frames, rates,\n"
           "                         stretches, notes, settings, timings, exit status\n"
           "                         (see README); - writes it to standard output\n"
           "  --progress-json        progress as one JSON object a line on standard error,\n"
           "                         once a second, for front ends\n";
}

SettingChange afs_setting(bool on) { return SettingChange{"afs_vfr", false, afs_vfr, on ? 1 : 0}; }

std::string afs_help() {
    return "  --afs                  publish the afs status block in shared memory while\n"
           "                         saving, as the filter does in the editor (the same as\n"
           "                         --set afs_vfr=1; off by default here: nothing on Linux\n"
           "                         reads it)\n";
}

std::string field_order_help() {
    return "  --field-order tff|bff  the field that comes first in time, which the\n"
           "                         interlace remover keeps and pairs with the other\n"
           "                         field of the frame, the one before or the one after\n"
           "                         (default: the file's It or Ib, else found from the\n"
           "                         first frames)\n";
}

bool TuningSwitches::take(ArgWalker& args) {
    if (args.name() != "--tuned" && args.name() != "--plugin-defaults") return false;
    args.no_value();
    (args.name() == "--tuned" ? tuned_given : plugin_defaults) = true;
    return true;
}

bool TuningSwitches::tunes(const std::string& command) const {
    // Checked only when asked, after all arguments are read. Tuning is on unless --plugin-defaults
    // is given.
    if (tuned_given && plugin_defaults)
        throw UsageError(command + ": --tuned and --plugin-defaults contradict each other");
    return !plugin_defaults;
}
