#pragma once
// The host's camera thread: reads frames (Tools/FrameReader), converts them
// to the camera layout asked for and adds them to the frame provider, one
// frame per request of the main thread.
//
// Lock-step: Feed() asks for the next frame and returns once the frame was
// added and every observer of the provider (the face tracker) has released
// it. The feeder puts the provider in lock-step for its life, so the
// tracker releases a frame only once its result is published: the frame
// the engine renders next shows the tracking of the image just fed, on a
// quiet machine or a loaded one. The time the observers held the frame is
// reported as that frame's tracking time.
//
// Threads: Feed, Stop and the accessors run on the main thread; reading,
// converting and AddFrame run on the feeder's own thread. The feeder stops
// (and joins) in Stop or the destructor.
#include "Tools/FrameReader/FrameReader.h"

#include <opencv2/core.hpp>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fpr { class FrameProvider; }

namespace tryon
{
struct FedFrame
{
    bool valid = false;   // false: the input has ended
    std::string name;
    long frameId = -1;    // the provider's id of the frame
    double feedMs = 0.0;  // reading, converting and adding
    double trackMs = 0.0; // until the observers released the frame
    cv::Mat bgr;          // the frame as read, for comparisons and output
};

class FrameFeeder
{
public:
    // `layout`: the tracker's format code of the layout fed (RGB, BGR,
    // LUMINANCE, RGBA, BGRA), mapped onto the camera image's format, or one
    // of the planar layouts below (what phone cameras deliver; their frames
    // must have an even size). The reader must be open; the feeder takes it
    // over.
    FrameFeeder(tools::FrameReader reader, int layout, fpr::FrameProvider& provider);
    ~FrameFeeder();
    FrameFeeder(const FrameFeeder&) = delete;
    FrameFeeder& operator=(const FrameFeeder&) = delete;

    // Feeds the next frame; its record (valid = false at the end of input).
    FedFrame Feed();
    void Stop();

private:
    void Run();
    bool FeedOne(FedFrame& out);

    tools::FrameReader m_Reader;
    int m_Layout;
    fpr::FrameProvider& m_Provider;
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    bool m_Requested = false;
    bool m_Done = false;
    bool m_Stopping = false;
    bool m_WasLockStep = false;
    FedFrame m_Result;
    cv::Mat m_Converted;
    std::vector<uint8_t> m_Interleaved; // NV12's UV plane
    std::thread m_Thread;
};

// The planar camera layouts, beside the tracker's format codes: Y then
// interleaved UV (NV12), and Y, U, V (I420), chroma at half size.
constexpr int kLayoutNV12 = 100;
constexpr int kLayoutI420 = 101;

// The camera image format code for a layout; 0 when none.
int CameraFormatForLayout(int layout);
// A layout by name (the tracker's names, "NV12", "I420"; any case); -1 when
// unknown. And the name of a layout.
int LayoutFromName(const std::string& name);
const char* LayoutName(int layout);
} // namespace tryon
