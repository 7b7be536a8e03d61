#include "Runtime/Threads/Mutex.h"
#include <gtest/gtest.h>
#include <thread>

TEST(Mutex, IsRecursiveOnTheOwningThread)
{
    Mutex m;
    m.Lock();
    EXPECT_TRUE(m.TryLock());
    m.Unlock();
    bool takenElsewhere = true;
    std::thread([&] { takenElsewhere = m.TryLock(); }).join();
    EXPECT_FALSE(takenElsewhere);
    m.Unlock();
    std::thread([&] { takenElsewhere = m.TryLock(); if (takenElsewhere) m.Unlock(); }).join();
    EXPECT_TRUE(takenElsewhere);
}
