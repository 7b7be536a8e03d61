/*
 * Opens a clip through the player library, follows it until it can play, and then drives rate,
 * seeking, pictures and audio taps. Both open calls end in Open, which loads asset keys and leads
 * to Prepare; item status and current item then lead to ConfigureOutput, which marks the player
 * ready. Handlers post blocks through MakePoster into a queue per loader, which
 * FlushAllUpdateQueues runs from the player loop. The composition may be shortened by a whole
 * multiplier, so clip time and item time differ, and SeekTo and GetCurrentTime convert between
 * them. Close brings the loader back to the unopened state.
 */
#include "Modules/Video/Public/Media/AVFoundation/AVFoundationMediaLoader.h"

#include "Modules/Video/Public/Base/VideoDataProvider.h"
#include "Modules/Video/Public/Base/VideoPlayback.h"
#include "Modules/Video/Public/Media/AVFoundation/VideoResourceServer.h"
#include "Platform/AVPlayback/Clock.h"
#include "Platform/AVPlayback/DispatchQueue.h"
#include "Platform/AVPlayback/Notifications.h"
#include "Platform/AVPlayback/Player.h"
#include "Platform/CoreVideo/CoreVideo.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Threads/CurrentThread.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <mutex>
#include <strings.h>

// The player's handlers reach the loader through this link; Close and the
// destructor cut it (waiting for a handler inside it), so a late handler
// finds no loader instead of a freed one.
struct AVFoundationMediaLoader::Link
{
    std::mutex mutex;
    AVFoundationMediaLoader* loader = nullptr;
};

namespace
{
    // The audio time-pitch algorithm every item returns to after a change.
    const char* const g_TimePitchAlgorithm = avp::kTimePitchAlgorithmTimeDomain;

    std::mutex& LiveLoadersMutex()
    {
        // Function-local statics are built at the first call, so the order in which other static
        // objects start does not matter.
        static std::mutex mutex;
        return mutex;
    }
    std::vector<AVFoundationMediaLoader*>& LiveLoaders()
    {
        static std::vector<AVFoundationMediaLoader*> loaders;
        return loaders;
    }

    bool IsHTTP(const std::string& url)
    {
        return strncasecmp(url.c_str(), "http://", 7) == 0 || strncasecmp(url.c_str(), "https://", 8) == 0;
    }

    std::string SchemeOf(const std::string& url)
    {
        const size_t colon = url.find("://");
        return colon == std::string::npos ? std::string() : url.substr(0, colon);
    }

    std::string PercentEscape(const std::string& text)
    {
        static const char kHex[] = "0123456789ABCDEF";
        std::string out;
        for (unsigned char c : text)
        {
            // Works byte by byte: a space, 0x20, becomes %20 from its high digit 2 and its low
            // digit 0. The percent sign is not among the kept characters, so text must come in
            // unescaped, or %20 would turn into %2520. Colon and slash are kept, so a scheme in
            // front survives.
            if (std::isalnum(c) || std::strchr("-._~/:!$&'()*+,;=@", c) != nullptr)
                out += char(c);
            else
            {
                out += '%';
                out += kHex[c >> 4];
                out += kHex[c & 15];
            }
        }
        return out;
    }

    // State of one audio tap, shared between the audio thread in ProcessAudioTap and the owner's
    // thread. InitializeAudioTap makes it and FinalizeAudioTap deletes it, so it lives as long as
    // its tap.
    struct AudioTapStorage
    {
        // A copy taken when the tap is created. StopOutput clears the loader's own pointer but not
        // this one, which is why stopped is tested before this is followed.
        PlayerPriv* playerPriv = nullptr;
        dynamic_array<float> interleaveBuffer{kMemVideo};
        uint16_t trackIndex = 0;
        std::atomic<bool> stopped{false};
        AudioSampleProvider::Handle provider;
        // Set on the owner's thread once the provider and the buffer are in
        // place; the audio thread touches neither before.
        std::atomic<bool> outputReady{false};
        // Queues work on the owner's thread (made where the tap is made).
        std::function<void(std::function<void(AVFoundationMediaLoader&)>)> post;
    };

    void FlushVideoUpdateQueues()
    {
        AVFoundationMediaLoader::FlushAllUpdateQueues();
    }

    void RegisterVideoPlayerLoopEntry(void*)
    {
        RegisterPlayerLoopEntry(PlayerLoopEntry::kPreUpdateVideo, &FlushVideoUpdateQueues);
    }
    void UnregisterVideoPlayerLoopEntry(void*)
    {
        UnregisterPlayerLoopEntry(PlayerLoopEntry::kPreUpdateVideo, &FlushVideoUpdateQueues);
    }
    // Constructing this static registers the pair, so the flush is hooked into the player loop at
    // runtime start and unhooked at clean-up.
    RegisterRuntimeInitializeAndCleanup s_VideoPlayerLoopEntry(&RegisterVideoPlayerLoopEntry, &UnregisterVideoPlayerLoopEntry);
}

// ------------------------------------------------------------------ set-up

AVFoundationMediaLoader::AVFoundationMediaLoader(PlayerPriv* playerPriv, bool hasSplitAlpha)
    : m_DirectAudioInfos(kMemVideo), m_HasSplitAlpha(hasSplitAlpha),
      m_LastProducedPixelBufferTime(-std::numeric_limits<double>::infinity()), m_PlayerPriv(playerPriv),
      m_Link(std::make_shared<Link>())
{
    m_Link->loader = this;
    std::lock_guard<std::mutex> lock(LiveLoadersMutex());
    LiveLoaders().push_back(this);
}

AVFoundationMediaLoader::~AVFoundationMediaLoader()
{
    {
        // The loader leaves the live list first, so a flush that is walking its own copy of the
        // list finds it gone and skips it.
        std::lock_guard<std::mutex> lock(LiveLoadersMutex());
        std::vector<AVFoundationMediaLoader*>& loaders = LiveLoaders();
        loaders.erase(std::remove(loaders.begin(), loaders.end(), this), loaders.end());
    }
    Close();
    // Close cuts the old link but installs a fresh one that points here, so this one has to be cut
    // as well.
    std::lock_guard<std::mutex> lock(m_Link->mutex);
    m_Link->loader = nullptr;
}

void AVFoundationMediaLoader::FlushAllUpdateQueues()
{
    // Works on a copy and leaves the mutex free while blocks run, because a block may create or
    // delete loaders and both take the same non-recursive mutex. A loader made during the pass
    // waits for the next one.
    std::vector<AVFoundationMediaLoader*> loaders;
    {
        std::lock_guard<std::mutex> lock(LiveLoadersMutex());
        loaders = LiveLoaders();
    }
    for (AVFoundationMediaLoader* loader : loaders)
    {
        bool live;
        {
            std::lock_guard<std::mutex> lock(LiveLoadersMutex());
            live = std::find(LiveLoaders().begin(), LiveLoaders().end(), loader) != LiveLoaders().end();
        }
        // A block may delete a later loader of the list.
        if (live)
            loader->UpdateQueueFlush();
    }
}

size_t AVFoundationMediaLoader::GetLiveLoaderCount()
{
    std::lock_guard<std::mutex> lock(LiveLoadersMutex());
    return LiveLoaders().size();
}

double AVFoundationMediaLoader::Now() const
{
    return avp::GetCurrentClock()->Now();
}

