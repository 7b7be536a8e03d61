/*
 * Plays a clip by decoding it on a thread of the item's own, while consumers pull the picture due
 * at a given item time. The position is worked out from the clock, the rate and an anchor, and is
 * moved by setting a new anchor. Seeks, steps, rate and mix are recorded under the item's mutex;
 * the thread acts on them, alone uses the decoder, and drops the mutex around decoding and
 * callbacks. Pictures queue for the video outputs, while audio goes straight to the taps of the
 * mix. The player passes rate and end action to its current item.
 */
#include "Platform/AVPlayback/Player.h"

#include "Platform/AVPlayback/Clock.h"
#include "Platform/AVPlayback/Notifications.h"
#include "Platform/CoreVideo/CoreVideo.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace avp
{
namespace
{
    // How far ahead of the playing time the item's thread decodes.
    constexpr double kLookaheadSeconds = 0.2;
    // Pictures kept at most, so a stopped consumer does not grow memory.
    constexpr size_t kMaxPictures = 12;
    // Slack for comparing times, in seconds. Item times are rounded to microseconds, so a picture
    // at 1/30 s may be asked for at 0.033333, slightly before its own time; with the slack it
    // still counts as due.
    constexpr double kEpsilon = 1e-6;
    constexpr int32_t kCurrentTimeScale = 1000000;
}

// ---------------------------------------------------------------- taps

int AudioProcessingTap::Create(const Callbacks& callbacks, uint32_t flags, std::shared_ptr<AudioProcessingTap>* tapOut)
{
    (void)flags;
    // The process callback is checked here because Deliver calls it without a test; the other
    // callbacks are optional and tested where they are used.
    if (tapOut == nullptr || callbacks.process == nullptr || callbacks.version != 0)
        return -50;
    std::shared_ptr<AudioProcessingTap> tap(new AudioProcessingTap());
    tap->m_Callbacks = callbacks;
    // Runs before the tap is handed out, so the callback must use the tap it is given, not the
    // caller's variable. What it stores goes into m_Storage.
    if (callbacks.init != nullptr)
        callbacks.init(tap.get(), callbacks.clientInfo, &tap->m_Storage);
    *tapOut = std::move(tap);
    return 0;
}

AudioProcessingTap::~AudioProcessingTap()
{
    // Undoes the callbacks in reverse: unprepare only for a tap that was prepared, then finalize,
    // after which the client gets no more calls.
    if (m_Prepared && m_Callbacks.unprepare != nullptr)
        m_Callbacks.unprepare(this);
    if (m_Callbacks.finalize != nullptr)
        m_Callbacks.finalize(this);
}

// Meant to be called from inside the process callback: Deliver sets m_Source for that time and
// clears it afterwards, so a call outside answers -50. The read position does not advance, so
// asking twice within one callback gives the same samples.
int AudioProcessingTap::GetSourceAudio(int64_t numberFrames, AudioBufferList& bufferList, uint32_t* flagsOut,
                                       TimeRange* timeRangeOut, int64_t* numberFramesOut)
{
    if (m_Source == nullptr || numberFrames < 0)
        return -50;
    // Asking for 2000 frames when the current slice holds 1500 yields 1500.
    const int64_t count = std::min<int64_t>(numberFrames, m_SourceFrames);
    for (size_t k = 0; k < bufferList.buffers.size() && k < m_Source->size(); ++k)
    {
        AudioBuffer& buffer = bufferList.buffers[k];
        // dataByteSize works both ways: on entry it is the room in the buffer, on return the bytes
        // written. A buffer without data has no room and comes back with size 0.
        const int64_t capacity = buffer.data != nullptr ? int64_t(buffer.dataByteSize / sizeof(float)) : 0;
        const int64_t n = std::min(count, capacity);
        if (n > 0)
            std::memcpy(buffer.data, (*m_Source)[k].data() + m_SourceOffset, size_t(n) * sizeof(float));
        buffer.dataByteSize = uint32_t(n * int64_t(sizeof(float)));
    }
    if (flagsOut)
        *flagsOut = 0;
    if (timeRangeOut)
        *timeRangeOut = m_SourceRange;
    if (numberFramesOut)
        *numberFramesOut = count;
    return 0;
}

void AudioProcessingTap::Prepare(double sampleRate, uint32_t channels)
{
    // Only the first usable call counts, so both the item's early preparation and Deliver may call
    // this.
    if (m_Prepared || sampleRate <= 0 || channels == 0)
        return;
    m_Prepared = true;
    if (m_Callbacks.prepare != nullptr)
        m_Callbacks.prepare(this, kMaxFrames, AudioStreamDescription{sampleRate, channels});
}

// Cuts one decoded block into slices of at most kMaxFrames, the size announced to the prepare
// callback, and runs the process callback on each. The planes must each hold frameCount samples
// and outlive the call, since m_Source only points at them.
void AudioProcessingTap::Deliver(const std::vector<std::vector<float>>& planes, int frameCount, double sampleRate,
                                 const TimeRange& range)
{
    if (planes.empty() || frameCount <= 0 || sampleRate <= 0)
        return;
    Prepare(sampleRate, uint32_t(planes.size()));
    m_Scratch.resize(planes.size());
    const double start = range.start.Seconds();
    for (int offset = 0; offset < frameCount;)
    {
        const int n = int(std::min<int64_t>(kMaxFrames, frameCount - offset));
        m_Source = &planes;
        m_SourceOffset = offset;
        m_SourceFrames = n;
        // Worked out from the block's start for each slice, so rounding does not add up. With a
        // start of 1 s, a rate of 48000 and an offset of 4800, the slice begins at 1.1 s, or 52800
        // ticks.
        m_SourceRange.start = Time::MakeWithSeconds(start + double(offset) / sampleRate, int32_t(sampleRate));
        m_SourceRange.duration = Time::Make(n, int32_t(sampleRate));
        AudioBufferList list;
        list.buffers.resize(planes.size());
        for (size_t k = 0; k < planes.size(); ++k)
        {
            // The buffers start as silence at full size, so a callback that fetches no source
            // audio leaves zeros rather than samples of the slice before.
            m_Scratch[k].assign(size_t(n), 0.0f);
            list.buffers[k].numberChannels = 1;
            list.buffers[k].dataByteSize = uint32_t(n * sizeof(float));
            list.buffers[k].data = m_Scratch[k].data();
        }
        int64_t framesOut = 0;
        uint32_t flagsOut = 0;
        m_Callbacks.process(this, n, 0, list, &framesOut, &flagsOut);
        // A tap shows that it silenced the slice by setting the size of its buffers to 0. After
        // the loop the field describes the last slice of the block.
        m_LastSilenced = std::all_of(list.buffers.begin(), list.buffers.end(), [](const AudioBuffer& b) { return b.dataByteSize == 0; });
        offset += n;
    }
    m_Source = nullptr;
}

// ---------------------------------------------------------------- output

std::shared_ptr<PlayerItemVideoOutput> PlayerItemVideoOutput::Create(const Attributes& attributes)
{
    // The decoder delivers BGRA pictures and nothing here converts them, so another format is
    // refused.
    if (attributes.pixelFormat != cvstub::kPixelFormatBGRA)
        return nullptr;
    return std::shared_ptr<PlayerItemVideoOutput>(new PlayerItemVideoOutput(attributes));
}

bool PlayerItemVideoOutput::HasNewPixelBufferForItemTime(const Time& itemTime)
{
    // Declared before the lock on purpose: the mutex is then released before this reference, which
    // may be the last one, goes away and runs the item's destructor.
    std::shared_ptr<PlayerItem> item = m_Item.lock();
    if (item == nullptr || !itemTime.IsNumeric())
        return false;
    std::lock_guard<std::mutex> lock(item->m_Mutex);
    const double source = itemTime.Seconds() / item->ScaleLocked();
    // From newest to oldest, the first picture not after the asked time is the one on screen. It
    // is new only if it is later than the one last handed out.
    for (auto it = item->m_Pictures.rbegin(); it != item->m_Pictures.rend(); ++it)
        if (it->time <= source + kEpsilon)
            return it->time > item->m_LastHandedOut + kEpsilon;
    return false;
}

// Picks the picture as HasNewPixelBufferForItemTime does, but also marks it as handed out. With
// pictures at 0, 0.04 and 0.08 s and a source time of 0.05, the first call returns the one at
// 0.04; further calls return null until the source time reaches 0.08.
cvstub::PixelBuffer* PlayerItemVideoOutput::CopyPixelBufferForItemTime(const Time& itemTime, Time* displayTimeOut)
{
    std::shared_ptr<PlayerItem> item = m_Item.lock();
    if (item == nullptr || !itemTime.IsNumeric())
        return nullptr;
    std::lock_guard<std::mutex> lock(item->m_Mutex);
    const double scale = item->ScaleLocked();
    const double source = itemTime.Seconds() / scale;
    for (auto it = item->m_Pictures.rbegin(); it != item->m_Pictures.rend(); ++it)
    {
        if (it->time <= source + kEpsilon)
        {
            if (!(it->time > item->m_LastHandedOut + kEpsilon))
                return nullptr;
            item->m_LastHandedOut = it->time;
            // This reference is the caller's to release. The item keeps its own and may drop the
            // picture from the queue at any time after the mutex is released.
            it->image->Retain();
            if (displayTimeOut)
                *displayTimeOut = Time::MakeWithSeconds(it->time * scale, kCurrentTimeScale);
            return it->image;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------- item

std::shared_ptr<PlayerItem> PlayerItem::Create(std::shared_ptr<Asset> asset)
{
    if (asset == nullptr)
        return nullptr;
    return std::shared_ptr<PlayerItem>(new PlayerItem(std::move(asset), nullptr));
}

std::shared_ptr<PlayerItem> PlayerItem::Create(std::shared_ptr<Composition> composition)
{
    if (composition == nullptr || composition->GetAsset() == nullptr)
        return nullptr;
    std::shared_ptr<Asset> asset = composition->GetAsset();
    return std::shared_ptr<PlayerItem>(new PlayerItem(std::move(asset), std::move(composition)));
}

PlayerItem::PlayerItem(std::shared_ptr<Asset> asset, std::shared_ptr<Composition> composition)
    : m_Asset(std::move(asset)), m_Composition(std::move(composition)), m_Clock(GetCurrentClock())
{
    for (MediaType type : {kMediaTypeVideo, kMediaTypeAudio})
        for (const std::shared_ptr<AssetTrack>& track : m_Asset->TracksWithMediaType(type))
            m_Tracks.push_back(std::make_shared<PlayerItemTrack>(track));
    // Seconds() is 0 when the asset's duration is not numeric; Run then takes the decoder's
    // duration instead.
    m_Duration = m_Asset->Duration().Seconds();
    m_AnchorClock = m_Clock->Now();
}

PlayerItem::~PlayerItem()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Set under the mutex so that the thread cannot miss it between testing the flag and
        // starting to wait.
        m_Stopping = true;
    }
    m_Wake.notify_all();
    if (m_Thread.joinable())
        m_Thread.join();
    // The thread has ended by now, so the queue can be emptied without the mutex.
    ClearPicturesLocked();
}

void PlayerItem::Start()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // An item can become a player's current item more than once; its thread is started only the
    // first time.
    if (m_Started)
        return;
    m_Started = true;
    m_Thread = std::thread([this] { Run(); });
}

PlayerItem::Status PlayerItem::GetStatus() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Status;
}

