// The options a subcommand takes, read from its help text: every entry of
// an "options" list ("  -o, --output FILE   the decimated video") gives the
// names of one option and whether it takes a value.  The help text is the
// one table of a command's options: the parser, the manual page and the
// completion all read it, so that they cannot drift apart.
#pragma once

#include <string>
#include <vector>

struct OptionEntry {
    std::vector<std::string> names;  // "-o", "--output"
    bool takes_value = false;
    bool repeatable = false;  // a value option that may be given again
    // The name messages use: the first one.
    const std::string& shown() const { return names.front(); }
};

class OptionTable {
public:
    OptionTable() = default;
    // Reads the entries of `help`.
    explicit OptionTable(const std::string& help);
    // The entry with this name; null for none.
    const OptionEntry* find(const std::string& name) const;
    // The name nearest to `name` (by edits), when it is near enough to be
    // the one meant; "" otherwise.
    std::string nearest(const std::string& name) const;
    bool empty() const { return entries_.empty(); }

private:
    std::vector<OptionEntry> entries_;
};

// The lines of --help every subcommand shares: -q, -v, -V and -h.
std::string common_options_help(const std::string& quiet_text);