// Returns a function that can be called from another thread, even after the loader is gone. The
// loader is looked up twice: when the work is posted, and again when the block runs, since a Close
// or a deletion may have come in between.
std::function<void(std::function<void(AVFoundationMediaLoader&)>)> AVFoundationMediaLoader::MakePoster() const
{
    std::shared_ptr<Link> link = m_Link;
    return [link](std::function<void(AVFoundationMediaLoader&)> work) {
        // The mutex stays held across UpdateQueueAdd, so the loader cannot be cut off and
        // destroyed between the test and the push.
        std::lock_guard<std::mutex> lock(link->mutex);
        AVFoundationMediaLoader* loader = link->loader;
        if (loader == nullptr)
            return;
        // Held weakly, so a queued block does not keep a retired link alive. After Close has
        // replaced m_Link, the block finds either no link or one without a loader, and drops its
        // work.
        std::weak_ptr<Link> weak = link;
        loader->UpdateQueueAdd([weak, work] {
            std::shared_ptr<Link> current = weak.lock();
            if (current != nullptr && current->loader != nullptr)
                work(*current->loader);
        });
    };
}

// ------------------------------------------------------------------ opening

bool AVFoundationMediaLoader::OpenWithFile(const core::string& path, uint64_t offset, uint64_t size)
{
    // An empty path, or a resource server left from an earlier open, goes straight to the failure
    // end below, which also closes whatever was open.
    if (m_ResourceServer == nullptr && !path.empty())
    {
        VideoDataFileProvider* provider = ZELTO_NEW(VideoDataFileProvider, kMemVideo)();
        m_ResourceServer = std::make_shared<VideoResourceServer>();
        m_ResourceServer->SetProvider(provider);
        if (provider->Init(path.c_str(), offset, size))
        {
            // With a custom scheme the asset asks its resource loader's delegate for the bytes,
            // and Open makes the server that delegate.
            const std::string url = std::string(kVideoCustomScheme) + "://" + std::string(path.c_str());
            if (Open(PercentEscape(url)))
                return true;
        }
    }
    // Close sets m_Status back to 0, so the failure status has to be written after it.
    Close();
    m_Status = 2;
    return false;
}

bool AVFoundationMediaLoader::OpenWithURL(const core::string& url)
{
    if (!url.empty())
    {
        std::string text(url.c_str(), url.size());
        if (text.find('\\') != std::string::npos)
        {
            WarningStringMsg("URL passed to VideoPlayer contains '\\' which is explicitly forbidden by RFC 2396. They were "
                             "changed to '/'.\n%s\n",
                             text.c_str());
            std::replace(text.begin(), text.end(), '\\', '/');
        }
        std::string target = text;
        if (!IsHTTP(text))
        {
            const core::string path = VideoDataProvider::ConvertFileURLToAbsolutePath(core::string(text.c_str()));
            target = std::string(path.c_str(), path.size());
            if (SchemeOf(target).empty())
                target = "file://" + PercentEscape(target);
        }
        if (Open(target))
            return true;
    }
    Close();
    m_Status = 2;
    return false;
}

bool AVFoundationMediaLoader::Open(const std::string& url)
{
    // One asset at a time: a second open returns false until Close, or the retry in Prepare, has
    // cleared m_Asset.
    if (m_Asset != nullptr)
        return false;
    avp::Asset::Options options;
    options.preferPreciseDurationAndTiming = true;
    m_Asset = avp::Asset::Create(url, options);
    if (m_Asset == nullptr)
        return false;
    if (m_ResourceServer != nullptr)
        m_Asset->GetResourceLoader().SetDelegate(m_ResourceServer, &avp::GetGlobalQueue(avp::kQueuePriorityHigh));
    m_PlayerReady = false;
    m_PendingAudioTaps = 0;
    m_PlayerItemReady = false;
    m_AssetTracksReady = false;
    if (m_ResourceServer != nullptr)
        m_ResourceServer->SetReadChunkSize(0);
    m_TrackWidth = m_TrackHeight = 0;
    m_Duration = 0;
    m_FrameRate = 0;
    m_SourceHasAlpha = false;
    m_Initialized = true;

    std::vector<std::string> keys{"tracks", "playable"};
    // For http and https the duration is not among the awaited keys, so its load state cannot fail
    // the opening in Prepare.
    if (!IsHTTP(url))
        keys.push_back("duration");
    std::shared_ptr<avp::Asset> asset = m_Asset;
    auto post = MakePoster();
    // The completion refers to the asset weakly, so a load still under way does not by itself keep
    // a closed asset alive.
    std::weak_ptr<avp::Asset> weakAsset = asset;
    asset->LoadValuesAsynchronously(keys, [post, weakAsset, keys] {
        post([weakAsset, keys](AVFoundationMediaLoader& loader) {
            // Only the asset being played: a retry or a close replaced it.
            std::shared_ptr<avp::Asset> current = weakAsset.lock();
            if (current != nullptr && current == loader.m_Asset)
                loader.Prepare(current, keys);
        });
    });
    return true;
}

// Runs from the update queue once the awaited keys have settled, and builds the item and then the
// player. The observers are attached before ReplaceCurrentItem hands the item over, so the reports
// that follow from it find a listener.
void AVFoundationMediaLoader::Prepare(const std::shared_ptr<avp::Asset>& asset, const std::vector<std::string>& keys)
{
    for (const std::string& key : keys)
    {
        if (asset->StatusOfValue(key) == avp::kKeyValueLoaded)
            continue;
        // Only a failed tracks key is retried. The counter reads 0, 1, 2 and 3 on the first four
        // failures, each of which reopens the same address; the fifth reads 4 and reports the
        // error. Loading all keys sets it back to 0.
        if (key == "tracks" && m_FailedLoadTracksAttempts++ <= 3)
        {
            // The address is copied before m_Asset is dropped. The asset parameter stays valid
            // after that, because the caller holds its own reference, and the error text below
            // relies on it.
            const std::string url = asset->URL();
            if (m_ResourceServer != nullptr)
                m_Asset->GetResourceLoader().SetDelegate(nullptr, nullptr);
            m_Asset.reset();
            if (Open(url))
                return;
        }
        m_Status = 2;
        ReportError("Player failed to load \"%s\"", asset->URL().c_str());
        return;
    }
    m_FailedLoadTracksAttempts = 0;
    if (!asset->IsPlayable())
        WarningString("Video unsupported by hardware: may not play smoothly or play at all.");

    if (asset->IsPlayable())
    {
        // A playable clip is wrapped in a composition because its time range can be rescaled;
        // SetEffectivePlayerRate reaches high rates by shortening it.
        m_Composition = avp::Composition::Create();
        const avp::Time duration = asset->Duration();
        m_Composition->InsertTimeRange(avp::TimeRange{avp::Time::Zero(), duration}, asset);
        // The clip is put at half its length for now, so 10 s take up 5 s. OnItemStatus brings it
        // back to full length with multiplier 1.
        m_Composition->ScaleTimeRange(avp::TimeRange{avp::Time::Zero(), m_Composition->Duration()}, DivideCMTime(duration, 2));
        m_PlayerItem = avp::PlayerItem::Create(m_Composition);
        if (m_PlayerItem != nullptr)
            m_PlayerItem->SetAudioTimePitchAlgorithm(g_TimePitchAlgorithm);
    }
    else
    {
        // Without a composition there is nothing to rescale, and SetEffectivePlayerRate passes the
        // rate straight to the player.
        m_Composition.reset();
        m_CompositionRateMultiplier = 1;
        m_PlayerItem = avp::PlayerItem::Create(asset);
    }
    if (m_PlayerItem == nullptr)
    {
        ReportError("Player failed to create playback item for [%s]", asset->URL().c_str());
        return;
    }

    // The handlers below copy the values they need and post them, so the loader's state is not
    // touched on the thread that notifies.
    auto post = MakePoster();
    m_PlayerItem->ObserveStatus([post](avp::PlayerItem::Status status) {
        post([status](AVFoundationMediaLoader& loader) { loader.OnItemStatus(int(status)); });
    });
    avp::NotificationCenter& center = avp::NotificationCenter::Default();
    const void* item = m_PlayerItem.get();
    m_NotificationTokens.push_back(center.AddObserver(avp::kItemDidPlayToEndTimeNotification, item, [post](const avp::Notification&) {
        post([](AVFoundationMediaLoader& loader) { loader.OnPlayedToEnd(); });
    }));
    m_NotificationTokens.push_back(
        center.AddObserver(avp::kItemFailedToPlayToEndTimeNotification, item, [post](const avp::Notification& n) {
            const std::string description = n.errorDescription;
            post([description](AVFoundationMediaLoader& loader) { loader.OnFailedToPlayToEnd(description); });
        }));
    m_NotificationTokens.push_back(center.AddObserver(avp::kItemPlaybackStalledNotification, item, [post](const avp::Notification&) {
        post([](AVFoundationMediaLoader& loader) { loader.OnPlaybackStalled(); });
    }));
    // Observed with a null object, since a route change concerns the audio session and not this
    // item.
    m_NotificationTokens.push_back(
        center.AddObserver(avp::kAudioSessionRouteChangeNotification, nullptr, [post](const avp::Notification& n) {
            const int reason = n.reason;
            post([reason](AVFoundationMediaLoader& loader) { loader.OnRouteChange(reason); });
        }));

    m_Player = avp::Player::Create(nullptr);
    if (m_Player == nullptr)
    {
        ReportError("Player failed to initialize with [%s]", asset->URL().c_str());
        return;
    }
    // This handler calls the loader directly, with no link in between, so Close has to take it off
    // before the player goes.
    m_Player->ObserveCurrentItem([this](const std::shared_ptr<avp::PlayerItem>& current) { OnCurrentItem(current); });
    m_Player->ReplaceCurrentItem(m_PlayerItem);
}

