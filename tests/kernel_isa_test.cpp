// The one switch of the kernels' instruction set: every family of kernels
// follows it, so that a test forcing the plain kernels tests them everywhere.
#include <gtest/gtest.h>

#include "compare/metrics_kernels.h"
#include "decide/block_shift_kernels.h"
#include "fieldmatch/planar_kernels.h"
#include "media/interleave_planes.h"
#include "platform/kernel_isa.h"
#include "tests/kernel_test_support.h"

namespace {

TEST(KernelIsa, TheSwitchChoosesTheKernelsOfEveryFamily) {
    for (KernelIsa isa : runnable_isas()) {
        SCOPED_TRACE(kernel_isa_name(isa));
        const IsaScope chosen(isa);
        ASSERT_EQ(active_kernel_isa(), isa);
        const bool plain = isa == KernelIsa::reference;
        // The measures and the block shift test have SSE2 kernels; the host's
        // planar work has AVX2 ones only.
        EXPECT_EQ(metric_kernels(active_kernel_isa()).diff_row == diff_row_ref, plain);
        EXPECT_EQ(block_shift_kernel(active_kernel_isa()) == block_shift_sums_ref, plain);
        const bool planar_plain = isa != KernelIsa::avx2;
        const PlanarKernels planar = planar_kernels();
        EXPECT_EQ(planar.comb_flags == comb_flags_ref, planar_plain);
        EXPECT_EQ(planar.motion_flags == motion_flags_ref, planar_plain);
        EXPECT_EQ(planar.interleave_row == interleave_row_ref, planar_plain);
        EXPECT_EQ(interleave_row_kernel(active_kernel_isa()) == interleave_row_ref, planar_plain);
    }
}

TEST(KernelIsa, ResetGoesBackToTheBestOfTheProcessor) {
    ASSERT_TRUE(set_kernel_isa(KernelIsa::reference));
    EXPECT_EQ(active_kernel_isa(), KernelIsa::reference);
    reset_kernel_isa();
    EXPECT_EQ(active_kernel_isa(), best_kernel_isa());
    EXPECT_TRUE(kernel_isa_supported(best_kernel_isa()));
}

// Skipped, with the sets named, where this processor cannot run every
// kernel: the suite's summary then shows that its kernel tests left some out.
TEST(KernelIsa, EveryInstructionSetIsTestedOnThisProcessor) {
    const std::string left_out = untested_isas();
    if (!left_out.empty())
        GTEST_SKIP() << "the kernels of " << left_out << " were not tested: this processor lacks them";
    EXPECT_EQ(runnable_isas(), every_kernel_isa());
    EXPECT_EQ(best_kernel_isa(), KernelIsa::avx2);
}

}  // namespace
