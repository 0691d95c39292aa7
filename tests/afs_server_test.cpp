// The afs status block: its name, layout, growth and lifecycle, seen through a
// reader that opens the block by its name as another module of the process
// would.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "afs/afs_server.h"
#include "core/settings.h"
#include "decide/decision_cache.h"
#include "platform/platform.h"
#include "plugin/filter_state.h"

namespace {

// The filter's one status block.
AfsServerState& afs_server() { return filter_state().afs_server; }

// The shm_open name of this process's block: afs_block_name(getpid()) with the leading slash that
// shm_open names take; the fork test builds the same name for a child's pid.
std::string block_shm_name() { return "/afs7_" + std::to_string(getpid()); }

// Probes with a read-only open and closes the descriptor at once; any shm_open failure, not only a
// missing block, reads as false.
bool block_exists() {
    const int fd = shm_open(block_shm_name().c_str(), O_RDONLY, 0);
    if (fd < 0) return false;
    close(fd);
    return true;
}

// A second mapping of the block, opened by name.
class BlockReader {
public:
    // Opens read-write so tests can plant values in the block; on any failure block_ stays null
    // and open() reports false. The descriptor can be closed right after mmap because the mapping
    // outlives it.
    BlockReader() {
        const int fd = shm_open(block_shm_name().c_str(), O_RDWR, 0);
        if (fd < 0) return;
        void* p = mmap(nullptr, sizeof(AfsShared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        if (p != MAP_FAILED) block_ = static_cast<AfsShared*>(p);
    }
    ~BlockReader() {
        if (block_) munmap(block_, sizeof(AfsShared));
    }
    BlockReader(const BlockReader&) = delete;
    BlockReader& operator=(const BlockReader&) = delete;

    bool open() const { return block_ != nullptr; }
    AfsShared* operator->() const { return block_; }
    // The status bytes where the block says they are.
    const std::uint8_t* bytes() const {
        // status_array is a 32-bit word holding the array's address, so the pointer is rebuilt
        // from it; this works only in the same process and because the array lives below 4 GB.
        return reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(block_->status_array));
    }

private:
    AfsShared* block_ = nullptr;
};

class AfsServerTest : public ::testing::Test {
protected:
    // SetUp and TearDown both close the process-wide server and clear queued mapping and
    // allocation failures, so no test inherits an open block, a grown array or a pending fault; an
    // empty ProcContext has no filter, so get_check falls back to the default tables.
    void SetUp() override {
        afs_server().close();
        fail_next_mappings(0);
        fail_next_low_allocations(0);
        forget_shown_messages();
        clear_all();
        ProcContext = {};
    }
    void TearDown() override {
        afs_server().close();
        fail_next_mappings(0);
        fail_next_low_allocations(0);
        ProcContext = {};
    }
};

// The byte is 0x30 plus four bits, one per neighbouring pair (n-2,n-1), (n-1,n), (n,n+1),
// (n+1,n+2); a 0 in k sets the bit of each pair holding it. Only n dropped sets the middle two:
// 0x30 | 2 | 4 = 0x36; both ends set bits 0 and 3: 0x39.
TEST(AfsStatusByte, MarksEveryPairOfNeighboursWithADrop) {
    struct Case {
        int k[5];  // decisions for frames n - 2 .. n + 2
        std::uint8_t expected;
    };
    const Case cases[] = {
        {{1, 1, 1, 1, 1}, 0x30},  // everything kept
        {{1, 1, 0, 1, 1}, 0x36},  // only n dropped
        {{1, 1, 1, 1, 0}, 0x38},  // only n + 2 dropped
        {{0, 0, 0, 0, 0}, 0x3F},  // everything dropped
        {{0, 1, 1, 1, 1}, 0x31},  // only n - 2 (or a frame before the video)
        {{1, 0, 1, 1, 1}, 0x33},  // only n - 1
        {{1, 1, 1, 0, 1}, 0x3C},  // only n + 1
        {{0, 1, 1, 1, 0}, 0x39},  // both ends
    };
    for (const Case& c : cases)
        EXPECT_EQ(afs_status_byte(c.k), c.expected) << c.k[0] << c.k[1] << c.k[2] << c.k[3] << c.k[4];
}

// Decimal without padding over the whole 32-bit range, and without the leading slash that
// block_shm_name adds.
TEST(AfsBlockName, IsThePlainDecimalProcessId) {
    EXPECT_EQ(afs_block_name(1230), "afs7_1230");
    EXPECT_EQ(afs_block_name(1004), "afs7_1004");
    EXPECT_EQ(afs_block_name(2050), "afs7_2050");
    EXPECT_EQ(afs_block_name(10), "afs7_10");
    EXPECT_EQ(afs_block_name(100), "afs7_100");
    EXPECT_EQ(afs_block_name(4294967295u), "afs7_4294967295");
}

// A second init on an open server fails and keeps the first mapping, so the block is created once;
// word5 of a fresh block reads zero.
TEST_F(AfsServerTest, InitCreatesTheBlockOnceUnderTheProcessName) {
    ASSERT_FALSE(block_exists());
    ASSERT_TRUE(afs_server().init());
    EXPECT_TRUE(block_exists());
    EXPECT_NE(afs_server().view, nullptr);
    const MappingHandle first = afs_server().mapping;
    EXPECT_FALSE(afs_server().init());
    EXPECT_EQ(afs_server().mapping, first);
    BlockReader reader;
    ASSERT_TRUE(reader.open());
    EXPECT_EQ(reader->word5, 0u);
}

TEST_F(AfsServerTest, SaveOfFrames100To199) {
    ASSERT_TRUE(afs_server().init());
    BlockReader reader;
    ASSERT_TRUE(reader.open());
    // Whatever the block held before: start clears words 0 and 4 and leaves word 20.
    reader->word0 = reader->word1 = reader->word5 = 0xFFFFFFFFu;

    // last is stored as status_count as given, 199, not as the number of frames from 100 to 199,
    // and the array gets that many zeroed bytes at the address the reader finds.
    afs_server().start(100, 199);
    EXPECT_EQ(reader->word0, 0u);
    EXPECT_EQ(reader->word1, 0u);
    EXPECT_EQ(reader->word5, 0xFFFFFFFFu);
    EXPECT_EQ(reader->first_frame, 100);
    EXPECT_EQ(reader->status_count, 199u);
    ASSERT_EQ(reader.bytes(), afs_server().status);
    for (int i = 0; i < 199; ++i) ASSERT_EQ(reader.bytes()[i], 0) << i;

    // The byte of frame 199, stored while frame 198 is processed.
    afs_server().set_status(199, 0x36);
    // Index 199 is one past a 199-byte array, so it grows to 2 * 199 + 1 = 399 and the new count
    // and address are published in the block.
    EXPECT_EQ(reader->status_count, 399u);
    EXPECT_EQ(afs_server().status_size, 399u);
    ASSERT_EQ(reader.bytes(), afs_server().status);
    // Only the written byte is set: the grown part starts at zero.
    for (int i = 0; i < 399; ++i) ASSERT_EQ(reader.bytes()[i], i == 199 ? 0x36 : 0) << i;
}

TEST_F(AfsServerTest, ArrayGrowsToTwiceItsSizePlusOne) {
    ASSERT_TRUE(afs_server().init());
    BlockReader reader;
    ASSERT_TRUE(reader.open());
    struct Step {
        int n;
        std::uint32_t size_after;
    };
    // From size 0: 1, 3, 7; then 15; a byte inside the array changes no size.
    const Step steps[] = {{5, 7}, {7, 15}, {3, 15}, {14, 15}, {15, 31}, {100, 127}};
    // Index 100 needs two doublings from 31: 63, then 127. Each step writes 0x30 plus n mod 16, a
    // value of its own.
    for (const Step& s : steps) {
        afs_server().set_status(s.n, static_cast<std::uint8_t>(0x30 + s.n % 16));
        EXPECT_EQ(afs_server().status_size, s.size_after) << s.n;
        EXPECT_EQ(reader->status_count, s.size_after) << s.n;
        ASSERT_EQ(reader.bytes(), afs_server().status);
        EXPECT_EQ(reader.bytes()[s.n], 0x30 + s.n % 16);
    }
    // Indices never written stay zero across the growths from 7 to 127.
    EXPECT_EQ(reader.bytes()[4], 0);
    EXPECT_EQ(reader.bytes()[99], 0);
}

// The block keeps the array's address in a 32-bit word, so the whole array, here grown to 600001
// bytes, must end at or below 4 GB and status_array must equal the pointer's value.
TEST_F(AfsServerTest, StatusBytesLiveBelow4GB) {
    ASSERT_TRUE(afs_server().init());
    afs_server().start(0, 300000);
    afs_server().set_status(300000, 0x3F);
    ASSERT_NE(afs_server().status, nullptr);
    EXPECT_LE(reinterpret_cast<std::uintptr_t>(afs_server().status) + afs_server().status_size, 0x100000000ull);
    EXPECT_EQ(afs_server().view->status_array,
              static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(afs_server().status)));
}

// With last 0, start leaves the count the reader planted, 1234, while status_size becomes 0 and
// first_frame is still written.
TEST_F(AfsServerTest, StartWithLastZeroWritesNoCount) {
    ASSERT_TRUE(afs_server().init());
    BlockReader reader;
    ASSERT_TRUE(reader.open());
    reader->status_count = 1234;
    afs_server().start(0, 0);
    EXPECT_EQ(reader->status_count, 1234u);
    EXPECT_EQ(afs_server().status_size, 0u);
    EXPECT_EQ(reader->first_frame, 0);
}

// close and init give a fresh block and start(0, 10) zeroes all ten bytes, so the 0x36 at index 3
// is gone; the growth to 2 * 10 + 1 = 21 is checked against the 0x38 once written at index 30.
TEST_F(AfsServerTest, SecondSaveDiscardsTheBytesOfTheFirst) {
    ASSERT_TRUE(afs_server().init());
    afs_server().start(0, 10);
    afs_server().set_status(3, 0x36);
    afs_server().set_status(30, 0x38);
    ASSERT_TRUE(afs_server().close());

    ASSERT_TRUE(afs_server().init());
    afs_server().start(0, 10);
    BlockReader reader;
    ASSERT_TRUE(reader.open());
    EXPECT_EQ(reader->status_count, 10u);
    EXPECT_EQ(afs_server().status_size, 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(reader.bytes()[i], 0) << i;
    // Growing again must not bring back the old bytes either.
    afs_server().set_status(10, 0x30);
    EXPECT_EQ(afs_server().status_size, 21u);
    for (int i = 11; i < 21; ++i) EXPECT_EQ(reader.bytes()[i], 0) << i;
}

// After close the server keeps its array readable, but set_status neither writes inside it nor
// grows it, and the removed block is not recreated.
TEST_F(AfsServerTest, SetStatusWhileClosedChangesNothing) {
    ASSERT_TRUE(afs_server().init());
    afs_server().start(0, 10);
    afs_server().set_status(2, 0x30);
    ASSERT_TRUE(afs_server().close());
    const std::uint8_t* array = afs_server().status;

    afs_server().set_status(2, 0x3F);
    afs_server().set_status(50, 0x3F);
    EXPECT_EQ(afs_server().status, array);
    EXPECT_EQ(afs_server().status_size, 10u);
    EXPECT_EQ(afs_server().status[2], 0x30);
    EXPECT_FALSE(block_exists());
}

// close on an already closed server still reports success.
TEST_F(AfsServerTest, CloseTwice) {
    ASSERT_TRUE(afs_server().init());
    EXPECT_TRUE(afs_server().close());
    EXPECT_EQ(afs_server().mapping, nullptr);
    EXPECT_EQ(afs_server().view, nullptr);
    EXPECT_FALSE(block_exists());
    EXPECT_TRUE(afs_server().close());
}

// One queued mapping failure makes init fail with mapping and view null and no block; the next
// init succeeds because only one failure was queued.
TEST_F(AfsServerTest, FailedMappingLeavesTheServerClosed) {
    fail_next_mappings(1);
    EXPECT_FALSE(afs_server().init());
    EXPECT_EQ(afs_server().mapping, nullptr);
    EXPECT_EQ(afs_server().view, nullptr);
    EXPECT_FALSE(block_exists());
    afs_server().start(0, 10);  // closed: nothing happens
    EXPECT_TRUE(afs_server().init());
}

TEST_F(AfsServerTest, ArrayThatCannotGrowStaysAsItWas) {
    ASSERT_TRUE(afs_server().init());
    afs_server().start(0, 10);
    afs_server().set_status(4, 0x33);
    BlockReader reader;
    ASSERT_TRUE(reader.open());
    const std::uint32_t address = reader->status_array;

    // One queued low allocation failure makes the growth to cover index 1000000 fail; size, count,
    // address and the old byte at 4 stay as they were.
    fail_next_low_allocations(1);
    afs_server().set_status(1000000, 0x3F);
    EXPECT_EQ(afs_server().status_size, 10u);
    EXPECT_EQ(reader->status_count, 10u);
    EXPECT_EQ(reader->status_array, address);
    EXPECT_EQ(reader.bytes()[4], 0x33);

    // A frame no counting can reach does not take the array down either.
    afs_server().set_status(INT_MAX, 0x3F);
    // Whatever INT_MAX does to the size, the block's count keeps matching it.
    EXPECT_EQ(reader->status_count, afs_server().status_size);

    // With no failure queued the same growth now succeeds and the earlier byte at 4 is carried
    // over.
    afs_server().set_status(1000000, 0x3F);
    EXPECT_EQ(reader->status_count, afs_server().status_size);
    EXPECT_GT(afs_server().status_size, 1000000u);
    EXPECT_EQ(reader.bytes()[1000000], 0x3F);
    EXPECT_EQ(reader.bytes()[4], 0x33);
}

// The process-wide server closes an open block when the library goes away
// (here: when the process ends normally and static objects are destroyed).
TEST(AfsServerUnload, ClosesTheBlockThatIsStillOpen) {
    // Runs one child per kind of end; a child whose init fails exits with 2, which the exit status
    // check turns into a test failure rather than a false result about the block.
    for (const bool normal_end : {true, false}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (!afs_server().init()) _exit(2);
            afs_server().start(0, 10);
            if (normal_end) std::exit(0);
            _exit(0);  // no static destructors: the block stays behind
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0);
        // The child's block is named from its pid; the parent unlinks any leftover so it does not
        // outlive the test.
        const std::string name = "/" + afs_block_name(static_cast<std::uint32_t>(child));
        const int fd = shm_open(name.c_str(), O_RDONLY, 0);
        if (fd >= 0) {
            close(fd);
            shm_unlink(name.c_str());
        }
        // Only the abrupt end may leave a block behind.
        EXPECT_EQ(fd >= 0, !normal_end) << (normal_end ? "normal end" : "abrupt end");
    }
}

// The publication step of func_proc, driven with ProcContext as the callbacks
// leave it.
class AfsPublicationTest : public AfsServerTest {
protected:
    // Check values seen through get_check once SetUp points ProcContext.filter at this filter;
    // tests flip check[afs_vfr] to turn publication off.
    int check[CHECK_COUNT] = {-1, -1, 0, 1, 1, 0, 0, 0};
    FILTER filter = {};