// ------------------------------------------------------------------ observation

void AVFoundationMediaLoader::OnItemStatus(int status)
{
    if (m_PlayerItem == nullptr || m_Asset == nullptr)
        return;
    // Ready means that both flags are set. The item status and the current item may be reported in
    // either order, so OnItemStatus and OnCurrentItem each compare before and after, and the one
    // that completes the pair posts ConfigureOutput.
    const bool wasReady = m_PlayerItemReady && m_AssetTracksReady;
    if (status == avp::PlayerItem::kStatusFailed)
    {
        ReportError("Error decoding %s\n%s", m_Asset->URL().c_str(), m_PlayerItem->GetErrorDescription().c_str());
    }
    else if (status == avp::PlayerItem::kStatusReadyToPlay && !m_AssetTracksReady)
    {
        const std::vector<std::shared_ptr<avp::AssetTrack>> videoTracks = m_Asset->TracksWithMediaType(avp::kMediaTypeVideo);
        if (videoTracks.empty())
        {
            ReportError("No video tracks found in %s", m_Asset->URL().c_str());
        }
        else
        {
            // The first video track alone decides size, duration and frame rate, just as
            // ConfigureOutput enables only the first one.
            const avp::AssetTrack& track = *videoTracks.front();
            if (!track.formatDescriptions.empty())
            {
                const avp::FormatDescription& format = track.formatDescriptions.front();
                m_TrackWidth = format.width;
                m_TrackHeight = format.height;
                if (format.hasPixelAspectRatio && format.horizontalSpacing > 0 && format.verticalSpacing > 0)
                {
                    m_PixelAspectRatioNumerator = uint32_t(format.horizontalSpacing);
                    m_PixelAspectRatioDenominator = uint32_t(format.verticalSpacing);
                }
            }
            else
            {
                m_TrackWidth = track.naturalWidth;
                m_TrackHeight = track.naturalHeight;
            }
            m_TimeScale = track.naturalTimeScale;
            m_Duration = track.timeRange.duration.Seconds();
            m_FrameRate = track.nominalFrameRate;
            // Alpha: 32-bit BGRA pictures, or 'ap4h' with a depth of 32.
            m_SourceHasAlpha = false;
            if (!track.formatDescriptions.empty())
            {
                const avp::FormatDescription& format = track.formatDescriptions.front();
                m_SourceHasAlpha = format.mediaSubType == 32 || format.mediaSubType == 0x42475241u ||
                                   (format.mediaSubType == 0x61703468u && format.hasDepth && format.depth == 32);
            }
            // The read size can be worked out only now that the track's data rate and frame rate
            // are known; Open had set it to 0.
            if (m_ResourceServer != nullptr)
                m_ResourceServer->SetReadChunkSize(VideoResourceServer::ComputeReadChunkSize(track.estimatedDataRate, track.nominalFrameRate));
            m_AssetTracksReady = true;
            m_CompositionRateMultiplier = 1;
            if (m_Composition != nullptr)
                ScaleComposition(1);
            // Going through another algorithm makes the second line a change of value and not a
            // repeat of what the item already has. SetEffectivePlayerRate does the same after a
            // rescale.
            m_PlayerItem->SetAudioTimePitchAlgorithm(avp::kTimePitchAlgorithmVarispeed);
            m_PlayerItem->SetAudioTimePitchAlgorithm(g_TimePitchAlgorithm);
        }
    }
    if (!wasReady && m_PlayerItemReady && m_AssetTracksReady)
        MakePoster()([](AVFoundationMediaLoader& loader) { loader.ConfigureOutput(); });
}

void AVFoundationMediaLoader::OnCurrentItem(const std::shared_ptr<avp::PlayerItem>& item)
{
    if (item == nullptr)
        return;
    const bool wasReady = m_PlayerItemReady && m_AssetTracksReady;
    m_PlayerItemReady = true;
    // Audio tracks start disabled, and ConfigureAudioOutput later enables those the owner's table
    // asks for, so nothing is heard before the routing is settled.
    for (const std::shared_ptr<avp::PlayerItemTrack>& track : item->Tracks())
        if (track->GetAssetTrack()->mediaType == avp::kMediaTypeAudio)
            track->SetEnabled(false);
    if (!wasReady && m_PlayerItemReady && m_AssetTracksReady)
        MakePoster()([](AVFoundationMediaLoader& loader) { loader.ConfigureOutput(); });
}

void AVFoundationMediaLoader::ConfigureOutput()
{
    // An existing video output means this was already done for the clip, and without an item there
    // is nothing to attach an output to.
    if (m_VideoOutput != nullptr || m_PlayerItem == nullptr)
        return;
    avp::PlayerItemVideoOutput::Attributes attributes;
    attributes.pixelFormat = cvstub::kPixelFormatBGRA;
    attributes.openGLESCompatible = true;
    attributes.ioSurfaceBacked = true;
    attributes.metalCompatible = true;
    m_VideoOutput = avp::PlayerItemVideoOutput::Create(attributes);
    if (m_VideoOutput == nullptr)
    {
        ReportError("Player failed to create video output.");
        return;
    }
    m_PlayerItem->AddOutput(m_VideoOutput);
    ConfigureAudioOutput();
    bool first = true;
    for (const std::shared_ptr<avp::PlayerItemTrack>& track : m_PlayerItem->Tracks())
    {
        if (track->GetAssetTrack()->mediaType != avp::kMediaTypeVideo)
            continue;
        track->SetEnabled(first);
        first = false;
    }
    // Set before the callback, so a Play made inside it can start at once if no audio tap is
    // waiting. The play state is read after the callback, which may itself have changed it.
    m_PlayerReady = true;
    if (m_ReadyCallback != nullptr)
        m_ReadyCallback(m_ReadyCallbackTarget);
    if (m_PlayState == kPlayStatePending)
        Play();
}

// ------------------------------------------------------------------ state

bool AVFoundationMediaLoader::IsReady() const
{
    // A clip with audio taps can still be unready after the ready callback has run: the posted
    // set-up of the taps must first bring the counter down to 0.
    return m_Player != nullptr && m_PlayerReady && m_PendingAudioTaps == 0;
}

