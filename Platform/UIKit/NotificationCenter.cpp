/*
 * Keeps a flat table of subscriptions, one entry per AddObserver call, and searches it linearly by
 * observer address, by name or by both. Post copies the matching callbacks under the lock and
 * calls them after releasing it, so a callback can call back into the centre without deadlocking
 * on the non-recursive mutex.
 */
#include "Platform/UIKit/NotificationCenter.h"

#include <algorithm>

namespace uikit
{
NotificationCenter& NotificationCenter::Default()
{
    // Never deleted, so the centre stays usable while other statics are destroyed at exit.
    static NotificationCenter* center = new NotificationCenter();
    return *center;
}

void NotificationCenter::AddObserver(const void* observer, const std::string& name, Callback callback)
{
    // A null observer or an empty callback is dropped silently; calling an empty std::function in
    // Post would throw.
    if (observer == nullptr || !callback)
        return;
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Entries.push_back(Entry{observer, name, std::move(callback)});
}

void NotificationCenter::RemoveObserver(const void* observer, const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Entries.erase(std::remove_if(m_Entries.begin(), m_Entries.end(),
                                   [&](const Entry& e) { return e.observer == observer && e.name == name; }),
                    m_Entries.end());
}

void NotificationCenter::RemoveObserver(const void* observer)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Entries.erase(std::remove_if(m_Entries.begin(), m_Entries.end(), [&](const Entry& e) { return e.observer == observer; }),
                    m_Entries.end());
}

void NotificationCenter::Post(const std::string& name, const void* object, std::any userInfo)
{
    // Because these are copies, a callback removed by an earlier one in the same post still runs
    // this time.
    std::vector<Callback> callbacks;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        for (const Entry& e : m_Entries)
            if (e.name == name)
                callbacks.push_back(e.callback);
    }
    const Notification notification{name, object, std::move(userInfo)};
    for (const Callback& callback : callbacks)
        callback(notification);
}

size_t NotificationCenter::SubscriptionCount(const void* observer) const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return size_t(std::count_if(m_Entries.begin(), m_Entries.end(), [&](const Entry& e) { return e.observer == observer; }));
}

size_t NotificationCenter::SubscriptionCount(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return size_t(std::count_if(m_Entries.begin(), m_Entries.end(), [&](const Entry& e) { return e.name == name; }));
}

void NotificationCenter::Reset()
{
    // Declared before the lock so it is destroyed after the unlock: destructors of captured
    // objects may then use the centre.
    std::vector<Entry> dropped;
    std::lock_guard<std::mutex> lock(m_Lock);
    dropped.swap(m_Entries);
}
} // namespace uikit
