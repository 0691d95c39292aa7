// The Windows calls of the plug-in.
#include <windows.h>

#include <omp.h>

#include "platform/platform.h"

void show_message(const char* text, const char* caption) { MessageBoxA(nullptr, text, caption, MB_OK); }

MappingHandle create_named_mapping(const char* name, std::uint32_t size) {
    // INVALID_HANDLE_VALUE backs the mapping with the paging file; the size fits in 32 bits, so
    // the high part is 0.
    return CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name);
}

void* map_mapping_view(MappingHandle mapping, std::uint32_t size) {
    // Maps the first size bytes of the mapping with write access.
    return MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, size);
}

bool unmap_mapping_view(void* view) { return UnmapViewOfFile(view) != 0; }
bool close_mapping(MappingHandle mapping) { return CloseHandle(mapping) != 0; }

std::uint32_t current_process_id() { return GetCurrentProcessId(); }

HFONT create_display_font() {
    return CreateFontA(0, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_RASTER_PRECIS,
                       CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, FIXED_PITCH | FF_MODERN, nullptr);
}

void delete_display_font(HFONT font) { DeleteObject(font); }

#ifdef _WIN64
// Searches upward from 64 KB for free address space below 4 GB.
void* allocate_low_memory(std::size_t bytes) {
    if (bytes == 0) bytes = 1;
    MEMORY_BASIC_INFORMATION info;
    // The scan starts at 64 KB, since Windows allocates nothing below that.
    std::uintptr_t address = 0x10000;
    while (address < 0x100000000ull && VirtualQuery(reinterpret_cast<void*>(address), &info, sizeof info)) {
        std::uintptr_t region = reinterpret_cast<std::uintptr_t>(info.BaseAddress);
        // Allocations start on 64 KB boundaries, so the region's base is rounded up: 0x12345000
        // becomes 0x12350000.
        std::uintptr_t start = (region + 0xFFFF) & ~static_cast<std::uintptr_t>(0xFFFF);
        // The rounded block must fit both in the free region and below 4 GB.
        if (info.State == MEM_FREE && start + bytes <= region + info.RegionSize && start + bytes <= 0x100000000ull) {
            void* p = VirtualAlloc(reinterpret_cast<void*>(start), bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
            // A failed allocation moves the search on to the next region.
            if (p) return p;
        }
        address = region + info.RegionSize;
    }
    return nullptr;
}
#else
void* allocate_low_memory(std::size_t bytes) {
    // A 32-bit process has only addresses below 4 GB, so any allocation will do.
    return VirtualAlloc(nullptr, bytes == 0 ? 1 : bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}
#endif

void free_low_memory(void* p, std::size_t) {
    // MEM_RELEASE takes size 0 and frees the whole allocation, so the size argument goes unused.
    if (p) VirtualFree(p, 0, MEM_RELEASE);
}

void release_worker_threads() { omp_pause_resource_all(omp_pause_hard); }
