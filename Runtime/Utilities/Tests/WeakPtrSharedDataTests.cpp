#include "Runtime/Utilities/WeakPtrSharedData.h"
#include "Runtime/Allocator/ProcessHooks.h"

#include <gtest/gtest.h>

// Its own namespace: test files share translation units in unity builds.
namespace WeakPtrSharedDataTestsFile
{

namespace
{
    int s_Traps = 0;
    void CountTrap() { ++s_Traps; }
}

TEST(WeakPtrSharedData, LastReleaseFreesUnderItsLabel)
{
    WeakPtrSharedData* data = WeakPtrSharedData::Create(kMemTempAlloc);
    EXPECT_EQ(data->GetRefCount(), 1);
    EXPECT_EQ(data->GetMemoryLabel(), kMemTempAlloc);
    data->Retain();
    EXPECT_EQ(data->GetRefCount(), 2);
    data->Release();
    EXPECT_EQ(data->GetRefCount(), 1);
    data->Release(); // freed here; a leak would be reported by the sanitizer
}

TEST(WeakPtrSharedData, GlobalDeleteStopsAtTheTrap)
{
    s_Traps = 0;
    DebugTrapHook previous = SetDebugTrapHook(&CountTrap);
    WeakPtrSharedData* data = WeakPtrSharedData::Create(kMemDefault);
    delete data;
    EXPECT_EQ(s_Traps, 1);
    SetDebugTrapHook(previous);
    // The trap was survived: return the block to its allocator.
    ZELTO_FREE(kMemDefault, data);
}
} // namespace WeakPtrSharedDataTestsFile
