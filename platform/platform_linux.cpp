// Linux stand-ins for the Windows calls: messages go to stderr and to a list
// tests can read; the named mapping is POSIX shared memory; fonts are counted.
#include <fcntl.h>
#include <omp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace {
// Every message shown, in order, until forget_shown_messages clears them.
std::vector<ShownMessage> messages;
int live_fonts = 0;
int created_fonts = 0;
// Countdowns set by the fail_next_* calls; each call that fails takes one.
int failing_mappings = 0;
int failing_low_allocations = 0;
MessageHandler message_handler = nullptr;

// What a MappingHandle points to: the name for unlinking, the descriptor to map from, and the last
// view and its size.
struct Mapping {
    std::string name;
    int fd;
    void* view;
    std::uint32_t size;
};
}  // namespace

void show_message(const char* text, const char* caption) {
    // The message is recorded before it is shown, so tests see it whichever way it goes out.
    messages.push_back({text, caption});
    if (message_handler)
        message_handler(text, caption);
    else
        std::fprintf(stderr, "[%s] %s\n", caption, text);
}

void set_message_handler(MessageHandler handler) { message_handler = handler; }

std::vector<ShownMessage> shown_messages() { return messages; }
void forget_shown_messages() { messages.clear(); }

MappingHandle create_named_mapping(const char* name, std::uint32_t size) {
    if (failing_mappings > 0) {
        --failing_mappings;
        return nullptr;
    }
    // POSIX shared memory names start with a slash.
    std::string shm_name = std::string("/") + name;
    int fd = shm_open(shm_name.c_str(), O_CREAT | O_RDWR, 0600);
    if (fd < 0) return nullptr;
    struct stat st;
    // An existing block is grown to size when smaller and never shrunk; on failure the descriptor
    // is closed before returning null.
    if (fstat(fd, &st) != 0 || (st.st_size < static_cast<off_t>(size) && ftruncate(fd, size) != 0)) {
        ::close(fd);
        return nullptr;
    }
    // The handle owns this Mapping until close_mapping deletes it.
    return new Mapping{shm_name, fd, nullptr, size};
}

void* map_mapping_view(MappingHandle mapping, std::uint32_t size) {
    auto* m = static_cast<Mapping*>(mapping);
    if (!m) return nullptr;
    // MAP_SHARED lets writes reach any other process that opens the same name.
    void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, m->fd, 0);
    if (view == MAP_FAILED) return nullptr;
    m->view = view;
    m->size = size;
    return view;
}

bool unmap_mapping_view(void* view) {
    if (!view) return false;
    // Every view is one page or less: unmap the page that holds it.
    long page = sysconf(_SC_PAGESIZE);
    return munmap(view, static_cast<std::size_t>(page)) == 0;
}

bool close_mapping(MappingHandle mapping) {
    auto* m = static_cast<Mapping*>(mapping);
    if (!m) return false;
    ::close(m->fd);
    // The block disappears with its last handle, as a paging-file mapping does.
    shm_unlink(m->name.c_str());
    delete m;
    return true;
}

void fail_next_mappings(int n) { failing_mappings = n; }
void fail_next_low_allocations(int n) { failing_low_allocations = n; }

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(getpid()); }

HFONT create_display_font() {
    ++live_fonts;
    ++created_fonts;
    // Each font gets a distinct non-null handle, 0x1001 for the first, that is never dereferenced.
    return reinterpret_cast<HFONT>(static_cast<std::uintptr_t>(0x1000 + created_fonts));
}

// Only the live count drops; the handle itself is not looked at.
void delete_display_font(HFONT) { --live_fonts; }
int live_font_count() { return live_fonts; }
int created_font_count() { return created_fonts; }

void* allocate_low_memory(std::size_t bytes) {
    if (failing_low_allocations > 0) {
        --failing_low_allocations;
        return nullptr;
    }
    // A zero size becomes one byte, since mmap rejects a zero length; free_low_memory rounds the
    // same way.
    if (bytes == 0) bytes = 1;
    // MAP_32BIT places the mapping in the low 2 GB on x86-64.
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void free_low_memory(void* p, std::size_t bytes) {
    if (p) munmap(p, bytes == 0 ? 1 : bytes);
}

// A hard pause ends the OpenMP runtime's threads; the next parallel region starts them again.
void release_worker_threads() { omp_pause_resource_all(omp_pause_hard); }
