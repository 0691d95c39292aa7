/*
 * Checks before a run whether existing output files may be replaced, going by the overwrite policy
 * and, when asked, by a yes or no read from standard input. confirm_overwrites takes the outputs
 * from existing_outputs. It returns at once when there are none or the policy is always. Otherwise
 * it builds one message naming them all, and either throws UsageError (policy never, or standard
 * input not a terminal) or asks once on standard error and throws unless the answer is yes.
 */
#include "cli/overwrite_check.h"

#include <unistd.h>

#include <cctype>
#include <iostream>

#include "cli/command_options.h"
#include "media/interrupt.h"
#include "media/output_file.h"

namespace {

// "a", "a and b", "a, b and c"
std::string names_text(const std::vector<std::string>& names) {
    // Joins names with commas and a final "and": for {"a","b","c"}, i=0 adds "a", i=1 adds ", b",
    // and i=2 (the last) adds " and c". An empty list gives "".
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text;
}

// One line of standard input, without its end; empty at its end.
std::string answer_line() {
    std::string line;
    char c;
    // Reads one byte at a time, so nothing past the newline is taken from standard input. It stops
    // at end of input or at any read that does not return one byte. Only 80 characters are kept,
    // but the rest of the line is still read and thrown away.
    while (blocking_call([&] { return ::read(STDIN_FILENO, &c, 1); }) == 1 && c != '\n')
        if (line.size() < 80) line += c;
    return line;
}

bool is_yes(std::string answer) {
    while (!answer.empty() && std::isspace(static_cast<unsigned char>(answer.back()))) answer.pop_back();
    for (char& c : answer) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return answer == "y" || answer == "yes";
}

}  // namespace

std::vector<std::string> existing_outputs(const std::vector<NamedFile>& files) {
    std::vector<std::string> names;
    for (const NamedFile& f : files)
        if (f.role == FileRole::output && replaces_a_file(f.path)) names.push_back(f.path);
    return names;
}

void confirm_overwrites(const std::string& command, const std::vector<NamedFile>& files, OverwritePolicy policy) {
    const std::vector<std::string> existing = existing_outputs(files);
    // Nothing to replace, or -y, returns before the terminal is looked at, so such runs work
    // without standard input.
    if (existing.empty() || policy == OverwritePolicy::always) return;
    const std::string names = names_text(existing);
    const std::string verb = existing.size() == 1 ? " exists" : " exist";
    if (policy == OverwritePolicy::never)
        throw UsageError(command + ": " + names + verb + "; not replaced (-n); name another file");
    // Without a terminal no question is asked, since no answer could come.
    if (!isatty(STDIN_FILENO))
        throw UsageError(command + ": " + names + verb + "; -y (--overwrite) replaces " +
                         (existing.size() == 1 ? "it" : "them") + ", or name another file");
    std::cerr << "varnelo: " << names << verb << "; replace " << (existing.size() == 1 ? "it" : "them") << "? [y/N] "
              << std::flush;
    if (!is_yes(answer_line())) throw UsageError(command + ": " + names + " not replaced; nothing was done");
}
