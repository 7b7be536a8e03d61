/*
 * Turns the host's address text into a number, picks the tracker's configuration path, and passes
 * camera frames from the tracker to the sink. The loop runs in stages: Start prepares the
 * controller and tracker, SetFrameProviderPointer binds the tracker, and until that has succeeded
 * Update does nothing.
 */
#include "MakeupScripts/Makeup/GameLoop.h"

#include <charconv>

namespace tavrin::makeup
{
namespace
{
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
} // namespace

// Trims white space, takes one sign, then reads digits up to the end of the text. " +42 " gives
// 42, while "+-5", "4 2" and an empty text are refused.
std::optional<int64_t> ParseProviderAddress(std::string_view text, std::string* error)
{
    while (!text.empty() && IsSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back()))
        text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-'))
    {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() == '+' || text.front() == '-')
    {
        if (error)
            *error = "the provider address is not a decimal integer";
        return std::nullopt;
    }
    // Digits are read as unsigned so that the lowest value keeps its sign.
    uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    // Tested before the range, because from_chars consumes all digits even on overflow: too many
    // digits followed by "x" count as malformed, not as out of range.
    if (ec == std::errc::invalid_argument || end != text.data() + text.size())
    {
        if (error)
            *error = "the provider address is not a decimal integer";
        return std::nullopt;
    }
    constexpr uint64_t kMax = static_cast<uint64_t>(INT64_MAX);
    // The negative side reaches one further: 9223372036854775808 is accepted only after a minus.
    if (ec == std::errc::result_out_of_range || magnitude > kMax + (negative ? 1u : 0u))
    {
        if (error)
            *error = "the provider address is outside the signed 64-bit range";
        return std::nullopt;
    }
    // That lowest value is returned directly, since its magnitude does not fit int64_t and could
    // not be negated there.
    if (negative)
        return magnitude == kMax + 1 ? INT64_MIN : -static_cast<int64_t>(magnitude);
    return static_cast<int64_t>(magnitude);
}

std::optional<std::string> ConfigFilePath(int32_t platform, std::string_view dataPath,
                                          std::string_view persistentDataPath, std::string_view streamingAssetsPath)
{
    switch (platform)
    {
        case 0: return std::string(dataPath) + "/Tracker/Config/tracker.cfg";
        case 1: return std::string(dataPath) + "/Raw/Tracker/tracker.cfg";
        case 8: return std::string("Data/Raw/Tracker/tracker.cfg");
        case 11: return std::string(persistentDataPath) + "/Tracker/tracker.cfg";
        case 17: return std::nullopt;
        default: return std::string(streamingAssetsPath) + "/Tracker/tracker.cfg";
    }
}

GameLoop::GameLoop(TrackerPort* tracker, FrameSinkPort& sink, Log log)
    : m_Tracker(tracker), m_Sink(sink), m_Log(std::move(log))
{
}

bool GameLoop::Start(const ControllerFactory& makeController, std::optional<std::string> configPath,
                     int32_t deviceType)
{
    // The controller and the shader come before the checks, so both are in place even when Start
    // returns false.
    m_Controller = makeController ? makeController() : nullptr;
    m_Sink.SetCameraViewShader(kCameraViewShader);
    if (!m_Tracker || !configPath)
    {
        if (m_Log)
            m_Log(!m_Tracker ? "GameLoop: the tracker's object was not found"
                             : "GameLoop: the face tracker is not supported on this platform");
        return false;
    }
    m_Tracker->SetConfigFile(*configPath);
    if (deviceType == kOpenGLCoreDevice && m_Log)
        m_Log("GameLoop: running on the OpenGL core renderer");
    return true;
}

bool GameLoop::SetFrameProviderPointer(std::string_view text)
{
    std::string error;
    std::optional<int64_t> address = ParseProviderAddress(text, &error);
    if (!address)
    {
        if (m_Log)
            m_Log("SetFrameProviderPointer: " + error);
        return false;
    }
    // Stored before the tracker check: without a tracker the call returns false, yet Connected()
    // turns true. A refused text leaves an earlier address and binding as they were.
    m_ProviderAddress = address;
    if (!m_Tracker)
        return false;
    m_Tracker->SetFrameProvider(*address);
    m_TrackerBound = true;
    return true;
}

void GameLoop::Update()
{
    if (!m_Tracker || !m_ProviderAddress || !m_TrackerBound)
        return;
    // Must precede IsFaceTracked, which answers for the latest UpdateData. The face state goes to
    // the controller even when no frame came.
    std::optional<TrackedFrame> frame = m_Tracker->UpdateData();
    // Before the compositing's update of this frame, so a face lost or
    // found changes the chain in the frame it happens.
    if (m_Controller)
        m_Controller->SetFaceTracked(m_Tracker->IsFaceTracked());
    if (frame)
        OnFrameInternal(*frame);
}

void GameLoop::OnFrameInternal(const TrackedFrame& frame)
{
    // A frame without a positive size leaves the sink with its previous sizes and image.
    if (frame.width <= 0 || frame.height <= 0)
        return;
    m_Sink.SetScreenSizes(frame.width, frame.height, frame.width, frame.height);
    m_Sink.SetInputImage(frame);
}
} // namespace tavrin::makeup
