// Row kernels of the host's planar picture work: interleaving three planes
// into PIXEL_YC pixels, the steps of the interlace remover on planes and the
// measures of the field matcher.  A
// plain version of each and an AVX2 version beside it give identical bytes;
// planar_kernels() picks them by the instruction set of
// platform/kernel_isa.h.
#pragma once

#include <cstdint>

#include "editor_api/host_types.h"
#include "media/interleave_planes.h"
#include "platform/kernel_isa.h"

// Comb flags of the interlace remover (see fieldmatch/deinterlace.h).
constexpr unsigned char COMB_FLAG_DARKER = 1;
constexpr unsigned char COMB_FLAG_BRIGHTER = 2;

// Comb flags of the luma row `here` between `above` and `below` into
// flags[1..w] (flags[0] and flags[w + 1] set to 0): COMB_FLAG_DARKER or
// COMB_FLAG_BRIGHTER where the pixel combs and a left or right neighbour
// combs the same way, else 0.  `raw` is scratch of w + 2 bytes.  Returns
// whether any flag is set.
typedef bool (*CombFlagsFn)(const std::int16_t* above, const std::int16_t* here, const std::int16_t* below, int w,
                            unsigned char* raw, unsigned char* flags);

// Rebuild mask of a bottom-field row from the comb flags of the rows four
// and two above, the row itself, and two and four below (rows[0..4], each
// w + 2 flags): rebuild[1..w] non-zero where the pixel is rebuilt.  Returns
// whether any is.
typedef bool (*RebuildMaskFn)(const unsigned char* const rows[5], int w, unsigned char* rebuild);

// Columns of the blocks the field matcher measures in.
constexpr int MATCH_BLOCK_W = 16;
// Differences are capped at this before they are summed.
constexpr int MATCH_DIFF_CAP = 16384;
// Second differences below this (luma, editor scale; about two codes of
// 8-bit video) are taken for noise and grain by the comb energy.
constexpr int COMB_ENERGY_NOISE = 40;

// Comb energy of the luma row `here` between `above` and `below`: the
// second differences |(above - here) + (below - here)| less
// COMB_ENERGY_NOISE where they exceed it, summed over the row.  Each
// difference saturates to 16 bits, so does their sum, which is then capped
// at MATCH_DIFF_CAP.  Combing makes them large, and so do lines of one
// picture woven with lines of another that moved up or down, which look
// doubled rather than combed.
typedef std::uint64_t (*CombEnergyFn)(const std::int16_t* above, const std::int16_t* here, const std::int16_t* below,
                                      int w);

// Adds the absolute differences of rows a and b (saturated to 16 bits,
// capped at MATCH_DIFF_CAP) of each block of MATCH_BLOCK_W columns to
// sums[block]; the last block may be narrower.
typedef void (*DiffBlocksFn)(const std::int16_t* a, const std::int16_t* b, int w, std::uint32_t* sums);

// Adds the number of non-zero bytes among flags[0..w) of each block of
// MATCH_BLOCK_W columns to counts[block].
typedef void (*CountBlocksFn)(const unsigned char* flags, int w, std::uint32_t* counts);

// For the luma row `here` between `above` and `below`, adds to each block of
// MATCH_BLOCK_W columns: to second[block] the second differences
// |(above - here) + (below - here)| (each difference saturated to 16 bits,
// their sum too, then capped at MATCH_DIFF_CAP), to span[block] the
// differences |above - below| (saturated, capped).  Combing from a weave of
// two pictures makes the first large against the second; a picture's own
// texture does not.
typedef void (*CombContrastFn)(const std::int16_t* above, const std::int16_t* here, const std::int16_t* below, int w,
                               std::uint32_t* second, std::uint32_t* span);

// Sets flags[x] (each 0 or 1) to 1 where |a[x] - b[x]| (saturated to 16
// bits, capped at MATCH_DIFF_CAP) exceeds level; leaves the other flags as
// they are.
typedef void (*MotionFlagsFn)(const std::int16_t* a, const std::int16_t* b, int w, int level, unsigned char* flags);

struct PlanarKernels {
    InterleaveRowFn interleave_row;
    CombFlagsFn comb_flags;
    RebuildMaskFn rebuild_mask;
    CombEnergyFn comb_energy;
    DiffBlocksFn diff_blocks;
    CountBlocksFn count_blocks;
    CombContrastFn comb_contrast;
    MotionFlagsFn motion_flags;
};

bool comb_flags_ref(const std::int16_t* above, const std::int16_t* here, const std::int16_t* below, int w,
                    unsigned char* raw, unsigned char* flags);
bool rebuild_mask_ref(const unsigned char* const rows[5], int w, unsigned char* rebuild);
std::uint64_t comb_energy_ref(const std::int16_t* above, const std::int16_t* here, const std::int16_t* below, int w);
void diff_blocks_ref(const std::int16_t* a, const std::int16_t* b, int w, std::uint32_t* sums);
void count_blocks_ref(const unsigned char* flags, int w, std::uint32_t* counts);
void comb_contrast_ref(const std::int16_t* above, const std::int16_t* here, const std::int16_t* below, int w,
                       std::uint32_t* second, std::uint32_t* span);
void motion_flags_ref(const std::int16_t* a, const std::int16_t* b, int w, int level, unsigned char* flags);

#if defined(__i386__) || defined(__x86_64__)
bool comb_flags_avx2(const std::int16_t* above, const std::int16_t* here, const std::int16_t* below, int w,
                     unsigned char* raw, unsigned char* flags);
bool rebuild_mask_avx2(const unsigned char* const rows[5], int w, unsigned char* rebuild);
std::uint64_t comb_energy_avx2(const std::int16_t* above, const std::int16_t* here, const std::int16_t* below, int w);
void diff_blocks_avx2(const std::int16_t* a, const std::int16_t* b, int w, std::uint32_t* sums);
void count_blocks_avx2(const unsigned char* flags, int w, std::uint32_t* counts);
void comb_contrast_avx2(const std::int16_t* above, const std::int16_t* here, const std::int16_t* below, int w,
                        std::uint32_t* second, std::uint32_t* span);
void motion_flags_avx2(const std::int16_t* a, const std::int16_t* b, int w, int level, unsigned char* flags);
#endif

// The kernels of one instruction set (the plain ones below AVX2).
PlanarKernels planar_kernels(KernelIsa isa);
// The kernels of active_kernel_isa().
PlanarKernels planar_kernels();
