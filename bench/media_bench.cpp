// The command's per-frame media work at 1440 x 1080: Y4M samples to the
// editor's pixels and back, and the interlace remover, on one thread and
// split by rows over all processors.  Frames per second are the "frames/s"
// counter; bytes/s counts the 8-bit 4:2:0 frame (2.33 MB).
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "fieldmatch/deinterlace.h"
#ifdef VARNELO_HAVE_CLI
#include "media/yc_convert.h"
#endif

namespace {

constexpr int W = 1440, H = 1080;

// Rows split evenly over the team, or all on this thread.
template <class Work>
void by_rows(bool parallel, Work work) {
    if (!parallel) {
        work(0, H);
        return;
    }
#pragma omp parallel
    {
        int n = omp_get_num_threads(), t = omp_get_thread_num();
        work(H * t / n, H * (t + 1) / n);
    }
}

// A picture with texture and a combed moving edge, in editor pixels.
std::vector<PIXEL_YC> test_picture() {
    std::vector<PIXEL_YC> img(std::size_t(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            int edge = (y & 1) ? 700 : 690;
            int v = 1500 + int(600 * std::sin(x * 0.03) * std::cos(y * 0.02)) + (x < edge ? 1800 : 0);
            img[std::size_t(y) * W + x] =
                PIXEL_YC{std::int16_t(v), std::int16_t(x % 400 - 200), std::int16_t(y % 300 - 150)};
        }
    return img;
}

void report(benchmark::State& state, std::size_t frame_bytes) {
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(frame_bytes));
}

void BM_Deinterlace(benchmark::State& state) {
    std::vector<PIXEL_YC> src = test_picture(), dst(src.size());
    for (auto _ : state) {
        by_rows(state.range(0) != 0,
                [&](int r0, int r1) { deinterlace_rows(src.data(), W, dst.data(), W, W, H, r0, r1); });
        benchmark::DoNotOptimize(dst.data());
    }
    report(state, std::size_t(W) * H * 3 / 2);
}
BENCHMARK(BM_Deinterlace)->Arg(0)->Arg(1)->ArgName("threads_all")->UseRealTime();

#ifdef VARNELO_HAVE_CLI
PlanarFormat format_1080(int bit_depth) {
    PlanarFormat f;
    f.width = W;
    f.height = H;
    f.chroma = ChromaLayout::c420;
    f.bit_depth = bit_depth;
    return f;
}

std::vector<std::uint8_t> test_frame(const PlanarFormat& f) {
    std::vector<PIXEL_YC> img = test_picture();
    std::vector<std::uint8_t> frame(f.frame_bytes());
    yc_to_planes(f, img.data(), W, frame.data(), 0, H);
    return frame;
}

void BM_PlanesToYc(benchmark::State& state) {
    PlanarFormat f = format_1080(int(state.range(1)));
    std::vector<std::uint8_t> frame = test_frame(f);
    std::vector<PIXEL_YC> img(std::size_t(W) * H);
    for (auto _ : state) {
        by_rows(state.range(0) != 0, [&](int r0, int r1) { planes_to_yc(f, frame.data(), img.data(), W, r0, r1); });
        benchmark::DoNotOptimize(img.data());
    }
    report(state, f.frame_bytes());
}
BENCHMARK(BM_PlanesToYc)->Args({0, 8})->Args({1, 8})->Args({0, 10})->ArgNames({"threads_all", "bits"})->UseRealTime();

void BM_YcToPlanes(benchmark::State& state) {
    PlanarFormat f = format_1080(int(state.range(1)));
    std::vector<PIXEL_YC> img = test_picture();
    std::vector<std::uint8_t> frame(f.frame_bytes());
    for (auto _ : state) {
        by_rows(state.range(0) != 0, [&](int r0, int r1) { yc_to_planes(f, img.data(), W, frame.data(), r0, r1); });
        benchmark::DoNotOptimize(frame.data());
    }
    report(state, f.frame_bytes());
}
BENCHMARK(BM_YcToPlanes)->Args({0, 8})->Args({1, 8})->Args({0, 10})->ArgNames({"threads_all", "bits"})->UseRealTime();
#endif

}  // namespace
