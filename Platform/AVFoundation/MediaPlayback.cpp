/*
 * Plays and reads video with OpenCV's FFmpeg back end behind asset, item, player and reader
 * classes. An Asset opens its source once on the main run loop and records track, duration or
 * error; a PlayerItem takes its status from that result. The Player decodes nothing: it computes
 * its position from the run loop's clock and schedules a notification for the end. Frames come
 * from a separate path, where an AssetReader opens the file again and its one output hands out
 * decoded BGRA frames in order. Reader and output point at each other without ownership, so each
 * clears the other's pointer when destroyed.
 */
#include "Platform/AVFoundation/MediaPlayback.h"

#include "Platform/CoreVideo/CoreVideo.h"
#include "Platform/UIKit/NotificationCenter.h"
#include "Platform/UIKit/RunLoop.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace avf
{
namespace
{
    // 600 ticks a second divides evenly by 24, 25, 30 and 60, so frames at those rates fall on
    // whole ticks: 20 ticks each at 30 fps.
    constexpr int32_t kTimescale = 600;
    // One decoder for files and streams alike: trying every back end on a
    // file none can read would also probe cameras and other devices.
    constexpr int kBackend = cv::CAP_FFMPEG;
    // Frames of a track are at most this many pixels (a corrupt header must
    // not ask for gigabytes).
    constexpr double kMaxFramePixels = 8192.0 * 8192.0;

    std::string Lower(std::string s)
    {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        return s;
    }

    // Files are opened by plain path, streams by their whole URL.
    std::string CaptureSource(const URL& url) { return url.IsFileURL() ? url.path : url.absoluteString; }

    std::shared_ptr<Error> MakeError(long code, const std::string& description, const std::string& reason)
    {
        auto e = std::make_shared<Error>();
        e->code = code;
        e->localizedDescription = description;
        e->localizedFailureReason = reason;
        return e;
    }
} // namespace

// Rounds to the nearest tick, so 1.5 s at 600 becomes 900. A NaN, an infinity or a timescale of 0
// or less gives a default Time.
Time Time::FromSeconds(double seconds, int32_t timescale)
{
    if (!std::isfinite(seconds) || timescale <= 0)
        return Time{};
    return Make(int64_t(std::llround(seconds * timescale)), timescale);
}

// An invalid time sorts before a valid one, and two invalid times are equal. The
// cross-multiplication relies on positive timescales: 1/2 against 300/600 compares 600 with 600,
// so they are equal.
int CompareTimes(const Time& a, const Time& b)
{
    if (!a.IsValid() || !b.IsValid())
        return a.IsValid() == b.IsValid() ? 0 : (a.IsValid() ? 1 : -1);
    // Cross-multiplied in 128 bits: no rounding, no overflow.
    const __int128 l = __int128(a.value) * b.timescale;
    const __int128 r = __int128(b.value) * a.timescale;
    return l < r ? -1 : (l > r ? 1 : 0);
}

URL URL::FileURLWithPath(const std::string& path)
{
    return URL{"file://" + path, "file", path};
}

std::optional<URL> URL::Parse(const std::string& text)
{
    const size_t sep = text.find("://");
    if (sep == std::string::npos || sep == 0)
        return std::nullopt;
    URL url;
    url.absoluteString = text;
    url.scheme = Lower(text.substr(0, sep));
    if (url.IsFileURL())
    {
        // "file://host/path" or "file:///path": the path starts at the
        // first slash after the scheme.
        const size_t slash = text.find('/', sep + 3);
        url.path = slash == std::string::npos ? std::string() : text.substr(slash);
    }
    return url;
}

// Compares exactly, so the scheme must be in lower case, as Parse and FileURLWithPath leave it.
bool IsPlayableScheme(const std::string& scheme)
{
    return scheme == "file" || scheme == "http" || scheme == "https";
}

// ---- assets ----

std::shared_ptr<Asset> Asset::Create(const URL& url)
{
    if (url.absoluteString.empty())
        return nullptr;
    return std::shared_ptr<Asset>(new Asset(url));
}

// Runs once. The flag is set before anything can fail, so a failed load is final and is not tried
// again.
void Asset::Load()
{
    if (m_Loaded)
        return;
    m_Loaded = true;
    if (!IsPlayableScheme(m_URL.scheme) || (m_URL.IsFileURL() && m_URL.path.empty()))
    {
        // StatusOfValue looks for this code to report "tracks" as failed, so the two must change
        // together.
        m_Error = MakeError(-11828, "Cannot Open", "This media format is not supported.");
        return;
    }
    // The overload with an error code does not throw; a path that cannot be queried counts as no
    // regular file.
    std::error_code ec;
    if (m_URL.IsFileURL() && !std::filesystem::is_regular_file(m_URL.path, ec))
    {
        m_Error = MakeError(-11829, "Cannot Open", "The file does not exist.");
        return;
    }
    cv::VideoCapture capture;
    try
    {
        capture.open(CaptureSource(m_URL), kBackend);
    }
    catch (const cv::Exception&)
    {
    }
    // A throwing open and a quiet failure both end here, so the exception itself needs no
    // handling.
    if (!capture.isOpened())
    {
        m_Error = MakeError(-11829, "Cannot Open", "The file could not be opened.");
        return;
    }
    VideoTrack track;
    track.naturalWidth = capture.get(cv::CAP_PROP_FRAME_WIDTH);
    track.naturalHeight = capture.get(cv::CAP_PROP_FRAME_HEIGHT);
    track.nominalFrameRate = capture.get(cv::CAP_PROP_FPS);
    track.frameCount = int64_t(std::max(0.0, capture.get(cv::CAP_PROP_FRAME_COUNT)));
    // Written as a negated comparison so that NaN is caught as well. The rate is a divisor for the
    // duration and the frame times, so it must be above zero.
    if (!(track.nominalFrameRate > 0.0) || !std::isfinite(track.nominalFrameRate))
        track.nominalFrameRate = 30.0;
    // The limit is 67,108,864 pixels, or 256 MiB at four bytes each; 16384 x 4096 just passes.
    if (track.naturalWidth >= 1 && track.naturalHeight >= 1 && track.naturalWidth * track.naturalHeight <= kMaxFramePixels)
    {
        m_VideoTracks.push_back(track);
        m_Playable = true;
        // 90 frames at 30 fps last 3 s, stored as 1800 ticks.
        m_Duration = Time::FromSeconds(double(track.frameCount) / track.nominalFrameRate, kTimescale);
    }
    else
        m_Error = MakeError(-11829, "Cannot Open", "The file has no readable video track.");
}

// The list of keys is ignored, as one load settles them all. The asset must be owned by a
// shared_ptr, or shared_from_this throws; the captured pointer keeps it alive until the task has
// run. The completion is called after a failed load too.
void Asset::LoadValuesAsynchronously(const std::vector<std::string>&, std::function<void()> completion)
{
    std::shared_ptr<Asset> self = shared_from_this();
    uikit::RunLoop::Main().Post([self, completion = std::move(completion)] {
        self->Load();
        if (completion)
            completion();
    });
}

// Only an unsupported scheme or an empty file path reports "tracks" as failed. A missing or
// undecodable file counts as loaded, and its failure shows through IsPlayable and the item's
// status instead.
KeyValueStatus Asset::StatusOfValue(const std::string& key, std::shared_ptr<Error>* error) const
{
    if (!m_Loaded)
        return kKeyValueUnknown;
    if (key == "tracks" && m_Error && m_VideoTracks.empty() && !m_Playable && m_Error->code == -11828)
    {
        if (error != nullptr)
            *error = m_Error;
        return kKeyValueFailed;
    }
    return kKeyValueLoaded;
}

// ---- items ----

std::shared_ptr<PlayerItem> PlayerItem::Create(std::shared_ptr<Asset> asset)
{
    if (!asset)
        return nullptr;
    std::shared_ptr<PlayerItem> item(new PlayerItem(std::move(asset)));
    // The status is settled in a later turn of the run loop, which gives the caller time to attach
    // an observer. The weak pointer lets an item dropped before then simply go away.
    std::weak_ptr<PlayerItem> weak = item;
    uikit::RunLoop::Main().Post([weak] {
        if (std::shared_ptr<PlayerItem> self = weak.lock())
            self->Resolve();
    });
    return item;
}

// Leaves kUnknown once and never returns to it. This does not load the asset: if Load has not run
// by now, the item fails with -11800.
void PlayerItem::Resolve()
{
    if (m_Status != kUnknown)
        return;
    if (m_Asset->IsPlayable())
        m_Status = kReadyToPlay;
    else
    {
        m_Status = kFailed;
        m_Error = m_Asset->StatusOfValue("tracks", nullptr) == kKeyValueUnknown
                      ? MakeError(-11800, "The operation could not be completed", "The asset was not loaded.")
                      : MakeError(-11829, "Cannot Open", "The media could not be decoded.");
    }
    if (m_StatusObserver)
    {
        // A copy: the observer may remove itself.
        std::function<void(Status)> observer = m_StatusObserver;
        observer(m_Status);
    }
}

// The observer is called at once with the present status, so one attached late misses nothing.
// There is room for a single observer; a new one replaces it and an empty function removes it.
void PlayerItem::ObserveStatus(std::function<void(Status)> observer)
{
    m_StatusObserver = std::move(observer);
    if (m_StatusObserver)
    {
        std::function<void(Status)> copy = m_StatusObserver;
        copy(m_Status);
    }
}

// ---- player ----

std::shared_ptr<Player> Player::Create(std::shared_ptr<PlayerItem> item)
{
    std::shared_ptr<Player> player(new Player());
    player->m_Item = std::move(item);
    return player;
}

Player::~Player()
{
    ++m_EndGeneration;
}

// The end timer runs on this same run loop, so position and timer follow one clock.
double Player::ClockNow() const
{
    return uikit::RunLoop::Main().Now();
}

void Player::ObserveCurrentItem(std::function<void(const std::shared_ptr<PlayerItem>&)> observer)
{
    m_ItemObserver = std::move(observer);
    if (m_ItemObserver)
    {
        auto copy = m_ItemObserver;
        copy(m_Item);
    }
}

// The new item starts at 0 with the rate unchanged. The anchor has to be set before ScheduleEnd,
// which reads the current time, and the observer comes last so that it sees the finished state.
void Player::ReplaceCurrentItem(std::shared_ptr<PlayerItem> item)
{
    m_Item = std::move(item);
    m_AnchorSeconds = 0.0;
    m_AnchorClock = ClockNow();
    ScheduleEnd();
    if (m_ItemObserver)
    {
        auto copy = m_ItemObserver;
        copy(m_Item);
    }
}

// The position is not stored but derived from the last anchor: anchored at 2 s with rate 2, five
// clock seconds later it is 12 s, cut to 10 s if the item lasts that long. A negative rate stops
// at 0.
Time Player::CurrentTime() const
{
    if (!m_Item)
        return Time::Zero();
    double seconds = m_AnchorSeconds + (ClockNow() - m_AnchorClock) * double(m_Rate);
    const Time duration = m_Item->Duration();
    if (duration.IsValid())
        seconds = std::min(seconds, duration.Seconds());
    return Time::FromSeconds(std::max(0.0, seconds), kTimescale);
}

void Player::SetRate(float rate)
{
    if (!std::isfinite(rate))
        rate = 0.0f;
    // The position must be read while the old rate and anchor clock still hold. Going from rate 1
    // to 0.5 at 4 s anchors at 4, and two seconds later the time is 5, not a jump back.
    m_AnchorSeconds = CurrentTime().Seconds();
    m_AnchorClock = ClockNow();
    m_Rate = rate;
    ScheduleEnd();
}

void Player::SeekToTime(const Time& time)
{
    // An invalid time seeks to the start, and other targets are held between 0 and the duration
    // when that is known.
    double seconds = time.IsValid() ? std::max(0.0, time.Seconds()) : 0.0;
    if (m_Item && m_Item->Duration().IsValid())
        seconds = std::min(seconds, m_Item->Duration().Seconds());
    m_AnchorSeconds = seconds;
    m_AnchorClock = ClockNow();
    ScheduleEnd();
}

void Player::ScheduleEnd()
{
    // Raising the generation makes any timer posted earlier do nothing. It happens before the
    // early return, so pausing or removing the item also voids a pending end.
    const uint64_t generation = ++m_EndGeneration;
    if (!m_Item || m_Rate <= 0.0f || !m_Item->Duration().IsValid())
        return;
    // The media time left is divided by the rate: from 4 s to 10 s at rate 2 takes 3 s of clock
    // time.
    const double remaining = (m_Item->Duration().Seconds() - CurrentTime().Seconds()) / double(m_Rate);
    std::weak_ptr<Player> weak = weak_from_this();
    uikit::RunLoop::Main().PostAfter(std::max(0.0, remaining), [weak, generation] {
        std::shared_ptr<Player> self = weak.lock();
        if (!self || self->m_EndGeneration != generation || !self->m_Item)
            return;
        // At the end the player stops, as the platform's does.
        self->m_AnchorSeconds = self->m_Item->Duration().Seconds();
        self->m_AnchorClock = self->ClockNow();
        self->m_Rate = 0.0f;
        // The player is already stopped when the notification goes out, so a handler may seek or
        // restart without being overwritten. The local pointer keeps the item alive if the handler
        // replaces it.
        std::shared_ptr<PlayerItem> item = self->m_Item;
        uikit::NotificationCenter::Default().Post(kPlayerItemDidPlayToEndTimeNotification, item.get());
    });
}

// ---- reading ----

SampleBuffer::SampleBuffer(cvstub::PixelBuffer* image, Time presentationTime) : m_Image(image), m_Time(presentationTime) {}

// A sample owns one reference to its image and gives it back here.
SampleBuffer::~SampleBuffer()
{
    if (m_Image != nullptr)
        m_Image->Release();
}

// The state of one pass through the file. nextIndex counts decoded frames, skipped ones included;
// start is inclusive, end exclusive, and an invalid one sets no limit.
struct AssetReaderTrackOutput::Decoder
{
    cv::VideoCapture capture;
    int64_t nextIndex = 0;
    double fps = 30.0;
    Time end;
    Time start;
};

AssetReaderTrackOutput::AssetReaderTrackOutput(VideoTrack track, uint32_t pixelFormat) : m_Track(track), m_Format(pixelFormat) {}

AssetReaderTrackOutput::~AssetReaderTrackOutput()
{
    // Either may go first: the reader forgets an output that is gone.
    if (m_Reader != nullptr)
        m_Reader->m_Output = nullptr;
}

// Decodes until a frame falls inside the time range. Null means there is nothing more to get, and
// the reader's status tells why: completed, failed or cancelled.
std::shared_ptr<SampleBuffer> AssetReaderTrackOutput::CopyNextSampleBuffer()
{
    if (m_Reader == nullptr || m_Reader->m_Status != AssetReader::kReading || !m_Decoder)
        return nullptr;
    Decoder& d = *m_Decoder;
    for (;;)
    {
        cv::Mat frame;
        bool read = false;
        try
        {
            read = d.capture.read(frame);
        }
        catch (const cv::Exception&)
        {
            read = false;
        }
        // A decoding error cannot be told from the end of the file here; both complete the reader.
        if (!read || frame.empty())
        {
            m_Reader->m_Status = AssetReader::kCompleted;
            return nullptr;
        }
        // Computed from the index each time, so rounding does not add up: at 29.97 fps frame 100
        // is at tick 2002, where adding a rounded 20 per frame would give 2000.
        const Time pts = Time::FromSeconds(double(d.nextIndex) / d.fps, kTimescale);
        ++d.nextIndex;
        // Earlier frames are decoded and thrown away, not seeked over. With start 1 s and duration
        // 1 s at 30 fps, frames 0 to 29 are skipped, 30 to 59 delivered, and frame 60 ends the
        // reading.
        if (d.start.IsValid() && CompareTimes(pts, d.start) < 0)
            continue;
        if (d.end.IsValid() && CompareTimes(pts, d.end) >= 0)
        {
            m_Reader->m_Status = AssetReader::kCompleted;
            return nullptr;
        }
        // The size is tested again because a decoded frame need not match what the file's header
        // said.
        if (double(frame.cols) * frame.rows > kMaxFramePixels)
        {
            m_Reader->m_Status = AssetReader::kFailed;
            return nullptr;
        }
        cv::Mat bgra;
        if (frame.channels() == 3)
            cv::cvtColor(frame, bgra, cv::COLOR_BGR2BGRA);
        else if (frame.channels() == 1)
            cv::cvtColor(frame, bgra, cv::COLOR_GRAY2BGRA);
        else if (frame.channels() == 4)
            bgra = frame;
        else
        {
            m_Reader->m_Status = AssetReader::kFailed;
            return nullptr;
        }
        // The copy below counts four bytes per pixel, which holds only for 8-bit channels.
        if (bgra.depth() != CV_8U)
        {
            m_Reader->m_Status = AssetReader::kFailed;
            return nullptr;
        }
        cvstub::PixelBuffer* buffer = cvstub::PixelBuffer::Create(bgra.cols, bgra.rows, cvstub::kPixelFormatBGRA, {true, true, true});
        if (buffer == nullptr)
        {
            m_Reader->m_Status = AssetReader::kFailed;
            return nullptr;
        }
        // Copied row by row since a Mat may pad its rows, while the target is written tightly
        // packed: at 32 pixels wide, row 5 starts at byte 640.
        for (int y = 0; y < bgra.rows; ++y)
            std::memcpy(buffer->BaseAddress() + size_t(y) * size_t(bgra.cols) * 4, bgra.ptr(y), size_t(bgra.cols) * 4);
        return std::make_shared<SampleBuffer>(buffer, pts);
    }
}

// Only a local file whose asset has already loaded as playable can be read. The error pointer may
// be null and is left untouched on success.
std::unique_ptr<AssetReader> AssetReader::Create(std::shared_ptr<Asset> asset, std::shared_ptr<Error>* error)
{
    if (!asset || !asset->Url().IsFileURL() || !asset->IsPlayable())
    {
        if (error != nullptr)
            *error = MakeError(-11838, "Operation Stopped", "The asset cannot be read here.");
        return nullptr;
    }
    return std::unique_ptr<AssetReader>(new AssetReader(std::move(asset)));
}

AssetReader::~AssetReader()
{
    if (m_Output != nullptr)
    {
        m_Output->m_Reader = nullptr;
        m_Output->m_Decoder.reset();
    }
}

// A reader takes one output, before it starts and in BGRA only, and an output belongs to one
// reader at a time.
bool AssetReader::CanAddOutput(const AssetReaderTrackOutput& output) const
{
    return m_Status == kUnknown && m_Output == nullptr && output.m_Format == cvstub::kPixelFormatBGRA && output.m_Reader == nullptr;
}

// A refused output is ignored without an error; with none attached, StartReading then fails. The
// reader keeps a plain pointer and does not own the output.
void AssetReader::AddOutput(AssetReaderTrackOutput* output)
{
    if (output == nullptr || !CanAddOutput(*output))
        return;
    m_Output = output;
    output->m_Reader = this;
}

// A reader can be started only once: a second call returns false and turns the status to failed,
// even in the middle of reading.
bool AssetReader::StartReading()
{
    if (m_Status != kUnknown || m_Output == nullptr)
    {
        m_Error = MakeError(-11800, "The operation could not be completed", "The reader cannot start.");
        m_Status = kFailed;
        return false;
    }
    auto decoder = std::make_unique<AssetReaderTrackOutput::Decoder>();
    try
    {
        decoder->capture.open(m_Asset->Url().path, kBackend);
    }
    catch (const cv::Exception&)
    {
    }
    if (!decoder->capture.isOpened())
    {
        m_Error = MakeError(-11829, "Cannot Open", "The file could not be opened.");
        m_Status = kFailed;
        return false;
    }
    decoder->fps = m_Output->m_Track.nominalFrameRate > 0 ? m_Output->m_Track.nominalFrameRate : 30.0;
    decoder->start = m_Start;
    // The end needs both a valid start and a valid duration; otherwise reading goes on to the end
    // of the file.
    if (m_Start.IsValid() && m_Duration.IsValid())
        decoder->end = Time::FromSeconds(m_Start.Seconds() + m_Duration.Seconds(), kTimescale);
    m_Output->m_Decoder = std::move(decoder);
    m_Status = kReading;
    return true;
}

// A reader that has completed or failed keeps that status. The decoder is released in every case,
// so later requests for a frame return null.
void AssetReader::CancelReading()
{
    if (m_Status == kReading || m_Status == kUnknown)
        m_Status = kCancelled;
    if (m_Output != nullptr)
        m_Output->m_Decoder.reset();
}
} // namespace avf
