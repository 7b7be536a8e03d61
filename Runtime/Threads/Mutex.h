/*
 * Mutex forwards each call to the PlatformMutex it owns, and AutoLock ties one Lock/Unlock pair to
 * a scope.
 */
#pragma once
// Recursive mutex of the engine: a thread may lock it again.
#include <pthread.h>

class PlatformMutex
{
public:
    PlatformMutex();
    ~PlatformMutex();
    PlatformMutex(const PlatformMutex&) = delete;
    PlatformMutex& operator=(const PlatformMutex&) = delete;

    void Lock();
    void Unlock();
    bool TryLock();

private:
    pthread_mutex_t m_Mutex;
};

class Mutex
{
public:
    Mutex() = default;
    void Lock() { m_Mutex.Lock(); }
    void Unlock() { m_Mutex.Unlock(); }
    bool TryLock() { return m_Mutex.TryLock(); }
    // Waits out the current holder but keeps nothing: another thread may own the mutex by the time
    // this returns.
    void BlockUntilUnlocked() { Lock(); Unlock(); }

    class AutoLock
    {
    public:
        explicit AutoLock(Mutex& m) : m_Mutex(m) { m_Mutex.Lock(); }
        ~AutoLock() { m_Mutex.Unlock(); }
        AutoLock(const AutoLock&) = delete;
        AutoLock& operator=(const AutoLock&) = delete;
    private:
        // A reference, so the mutex must outlive the guard.
        Mutex& m_Mutex;
    };

private:
    PlatformMutex m_Mutex;
};
