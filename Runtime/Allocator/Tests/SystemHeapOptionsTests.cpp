// The system heap keeps the frames' large blocks on pages it already has:
// after the memory manager's start-up, a steady cycle of camera-sized
// blocks (made, filled, freed together, as a host's frame, the tracker's
// copy and a work image are) takes no new pages from the system.
#include "Runtime/Allocator/AllocatorUtility.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Allocator/SystemHeapOptions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <memory>
#include <sys/resource.h>

namespace
{
    long MinorFaults()
    {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_minflt;
    }

    // One frame's large blocks: three 1280x720 BGRA images through the
    // global operators, written whole (as a copy into them would), then
    // freed together.
    void RunFrame()
    {
        constexpr size_t kImageBytes = size_t(1280) * 720 * 4;
        std::unique_ptr<unsigned char[]> images[3];
        for (auto& image : images)
        {
            image.reset(new unsigned char[kImageBytes]);
            std::memset(image.get(), 0x5A, kImageBytes);
            asm volatile("" : : "g"(image.get()) : "memory");
        }
    }

    bool HeapHasOptions()
    {
#if defined(__GLIBC__) && !defined(TAVRIN_ADDRESS_SANITIZER)
        return true;
#else
        return false;
#endif
    }
}

// Each scenario runs in a child process: the options are the process's
// for good, and the start-up is the engine's own call. Each returns the
// child's exit status: 0 when it holds.
namespace
{
    int StartUpConfiguresTheHeap()
    {
        MemoryManager::StaticInitialize();
        if (system_heap::IsConfiguredForFrames() != HeapHasOptions())
            return 1;
        // Asking again changes nothing and reports the same.
        return system_heap::ConfigureForFrames() == HeapHasOptions() ? 0 : 2;
    }

    // One image is 900 pages; a heap that hands its top back (or maps each
    // block) faults all three in every frame. A few stray faults of other
    // threads are allowed.
    constexpr long kMostFaults = 200;

    int SteadyFramesTakeNoNewPages()
    {
        MemoryManager::StaticInitialize();
        for (int frame = 0; frame < 8; ++frame)
            RunFrame();
        const long before = MinorFaults();
        for (int frame = 0; frame < 32; ++frame)
            RunFrame();
        const long faults = MinorFaults() - before;
        if (faults >= kMostFaults)
            std::fprintf(stderr, "%ld page faults over 32 frames of large blocks\n", faults);
        return faults < kMostFaults ? 0 : 1;
    }
}

TEST(SystemHeapOptionsDeathTest, EngineStartUpConfiguresTheHeap)
{
    EXPECT_EXIT(_exit(StartUpConfiguresTheHeap()), ::testing::ExitedWithCode(0), "");
}

TEST(SystemHeapOptionsDeathTest, SteadyFramesOfLargeBlocksTakeNoNewPages)
{
    if (!HeapHasOptions())
        GTEST_SKIP() << "the process's heap is a sanitizer's, with its own mapping and quarantine rules";
    EXPECT_EXIT(_exit(SteadyFramesTakeNoNewPages()), ::testing::ExitedWithCode(0), "");
}
