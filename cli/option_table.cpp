/*
 * Parses a help text line by line into OptionEntry records, each holding an option's spellings and
 * whether a value word follows them. find() then matches a name exactly, and nearest() ranks every
 * name of three or more characters by edit distance to suggest the one meant. The shared lines of
 * common_options_help, read by the same parser, give entries for -q, -v, -V and -h.
 */
#include "cli/option_table.h"

#include <algorithm>
#include <sstream>

namespace {

// Value options that may be given more than once (each adds).
const char* const REPEATABLE[] = {"--set", "--drop-mark", "--drop-marks", "--encoder-opt", "--audio-track"};

bool is_repeatable(const std::vector<std::string>& names) {
    for (const std::string& name : names)
        for (const char* r : REPEATABLE)
            if (name == r) return true;
    return false;
}

// An entry's names and value: the text up to the first run of two spaces.
bool read_entry(const std::string& line, OptionEntry& entry) {
    // An entry line is at least four characters and starts with two spaces and a dash, and the
    // names and value words end at the first run of two spaces, so the description is never read.
    // For example, "  -o, --output FILE   the decimated video" gives the names -o and --output,
    // and FILE sets takes_value.
    if (line.size() < 4 || line.compare(0, 2, "  ") != 0 || line[2] != '-') return false;
    const std::size_t end = line.find("  ", 2);
    std::istringstream words(line.substr(2, end == std::string::npos ? std::string::npos : end - 2));
    for (std::string word; words >> word;) {
        if (!word.empty() && word.back() == ',') word.pop_back();
        if (word.size() > 1 && word[0] == '-')
            entry.names.push_back(word);
        else
            entry.takes_value = true;
    }
    // Only options that take a value are marked repeatable, even if a flag's name appears in
    // REPEATABLE.
    entry.repeatable = entry.takes_value && is_repeatable(entry.names);
    return !entry.names.empty();
}

// Letters left out, added, changed or two swapped ("--qiuet"), one edit each.
std::size_t edit_distance(const std::string& a, const std::string& b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            // Two neighbouring letters swapped count as one edit: "--qiuet" against "--quiet"
            // costs 1 here instead of 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

}  // namespace

OptionTable::OptionTable(const std::string& help) {
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        OptionEntry entry;
        if (read_entry(line, entry)) entries_.push_back(std::move(entry));
    }
}

const OptionEntry* OptionTable::find(const std::string& name) const {
    for (const OptionEntry& entry : entries_)
        if (std::find(entry.names.begin(), entry.names.end(), name) != entry.names.end()) return &entry;
    return nullptr;
}

std::string OptionTable::nearest(const std::string& name) const {
    std::string best;
    std::size_t best_distance = 0;
    for (const OptionEntry& entry : entries_)
        for (const std::string& known : entry.names) {
            if (known.size() < 3) continue;  // "-o" is near every short typo
            const std::size_t d = edit_distance(name, known);
            if (best.empty() || d < best_distance) best = known, best_distance = d;
        }
    // Near enough: a slip of a key or two, or a prefix of the name.
    const bool prefix = name.size() >= 4 && best.compare(0, name.size(), name) == 0;
    // A name of up to five characters may be one edit off and a longer one two: "--qiet" is
    // accepted for "--quiet". A name of four or more characters that begins the best match, such
    // as "--out" of "--output", is accepted however many edits it is from that match.
    const std::size_t near = name.size() <= 5 ? 1 : 2;
    return (!best.empty() && (best_distance <= near || prefix)) ? best : "";
}

std::string common_options_help(const std::string& quiet_text) {
    std::string quiet = "  -q, --quiet            " + quiet_text + "\n";
    return quiet +
           "  -v, --verbose          every note in full (each stretch of film and video)\n"
           "  -V, --version          the version\n"
           "  -h, --help             this text\n";
}
