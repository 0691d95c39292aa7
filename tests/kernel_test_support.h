// Pictures, fills and team-size / instruction-set switches shared by the
// tests of the frame measures and of the block shift test.
#pragma once

#include <omp.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "editor_api/host_types.h"
#include "platform/kernel_isa.h"

// A luma/chroma picture of line_w x rows pixels.
struct Picture {
    int line_w, rows;
    std::vector<PIXEL_YC> px;

    Picture(int w, int h) : line_w(w), rows(h), px(static_cast<std::size_t>(w) * h, PIXEL_YC{0, 0, 0}) {}
    PIXEL_YC& at(int x, int y) { return px[static_cast<std::size_t>(y) * line_w + x]; }
    const PIXEL_YC& at(int x, int y) const { return px[static_cast<std::size_t>(y) * line_w + x]; }
    const PIXEL_YC* data() const { return px.data(); }
    const PIXEL_YC* ptr(int x, int y) const { return &at(x, y); }
};

inline std::int16_t clamp16(int v) {
    return static_cast<std::int16_t>(v < INT16_MIN ? INT16_MIN : v > INT16_MAX ? INT16_MAX : v);
}

// Luma uniformly in [lo, hi]; chroma anywhere in the 16-bit range.
inline void fill_uniform(Picture& p, std::mt19937& rng, int lo, int hi) {
    std::uniform_int_distribution<int> luma(lo, hi), chroma(INT16_MIN, INT16_MAX);
    for (PIXEL_YC& q : p.px)
        q = {static_cast<std::int16_t>(luma(rng)), static_cast<std::int16_t>(chroma(rng)),
             static_cast<std::int16_t>(chroma(rng))};
}

// Picture-like luma: smooth gradients and edges plus noise, within 0..4096.
inline void fill_textured(Picture& p, std::mt19937& rng, int seed_shift = 0) {
    std::normal_distribution<double> noise(0.0, 40.0);
    std::uniform_int_distribution<int> chroma(-2048, 2048);
    for (int y = 0; y < p.rows; ++y) {
        for (int x = 0; x < p.line_w; ++x) {
            const int xs = x + seed_shift;
            double v = 1600 + 900 * std::sin(xs * 0.05) * std::cos(y * 0.07) + ((xs / 37 + y / 23) % 2 ? 700 : 0);
            v += noise(rng);
            p.at(x, y) = {clamp16(static_cast<int>(v < 0      ? 0
                                                   : v > 4096 ? 4096
                                                              : v)),
                          static_cast<std::int16_t>(chroma(rng)), static_cast<std::int16_t>(chroma(rng))};
        }
    }
}

// Sets the OpenMP team size for the scope (0 = leave the default).
class TeamSize {
public:
    explicit TeamSize(int threads) : saved_(omp_get_max_threads()) {
        if (threads > 0) omp_set_num_threads(threads);
    }
    ~TeamSize() { omp_set_num_threads(saved_); }
    TeamSize(const TeamSize&) = delete;
    TeamSize& operator=(const TeamSize&) = delete;

private:
    int saved_;
};

// Team sizes every result must be independent of; 0 is the runtime's default.
inline const std::vector<int>& team_sizes() {
    static const std::vector<int> sizes = {1, 2, 3, 0};
    return sizes;
}

inline const std::vector<KernelIsa>& every_kernel_isa() {
    static const std::vector<KernelIsa> isas = {KernelIsa::reference, KernelIsa::sse2, KernelIsa::avx2};
    return isas;
}

// The instruction sets this processor cannot run, whose kernels its tests
// leave untested, named: "AVX2".
inline std::string untested_isas() {
    std::string names;
    for (KernelIsa isa : every_kernel_isa())
        if (!kernel_isa_supported(isa)) names += (names.empty() ? "" : ", ") + std::string(kernel_isa_name(isa));
    return names;
}

// The instruction sets this processor can run.  A test that compares the
// kernels of each says so once per process when some were left out, so that
// a pass on an older processor is not taken for one of every kernel.
inline std::vector<KernelIsa> runnable_isas() {
    static const bool said = [] {
        const std::string left_out = untested_isas();
        if (!left_out.empty())
            std::printf("[  NOTE    ] kernels not tested on this processor, which lacks them: %s\n", left_out.c_str());
        return true;
    }();
    (void)said;
    std::vector<KernelIsa> isas;
    for (KernelIsa isa : every_kernel_isa())
        if (kernel_isa_supported(isa)) isas.push_back(isa);
    return isas;
}

// Uses one instruction set for the scope.
class IsaScope {
public:
    explicit IsaScope(KernelIsa isa) { set_kernel_isa(isa); }
    ~IsaScope() { reset_kernel_isa(); }
    IsaScope(const IsaScope&) = delete;
    IsaScope& operator=(const IsaScope&) = delete;
};