std::string PlayerItem::GetErrorDescription() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Error;
}

void PlayerItem::ObserveStatus(std::function<void(Status)> observer)
{
    Status status;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_StatusObserver = observer;
        status = m_Status;
    }
    // Called at once with the present status, so an observer added after the clip was opened still
    // learns the outcome. The mutex is free here, so the observer may call back into the item.
    if (observer)
        observer(status);
}

std::vector<std::shared_ptr<PlayerItemTrack>> PlayerItem::Tracks() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Tracks;
}

void PlayerItem::SetAudioMix(std::shared_ptr<AudioMix> mix)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_AudioMix = std::move(mix);
}

std::shared_ptr<AudioMix> PlayerItem::GetAudioMix() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_AudioMix;
}

void PlayerItem::AddOutput(const std::shared_ptr<PlayerItemVideoOutput>& output)
{
    if (output == nullptr)
        return;
    std::lock_guard<std::mutex> lock(m_Mutex);
    // The item owns the output, but the output refers back weakly; two owning references would
    // keep both alive for good.
    output->m_Item = weak_from_this();
    m_Outputs.push_back(output);
}

void PlayerItem::RemoveOutput(const std::shared_ptr<PlayerItemVideoOutput>& output)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Outputs.erase(std::remove(m_Outputs.begin(), m_Outputs.end(), output), m_Outputs.end());
    if (output != nullptr)
        output->m_Item.reset();
}

