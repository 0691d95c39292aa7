// The afs-compatible status publication.  While the editor saves, a 24-byte
// named block tells a reader in this process where the per-frame status bytes
// are: status_array holds their address as a 32-bit word, so the bytes live
// in memory below 4 GB also on 64-bit builds.
#include "afs/afs_server.h"

#include <climits>
#include <cstring>
#include <utility>

#include "core/settings.h"

namespace {

constexpr std::uint32_t BLOCK_SIZE = sizeof(AfsShared);
// Allocation granule of the status array; growth within it needs no copy.
constexpr std::uint64_t STATUS_GRANULE = 64 * 1024;

// Keeps only the low 32 bits of the pointer, so the published address is exact only because the
// status array is allocated below 4 GB.
std::uint32_t low_address(const void* p) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)); }

}  // namespace

// For process 1234 the name is "afs7_1234".
std::string afs_block_name(std::uint32_t process_id) { return "afs7_" + std::to_string(process_id); }

bool AfsServerState::init() {
    // A second init while a block is open fails and leaves that block as it is.
    if (mapping) return false;
    const std::string name = afs_block_name(current_process_id());
    MappingHandle created = create_named_mapping(name.c_str(), BLOCK_SIZE);
    if (!created) return false;
    void* mapped = map_mapping_view(created, BLOCK_SIZE);
    // The handle is closed when no view can be mapped, so mapping stays null and a later call may
    // try again.
    if (!mapped) {
        close_mapping(created);
        return false;
    }
    mapping = created;
    view = static_cast<AfsShared*>(mapped);
    // Only the size is reset; the array keeps its capacity, so the next resize zeroes and reuses
    // it without allocating.
    status_size = 0;
    return true;
}

void AfsServerState::start(int first, int last) {
    if (!mapping) return;
    view->word0 = 0;
    view->first_frame = first;
    // status_count changes only when the array really grew to last bytes; word1 is zeroed after
    // the address is published.
    if (last > 0 && static_cast<std::uint32_t>(last) > status_size && resize_status(static_cast<std::uint32_t>(last)))
        view->status_count = status_size;
    publish_status_address();
    view->word1 = 0;
}

void AfsServerState::set_status(int n, std::uint8_t value) {
    if (!mapping || n < 0) return;
    const std::uint32_t index = static_cast<std::uint32_t>(n);
    if (index >= status_size) {
        // The array grows to 2 x size + 1 bytes until it holds byte n; the
        // block sees every size on the way.
        std::uint32_t target = status_size;
        while (index >= target) target = 2 * target + 1;
        // Example: size 0 and n 5 give target 7 (0, 1, 3, 7), and status_count is then set to 1, 3
        // and 7 in turn.
        std::uint32_t step = status_size;
        // If memory cannot be had, the byte is dropped and status_count keeps its old value.
        if (!resize_status(target)) return;
        while (step < target) {
            step = 2 * step + 1;
            view->status_count = step;
        }
    }
    status[index] = value;
    // Published after every write because a resize may have moved the array.
    publish_status_address();
}

bool AfsServerState::resize_status(std::uint32_t new_size) {
    // Within capacity the array stays where it is, and only the bytes past the old size are
    // zeroed.
    if (new_size <= status_capacity) {
        std::memset(status + status_size, 0, new_size - status_size);
        status_size = new_size;
        return true;
    }
    // Rounds up to whole 64 KiB granules: 7 bytes give 65536 and 65537 give 131072.
    const std::uint64_t rounded = (new_size + STATUS_GRANULE - 1) / STATUS_GRANULE * STATUS_GRANULE;
    // If rounding would pass UINT32_MAX, exactly new_size bytes are allocated.
    const std::uint32_t capacity = rounded > UINT32_MAX ? new_size : static_cast<std::uint32_t>(rounded);
    auto* grown = static_cast<std::uint8_t*>(allocate_low_memory(capacity));
    if (!grown) return false;
    if (status_size > 0) std::memcpy(grown, status, status_size);
    std::memset(grown + status_size, 0, capacity - status_size);
    free_low_memory(status, status_capacity);
    status = grown;
    status_capacity = capacity;
    status_size = new_size;
    return true;
}

void AfsServerState::publish_status_address() { view->status_array = low_address(status); }

bool AfsServerState::close() {
    if (view) {
        // A failure leaves the field set, so a later close tries again; the status array is kept.
        if (!unmap_mapping_view(view)) return false;
        view = nullptr;
    }
    if (mapping) {
        if (!close_mapping(mapping)) return false;
        mapping = nullptr;
    }
    return true;
}

void AfsServerState::release() {
    if (mapping) close();
    free_low_memory(status, status_capacity);
    status = nullptr;
    status_size = status_capacity = 0;
}

AfsServerState::~AfsServerState() { release(); }

AfsServerState& AfsServerState::operator=(AfsServerState&& other) noexcept {
    if (this == &other) return *this;
    release();
    mapping = std::exchange(other.mapping, nullptr);
    view = std::exchange(other.view, nullptr);
    status = std::exchange(other.status, nullptr);
    status_size = std::exchange(other.status_size, 0u);
    status_capacity = std::exchange(other.status_capacity, 0u);
    failed_this_save = std::exchange(other.failed_this_save, false);
    return *this;
}

// Example: k = {1, 0, 1, 1, 1} sets bits 0 and 1, giving 0x33.
std::uint8_t afs_status_byte(const int k[5]) {
    std::uint8_t byte = 0x30;
    for (int i = 0; i < 4; ++i)
        if (k[i] == 0 || k[i + 1] == 0) byte |= static_cast<std::uint8_t>(1u << i);
    return byte;
}

void begin_afs_publication(AfsServerState& server) { server.failed_this_save = false; }

void publish_afs_status(AfsServerState& server, const ProcContextState& proc, const int k[5], int frame) {
    const std::uint8_t byte = afs_status_byte(k);
    // The block is tried only while saving with afs_vfr checked, not already open and not failed
    // earlier in this save.
    if (proc.saving && get_check(afs_vfr) && !server.mapping && !server.failed_this_save) {
        if (server.init()) {
            server.start(proc.save_first_frame, proc.save_last_frame);
        } else {
            server.failed_this_save = true;
            show_message(AFS_FAILURE_TEXT, AFS_FAILURE_CAPTION);
        }
    }
    // Frame n's byte goes to index n + 1; the guard keeps frame + 1 from overflowing.
    if (frame < INT_MAX) server.set_status(frame + 1, byte);
}

// The result of close is ignored, and the array stays allocated for the next save.
void close_afs_publication(AfsServerState& server) { server.close(); }
