#pragma once
// The platform's media playback as the host layer's video players use it:
// times, URLs, assets whose tracks are found by opening the file with
// OpenCV's video I/O, player items with their status, a player whose clock
// runs on the main run loop's time, and an asset reader that decodes the
// first video track frame by frame into BGRA pixel buffers
// (Platform/CoreVideo) with their presentation times.
//
// What this layer cannot do here: audio (assets have no audio tracks, the
// audio mix is kept but not heard) and external playback.
//
// Asynchronous steps (loading an asset's values, an item becoming ready or
// failing, the end of playback) are posted to uikit::RunLoop::Main(), as
// the platform hands them to the main queue; the host or a test turns the
// loop. Item status and end-of-item reach observers through callbacks and
// the default notification centre.
//
// URLs: "file" URLs name local files (the path is used as it is); "http"
// and "https" URLs are handed to the video I/O; every other scheme is
// refused when the asset loads.
//
// Threads: main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cvstub { class PixelBuffer; }

namespace avf
{
// value / timescale seconds; valid when bit 0 of flags is set.
struct Time
{
    int64_t value = 0;
    int32_t timescale = 0;
    uint32_t flags = 0;

    static Time Make(int64_t value, int32_t timescale) { return Time{value, timescale, timescale > 0 ? 1u : 0u}; }
    // The seconds at that timescale, rounded to the nearest tick.
    static Time FromSeconds(double seconds, int32_t timescale);
    static Time Zero() { return Make(0, 1); }
    bool IsValid() const { return (flags & 1u) != 0 && timescale > 0; }
    double Seconds() const { return IsValid() ? double(value) / double(timescale) : 0.0; }
};
// -1, 0, 1; invalid times compare below valid ones.
int CompareTimes(const Time& a, const Time& b);

struct URL
{
    std::string absoluteString;
    std::string scheme;  // lower case
    std::string path;    // a file URL's path
    bool IsFileURL() const { return scheme == "file"; }
    static URL FileURLWithPath(const std::string& path);
    // Null for text without "scheme://".
    static std::optional<URL> Parse(const std::string& text);
};

struct Error
{
    long code = 0;
    std::string localizedDescription;
    std::string localizedFailureReason;
};

struct VideoTrack
{
    int trackID = 1;
    double naturalWidth = 0;
    double naturalHeight = 0;
    double nominalFrameRate = 0;
    int64_t frameCount = 0;
};

enum KeyValueStatus
{
    kKeyValueUnknown = 0,
    kKeyValueLoading = 1,
    kKeyValueLoaded = 2,
    kKeyValueFailed = 3,
};

class Asset : public std::enable_shared_from_this<Asset>
{
public:
    static std::shared_ptr<Asset> Create(const URL& url);

    const URL& Url() const { return m_URL; }
    // Loads "tracks" and "playable" (other keys load as nothing) and posts
    // the completion to the main run loop.
    void LoadValuesAsynchronously(const std::vector<std::string>& keys, std::function<void()> completion);
    KeyValueStatus StatusOfValue(const std::string& key, std::shared_ptr<Error>* error) const;
    bool IsPlayable() const { return m_Playable; }
    const std::vector<VideoTrack>& VideoTracks() const { return m_VideoTracks; }
    size_t AudioTrackCount() const { return 0; }
    Time Duration() const { return m_Duration; }

private:
    explicit Asset(URL url) : m_URL(std::move(url)) {}
    void Load();

    URL m_URL;
    bool m_Loaded = false;
    bool m_Playable = false;
    std::shared_ptr<Error> m_Error;
    std::vector<VideoTrack> m_VideoTracks;
    Time m_Duration;
};

// Posted on the default centre with the item as object.
inline constexpr const char* kPlayerItemDidPlayToEndTimeNotification = "AVPlayerItemDidPlayToEndTimeNotification";
inline constexpr const char* kAudioSessionRouteChangeNotification = "AVAudioSessionRouteChangeNotification";

class PlayerItem : public std::enable_shared_from_this<PlayerItem>
{
public:
    enum Status
    {
        kUnknown = 0,
        kReadyToPlay = 1,
        kFailed = 2,
    };
    // The item resolves its status in a later turn of the main run loop.
    static std::shared_ptr<PlayerItem> Create(std::shared_ptr<Asset> asset);