size_t PlayerItem::OutputCount() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Outputs.size();
}

void PlayerItem::SetAudioTimePitchAlgorithm(const std::string& algorithm)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_TimePitch = algorithm;
}

std::string PlayerItem::GetAudioTimePitchAlgorithm() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_TimePitch;
}

// Item time is source time multiplied by this. A scale that is not positive becomes 1, so callers
// can divide by the result. The mutex must be held.
double PlayerItem::ScaleLocked() const
{
    const double scale = m_Composition != nullptr ? m_Composition->Scale() : 1.0;
    return scale > 0 ? scale : 1.0;
}

// The position in the clip's own time, from 0 up to the duration if that is known. With an anchor
// of 3 s, 2 s passed on the clock, rate 1 and scale 2, the source is at 4 s; in item time that is
// a move from 6 to 8 s.
double PlayerItem::SourceTimeLocked() const
{
    double source = m_AnchorSource + (m_Clock->Now() - m_AnchorClock) * double(m_Rate) / ScaleLocked();
    if (m_Duration > 0)
        source = std::min(source, m_Duration);
    return std::max(0.0, source);
}

// Makes sourceTime the position as of now. Both anchor values must change together, so the mutex
// must be held.
void PlayerItem::Reanchor(double sourceTime)
{
    m_AnchorSource = sourceTime;
    m_AnchorClock = m_Clock->Now();
}

