#pragma once
// Shared pieces of the allocator tests: labelled allocators switched on,
// allocator messages captured, the debug trap made harmless, and an
// allocator that refuses everything.
#include "Runtime/Allocator/AllocatorMessages.h"
#include "Runtime/Allocator/BaseAllocator.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Allocator/ProcessHooks.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

// Collects every allocator message while alive (from any thread).
class CapturedAllocatorMessages
{
public:
    struct Message
    {
        AllocatorMessageFlags flags;
        std::string text;
    };

    CapturedAllocatorMessages();
    ~CapturedAllocatorMessages();

    std::vector<Message> All() const;
    // Number of messages whose text contains `fragment`.
    int Count(const std::string& fragment) const;
    // Flags of the first message containing `fragment`, or -1.
    AllocatorMessageFlags FlagsOf(const std::string& fragment) const;
    void Clear();

private:
    AllocatorMessageHook m_Previous;
};

// Debug traps are counted instead of raised while alive.
class ScopedTrapCounter
{
public:
    ScopedTrapCounter();
    ~ScopedTrapCounter();
    int Count() const;

private:
    DebugTrapHook m_Previous;
};

// Labelled allocators are on for every test of this fixture.
class LabelledAllocatorTest : public ::testing::Test
{
protected:
    void SetUp() override { MemoryManager::StaticInitialize(); }
    MemoryManager& Manager() { return GetMemoryManager(); }
    // The allocator that owns a block, by the manager's own search.
    std::string OwnerName(const void* ptr);
};

class RefusingAllocator : public BaseAllocator
{
public:
    RefusingAllocator() : BaseAllocator("TEST_REFUSING", true) {}
    void* Allocate(size_t, size_t) override { return nullptr; }
    void* Reallocate(void*, size_t, size_t) override { return nullptr; }
    void Deallocate(void*) override {}
    bool Contains(const void*) const override { return false; }
    size_t GetPtrSize(const void*) const override { return 0; }
};

// Bytes of system heap in use, from the allocator that really serves
// malloc in this build (glibc, or the sanitizer's).
size_t SystemHeapBytesInUse();

#if defined(TAVRIN_SANITIZED_BUILD)
#define TAVRIN_SKIP_WHEN_SANITIZED(reason) GTEST_SKIP() << "Sanitizer runtime interposes the global operators: " << reason
#else
#define TAVRIN_SKIP_WHEN_SANITIZED(reason) (void)0
#endif

// Scaled-down iteration counts under the sanitizers.
#if defined(TAVRIN_SANITIZED_BUILD)
constexpr int kStressScale = 8;
#else
constexpr int kStressScale = 1;
#endif
