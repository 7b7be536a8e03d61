#pragma once
// Playback of one asset (or a composition over it): a player item that
// decodes on a thread of its own and keeps its time on the current clock
// (Clock.h), a player that sets the item's rate and what happens at its
// end, a video output that hands out the BGRA picture for an item time,
// and the audio mix with per-track volumes and audio processing taps that
// receive each tapped track's decoded float samples.
//
// Time: the item's time runs at the player's rate from the last seek or
// rate change; a composition item's time is the source time x the
// composition's scale. The item's thread decodes up to a fifth of a second
// ahead of that time, hands decoded audio of tapped tracks to their taps
// and keeps the pictures for the output.
//
// What this layer does not do here: play sound (direct audio is decoded by
// nobody and heard nowhere; only taps receive samples) or stall (local
// reads never run dry).
//
// Ownership: shared objects. An item's thread ends when the item goes.
// Taps are finalised when their last holder lets go.
// Threads: the status observer, seek completions, notifications and tap
// callbacks run on the item's thread; the rest from any thread.
#include "Platform/AVPlayback/Asset.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cvstub { class PixelBuffer; }

namespace avp
{
class Clock;
class PlayerItem;

inline constexpr const char* kTimePitchAlgorithmVarispeed = "Varispeed";
inline constexpr const char* kTimePitchAlgorithmTimeDomain = "TimeDomain";

struct AudioBuffer
{
    uint32_t numberChannels = 1;
    uint32_t dataByteSize = 0;
    void* data = nullptr;
};
struct AudioBufferList
{
    std::vector<AudioBuffer> buffers;
};
// 32-bit float, one buffer a channel.
struct AudioStreamDescription
{
    double sampleRate = 0;
    uint32_t channelsPerFrame = 0;
};

class AudioProcessingTap
{
public:
    enum
    {
        kCreationFlagPreEffects = 1,
        kCreationFlagPostEffects = 2,
    };
    struct Callbacks
    {
        int version = 0;
        void* clientInfo = nullptr;
        void (*init)(AudioProcessingTap* tap, void* clientInfo, void** tapStorageOut) = nullptr;
        void (*finalize)(AudioProcessingTap* tap) = nullptr;
        void (*prepare)(AudioProcessingTap* tap, int64_t maxFrames, const AudioStreamDescription& format) = nullptr;
        void (*unprepare)(AudioProcessingTap* tap) = nullptr;
        void (*process)(AudioProcessingTap* tap, int64_t numberFrames, uint32_t flags, AudioBufferList& bufferList,
                        int64_t* numberFramesOut, uint32_t* flagsOut) = nullptr;
    };
    // 0 and a tap; -50 for callbacks without process or an unknown version.
    static int Create(const Callbacks& callbacks, uint32_t flags, std::shared_ptr<AudioProcessingTap>* tapOut);
    ~AudioProcessingTap();
    AudioProcessingTap(const AudioProcessingTap&) = delete;
    AudioProcessingTap& operator=(const AudioProcessingTap&) = delete;

    void* GetStorage() const { return m_Storage; }
    // From the process callback only: copies up to numberFrames of the
    // source samples into bufferList (one buffer a channel, their data of
    // at least numberFrames floats).
    int GetSourceAudio(int64_t numberFrames, AudioBufferList& bufferList, uint32_t* flagsOut, TimeRange* timeRangeOut,
                       int64_t* numberFramesOut);

    // Layer side: prepares the tap for the track's format (once), as the
    // player does when the tap joins the item's audio mix.
    void Prepare(double sampleRate, uint32_t channels);
    // Layer side: hands one decoded chunk to the tap (prepares it first).
    void Deliver(const std::vector<std::vector<float>>& planes, int frameCount, double sampleRate, const TimeRange& range);
    // Layer side: whether the last delivery left the buffers' byte sizes at
    // 0 (the player's own output of the track is silent).
    bool LastOutputSilenced() const { return m_LastSilenced; }
    bool IsPrepared() const { return m_Prepared; }

