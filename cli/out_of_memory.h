// The line that ends a run whose memory ran out part-way: what the run was
// reading and at which picture size, and the limits that may have caused it,
// so that the user knows what to raise.
#pragma once

#include <string>

#include "media/memory_limits.h"

// Notes the input and the size of its pictures for the message; the latest
// session opened counts.  Safe to call from any thread.
void note_run_pictures(const std::string& input, int width, int height);
void forget_run_pictures();

// "x.ts: out of memory with pictures of 3840x2160 (address space limit
// 1650 MB)"; without a noted input, "out of memory (...)"; without a limit
// set, "(no address space or data size limit set)".
std::string out_of_memory_message(const MemoryLimits& limits);
