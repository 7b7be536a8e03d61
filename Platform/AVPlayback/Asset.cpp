/*
 * Turns a clip's URL into a decoder, and the decoder's findings into tracks, a playable flag and a
 * duration that callers query by key. LoadValuesAsynchronously records the keys and queues Load,
 * which opens a decoder through OpenDecoder, copies what it reports and drops it; OpenDecoder can
 * also be called directly for a fresh decoder. URLs with a scheme other than file or http(s) are
 * read through a byte source that forwards each read to the asset's resource loader. A mutex
 * guards the loaded state shared between the loading queue and callers. Composition keeps a source
 * length and a scaled length, whose ratio is its time scale.
 */
#include "Platform/AVPlayback/Asset.h"

#include "Platform/AVPlayback/DispatchQueue.h"

#include <algorithm>
#include <cmath>
#include <strings.h>

namespace avp
{
namespace
{
    SerialQueue& LoadingQueue()
    {
        // Allocated once and never deleted, so no destructor runs at exit while a load may still
        // be queued.
        static SerialQueue* queue = new SerialQueue("avp.loading");
        return *queue;
    }

    bool HasScheme(const std::string& url, const char* scheme)
    {
        const size_t n = std::char_traits<char>::length(scheme);
        return url.size() > n + 3 && strncasecmp(url.c_str(), scheme, n) == 0 && url.compare(n, 3, "://") == 0;
    }

    std::string SchemeOf(const std::string& url)
    {
        const size_t colon = url.find("://");
        return colon == std::string::npos ? std::string() : url.substr(0, colon);
    }

    // Undoes percent escapes of a file URL's path.
    std::string Unescape(const std::string& text)
    {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i)
        {
            // A percent sign without two hex digits after it is copied as it stands: "a%20b"
            // becomes "a b", while "50%" stays "50%".
            if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(uint8_t(text[i + 1])) && std::isxdigit(uint8_t(text[i + 2])))
            {
                out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
            }
            else
                out += text[i];
        }
        return out;
    }

    // Bytes served by the asset's resource-loader delegate.
    class LoaderByteSource : public ByteSource
    {
    public:
        // Holds a strong reference, so the asset and its resource loader live as long as the
        // source does.
        LoaderByteSource(std::shared_ptr<Asset> asset) : m_Asset(std::move(asset)) {}

        bool Start()
        {
            // Asks for the content information along with two bytes at offset 0; the reported
            // length becomes m_Size, which bounds every later read.
            auto request = std::make_shared<LoadingRequest>(m_Asset->URL(), true, true, 0, 2);
            if (!m_Asset->GetResourceLoader().Load(request))
                return false;
            m_Size = request->GetContentInformationRequest()->contentLength;
            request->TakeBytes(nullptr, 0);
            return m_Size > 0;
        }

        int64_t Size() override { return m_Size; }

        int64_t ReadAt(int64_t offset, uint8_t* buffer, int64_t size) override
        {
            if (offset >= m_Size || size <= 0)
                return 0;
            // Clamps the request to the end of the clip: with m_Size 1000, a read of 4096 bytes at
            // offset 900 asks for 100.
            size = std::min(size, m_Size - offset);
            auto request = std::make_shared<LoadingRequest>(m_Asset->URL(), false, true, offset, size);
            const bool loaded = m_Asset->GetResourceLoader().Load(request);
            const size_t copied = request->TakeBytes(buffer, size_t(size));
            // A failed load that still delivered bytes counts as a short read; -1 is returned only
            // when nothing arrived.
            if (!loaded && copied == 0)
                return -1;
            return int64_t(copied);
        }

    private:
        std::shared_ptr<Asset> m_Asset;
        int64_t m_Size = 0;
    };
}

std::shared_ptr<Asset> Asset::Create(const std::string& url, const Options& options)
{
    if (url.empty())
        return nullptr;
    return std::shared_ptr<Asset>(new Asset(url, options));
}

Asset::Asset(std::string url, const Options& options) : m_URL(std::move(url)), m_Options(options) {}
Asset::~Asset() = default;

std::unique_ptr<MediaDecoder> Asset::OpenDecoder(std::string* error)
{
    if (HasScheme(m_URL, "file"))
        return MediaDecoder::Open(Unescape(m_URL.substr(7)), error);
    if (HasScheme(m_URL, "http") || HasScheme(m_URL, "https") || SchemeOf(m_URL).empty())
        return MediaDecoder::Open(m_URL, error);
    auto source = std::make_shared<LoaderByteSource>(shared_from_this());
    if (!source->Start())
    {
        if (error)
            *error = "the resource loader served no bytes for " + m_URL;
        return nullptr;
    }
    return MediaDecoder::Open(source, error);
}

void Asset::LoadValuesAsynchronously(const std::vector<std::string>& keys, std::function<void()> completion)
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Stored before the work is queued, so StatusOfValue knows the keys as soon as this call
        // returns. The list replaces the previous one.
        m_RequestedKeys = keys;
    }
    // The captured reference keeps the asset alive until the load and its completion have run.
    std::shared_ptr<Asset> self = shared_from_this();
    LoadingQueue().Async([self, completion] {
        self->Load();
        if (completion)
            completion();
    });
}

