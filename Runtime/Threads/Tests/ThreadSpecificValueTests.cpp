#include "Runtime/Threads/ThreadSpecificValue.h"
#include <gtest/gtest.h>
#include <thread>

// Its own namespace: test files share translation units in unity builds.
namespace ThreadSpecificValueTestsFile
{

TEST(ThreadSpecificValue, EachThreadHasItsOwnValueStartingAtZero)
{
    ThreadSpecificValue<int*> pointer;
    ThreadSpecificValue<int> number;
    ASSERT_TRUE(pointer.IsValid());
    EXPECT_EQ(nullptr, static_cast<int*>(pointer));
    EXPECT_EQ(0, static_cast<int>(number));

    int mine = 1;
    pointer = &mine;
    number = -7;

    int* seenPointer = &mine;
    int seenNumber = 1;
    std::thread([&] {
        seenPointer = pointer;
        seenNumber = number;
        int theirs = 2;
        pointer = &theirs;
        number = 99;
    }).join();

    EXPECT_EQ(nullptr, seenPointer);
    EXPECT_EQ(0, seenNumber);
    EXPECT_EQ(&mine, static_cast<int*>(pointer));
    EXPECT_EQ(-7, static_cast<int>(number));
}

TEST(ThreadLocalStorage, ReinitializeResetsEveryThreadToZero)
{
    // What runtime clean-up does to a ThreadSpecificValue's key.
    dodozar::ThreadLocalStorage storage;
    storage.SetValue(42);
    EXPECT_EQ(42u, storage.GetValue());
    storage.Reinitialize();
    ASSERT_TRUE(storage.IsValid());
    EXPECT_EQ(0u, storage.GetValue());

    storage.Free();
    EXPECT_FALSE(storage.IsValid());
    storage.SetValue(5);  // ignored without a key
    EXPECT_EQ(0u, storage.GetValue());
    storage.Free();       // freeing twice is harmless
}
} // namespace ThreadSpecificValueTestsFile