uint32_t AVFoundationMediaLoader::GetWidth() const
{
    if (!m_AssetTracksReady)
        return 0;
    const uint32_t width = uint32_t(m_TrackWidth);
    // With split alpha the picture takes up half of the coded width, so a 3840 wide track reports
    // 1920. The height is not affected.
    return m_HasSplitAlpha ? width >> 1 : width;
}

uint32_t AVFoundationMediaLoader::GetHeight() const
{
    return m_AssetTracksReady ? uint32_t(m_TrackHeight) : 0;
}

int32_t AVFoundationMediaLoader::GetPixelFormat() const
{
    // The result is 1 for pictures with alpha and 0 for others. Split alpha is known from
    // construction, so it needs no track data.
    if (m_HasSplitAlpha)
        return 1;
    return (m_AssetTracksReady && m_SourceHasAlpha) ? 1 : 0;
}

float AVFoundationMediaLoader::GetPlayerRate() const
{
    return m_Player != nullptr ? m_Player->Rate() : 0.0f;
}

uint64_t AVFoundationMediaLoader::GetReadChunkSize() const
{
    return m_ResourceServer != nullptr ? m_ResourceServer->GetReadChunkSize() : 0;
}

size_t AVFoundationMediaLoader::GetUpdateQueueSize() const
{
    // Other threads add to the queue under this lock, so even its size is read under it.
    m_UpdateQueueLock.WriteLock();
    const size_t size = m_UpdateQueue.size();
    m_UpdateQueueLock.WriteUnlock();
    return size;
}

bool AVFoundationMediaLoader::HasDataProvider() const
{
    return m_ResourceServer != nullptr && m_ResourceServer->HasProvider();
}

std::shared_ptr<avp::AudioMix> AVFoundationMediaLoader::GetLastAppliedDirectMix() const
{
    return m_PlayerItem != nullptr ? m_PlayerItem->GetAudioMix() : nullptr;
}

void AVFoundationMediaLoader::SetErrorCallback(ErrorCallback callback, void* target)
{
    m_ErrorCallback = callback;
    m_ErrorCallbackTarget = target;
}

void AVFoundationMediaLoader::SetReadyCallback(EventCallback callback, void* target)
{
    m_ReadyCallback = callback;
    m_ReadyCallbackTarget = target;
}

void AVFoundationMediaLoader::SetReachedEndCallback(EventCallback callback, void* target)
{
    m_ReachedEndCallback = callback;
    m_ReachedEndCallbackTarget = target;
}

bool AVFoundationMediaLoader::SchemeSupported(const std::string& scheme)
{
    return scheme == kVideoCustomScheme;
}

// ------------------------------------------------------------------ transport

void AVFoundationMediaLoader::Play()
{
    // A clip that is not ready only notes the wish as pending. ConfigureOutput takes it up once
    // the outputs stand, and a tap's set-up does so through PlayFromAudioSetup.
    if (IsReady())
    {
        SetEffectivePlayerRate(m_PlaybackRate);
        m_PlayState = kPlayStatePlaying;
        // Restarts the waiting time measured in CopyPixelBufferForItemTime, so a long pause does
        // not count as a lack of pictures.
        m_LastProducedPixelBufferTime = Now();
    }
    else
        m_PlayState = kPlayStatePending;
}

void AVFoundationMediaLoader::Pause()
{
    if (m_Player != nullptr)
        m_Player->Pause();
    m_PlayState = kPlayStateStopped;
}

void AVFoundationMediaLoader::Stop()
{
    if (IsReady())
    {
        m_Player->Pause();
        // Asking for callbacks with a null completion also replaces the one stored by an earlier
        // seek, so a seek overtaken by Stop reports to nobody.
        SeekTo(avp::Time::Zero(), true, nullptr, nullptr, avp::Time::Zero(), avp::Time::Zero());
    }
    m_PlayState = kPlayStateStopped;
}

void AVFoundationMediaLoader::SeekTo(const avp::Time& time)
{
    SeekTo(time, false, nullptr, nullptr, avp::Time::Zero(), avp::Time::Zero());
}

// Takes clip time, keeps it undivided in m_PendingSeekTime and gives the player item time: with
// multiplier 4, clip second 8 is item second 2. The tolerances are passed on unconverted, so they
// must already be item time. With doCallbacks false, a completion stored by an earlier seek stays
// in place.
void AVFoundationMediaLoader::SeekTo(const avp::Time& time, bool doCallbacks, EventCallback completion, void* completionTarget,
                                     const avp::Time& toleranceBefore, const avp::Time& toleranceAfter)
{
    if (doCallbacks)
    {
        m_SeekCompletedCallback = completion;
        m_SeekCompletedCallbackTarget = completionTarget;
    }
    if (m_Player == nullptr)
        return;
    m_PendingSeekTime = time;
    auto post = MakePoster();
    m_Player->SeekToTime(DivideCMTime(time, m_CompositionRateMultiplier), toleranceBefore, toleranceAfter,
                         [post, doCallbacks](bool finished) {
                             // An unfinished seek leaves the pending time alone, since that may
                             // already belong to a newer seek.
                             if (!finished)
                                 return;
                             post([doCallbacks](AVFoundationMediaLoader& loader) {
                                 loader.m_PendingSeekTime = avp::Time::Invalid();
                                 loader.m_LastProducedPixelBufferTime = loader.Now();
                                 // While a multiplier change was under way, a new rate could not
                                 // choose another multiplier. The flag is cleared first and then
                                 // the latest m_PlaybackRate is applied, so a rate set in the
                                 // meantime now gets the multiplier that suits it.
                                 if (loader.m_ChangingCompositionRateMultiplier)
                                 {
                                     loader.m_ChangingCompositionRateMultiplier = false;
                                     loader.SetEffectivePlayerRate(loader.m_PlaybackRate);
                                 }
                                 if (doCallbacks && loader.m_SeekCompletedCallback != nullptr)
                                     loader.m_SeekCompletedCallback(loader.m_SeekCompletedCallbackTarget);
                             });
                         });
}

bool AVFoundationMediaLoader::CanStep() const
{
    return m_PlayerItem != nullptr && m_PlayerItem->CanStepForward();
}

void AVFoundationMediaLoader::StepForward()
{
    if (CanStep())
        m_PlayerItem->StepByCount(1);
}

void AVFoundationMediaLoader::SetPlaybackRate(float rate)
{
    m_PlaybackRate = rate;
    // While the clip is stopped or pending the rate is only remembered, and Play applies it later.
    if (m_PlayState == kPlayStatePlaying)
        SetEffectivePlayerRate(rate);
}

// Picks the power of two by which the composition is shortened, with enough slack that small rate
// changes cause no rescale. From 1, rates up to 2 keep 1; for rate 3 the logarithm 1.58 rounds to
// 2, which gives 4. From 4, rates above 2 and up to 8 keep 4, while rate 2 goes down to 2. Reverse
// rates count by their size.
int32_t AVFoundationMediaLoader::ChooseRateMultiplier(int32_t current, float rate, bool changeWaiting)
{
    // A change whose seek has not finished keeps its multiplier; the end of that seek asks again.
    if (changeWaiting)
        return current;
    const float magnitude = std::fabs(rate);
    if ((current < 2 || magnitude > float(current / 2)) && magnitude <= 2.0f * float(current))
        return current;
    // Rates below 1 have a negative logarithm and rate 0 gives minus infinity. Both are raised to
    // 0 here, so the multiplier does not fall below 1.
    const double exponent = std::floor(std::max(std::log2(double(magnitude)), 0.0) + 0.5);
    // Rates beyond every power of two an int holds keep the largest one.
    return int32_t(std::pow(2.0, std::min(exponent, 30.0)));
}

