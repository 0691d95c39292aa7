// The afs-compatible status publication: one status byte per frame in a named
// shared-memory block that a writer in the same process follows.
#pragma once

#include <cstdint>
#include <string>

#include "core/settings.h"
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
    MappingHandle mapping = nullptr;    // the named mapping; null while closed
    AfsShared* view = nullptr;          // mapped view of the block
    std::uint8_t* status = nullptr;     // one byte per frame, in memory below 4 GB
    std::uint32_t status_size = 0;      // bytes in use
    std::uint32_t status_capacity = 0;  // bytes allocated at status
    // Set when the block could not be created in this save: the user has been
    // told that the save goes on without it, so it is not tried again (a box
    // per frame would stop a long save).
    bool failed_this_save = false;

    AfsServerState() = default;
    // Takes over the other's block and array, closing and freeing its own.
    AfsServerState& operator=(AfsServerState&& other) noexcept;
    AfsServerState(const AfsServerState&) = delete;
    AfsServerState& operator=(const AfsServerState&) = delete;

    bool init();
    void start(int first, int last);
    void set_status(int n, std::uint8_t value);
    bool close();
    ~AfsServerState();

    // Grows the array to new_size bytes, the new ones 0.  False, keeping the
    // array as it was, when the memory cannot be had.
    bool resize_status(std::uint32_t new_size);
    // Points the block at the array's first byte.
    void publish_status_address();
    // Closes the block and frees the array.
    void release();
};

// Name of the block for a process: "afs7_" and the process id in decimal.
std::string afs_block_name(std::uint32_t process_id);

// Status byte of frame n from the decisions k[0..4] for frames n - 2 .. n + 2.
std::uint8_t afs_status_byte(const int k[5]);

// The publication of a save: its start in func_save_start (the block may be
// tried again), the publication step of func_proc and the closing step of
// func_save_end.  When the block cannot be created, the user is told once and
// the rest of the save goes on without it.  `server` is the filter's block,
// `proc` the record of the host call now running.
void begin_afs_publication(AfsServerState& server);
void publish_afs_status(AfsServerState& server, const ProcContextState& proc, const int k[5], int frame);
void close_afs_publication(AfsServerState& server);

constexpr char AFS_FAILURE_TEXT[] = "Failed to initalise afs-server.\nContinue working without afs vfr mode.";
constexpr char AFS_FAILURE_CAPTION[] = "[auf] varnelo";
