// The varnelo command: subcommand dispatch, messages and exit status
// (0 done, 1 input or output problem, 2 wrong usage, 130 interrupted by
// SIGINT, 143 by SIGTERM).
#pragma once

constexpr int EXIT_INPUT_ERROR = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_INTERRUPTED = 130;  // by SIGINT; 128 + the signal's number in general

#include <vector>

// A subcommand of a folder above cli/, handed in by main(): its name, its
// line under "commands:" in the main help, and what runs it.
struct ExtraCommand {
    const char* name;
    const char* help_line;
    int (*run)(int argc, char** argv, int first);
};

int varnelo_main(int argc, char** argv, const std::vector<ExtraCommand>& extra = {});
