/*
 * Keeps every note and warning of the run in one ordered list and echoes them to standard error.
 * The quiet flag silences only notes, never warnings. The plug-in's message-box callback is routed
 * here as warnings, with the known afs failure text replaced by the command's own wording.
 */
#include "cli/command_notes.h"

#include <cstring>
#include <iostream>

#include "afs/afs_server.h"
#include "platform/platform.h"

namespace {

bool quiet_notes = false;

std::vector<std::string>& notes() {
    // A function-local static is made on first use, so the list exists whenever the first note
    // arrives.
    static std::vector<std::string> list;
    return list;
}

std::string one_line(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

void note_filter_message(const char* text, const char* caption) noexcept {
    try {
        // Only an exact match of the plug-in's afs failure text is reworded. Every other message
        // keeps its caption in parentheses.
        if (std::strcmp(text, AFS_FAILURE_TEXT) == 0)
            command_warning(afs_failure_note());
        else
            command_warning(std::string("message of the plug-in: ") + text + " (" + caption + ")");
    } catch (...) {  // a message box may not end the filter's callback
    }
}

}  // namespace

void command_note(const std::string& text) {
    const std::string line = one_line(text);
    // Kept even when quiet, so the run's report still lists every note.
    notes().push_back(line);
    // Flushed at once, so the line keeps its place among other standard-error output.
    if (!quiet_notes) std::cerr << "varnelo: " << line << "\n" << std::flush;
}

void command_warning(const std::string& text) {
    const std::string line = one_line(text);
    notes().push_back(line);
    std::cerr << "varnelo: " << line << "\n" << std::flush;
}

void set_notes_quiet(bool quiet) { quiet_notes = quiet; }
bool notes_quiet() { return quiet_notes; }

const std::vector<std::string>& command_notes() { return notes(); }
void forget_command_notes() { notes().clear(); }

std::string afs_failure_note() {
    return "--afs: the afs status block could not be made in shared memory (/dev/shm); the save goes on "
           "without it";
}

void install_filter_message_handler() { set_message_handler(note_filter_message); }