    const std::shared_ptr<Asset>& GetAsset() const { return m_Asset; }
    Status GetStatus() const { return m_Status; }
    Time Duration() const { return m_Status == kReadyToPlay ? m_Asset->Duration() : Time{}; }
    const std::shared_ptr<Error>& GetError() const { return m_Error; }
    // Observes the status: called at once with the current status, then on
    // every change. One observer; null removes it.
    void ObserveStatus(std::function<void(Status)> observer);
    // Per-track volumes of the audio mix (track id, volume).
    std::vector<std::pair<int, float>> audioMix;
    bool hasAudioMix = false;

private:
    explicit PlayerItem(std::shared_ptr<Asset> asset) : m_Asset(std::move(asset)) {}
    void Resolve();

    std::shared_ptr<Asset> m_Asset;
    Status m_Status = kUnknown;
    std::shared_ptr<Error> m_Error;
    std::function<void(Status)> m_StatusObserver;
};

class Player : public std::enable_shared_from_this<Player>
{
public:
    static std::shared_ptr<Player> Create(std::shared_ptr<PlayerItem> item);
    ~Player();

    const std::shared_ptr<PlayerItem>& CurrentItem() const { return m_Item; }
    void ReplaceCurrentItem(std::shared_ptr<PlayerItem> item);
    // Called at once with the current item, then on every change.
    void ObserveCurrentItem(std::function<void(const std::shared_ptr<PlayerItem>&)> observer);

    float Rate() const { return m_Rate; }
    void SetRate(float rate);
    void Play() { SetRate(1.0f); }
    void Pause() { SetRate(0.0f); }
    // The item's time now, never past its duration.
    Time CurrentTime() const;
    // Exact: the time becomes the target.
    void SeekToTime(const Time& time);

    bool allowsExternalPlayback = true;

private:
    Player() = default;
    double ClockNow() const;
    void ScheduleEnd();

    std::shared_ptr<PlayerItem> m_Item;
    std::function<void(const std::shared_ptr<PlayerItem>&)> m_ItemObserver;
    float m_Rate = 0.0f;
    double m_AnchorSeconds = 0.0;  // item time at the anchor
    double m_AnchorClock = 0.0;    // run-loop time at the anchor
    uint64_t m_EndGeneration = 0;
};

// A decoded frame: a BGRA pixel buffer (the sample holds one reference)
// and its presentation time.
class SampleBuffer
{
public:
    SampleBuffer(cvstub::PixelBuffer* image, Time presentationTime);
    ~SampleBuffer();
    SampleBuffer(const SampleBuffer&) = delete;
    SampleBuffer& operator=(const SampleBuffer&) = delete;
    cvstub::PixelBuffer* ImageBuffer() const { return m_Image; }
    Time PresentationTimeStamp() const { return m_Time; }

private:
    cvstub::PixelBuffer* m_Image;
    Time m_Time;
};

// An output and its reader may be destroyed in either order.
class AssetReaderTrackOutput
{
public:
    // The only pixel format is 'BGRA'.
    AssetReaderTrackOutput(VideoTrack track, uint32_t pixelFormat);
    ~AssetReaderTrackOutput();
    bool alwaysCopiesSampleData = true;
    // The next frame in time order, or null at the end (or when not
    // reading).
    std::shared_ptr<SampleBuffer> CopyNextSampleBuffer();

private:
    friend class AssetReader;
    struct Decoder;
    VideoTrack m_Track;
    uint32_t m_Format;
    std::unique_ptr<Decoder> m_Decoder;
    class AssetReader* m_Reader = nullptr;
};

class AssetReader
{
public:
    enum Status
    {
        kUnknown = 0,
        kReading = 1,
        kCompleted = 2,
        kFailed = 3,
        kCancelled = 4,
    };
    // Null (and the error) when the asset is not a readable local file.
    static std::unique_ptr<AssetReader> Create(std::shared_ptr<Asset> asset, std::shared_ptr<Error>* error);
    ~AssetReader();

    void SetTimeRange(Time start, Time duration)
    {
        m_Start = start;
        m_Duration = duration;
    }
    bool CanAddOutput(const AssetReaderTrackOutput& output) const;
    void AddOutput(AssetReaderTrackOutput* output);
    bool StartReading();
    void CancelReading();
    Status GetStatus() const { return m_Status; }
    const std::shared_ptr<Error>& GetError() const { return m_Error; }

private:
    friend class AssetReaderTrackOutput;
    explicit AssetReader(std::shared_ptr<Asset> asset) : m_Asset(std::move(asset)) {}

    std::shared_ptr<Asset> m_Asset;
    AssetReaderTrackOutput* m_Output = nullptr;
    Status m_Status = kUnknown;
    std::shared_ptr<Error> m_Error;
    Time m_Start;
    Time m_Duration;
};

// Which schemes assets accept.
bool IsPlayableScheme(const std::string& scheme);
} // namespace avf
