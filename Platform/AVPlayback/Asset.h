#pragma once
// Assets: a clip named by a URL, its tracks and their format descriptions,
// loaded asynchronously by key ("tracks", "playable", "duration"), and
// compositions that replay an asset's time line scaled in time.
//
// URLs: "file://" URLs and bare paths are read from disk, "http(s)" URLs
// through FFmpeg's network I/O; any other scheme is read through the
// asset's resource loader, whose delegate serves the bytes.
//
// Ownership: shared objects. Threads: key loading runs on a queue of the
// layer's and calls the completion there; the other calls from any thread
// once the keys are loaded.
#include "Platform/AVPlayback/MediaDecoder.h"
#include "Platform/AVPlayback/MediaTime.h"
#include "Platform/AVPlayback/ResourceLoading.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace avp
{
class SerialQueue;

enum MediaType
{
    kMediaTypeVideo,
    kMediaTypeAudio,
};

enum KeyValueStatus
{
    kKeyValueUnknown = 0,
    kKeyValueLoading = 1,
    kKeyValueLoaded = 2,
    kKeyValueFailed = 3,
    kKeyValueCancelled = 4,
};

struct FormatDescription
{
    uint32_t mediaSubType = 0;
    // Video.
    int width = 0;
    int height = 0;
    bool hasPixelAspectRatio = false;
    int32_t horizontalSpacing = 0;
    int32_t verticalSpacing = 0;
    bool hasDepth = false;
    int32_t depth = 0;
    // Audio.
    int channelsPerFrame = 0;
    double sampleRate = 0;
};

class AssetTrack
{
public:
    MediaType mediaType = kMediaTypeVideo;
    int trackID = 0;
    // Index among the asset's tracks of its type.
    int typeIndex = 0;
    bool playable = false;
    bool enabled = true;
    std::vector<FormatDescription> formatDescriptions;
    double naturalWidth = 0;
    double naturalHeight = 0;
    int32_t naturalTimeScale = 0;
    TimeRange timeRange;
    double nominalFrameRate = 0;
    double estimatedDataRate = 0;
    std::string languageCode;
};

class Asset : public std::enable_shared_from_this<Asset>
{
public:
    struct Options
    {
        bool preferPreciseDurationAndTiming = false;
    };
    static std::shared_ptr<Asset> Create(const std::string& url, const Options& options);
    ~Asset();

    const std::string& URL() const { return m_URL; }
    ResourceLoader& GetResourceLoader() { return m_ResourceLoader; }

    void LoadValuesAsynchronously(const std::vector<std::string>& keys, std::function<void()> completion);
    KeyValueStatus StatusOfValue(const std::string& key) const;
    bool IsPlayable() const;
    Time Duration() const;
    std::vector<std::shared_ptr<AssetTrack>> TracksWithMediaType(MediaType type) const;

    // Opens a fresh decoder on the clip (through the resource loader when
    // the scheme asks for it); null with a message on failure.
    std::unique_ptr<MediaDecoder> OpenDecoder(std::string* error);

private:
    Asset(std::string url, const Options& options);
    void Load();

    std::string m_URL;
    Options m_Options;
    ResourceLoader m_ResourceLoader;
    mutable std::mutex m_Mutex;
    bool m_Loaded = false;
    bool m_Failed = false;
    bool m_Playable = false;
    Time m_Duration;
    std::vector<std::shared_ptr<AssetTrack>> m_Tracks;
    std::vector<std::string> m_RequestedKeys;
};

// An asset's time line, scaled: the composition's time t plays the
// asset's time t x AssetDuration / Duration.
class Composition
{
public:
    static std::shared_ptr<Composition> Create() { return std::make_shared<Composition>(); }

    // Takes the asset's range [start, start + duration) at time zero; false
    // without an asset or for an empty range.
    bool InsertTimeRange(const TimeRange& range, const std::shared_ptr<Asset>& asset);
    // Scales the whole inserted range to newDuration.
    void ScaleTimeRange(const TimeRange& range, const Time& newDuration);

    Time Duration() const;
    const std::shared_ptr<Asset>& GetAsset() const { return m_Asset; }
    // Composition seconds per source second.
    double Scale() const;

private:
    mutable std::mutex m_Mutex;
    std::shared_ptr<Asset> m_Asset;
    double m_SourceSeconds = 0;
    double m_Seconds = 0;
    int32_t m_TimeScale = 600;
};
}