Time PlayerItem::Duration() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Status != kStatusReadyToPlay)
        return Time::Indefinite();
    return Time::MakeWithSeconds(m_Duration * ScaleLocked(), kCurrentTimeScale);
}

Time PlayerItem::CurrentTime() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return Time::MakeWithSeconds(SourceTimeLocked() * ScaleLocked(), kCurrentTimeScale);
}

void PlayerItem::SeekToTime(const Time& time, const Time& toleranceBefore, const Time& toleranceAfter,
                            std::function<void(bool)> completion)
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const double scale = ScaleLocked();
        PendingSeek seek;
        // Seeks are queued in source time. A target that is not numeric means the start, and a
        // tolerance that is negative or not numeric means 0.
        seek.target = time.IsNumeric() ? time.Seconds() / scale : 0.0;
        seek.before = toleranceBefore.IsNumeric() ? std::max(0.0, toleranceBefore.Seconds() / scale) : 0.0;
        seek.after = toleranceAfter.IsNumeric() ? std::max(0.0, toleranceAfter.Seconds() / scale) : 0.0;
        seek.completion = std::move(completion);
        m_Seeks.push_back(std::move(seek));
    }
    m_Wake.notify_all();
}

bool PlayerItem::CanStepForward() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Status != kStatusReadyToPlay)
        return false;
    // Until the decoder reaches its end another picture may still come, so the answer is yes.
    // After that, only a queued picture later than the position counts.
    if (!m_DecoderEnded)
        return true;
    const double source = SourceTimeLocked();
    return !m_Pictures.empty() && m_Pictures.back().time > source + kEpsilon;
}

void PlayerItem::StepByCount(int count)
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (count > 0)
            m_Steps += count;
    }
    m_Wake.notify_all();
}

void PlayerItem::SetRate(float rate)
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Fixes the position reached at the old rate first. Without this, 10 s played at rate 1
        // would turn into 20 s on switching to rate 2.
        Reanchor(SourceTimeLocked());
        m_Rate = std::isfinite(rate) ? rate : 0.0f;
    }
    m_Wake.notify_all();
}

float PlayerItem::GetRate() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Rate;
}

void PlayerItem::SetEndAction(EndAction action)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_EndAction = action;
}

void PlayerItem::ClearPicturesLocked()
{
    for (Picture& picture : m_Pictures)
        picture.image->Release();
    m_Pictures.clear();
}

// Turns on decoding just for the enabled audio tracks that a tap of the mix listens to; other
// audio would be decoded for nothing. It runs on the item's thread, the one using the decoder, and
// is repeated on each pass so that a new mix or a disabled track takes effect.
void PlayerItem::UpdateAudioDecodingLocked()
{
    for (const std::shared_ptr<PlayerItemTrack>& track : m_Tracks)
    {
        const AssetTrack& asset = *track->GetAssetTrack();
        if (asset.mediaType != kMediaTypeAudio)
            continue;
        bool tapped = false;
        if (m_AudioMix != nullptr && track->IsEnabled())
            for (const AudioMixInputParameters& parameters : m_AudioMix->inputParameters)
                tapped = tapped || (parameters.trackID == asset.trackID && parameters.audioTapProcessor != nullptr);
        m_Decoder->SetAudioTrackDecoding(asset.typeIndex, tapped);
    }
}

