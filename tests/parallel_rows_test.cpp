// The host's row bands give way to an interrupt: no band starts while one is
// pending, one thread stops within a few rows of it, the team after its pass.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "media/interrupt.h"
#include "media/parallel_rows.h"
#include "tests/kernel_test_support.h"

namespace {

constexpr int ROWS = 8192;

// Runs the bands of ROWS rows, by the team or on this thread, counting each
// row worked; the request is made by the band that reaches `request_at`
// (never when negative).  Whether the bands ended with Interrupted.
bool run_bands(bool with_team, int request_at, std::vector<int>& worked) {
    worked.assign(ROWS, 0);
    std::vector<std::atomic<int>> counts(ROWS);
    bool interrupted = false;
    try {
        for_row_bands_if(with_team, ROWS, [&](int begin, int end) {
            for (int y = begin; y < end; ++y) {
                ++counts[static_cast<std::size_t>(y)];
                if (y == request_at) request_interrupt();
            }
        });
    } catch (const Interrupted&) {
        interrupted = true;
    }
    clear_interrupt();
    for (int y = 0; y < ROWS; ++y) worked[static_cast<std::size_t>(y)] = counts[static_cast<std::size_t>(y)];
    return interrupted;
}

int rows_worked(const std::vector<int>& worked) {
    int n = 0;
    for (int c : worked) n += c;
    return n;
}

TEST(RowBands, EveryRowOnceWithoutAnInterrupt) {
    for (bool with_team : {true, false}) {
        std::vector<int> worked;
        EXPECT_FALSE(run_bands(with_team, -1, worked));
        EXPECT_EQ(worked, std::vector<int>(ROWS, 1)) << (with_team ? "team" : "one thread");
    }
}

TEST(RowBands, APendingInterruptStartsNoBand) {
    for (bool with_team : {true, false}) {
        request_interrupt();
        int bands = 0;
        bool interrupted = false;
        try {
            for_row_bands_if(with_team, ROWS, [&](int, int) { ++bands; });
        } catch (const Interrupted&) {
            interrupted = true;
        }
        clear_interrupt();
        EXPECT_TRUE(interrupted);
        EXPECT_EQ(bands, 0) << (with_team ? "team" : "one thread");
    }
}

TEST(RowBands, OneThreadStopsWithinAFewRowsOfTheRequest) {
    std::vector<int> worked;
    EXPECT_TRUE(run_bands(false, 10, worked));
    EXPECT_EQ(rows_worked(worked), ROWS_BETWEEN_INTERRUPT_CHECKS);
    EXPECT_EQ(worked[ROWS_BETWEEN_INTERRUPT_CHECKS], 0);
}

TEST(RowBands, TheTeamEndsItsPassThenGivesWay) {
    // A pass made of many passes (the field matcher's) ends at the first
    // look after the request; the rows of the pass are all worked.
    std::vector<int> worked;
    EXPECT_TRUE(run_bands(true, 10, worked));
    EXPECT_EQ(worked, std::vector<int>(ROWS, 1));
}

// Every row of `rows` counted once by for_row_bands, and nothing else.
bool each_row_once(const std::vector<std::atomic<int>>& counts) {
    for (const auto& c : counts)
        if (c.load() != 1) return false;
    return true;
}

TEST(RowBands, TeamsOfEverySizeWorkEveryRowOnce) {
    // Row counts around the slices' sizes, and passes too small to share.
    for (int threads : {1, 2, 3, 8}) {
        TeamSize team(threads);
        for (int rows : {1, 15, 16, 17, 33, 1080, 1081, 4097}) {
            std::vector<std::atomic<int>> counts(static_cast<std::size_t>(rows));
            for_row_bands(rows, [&](int begin, int end) {
                ASSERT_LE(0, begin);
                ASSERT_LT(begin, end);
                ASSERT_LE(end, rows);
                for (int y = begin; y < end; ++y) ++counts[static_cast<std::size_t>(y)];
            });
            EXPECT_TRUE(each_row_once(counts)) << threads << " threads, " << rows << " rows";
        }
    }
}

TEST(RowBands, PassesOfTwoThreadsAtOnceAndAPassInsideAPass) {
    // The team serves one pass at a time: the other thread's pass, and a
    // pass asked for inside a band, run on their own threads.
    TeamSize team(4);
    constexpr int PASSES = 200, ROWS_OF_PASS = 256;
    const auto passes = [&](bool nested) {
        std::vector<std::atomic<int>> counts(static_cast<std::size_t>(ROWS_OF_PASS));
        bool all = true;
        for (int p = 0; p < PASSES; ++p) {
            for (auto& c : counts) c = 0;
            for_row_bands(ROWS_OF_PASS, [&](int begin, int end) {
                for (int y = begin; y < end; ++y) {
                    if (nested && y == begin) for_row_bands(64, [&](int, int) {});
                    ++counts[static_cast<std::size_t>(y)];
                }
            });
            all = all && each_row_once(counts);
        }
        return all;
    };
    bool other = false;
    std::thread second([&] { other = passes(false); });
    EXPECT_TRUE(passes(true));
    second.join();
    EXPECT_TRUE(other);
}

TEST(RowBands, ABandsFailurePassesOnAndTheTeamServesTheNextPass) {
    TeamSize team(4);
    EXPECT_THROW(for_row_bands(1080,
                               [](int begin, int) {
                                   if (begin == 0) throw std::runtime_error("band failed");
                               }),
                 std::runtime_error);
    std::vector<std::atomic<int>> counts(1080);
    for_row_bands(1080, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) ++counts[static_cast<std::size_t>(y)];
    });
    EXPECT_TRUE(each_row_once(counts));
}

}  // namespace
