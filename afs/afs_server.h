// The afs-compatible status publication: one status byte per frame in a named
// shared-memory block that a writer in the same process follows.
#pragma once

#include <cstdint>

#include "platform/platform.h"

struct AfsShared {
    std::uint32_t word0;         // 0
    std::uint32_t word1;         // 0
    std::uint32_t status_count;  // bytes in the status array
    std::int32_t first_frame;    // first frame of the save range
    std::uint32_t status_array;  // address of the status array's first byte
    std::uint32_t word5;         // never written
};
static_assert(sizeof(AfsShared) == 24, "the shared block is six words");

struct AfsServerState {
    MappingHandle mapping = nullptr;  // the named mapping; null while closed
    AfsShared* view = nullptr;        // mapped view of the block
    std::uint8_t* status = nullptr;   // one byte per frame, in low memory
    std::uint32_t status_size = 0;    // bytes in use
    std::uint32_t status_capacity = 0;

    bool init();
    void start(int first, int last);
    void set_status(int n, std::uint8_t value);
    bool close();
    ~AfsServerState();
};
extern AfsServerState AfsServer;

// Status byte of frame n from the decisions k[0..4] for frames n - 2 .. n + 2.
std::uint8_t afs_status_byte(const int k[5]);

// The publication step of func_proc and the closing step of func_save_end.
void publish_afs_status(const int k[5], int frame);
void close_afs_publication();