void PlayerItem::PrepareTapsLocked(std::unique_lock<std::mutex>& lock)
{
    if (m_PreparedMix == m_AudioMix)
        return;
    // Noted before the mutex is dropped, so the same mix is not prepared again on the next pass.
    m_PreparedMix = m_AudioMix;
    if (m_AudioMix == nullptr)
        return;
    // The taps are copied out as owning references, so they survive a change of mix while their
    // callbacks run without the mutex.
    std::vector<std::pair<std::shared_ptr<AudioProcessingTap>, FormatDescription>> taps;
    for (const AudioMixInputParameters& parameters : m_AudioMix->inputParameters)
    {
        if (parameters.audioTapProcessor == nullptr)
            continue;
        for (const std::shared_ptr<PlayerItemTrack>& track : m_Tracks)
        {
            const AssetTrack& asset = *track->GetAssetTrack();
            if (asset.mediaType == kMediaTypeAudio && asset.trackID == parameters.trackID && !asset.formatDescriptions.empty())
                taps.emplace_back(parameters.audioTapProcessor, asset.formatDescriptions.front());
        }
    }
    lock.unlock();
    for (auto& [tap, format] : taps)
        tap->Prepare(format.sampleRate, uint32_t(format.channelsPerFrame));
    lock.lock();
}

// Fetches one frame and files it; the answer is false once the decoder has ended or failed. The
// mutex is released on the way, so callers must read queue, position and rate afresh afterwards.
bool PlayerItem::DecodeOne(std::unique_lock<std::mutex>& lock)
{
    MediaDecoder::Frame frame;
    lock.unlock();
    m_Decoder->Next(frame);
    lock.lock();
    switch (frame.kind)
    {
        case MediaDecoder::kFrameVideo:
            m_Pictures.push_back(Picture{frame.time, frame.duration, frame.TakeImage()});
            // A picture extends a duration that was given too short. One at 2 s lasting 0.04 s
            // makes it at least 2.02 s, so the position, which is held at the duration, can still
            // reach that picture.
            m_Duration = std::max(m_Duration, frame.time + frame.duration * 0.5);
            // Run stops asking for more at kMaxPictures, but seeking and stepping decode without
            // that test; this is the limit for them.
            while (m_Pictures.size() > kMaxPictures * 2)
            {
                m_Pictures.front().image->Release();
                m_Pictures.pop_front();
            }
            return true;
        case MediaDecoder::kFrameAudio:
        {
            std::shared_ptr<AudioProcessingTap> tap;
            double rate = 0;
            for (const std::shared_ptr<PlayerItemTrack>& track : m_Tracks)
            {
                const AssetTrack& asset = *track->GetAssetTrack();
                if (asset.mediaType != kMediaTypeAudio || asset.typeIndex != frame.audioTrack || !track->IsEnabled())
                    continue;
                rate = asset.formatDescriptions.empty() ? 0 : asset.formatDescriptions.front().sampleRate;
                if (m_AudioMix != nullptr)
                    for (const AudioMixInputParameters& parameters : m_AudioMix->inputParameters)
                        if (parameters.trackID == asset.trackID && parameters.audioTapProcessor != nullptr)
                            tap = parameters.audioTapProcessor;
            }
            if (tap != nullptr && rate > 0)
            {
                TimeRange range{Time::MakeWithSeconds(frame.time, int32_t(rate)), Time::Make(frame.frameCount, int32_t(rate))};
                // The tap runs client code, so the mutex is released; the local reference keeps
                // the tap alive if the mix is replaced meanwhile.
                lock.unlock();
                tap->Deliver(frame.planes, frame.frameCount, rate, range);
                lock.lock();
            }
            return true;
        }
        case MediaDecoder::kFrameError:
        {
            // Treated as the end of decoding as well, so Run asks for no further frames until a
            // seek clears the flag.
            m_DecoderEnded = true;
            Notification failed{kItemFailedToPlayToEndTimeNotification, this, 0, "The clip could not be decoded."};
            lock.unlock();
            NotificationCenter::Default().Post(failed);
            lock.lock();
            return false;
        }
        case MediaDecoder::kFrameEnd:
            m_DecoderEnded = true;
            return false;
    }
    return false;
}