void Asset::Load()
{
    std::string error;
    // Opened before the lock is taken, so slow file, network or loader access does not block
    // threads querying the asset.
    std::unique_ptr<MediaDecoder> decoder = OpenDecoder(&error);
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Loaded = true;
    m_Failed = decoder == nullptr;
    if (decoder == nullptr)
        return;
    m_Tracks.clear();
    int videoIndex = 0;
    for (const VideoTrackInfo& info : decoder->VideoTracks())
    {
        auto track = std::make_shared<AssetTrack>();
        track->mediaType = kMediaTypeVideo;
        track->trackID = info.trackID;
        track->typeIndex = videoIndex++;
        track->playable = info.decodable;
        FormatDescription format;
        format.mediaSubType = info.mediaSubType;
        format.width = info.width;
        format.height = info.height;
        // Both terms must be positive for the ratio to count; the spacings are copied either way,
        // so check this flag before using them.
        format.hasPixelAspectRatio = info.pixelAspectHorizontal > 0 && info.pixelAspectVertical > 0;
        format.horizontalSpacing = info.pixelAspectHorizontal;
        format.verticalSpacing = info.pixelAspectVertical;
        format.hasDepth = true;
        format.depth = info.depth;
        track->formatDescriptions.push_back(format);
        track->naturalWidth = info.width;
        track->naturalHeight = info.height;
        track->naturalTimeScale = info.naturalTimeScale;
        // The fallback of 600 serves only the time range; naturalTimeScale keeps the decoder's
        // value, even if zero.
        const int32_t scale = info.naturalTimeScale > 0 ? info.naturalTimeScale : 600;
        track->timeRange = TimeRange{Time::Make(0, scale), Time::MakeWithSeconds(info.durationSeconds, scale)};
        track->nominalFrameRate = info.nominalFrameRate;
        track->estimatedDataRate = info.estimatedDataRate;
        m_Tracks.push_back(track);
    }
    // Counted apart from video: one video and two audio tracks get the indices 0, 0 and 1.
    int audioIndex = 0;
    for (const AudioTrackInfo& info : decoder->AudioTracks())
    {
        auto track = std::make_shared<AssetTrack>();
        track->mediaType = kMediaTypeAudio;
        track->trackID = info.trackID;
        track->typeIndex = audioIndex++;
        track->playable = info.decodable;
        // An undecodable audio track is still listed, but with empty formatDescriptions, so test
        // for that before reading the first entry.
        if (info.decodable)
        {
            FormatDescription format;
            format.mediaSubType = 0x6C70636D;  // 'lpcm', what the decoder delivers
            format.channelsPerFrame = info.channels;
            format.sampleRate = info.sampleRate;
            track->formatDescriptions.push_back(format);
        }
        // One tick per sample: at 44100 Hz, 2.5 seconds last 110250 ticks.
        const int32_t scale = info.sampleRate > 0 ? int32_t(info.sampleRate) : 600;
        track->naturalTimeScale = scale;
        track->timeRange = TimeRange{Time::Make(0, scale), Time::MakeWithSeconds(info.durationSeconds, scale)};
        track->languageCode = info.languageCode;
        m_Tracks.push_back(track);
    }
    // Only the first video track decides, so an audio-only clip is not playable.
    m_Playable = !decoder->VideoTracks().empty() && decoder->VideoTracks().front().decodable;
    double seconds = decoder->DurationSeconds();
    // Falls back to the first video track's length when the decoder gives no overall duration.
    if (seconds <= 0 && !decoder->VideoTracks().empty())
        seconds = decoder->VideoTracks().front().durationSeconds;
    m_Duration = Time::MakeWithSeconds(seconds, 600000);
}

KeyValueStatus Asset::StatusOfValue(const std::string& key) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Checked first, so a key missing from the latest request stays unknown even after loading has
    // finished.
    if (std::find(m_RequestedKeys.begin(), m_RequestedKeys.end(), key) == m_RequestedKeys.end())
        return kKeyValueUnknown;
    if (!m_Loaded)
        return kKeyValueLoading;
    if (key == "tracks" || key == "playable" || key == "duration")
        return m_Failed ? kKeyValueFailed : kKeyValueLoaded;
    // Keys other than the three above fail once loading is done, whether or not the clip opened.
    return kKeyValueFailed;
}

bool Asset::IsPlayable() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Playable;
}

Time Asset::Duration() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Duration;
}

std::vector<std::shared_ptr<AssetTrack>> Asset::TracksWithMediaType(MediaType type) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    std::vector<std::shared_ptr<AssetTrack>> out;
    for (const std::shared_ptr<AssetTrack>& track : m_Tracks)
        if (track->mediaType == type)
            out.push_back(track);
    return out;
}

bool Composition::InsertTimeRange(const TimeRange& range, const std::shared_ptr<Asset>& asset)
{
    if (asset == nullptr || !range.duration.IsNumeric() || range.duration.value <= 0)
        return false;
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Replaces any earlier insertion and resets the scaling, so ScaleTimeRange has to come
    // afterwards.
    m_Asset = asset;
    m_SourceSeconds = range.duration.Seconds();
    m_Seconds = m_SourceSeconds;
    m_TimeScale = range.duration.timescale;
    return true;
}

void Composition::ScaleTimeRange(const TimeRange&, const Time& newDuration)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Ignored until a range is inserted. The source length stays untouched, so repeated calls do
    // not compound: 4 seconds scaled to 8 gives a Scale of 2, and then to 2 gives 0.5.
    if (m_SourceSeconds > 0 && newDuration.IsNumeric() && newDuration.value > 0)
        m_Seconds = newDuration.Seconds();
}

Time Composition::Duration() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return Time::MakeWithSeconds(m_Seconds, m_TimeScale);
}

double Composition::Scale() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // With nothing inserted the source length is zero, and 1.0 avoids dividing by it.
    return m_SourceSeconds > 0 ? m_Seconds / m_SourceSeconds : 1.0;
}
}
