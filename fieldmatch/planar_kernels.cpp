// The plain row kernels and the choice of kernels by instruction set.
#include "fieldmatch/planar_kernels.h"

#include <algorithm>
#include <cstring>

#include "fieldmatch/deinterlace.h"

namespace {

// Capping each magnitude at 16384 bounds m1 * m2 at 2^28, within int; comb16 caps at the same
// value, so both kernels flag the same pixels.
constexpr int COMB_CAP = 16384;  // differences are capped before their product is formed

// Callers pass i in 1..w of rows of w + 2 entries, so both neighbours stay in bounds.
inline unsigned char near3(const unsigned char* row, int i) { return row[i - 1] | row[i] | row[i + 1]; }

}  // namespace

bool comb_flags_ref(const std::int16_t* above, const std::int16_t* here, const std::int16_t* below, int w,
                    unsigned char* raw, unsigned char* flags) {
    // Zero padding lets the second pass read raw[i - 1] and raw[i + 1] at i = 1 and i = w.
    raw[0] = raw[w + 1] = 0;
    unsigned char any = 0;
    for (int x = 0; x < w; ++x) {
        const int b = here[x];
        const int d1 = above[x] - b;
        const int d2 = below[x] - b;
        const int m1 = std::min(d1 < 0 ? -d1 : d1, COMB_CAP);
        const int m2 = std::min(d2 < 0 ? -d2 : d2, COMB_CAP);
        // (d1 ^ d2) >= 0 when d1 and d2 share a sign, so above and below lie on one side of here.
        const bool comb = ((d1 ^ d2) >= 0) & (m1 > COMB_STEP) & (m2 > COMB_STEP) & (m1 * m2 > COMB_PRODUCT);
        const unsigned char flag = comb ? (d1 > 0 ? COMB_FLAG_DARKER : COMB_FLAG_BRIGHTER) : 0;
        raw[x + 1] = flag;
        any |= flag;
    }
    flags[0] = flags[w + 1] = 0;
    if (!any) {
        std::memset(flags + 1, 0, static_cast<std::size_t>(w));
        return false;
    }
    any = 0;
    for (int i = 1; i <= w; ++i) {
        // ANDing with the neighbours' OR keeps only a flag that a neighbour shares in direction:
        // raw 0,1,1,2,0 gives flags 1,1,0, because the BRIGHTER pixel has only a DARKER neighbour.
        const unsigned char kept = raw[i] & (raw[i - 1] | raw[i + 1]);
        flags[i] = kept;
        any |= kept;
    }
    return any != 0;
}

bool rebuild_mask_ref(const unsigned char* const rows[5], int w, unsigned char* rebuild) {
    const unsigned char *upup = rows[0], *up = rows[1], *here = rows[2], *down = rows[3], *downdown = rows[4];
    unsigned char any = 0;
    for (int i = 1; i <= w; ++i) {
        const unsigned char c = here[i];
        const unsigned char u = c & near3(up, i), d = c & near3(down, i);
        // A pixel is rebuilt where the same direction is flagged within a column in the rows two
        // above and two below, two and four above, or two and four below; a lone combed row is not
        // rebuilt.
        const unsigned char r = (u & d) | (u & near3(upup, i)) | (d & near3(downdown, i));
        rebuild[i] = r;
        any |= r;
    }
    return any != 0;
}

namespace {

// A difference saturated to 16 bits, as the vector kernels form it.
inline int saturated_difference(int a, int b) { return std::clamp(a - b, -32768, 32767); }

// The input is already saturated, so -32768 negates to 32768 in int and is capped to 16384, which
// is what the vector abs and unsigned min give.
inline int capped_magnitude(int d) { return std::min(d < 0 ? -d : d, MATCH_DIFF_CAP); }

}  // namespace

std::uint64_t comb_energy_ref(const std::int16_t* above, const std::int16_t* here, const std::int16_t* below, int w) {
    std::uint64_t sum = 0;
    for (int x = 0; x < w; ++x) {
        const int d1 = saturated_difference(above[x], here[x]);
        const int d2 = saturated_difference(below[x], here[x]);
        const int second = capped_magnitude(std::clamp(d1 + d2, -32768, 32767));
        // Example: above and below both 100 over here give 200, which adds 160 past the noise of
        // 40; the max matches _mm256_subs_epu16.
        sum += static_cast<std::uint64_t>(std::max(second - COMB_ENERGY_NOISE, 0));
    }
    return sum;
}

// Accumulates without clearing; block indices count from a, so a caller that starts later offsets
// sums to match.
void diff_blocks_ref(const std::int16_t* a, const std::int16_t* b, int w, std::uint32_t* sums) {
    for (int x = 0; x < w; ++x)
        sums[x / MATCH_BLOCK_W] += static_cast<std::uint32_t>(capped_magnitude(saturated_difference(a[x], b[x])));
}

void count_blocks_ref(const unsigned char* flags, int w, std::uint32_t* counts) {
    for (int x = 0; x < w; ++x) counts[x / MATCH_BLOCK_W] += flags[x] != 0;
}

void comb_contrast_ref(const std::int16_t* above, const std::int16_t* here, const std::int16_t* below, int w,
                       std::uint32_t* second, std::uint32_t* span) {
    for (int x = 0; x < w; ++x) {
        const int d1 = saturated_difference(above[x], here[x]);
        const int d2 = saturated_difference(below[x], here[x]);
        second[x / MATCH_BLOCK_W] += static_cast<std::uint32_t>(capped_magnitude(std::clamp(d1 + d2, -32768, 32767)));
        span[x / MATCH_BLOCK_W] +=
            static_cast<std::uint32_t>(capped_magnitude(saturated_difference(above[x], below[x])));
    }
}

// Only sets flags, so calls over several row pairs accumulate; a negative level sets every flag.
void motion_flags_ref(const std::int16_t* a, const std::int16_t* b, int w, int level, unsigned char* flags) {
    for (int x = 0; x < w; ++x)
        if (capped_magnitude(saturated_difference(a[x], b[x])) > level) flags[x] = 1;
}

// The AVX2 set is used only on x86 builds with isa avx2; any other isa gives the plain set.
PlanarKernels planar_kernels(KernelIsa isa) {
#if defined(__i386__) || defined(__x86_64__)
    if (isa == KernelIsa::avx2)
        return PlanarKernels{interleave_row_kernel(isa), comb_flags_avx2,   rebuild_mask_avx2,  comb_energy_avx2,
                             diff_blocks_avx2,           count_blocks_avx2, comb_contrast_avx2, motion_flags_avx2};
#else
    (void)isa;
#endif
    return PlanarKernels{interleave_row_ref, comb_flags_ref,   rebuild_mask_ref,  comb_energy_ref,
                         diff_blocks_ref,    count_blocks_ref, comb_contrast_ref, motion_flags_ref};
}

PlanarKernels planar_kernels() { return planar_kernels(active_kernel_isa()); }
