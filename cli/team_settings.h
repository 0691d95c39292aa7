// The OpenMP team of a run that works through the filter, when the user did
// not set it up: its size and how its idle workers wait.
#pragma once

// Starts the command again, the same binary with the same arguments, with the
// team settings in its environment when they are missing (the runtime reads
// them when the program loads).  Returns without a restart when nothing is
// missing, the binary cannot be started again or an interrupt was noted
// already; then the run goes on with the runtime as it is.  A stop signal
// that comes during the restart is taken by the new process.  Call it before any
// file or pipe is read: what this process read is gone for the new one.
void restart_with_team_settings(char** argv);