void AVFoundationMediaLoader::ScaleComposition(int32_t multiplier)
{
    // The target length is worked out from the asset's duration and not from the composition's
    // present one, so successive changes do not build on each other: a 60 s clip at multiplier 4
    // takes 15 s, whatever it took before.
    const avp::Time duration = m_Asset->Duration();
    m_Composition->ScaleTimeRange(avp::TimeRange{avp::Time::Zero(), m_Composition->Duration()}, DivideCMTime(duration, multiplier));
}

// Splits the wanted rate into a composition multiplier and a player rate whose product it is. Rate
// 6 coming from multiplier 1 gives multiplier 8 and player rate 0.75.
void AVFoundationMediaLoader::SetEffectivePlayerRate(float rate)
{
    if (m_Player == nullptr)
        return;
    // Infinite and NaN rates count as 0, which also keeps them out of the logarithm in
    // ChooseRateMultiplier.
    if (!std::isfinite(rate))
        rate = 0.0f;
    if (m_Composition == nullptr)
    {
        m_Player->SetRate(rate);
        return;
    }
    const int32_t current = std::max(m_CompositionRateMultiplier, 1);
    const int32_t next = ChooseRateMultiplier(current, rate, m_ChangingCompositionRateMultiplier);
    const float playerRate = rate / float(next);
    // If the player already runs this way, the pause and the seek below would only disturb
    // playback.
    if (next == current && m_Player->Rate() == playerRate)
        return;
    m_Player->Pause();
    // A seek still waiting already names the wanted position, so it is kept. Otherwise the item's
    // time is turned into clip time with the old multiplier, before that is replaced: item second
    // 2 at multiplier 4 is clip second 8.
    if (!m_PendingSeekTime.IsValid())
        m_PendingSeekTime = avp::MultiplyTime(m_PlayerItem->CurrentTime(), current);
    if (next != current)
    {
        m_CompositionRateMultiplier = next;
        // From here until the seek ends, GetCurrentTime answers with the pending time and
        // OnPlayedToEnd ignores end notices.
        m_ChangingCompositionRateMultiplier = true;
        ScaleComposition(next);
        m_PlayerItem->SetAudioTimePitchAlgorithm(avp::kTimePitchAlgorithmVarispeed);
        m_PlayerItem->SetAudioTimePitchAlgorithm(g_TimePitchAlgorithm);
    }
    // Lets the seek land up to half a second of playing time ahead in the direction of play, but
    // not behind the target. Rate 3 with multiplier 4 allows 3 * 0.5 / 4 = 0.375 s of item time
    // after the target; a negative rate allows it before the target instead.
    const avp::Time tolerance = avp::Time::MakeWithSeconds(std::fabs(rate) * 0.5 / next, GetTimeScale());
    SeekTo(m_PendingSeekTime, false, nullptr, nullptr, rate > 0 ? avp::Time::Zero() : tolerance,
           rate < 0 ? avp::Time::Zero() : tolerance);
    // Play comes before SetRate, so that playerRate is what stands at the end and not the rate
    // Play starts with.
    m_Player->Play();
    m_Player->SetRate(playerRate);
}

void AVFoundationMediaLoader::SetLoop(bool loop)
{
    // A loop wish made before the clip is ready is dropped and not stored, so the owner has to
    // make it once IsReady holds.
    if (!IsReady())
        return;
    m_Looping = loop;
    // When looping, the player does nothing of its own at the end and OnPlayedToEnd seeks back to
    // zero. Otherwise the player pauses there.
    m_Player->SetActionAtItemEnd(loop ? avp::PlayerItem::kEndActionNone : avp::PlayerItem::kEndActionPause);
}

avp::Time AVFoundationMediaLoader::GetCurrentTime() const
{
    if (!IsReady())
        return avp::Time::Zero();
    // During a rescale the item's time may belong to the old or the new length, so the target of
    // the pending seek is returned instead.
    if (m_ChangingCompositionRateMultiplier)
        return m_PendingSeekTime;
    return avp::MultiplyTime(m_PlayerItem->CurrentTime(), std::max(m_CompositionRateMultiplier, 1));
}

// Divides by enlarging the timescale, which loses no precision: 600/600 divided by 2 is 600/1200,
// half a second. If the new timescale overflows or is not positive, a floating-point
// multiplication takes over, which may round.
avp::Time AVFoundationMediaLoader::DivideCMTime(const avp::Time& time, int32_t divisor)
{
    avp::Time exact = time;
    int32_t scale = 0;
    if (time.IsNumeric() && !__builtin_mul_overflow(time.timescale, divisor, &scale) && scale > 0)
    {
        exact.timescale = scale;
        return exact;
    }
    if (divisor != 0)
        return avp::MultiplyTimeByFloat64(time, 1.0 / double(divisor));
    // Dividing by zero follows floating-point custom: zero gives an invalid time, and other
    // numeric times give an infinity of the same sign. Times that are not numeric are returned
    // unchanged.
    if (time.IsNumeric())
    {
        if (time.value == 0)
            return avp::Time::Invalid();
        return (time.value > 0) == (time.timescale > 0) ? avp::Time::PositiveInfinity() : avp::Time::NegativeInfinity();
    }
    return time;
}

cvstub::PixelBuffer* AVFoundationMediaLoader::CopyPixelBufferForItemTime(const avp::Time& itemTime)
{
    if (m_VideoOutput == nullptr)
        return nullptr;
    // Close leaves the multiplier at 0, so the divisor is held at 1 or more.
    const avp::Time time = DivideCMTime(itemTime, std::max(m_CompositionRateMultiplier, 1));
    if (m_VideoOutput->HasNewPixelBufferForItemTime(time))
    {
        if (cvstub::PixelBuffer* buffer = m_VideoOutput->CopyPixelBufferForItemTime(time, nullptr))
        {
            m_LastProducedPixelBufferTime = Now();
            // A delivered picture arms the report again, so a later lack of pictures raises a new
            // error.
            m_HaveReportedConnectivityError = false;
            return buffer;
        }
    }
    // Having no new picture is normal between two frames. It can become an error only for a web
    // clip that is playing with no seek waiting, and then once until the next picture comes.
    if (!m_HaveReportedConnectivityError && m_PlayState == kPlayStatePlaying && !m_PendingSeekTime.IsValid() && m_Asset != nullptr &&
        IsHTTP(m_Asset->URL()))
    {
        const double since = Now() - m_LastProducedPixelBufferTime;
        const double rate = m_Player != nullptr ? double(m_Player->Rate()) : 0.0;
        // Allows two frame times, but at least 5 s. At rate 1, 30 frames a second would give 0.07
        // s and so get 5 s, while 0.2 frames a second get 10 s. A paused or reversed player, or an
        // unknown frame rate, takes the 0 branch and also gets 5 s, with no division by zero.
        const double allowed = std::max(rate * m_FrameRate > 0 ? 2.0 / (m_FrameRate * rate) : 0.0, 5.0);
        if (since > allowed)
        {
            m_HaveReportedConnectivityError = true;
            ReportError("Player having difficulty streaming video \"%s\"", m_Asset->URL().c_str());
        }
    }
    return nullptr;
}

// ------------------------------------------------------------------ notifications

void AVFoundationMediaLoader::OnPlayedToEnd()
{
    // While the composition is being rescaled, an end notice need not mean that the clip has
    // ended, so it neither changes the play state nor reaches the owner.
    if (m_ChangingCompositionRateMultiplier)
        return;
    if (m_Looping)
        SeekTo(avp::Time::Zero());
    else
        m_PlayState = kPlayStateStopped;
    // Posted and not called, so the owner hears of the end in a later flush, when this handler has
    // finished. A looping clip reports each pass.
    MakePoster()([](AVFoundationMediaLoader& loader) {
        if (loader.m_ReachedEndCallback != nullptr)
            loader.m_ReachedEndCallback(loader.m_ReachedEndCallbackTarget);
    });
}

