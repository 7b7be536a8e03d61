#pragma once
// The platform half of video playback: one loader owns one player for one
// clip, follows the player's asynchronous loading, configures a BGRA video
// output, drives play, pause, stop, seek, single-frame steps, looping and
// the playback rate (through a composition sped up by powers of two), taps
// the audio tracks that have a target into sample providers and plays the
// others directly, and reports errors, readiness, the end of the clip and
// seek completion to its owner through plain callbacks.
//
// Sources: a slice of a local file, served to the player through the custom
// scheme "zeltovideo" (VideoResourceServer), or a URL (a file path, a
// "file://" URL or an http(s) address).
//
// Ownership: the owner creates the loader with its PlayerPriv record (never
// owned here) and deletes it; the loader owns its player objects, the data
// provider (through its resource server) and the taps.
// Threads: every operation on the owner's thread (the main thread). The
// player's handlers run on its threads and only queue work: readiness, the
// end of the clip, seek completion, tap set-up and errors raised off the
// main thread are delivered by UpdateQueueFlush, which the owner calls
// regularly (the player loop's "UpdateVideo" entry flushes every loader).
// Failures: errors go to the error callback (never thrown); warnings and
// information to the engine log; a failed open leaves status 2.
#include "Modules/Audio/Public/AudioSampleProvider.h"
#include "Platform/AVPlayback/Asset.h"
#include "Platform/AVPlayback/MediaTime.h"
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Threads/ReadWriteSpinLock.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace avp
{
class AudioProcessingTap;
struct AudioMix;
struct AudioStreamDescription;
struct AudioBufferList;
class Player;
class PlayerItem;
class PlayerItemVideoOutput;
}
namespace cvstub { class PixelBuffer; }

class AVFoundationMediaLoader;
class VideoPlayback;
class VideoResourceServer;
class VideoDataProvider;

// The owner's private record; the loader keeps a pointer to it.
struct PlayerPriv
{
    struct PixelBufferBlitter
    {
        void* textureCache = nullptr;
        void* texture = nullptr;
    };
    AVFoundationMediaLoader* loader = nullptr;
    VideoPlayback* playback = nullptr;
    PixelBufferBlitter blitter;
};

class AVFoundationMediaLoader
{
public:
    typedef void (*ErrorCallback)(void* target, const core::string& message);
    typedef void (*EventCallback)(void* target);

    struct DirectAudioInfo
    {
        float volume = 1.0f;
        float mute = 0.0f;
    };

    AVFoundationMediaLoader(PlayerPriv* playerPriv, bool hasSplitAlpha);
    ~AVFoundationMediaLoader();
    AVFoundationMediaLoader(const AVFoundationMediaLoader&) = delete;
    AVFoundationMediaLoader& operator=(const AVFoundationMediaLoader&) = delete;

    bool OpenWithFile(const core::string& path, uint64_t offset, uint64_t size);
    bool OpenWithURL(const core::string& url);
    bool Open(const std::string& url);
    void Close();

    bool IsReady() const;
    bool IsPlaying() const { return m_PlayState != kPlayStateStopped; }
    bool IsTerminated() const { return m_PlayerPriv == nullptr; }

    void Play();
    void Pause();
    void Stop();
    void SeekTo(const avp::Time& time);
    void SeekTo(const avp::Time& time, bool doCallbacks, EventCallback completion, void* completionTarget,
                const avp::Time& toleranceBefore, const avp::Time& toleranceAfter);
    bool CanStep() const;
    void StepForward();
    void SetPlaybackRate(float rate);
    float GetPlaybackRate() const { return m_PlaybackRate; }
    void SetEffectivePlayerRate(float rate);

