/*
 * Exercises the block-based linear allocator: its header tag, size limit, frame ages, leak
 * reports, block reuse and behaviour under contention. Most tests build a small allocator of their
 * own on the manager's virtual allocator, drive its frames by hand through FrameMaintenance and
 * compare the captured messages; the last one goes through the manager's own job labels. The
 * expected numbers follow from one rule: an allocation takes its size plus its alignment plus 15
 * bytes from a block, and a block's space comes back only when its last allocation is freed.
 */
#include "Runtime/Allocator/Tests/AllocatorTestSupport.h"
#include "Runtime/Allocator/ThreadsafeLinearAllocator.h"
#include "Runtime/Allocator/VirtualAllocator.h"
#include <atomic>
#include <cstring>
#include <thread>

// Its own namespace: test files share translation units in unity builds.
namespace ThreadsafeLinearAllocatorTestsFile
{

namespace
{
    // Eight of these, 512 KiB, are the most one request may take, padding included.
    constexpr size_t kBlock = 64 * 1024;

    // Each test gets a fresh fixture, so m_Messages starts empty and records just that test's
    // messages.
    class LinearAllocatorTest : public ::testing::Test
    {
    protected:
        static MemoryManager::VirtualAllocator& Virtual() { return GetMemoryManager().GetVirtualAllocator(); }
        // Passes false, so that advancing the frames never triggers the report of remaining
        // allocations.
        static void Frames(ThreadsafeLinearAllocator& a, int n)
        {
            for (int i = 0; i < n; ++i)
                a.FrameMaintenance(false);
        }
        CapturedAllocatorMessages m_Messages;
    };