void AVFoundationMediaLoader::OnFailedToPlayToEnd(const std::string& description)
{
    ReportError("Player failed to play to end \"%s\"\n%s", m_Asset != nullptr ? m_Asset->URL().c_str() : "", description.c_str());
}

void AVFoundationMediaLoader::OnPlaybackStalled()
{
    if (m_PlayerItem == nullptr)
        return;
    const avp::Time now = m_PlayerItem->CurrentTime();
    WarningStringMsg("Video playback stalled at %.2fs. Forcing resume.\n\nUnable to maintain real-time playback of clip.", now.Seconds());
    // The time is the item's own and goes straight to the player, with no division by the
    // multiplier and no change to m_PendingSeekTime. Seeking to the present position is the forced
    // resume that the message speaks of.
    m_Player->SeekToTime(now, avp::Time::Zero(), avp::Time::Zero(), nullptr);
}

void AVFoundationMediaLoader::OnRouteChange(int reason)
{
    // Only the loss of the old output device counts, such as unplugged headphones, and only while
    // playing, so a paused clip stays paused.
    if (m_PlayState != kPlayStatePlaying || reason != avp::kRouteChangeReasonOldDeviceUnavailable || m_Player == nullptr)
        return;
    LogString("Restarting video playback after audio device change");
    // Pausing brings the player's rate to 0. Without it, SetEffectivePlayerRate could find the
    // wanted rate already set and return without restarting anything.
    m_Player->Pause();
    SetEffectivePlayerRate(m_PlaybackRate);
}

// Formats the text at once, while arguments that point into temporary strings still exist. The
// owner's callback is then called directly on the main thread, and through the update queue from
// other threads.
void AVFoundationMediaLoader::ReportError(const char* format, ...)
{
    char stackBuffer[1024];
    va_list args;
    va_start(args, format);
    va_list copy;
    // The first vsnprintf uses up args, so the second pass for long texts needs a copy of its own.
    va_copy(copy, args);
    const int length = std::vsnprintf(stackBuffer, sizeof(stackBuffer), format, args);
    va_end(args);
    std::string message;
    if (length >= int(sizeof(stackBuffer)))
    {
        // The returned length leaves out the terminator: a text of 1500 characters gets 1501 bytes
        // for the second pass and is then cut to 1500. Exactly 1024 characters also come here, as
        // the stack buffer holds 1023 and the terminator.
        message.resize(size_t(length) + 1);
        std::vsnprintf(message.data(), message.size(), format, copy);
        message.resize(size_t(length));
    }
    else if (length > 0)
        message.assign(stackBuffer, size_t(length));
    va_end(copy);

    if (CurrentThread::IsMainThread())
    {
        if (m_ErrorCallback != nullptr)
            m_ErrorCallback(m_ErrorCallbackTarget, core::string(message.c_str()));
        return;
    }
    MakePoster()([message](AVFoundationMediaLoader& loader) {
        if (loader.m_ErrorCallback != nullptr)
            loader.m_ErrorCallback(loader.m_ErrorCallbackTarget, core::string(message.c_str()));
    });
}

// ------------------------------------------------------------------ update queue

void AVFoundationMediaLoader::UpdateQueueAdd(std::function<void()> block)
{
    m_UpdateQueueLock.WriteLock();
    // Tested under the lock, so the check and the push form one step. A terminated loader drops
    // the block.
    if (!IsTerminated())
        m_UpdateQueue.push_back(std::move(block));
    m_UpdateQueueLock.WriteUnlock();
}

void AVFoundationMediaLoader::UpdateQueueFlush()
{
    // One spare shared by all loaders: flushes all run on the owner's
    // thread, so it is never in use twice.
    static std::vector<std::function<void()>>* s_Spare = new std::vector<std::function<void()>>();
    if (!s_Spare->empty())
        return;  // a block flushed again from inside a flush: the outer one runs them
    // The lock covers only the swap, so a block may post again while it runs; what it adds goes
    // into the emptied queue and waits for a later flush.
    m_UpdateQueueLock.WriteLock();
    s_Spare->swap(m_UpdateQueue);
    m_UpdateQueueLock.WriteUnlock();
    std::vector<std::function<void()>> blocks;
    blocks.swap(*s_Spare);
    for (std::function<void()>& block : blocks)
    {
        // Asked again before each block, because an earlier one may have terminated the loader.
        // The rest are then dropped without being run.
        if (IsTerminated())
            continue;
        block();
    }
}

void AVFoundationMediaLoader::StopOutput()
{
    // With this pointer gone, a tap set-up block returns early and ConfigureAudioOutput finds no
    // playback to ask.
    m_PlayerPriv = nullptr;
    m_UpdateQueueLock.WriteLock();
    m_UpdateQueue.clear();
    m_UpdateQueueLock.WriteUnlock();
    // The taps hang on the item's audio mix and may still be called on the audio thread, so they
    // are told through their atomic flag.
    if (m_PlayerItem != nullptr)
        if (std::shared_ptr<avp::AudioMix> mix = m_PlayerItem->GetAudioMix())
            for (const avp::AudioMixInputParameters& parameters : mix->inputParameters)
                if (parameters.audioTapProcessor != nullptr)
                    if (AudioTapStorage* storage = static_cast<AudioTapStorage*>(parameters.audioTapProcessor->GetStorage()))
                        storage->stopped.store(true, std::memory_order_release);
}

// ------------------------------------------------------------------ closing

void AVFoundationMediaLoader::Close()
{
    // Takes the clip down from the outside in: playback stops, observers go, the link is cut,
    // server and output are detached, and only then are the objects dropped. The pointers are
    // tested first, so this also works on a loader that opened nothing or failed halfway.
    if (m_Player != nullptr)
    {
        m_Player->Pause();
        m_Player->ObserveCurrentItem(nullptr);
    }
    if (m_PlayerItem != nullptr)
        m_PlayerItem->ObserveStatus(nullptr);
    for (uint64_t token : m_NotificationTokens)
        avp::NotificationCenter::Default().RemoveObserver(token);
    m_NotificationTokens.clear();
    // Handlers still running finish before the link is cut; later ones
    // find no loader.
    {
        std::lock_guard<std::mutex> lock(m_Link->mutex);
        m_Link->loader = nullptr;
    }
    if (m_Asset != nullptr)
        m_Asset->GetResourceLoader().SetDelegate(nullptr, nullptr);
    if (m_PlayerItem != nullptr && m_VideoOutput != nullptr)
        m_PlayerItem->RemoveOutput(m_VideoOutput);
    // The provider goes under the data-provider lock, so a serving loop
    // that still holds the server reads nothing rather than freed memory.
    if (m_ResourceServer != nullptr)
        m_ResourceServer->ReleaseProvider();
    if (m_Player != nullptr)
        m_Player->ReplaceCurrentItem(nullptr);
    // Gives up the loader's own references to the taps. The mix on the player item holds
    // references too, so a tap and its storage last until both have let go.
    m_AudioTaps.clear();
    m_VideoOutput.reset();
    m_Asset.reset();
    m_PlayerItem.reset();
    m_Composition.reset();
    m_CompositionRateMultiplier = 0;
    m_PendingSeekTime = avp::Time::Invalid();
    m_ChangingCompositionRateMultiplier = false;
    m_Player.reset();
    m_ResourceServer.reset();
    m_TrackWidth = m_TrackHeight = 0;
    m_Duration = 0;
    m_PlaybackRate = 1.0f;
    m_SourceHasAlpha = false;
    m_PlayerReady = false;
    m_PlayerItemReady = false;
    m_AssetTracksReady = false;
    m_PendingAudioTaps = 0;
    m_FailedLoadTracksAttempts = 0;
    m_PlayState = kPlayStateStopped;
    m_Status = 0;
    m_LastProducedPixelBufferTime = -std::numeric_limits<double>::infinity();
    m_HaveReportedConnectivityError = false;
    m_Looping = false;
    // The callbacks go with the clip, as do the rate and the loop setting, so the owner has to set
    // them again for the next one.
    m_ErrorCallback = nullptr;
    m_ReadyCallback = nullptr;
    m_ReachedEndCallback = nullptr;
    m_SeekCompletedCallback = nullptr;
    m_ErrorCallbackTarget = m_ReadyCallbackTarget = m_ReachedEndCallbackTarget = m_SeekCompletedCallbackTarget = nullptr;
    m_Initialized = false;
    m_DirectAudioInfos.clear();
    // Blocks queued before the link was cut concern the closed clip, so they are dropped unrun.
    m_UpdateQueueLock.WriteLock();
    m_UpdateQueue.clear();
    m_UpdateQueueLock.WriteUnlock();
    // A fresh link for the next open, once the player's threads are gone.
    m_Link = std::make_shared<Link>();
    m_Link->loader = this;
}