    // A save of frames 10 to 29 is in progress, and begin_afs_publication is called as a new save
    // would call it.
    void SetUp() override {
        AfsServerTest::SetUp();
        filter.check = check;
        ProcContext.filter = &filter;
        ProcContext.saving = true;
        ProcContext.save_first_frame = 10;
        ProcContext.save_last_frame = 29;
        begin_afs_publication(afs_server());
    }
};

TEST_F(AfsPublicationTest, FirstJudgedFrameOpensTheBlockAndEveryFramePublishesTheNext) {
    const int keep_all[5] = {1, 1, 1, 1, 1};
    const int drop_third[5] = {1, 1, 0, 1, 1};
    // The first call opens the block and starts it with the save's range: first_frame 10 and
    // status_count 29, the last frame.
    publish_afs_status(afs_server(), ProcContext, keep_all, 10);
    ASSERT_TRUE(block_exists());
    BlockReader reader;
    ASSERT_TRUE(reader.open());
    EXPECT_EQ(reader->first_frame, 10);
    EXPECT_EQ(reader->status_count, 29u);
    // The call for frame n writes the byte of frame n + 1 from k: keep_all at 10 gives 0x30 at 11,
    // drop_third at 11 gives 0x36 at 12.
    publish_afs_status(afs_server(), ProcContext, drop_third, 11);
    EXPECT_EQ(reader.bytes()[10], 0);  // the save's first frame gets no byte
    EXPECT_EQ(reader.bytes()[11], 0x30);
    EXPECT_EQ(reader.bytes()[12], 0x36);
    EXPECT_TRUE(shown_messages().empty());

    // close_afs_publication removes the block and unmaps it.
    close_afs_publication(afs_server());
    EXPECT_FALSE(block_exists());
    EXPECT_EQ(afs_server().mapping, nullptr);
}

// Publication needs both the afs_vfr check box on and a save in progress; with either missing, no
// block is created.
TEST_F(AfsPublicationTest, NothingIsPublishedWithoutASaveOrWithTheBoxOff) {
    const int k[5] = {1, 1, 0, 1, 1};
    check[afs_vfr] = 0;
    publish_afs_status(afs_server(), ProcContext, k, 12);
    EXPECT_FALSE(block_exists());
    EXPECT_EQ(afs_server().mapping, nullptr);

    check[afs_vfr] = 1;
    ProcContext.saving = false;
    publish_afs_status(afs_server(), ProcContext, k, 12);
    EXPECT_FALSE(block_exists());
    EXPECT_EQ(afs_server().mapping, nullptr);
}

// A block that cannot be created is reported once; the save goes on without
// it, as the message says, even where a later attempt would work.  The next
// save tries again.
TEST_F(AfsPublicationTest, FailedInitIsReportedOnceAndTheSaveGoesOnWithoutTheBlock) {
    const int k[5] = {1, 1, 1, 1, 1};
    fail_next_mappings(1);
    // Only the first init fails, yet frames 11 to 13 do not retry: no block appears and the
    // message is shown once.
    for (int frame = 10; frame < 14; ++frame) publish_afs_status(afs_server(), ProcContext, k, frame);
    EXPECT_FALSE(block_exists());
    EXPECT_EQ(afs_server().mapping, nullptr);
    ASSERT_EQ(shown_messages().size(), 1u);
    EXPECT_EQ(shown_messages()[0].text, "Failed to initalise afs-server.\nContinue working without afs vfr mode.");
    EXPECT_EQ(shown_messages()[0].caption, "[auf] varnelo");

    // Ending and beginning a publication clears the failure, so the next save opens the block
    // without another message.
    close_afs_publication(afs_server());
    begin_afs_publication(afs_server());
    publish_afs_status(afs_server(), ProcContext, k, 10);
    ASSERT_TRUE(block_exists()) << "a new save opens the block";
    EXPECT_EQ(shown_messages().size(), 1u);
    BlockReader reader;
    ASSERT_TRUE(reader.open());
    // Frame 10's decisions with everything kept give 0x30 at index 11.
    EXPECT_EQ(reader.bytes()[11], 0x30);
}

}  // namespace
