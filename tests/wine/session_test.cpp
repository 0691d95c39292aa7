// The plug-in as the editor runs it on Windows: loaded with LoadLibrary,
// driven through whole saves by the in-memory editor, its afs block read by
// name the way another module of the editor's process reads it, then
// unloaded and loaded again.  No thread of the plug-in may outlive it: the
// OpenMP workers it starts are gone once it is unloaded.
#include <windows.h>
// after windows.h, whose types it uses
#include <tlhelp32.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/editor_host.h"
#include "tests/wine/import_hook.h"
#include "tests/wine/wine_check.h"

namespace {

typedef FILTER_DLL*(__stdcall* GetFilterTableFn)(void);

constexpr int CHECK_AFS_VFR = 4;

// The afs block as its readers see it.
struct AfsBlock {
    std::uint32_t word0, word1;
    std::uint32_t status_count;
    std::int32_t first_frame;
    std::uint32_t status_array;
    std::uint32_t word5;
};

std::string afs_name() { return "afs7_" + std::to_string(GetCurrentProcessId()); }

// Reader of the afs block, opened by name while the block exists.
class AfsReader {
public:
    bool open() {
        if (view_) return true;
        handle_ = OpenFileMappingA(FILE_MAP_READ, FALSE, afs_name().c_str());
        if (!handle_) return false;
        view_ = static_cast<const AfsBlock*>(MapViewOfFile(handle_, FILE_MAP_READ, 0, 0, sizeof(AfsBlock)));
        return view_ != nullptr;
    }
    ~AfsReader() {
        if (view_) UnmapViewOfFile(view_);
        if (handle_) CloseHandle(handle_);
    }
    const AfsBlock* block() const { return view_; }
    const std::uint8_t* bytes() const {
        return reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(view_->status_array));
    }

private:
    HANDLE handle_ = nullptr;
    const AfsBlock* view_ = nullptr;
};

bool afs_block_exists() {
    HANDLE h = OpenFileMappingA(FILE_MAP_READ, FALSE, afs_name().c_str());
    if (h) CloseHandle(h);
    return h != nullptr;
}

int process_threads() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    THREADENTRY32 entry;
    entry.dwSize = sizeof entry;
    int n = 0;
    const DWORD pid = GetCurrentProcessId();
    if (Thread32First(snapshot, &entry)) {
        do {
            if (entry.th32OwnerProcessID == pid) ++n;
        } while (Thread32Next(snapshot, &entry));
    }
    CloseHandle(snapshot);
    return n;
}

// Thread count once threads that are ending have ended (at most two seconds).
int settled_threads(int expected) {
    int n = process_threads();
    for (int i = 0; i < 40 && n != expected; ++i) {
        Sleep(50);
        n = process_threads();
    }
    return n;
}

