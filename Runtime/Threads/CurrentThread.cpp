#include "Runtime/Threads/CurrentThread.h"

namespace
{
    // Captured by a static initialiser: the thread that loads the library.
    const ThreadId g_MainThreadId = pthread_self();
}

ThreadId CurrentThread::GetID() { return pthread_self(); }
bool CurrentThread::IsMainThread() { return pthread_equal(pthread_self(), g_MainThreadId) != 0; }
bool CurrentThread::EqualsID(ThreadId a, ThreadId b) { return pthread_equal(a, b) != 0; }
