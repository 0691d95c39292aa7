// Frame measures and block shift test on full-HD-sized pictures, in pairs per
// second, with one thread and with the default team, each also as a multiple
// of the time it takes just to read the two pictures once.  Run with
// --benchmark_min_time=0.01 for a quick check.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "compare/metrics.h"
#include "compare/metrics_kernels.h"
#include "decide/block_shift.h"
#include "platform/kernel_isa.h"

namespace {

constexpr int kHeight = 1080;
constexpr int kStrideExtra = 64;  // max_w is this much larger than the picture

// Two consecutive frames of w x 1080 pixels, the second moved by a pixel,
// in buffers of (w + 64) x 1080.
struct FramePair {
    int w, h, line_w;
    std::vector<PIXEL_YC> a, b;
};

const FramePair& frame_pair(int w) {
    static std::map<int, FramePair> pairs;
    auto it = pairs.find(w);
    if (it != pairs.end()) return it->second;
    FramePair& p = pairs[w];
    p.w = w;
    p.h = kHeight;
    p.line_w = w + kStrideExtra;
    p.a.resize(static_cast<std::size_t>(p.line_w) * p.h);
    p.b.resize(p.a.size());
    std::mt19937 rng(static_cast<unsigned>(w));
    std::normal_distribution<double> noise(0.0, 30.0);
    const auto luma = [&](int x, int y) {
        double v = 1700 + 800 * std::sin(x * 0.013 + y * 0.004) * std::cos(y * 0.021) + ((x / 90 + y / 70) % 3) * 350;
        v += noise(rng);
        return static_cast<std::int16_t>(v < 0 ? 0 : v > 4096 ? 4096 : v);
    };
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.line_w; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * p.line_w + x;
            p.a[at] = {luma(x, y), static_cast<std::int16_t>(x % 512 - 256), static_cast<std::int16_t>(y % 512 - 256)};
            p.b[at] = {luma(x - 1, y), p.a[at].cb, p.a[at].cr};
        }
    return p;
}

// What a baseline reads: the comparison region (the picture less its 3 %
// border, as one pass of compare_frames) or the whole picture (as the block
// shift test).
enum BaselineArea { REGION = 0, PICTURE = 1 };

struct Area {
    int x0, y0, x1, y1;
};

Area area_of(const FramePair& p, int which) {
    if (which == PICTURE) return {0, 0, p.w, p.h};
    const int mx = static_cast<int>(p.w * 0.03), my = static_cast<int>(p.h * 0.03);
    return {mx, my, p.w - mx, p.h - my};
}

// Seconds per read of both pictures' bytes, by area, width and team size.
std::map<std::tuple<int, int, int>, double>& baseline_seconds() {
    static std::map<std::tuple<int, int, int>, double> seconds;
    return seconds;
}

// Kernels argument: 0 = the best this processor has, 1 = reference, 2 = SSE2.
KernelIsa isa_arg(std::int64_t arg) {
    return arg == 1 ? KernelIsa::reference : arg == 2 ? KernelIsa::sse2 : best_kernel_isa();
}

// Sets the team size (0 = the runtime's default) and the instruction set for
// one benchmark.
class BenchSetup {
public:
    BenchSetup(int threads, KernelIsa isa) : saved_(omp_get_max_threads()) {
        if (threads > 0) omp_set_num_threads(threads);
        set_kernel_isa(isa);
    }
    ~BenchSetup() {
        omp_set_num_threads(saved_);
        reset_kernel_isa();
    }
    BenchSetup(const BenchSetup&) = delete;
    BenchSetup& operator=(const BenchSetup&) = delete;

private:
    int saved_;
};

std::string label(int w, int threads) {
    return std::to_string(w) + "x1080, " + (threads ? std::to_string(threads) + " thread" : "default team") + ", " +
           kernel_isa_name(active_kernel_isa());
}

// Runs body once per iteration, reports pairs per second and the multiple of
// the read baseline of the same area, width and team size.
template <typename Body>
void run_pairs(benchmark::State& state, int area, int w, int threads, Body body) {
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        body();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.SetItemsProcessed(state.iterations());
    const auto base = baseline_seconds().find({area, w, threads});
    if (base != baseline_seconds().end() && state.iterations() > 0)
        state.counters["x_baseline"] = seconds / state.iterations() / base->second;
}

// Reads every byte of both pictures in the area once (8 bytes at a time), on
// the team: the memory-speed floor of one pass.
void BM_ReadBaseline(benchmark::State& state) {
    const int area = static_cast<int>(state.range(0)), w = static_cast<int>(state.range(1));
    const int threads = static_cast<int>(state.range(2));
    const FramePair& p = frame_pair(w);
    const Area r = area_of(p, area);
    BenchSetup setup(threads, best_kernel_isa());
    const std::size_t row_words = static_cast<std::size_t>(r.x1 - r.x0) * sizeof(PIXEL_YC) / 8;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::uint64_t total = 0;
#pragma omp parallel for schedule(static) reduction(+ : total)
        for (int y = r.y0; y < r.y1; ++y) {
            const std::size_t at = static_cast<std::size_t>(y) * p.line_w + r.x0;
            const std::uint64_t* ra = reinterpret_cast<const std::uint64_t*>(&p.a[at]);
            const std::uint64_t* rb = reinterpret_cast<const std::uint64_t*>(&p.b[at]);
            std::uint64_t s = 0;
            for (std::size_t i = 0; i < row_words; ++i) s += ra[i] ^ rb[i];
            total += s;
        }
        benchmark::DoNotOptimize(total);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.SetItemsProcessed(state.iterations());
    // Over repetitions the fastest read stands: it is the floor.
    if (state.iterations() > 0) {
        const double per_read = seconds / state.iterations();
        auto it = baseline_seconds().find({area, w, threads});
        if (it == baseline_seconds().end())
            baseline_seconds()[{area, w, threads}] = per_read;
        else if (per_read < it->second)
            it->second = per_read;
    }
    state.SetLabel(std::string(area == PICTURE ? "picture " : "region ") + std::to_string(w) + "x1080, " +
                   (threads ? "1 thread" : "default team"));
}

