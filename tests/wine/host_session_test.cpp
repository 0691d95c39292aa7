// Drives the built plug-in through the in-memory editor host, as the editor
// does after loading it: show a frame, save a range, change settings.
#include <windows.h>

#include <string>
#include <vector>

#include "tests/test_host.h"
#include "tests/wine/wine_check.h"

namespace {

// Signature of the exported GetFilterTable: no arguments, __stdcall, returns the plug-in's filter
// table.
typedef FILTER_DLL*(__stdcall* GetFilterTableFn)(void);

// Gives each pixel the luma seed + x + 3 * y with zero chroma, so one pixel identifies both its
// frame and its place. For example, seed 300 at x 5, y 2 gives 311.
std::vector<PIXEL_YC> numbered(int w, int h, int seed) {
    // The size is computed in std::size_t, so w * h is not formed in int.
    std::vector<PIXEL_YC> p(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p[static_cast<std::size_t>(y) * w + x] = PIXEL_YC{static_cast<short>(seed + x + 3 * y), 0, 0};
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string path = plugin_path(argc, argv);
    HMODULE module = LoadLibraryA(path.c_str());
    if (!check(module != nullptr, "load " + path)) return check_exit_status();
    auto get_table =
        reinterpret_cast<GetFilterTableFn>(reinterpret_cast<void*>(GetProcAddress(module, "GetFilterTable")));
    if (!check(get_table != nullptr, "GetFilterTable exported")) return check_exit_status();

    // Fifteen frames, with frame i seeded 100 * i, so frame 3 starts at 300.
    InMemoryVideo video(64, 48);
    for (int i = 0; i < 15; ++i) video.add_frame(numbered(64, 48, 100 * i));
    TestHostOptions options;
    // The host's frame buffer is larger than the 64x48 video, so the checks below index pixels
    // with a row stride of 80, not 64.
    options.max_w = 80;
    options.max_h = 50;
    TestHost host(video, options);
    FILTER* fp = host.install(get_table());
    check(fp != nullptr && fp->track && fp->check, "installed with its own settings arrays");
    check(fp->track[0] == -44 && fp->check[3] == 1, "settings start at the defaults");

    const LargeBuffer<PIXEL_YC>& shown = host.proc_frame(3);
    check(host.last_proc_result() == TRUE, "func_proc returns 1");
    // Row 2, column 5 at stride 80 holds frame 3's value 300 + 5 + 3 * 2 = 311.
    check(shown.size() == 80u * 50u && shown[80 * 2 + 5].y == 300 + 5 + 6, "shown frame 3 is its picture");
    check(host.calls.auto_filter >= 1, "the picture came through 自動");
    check(host.calls.bad_editp == 0, "every editor call carried the host's editp");

    int written = 0;
    const std::vector<int> kept = host.save(
        0, 14, [&](int frame, const PIXEL_YC* image) { written += image[80 * 1 + 1].y == 100 * frame + 1 + 3; });
    check(kept.size() == 12u, "a save of 15 frames keeps 12 (kept " + std::to_string(kept.size()) + ")");
    check(written == 12, "every written frame is its own picture");

    // Clears the counters, so the window-update count checked below comes only from this track
    // change.
    host.reset_calls();
    check(host.set_track(0, -20) == TRUE, "func_update handles a track change");
    // -20 is above track 1's value of -32, so the plug-in lowers track 0 to -32.
    check(fp->track[0] == -32, "mse_same above mse_diff is put back to mse_diff");
    check(host.calls.filter_window_update == 1, "the window is updated once");
    // Button 0 must return every setting checked here to its starting value, undoing the change
    // just made.
    check(host.press_button(0) == TRUE && fp->track[0] == -44 && fp->check[0] == -1, "reset restores the defaults");

    FreeLibrary(module);
    return check_exit_status();
}