    static constexpr int64_t kMaxFrames = 4096;

private:
    AudioProcessingTap() = default;

    Callbacks m_Callbacks;
    void* m_Storage = nullptr;
    bool m_Prepared = false;
    bool m_LastSilenced = false;
    // The chunk being processed.
    const std::vector<std::vector<float>>* m_Source = nullptr;
    int m_SourceOffset = 0;
    int m_SourceFrames = 0;
    TimeRange m_SourceRange;
    std::vector<std::vector<float>> m_Scratch;
};

struct AudioMixInputParameters
{
    int trackID = 0;
    float volume = 1.0f;
    std::shared_ptr<AudioProcessingTap> audioTapProcessor;
};
struct AudioMix
{
    std::vector<AudioMixInputParameters> inputParameters;
};

class PlayerItemTrack
{
public:
    explicit PlayerItemTrack(std::shared_ptr<AssetTrack> track) : m_AssetTrack(std::move(track)) {}
    const std::shared_ptr<AssetTrack>& GetAssetTrack() const { return m_AssetTrack; }
    bool IsEnabled() const { return m_Enabled.load(std::memory_order_acquire); }
    void SetEnabled(bool enabled) { m_Enabled.store(enabled, std::memory_order_release); }

private:
    std::shared_ptr<AssetTrack> m_AssetTrack;
    std::atomic<bool> m_Enabled{true};
};

class PlayerItemVideoOutput
{
public:
    struct Attributes
    {
        uint32_t pixelFormat = 0;
        bool openGLESCompatible = false;
        bool metalCompatible = false;
        bool ioSurfaceBacked = false;
    };
    // Null unless the pixel format is 32-bit BGRA (the only one decoded).
    static std::shared_ptr<PlayerItemVideoOutput> Create(const Attributes& attributes);

    // A picture due at itemTime that was not handed out yet.
    bool HasNewPixelBufferForItemTime(const Time& itemTime);
    // The newest such picture (one reference for the caller), or null.
    cvstub::PixelBuffer* CopyPixelBufferForItemTime(const Time& itemTime, Time* displayTimeOut);

private:
    friend class PlayerItem;
    explicit PlayerItemVideoOutput(const Attributes& attributes) : m_Attributes(attributes) {}
    Attributes m_Attributes;
    std::weak_ptr<PlayerItem> m_Item;
};

class PlayerItem : public std::enable_shared_from_this<PlayerItem>
{
public:
    enum Status
    {
        kStatusUnknown = 0,
        kStatusReadyToPlay = 1,
        kStatusFailed = 2,
    };
    static std::shared_ptr<PlayerItem> Create(std::shared_ptr<Asset> asset);
    static std::shared_ptr<PlayerItem> Create(std::shared_ptr<Composition> composition);
    ~PlayerItem();
    PlayerItem(const PlayerItem&) = delete;
    PlayerItem& operator=(const PlayerItem&) = delete;

    const std::shared_ptr<Asset>& GetAsset() const { return m_Asset; }
    Status GetStatus() const;
    std::string GetErrorDescription() const;
    // Called at once with the current status, then on each change (on the
    // item's thread). Null removes it.
    void ObserveStatus(std::function<void(Status)> observer);

    std::vector<std::shared_ptr<PlayerItemTrack>> Tracks() const;
    void SetAudioMix(std::shared_ptr<AudioMix> mix);
    std::shared_ptr<AudioMix> GetAudioMix() const;
    void AddOutput(const std::shared_ptr<PlayerItemVideoOutput>& output);
    void RemoveOutput(const std::shared_ptr<PlayerItemVideoOutput>& output);
    size_t OutputCount() const;
    void SetAudioTimePitchAlgorithm(const std::string& algorithm);
    std::string GetAudioTimePitchAlgorithm() const;

    Time Duration() const;
    Time CurrentTime() const;
    // completion(finished) runs on the item's thread; a seek replaced by a
    // later one completes with false.
    void SeekToTime(const Time& time, const Time& toleranceBefore, const Time& toleranceAfter,
                    std::function<void(bool)> completion);
    bool CanStepForward() const;
    void StepByCount(int count);