std::vector<PIXEL_YC> distinct_picture(int w, int h, int seed) {
    std::vector<PIXEL_YC> p(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p[static_cast<std::size_t>(y) * w + x] =
                PIXEL_YC{static_cast<std::int16_t>((seed * 37 + x * 13 + y * 7 * (seed % 3 + 1)) % 3000),
                         static_cast<std::int16_t>(x), static_cast<std::int16_t>(-y)};
    return p;
}

// One repeated picture in every five frames, except in frames new_first ..
// new_last, which bring new pictures only.
void add_telecined_frames(InMemoryVideo& video, int count, int new_first = -1, int new_last = -2) {
    int seed = 0;
    for (int i = 0; i < count; ++i) {
        if (i % 5 == 3 && (i < new_first || i > new_last))
            video.add_frame(video.picture(i - 1));
        else
            video.add_frame(distinct_picture(video.width(), video.height(), ++seed));
    }
}

// True when `size` bytes from `p` are committed, readable memory of this
// process.  In the 64-bit build the array must lie below 4 GB for its 32-bit
// address word to name it.
bool readable(const void* p, std::size_t size) {
    const char* at = static_cast<const char*>(p);
    const char* const end = at + size;
    while (at < end) {
        MEMORY_BASIC_INFORMATION region;
        if (VirtualQuery(at, &region, sizeof region) != sizeof region || region.State != MEM_COMMIT ||
            (region.Protect & (PAGE_NOACCESS | PAGE_GUARD)) != 0)
            return false;
        at = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
    }
    return p != nullptr;
}

bool contains(const std::vector<int>& v, int x) {
    for (int y : v)
        if (y == x) return true;
    return false;
}

std::string range_text(int s, int e) { return std::to_string(s) + ".." + std::to_string(e); }

// Checks every byte the block publishes against the editor's answers: the
// byte of frame n comes from processing frame n - 1 and tells, bit by bit,
// whether a frame of each neighbouring pair was dropped.  Frames past the
// save range were decided by the look-ahead only: bits that involve them are
// not compared.
void check_published_bytes(const AfsReader& reader, int s, int e, const std::vector<int>& kept) {
    const AfsBlock* block = reader.block();
    const std::string range = range_text(s, e);
    check(block->first_frame == s, "first_frame of save " + range + " is " + std::to_string(block->first_frame));
    // Sized for frames 0 .. e - 1 at the start; the byte of frame e or e + 1
    // grows it once.
    const bool grown = contains(kept, e - 1) || contains(kept, e);
    const std::uint32_t want_count = grown ? 2u * e + 1 : static_cast<std::uint32_t>(e);
    check(block->status_count == want_count, "status_count of save " + range + " is " +
                                                 std::to_string(block->status_count) + ", want " +
                                                 std::to_string(want_count));
    if (!check(readable(reader.bytes(), block->status_count),
               "status_array holds the address of status_count readable bytes of this process"))
        return;
    auto dropped = [&](int m) { return m < 0 || (m <= e && m >= s && !contains(kept, m)); };
    int wrong = 0, published = 0;
    for (int n = 0; n < static_cast<int>(block->status_count); ++n) {
        const std::uint8_t got = reader.bytes()[n];
        if (!contains(kept, n - 1)) {
            if (got != 0) ++wrong;
            continue;
        }
        ++published;
        std::uint8_t want = 0x30, mask = 0xF0;
        for (int i = 0; i < 4; ++i) {
            const int a = n - 2 + i, b = n - 1 + i;
            if (b > e) continue;
            mask |= static_cast<std::uint8_t>(1u << i);
            if (dropped(a) || dropped(b)) want |= static_cast<std::uint8_t>(1u << i);
        }
        if ((got & mask) != want) {
            if (wrong < 5) std::printf("  frame %d: byte 0x%02X, want 0x%02X under mask 0x%02X\n", n, got, want, mask);
            ++wrong;
        }
    }
    check(published == static_cast<int>(kept.size()), "save " + range + " published a byte after every kept frame");
    check(wrong == 0,
          "save " + range + ": every status byte matches the decisions (" + std::to_string(wrong) + " wrong)");
}

struct LoadedPlugin {
    HMODULE module = nullptr;
    FILTER_DLL* table = nullptr;
};

LoadedPlugin load(const std::string& path) {
    LoadedPlugin p;
    p.module = LoadLibraryA(path.c_str());
    if (!check(p.module != nullptr, "LoadLibrary " + path)) return p;
    auto get = exported<GetFilterTableFn>(p.module, "GetFilterTable");
    if (check(get != nullptr, "GetFilterTable found")) p.table = get();
    check(p.table != nullptr, "GetFilterTable returns a table");
    return p;
}

// One load of the plug-in: a preview, a whole save with a reader of the afs
// block, a preview after it, then FreeLibrary.  The thread count must be back
// to where it was before the load.  Frames new_first .. new_last hold no
// repeat: there the fallback for groups without a repeat drops frames.
void run_round(const std::string& path, int round, int s, int e, int baseline_threads, int new_first = -1,
               int new_last = -2) {
    const std::string name = "round " + std::to_string(round) + ": ";
    LoadedPlugin plugin = load(path);
    if (!plugin.table) return;
    InMemoryVideo video(96, 64);
    add_telecined_frames(video, e + 20, new_first, new_last);
    {
        EditorHost host(video);
        FILTER* fp = host.install(plugin.table);
        check(fp->check[CHECK_AFS_VFR] == 1, name + "afs_vfr is on by default");

        host.proc_frame(s + 2);
        check(settled_threads(baseline_threads) == baseline_threads,
              name + "no worker thread is left after a preview frame");

        AfsReader reader;
        int most_threads = 0;
        const std::vector<int> kept = host.save(s, e, [&](int, const PIXEL_YC*) {
            reader.open();
            const int n = process_threads();
            if (n > most_threads) most_threads = n;
        });
        check(kept.size() * 5 == static_cast<std::size_t>(e - s + 1) * 4,
              name + "the save keeps four of every five frames (" + std::to_string(kept.size()) + " kept)");
        check(most_threads > baseline_threads,
              name + "the save ran on worker threads (" + std::to_string(most_threads) + " threads at most)");
        if (check(reader.block() != nullptr, name + "the afs block was found by its name during the save"))
            check_published_bytes(reader, s, e, kept);
        check(settled_threads(baseline_threads) == baseline_threads, name + "no worker thread is left after the save");

        host.proc_frame(s + 7);
        check(host.last_proc_result() == TRUE, name + "preview after the save");
    }
    check(!afs_block_exists(), name + "the afs block is gone once the save ended and the reader let go");
    check(FreeLibrary(plugin.module) != 0, name + "FreeLibrary");
    const int after = settled_threads(baseline_threads);
    check(after == baseline_threads, name + "threads after unloading: " + std::to_string(after) +
                                         ", before loading: " + std::to_string(baseline_threads));
}

// The plug-in's message boxes, recorded instead of shown.
struct ShownMessage {
    std::string text, caption;
};
std::vector<ShownMessage> shown_messages;
HANDLE block_name_taken = nullptr;  // another kind of object under the block's name

int WINAPI record_message_box(HWND, LPCSTR text, LPCSTR caption, UINT) {
    shown_messages.push_back({text ? text : "", caption ? caption : ""});
    // From now on the block could be created: the save must not try again.
    if (block_name_taken) CloseHandle(block_name_taken);
    block_name_taken = nullptr;
    return IDOK;
}

// The block cannot be created (its name is taken by an event): one message,
// and the save goes on without the block even once it could be created.  The
// next save creates it.
void run_block_failure(const std::string& path, int baseline_threads) {
    LoadedPlugin plugin = load(path);
    if (!plugin.table) return;
    void* message_box = reinterpret_cast<void*>(&record_message_box);
    if (!check(replace_import(plugin.module, "user32.dll", "MessageBoxA", message_box) != nullptr,
               "block failure: the plug-in's message boxes are recorded")) {
        FreeLibrary(plugin.module);
        return;
    }
    InMemoryVideo video(96, 64);
    add_telecined_frames(video, 50);
    {
        EditorHost host(video);
        host.install(plugin.table);
        block_name_taken = CreateEventA(nullptr, TRUE, FALSE, afs_name().c_str());
        check(block_name_taken != nullptr, "block failure: an event holds the block's name");
        bool block_seen = false;
        const std::vector<int> kept =
            host.save(0, 29, [&](int, const PIXEL_YC*) { block_seen = block_seen || afs_block_exists(); });
        check(kept.size() == 24u, "block failure: the save keeps four of every five frames");
        check(shown_messages.size() == 1u,
              "block failure: one message for the whole save (" + std::to_string(shown_messages.size()) + ")");
        if (!shown_messages.empty()) {
            check(shown_messages[0].text == "Failed to initalise afs-server.\nContinue working without afs vfr mode.",
                  "block failure: the message text");
            check(shown_messages[0].caption == "[auf] varnelo", "block failure: the message caption");
        }
        check(!block_seen, "block failure: the save went on without the block");
        if (block_name_taken) CloseHandle(block_name_taken);
        block_name_taken = nullptr;

        shown_messages.clear();
        AfsReader reader;
        const std::vector<int> next = host.save(0, 29, [&](int, const PIXEL_YC*) { reader.open(); });
        if (check(reader.block() != nullptr, "block failure: the next save creates the block"))
            check_published_bytes(reader, 0, 29, next);
        check(shown_messages.empty(), "block failure: the next save shows no message");
    }
    check(FreeLibrary(plugin.module) != 0, "block failure: FreeLibrary");
    check(settled_threads(baseline_threads) == baseline_threads, "block failure: no thread is left");
}

// Unloading while a save holds the block open closes it.  With one thread
// the runtime starts no workers, so nothing else is left behind.
void run_unload_during_save(const std::string& path, int baseline_threads) {
    _putenv("OMP_NUM_THREADS=1");
    LoadedPlugin plugin = load(path);
    if (!plugin.table) return;
    InMemoryVideo video(96, 64);
    add_telecined_frames(video, 40);
    {
        EditorHost host(video);
        FILTER* fp = host.install(plugin.table);
        fp->func_save_start(fp, 0, 29, host.editp());
        for (int f = 0; f < 3; ++f)
            if (fp->func_is_saveframe(fp, host.editp(), f, f, 30, 0, 0)) host.proc_frame(f);
        check(afs_block_exists(), "unload during a save: the block is open");
    }
    check(FreeLibrary(plugin.module) != 0, "unload during a save: FreeLibrary");
    check(!afs_block_exists(), "unload during a save: unloading closed the block");
    check(settled_threads(baseline_threads) == baseline_threads, "unload during a save: no thread is left");
}

}  // namespace

int main(int argc, char** argv) {
    const std::string path = plugin_path(argc, argv);
    // Workers even on a single processor.
    _putenv("OMP_NUM_THREADS=4");
    const int baseline = process_threads();
    check(baseline > 0, "threads before loading: " + std::to_string(baseline));

    run_round(path, 1, 0, 59, baseline);
    run_round(path, 2, 10, 49, baseline);
    run_round(path, 3, 0, 59, baseline, 20, 39);
    run_block_failure(path, baseline);
    run_unload_during_save(path, baseline);

    // Anything still running the unloaded code would crash within this time.
    Sleep(300);
    check(process_threads() == baseline, "threads at exit: " + std::to_string(process_threads()));
    return check_exit_status();
}