void PlayerItem::DoSeek(std::unique_lock<std::mutex>& lock, PendingSeek seek)
{
    const double target = std::clamp(seek.target, 0.0, m_Duration > 0 ? m_Duration : seek.target);
    ClearPicturesLocked();
    // Lower than the time of a picture at 0, so after a seek, also a backward one, the picture at
    // the target counts as new.
    m_LastHandedOut = -1;
    lock.unlock();
    m_Decoder->Seek(std::max(0.0, target - seek.before));
    lock.lock();
    m_DecoderEnded = false;
    m_EndPosted = false;
    // Decode up to the picture on screen at the target; the ones before it
    // are dropped as they come.
    while (!m_Stopping && !m_DecoderEnded)
    {
        // Stops once the newest picture lasts beyond the target. With a target of 1 s and pictures
        // 0.04 s apart, the one at 0.96 ends at 1 and is not enough; the one at 1 is. A picture
        // without a duration must itself lie after the target.
        if (!m_Pictures.empty() && m_Pictures.back().time + std::max(m_Pictures.back().duration, kEpsilon) > target + kEpsilon)
            break;
        DecodeOne(lock);
        // At least one picture stays, so a target beyond the last picture still shows that last
        // one.
        while (m_Pictures.size() >= 2 && m_Pictures[1].time <= target + kEpsilon)
        {
            m_Pictures.front().image->Release();
            m_Pictures.pop_front();
        }
    }
    // Anchored only after decoding, so the time spent on it does not count as playing time.
    Reanchor(target);
    lock.unlock();
    if (seek.completion)
        seek.completion(true);
    lock.lock();
}

void PlayerItem::Run()
{
    std::string error;
    // Opened without the mutex, so callers asking for status or time are not held up by a slow
    // clip.
    std::unique_ptr<MediaDecoder> decoder = m_Asset->OpenDecoder(&error);
    std::function<void(Status)> observer;
    Status status;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (decoder == nullptr)
        {
            m_Status = kStatusFailed;
            m_Error = error.empty() ? "The clip could not be opened." : error;
        }
        else
        {
            m_Decoder = std::move(decoder);
            if (m_Duration <= 0)
                m_Duration = m_Decoder->DurationSeconds();
            m_Status = kStatusReadyToPlay;
        }
        observer = m_StatusObserver;
        status = m_Status;
    }
    if (observer)
        observer(status);

    std::unique_lock<std::mutex> lock(m_Mutex);
    while (!m_Stopping)
    {
        m_Iterations.fetch_add(1, std::memory_order_acq_rel);
        if (m_Decoder == nullptr)
        {
            // Without a decoder there is nothing to play, but the thread stays until the
            // destructor ends it.
            m_Wake.wait(lock, [this] { return m_Stopping; });
            break;
        }
        if (!m_Seeks.empty())
        {
            std::vector<PendingSeek> seeks;
            // Only the newest seek is carried out; the earlier ones are told false. Swapping the
            // list out first lets a completion queue another seek, which the next pass picks up.
            seeks.swap(m_Seeks);
            for (size_t i = 0; i + 1 < seeks.size(); ++i)
            {
                lock.unlock();
                if (seeks[i].completion)
                    seeks[i].completion(false);
                lock.lock();
            }
            DoSeek(lock, std::move(seeks.back()));
            continue;
        }
        PrepareTapsLocked(lock);
        UpdateAudioDecodingLocked();
        const double source = SourceTimeLocked();
        // The front picture stays until its successor is due, as it is the one on screen. At 0.09
        // s, a queue of 0, 0.04, 0.08 and 0.12 shrinks to 0.08 and 0.12.
        while (m_Pictures.size() >= 2 && m_Pictures[1].time <= source + kEpsilon)
        {
            m_Pictures.front().image->Release();
            m_Pictures.pop_front();
        }
        if (m_Steps > 0)
        {
            // Stepping is for a paused item; steps asked for while it plays are dropped.
            if (m_Rate != 0)
                m_Steps = 0;
            else
            {
                auto next = std::find_if(m_Pictures.begin(), m_Pictures.end(), [&](const Picture& p) { return p.time > source + kEpsilon; });
                if (next != m_Pictures.end())
                {
                    // A step moves the anchor to the next picture's time. If none is queued, one
                    // more frame is decoded and the pass repeated, since that frame may be audio;
                    // at the end of the clip the remaining steps are dropped.
                    Reanchor(next->time);
                    --m_Steps;
                    continue;
                }
                if (!m_DecoderEnded)
                {
                    DecodeOne(lock);
                    continue;
                }
                m_Steps = 0;
            }
        }
        if (m_DecoderEnded && m_Rate != 0 && !m_EndPosted && source >= m_Duration - kEpsilon)
        {
            // Set before the mutex is released, so the end is announced once; a seek allows it
            // again. With kEndActionNone the rate stays as it is, while the position remains held
            // at the duration.
            m_EndPosted = true;
            if (m_EndAction != kEndActionNone)
            {
                Reanchor(m_Duration);
                m_Rate = 0;
            }
            Notification end{kItemDidPlayToEndTimeNotification, this, 0, std::string()};
            lock.unlock();
            NotificationCenter::Default().Post(end);
            lock.lock();
            continue;
        }
        // Both limits matter: with pictures 0.04 s apart the look-ahead stops at about six, while
        // at 120 a second the count of 12 is reached after 0.1 s.
        const bool wantMore = !m_DecoderEnded && m_Pictures.size() < kMaxPictures &&
                              (m_Pictures.empty() || m_Pictures.back().time < source + kLookaheadSeconds);
        if (wantMore)
        {
            DecodeOne(lock);
            continue;
        }
        // The position moves with the clock and nobody signals that, so the thread also wakes by
        // itself to find due pictures and the end.
        m_Wake.wait_for(lock, std::chrono::milliseconds(2));
    }
}

