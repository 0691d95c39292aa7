// The process's limits on memory, as the lines that report memory running out
// name them, so that the user knows what to raise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The process's limits on memory (soft limits), nothing where unlimited.
struct MemoryLimits {
    std::optional<std::uint64_t> address_space;  // ulimit -v
    std::optional<std::uint64_t> data_size;      // ulimit -d
};

MemoryLimits process_memory_limits();

// "(address space limit 1650 MB)", "(address space limit 2048 MB, data size
// limit 1024 MB)", or "(no address space or data size limit set)".
std::string memory_limits_text(const MemoryLimits& limits);

// "with pictures of 3840x2160 (address space limit 1650 MB)": what a line
// about memory running out adds; without the size when width is 0.
std::string pictures_and_limits_text(int width, int height, const MemoryLimits& limits = process_memory_limits());
