/*
 * Checks the recursion of Mutex and its BlockUntilUnlocked, probing from short-lived second
 * threads because a TryLock by the owner would succeed anyway.
 */
#include "Runtime/Threads/Mutex.h"
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <thread>

// Its own namespace: test files share translation units in unity builds.
namespace MutexTestsFile
{

TEST(Mutex, IsRecursiveOnTheOwningThread)
{
    Mutex m;
    m.Lock();
    EXPECT_TRUE(m.TryLock());
    // Undoes only the TryLock; the first Lock still holds, so the other thread must fail.
    m.Unlock();
    bool takenElsewhere = true;
    std::thread([&] { takenElsewhere = m.TryLock(); }).join();
    EXPECT_FALSE(takenElsewhere);
    m.Unlock();
    // The thread that takes the mutex also releases it, as ownership is per thread.
    std::thread([&] { takenElsewhere = m.TryLock(); if (takenElsewhere) m.Unlock(); }).join();
    EXPECT_TRUE(takenElsewhere);
}

TEST(Mutex, BlockUntilUnlockedWaitsForTheHolder)
{
    Mutex m;
    std::atomic<bool> holding{false}, released{false};
    std::thread holder([&] {
        Mutex::AutoLock guard(m);
        holding = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Set while guard still holds the mutex, so a premature return below would find it false.
        released = true;
    });
    // Without this wait, BlockUntilUnlocked could run before the holder has locked and return at
    // once.
    while (!holding)
        std::this_thread::yield();
    m.BlockUntilUnlocked();
    EXPECT_TRUE(released.load());
    holder.join();
    // Not left locked: another thread can take it.
    bool taken = false;
    std::thread([&] { taken = m.TryLock(); if (taken) m.Unlock(); }).join();
    EXPECT_TRUE(taken);
}
} // namespace MutexTestsFile
