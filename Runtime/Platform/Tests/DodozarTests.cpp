/*
 * Exercises the platform layer against the real system: semaphores with live threads and signals,
 * thread-local keys until they run out, the abort shim, the timer, and page allocation checked
 * against the kernel's own memory map. The helpers at the top supply a cleared error state, a
 * reader for page protection and a shim that records its calls. The shim and the signal handler
 * are process-wide, so a test that installs one removes it again before it ends.
 */
#include "Runtime/Platform/Dodozar.h"
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace DodozarTestsFile
{

namespace
{
    // Zeroed memory means code is success, which the page functions require: they write an error
    // only into a state that still holds success.
    Dodozar_ErrorState CleanErrorState()
    {
        Dodozar_ErrorState state;
        std::memset(&state, 0, sizeof(state));
        return state;
    }

    size_t PageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

    // The protection the kernel reports for an address ("rw-p" and so on).
    std::string ProtectionOf(const void* address)
    {
        FILE* maps = std::fopen("/proc/self/maps", "r");
        if (maps == nullptr)
            return "";
        char line[512];
        std::string result;
        const uintptr_t target = reinterpret_cast<uintptr_t>(address);
        while (std::fgets(line, sizeof(line), maps) != nullptr)
        {
            unsigned long start, end;
            char permissions[8];
            // Each line starts with a range and its permissions, and the end address is exclusive.
            // %7s leaves room for the terminator in the 8-byte buffer.
            if (std::sscanf(line, "%lx-%lx %7s", &start, &end, permissions) == 3 && target >= start && target < end)
            {
                result = permissions;
                break;
            }
        }
        std::fclose(maps);
        return result;
    }

    // Passed to the shim as its user data. It lives on the test's stack, so the shim must be
    // removed before the test returns.
    struct ShimRecord
    {
        int calls = 0;
        Dodozar_ErrorCode code = 0;
    };

    int32_t CancelAbort(Dodozar_ErrorCode code, void* userData)
    {
        ShimRecord* record = static_cast<ShimRecord*>(userData);
        ++record->calls;
        record->code = code;
        // Non-zero cancels the abort; with zero the whole test process would end.
        return 1;
    }

    // A real but empty handler is needed: the default action of SIGUSR1 ends the process, and an
    // ignored signal would not interrupt sem_wait.
    void IgnoreSignal(int) {}
}

TEST(DodozarSystemSemaphore, ReleasedWakeUpsAreBanked)
{
    Dodozar_SystemSemaphore_Handle semaphore = Dodozar_SystemSemaphore_Create();
    ASSERT_NE(nullptr, semaphore);
    Dodozar_SystemSemaphore_Release(semaphore, 3);
    // A lost wake-up shows as a hang here, not as a failed expectation.
    for (int i = 0; i < 3; ++i)
        Dodozar_SystemSemaphore_Acquire(semaphore);  // none may block
    Dodozar_SystemSemaphore_Free(semaphore);
    Dodozar_SystemSemaphore_Free(nullptr);
}

TEST(DodozarSystemSemaphore, ASignalToTheSleeperIsNotAWakeUp)
{
    // Install a handler without SA_RESTART so the signal really interrupts
    // the wait; the sleeper must go back to sleep until it is released.
    struct sigaction action, previous;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = &IgnoreSignal;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(0, sigaction(SIGUSR1, &action, &previous));

    Dodozar_SystemSemaphore_Handle semaphore = Dodozar_SystemSemaphore_Create();
    std::atomic<bool> started{false}, woke{false};
    pthread_t sleeperHandle;
    std::thread sleeper([&] {
        // Written before started is set and read by the main thread only after it sees started, so
        // the plain variable needs no lock.
        sleeperHandle = pthread_self();
        started = true;
        Dodozar_SystemSemaphore_Acquire(semaphore);
        woke = true;
    });
    while (!started)
        std::this_thread::yield();
    // started is set before the wait begins, so this pause gives the sleeper time to block in the
    // semaphore.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The gaps matter: a SIGUSR1 sent while another is still pending would merge with it, and the
    // sleeper should be back in its wait for each one.
    for (int i = 0; i < 3; ++i)
    {
        pthread_kill(sleeperHandle, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // An expectation rather than an assertion: returning here would destroy a thread that has not
    // been joined, which ends the process.
    EXPECT_FALSE(woke.load());
    Dodozar_SystemSemaphore_Release(semaphore, 1);
    sleeper.join();
    EXPECT_TRUE(woke.load());
    Dodozar_SystemSemaphore_Free(semaphore);
    // Restored only after the join, when no signal can be on its way to the sleeper.
    sigaction(SIGUSR1, &previous, nullptr);
}

TEST(DodozarTLS, ValuesArePerThreadAndStartAtZero)
{
    const Dodozar_TLS_Key key = Dodozar_TLS_Alloc();
    ASSERT_NE(Dodozar_TLS_InvalidKey, key);
    EXPECT_EQ(0u, Dodozar_TLS_GetValue(key));
    Dodozar_TLS_SetValue(key, 1234);
    // Starts at 1 so that the zero expected below can only come from the read in the other thread.
    uintptr_t seen = 1;
    // Joined within the statement, so seen is complete when it is checked. The 99 must stay in
    // that thread and leave the 1234 here alone.
    std::thread([&] { seen = Dodozar_TLS_GetValue(key); Dodozar_TLS_SetValue(key, 99); }).join();
    EXPECT_EQ(0u, seen);
    EXPECT_EQ(1234u, Dodozar_TLS_GetValue(key));
    Dodozar_TLS_Free(key);

    // The invalid key is inert.
    Dodozar_TLS_SetValue(Dodozar_TLS_InvalidKey, 5);
    EXPECT_EQ(0u, Dodozar_TLS_GetValue(Dodozar_TLS_InvalidKey));
    Dodozar_TLS_Free(Dodozar_TLS_InvalidKey);
}

TEST(DodozarTLS, RunningOutOfKeysGoesThroughTheAbortShim)
{
    ShimRecord record;
    // Installed before the loop, since the failing allocation would otherwise abort the process.
    Dodozar_Process_SetAbortShim(&CancelAbort, &record);
    std::vector<Dodozar_TLS_Key> keys;
    // The bound only stops the loop if keys never run out; it lies well above the 1024 keys glibc
    // allows a process.
    for (int i = 0; i < 4096 && record.calls == 0; ++i)
    {
        const Dodozar_TLS_Key key = Dodozar_TLS_Alloc();
        if (key == Dodozar_TLS_InvalidKey)
            break;
        keys.push_back(key);
    }
    // Keys are a process-wide resource, so they are handed back for the tests that follow.
    for (Dodozar_TLS_Key key : keys)
        Dodozar_TLS_Free(key);
    Dodozar_Process_SetAbortShim(nullptr, nullptr);

    EXPECT_EQ(1, record.calls);
    EXPECT_EQ(Dodozar_ErrorCode_OutOfSystemResources, record.code);
}

TEST(DodozarProcess, ShimCancelsTheAbortWithItsUserData)
{
    ShimRecord record;
    Dodozar_Process_SetAbortShim(&CancelAbort, &record);
    // Getting past this line is itself part of the check, as an abort that was not cancelled would
    // not return.
    ShimmableAbort(Dodozar_ErrorCode_InvalidArgument);  // returns: cancelled
    Dodozar_Process_SetAbortShim(nullptr, nullptr);
    EXPECT_EQ(1, record.calls);
    EXPECT_EQ(Dodozar_ErrorCode_InvalidArgument, record.code);
}

TEST(DodozarTimer, TicksAreMonotonicNanoseconds)
{
    const Dodozar_Timer_ConversionRatio ratio = Dodozar_Timer_GetTicksToNanosecondsConversionRatio();
    EXPECT_EQ(1u, ratio.ticksToNanosecondsNumerator);
    EXPECT_EQ(1u, ratio.ticksToNanosecondsDenominator);
    EXPECT_DOUBLE_EQ(1.0, Dodozar_Timer_TickToNanosecondsConversionFactor);

    const uint64_t before = Dodozar_Timer_GetHighPrecisionTimerTicks();
    const double startupBefore = Dodozar_Timer_GetTimeSinceStartupInSeconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const uint64_t after = Dodozar_Timer_GetHighPrecisionTimerTicks();
    const double startupAfter = Dodozar_Timer_GetTimeSinceStartupInSeconds();
    // 20 ms are 20,000,000 ticks at one tick per nanosecond, and sleep_for never sleeps for less
    // than asked.
    EXPECT_GE(after - before, 20000000u);
    EXPECT_GE(startupBefore, 0.0);
    EXPECT_GE(startupAfter - startupBefore, 0.02);
    // A generous limit for a slow machine that still catches a wrong unit: 20 ms counted in
    // milliseconds would read as 20.
    EXPECT_LT(startupAfter - startupBefore, 5.0);
}

TEST(DodozarMemory, PageSizeInfo)
{
    Dodozar_Memory_PageSizeInfo info;
    Dodozar_Memory_GetPageSizeInfo(&info);
    EXPECT_EQ(PageSize(), info.defaultPageSize);
    ASSERT_EQ(1u, info.supportedPageSizesCount);
    EXPECT_EQ(PageSize(), info.supportedPageSizes[0]);
    Dodozar_Memory_GetPageSizeInfo(nullptr);
}

TEST(DodozarMemory, InvalidAllocationsReportTheirError)
{
    const size_t page = PageSize();
    struct Case { size_t pageSize, pageCount, alignment; Dodozar_Memory_PageState state; Dodozar_ErrorCode expected; };
    // Each row is aimed at one check. With 4096-byte pages, SIZE_MAX / page is 2^52 - 1 pages,
    // which still fits in 64 bits, but the one extra page for alignment 2 makes it 2^64 bytes and
    // overflows. The last row, 2^40 pages or 2^52 bytes, passes the arithmetic and is left for
    // mmap to refuse.
    const Case cases[] = {
        { page, 0, 1, Dodozar_Memory_PageState_ReadWrite, Dodozar_ErrorCode_InvalidPageCount },
        { page * 2, 1, 1, Dodozar_Memory_PageState_ReadWrite, Dodozar_ErrorCode_InvalidPageSize },
        { page, 1, 0, Dodozar_Memory_PageState_ReadWrite, Dodozar_ErrorCode_InvalidArgument },
        { page, 1, 3, Dodozar_Memory_PageState_ReadWrite, Dodozar_ErrorCode_InvalidArgument },
        { page, SIZE_MAX / 2, 1, Dodozar_Memory_PageState_ReadWrite, Dodozar_ErrorCode_OutOfMemory },
        { page, 2, size_t(1) << 63, Dodozar_Memory_PageState_ReadWrite, Dodozar_ErrorCode_InvalidArgument },
        { page, SIZE_MAX / page, 2, Dodozar_Memory_PageState_ReadWrite, Dodozar_ErrorCode_InvalidArgument },
        { page, 1, 1, 3, Dodozar_ErrorCode_UnsupportedPageState },
        { page, size_t(1) << 40, 1, Dodozar_Memory_PageState_ReadWrite, Dodozar_ErrorCode_OutOfMemory },
    };
    for (const Case& c : cases)
    {
        // Fresh for each row, because a state that already holds an error would hide the next one.
        Dodozar_ErrorState error = CleanErrorState();
        const Dodozar_Memory_PageAllocation allocation = Dodozar_Memory_AllocatePages(c.pageSize, c.pageCount, c.alignment, c.state, &error);
        EXPECT_EQ(nullptr, allocation.address) << c.pageCount << " pages, alignment " << c.alignment;
        EXPECT_EQ(0u, allocation.pageSize);
        EXPECT_EQ(0u, allocation.pageCount);
        EXPECT_EQ(c.expected, error.code) << c.pageCount << " pages, alignment " << c.alignment;
        // Without an error state the failure is simply not reported.
        EXPECT_EQ(nullptr, Dodozar_Memory_AllocatePages(c.pageSize, c.pageCount, c.alignment, c.state, nullptr).address);
    }
}

TEST(DodozarMemory, TheFirstErrorWins)
{
    Dodozar_ErrorState error = CleanErrorState();
    Dodozar_Memory_AllocatePages(PageSize(), 0, 1, Dodozar_Memory_PageState_ReadWrite, &error);
    Dodozar_Memory_AllocatePages(PageSize() * 2, 1, 1, Dodozar_Memory_PageState_ReadWrite, &error);
    EXPECT_EQ(Dodozar_ErrorCode_InvalidPageCount, error.code);
}

TEST(DodozarMemory, AlignedAllocationChangesStateAndReleases)
{
    const size_t page = PageSize();
    Dodozar_ErrorState error = CleanErrorState();
    // Three pages at an alignment of 16 make the allocator map 18 and trim the rest, so the result
    // must be aligned and still whole.
    const Dodozar_Memory_PageAllocation allocation = Dodozar_Memory_AllocatePages(page, 3, 16, Dodozar_Memory_PageState_ReadWrite, &error);
    ASSERT_NE(nullptr, allocation.address);
    EXPECT_EQ(Dodozar_ErrorCode_Success, error.code);
    EXPECT_EQ(page, allocation.pageSize);
    EXPECT_EQ(3u, allocation.pageCount);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(allocation.address) % (page * 16));

    char* bytes = static_cast<char*>(allocation.address);
    bytes[0] = 1;
    // The last byte of the third page shows that trimming the tail did not cut into the
    // allocation.
    bytes[3 * page - 1] = 2;
    EXPECT_EQ("rw-p", ProtectionOf(bytes));

    Dodozar_Memory_SetPageState(bytes, page, 3, Dodozar_Memory_PageState_ReadOnly, &error);
    EXPECT_EQ(Dodozar_ErrorCode_Success, error.code);
    EXPECT_EQ("r--p", ProtectionOf(bytes));
    // Changing the protection must not disturb the contents.
    EXPECT_EQ(2, bytes[3 * page - 1]);

    Dodozar_Memory_SetPageState(bytes, page, 3, Dodozar_Memory_PageState_ReservedAndDecommitted, &error);
    EXPECT_EQ(Dodozar_ErrorCode_Success, error.code);
    EXPECT_EQ("---p", ProtectionOf(bytes));

    // 7 is not one of the listed states. The error can be seen here only because each earlier call
    // left the state at success.
    Dodozar_Memory_SetPageState(bytes, page, 1, 7, &error);
    EXPECT_EQ(Dodozar_ErrorCode_UnsupportedPageState, error.code);

    // Null address or zero pages: nothing happens, nothing is reported.
    Dodozar_ErrorState untouched = CleanErrorState();
    Dodozar_Memory_SetPageState(nullptr, page, 3, Dodozar_Memory_PageState_ReadWrite, &untouched);
    Dodozar_Memory_SetPageState(bytes, page, 0, Dodozar_Memory_PageState_ReadWrite, &untouched);
    Dodozar_Memory_PageAllocation nothing = { nullptr, page, 1 };
    Dodozar_Memory_ReleasePages(nothing, &untouched);
    EXPECT_EQ(Dodozar_ErrorCode_Success, untouched.code);

    // The wrong page size is refused before munmap, so the mapping is still there for the proper
    // release below.
    Dodozar_Memory_PageAllocation wrongSize = allocation;
    wrongSize.pageSize = page * 2;
    Dodozar_Memory_ReleasePages(wrongSize, &untouched);
    EXPECT_EQ(Dodozar_ErrorCode_InvalidPageSize, untouched.code);

    Dodozar_ErrorState releaseError = CleanErrorState();
    Dodozar_Memory_ReleasePages(allocation, &releaseError);
    EXPECT_EQ(Dodozar_ErrorCode_Success, releaseError.code);
    // No mapping may cover the address any more.
    EXPECT_EQ("", ProtectionOf(bytes));
}
} // namespace DodozarTestsFile