// ---------------------------------------------------------------- player

std::shared_ptr<Player> Player::Create(std::shared_ptr<PlayerItem> item)
{
    std::shared_ptr<Player> player(new Player());
    player->ReplaceCurrentItem(std::move(item));
    return player;
}

std::shared_ptr<PlayerItem> Player::CurrentItem() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Item;
}

void Player::ReplaceCurrentItem(std::shared_ptr<PlayerItem> item)
{
    std::function<void(const std::shared_ptr<PlayerItem>&)> observer;
    std::shared_ptr<PlayerItem> previous;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (item == m_Item)
            return;
        // Keeps the old item alive until the player's mutex is released. Its destructor joins the
        // item's thread, which might be inside a callback that is waiting for this mutex.
        previous = m_Item;
        m_Item = item;
        observer = m_ItemObserver;
        if (item != nullptr)
        {
            // End action and rate are set before Start, so the thread's first pass already sees
            // them. The item's mutex is taken inside the player's here; keep to that order.
            item->SetEndAction(m_EndAction);
            item->SetRate(m_Rate);
            item->Start();
        }
    }
    if (previous != nullptr)
        previous->SetRate(0.0f);
    if (observer)
        observer(item);
}

void Player::ObserveCurrentItem(std::function<void(const std::shared_ptr<PlayerItem>&)> observer)
{
    std::shared_ptr<PlayerItem> item;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_ItemObserver = observer;
        item = m_Item;
    }
    if (observer)
        observer(item);
}

float Player::Rate() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // The item sets its own rate to 0 when it stops at its end, while m_Rate keeps the last rate
    // asked for, which the next item will get.
    return m_Item != nullptr ? m_Item->GetRate() : m_Rate;
}

void Player::SetRate(float rate)
{
    std::shared_ptr<PlayerItem> item;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Rate = rate;
        item = m_Item;
    }
    if (item != nullptr)
        item->SetRate(rate);
}

void Player::SetActionAtItemEnd(PlayerItem::EndAction action)
{
    std::shared_ptr<PlayerItem> item;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_EndAction = action;
        item = m_Item;
    }
    if (item != nullptr)
        item->SetEndAction(action);
}

PlayerItem::EndAction Player::GetActionAtItemEnd() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_EndAction;
}

Time Player::CurrentTime() const
{
    std::shared_ptr<PlayerItem> item = CurrentItem();
    return item != nullptr ? item->CurrentTime() : Time::Zero();
}

void Player::SeekToTime(const Time& time, const Time& toleranceBefore, const Time& toleranceAfter,
                        std::function<void(bool)> completion)
{
    std::shared_ptr<PlayerItem> item = CurrentItem();
    if (item == nullptr)
    {
        // Without an item the completion is called at once on the caller's thread; otherwise it
        // runs later on the item's thread.
        if (completion)
            completion(false);
        return;
    }
    item->SeekToTime(time, toleranceBefore, toleranceAfter, std::move(completion));
}
}
