// The varnelo command: subcommand dispatch, messages and exit status
// (0 done, 1 input or output problem, 2 wrong usage, 130 interrupted by
// SIGINT, 143 by SIGTERM).
#pragma once

constexpr int EXIT_INPUT_ERROR = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_INTERRUPTED = 130;  // by SIGINT; 128 + the signal's number in general

int varnelo_main(int argc, char** argv);
