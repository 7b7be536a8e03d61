#pragma once
// The default notification centre: observers subscribe to a name with a
// callback and receive every notification posted under it, on the posting
// thread, in the order they subscribed. Subscribing twice delivers twice.
// The centre does not keep observers alive: an observer is an identity
// (any address) that must unsubscribe before it goes away.
//
// userInfo carries whatever the poster attaches (std::any).
//
// Threads: any thread; a lock guards the table, and callbacks run outside
// it on a copy of the subscriber list, so a callback may subscribe or
// unsubscribe (the change applies from the next post).
#include <any>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace uikit
{
struct Notification
{
    std::string name;
    const void* object = nullptr;
    std::any userInfo;
};

class NotificationCenter
{
public:
    using Callback = std::function<void(const Notification&)>;

    static NotificationCenter& Default();

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    void AddObserver(const void* observer, const std::string& name, Callback callback);
    // Every subscription of the observer to the name.
    void RemoveObserver(const void* observer, const std::string& name);
    // Every subscription of the observer.
    void RemoveObserver(const void* observer);

    void Post(const std::string& name, const void* object = nullptr, std::any userInfo = {});

    size_t SubscriptionCount(const void* observer) const;
    size_t SubscriptionCount(const std::string& name) const;
    // Forgets every subscription (tests).
    void Reset();

private:
    struct Entry
    {
        const void* observer;
        std::string name;
        Callback callback;
    };
    mutable std::mutex m_Lock;
    std::vector<Entry> m_Entries;
};

// Names the platform posts (the application object posts the life-cycle
// ones when the host forwards its events; the screen list posts the screen
// ones).
inline constexpr const char* kApplicationDidFinishLaunchingNotification = "UIApplicationDidFinishLaunchingNotification";
inline constexpr const char* kApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* kApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline constexpr const char* kApplicationDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* kApplicationWillEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* kApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";
inline constexpr const char* kApplicationDidReceiveMemoryWarningNotification = "UIApplicationDidReceiveMemoryWarningNotification";
inline constexpr const char* kApplicationSignificantTimeChangeNotification = "UIApplicationSignificantTimeChangeNotification";
inline constexpr const char* kApplicationWillChangeStatusBarFrameNotification = "UIApplicationWillChangeStatusBarFrameNotification";
inline constexpr const char* kApplicationWillChangeStatusBarOrientationNotification = "UIApplicationWillChangeStatusBarOrientationNotification";
inline constexpr const char* kScreenDidConnectNotification = "UIScreenDidConnectNotification";
inline constexpr const char* kScreenDidDisconnectNotification = "UIScreenDidDisconnectNotification";
} // namespace uikit
