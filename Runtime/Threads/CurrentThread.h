#pragma once
// Questions about the calling thread, and putting it to sleep.
#include <pthread.h>

typedef pthread_t ThreadId;

namespace CurrentThread
{
    ThreadId GetID();
    // The main thread is the one that loaded the library.
    bool IsMainThread();
    bool EqualsID(ThreadId a, ThreadId b);
    // Whether the calling thread has this ID.
    bool EqualsID(ThreadId id);
    bool EqualsIDForAssert(ThreadId id);

    // Sleeps with microsecond resolution.
    void SleepForSeconds(double seconds);
    // Gives the rest of the time slice away.
    void Yield();
}
