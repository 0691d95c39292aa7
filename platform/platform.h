// The few operating-system calls the plug-in makes: real Win32 in the Windows
// builds, stand-ins on Linux that tests can observe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "editor_api/host_types.h"

// A message box with no owner window and only an OK button.
void show_message(const char* text, const char* caption);

// Named shared memory backed by the paging file (POSIX shared memory on Linux,
// so that a reader can open it by the same name).
typedef void* MappingHandle;
MappingHandle create_named_mapping(const char* name, std::uint32_t size);  // null on failure
void* map_mapping_view(MappingHandle mapping, std::uint32_t size);         // null on failure
bool unmap_mapping_view(void* view);
bool close_mapping(MappingHandle mapping);

std::uint32_t current_process_id();

// The judgement display's font request: fixed pitch, modern family, default
// size, antialiased.
HFONT create_display_font();
void delete_display_font(HFONT font);

// Memory whose addresses fit in 32 bits, for data published by a 32-bit
// address on 64-bit builds.  Null on failure.
void* allocate_low_memory(std::size_t bytes);
void free_low_memory(void* p, std::size_t bytes);

// Ends the OpenMP runtime's idle worker threads (they start again with the
// next parallel region).  Called on the host's thread outside any parallel
// region, so that no worker is left waiting in the library's code when the
// editor unloads it.
void release_worker_threads();

#ifndef _WIN32
// Linux stand-ins: what tests can read back and steer.
struct ShownMessage {
    std::string text;
    std::string caption;
};
std::vector<ShownMessage> shown_messages();
void forget_shown_messages();
// Where a message box goes instead of standard error (null: standard error,
// as "[caption] text").  The handler must not throw.
using MessageHandler = void (*)(const char* text, const char* caption);
void set_message_handler(MessageHandler handler);
int live_font_count();                  // fonts created and not yet deleted
int created_font_count();               // fonts created since load
void fail_next_mappings(int n);         // the next n create_named_mapping calls fail
void fail_next_low_allocations(int n);  // the next n allocate_low_memory calls fail
#endif
