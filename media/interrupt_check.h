// check_interrupt() for picture work that the Windows test programs build
// too: they link the editor host without the command's interrupt handling,
// and nothing there interrupts a run.
#pragma once

#ifdef _WIN32
inline void check_interrupt() {}
#else
#include "media/interrupt.h"
#endif
