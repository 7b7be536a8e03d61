#pragma once
// A notification centre for the playback layer's events: an item played
// to its end, failed to, or stalled, and the audio route changed. Observers
// name the notification and the object they want (null: any sender).
//
// Threads: Post runs the observers on the posting thread (the player's);
// adding and removing from any thread. Removing waits for nothing: an
// observer being called while it is removed finishes its call.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace avp
{
inline constexpr const char* kItemDidPlayToEndTimeNotification = "AVPlayerItemDidPlayToEndTimeNotification";
inline constexpr const char* kItemFailedToPlayToEndTimeNotification = "AVPlayerItemFailedToPlayToEndTimeNotification";
inline constexpr const char* kItemPlaybackStalledNotification = "AVPlayerItemPlaybackStalledNotification";
inline constexpr const char* kAudioSessionRouteChangeNotification = "AVAudioSessionRouteChangeNotification";
// Route-change reason of a device that went away.
inline constexpr int kRouteChangeReasonOldDeviceUnavailable = 2;

struct Notification
{
    std::string name;
    const void* object = nullptr;
    int reason = 0;
    std::string errorDescription;
};

class NotificationCenter
{
public:
    static NotificationCenter& Default();

    typedef std::function<void(const Notification&)> Observer;
    uint64_t AddObserver(const std::string& name, const void* object, Observer observer);
    void RemoveObserver(uint64_t token);
    void Post(const Notification& notification);
    size_t ObserverCount() const;

private:
    struct Entry
    {
        uint64_t token;
        std::string name;
        const void* object;
        Observer observer;
    };
    mutable std::mutex m_Mutex;
    std::vector<Entry> m_Entries;
    uint64_t m_NextToken = 1;
};
}
