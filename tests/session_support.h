// Helpers for tests that run the plug-in through the in-memory editor: a
// telecined test video, the plug-in state as at load, and a reader of the afs
// block.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "afs/afs_server.h"
#include "compare/metric_cache.h"
#include "core/settings.h"
#include "decide/decision_cache.h"
#include "platform/platform.h"
#include "plugin/callbacks.h"
#include "plugin/export.h"
#include "plugin/filter_state.h"
#include "plugin/frame_source.h"
#include "tests/host_fixture.h"
#include "tests/test_host.h"

// Every process-wide state the callbacks touch, as at load.
inline void reset_session_state() {
    filter_state().afs_server.close();
    reset_plugin_state();
    fail_next_mappings(0);
}

// A picture with detail that differs from frame to frame.
inline std::vector<PIXEL_YC> distinct_picture(int w, int h, int seed) {
    std::vector<PIXEL_YC> p(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p[static_cast<std::size_t>(y) * w + x] =
                PIXEL_YC{static_cast<std::int16_t>((seed * 37 + x * 13 + y * 7 * (seed % 3 + 1)) % 3000),
                         static_cast<std::int16_t>(x), static_cast<std::int16_t>(-y)};
    return p;
}

// count frames in which every frame whose number leaves remainder `repeat`
// modulo 5 repeats the picture before it: one repeat in every group of five.
// Frames new_first .. new_last (none by default) bring new pictures only.
inline void add_telecined_frames(InMemoryVideo& video, int count, int repeat = 3, int new_first = -1,
                                 int new_last = -2) {
    int seed = 0;
    for (int i = 0; i < count; ++i) {
        const bool in_new_stretch = i >= new_first && i <= new_last;
        if (i > 0 && i % 5 == repeat && !in_new_stretch)
            video.add_frame(video.picture(i - 1));
        else
            video.add_frame(distinct_picture(video.width(), video.height(), ++seed));
    }
}

// The status byte that frame n's neighbours call for in a save of frames
// s..e that kept `kept`: bit i is due when frame n - 2 + i or n - 1 + i was
// dropped (a frame before frame 0 counts as dropped, one before s as kept).
// Bits that involve a frame past e are left out of `mask`: the editor never
// asked about those frames.
struct DueStatusByte {
    std::uint8_t value;
    std::uint8_t mask;
};
inline DueStatusByte due_status_byte(int n, int s, int e, const std::vector<int>& kept) {
    auto dropped = [&](int m) {
        if (m < 0) return true;
        if (m < s) return false;
        for (int f : kept)
            if (f == m) return false;
        return true;
    };
    DueStatusByte due{0x30, 0xF0};
    for (int i = 0; i < 4; ++i) {
        const int a = n - 2 + i, b = n - 1 + i;
        if (b > e) continue;
        due.mask |= static_cast<std::uint8_t>(1u << i);
        if (dropped(a) || dropped(b)) due.value |= static_cast<std::uint8_t>(1u << i);
    }
    return due;
}

inline std::string afs_shm_name() { return "/" + afs_block_name(current_process_id()); }

inline bool afs_block_exists() {
    const int fd = shm_open(afs_shm_name().c_str(), O_RDONLY, 0);
    if (fd < 0) return false;
    close(fd);
    return true;
}

// The afs block as a reader in the same process sees it: opened by its name,
// the status bytes followed through status_array.  The mapping stays valid
// after the plug-in closes the block.
class AfsBlockReader {
public:
    // Opens the block if it exists and this reader has none yet.
    bool open() {
        if (block_) return true;
        const int fd = shm_open(afs_shm_name().c_str(), O_RDONLY, 0);
        if (fd < 0) return false;
        void* p = mmap(nullptr, sizeof(AfsShared), PROT_READ, MAP_SHARED, fd, 0);
        close(fd);
        if (p == MAP_FAILED) return false;
        block_ = static_cast<const AfsShared*>(p);
        return true;
    }
    ~AfsBlockReader() {
        if (block_) munmap(const_cast<AfsShared*>(block_), sizeof(AfsShared));
    }
    bool is_open() const { return block_ != nullptr; }
    const AfsShared* operator->() const { return block_; }
    const std::uint8_t* bytes() const {
        return reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(block_->status_array));
    }

private:
    const AfsShared* block_ = nullptr;
};
