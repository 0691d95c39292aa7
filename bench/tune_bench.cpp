// varnelo tune against a plain decimate of the same clip: the whole command
// work of each (frames read, interlace remover, measures, block shift tests,
// decisions; decimate also writes its output), and the ratio of the two
// measured back to back ("tune/decimate").  Clips: the demo clip (640 x 360,
// 300 frames) and a grainy slow pan of 1280 x 720 (300 frames) whose pairs
// mostly fall in the band where the block shift test runs.
#ifdef VARNELO_HAVE_CLI

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_decimate.h"
#include "cli/command_session.h"
#include "cli/demo_clip.h"
#include "cli/tune_command.h"
#include "output/y4m_writer.h"

namespace {

enum Clip { DEMO = 0, GRAINY_PAN_720P = 1 };

class BenchFiles {
public:
    BenchFiles() {
        std::string pattern = (std::filesystem::temp_directory_path() / "varnelo-tune-bench-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data())) dir_ = name.data();
    }
    ~BenchFiles() {
        std::error_code ignored;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    }
    std::string file(const std::string& n) const { return (std::filesystem::path(dir_) / n).string(); }

private:
    std::string dir_;
};

BenchFiles& files() {
    static BenchFiles f;
    return f;
}

void write_grainy_pan(const std::string& path) {
    constexpr int W = 1280, H = 720, FRAMES = 300;
    const Y4mHeader h = progressive_420_header(W, H, 30000, 1001);
    Y4mWriter w(path, h);
    std::vector<std::uint8_t> s(h.format.frame_bytes(), 128);
    int picture = -1;
    for (int n = 0; n < FRAMES; ++n) {
        if (!(n > 0 && n % 5 == 2)) ++picture;
        std::uint32_t grain = static_cast<std::uint32_t>(picture) * 2654435761u + 1u;
        std::uint32_t noise = static_cast<std::uint32_t>(n) * 40503u + 7u;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const double u = x + 0.6 * picture;
                grain = grain * 1664525u + 1013904223u;
                noise = noise * 22695477u + 1u;
                const double v = 120 + 40 * std::sin(u * 0.05) * std::cos(y * 0.04) + 15 * std::sin((u + y) * 0.13) +
                                 static_cast<int>(grain >> 29) - 3.5 + static_cast<int>(noise >> 30) - 1.5;
                s[static_cast<std::size_t>(y) * W + x] = static_cast<std::uint8_t>(std::lround(v));
            }
        w.write_frame(s.data());
    }
    w.finish();
}

const std::string& clip_path(int clip) {
    static std::string paths[2];
    if (paths[clip].empty()) {
        paths[clip] = files().file(clip == DEMO ? "demo.y4m" : "pan720.y4m");
        if (clip == DEMO)
            write_demo_clip(demo_clip(), paths[clip]);
        else
            write_grainy_pan(paths[clip]);
    }
    return paths[clip];
}

double run_decimate(const std::string& input) {
    const auto t0 = std::chrono::steady_clock::now();
    FilterSession session(input);
    decimate(session, std::nullopt, files().file("out.y4m"), "", false);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double run_tune_once(const std::string& input) {
    const auto t0 = std::chrono::steady_clock::now();
    FilterSession session(input);
    const TuneResult r = tune_session(session, std::nullopt, {}, false);
    benchmark::DoNotOptimize(r.chosen.score.objective);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The whole-clip benchmarks: both clips, three timed runs each.
void on_both_clips(benchmark::internal::Benchmark* b) {
    b->Arg(DEMO)->Arg(GRAINY_PAN_720P)->ArgName("clip")->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
}

void BM_Decimate(benchmark::State& state) {
    const std::string& input = clip_path(static_cast<int>(state.range(0)));
    for (auto _ : state) run_decimate(input);
}
BENCHMARK(BM_Decimate)->Apply(on_both_clips);

void BM_Tune(benchmark::State& state) {
    const std::string& input = clip_path(static_cast<int>(state.range(0)));
    for (auto _ : state) run_tune_once(input);
}
BENCHMARK(BM_Tune)->Apply(on_both_clips);

// Both in turn; the counter is the total tune time over the total decimate time.
void BM_TuneOverDecimate(benchmark::State& state) {
    const std::string& input = clip_path(static_cast<int>(state.range(0)));
    double tune = 0, plain = 0;
    for (auto _ : state) {
        plain += run_decimate(input);
        tune += run_tune_once(input);
    }
    state.counters["tune/decimate"] = plain > 0 ? tune / plain : 0;
}
BENCHMARK(BM_TuneOverDecimate)->Apply(on_both_clips);

}  // namespace

#endif