// ------------------------------------------------------------------ audio output

const avp::FormatDescription* AVFoundationMediaLoader::GetAudioFormat(uint16_t track) const
{
    if (m_Asset == nullptr)
        return nullptr;
    const std::vector<std::shared_ptr<avp::AssetTrack>> tracks = m_Asset->TracksWithMediaType(avp::kMediaTypeAudio);
    if (track >= tracks.size() || tracks[track]->formatDescriptions.empty())
        return nullptr;
    // Points into the track object. The vector here is only a local copy, so the pointer is good
    // only as long as the asset keeps its tracks.
    return &tracks[track]->formatDescriptions.front();
}

// Gives each audio track one of three ways: disabled, through a tap into a sample provider, or
// played directly by the player. A clip without audio succeeds at once. If a tap cannot be made
// the result is false and no mix is set on the item.
bool AVFoundationMediaLoader::ConfigureAudioOutput()
{
    const std::vector<std::shared_ptr<avp::AssetTrack>> tracks = m_Asset->TracksWithMediaType(avp::kMediaTypeAudio);
    if (tracks.empty())
        return true;
    VideoPlayback* playback = m_PlayerPriv != nullptr ? m_PlayerPriv->playback : nullptr;
    // One slot per audio track, null where no tap is made, so the track number can be used as the
    // index.
    m_AudioTaps.assign(tracks.size(), nullptr);
    auto mix = std::make_shared<avp::AudioMix>();
    m_PendingAudioTaps = 0;
    bool directNeeded = false;
    const std::vector<std::shared_ptr<avp::PlayerItemTrack>> itemTracks = m_PlayerItem->Tracks();
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        const uint16_t index = uint16_t(i);
        // The test for playback stands before its use, so a loader whose output was stopped leaves
        // the tracks disabled.
        const bool enabled = tracks[i]->playable && GetAudioFormat(index) != nullptr && playback != nullptr &&
                             playback->IsAudioTrackEnabled(index);
        for (const std::shared_ptr<avp::PlayerItemTrack>& itemTrack : itemTracks)
            if (itemTrack->GetAssetTrack() == tracks[i] && itemTrack->GetAssetTrack()->mediaType == avp::kMediaTypeAudio)
            {
                itemTrack->SetEnabled(enabled);
                break;
            }
        if (!enabled)
            continue;
        if (playback->HasAudioSource(index))
        {
            avp::AudioProcessingTap::Callbacks callbacks;
            callbacks.version = 0;
            callbacks.clientInfo = m_PlayerPriv;
            callbacks.init = &InitializeAudioTap;
            callbacks.prepare = &PrepareAudioTap;
            callbacks.process = &ProcessAudioTap;
            callbacks.finalize = &FinalizeAudioTap;
            std::shared_ptr<avp::AudioProcessingTap> tap;
            // Create calls InitializeAudioTap, which supplies the storage that GetStorage returns
            // below.
            const int status = avp::AudioProcessingTap::Create(callbacks, avp::AudioProcessingTap::kCreationFlagPostEffects, &tap);
            if (status != 0 || tap == nullptr)
                return false;
            // Counted down by the block that PrepareAudioTap posts; until then IsReady stays
            // false.
            ++m_PendingAudioTaps;
            AudioTapStorage* storage = static_cast<AudioTapStorage*>(tap->GetStorage());
            storage->trackIndex = index;
            storage->post = MakePoster();
            m_AudioTaps[i] = tap;
            avp::AudioMixInputParameters parameters;
            parameters.trackID = tracks[i]->trackID;
            parameters.audioTapProcessor = tap;
            mix->inputParameters.push_back(parameters);
        }
        else
            directNeeded = true;
    }
    // Sized for all audio tracks even if just one plays directly, so that track numbers index it.
    // If none does, the table stays empty and the volume and mute calls have no effect.
    if (directNeeded)
        m_DirectAudioInfos.resize_initialized(tracks.size(), DirectAudioInfo());
    m_PlayerItem->SetAudioMix(mix);
    return true;
}

void AVFoundationMediaLoader::InitializeAudioTap(avp::AudioProcessingTap*, void* clientInfo, void** tapStorageOut)
{
    AudioTapStorage* storage = ZELTO_NEW(AudioTapStorage, kMemVideo)();
    storage->playerPriv = static_cast<PlayerPriv*>(clientInfo);
    *tapStorageOut = storage;
}

void AVFoundationMediaLoader::PrepareAudioTap(avp::AudioProcessingTap* tap, int64_t maxFrames, const avp::AudioStreamDescription& format)
{
    AudioTapStorage* storage = static_cast<AudioTapStorage*>(tap->GetStorage());
    // The poster is filled in only after Create has returned. Without it there is no way to the
    // owner's thread, so nothing is set up.
    if (storage == nullptr || !storage->post)
        return;
    const uint16_t channels = uint16_t(std::min<uint32_t>(format.channelsPerFrame, 0xFFFF));
    // A rate that is negative, NaN or too large for 32 bits becomes 0, as converting it would be
    // undefined.
    const uint32_t rate = format.sampleRate > 0 && format.sampleRate < 4294967296.0 ? uint32_t(format.sampleRate) : 0;
    const int64_t frames = std::max<int64_t>(maxFrames, 0);
    // The storage outlives the block: the tap (and with it the storage)
    // goes only in Close, which empties the queue first.
    storage->post([storage, channels, rate, frames](AVFoundationMediaLoader& self) {
        PlayerPriv* priv = self.m_PlayerPriv;
        if (priv == nullptr || priv->playback == nullptr)
            return;
        VideoPlayback& playback = *priv->playback;
        if (!playback.SetupAudioSourceOutput(storage->trackIndex, channels, rate))
            return;
        AudioSampleProvider::Acquire(playback.GetAudioSampleProviderId(storage->trackIndex), storage->provider);
        // Room for the largest slice announced: 4096 frames of 2 channels take 8192 floats. Sizing
        // it here spares the audio thread an allocation.
        storage->interleaveBuffer.resize_initialized(size_t(frames) * channels, 0.0f);
        // Stored after the provider and the buffer are in place. The release order pairs with the
        // acquire load in ProcessAudioTap, so once the audio thread sees true it sees both of
        // them.
        storage->outputReady.store(true, std::memory_order_release);
        --self.m_PendingAudioTaps;
        // Play may have been asked for while the counter still held it back, so the owner is asked
        // to start again. With several taps the request takes effect once the counter has reached
        // 0.
        if (self.m_PlayState == kPlayStatePending)
            playback.PlayFromAudioSetup();
    });
}

