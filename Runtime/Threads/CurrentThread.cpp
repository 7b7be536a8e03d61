/*
 * Thread identity is tested with pthread_equal rather than ==, because pthread_t is opaque and may
 * not be comparable directly; sleeping and yielding are forwarded to ThreadHelper and
 * PlatformThread.
 */
#include "Runtime/Threads/CurrentThread.h"
#include "Runtime/Threads/Thread.h"

ThreadId CurrentThread::GetID() { return pthread_self(); }
bool CurrentThread::IsMainThread() { return pthread_equal(pthread_self(), Thread::mainThreadId) != 0; }
bool CurrentThread::EqualsID(ThreadId a, ThreadId b) { return pthread_equal(a, b) != 0; }
bool CurrentThread::EqualsID(ThreadId id) { return pthread_equal(pthread_self(), id) != 0; }
bool CurrentThread::EqualsIDForAssert(ThreadId id) { return EqualsID(id); }
void CurrentThread::SleepForSeconds(double seconds) { ThreadHelper::SleepInSeconds(seconds); }
void CurrentThread::Yield() { PlatformThread::Yield(); }
