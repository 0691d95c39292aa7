// The memory a session's pictures take, checked at open against what the
// process may still take, so that a picture too large for the machine is
// refused with one line instead of ending in the kernel's out-of-memory
// killer half way through a save.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "input/frame_ring.h"
#include "media/planar_format.h"

// Bytes a session of pictures of `layout` needs besides the program itself:
// the filter's frame images (one more while it replaces one), the host's
// picture and a source picture, the source's rings of planes, `file_frames`
// frames in the file's layout (read, decoded, waiting to be written), and a
// margin for the libraries, the threads and the filter's records.
std::uint64_t session_memory_need(const PlanarFormat& layout, ReadAhead read_ahead, int file_frames);

// What the process may still take, and what sets it.
struct MemoryHeadroom {
    std::uint64_t bytes = 0;
    std::string limit;  // "memory available", "cgroup memory limit", "data size limit" or "address space limit"
};

// Where the system tells about memory; tests give directories of their own.
struct MemoryFacts {
    std::string proc = "/proc";             // meminfo, self/cgroup, self/status, self/limits
    std::string cgroup = "/sys/fs/cgroup";  // version 2, or version 1's controllers below it
    int threads = 0;                        // threads still to be started, each with a stack
};

// The facts of this process: the OpenMP team and the session's own threads
// are still to be started.
MemoryFacts process_memory_facts();

// The least of: the memory the system has available, every limit of the
// process's cgroups less their use, and the data size limit less what is
// mapped and the stacks of the threads to come, and the address space limit
// less what is mapped and the stacks and heap arenas of the threads to come.
// Nothing when none of them is known.
std::optional<MemoryHeadroom> memory_headroom(const MemoryFacts& facts);

// Throws MediaError naming the file when the session needs more than the
// headroom.
void check_memory_budget(const PlanarFormat& layout, ReadAhead read_ahead, int file_frames, const std::string& name,
                         const MemoryFacts& facts = process_memory_facts());
