/*
 * Keeps the process's current clock and delivers named notifications to registered observers. The
 * clock sits in one slot behind one mutex: reading fills an empty slot with the system clock, and
 * installing swaps the slot and hands back what it held. Observers sit in a list behind the
 * center's own mutex, and posting copies the matching ones out before it calls them.
 */
#include "Platform/AVPlayback/Clock.h"
#include "Platform/AVPlayback/Notifications.h"

#include <algorithm>
#include <chrono>
#include <mutex>

namespace avp
{
namespace
{
    class SystemClock : public Clock
    {
    public:
        double Now() const override
        {
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        }
    };

    std::mutex& ClockMutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    // Hold ClockMutex while using the returned reference: it is the shared slot itself, not a
    // copy.
    std::shared_ptr<Clock>& CurrentClock()
    {
        static std::shared_ptr<Clock> clock;
        return clock;
    }
}

std::shared_ptr<Clock> GetCurrentClock()
{
    std::lock_guard<std::mutex> lock(ClockMutex());
    if (CurrentClock() == nullptr)
        CurrentClock() = std::make_shared<SystemClock>();
    return CurrentClock();
}

std::shared_ptr<Clock> SetCurrentClock(std::shared_ptr<Clock> clock)
{
    std::lock_guard<std::mutex> lock(ClockMutex());
    // Null while the slot is empty; installing that null later makes the next read create a system
    // clock.
    std::shared_ptr<Clock> previous = CurrentClock();
    CurrentClock() = std::move(clock);
    return previous;
}

NotificationCenter& NotificationCenter::Default()
{
    static NotificationCenter* center = new NotificationCenter();
    return *center;
}

uint64_t NotificationCenter::AddObserver(const std::string& name, const void* object, Observer observer)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const uint64_t token = m_NextToken++;
    m_Entries.push_back(Entry{token, name, object, std::move(observer)});
    return token;
}

void NotificationCenter::RemoveObserver(uint64_t token)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Entries.erase(std::remove_if(m_Entries.begin(), m_Entries.end(), [&](const Entry& e) { return e.token == token; }),
                    m_Entries.end());
}

void NotificationCenter::Post(const Notification& notification)
{
    // Observers run after the lock is released, so one may add, remove or post without deadlock.
    // One removed after this copy still gets this notification.
    std::vector<Observer> matching;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (const Entry& entry : m_Entries)
            if (entry.name == notification.name && (entry.object == nullptr || entry.object == notification.object))
                matching.push_back(entry.observer);
    }
    for (const Observer& observer : matching)
        observer(notification);
}

size_t NotificationCenter::ObserverCount() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Entries.size();
}
}