    const char kLifetime[] = "older than its permitted lifetime";
    const char kOldAllocations[] = "Internal: JobTempAlloc has allocations that are more than 4 frames old - this is not allowed and likely a leak";
}

TEST_F(LinearAllocatorTest, AllocationsAreAlignedTaggedAndOwnedByAddress)
{
    ThreadsafeLinearAllocator a(kBlock, 4, 4, true, "TEST_LINEAR", Virtual());
    EXPECT_EQ(a.GetBlockCount(), 1);
    char* p = static_cast<char*>(a.Allocate(100, 64));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
    EXPECT_TRUE(a.Contains(p));
    EXPECT_EQ(a.GetPtrSize(p), 100u);
    // The header fills the 16 bytes before p: the size at p - 16, the tag at p - 8. Copying the
    // tag out avoids reading it through a pointer of another type.
    uint32_t tag;
    std::memcpy(&tag, p - 8, 4);
    EXPECT_EQ(tag >> 16, 0xC0DEu);
    EXPECT_EQ((tag >> 12) & 15, 4u);
    EXPECT_EQ(GetMemoryManager().GetAllocatorContainingPtr(p), &a);
    // The figure counts the padding too: 100 + 64 + 15 = 179 bytes.
    EXPECT_GT(a.GetAllocatedMemorySize(), 100u);
    a.Deallocate(p);
    // The block keeps its memory after the free, so the tag can still be read. Its mark has gone
    // from 0xC0DE to 0xC0DE - 0x2153 = 0x9F8B.
    std::memcpy(&tag, p - 8, 4);
    EXPECT_EQ(tag >> 16, 0x9F8Bu);
    EXPECT_EQ(a.GetAllocatedMemorySize(), 0u);
    alignas(16) char elsewhere[32];
    EXPECT_FALSE(a.Contains(elsewhere + 16));
}

TEST_F(LinearAllocatorTest, MoreThanEightBlocksFailsAtOnce)
{
    ThreadsafeLinearAllocator a(kBlock, 4, 4, true, "TEST_LINEAR", Virtual());
    // The request alone equals the limit, and 16 + 15 bytes of padding push it over, so it is
    // refused before a block is looked for.
    EXPECT_EQ(a.Allocate(8 * kBlock, 16), nullptr);
    EXPECT_EQ(a.GetBlockCount(), 1);
    // Up to eight blocks is served from a block made big enough.
    void* big = a.Allocate(5 * kBlock, 16);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(a.GetBlockCount(), 2);
    // 5 * 65536 + 31 = 327711 bytes, rounded up to whole blocks of 65536, gives six.
    EXPECT_EQ(a.GetBlockCapacity(1), 6 * kBlock);
    a.Deallocate(big);
}

TEST_F(LinearAllocatorTest, FreeingTwiceLogsTheInvalidPointerMessage)
{
    ThreadsafeLinearAllocator a(kBlock, 4, 4, true, "TEST_LINEAR", Virtual());
    void* p = a.Allocate(16, 16);
    a.Deallocate(p);
    EXPECT_EQ(m_Messages.All().size(), 0u);
    // The first free changed the mark in the tag, so this one stops before it could lower the
    // block's live count a second time.
    a.Deallocate(p);
    EXPECT_EQ(m_Messages.Count("Invalid memory pointer was detected in ThreadsafeLinearAllocator::Deallocate!"), 1);
    EXPECT_EQ(m_Messages.FlagsOf("Invalid memory pointer"), kAllocatorErrorFlags);
}

TEST_F(LinearAllocatorTest, FreeingAfterTheFrameAgeLogsTheLifetimeMessage)
{
    ThreadsafeLinearAllocator a(kBlock, 4, 4, true, "TEST_LINEAR", Virtual());
    void* young = a.Allocate(16, 16);
    void* old = a.Allocate(16, 16);
    Frames(a, 4);
    // Both were stamped with frame 0. The counter now stands at 4, and 0 + 4 < 4 is false; one
    // frame later 0 + 4 < 5 holds and the age is reported as 5.
    a.Deallocate(young);  // age 4: allowed
    EXPECT_EQ(m_Messages.Count(kLifetime), 0);
    Frames(a, 1);
    a.Deallocate(old);  // freed in the fifth frame after its allocation
    EXPECT_EQ(m_Messages.Count("Internal: deleting an allocation that is older than its permitted lifetime of 4 frames (age = 5)"), 1);
    EXPECT_EQ(m_Messages.FlagsOf(kLifetime), kAllocatorWarningFlags);
}

TEST_F(LinearAllocatorTest, FrameMaintenanceWarnsOncePerBlockAfterTheFrameAge)
{
    for (int age : {1, 2, 4})
    {
        // The late free at the end of each pass logs a lifetime warning of its own, which must not
        // leak into the next pass.
        m_Messages.Clear();
        ThreadsafeLinearAllocator a(kBlock, 4, age, true, "TEST_LINEAR", Virtual());
        void* p = a.Allocate(16, 16);
        Frames(a, age);  // still within its permitted frames
        EXPECT_EQ(m_Messages.Count(kOldAllocations), 0) << "age " << age;
        // The check runs before the counter moves on. With age 2 the calls so far saw counters 0
        // and 1; this one sees 2, and slot 0 falls out of the permitted range. The message text
        // says 4 frames whatever the age is.
        Frames(a, 1);
        EXPECT_EQ(m_Messages.Count(kOldAllocations), 1) << "age " << age;
        EXPECT_EQ(m_Messages.FlagsOf(kOldAllocations), kAllocatorLeakWarningFlags);
        Frames(a, 3);
        EXPECT_EQ(m_Messages.Count(kOldAllocations), 1) << "once per block";
        a.Deallocate(p);
    }
}

TEST_F(LinearAllocatorTest, TheAsyncAllocatorNeverWarnsAboutAge)
{
    ThreadsafeLinearAllocator a(kBlock, 4, 15, false, "TEST_ASYNC", Virtual());
    void* p = a.Allocate(16, 16);
    // 40 frames take the counter round its 16 slots more than twice; with the age checks off,
    // neither maintenance nor the free may complain.
    Frames(a, 40);
    a.Deallocate(p);
    EXPECT_EQ(m_Messages.All().size(), 0u);
}

TEST_F(LinearAllocatorTest, CleanUpReportsRemainingAllocationsOnce)
{
    ThreadsafeLinearAllocator a(kBlock, 4, 15, false, "TEST_ASYNC", Virtual());
    void* p = a.Allocate(16, 16);
    // kBlock bytes plus padding cannot fit in a block of kBlock, so a larger second block is made.
    // With two live blocks the single message below shows that the report is per allocator, not
    // per block.
    void* q = a.Allocate(kBlock, 16);  // a second block with a live allocation
    a.FrameMaintenance(true);
    EXPECT_EQ(m_Messages.Count("Internal: There are remaining Allocations on the JobTempAlloc. This is a leak, and will impact performance"), 1);
    a.Deallocate(p);
    a.Deallocate(q);
    m_Messages.Clear();
    a.FrameMaintenance(true);
    EXPECT_EQ(m_Messages.All().size(), 0u);
}

TEST_F(LinearAllocatorTest, EmptyBlocksAreReusedAndAFullAllocatorRecoversWhenABlockEmpties)
{
    ThreadsafeLinearAllocator a(kBlock, 2, 4, true, "TEST_LINEAR", Virtual());
    std::vector<void*> first;
    // Each allocation takes 1000 + 16 + 15 = 1031 bytes, so 63 fit in a block. The 64th switches
    // to the second block, which ends the loop and leaves that pointer last in the list.
    while (a.GetCurrentBlockIndex() == 0)
        first.push_back(a.Allocate(1000, 16));
    void* inSecond = first.back();
    first.pop_back();
    EXPECT_EQ(a.GetBlockCount(), 2);
    std::vector<void*> second{inSecond};
    void* p;
    while ((p = a.Allocate(1000, 16)) != nullptr)
        second.push_back(p);
    EXPECT_EQ(a.GetCurrentBlockIndex(), -1);  // both blocks full, no third allowed
    // With no current block left, the free that empties block 0 has to put it back into use
    // itself; no Allocate call has run in between.
    for (void* q : first)
        a.Deallocate(q);
    EXPECT_EQ(a.GetCurrentBlockIndex(), 0);  // the emptied block is current again
    void* again = a.Allocate(1000, 16);
    EXPECT_NE(again, nullptr);
    EXPECT_EQ(a.GetBlockCount(), 2);
    a.Deallocate(again);
    for (void* q : second)
        a.Deallocate(q);
    EXPECT_EQ(m_Messages.All().size(), 0u);
}

TEST_F(LinearAllocatorTest, ReallocateStaysForSmallerSizesAndMovesForLarger)
{
    ThreadsafeLinearAllocator a(kBlock, 4, 4, true, "TEST_LINEAR", Virtual());
    char* p = static_cast<char*>(a.Allocate(64, 16));
    std::memcpy(p, "linear", 7);
    // Shrinking changes nothing, not even the recorded size, which remains 64.
    EXPECT_EQ(a.Reallocate(p, 32, 16), p);
    char* q = static_cast<char*>(a.Reallocate(p, 4096, 16));
    EXPECT_NE(q, p);
    EXPECT_STREQ(q, "linear");
    alignas(16) char elsewhere[32];
    // A pointer outside the blocks is turned down before its header is read.
    EXPECT_EQ(a.Reallocate(elsewhere + 16, 8, 16), nullptr);
    a.Deallocate(q);
}

TEST_F(LinearAllocatorTest, ManyThreadsAllocateAndFreeWithoutLosingABlock)
{
    // As many blocks as the manager's allocators have: a thread that is
    // descheduled pins the blocks of its live allocations, and with only a
    // few blocks a loaded machine could pin them all.
    ThreadsafeLinearAllocator a(kBlock, 64, 4, true, "TEST_LINEAR", Virtual());
    constexpr int kThreads = 8;
    const int iterations = 40000 / kStressScale;
    std::atomic<int> failures{0};
    std::atomic<int> corrupt{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Each thread keeps a small window of live blocks, so blocks fill
            // up, empty and are selected again under contention.
            std::vector<std::pair<unsigned char*, size_t>> live;
            for (int i = 0; i < iterations; ++i)
            {
                // Sizes run from 16 to 1015 bytes and alignments through 16, 32 and 64, differing
                // between threads so that their headers and padding interleave.
                const size_t size = size_t(16 + ((i * 7919 + t * 104729) % 1000));
                const size_t align = size_t(16) << (i % 3);
                auto* p = static_cast<unsigned char*>(a.Allocate(size, align));
                if (!p)
                {
                    // Every block pinned by live allocations: let this
                    // thread's work finish, as a job would, and go on.
                    failures.fetch_add(1);
                    for (auto [q, n] : live)
                        a.Deallocate(q);
                    live.clear();
                    continue;
                }
                if (reinterpret_cast<uintptr_t>(p) % align != 0)
                    corrupt.fetch_add(1);
                // Each thread writes its own value, 1 to 8, so an overlap with another thread's
                // block, or pages that were reset to zero, shows up in the first or last byte.
                std::memset(p, t + 1, size);
                live.emplace_back(p, size);
                if (live.size() > 8)
                {
                    auto [q, n] = live.front();
                    live.erase(live.begin());
                    // Checked before the free, since afterwards another thread may be given the
                    // same bytes.
                    if (q[0] != t + 1 || q[n - 1] != t + 1)
                        corrupt.fetch_add(1);
                    a.Deallocate(q);
                }
            }
            for (auto [q, n] : live)
            {
                if (q[0] != t + 1 || q[n - 1] != t + 1)
                    corrupt.fetch_add(1);
                a.Deallocate(q);
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(corrupt.load(), 0);
    // Refusals are allowed under contention but must stay rare, and the
    // allocator serves again once its blocks have drained.
    EXPECT_LT(failures.load(), kThreads * iterations / 100);
    void* after = a.Allocate(1000, 16);
    EXPECT_NE(after, nullptr);
    a.Deallocate(after);
    EXPECT_EQ(a.GetAllocatedMemorySize(), 0u);
    // All threads are joined, so the counts are settled: anything but zero means a free was lost
    // or counted twice.
    for (int b = 0; b < a.GetBlockCount(); ++b)
        EXPECT_EQ(a.GetLiveAllocationCount(b), 0) << "block " << b;
    EXPECT_EQ(m_Messages.All().size(), 0u);
}

TEST_F(LinearAllocatorTest, TheManagersJobLabelsSurviveConcurrentUse)
{
    MemoryManager::StaticInitialize();
    std::vector<std::thread> threads;
    std::atomic<int> wrongOwner{0};
    // Eight threads over four labels put two threads on each allocator, so each one sees
    // contention.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            const MemLabelId labels[] = {kMemTempJob1Frame, kMemTempJob2Frame, kMemTempJobAlloc, kMemTempJobAsync};
            const MemLabelId label = labels[t % 4];
            const BaseAllocator* expected = GetMemoryManager().GetAllocator(label);
            for (int i = 0; i < 20000 / kStressScale; ++i)
            {
                void* p = ZELTO_MALLOC(label, size_t(32 + i % 500));
                // The owner is looked up by address, so a block that came from some other
                // allocator is caught even though the allocation succeeded.
                if (GetMemoryManager().GetAllocatorContainingPtr(p) != expected)
                    wrongOwner.fetch_add(1);
                ZELTO_FREE(label, p);
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrongOwner.load(), 0);
    EXPECT_EQ(m_Messages.Count("Invalid memory pointer"), 0);
}
} // namespace ThreadsafeLinearAllocatorTestsFile
