#pragma once
// Questions about the calling thread.
#include <pthread.h>

typedef pthread_t ThreadId;

namespace CurrentThread
{
    ThreadId GetID();
    // The main thread is the one that loaded the library.
    bool IsMainThread();
    bool EqualsID(ThreadId a, ThreadId b);
}