    double GetFrameRate() const { return m_AssetTracksReady ? m_FrameRate : 0.0; }
    double GetDuration() const { return m_AssetTracksReady ? m_Duration : 0.0; }
    int32_t GetTimeScale() const { return m_AssetTracksReady ? m_TimeScale : 1000000000; }
    uint32_t GetWidth() const;
    uint32_t GetHeight() const;
    int32_t GetPixelFormat() const;
    uint32_t GetPixelAspectRatioNumerator() const { return m_PixelAspectRatioNumerator; }
    uint32_t GetPixelAspectRatioDenominator() const { return m_PixelAspectRatioDenominator; }
    bool HasSplitAlpha() const { return m_HasSplitAlpha; }
    bool GetLoop() const { return m_Looping; }
    void SetLoop(bool loop);
    int32_t GetStatus() const { return m_Status; }
    void SetStatus(int32_t status) { m_Status = status; }

    avp::Time GetCurrentTime() const;
    // The picture for an item time in source units; the caller releases it.
    cvstub::PixelBuffer* CopyPixelBufferForItemTime(const avp::Time& itemTime);

    void UpdateQueueAdd(std::function<void()> block);
    void UpdateQueueFlush();
    void StopOutput();
    void ReportError(const char* format, ...) __attribute__((format(printf, 2, 3)));
    static bool SchemeSupported(const std::string& scheme);

    void SetErrorCallback(ErrorCallback callback, void* target);
    void SetReadyCallback(EventCallback callback, void* target);
    void SetReachedEndCallback(EventCallback callback, void* target);

    // Audio output.
    bool ConfigureAudioOutput();
    uint16_t GetAudioTrackCount() const { return uint16_t(m_AudioTaps.size()); }
    core::string GetAudioLanguageCode(uint16_t track) const;
    AudioSampleProvider::Handle GetSampleProvider(uint16_t track) const;
    const avp::FormatDescription* GetAudioFormat(uint16_t track) const;
    bool HasEnabledAudioSource(uint16_t track) const;
    uint16_t GetAudioChannelCount(uint16_t track) const;
    uint32_t GetAudioSampleRate(uint16_t track) const;
    void SetDirectAudioVolume(float volume, uint16_t track);
    float GetDirectAudioVolume(uint16_t track) const;
    void SetDirectAudioMute(bool mute, uint16_t track);
    bool GetDirectAudioMute(uint16_t track) const;

    // The time divided by d, exactly where the time scale allows it.
    static avp::Time DivideCMTime(const avp::Time& time, int32_t divisor);
    // The composition multiplier rate control picks for a rate, from the
    // current one (kept while a change is waiting).
    static int32_t ChooseRateMultiplier(int32_t current, float rate, bool changeWaiting);
    // Every live loader's UpdateQueueFlush (the player loop's entry).
    static void FlushAllUpdateQueues();
    static size_t GetLiveLoaderCount();

    // Inspection, for tests and diagnostics.
    int32_t GetCompositionRateMultiplier() const { return m_CompositionRateMultiplier; }
    bool IsChangingCompositionRateMultiplier() const { return m_ChangingCompositionRateMultiplier; }
    bool HasPendingSeek() const { return m_PendingSeekTime.IsValid(); }
    int32_t GetPlayState() const { return m_PlayState; }
    float GetPlayerRate() const;
    uint64_t GetReadChunkSize() const;
    size_t GetPendingAudioTaps() const { return size_t(m_PendingAudioTaps); }
    size_t GetDirectAudioInfoCount() const { return m_DirectAudioInfos.size(); }
    size_t GetUpdateQueueSize() const;
    std::shared_ptr<avp::PlayerItem> GetPlayerItem() const { return m_PlayerItem; }
    std::shared_ptr<avp::Asset> GetAsset() const { return m_Asset; }
    bool HasDataProvider() const;
    std::shared_ptr<avp::AudioMix> GetLastAppliedDirectMix() const;

