/*
 * Passes frames from a reader to the provider on a worker thread, one per request. Feed raises
 * m_Requested and sleeps; Run wakes, lowers it, does the slow work in FeedOne without holding the
 * lock, then stores the record and raises m_Done for Feed to consume. m_Lock guards the three
 * flags and m_Result, and one condition variable carries the wake-ups in both directions.
 */
#include "Tools/TryOn/FrameFeeder.h"

#include "FaceBridge/FrameProvider/FrameProvider.h"
#include "FaceBridge/Image/Image.h"
#include "FaceCore/TestSupport/FrameFormats.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <exception>
#include <utility>
#include <vector>

namespace tryon
{
int CameraFormatForLayout(int layout)
{
    using KalethSDK::KalethTracker;
    switch (layout)
    {
        case KalethTracker::RGB: return VadUV::RGB;
        case KalethTracker::BGR: return VadUV::BGR;
        case KalethTracker::LUMINANCE: return VadUV::LUMINANCE;
        case KalethTracker::RGBA: return VadUV::RGBA;
        case KalethTracker::BGRA: return VadUV::BGRA;
        case kLayoutNV12: return VadUV::Y_UV;
        case kLayoutI420: return VadUV::Y_U_V;
        default: return 0;
    }
}

int LayoutFromName(const std::string& name)
{
    std::string upper = name;
    // The cast matters because toupper is undefined for negative values, which a plain char can
    // hold for non-ASCII text.
    for (char& c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    if (upper == "NV12")
        return kLayoutNV12;
    if (upper == "I420")
        return kLayoutI420;
    return TrackerTools::FormatFromName(name);
}

const char* LayoutName(int layout)
{
    if (layout == kLayoutNV12)
        return "NV12";
    if (layout == kLayoutI420)
        return "I420";
    return TrackerTools::FormatName(layout);
}

FrameFeeder::FrameFeeder(tools::FrameReader reader, int layout, fpr::FrameProvider& provider)
    : m_Reader(std::move(reader)), m_Layout(layout), m_Provider(provider), m_WasLockStep(provider.IsLockStep())
{
    // Set before the thread exists, so even the first frame is added in lock-step.
    m_Provider.SetLockStep(true);
    m_Thread = std::thread([this] { Run(); });
}

FrameFeeder::~FrameFeeder()
{
    // The thread is joined before the earlier mode is restored, so the mode cannot change while a
    // frame is in progress.
    Stop();
    m_Provider.SetLockStep(m_WasLockStep);
}

void FrameFeeder::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Stopping = true;
    }
    // Wakes both a waiting Run and a waiting Feed. Run tests m_Stopping only between frames, so
    // the join lasts until a frame in progress is finished. The joinable test lets the destructor
    // call Stop again after an explicit one.
    m_Changed.notify_all();
    if (m_Thread.joinable())
        m_Thread.join();
}

FedFrame FrameFeeder::Feed()
{
    std::unique_lock<std::mutex> lock(m_Lock);
    if (m_Stopping)
        return FedFrame();
    m_Requested = true;
    m_Done = false;
    m_Changed.notify_all();
    // The wait releases the lock, which lets Run take the request. The predicate also filters out
    // Feed's own notification and spurious wake-ups.
    m_Changed.wait(lock, [this] { return m_Done || m_Stopping; });
    // A record completed before the stop is still delivered; only a wait ended by the stop alone
    // gives an empty one.
    if (!m_Done)
        return FedFrame();
    m_Done = false;
    return std::move(m_Result);
}

void FrameFeeder::Run()
{
    for (;;)
    {
        {
            std::unique_lock<std::mutex> lock(m_Lock);
            m_Changed.wait(lock, [this] { return m_Requested || m_Stopping; });
            if (m_Stopping)
                return;
            m_Requested = false;
        }
        FedFrame frame;
        // The result is false for a refused frame as well as at the end of input; a refused frame
        // still carries its name and pixels.
        frame.valid = FeedOne(frame);
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            m_Result = std::move(frame);
            m_Done = true;
        }
        m_Changed.notify_all();
    }
}

bool FrameFeeder::FeedOne(FedFrame& out)
{
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    std::vector<std::string> skipped;
    if (!m_Reader.Next(out.bgr, out.name, &skipped))
        return false;
    for (const std::string& file : skipped)
        std::fprintf(stderr, "tavrin-tryon: cannot read %s, skipped\n", file.c_str());
    const bool planar = m_Layout == kLayoutNV12 || m_Layout == kLayoutI420;
    // Each chroma sample covers a 2 x 2 block of pixels, so an odd width or height would leave
    // part of a block over.
    if (planar && (out.bgr.cols % 2 != 0 || out.bgr.rows % 2 != 0))
    {
        std::fprintf(stderr, "tavrin-tryon: frame %s refused: %s needs an even size\n", out.name.c_str(),
                     LayoutName(m_Layout));
        return false;
    }
    if (planar)
    {
        // Y (rows x cols), then U and V (each rows/2 x cols/2), one block.
        cv::cvtColor(out.bgr, m_Converted, cv::COLOR_BGR2YUV_I420);
        if (m_Layout == kLayoutNV12)
        {
            // For a 4 x 2 frame, luma is 8 and chroma 2: U occupies bytes 8-9 and V bytes 10-11,
            // and the loop writes U0 V0 U1 V1.
            const size_t luma = size_t(out.bgr.cols) * size_t(out.bgr.rows), chroma = luma / 4;
            m_Interleaved.resize(chroma * 2);
            const uint8_t* u = m_Converted.data + luma;
            const uint8_t* v = u + chroma;
            for (size_t i = 0; i < chroma; ++i)
            {
                m_Interleaved[2 * i] = u[i];
                m_Interleaved[2 * i + 1] = v[i];
            }
        }
    }
    else
        TrackerTools::ConvertFromBgr(out.bgr, m_Layout, m_Converted);
    // The planes are passed as bare pointers without a row stride, so rows must follow each other
    // without padding.
    if (!m_Converted.isContinuous())
        m_Converted = m_Converted.clone();
    try
    {
        // A planar conversion stacks chroma under luma, making a 640 x 480 frame a matrix of 720
        // rows; the picture's size must therefore come from the source.
        const int width = planar ? out.bgr.cols : m_Converted.cols;
        const int height = planar ? out.bgr.rows : m_Converted.rows;
        const size_t luma = size_t(width) * size_t(height);
        void* planes[3] = {m_Converted.data, nullptr, nullptr};
        if (m_Layout == kLayoutNV12)
            planes[1] = m_Interleaved.data();
        else if (m_Layout == kLayoutI420)
        {
            planes[1] = m_Converted.data + luma;
            planes[2] = m_Converted.data + luma + luma / 4;
        }
        VadUV::Image image(width, height, VadUV::EFormat(CameraFormatForLayout(m_Layout)), planes);
        out.frameId = m_Provider.AddFrame(std::move(image));
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "tavrin-tryon: frame %s refused: %s\n", out.name.c_str(), error.what());
        return false;
    }
    const auto t1 = Clock::now();
    // Waits until every observer released the frame: the tracker is done
    // with it (the frame stays with the tracker's snapshot).
    m_Provider.Clear();
    const auto t2 = Clock::now();
    out.feedMs = std::chrono::duration<double, std::milli>(t1 - t0).count();
    out.trackMs = std::chrono::duration<double, std::milli>(t2 - t1).count();
    return true;
}
} // namespace tryon