    // Player side.
    void SetRate(float rate);
    float GetRate() const;
    enum EndAction
    {
        kEndActionAdvance = 0,
        kEndActionPause = 1,
        kEndActionNone = 2,
    };
    void SetEndAction(EndAction action);
    void Start();
    // How many times the item's thread ran its loop (for waits in tests).
    uint64_t Iterations() const { return m_Iterations.load(std::memory_order_acquire); }

private:
    friend class PlayerItemVideoOutput;
    struct Picture
    {
        double time;
        double duration;
        cvstub::PixelBuffer* image;
    };
    struct PendingSeek
    {
        double target;
        double before;
        double after;
        std::function<void(bool)> completion;
    };

    PlayerItem(std::shared_ptr<Asset> asset, std::shared_ptr<Composition> composition);
    void Run();
    double ScaleLocked() const;
    double SourceTimeLocked() const;
    void Reanchor(double sourceTime);
    bool DecodeOne(std::unique_lock<std::mutex>& lock);
    void DoSeek(std::unique_lock<std::mutex>& lock, PendingSeek seek);
    void ClearPicturesLocked();
    void UpdateAudioDecodingLocked();
    void PrepareTapsLocked(std::unique_lock<std::mutex>& lock);

    std::shared_ptr<Asset> m_Asset;
    std::shared_ptr<Composition> m_Composition;
    std::shared_ptr<Clock> m_Clock;
    mutable std::mutex m_Mutex;
    std::condition_variable m_Wake;
    Status m_Status = kStatusUnknown;
    std::string m_Error;
    std::function<void(Status)> m_StatusObserver;
    std::vector<std::shared_ptr<PlayerItemTrack>> m_Tracks;
    std::shared_ptr<AudioMix> m_AudioMix;
    std::shared_ptr<AudioMix> m_PreparedMix;
    std::vector<std::shared_ptr<PlayerItemVideoOutput>> m_Outputs;
    std::string m_TimePitch = kTimePitchAlgorithmTimeDomain;
    std::unique_ptr<MediaDecoder> m_Decoder;
    double m_Duration = 0;
    float m_Rate = 0;
    EndAction m_EndAction = kEndActionPause;
    // Source time at the anchor, clock reading at the anchor.
    double m_AnchorSource = 0;
    double m_AnchorClock = 0;
    std::deque<Picture> m_Pictures;
    double m_LastHandedOut = -1;
    bool m_DecoderEnded = false;
    bool m_EndPosted = false;
    std::vector<PendingSeek> m_Seeks;
    int m_Steps = 0;
    bool m_Stopping = false;
    bool m_Started = false;
    std::atomic<uint64_t> m_Iterations{0};
    std::thread m_Thread;
};

class Player : public std::enable_shared_from_this<Player>
{
public:
    static std::shared_ptr<Player> Create(std::shared_ptr<PlayerItem> item);

    std::shared_ptr<PlayerItem> CurrentItem() const;
    void ReplaceCurrentItem(std::shared_ptr<PlayerItem> item);
    // Called at once with the current item, then on every change. Null removes.
    void ObserveCurrentItem(std::function<void(const std::shared_ptr<PlayerItem>&)> observer);

    float Rate() const;
    void SetRate(float rate);
    void Play() { SetRate(1.0f); }
    void Pause() { SetRate(0.0f); }
    void SetActionAtItemEnd(PlayerItem::EndAction action);
    PlayerItem::EndAction GetActionAtItemEnd() const;
    Time CurrentTime() const;
    void SeekToTime(const Time& time, const Time& toleranceBefore, const Time& toleranceAfter,
                    std::function<void(bool)> completion);

private:
    Player() = default;
    mutable std::mutex m_Mutex;
    std::shared_ptr<PlayerItem> m_Item;
    std::function<void(const std::shared_ptr<PlayerItem>&)> m_ItemObserver;
    float m_Rate = 0;
    PlayerItem::EndAction m_EndAction = PlayerItem::kEndActionAdvance;
};
}