// compare_frames over the picture less its 3 % border.
void BM_CompareFrames(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), threads = static_cast<int>(state.range(1));
    const FramePair& p = frame_pair(w);
    BenchSetup setup(threads, isa_arg(state.range(2)));
    const Area r = area_of(p, REGION);
    double mse = 0, ssim = 0;
    run_pairs(state, REGION, w, threads, [&] {
        compare_frames(&mse, &ssim, p.a.data(), p.b.data(), r.x0, r.y0, r.x1, r.y1, p.line_w);
        benchmark::DoNotOptimize(mse);
        benchmark::DoNotOptimize(ssim);
    });
    state.SetLabel(label(w, threads));
}

// The block shift test as the judgement runs it: origin 0, blocks w / d by h / d.
void BM_BlockShift(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), threads = static_cast<int>(state.range(1));
    const int d = static_cast<int>(state.range(3));
    const FramePair& p = frame_pair(w);
    BenchSetup setup(threads, isa_arg(state.range(2)));
    std::atomic<bool> moved(false);
    BlockShiftJob job = {p.a.data(), p.b.data(), 0, 0, p.line_w, d, p.w / d, p.h / d, &moved};
    run_pairs(state, PICTURE, w, threads, [&] { benchmark::DoNotOptimize(run_block_shift_test(&job)); });
    state.SetLabel(label(w, threads) + ", divisions " + std::to_string(d));
}

// One pass of compare_frames on the calling thread alone (outside a parallel
// region the worker's share is everything): where the kernels differ.
void BM_DiffPass(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0));
    const FramePair& p = frame_pair(w);
    BenchSetup setup(1, isa_arg(state.range(2)));
    const Area r = area_of(p, REGION);
    run_pairs(state, REGION, w, 1, [&] {
        DiffJob job = {0.0, p.a.data(), p.b.data(), r.x0, r.y0, r.x1, r.y1, p.line_w};
        diff_pass(&job);
        benchmark::DoNotOptimize(job.sum_sq_diff);
    });
    state.SetLabel(label(w, 1));
}

void BM_SsimPass(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0));
    const FramePair& p = frame_pair(w);
    BenchSetup setup(1, isa_arg(state.range(2)));
    const Area r = area_of(p, REGION);
    const int rw = r.x1 - r.x0, rh = r.y1 - r.y0;
    run_pairs(state, REGION, w, 1, [&] {
        SsimJob job = {1.0,  1,        64,      p.a.data(), p.b.data(),  r.x0,
                       r.y0, p.line_w, rw / 64, rh / 64,    rw % 64 / 2, rh % 64 / 2};
        ssim_pass(&job);
        benchmark::DoNotOptimize(job.min_ssim);
    });
    state.SetLabel(label(w, 1));
}

void one_thread_args(benchmark::internal::Benchmark* b) {
    for (int w : {1440, 1920})
        for (int kernels : {1, 2, 0}) b->Args({w, 1, kernels});
}

// Smallest time of the repetitions, the figure least disturbed by other load.
double smallest(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }

// Arguments: area, width, threads (0 = default team).
void read_args(benchmark::internal::Benchmark* b) {
    for (int area : {REGION, PICTURE})
        for (int w : {1440, 1920})
            for (int threads : {1, 0}) b->Args({area, w, threads});
}

// Arguments: width, threads (0 = default team), kernels (see isa_arg)[, divisions].
void compare_args(benchmark::internal::Benchmark* b) {
    for (int w : {1440, 1920}) {
        for (int kernels : {1, 2, 0}) b->Args({w, 1, kernels});
        b->Args({w, 0, 0});
    }
}

void block_shift_args(benchmark::internal::Benchmark* b) {
    for (int w : {1440, 1920})
        for (int d : {2, 9}) {
            for (int kernels : {1, 2, 0}) b->Args({w, 1, kernels, d});
            b->Args({w, 0, 0, d});
        }
}

}  // namespace

#define VARNELO_BENCH(fn, args) \
    BENCHMARK(fn)->Apply(args)->UseRealTime()->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", smallest)

VARNELO_BENCH(BM_ReadBaseline, read_args);
VARNELO_BENCH(BM_CompareFrames, compare_args);
VARNELO_BENCH(BM_DiffPass, one_thread_args);
VARNELO_BENCH(BM_SsimPass, one_thread_args);
VARNELO_BENCH(BM_BlockShift, block_shift_args);