void AVFoundationMediaLoader::ProcessAudioTap(avp::AudioProcessingTap* tap, int64_t numberFrames, uint32_t, avp::AudioBufferList& bufferList,
                                              int64_t* numberFramesOut, uint32_t* flagsOut)
{
    *numberFramesOut = 0;
    // The frame count was set to 0 above and is not raised again: the tap keeps the samples for
    // the provider, and the player itself outputs nothing for this track.
    AudioTapStorage* storage = static_cast<AudioTapStorage*>(tap->GetStorage());
    avp::TimeRange range;
    int64_t frames = 0;
    if (tap->GetSourceAudio(numberFrames, bufferList, flagsOut, &range, &frames) != 0)
        return;
    const size_t buffers = bufferList.buffers.size();
    if (buffers == 0 || storage == nullptr)
        return;
    if (!storage->outputReady.load(std::memory_order_acquire))
    {
        // Not set up yet: the track stays silent in the player all the same.
        for (avp::AudioBuffer& buffer : bufferList.buffers)
            buffer.dataByteSize = 0;
        return;
    }
    const size_t length = storage->interleaveBuffer.size();
    // The buffer is not grown on the audio thread, so a larger slice is cut short: with 8192
    // floats and 2 buffers, 5000 frames become 4096.
    if (size_t(frames) * buffers > length)
        frames = int64_t(length / buffers);
    float* interleaved = storage->interleaveBuffer.data();
    // Each buffer holds one channel, and sample j of channel k goes to j * buffers + k, so sample
    // 3 of the second of two channels lands at index 7. Where a channel has too little data, zeros
    // keep the others aligned.
    for (size_t k = 0; k < buffers; ++k)
    {
        avp::AudioBuffer& buffer = bufferList.buffers[k];
        const float* samples = static_cast<const float*>(buffer.data);
        const int64_t available = samples != nullptr ? int64_t(buffer.dataByteSize / sizeof(float)) : 0;
        for (int64_t j = 0; j < frames; ++j)
            interleaved[size_t(j) * buffers + k] = j < available ? samples[j] : 0.0f;
        buffer.dataByteSize = 0;
    }
    PlayerPriv* priv = storage->playerPriv;
    if (storage->stopped.load(std::memory_order_acquire) || priv == nullptr || priv->playback == nullptr ||
        !priv->playback->IsAudioTrackEnabled(storage->trackIndex))
        return;
    const bool validRange = range.IsValid() && range.start.IsValid();
    // An invalid range or a length of exactly zero carries nothing to play, so the queues are
    // emptied, and that for all tracks and not just this one. In a valid range, a duration that is
    // not numeric still has its frames queued.
    if (validRange && !(range.duration.IsNumeric() && range.duration.value == 0))
    {
        if (storage->provider && frames > 0)
            storage->provider->QueueSampleFrames(interleaved, uint64_t(frames));
    }
    else
        priv->playback->ClearAudioSourceQueues();
}

void AVFoundationMediaLoader::FinalizeAudioTap(avp::AudioProcessingTap* tap)
{
    AudioTapStorage* storage = static_cast<AudioTapStorage*>(tap->GetStorage());
    if (storage != nullptr)
        ZELTO_DELETE(storage, kMemVideo);
}

core::string AVFoundationMediaLoader::GetAudioLanguageCode(uint16_t track) const
{
    core::string code(kMemVideo);
    if (m_Asset == nullptr)
        return code;
    const std::vector<std::shared_ptr<avp::AssetTrack>> tracks = m_Asset->TracksWithMediaType(avp::kMediaTypeAudio);
    if (track < tracks.size())
        code = tracks[track]->languageCode.c_str();
    return code;
}

AudioSampleProvider::Handle AVFoundationMediaLoader::GetSampleProvider(uint16_t track) const
{
    AudioSampleProvider::Handle handle;
    // The handle stays null for a track without a tap, and also for a tap whose set-up block has
    // not run yet.
    if (track < m_AudioTaps.size() && m_AudioTaps[track] != nullptr)
        if (AudioTapStorage* storage = static_cast<AudioTapStorage*>(m_AudioTaps[track]->GetStorage()))
            handle = storage->provider;
    return handle;
}

bool AVFoundationMediaLoader::HasEnabledAudioSource(uint16_t track) const
{
    VideoPlayback* playback = m_PlayerPriv != nullptr ? m_PlayerPriv->playback : nullptr;
    // The tap alone does not decide: the owner can change its table after the taps are made, so
    // its present flags are asked as well.
    return track < m_AudioTaps.size() && m_AudioTaps[track] != nullptr && playback != nullptr && playback->IsAudioTrackEnabled(track) &&
           playback->HasAudioSource(track);
}

uint16_t AVFoundationMediaLoader::GetAudioChannelCount(uint16_t track) const
{
    if (!IsReady())
        return 0;
    // A tapped track answers with the channel count its provider was made with, a direct one with
    // that of the asset's format. Zero stands for a clip that is not ready or a track without
    // data; the sample rate below follows the same rule.
    if (HasEnabledAudioSource(track))
    {
        const AudioSampleProvider::Handle& provider = m_PlayerPriv->playback->GetAudioSampleProvider(track);
        return provider ? provider->GetChannelCount() : 0;
    }
    const avp::FormatDescription* format = GetAudioFormat(track);
    return format != nullptr ? uint16_t(format->channelsPerFrame) : 0;
}

uint32_t AVFoundationMediaLoader::GetAudioSampleRate(uint16_t track) const
{
    if (!IsReady())
        return 0;
    if (HasEnabledAudioSource(track))
    {
        const AudioSampleProvider::Handle& provider = m_PlayerPriv->playback->GetAudioSampleProvider(track);
        return provider ? provider->GetSampleRate() : 0;
    }
    const avp::FormatDescription* format = GetAudioFormat(track);
    return format != nullptr ? uint32_t(format->sampleRate) : 0;
}

void AVFoundationMediaLoader::ApplyDirectVolume(uint16_t track, float volume)
{
    if (m_Asset == nullptr || m_PlayerItem == nullptr)
        return;
    const std::vector<std::shared_ptr<avp::AssetTrack>> tracks = m_Asset->TracksWithMediaType(avp::kMediaTypeAudio);
    if (track >= tracks.size())
        return;
    auto mix = std::make_shared<avp::AudioMix>();
    avp::AudioMixInputParameters parameters;
    parameters.trackID = tracks[track]->trackID;
    parameters.volume = volume;
    mix->inputParameters.push_back(parameters);
    m_PlayerItem->SetAudioMix(mix);
}

void AVFoundationMediaLoader::SetDirectAudioVolume(float volume, uint16_t track)
{
    if (track >= m_DirectAudioInfos.size() || m_DirectAudioInfos[track].volume == volume)
        return;
    // Stored even while the track is muted, and applied when the mute ends: 0.5 set during a mute
    // is heard as 0.5 afterwards.
    m_DirectAudioInfos[track].volume = volume;
    if (m_DirectAudioInfos[track].mute == 0.0f)
        ApplyDirectVolume(track, volume);
}

float AVFoundationMediaLoader::GetDirectAudioVolume(uint16_t track) const
{
    // A track outside the table reads as volume 0, which is also the answer when no track of the
    // clip plays directly.
    return track < m_DirectAudioInfos.size() ? m_DirectAudioInfos[track].volume : 0.0f;
}

void AVFoundationMediaLoader::SetDirectAudioMute(bool mute, uint16_t track)
{
    const float flag = mute ? 1.0f : 0.0f;
    // The flag is only ever stored here as exactly 0 or 1, so comparing floats for equality works,
    // and repeating the present state leaves the mix alone.
    if (track >= m_DirectAudioInfos.size() || m_DirectAudioInfos[track].mute == flag)
        return;
    m_DirectAudioInfos[track].mute = flag;
    ApplyDirectVolume(track, mute ? 0.0f : m_DirectAudioInfos[track].volume);
}

bool AVFoundationMediaLoader::GetDirectAudioMute(uint16_t track) const
{
    return track < m_DirectAudioInfos.size() && m_DirectAudioInfos[track].mute != 0.0f;
}
