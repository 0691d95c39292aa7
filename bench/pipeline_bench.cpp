// The decimate pipeline's per-frame host work at 1440 x 1080 4:2:0: samples
// to planes (the reader's conversion), planes interleaved or deinterlaced
// into a frame buffer ("自動" for the filter), and a frame back to samples
// (the output), and the field matcher's work on a telecined frame.  On one
// thread, and in bands of rows over the OpenMP team as
// the pipeline runs them.  "frames/s" is the rate of whole frames.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "fieldmatch/deinterlace.h"
#include "fieldmatch/field_match.h"
#include "fieldmatch/planar_kernels.h"
#include "media/interleave_planes.h"
#include "media/parallel_rows.h"
#ifdef VARNELO_HAVE_CLI
#include "media/yc_convert.h"
#include "platform/kernel_isa.h"
#endif

namespace {

constexpr int W = 1440, H = 1080, CW = W / 2, CH = H / 2;

// Two pictures of a textured scene with a moving edge, woven: the bottom
// field combs along the edge, as a telecined frame does.
struct CombedFrame {
    std::vector<std::int16_t> y, cb, cr;
    YcPlanes view;
    explicit CombedFrame(int top_edge = 690, int bottom_edge = 712)
        : y(std::size_t(W) * H), cb(std::size_t(CW) * CH), cr(cb.size()) {
        for (int row = 0; row < H; ++row)
            for (int x = 0; x < W; ++x) {
                const int edge = (row & 1) ? bottom_edge : top_edge;
                const int v = 1500 + int(600 * std::sin(x * 0.03) * std::cos(row * 0.02)) + (x < edge ? 1800 : 0);
                y[std::size_t(row) * W + x] = std::int16_t(v + (x * 7 + row * 13) % 23);
            }
        for (std::size_t i = 0; i < cb.size(); ++i) {
            cb[i] = std::int16_t(int(i % 400) - 200);
            cr[i] = std::int16_t(int(i % 300) - 150);
        }
        view.w = W, view.h = H, view.shift_x = 1, view.shift_y = 1;
        view.y = y.data(), view.y_stride = W;
        view.cb = cb.data(), view.cr = cr.data(), view.c_stride = CW;
    }
};

// The field matcher spreads its own work over the team: one thread, or
// the team as it is.
int omp_team_for(bool parallel) {
#ifdef _OPENMP
    const int team = omp_get_max_threads();
    if (!parallel) omp_set_num_threads(1);
    return team;
#else
    (void)parallel;
    return 1;
#endif
}
void omp_team_restore(int team) {
#ifdef _OPENMP
    omp_set_num_threads(team);
#else
    (void)team;
#endif
}

template <class Work>
void by_rows(bool parallel, int rows, Work work) {
    if (parallel)
        for_row_bands(rows, work);
    else
        work(0, rows);
}

void report(benchmark::State& state) {
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// range(0): bands over the team; range(1): the best kernels (AVX2), else the plain ones.
void BM_PlanesDeinterlaced(benchmark::State& state) {
    const CombedFrame planes;
    std::vector<PIXEL_YC> dst(std::size_t(W) * H);
    if (state.range(1) == 0) set_kernel_isa(KernelIsa::reference);
    for (auto _ : state) {
        by_rows(state.range(0) != 0, H,
                [&](int b, int e) { deinterlace_planes_rows(planes.view, dst.data(), W, b, e); });
        benchmark::DoNotOptimize(dst.data());
    }
    reset_kernel_isa();
    report(state);
}
BENCHMARK(BM_PlanesDeinterlaced)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"team", "avx2"})->UseRealTime();

void BM_PlanesInterleaved(benchmark::State& state) {
    const CombedFrame planes;
    std::vector<PIXEL_YC> dst(std::size_t(W) * H);
    if (state.range(1) == 0) set_kernel_isa(KernelIsa::reference);
    for (auto _ : state) {
        by_rows(state.range(0) != 0, H, [&](int b, int e) { interleave_planes(planes.view, dst.data(), W, b, e); });
        benchmark::DoNotOptimize(dst.data());
    }
    reset_kernel_isa();
    report(state);
}
// "自動" of a telecined frame: measured against its neighbours, woven with
// the previous frame's bottom field.
void BM_FieldsMatched(benchmark::State& state) {
    const CombedFrame previous(668, 690), current(690, 712), next(712, 734);
    FrameTrio trio;
    trio.frame[0] = &previous.view, trio.frame[1] = &current.view, trio.frame[2] = &next.view;
    trio.w = W, trio.h = H;
    std::vector<PIXEL_YC> dst(std::size_t(W) * H);
    if (state.range(1) == 0) set_kernel_isa(KernelIsa::reference);
    const int team = omp_team_for(state.range(0) != 0);
    for (auto _ : state) {
        const MatchResult r = match_frame(trio, 0);
        write_matched_picture(trio, 0, r, dst.data(), W);
        benchmark::DoNotOptimize(dst.data());
    }
    omp_team_restore(team);
    reset_kernel_isa();
    report(state);
}
BENCHMARK(BM_FieldsMatched)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"team", "avx2"})->UseRealTime();

BENCHMARK(BM_PlanesInterleaved)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"team", "avx2"})->UseRealTime();

#ifdef VARNELO_HAVE_CLI
PlanarFormat format420() {
    PlanarFormat f;
    f.width = W, f.height = H, f.chroma = ChromaLayout::c420, f.bit_depth = 8;
    return f;
}

void BM_SamplesToPlanes(benchmark::State& state) {
    const PlanarFormat f = format420();
    std::vector<std::uint8_t> samples(f.frame_bytes());
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = std::uint8_t((i * 31) >> 3);
    std::vector<std::int16_t> out[3] = {std::vector<std::int16_t>(std::size_t(W) * H),
                                        std::vector<std::int16_t>(std::size_t(CW) * CH),
                                        std::vector<std::int16_t>(std::size_t(CW) * CH)};
    if (state.range(0) == 0) set_kernel_isa(KernelIsa::reference);
    for (auto _ : state) {
        for (int p = 0; p < 3; ++p) samples_to_yc_plane(f, p, samples.data(), out[p].data(), 0, f.plane_height(p));
        benchmark::DoNotOptimize(out[0].data());
    }
    reset_kernel_isa();
    report(state);
}
BENCHMARK(BM_SamplesToPlanes)->Arg(0)->Arg(1)->ArgName("avx2")->UseRealTime();

void BM_FrameToSamples(benchmark::State& state) {
    const PlanarFormat f = format420();
    const CombedFrame planes;
    std::vector<PIXEL_YC> image(std::size_t(W) * H);
    interleave_planes(planes.view, image.data(), W, 0, H);
    std::vector<std::uint8_t> samples(f.frame_bytes());
    if (state.range(1) == 0) set_kernel_isa(KernelIsa::reference);
    for (auto _ : state) {
        by_rows(state.range(0) != 0, H, [&](int b, int e) { yc_to_planes(f, image.data(), W, samples.data(), b, e); });
        benchmark::DoNotOptimize(samples.data());
    }
    reset_kernel_isa();
    report(state);
}
BENCHMARK(BM_FrameToSamples)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"team", "avx2"})->UseRealTime();
#endif

}  // namespace
