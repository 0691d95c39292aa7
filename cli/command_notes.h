// The command's own messages beside its errors: one line each on standard
// error, "varnelo: " first, kept in order for the run's report
// (cli/run_report.h).  Messages the plug-in shows in a message box come here
// too (install_filter_message_handler), so that a run says everything in
// one voice.
#pragma once

#include <string>
#include <vector>

// Prints "varnelo: TEXT" (newlines made spaces) unless the notes are quiet,
// and keeps TEXT.
void command_note(const std::string& text);
// A note that -q does not silence: what went wrong with the input or the
// run's surroundings (frames that did not decode, pixels converted, the afs
// block that could not be made).
void command_warning(const std::string& text);
// -q: notes are kept but not printed.
void set_notes_quiet(bool quiet);
bool notes_quiet();
// The notes of this run so far, in order.
const std::vector<std::string>& command_notes();
void forget_command_notes();

// The message-box text of the plug-in when its afs status block cannot be
// made, as the command tells it.
std::string afs_failure_note();
// Sends the plug-in's message boxes to command_note.
void install_filter_message_handler();