    // Tap callbacks (the player's audio thread calls process).
    static void InitializeAudioTap(avp::AudioProcessingTap* tap, void* clientInfo, void** tapStorageOut);
    static void PrepareAudioTap(avp::AudioProcessingTap* tap, int64_t maxFrames, const avp::AudioStreamDescription& format);
    static void ProcessAudioTap(avp::AudioProcessingTap* tap, int64_t numberFrames, uint32_t flags, avp::AudioBufferList& bufferList,
                                int64_t* numberFramesOut, uint32_t* flagsOut);
    static void FinalizeAudioTap(avp::AudioProcessingTap* tap);

    enum
    {
        kPlayStatePending = 0,
        kPlayStatePlaying = 1,
        kPlayStateStopped = 2,
    };

private:
    struct Link;
    void Prepare(const std::shared_ptr<avp::Asset>& asset, const std::vector<std::string>& keys);
    void OnItemStatus(int status);
    void OnCurrentItem(const std::shared_ptr<avp::PlayerItem>& item);
    void ConfigureOutput();
    void OnPlayedToEnd();
    void OnFailedToPlayToEnd(const std::string& description);
    void OnPlaybackStalled();
    void OnRouteChange(int reason);
    void ApplyDirectVolume(uint16_t track, float volume);
    void ScaleComposition(int32_t multiplier);
    void RefreshTimePitch();
    double Now() const;
    // Queues a block that runs on this loader, if it still lives then.
    std::function<void(std::function<void(AVFoundationMediaLoader&)>)> MakePoster() const;

    std::shared_ptr<avp::Asset> m_Asset;
    std::shared_ptr<avp::PlayerItem> m_PlayerItem;
    std::shared_ptr<avp::Composition> m_Composition;
    int32_t m_CompositionRateMultiplier = 0;
    avp::Time m_PendingSeekTime;
    bool m_ChangingCompositionRateMultiplier = false;
    std::shared_ptr<avp::Player> m_Player;
    std::shared_ptr<avp::PlayerItemVideoOutput> m_VideoOutput;
    // Holds the data provider and its lock; shared with the player's
    // resource loader while it is the delegate.
    std::shared_ptr<VideoResourceServer> m_ResourceServer;
    std::vector<std::shared_ptr<avp::AudioProcessingTap>> m_AudioTaps;
    dynamic_array<DirectAudioInfo> m_DirectAudioInfos;
    bool m_Initialized = false;
    bool m_PlayerReady = false;
    int32_t m_PendingAudioTaps = 0;
    bool m_PlayerItemReady = false;
    bool m_AssetTracksReady = false;
    int32_t m_FailedLoadTracksAttempts = 0;
    int32_t m_PlayState = kPlayStateStopped;
    double m_TrackWidth = 0;
    double m_TrackHeight = 0;
    int32_t m_TimeScale = 0;
    double m_Duration = 0;
    float m_PlaybackRate = 1.0f;
    double m_FrameRate = 0;
    bool m_SourceHasAlpha = false;
    bool m_HasSplitAlpha;
    uint32_t m_PixelAspectRatioNumerator = 1;
    uint32_t m_PixelAspectRatioDenominator = 1;
    int32_t m_Status = 0;
    double m_LastProducedPixelBufferTime;
    bool m_HaveReportedConnectivityError = false;
    ErrorCallback m_ErrorCallback = nullptr;
    EventCallback m_ReadyCallback = nullptr;
    EventCallback m_ReachedEndCallback = nullptr;
    EventCallback m_SeekCompletedCallback = nullptr;
    void* m_ErrorCallbackTarget = nullptr;
    void* m_ReadyCallbackTarget = nullptr;
    void* m_ReachedEndCallbackTarget = nullptr;
    void* m_SeekCompletedCallbackTarget = nullptr;
    bool m_Looping = false;
    std::vector<std::function<void()>> m_UpdateQueue;
    alignas(64) mutable ReadWriteSpinLock m_UpdateQueueLock;
    PlayerPriv* m_PlayerPriv;
    std::shared_ptr<Link> m_Link;
    std::vector<uint64_t> m_NotificationTokens;
};
