// The whole try-on frame as a host sees it, on the OpenGL ES device (Mesa,
// surfaceless EGL): a camera frame added to the frame provider and tracked,
// one turn of the run loop (the player loop: messages, the makeup scene's
// scripts, rendering, present into the view's layer) and the presented
// image read where the layer keeps it, with one lipstick effect created and displayed through
// the host interface. Beside it, its peer: the same frames through a bare
// face tracker of the same configuration (no bridge, no engine), so the
// engine's share of the frame shows. Counters: the frame's tracking and
// engine milliseconds, the process's CPU milliseconds a frame (cpu_ms, all
// threads) and how many cores that kept busy, the passes (cameras) it renders and the pixels they
// cover (pass_pixels, and per pixel the makeup changed), script-runtime allocations per frame after warm-up
// (counted at the runtime's object, array, box and string entry points,
// which this executable defines: Tools/TryOn/ScriptAllocationCount.h), the growth of the engine allocators' live
// blocks per frame, and the command -> OnEffectCreated and -> OnEffectDisplayed
// latencies in frames. offscreen_ms is the main thread's CPU time a frame
// in the off-screen cameras (the makeup's passes: cull, extraction, script
// camera callbacks, clears, draw submission), read around the render
// manager's "Camera.RenderOffscreen" marker, and offscreen_wall_ms the wall
// time of the same walk (it includes waiting on the rasteriser).
// page_faults is the process's minor page faults a measured frame (memory
// the system maps in at first touch: zero when every frame reuses its
// pages); gl_calls and gl_commands the OpenGL ES calls of a frame that
// draws the makeup, all and those that are not queries, counted over one
// more pass of the clip (--list-gl-calls prints the last such frame's).
//
// The frame without tracking (frame_no_track_ms) is the engine's turn
// (scripts, upload, render, present into the view's layer) plus the host's
// read of the presented image where the layer keeps it (read_ms): what the
// issue's ratios are taken of, beside the peers timed in the same process
// right after the measured frames (frame_copy_ms, cpu_peer_ms over the same
// clip; their ratios no_track_per_frame_copy and no_track_per_cpu_peer,
// and frame_per_cpu_peer for the whole frame with its tracking).
//
// The fixture clip's face comes, goes and comes back (the fixture tool's
// script: absent in its first frames and for a stretch in the middle), and
// while it is away the makeup rightly hides: those frames render the camera
// image alone. makeup_frames is the share of measured frames in which an
// off-screen pass ran, and frame_no_track_makeup_ms the no-track frame over
// those frames only, the cost of a frame that draws the makeup (its ratio
// to the CPU peer no_track_makeup_per_cpu_peer; the peer's median frame is
// one with the face, as most of the clip's are). The picture
// counters are not taken from one frame, which may be a faceless one: after
// the measured frames one more pass over the clip reads every presented
// picture against the camera frames it may show (the frame fed last, or the
// one before: a feed returns once the tracker took the frame, which it does
// only after publishing the result of the one before; the closer is the one
// shown). Over the frames whose two candidates both show the face (face_frames of them) changed_pixels,
// largest_difference, passes and pass_pixels are medians and
// changed_pixels_min the least; with makeup worn, face_frames_unchanged
// counts those presented with nothing composited and faceless_frames_changed
// the frames whose candidates all lack the face yet whose picture is not a
// camera frame (both 0 when the product is sound). --list-frames prints that
// pass frame by frame.
//
// Beside them, the CPU peer of the same picture (BM_CpuPeerFrame): each
// element's area as a polygon of the tracked points of this frame (found by
// the bare tracker before the run), filled into a mask of its box, the mask
// box-blurred, the element's colour blended through the mask inside the
// box, over a copy of the camera frame; and a plain frame copy
// (BM_FrameCopy), the peer of the camera image alone. The peer's steps are
// out of line, so the compiler cannot fold them into the loop.
//
// The camera size and the number of effects are one per process (the
// engine starts once and its view takes the screen's size): --size=WxH
// (default 640x480) and --effects=N (default 1: N lipstick effects, each
// one element with its own pipe, all displayed; 0: the camera image alone
// through the video input and the display) or --look (a full look: a
// glossy lipstick, a foundation, a blush, eye shadow, eyeliner, brows and
// mascara); --list-passes prints each run's passes (camera, depth, target,
// box) after it, --list-frames the picture pass's frames, e.g.
//   TryOnBenchmarks --size=1280x720 --effects=3
#include "FaceCore/Base/Utilities.h"
#include "FaceCore/Base/FaceData.h"
#include "FaceCore/Tracker/KalethTracker.h"
#include "FaceBridge/FrameProvider/FrameProvider.h"
#include "FaceBridge/Image/Image.h"
#include "Libraries/Plugins/iOS/Effect.h"
#include "Libraries/Plugins/iOS/FeatureTemplate.h"
#include "Libraries/Plugins/iOS/MakeUpObserver.h"
#include "Libraries/Plugins/iOS/RozaZiRadide.h"
#include "Platform/UIKit/Layer.h"
#include "Runtime/Allocator/BaseAllocator.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/Testing/GLCallRecorder.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/MeshRenderer.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/TestSupport/CommandRun.h"
#include "Runtime/Profiler/ProfilerManager.h"
#include "Runtime/Transform/Transform.h"
#include "Tools/FrameReader/FrameReader.h"
#include "Tools/TryOn/EffectArrivalObserver.h"
#include "Tools/TryOn/ScriptAllocationCount.h"
#include "Tools/TryOn/TryOnHost.h"
#include "cmake/EngineBenchmarkMain.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <ctime>
#include <numeric>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int g_Width = 640;
int g_Height = 480;
int g_Effects = 1;
bool g_Look = false;
bool g_ListPasses = false;
bool g_ListFrames = false;
bool g_ListGLCalls = false;

// The frames wait for its events: the effect created, then displayed.
using LatencyObserver = tavrin::tryon::EffectArrivalObserver;

struct World
{
    fs::path root;
    std::vector<cv::Mat> bgra; // the clip, in the layout fed
    std::vector<bool> face;    // per clip frame: the fixture drew the face
    tryon::TryOnHost host;
    std::shared_ptr<LatencyObserver> observer = std::make_shared<LatencyObserver>();
    long createLatency = -1;
    long displayLatency = -1;
    size_t next = 0;
    std::string error;
};
World* g_World = nullptr;

// The enabled cameras of one of the render manager's lists.
template <class Ids>
int EnabledCameras(const Ids& ids)
{
    int passes = 0;
    for (int32_t id : ids)
    {
        Object* object = InstanceIDToObject(id);
        if (object != nullptr && object->Is<Camera>() && static_cast<Camera*>(object)->GetEnabled())
            ++passes;
    }
    return passes;
}

// The passes a frame renders: the enabled cameras, on screen and off.
int RenderedPasses()
{
    RenderManager& manager = GetRenderManager();
    return EnabledCameras(manager.GetOnscreenCameras()) + EnabledCameras(manager.GetOffscreenCameras());
}

// The makeup's passes, the off-screen ones: none runs in a frame whose face
// is not tracked, nor with nothing worn.
int OffscreenPasses()
{
    return EnabledCameras(GetRenderManager().GetOffscreenCameras());
}

// The view pixels an on-screen camera's planes shade: each enabled plane
// under the camera the whole view, except a change plane bounded to its
// rectangles (_ChangeBounded set), which shades only _ChangeRect and
// _ChangeRect1 .. _ChangeRect7 of it (apart, one per quad of its mesh). A
// camera image laid down by the camera's base-image copy is a memory copy,
// not counted, like a combine's copy of its input.
double OnscreenPassPixels(const Camera& camera)
{
    static const ZezadoDad::FastPropertyName bounded("_ChangeBounded");
    static const ZezadoDad::FastPropertyName rects[] = {
        ZezadoDad::FastPropertyName("_ChangeRect"),  ZezadoDad::FastPropertyName("_ChangeRect1"),
        ZezadoDad::FastPropertyName("_ChangeRect2"), ZezadoDad::FastPropertyName("_ChangeRect3"),
        ZezadoDad::FastPropertyName("_ChangeRect4"), ZezadoDad::FastPropertyName("_ChangeRect5"),
        ZezadoDad::FastPropertyName("_ChangeRect6"), ZezadoDad::FastPropertyName("_ChangeRect7")};
    const double view = double(g_Width) * double(g_Height);
    double pixels = 0.0;
    const Transform* transform = camera.GetGameObject().QueryComponent<Transform>();
    for (int i = 0; transform != nullptr && i < transform->GetChildrenCount(); ++i)
    {
        const MeshRenderer* renderer = transform->GetChild(i).GetGameObject().QueryComponent<MeshRenderer>();
        if (renderer == nullptr || !renderer->GetEnabled() || !renderer->GetGameObject().IsActive())
            continue;
        Material* material = renderer->GetMaterialCount() > 0 ? static_cast<Material*>(renderer->GetMaterial(0)) : nullptr;
        if (material != nullptr && material->HasProperty(bounded) && material->GetFloat(bounded) > 0.5f &&
            material->HasProperty(rects[0]))
        {
            for (const ZezadoDad::FastPropertyName& rect : rects)
            {
                if (!material->HasProperty(rect))
                    continue;
                const ColorRGBAf r = material->GetColor(rect);
                pixels += view * double(std::max(std::clamp(r.b, 0.0f, 1.0f) - std::clamp(r.r, 0.0f, 1.0f), 0.0f)) *
                          double(std::max(std::clamp(r.a, 0.0f, 1.0f) - std::clamp(r.g, 0.0f, 1.0f), 0.0f));
            }
        }
        else
            pixels += view;
    }
    return pixels;
}

// The pixels the frame's passes covered: each enabled off-screen camera the
// box it last drew into (its whole target unless its drawing is bounded to
// an element's box), each on-screen camera the screen. A pass shades and
// clears at most these; a combine's copy of its input into its target
// before it draws its box is a memory copy, not counted.
double PassPixels()
{
    RenderManager& manager = GetRenderManager();
    double pixels = 0.0;
    for (int32_t id : manager.GetOffscreenCameras())
    {
        Object* object = InstanceIDToObject(id);
        if (object == nullptr || !object->Is<Camera>() || !static_cast<Camera*>(object)->GetEnabled())
            continue;
        const Camera& camera = *static_cast<Camera*>(object);
        const RenderTexture* target = camera.GetTargetTexture();
        if (target == nullptr)
            continue;
        const Vector4f box = camera.GetLastDrawnBox();
        pixels += double(target->GetDataWidth()) * double(target->GetDataHeight()) * double(std::max(box.z - box.x, 0.0f)) *
                  double(std::max(box.w - box.y, 0.0f));
    }
    for (int32_t id : manager.GetOnscreenCameras())
    {
        Object* object = InstanceIDToObject(id);
        if (object != nullptr && object->Is<Camera>() && static_cast<Camera*>(object)->GetEnabled())
            pixels += OnscreenPassPixels(*static_cast<Camera*>(object));
    }
    return pixels;
}

// With --list-passes, after the measured run: every enabled off-screen
// camera in render order (depth), its target's size and the pixel box its
// last render drew into, so the passes an element costs can be read off.
void ListPasses()
{
    RenderManager& manager = GetRenderManager();
    std::vector<const Camera*> cameras;
    for (int32_t id : manager.GetOffscreenCameras())
    {
        Object* object = InstanceIDToObject(id);
        if (object != nullptr && object->Is<Camera>() && static_cast<Camera*>(object)->GetEnabled())
            cameras.push_back(static_cast<Camera*>(object));
    }
    std::stable_sort(cameras.begin(), cameras.end(),
                     [](const Camera* a, const Camera* b) { return a->GetDepth() < b->GetDepth(); });
    for (const Camera* camera : cameras)
    {
        const RenderTexture* target = camera->GetTargetTexture();
        const int width = target != nullptr ? target->GetDataWidth() : 0;
        const int height = target != nullptr ? target->GetDataHeight() : 0;
        const Vector4f box = camera->GetLastDrawnBox();
        std::fprintf(stderr, "pass %7.1f %-70s %4dx%-4d box %4dx%-4d\n", double(camera->GetDepth()),
                     camera->GetGameObject().GetName(), width, height, int(std::max(box.z - box.x, 0.0f) * float(width) + 0.5f),
                     int(std::max(box.w - box.y, 0.0f) * float(height) + 0.5f));
    }
}

// Blocks the engine's allocators hold now. The engine binds its own
// allocation calls inside the library, so they cannot be counted one by one
// from here; a frame that allocates and frees within itself nets zero.
int64_t LiveEngineAllocations()
{
    MemoryManager& manager = GetMemoryManager();
    int64_t live = 0;
    for (int i = 0; i < manager.GetAllocatorCount() + 512; ++i)
        if (BaseAllocator* allocator = manager.GetAllocatorAtIndex(i))
            live += int64_t(allocator->GetNumberOfAllocations());
    return live;
}

// ---- the CPU peer ------------------------------------------------------------------------

// One element of the peer's picture: its area in one frame and its colour.
struct PeerElement
{
    std::vector<cv::Point> polygon;
    cv::Vec4b colour; // B, G, R, A as the frame holds them
    int blurRadius = 2;
};

// The elements of each clip frame, in the order they are composited.
std::vector<std::vector<PeerElement>> g_PeerElements;

// The hull of the tracked 2D points of the given groups (normalised
// coordinates, y up), in pixels.
std::vector<cv::Point> HullOf(const KalethSDK::FaceData& record, std::initializer_list<int> groups, int width, int height)
{
    std::vector<cv::Point> points;
    if (record.featurePoints2D == nullptr)
        return points;
    for (int group : groups)
        for (int index = 1; index <= KalethSDK::FDP::groupSize(group); ++index)
        {
            const KalethSDK::FeaturePoint& point = record.featurePoints2D->getFP(group, index);
            const float* p = point.pos;
            if (point.defined == 0 || !(p[0] > 0.0f && p[1] > 0.0f && p[0] < 1.0f && p[1] < 1.0f))
                continue;
            points.emplace_back(int(p[0] * float(width)), int((1.0f - p[1]) * float(height)));
        }
    std::vector<cv::Point> hull;
    if (points.size() >= 3)
        cv::convexHull(points, hull);
    return hull;
}

// Tracks each clip frame with a bare tracker and keeps the areas the peer
// fills: the lips for each lipstick, or for the look the lips (colour and
// gloss), the face, the cheeks, the eyes (shadow, liner, lashes) and the
// brows.
void FindPeerElements(World& world)
{
    const std::string config = (world.root / "fixtures" / "data" / "tracker.cfg").string();
    const std::string previousBundle = Utilities::dataBundle();
    Utilities::setDataBundle("/");
    {
        KalethSDK::KalethTracker tracker(config.c_str());
        KalethSDK::FaceData record;
        int64_t stamp = 0;
        for (const cv::Mat& frame : world.bgra)
        {
            const int* status =
                tracker.track(frame.cols, frame.rows, reinterpret_cast<const char*>(frame.data), &record,
                              KalethSDK::KalethTracker::BGRA, 0, int(frame.step), stamp, 1, frame.step * size_t(frame.rows));
            stamp += 33;
            const int w = frame.cols, h = frame.rows;
            std::vector<PeerElement> elements;
            // The record keeps the last fit's points after the face is lost:
            // the product then composites nothing, and so does its peer.
            if (status == nullptr || status[0] != 1)
            {
                g_PeerElements.push_back(std::move(elements));
                continue;
            }
            auto add = [&](std::vector<cv::Point> polygon, cv::Vec4b colour, int radius) {
                if (polygon.size() >= 3)
                    elements.push_back({std::move(polygon), colour, radius});
            };
            const cv::Vec4b red(40, 20, 190, 255);
            if (g_Look)
            {
                add(HullOf(record, {8}, w, h), red, 2);
                add(HullOf(record, {8}, w, h), cv::Vec4b(255, 255, 255, 90), 2);
                add(HullOf(record, {2, 3, 4, 5, 8, 9, 10, 11}, w, h), cv::Vec4b(150, 180, 220, 60), 5);
                add(HullOf(record, {5}, w, h), cv::Vec4b(140, 120, 230, 80), 5);
                add(HullOf(record, {3}, w, h), cv::Vec4b(110, 60, 100, 120), 2);
                add(HullOf(record, {3}, w, h), cv::Vec4b(20, 20, 20, 200), 2);
                add(HullOf(record, {4}, w, h), cv::Vec4b(40, 60, 90, 150), 2);
                add(HullOf(record, {3}, w, h), cv::Vec4b(10, 10, 10, 200), 2);
            }
            else
                for (int effect = 0; effect < g_Effects; ++effect)
                    add(HullOf(record, {8}, w, h), red, 2);
            g_PeerElements.push_back(std::move(elements));
        }
    }
    Utilities::setDataBundle(previousBundle);
}

// The camera frame into the output: the whole picture's base.
[[gnu::noinline]] void PeerCopyFrame(const cv::Mat& frame, cv::Mat& out)
{
    frame.copyTo(out);
}

// One element: polygon -> mask of its box -> box blur -> the colour blended
// through the mask inside the box. `mask` is the caller's, reused.
[[gnu::noinline]] void PeerCompositeElement(const PeerElement& element, cv::Mat& out, cv::Mat& mask)
{
    const int r = element.blurRadius;
    cv::Rect box = cv::boundingRect(element.polygon);
    box.x -= r;
    box.y -= r;
    box.width += 2 * r;
    box.height += 2 * r;
    box &= cv::Rect(0, 0, out.cols, out.rows);
    if (box.empty())
        return;
    mask.create(box.height, box.width, CV_8UC1);
    mask.setTo(0);
    const cv::Point* points = element.polygon.data();
    const int count = int(element.polygon.size());
    cv::fillPoly(mask, &points, &count, 1, cv::Scalar(255), cv::LINE_8, 0, cv::Point(-box.x, -box.y));
    cv::blur(mask, mask, cv::Size(2 * r + 1, 2 * r + 1), cv::Point(-1, -1), cv::BORDER_REPLICATE);
    const int alpha = element.colour[3];
    for (int y = 0; y < box.height; ++y)
    {
        const uint8_t* m = mask.ptr<uint8_t>(y);
        uint8_t* p = out.ptr<uint8_t>(box.y + y) + 4 * box.x;
        for (int x = 0; x < box.width; ++x, p += 4)
        {
            const int weight = m[x] * alpha / 255;
            for (int c = 0; c < 3; ++c)
                p[c] = uint8_t(p[c] + ((int(element.colour[c]) - int(p[c])) * weight + 127) / 255);
        }
    }
}

// The median ms of one peer frame over the clip (each frame once, as the
// try-on frames cycle through it): a frame copy, or with `composite` the
// whole CPU picture.
double PeerMedianMs(const World& world, bool composite)
{
    if (world.bgra.empty() || (composite && g_PeerElements.size() != world.bgra.size()))
        return 0.0;
    cv::Mat out, mask;
    std::vector<double> ms;
    for (int round = 0; round < 3; ++round)
        for (size_t frame = 0; frame < world.bgra.size(); ++frame)
        {
            const auto t0 = Clock::now();
            PeerCopyFrame(world.bgra[frame], out);
            if (composite)
                for (const PeerElement& element : g_PeerElements[frame])
                    PeerCompositeElement(element, out, mask);
            benchmark::DoNotOptimize(out.data);
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// CPU time the whole process (every thread: the rasteriser's, the
// tracker's, the engine's workers) has used, in ms. Per frame it says how
// much work a frame is whatever else the machine runs, unlike the frame's
// wall time.
double ProcessCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1.0e6;
}

// Resident memory of the process in kB.
int64_t ResidentKilobytes()
{
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r"))
    {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return int64_t(resident) * int64_t(sysconf(_SC_PAGESIZE)) / 1024;
}

// Pixels of the presented image (in its declared channel order, bottom row
// first) that differ from the camera frame (BGRA, top row first) by more
// than one level, and the largest difference.
std::pair<int64_t, int> PresentedDifference(const uikit::LayerImage& presented, const cv::Mat& frame)
{
    if (presented.width != frame.cols || presented.height != frame.rows)
        return {-1, -1};
    int64_t changed = 0;
    int largest = 0;
    for (int y = 0; y < frame.rows; ++y)
    {
        const uint8_t* in = frame.ptr<uint8_t>(y);
        const uint8_t* out = presented.pixels.data() + size_t(frame.rows - 1 - y) * size_t(frame.cols) * 4;
        const int red = presented.RedOffset(), blue = presented.BlueOffset();
        for (int x = 0; x < frame.cols; ++x, in += 4, out += 4)
        {
            const int d = std::max({std::abs(int(in[2]) - int(out[red])), std::abs(int(in[1]) - int(out[1])),
                                    std::abs(int(in[0]) - int(out[blue]))});
            largest = std::max(largest, d);
            changed += d > 1 ? 1 : 0;
        }
    }
    return {changed, largest};
}

bool Feed(World& world, double& trackMs);

// The presented pictures over one pass of the clip (see the file's notes).
struct PictureSample
{
    int64_t faceFrames = 0;
    double passes = 0.0;
    double changed = -1.0;
    double changedMin = -1.0;
    double passPixels = 0.0;
    double largest = -1.0;
    int64_t faceUnchanged = 0;
    int64_t facelessChanged = 0;
};

double Median(std::vector<double> values)
{
    if (values.empty())
        return -1.0;
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(values.size() / 2), values.end());
    return values[values.size() / 2];
}

PictureSample SamplePictures(World& world)
{
    const size_t clip = world.bgra.size();
    std::vector<double> passes, changed, passPixels, largest;
    PictureSample sample;
    for (size_t i = 0; i < clip; ++i)
    {
        double ignored = 0.0;
        Feed(world, ignored);
        world.host.Turn();
        // The candidates: fed last, and the one before.
        bool face = true, faceless = true;
        int64_t fewest = -1;
        int largestOfFewest = -1;
        size_t shown = 0;
        world.host.ReadPresentedImage([&](const uikit::LayerImage& presented) {
            for (size_t back = 1; back <= 2; ++back)
            {
                const size_t index = (world.next - back) % clip;
                face = face && world.face[index];
                faceless = faceless && !world.face[index];
                const auto [count, top] = PresentedDifference(presented, world.bgra[index]);
                if (count >= 0 && (fewest < 0 || count < fewest))
                {
                    fewest = count;
                    largestOfFewest = top;
                    shown = index;
                }
            }
        });
        const int frames = RenderedPasses();
        const double pixels = PassPixels();
        if (g_ListFrames)
            std::fprintf(stderr, "frame fed %2zu shows %2zu face %d passes %3d changed %8lld largest %3d pass_pixels %.0f\n",
                         (world.next - 1) % clip, shown, face ? 1 : faceless ? 0 : -1, frames, (long long)fewest,
                         largestOfFewest, pixels);
        if (faceless && fewest != 0)
            ++sample.facelessChanged;
        if (!face)
            continue;
        ++sample.faceFrames;
        sample.faceUnchanged += fewest == 0 ? 1 : 0;
        passes.push_back(double(frames));
        changed.push_back(double(fewest));
        passPixels.push_back(pixels);
        largest.push_back(double(largestOfFewest));
    }
    sample.passes = Median(passes);
    sample.changed = Median(changed);
    sample.changedMin = changed.empty() ? -1.0 : *std::min_element(changed.begin(), changed.end());
    sample.passPixels = Median(passPixels);
    sample.largest = Median(largest);
    return sample;
}

bool Feed(World& world, double& trackMs)
{
    const cv::Mat& frame = world.bgra[world.next++ % world.bgra.size()];
    void* planes[] = {frame.data};
    fpr::FrameProvider& provider = world.host.FrameProvider();
    const auto t0 = Clock::now();
    provider.AddFrame(VadUV::Image(frame.cols, frame.rows, VadUV::BGRA, planes));
    provider.Clear();
    trackMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    return true;
}

void SetUp()
{
    auto* world = new World();
    g_World = world;
    char pattern[] = "/tmp/tavrin-tryon-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
    {
        world->error = "no temporary folder";
        return;
    }
    world->root = pattern;
    const std::string size = std::to_string(g_Width) + "x" + std::to_string(g_Height);
    const testsupport::CommandRun made = testsupport::RunCommand(std::string(MAKE_FIXTURES) + " --frames 30 --size " + size + " " +
                                                                 testsupport::ShellQuote((world->root / "fixtures").string()));
    if (made.status != 0)
    {
        world->error = "fixtures: " + made.output;
        return;
    }
    // The fixture tool's script of the face: '#' drawn, '.' not, a frame each.
    const std::string scriptLead = "face 0 per frame (# present, . absent): ";
    const size_t script = made.output.find(scriptLead);
    for (size_t at = script == std::string::npos ? made.output.size() : script + scriptLead.size();
         at < made.output.size() && (made.output[at] == '#' || made.output[at] == '.'); ++at)
        world->face.push_back(made.output[at] == '#');
    tools::FrameReader reader;
    if (!reader.Open((world->root / "fixtures" / "clip").string(), world->error))
        return;
    cv::Mat bgr;
    std::string name;
    while (reader.Next(bgr, name))
    {
        cv::Mat bgra;
        cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
        world->bgra.push_back(bgra);
    }
    if (world->face.size() != world->bgra.size())
    {
        world->error = "the fixture tool gave no face script of the clip's " + std::to_string(world->bgra.size()) +
                       " frames: " + made.output;
        return;
    }
    FindPeerElements(*world);
    if (!tryon::LayOutApplication(world->root / "app", MAKEUP_DATA_FOLDER, world->root / "fixtures" / "data", world->error) ||
        !world->host.Start(world->root / "app", g_Width, g_Height, world->observer, world->error))
        return;

    // The lipsticks through the host interface: each created, then
    // displayed, one after the other; the latencies are the first one's.
    tavrin::RozaZiRadide& engine = world->host.Engine();
    std::shared_ptr<tavrin::FeatureTemplate> lipstick;
    for (const auto& feature : engine.GetFeatures()->GetTemplates())
        if (feature != nullptr && feature->type.value_or(std::string()) == "lipstick")
        {
            lipstick = feature;
            break;
        }
    if (lipstick == nullptr)
    {
        world->error = "no lipstick template";
        return;
    }
    // One element each: the template's first.
    if (lipstick->elements.size() > 1)
        lipstick->elements.resize(1);
    // The effects to wear, with their finishes.
    std::vector<std::pair<std::shared_ptr<tavrin::FeatureTemplate>, std::shared_ptr<tavrin::FinishTemplate>>> wear;
    if (g_Look)
    {
        std::shared_ptr<tavrin::FinishTemplate> gloss;
        for (const auto& finish : engine.GetFinishes()->GetTemplates())
            if (finish != nullptr && finish->name.value_or(std::string()) == "gloss")
                gloss = finish;
        for (const char* name : {"Classic Red", "Silk Beige", "Peach Glow", "Smoky Plum", "Midnight Liner", "Soft Brown Brows",
                                 "Volume Black"})
        {
            std::shared_ptr<tavrin::FeatureTemplate> found;
            for (const auto& feature : engine.GetFeatures()->GetTemplates())
                if (feature != nullptr && feature->name.value_or(std::string()) == name)
                    found = feature;
            if (found == nullptr)
            {
                world->error = std::string("no feature template ") + name;
                return;
            }
            wear.emplace_back(found, wear.empty() ? gloss : nullptr);
        }
    }
    else
        wear.assign(size_t(g_Effects), {lipstick, nullptr});
    double ms = 0.0;
    for (int frame = 0; frame < 3; ++frame)
    {
        Feed(*world, ms);
        world->host.Turn();
    }
    for (size_t effect = 0; effect < wear.size(); ++effect)
    {
        world->observer->created = nullptr;
        world->observer->displayed = false;
        engine.CreateMakeup(wear[effect].first, wear[effect].second);
        long created = -1, displayed = -1;
        for (long frame = 1; frame <= 10 && world->observer->created == nullptr; ++frame)
        {
            Feed(*world, ms);
            world->host.Turn();
            if (world->observer->created != nullptr)
                created = frame;
        }
        if (world->observer->created == nullptr)
        {
            world->error = "an effect was not created";
            return;
        }
        engine.DisplayMakeup(world->observer->created);
        for (long frame = 1; frame <= 10 && !world->observer->displayed; ++frame)
        {
            Feed(*world, ms);
            world->host.Turn();
            if (world->observer->displayed)
                displayed = frame;
        }
        if (effect == 0)
        {
            world->createLatency = created;
            world->displayLatency = displayed;
        }
    }
}

void TearDown()
{
    if (g_World == nullptr)
        return;
    g_World->host.Stop();
    std::error_code ignored;
    fs::remove_all(g_World->root, ignored);
    // The engine's objects stay with the process (it starts once); the
    // world's own parts are freed.
    delete g_World;
    g_World = nullptr;
}

// The process's page faults served without reading a file, all threads:
// memory the system maps in as it is first touched.
long MinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Main-thread CPU and wall time inside a profiler marker's begin/end pairs,
// while attached (a scope: it detaches when it ends).
class MarkerTimer
{
public:
    explicit MarkerTimer(const char* name)
    {
        profiling::ProfilerManager* manager = profiling::GetProfilerManagerPtr();
        m_Marker = manager != nullptr ? manager->FindMarker(name) : nullptr;
        if (m_Marker == nullptr)
            return;
        m_Node.function = &MarkerTimer::OnEvent;
        m_Node.userData = this;
        m_Node.next = nullptr;
        manager->RegisterMarkerCallback(&m_Node, m_Marker);
    }
    ~MarkerTimer()
    {
        if (m_Marker != nullptr)
            if (profiling::ProfilerManager* manager = profiling::GetProfilerManagerPtr())
                manager->UnregisterMarkerCallback(&m_Node, m_Marker);
    }
    MarkerTimer(const MarkerTimer&) = delete;
    MarkerTimer& operator=(const MarkerTimer&) = delete;

    bool Attached() const { return m_Marker != nullptr; }
    void Reset() { m_CpuMs = m_WallMs = 0.0; }
    double CpuMs() const { return m_CpuMs; }
    double WallMs() const { return m_WallMs; }

private:
    static double ThreadCpuMs()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) * 1e-6;
    }
    static void OnEvent(const profiling::Marker*, uint16_t eventType, uint16_t, const void*, void* userData)
    {
        MarkerTimer& timer = *static_cast<MarkerTimer*>(userData);
        if (eventType == profiling::kMarkerEventBegin)
        {
            timer.m_CpuBegin = ThreadCpuMs();
            timer.m_WallBegin = Clock::now();
            return;
        }
        timer.m_CpuMs += ThreadCpuMs() - timer.m_CpuBegin;
        timer.m_WallMs += std::chrono::duration<double, std::milli>(Clock::now() - timer.m_WallBegin).count();
    }

    profiling::Marker* m_Marker = nullptr;
    profiling::Marker::Callback m_Node{};
    double m_CpuBegin = 0.0;
    Clock::time_point m_WallBegin{};
    double m_CpuMs = 0.0;
    double m_WallMs = 0.0;
};

// The OpenGL ES calls of the frames that draw the makeup, over one pass of
// the clip after the measured frames (outside their times): all calls and
// those that reach the driver's command stream (no queries) a frame. With
// --list-gl-calls the calls of the last such frame are printed, in order.
struct GLCallCount
{
    double calls = 0.0;
    double commands = 0.0;
};
GLCallCount CountGLCalls(World& world)
{
    GLCallCount count;
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr || !IsGfxRendererOpenGLES(device->GetRenderer()))
        return count;
    GLCallRecorder recorder(static_cast<GfxDeviceGLES*>(device)->GetApi());
    int64_t makeupFrames = 0;
    uint64_t calls = 0, commands = 0;
    std::vector<GLCallRecorder::Call> last;
    for (size_t i = 0; i < world.bgra.size(); ++i)
    {
        double ignored = 0.0;
        recorder.Reset();
        recorder.SetLogging(g_ListGLCalls);
        Feed(world, ignored);
        world.host.Turn();
        if (OffscreenPasses() == 0)
            continue;
        ++makeupFrames;
        calls += recorder.Total();
        commands += recorder.TotalCommands();
        if (g_ListGLCalls)
            last = recorder.GetCalls();
    }
    if (makeupFrames > 0)
    {
        count.calls = double(calls) / double(makeupFrames);
        count.commands = double(commands) / double(makeupFrames);
    }
    if (g_ListGLCalls)
    {
        std::printf("GL calls of a makeup frame: %zu\n", last.size());
        for (const GLCallRecorder::Call& call : last)
            std::printf("  %s\n", call.ToString().c_str());
    }
    return count;
}

void BM_TryOnFrame(benchmark::State& state)
{
    World* world = g_World;
    if (world == nullptr || !world->error.empty())
    {
        state.SkipWithError(world != nullptr ? world->error.c_str() : "no world");
        return;
    }
    // The host's look at the frame just presented: where the layer keeps
    // it, no copy; whether a new image arrived is counted.
    uint64_t lastPresent = 0;
    int64_t unpresented = 0;
    auto readPresented = [&] {
        world->host.ReadPresentedImage([&](const uikit::LayerImage& image) {
            benchmark::DoNotOptimize(image.pixels.data());
            unpresented += image.presentCount == lastPresent ? 1 : 0;
            lastPresent = image.presentCount;
        });
    };
    // Warm-up: a pass over the clip, so every buffer reached its size.
    double trackMs = 0.0;
    for (size_t i = 0; i < world->bgra.size(); ++i)
    {
        Feed(*world, trackMs);
        world->host.Turn();
        readPresented();
    }
    unpresented = 0;
    double trackTotal = 0.0, engineTotal = 0.0, readTotal = 0.0, makeupNoTrackTotal = 0.0;
    int64_t makeupFrames = 0;
    std::vector<double> frameMs;
    frameMs.reserve(1 << 16);
    const int64_t residentBefore = ResidentKilobytes();
    const int64_t engineBefore = LiveEngineAllocations();
    const uint64_t scriptBefore = tryon::ScriptAllocations();
    const double cpuBefore = ProcessCpuMs();
    const long faultsBefore = MinorFaults();
    MarkerTimer offscreen("Camera.RenderOffscreen");
    for (auto _ : state)
    {
        const auto begin = Clock::now();
        Feed(*world, trackMs);
        trackTotal += trackMs;
        const auto t0 = Clock::now();
        world->host.Turn();
        const auto t1 = Clock::now();
        engineTotal += std::chrono::duration<double, std::milli>(t1 - t0).count();
        readPresented();
        const auto t2 = Clock::now();
        readTotal += std::chrono::duration<double, std::milli>(t2 - t1).count();
        if (frameMs.size() < frameMs.capacity())
            frameMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
        // Outside the frame's times: whether this frame drew the makeup.
        if (OffscreenPasses() > 0)
        {
            ++makeupFrames;
            makeupNoTrackTotal += std::chrono::duration<double, std::milli>(t2 - t0).count();
        }
    }
    std::sort(frameMs.begin(), frameMs.end());
    if (!frameMs.empty())
    {
        state.counters["frame_p50_ms"] = frameMs[frameMs.size() / 2];
        state.counters["frame_p95_ms"] = frameMs[std::min(frameMs.size() - 1, size_t(0.95 * double(frameMs.size() - 1) + 0.5))];
    }
    const double frames = double(state.iterations());
    state.counters["page_faults"] = double(MinorFaults() - faultsBefore) / frames;
    const double cpuMs = (ProcessCpuMs() - cpuBefore) / frames;
    state.counters["cpu_ms"] = cpuMs;
    state.counters["cores_busy"] = frameMs.empty() ? 0.0 : cpuMs / (std::accumulate(frameMs.begin(), frameMs.end(), 0.0) / double(frameMs.size()));
    state.counters["track_ms"] = trackTotal / frames;
    state.counters["engine_ms"] = engineTotal / frames;
    if (offscreen.Attached())
    {
        state.counters["offscreen_ms"] = offscreen.CpuMs() / frames;
        state.counters["offscreen_wall_ms"] = offscreen.WallMs() / frames;
    }
    state.counters["read_ms"] = readTotal / frames;
    const double noTrackMs = (engineTotal + readTotal) / frames;
    state.counters["frame_no_track_ms"] = noTrackMs;
    state.counters["makeup_frames"] = double(makeupFrames) / frames;
    state.counters["frame_no_track_makeup_ms"] = makeupFrames > 0 ? makeupNoTrackTotal / double(makeupFrames) : 0.0;
    state.counters["unpresented_frames"] = double(unpresented);
    // The peers over the same clip, in this process right after the frames.
    const double frameCopyMs = PeerMedianMs(*world, false);
    const double cpuPeerMs = PeerMedianMs(*world, true);
    state.counters["frame_copy_ms"] = frameCopyMs;
    state.counters["cpu_peer_ms"] = cpuPeerMs;
    state.counters["no_track_per_frame_copy"] = frameCopyMs > 0.0 ? noTrackMs / frameCopyMs : 0.0;
    state.counters["no_track_per_cpu_peer"] = cpuPeerMs > 0.0 ? noTrackMs / cpuPeerMs : 0.0;
    state.counters["no_track_makeup_per_cpu_peer"] =
        cpuPeerMs > 0.0 && makeupFrames > 0 ? makeupNoTrackTotal / double(makeupFrames) / cpuPeerMs : 0.0;
    const double frameMean = frameMs.empty() ? 0.0 : std::accumulate(frameMs.begin(), frameMs.end(), 0.0) / double(frameMs.size());
    state.counters["frame_per_cpu_peer"] = cpuPeerMs > 0.0 ? frameMean / cpuPeerMs : 0.0;
    state.counters["engine_live_growth"] = double(LiveEngineAllocations() - engineBefore) / frames;
    state.counters["script_allocs"] = double(tryon::ScriptAllocations() - scriptBefore) / frames;
    state.counters["resident_kb_growth"] = double(ResidentKilobytes() - residentBefore);
    const PictureSample picture = SamplePictures(*world);
    state.counters["face_frames"] = double(picture.faceFrames);
    state.counters["passes"] = picture.passes;
    state.counters["changed_pixels"] = picture.changed;
    state.counters["changed_pixels_min"] = picture.changedMin;
    state.counters["pass_pixels"] = picture.passPixels;
    state.counters["pass_pixels_per_changed"] = picture.changed > 0.0 ? picture.passPixels / picture.changed : 0.0;
    state.counters["largest_difference"] = picture.largest;
    const GLCallCount gl = CountGLCalls(*world);
    state.counters["gl_calls"] = gl.calls;
    state.counters["gl_commands"] = gl.commands;
    if (g_Look || g_Effects > 0)
    {
        state.counters["face_frames_unchanged"] = double(picture.faceUnchanged);
        state.counters["faceless_frames_changed"] = double(picture.facelessChanged);
    }
    state.counters["create_latency_frames"] = double(world->createLatency);
    state.counters["display_latency_frames"] = double(world->displayLatency);
    if (g_ListPasses)
        ListPasses();
}
BENCHMARK(BM_TryOnFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: the same frames through a bare tracker of the same
// configuration, called directly (no frame provider, no worker thread, no
// engine).
void BM_BareTracker(benchmark::State& state)
{
    World* world = g_World;
    if (world == nullptr || world->bgra.empty())
    {
        state.SkipWithError("no clip");
        return;
    }
    const std::string config = (world->root / "fixtures" / "data" / "tracker.cfg").string();
    const std::string previousBundle = Utilities::dataBundle();
    Utilities::setDataBundle("/");
    {
        KalethSDK::KalethTracker tracker(config.c_str());
        KalethSDK::FaceData record;
        int64_t stamp = 0;
        size_t index = 0;
        for (auto _ : state)
        {
            const cv::Mat& frame = world->bgra[index++ % world->bgra.size()];
            const int* status = tracker.track(frame.cols, frame.rows, reinterpret_cast<const char*>(frame.data), &record,
                                              KalethSDK::KalethTracker::BGRA, 0, int(frame.step), stamp, 1,
                                              frame.step * size_t(frame.rows));
            stamp += 33;
            benchmark::DoNotOptimize(status);
        }
    }
    Utilities::setDataBundle(previousBundle);
}
BENCHMARK(BM_BareTracker)->Unit(benchmark::kMillisecond)->UseRealTime();

// The CPU peer of the presented picture: the camera frame copied and every
// element composited inside its box, frame after frame of the clip.
void BM_CpuPeerFrame(benchmark::State& state)
{
    World* world = g_World;
    if (world == nullptr || world->bgra.empty() || g_PeerElements.size() != world->bgra.size())
    {
        state.SkipWithError("no clip");
        return;
    }
    cv::Mat out, mask;
    size_t index = 0;
    for (auto _ : state)
    {
        const size_t frame = index++ % world->bgra.size();
        PeerCopyFrame(world->bgra[frame], out);
        for (const PeerElement& element : g_PeerElements[frame])
            PeerCompositeElement(element, out, mask);
        benchmark::DoNotOptimize(out.data);
    }
    // Elements composited per frame, over the clip (a frame without a face has none).
    size_t elements = 0;
    for (const std::vector<PeerElement>& frame : g_PeerElements)
        elements += frame.size();
    state.counters["elements"] = double(elements) / double(g_PeerElements.size());
}
BENCHMARK(BM_CpuPeerFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer of the camera image alone: a frame copy.
void BM_FrameCopy(benchmark::State& state)
{
    World* world = g_World;
    if (world == nullptr || world->bgra.empty())
    {
        state.SkipWithError("no clip");
        return;
    }
    cv::Mat out;
    size_t index = 0;
    for (auto _ : state)
    {
        PeerCopyFrame(world->bgra[index++ % world->bgra.size()], out);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK(BM_FrameCopy)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

int main(int argc, char** argv)
{
    std::vector<char*> arguments;
    for (int i = 0; i < argc; ++i)
    {
        int w = 0, h = 0;
        if (std::sscanf(argv[i], "--size=%dx%d", &w, &h) == 2 && w >= 16 && h >= 16 && w <= 4096 && h <= 4096)
        {
            g_Width = w;
            g_Height = h;
            continue;
        }
        int effects = 0;
        if (std::sscanf(argv[i], "--effects=%d", &effects) == 1 && effects >= 0 && effects <= 64)
        {
            g_Effects = effects;
            continue;
        }
        if (std::string(argv[i]) == "--list-passes")
        {
            g_ListPasses = true;
            continue;
        }
        if (std::string(argv[i]) == "--list-frames")
        {
            g_ListFrames = true;
            continue;
        }
        if (std::string(argv[i]) == "--list-gl-calls")
        {
            g_ListGLCalls = true;
            continue;
        }
        if (std::string(argv[i]) == "--look")
        {
            g_Look = true;
            continue;
        }
        arguments.push_back(argv[i]);
    }
    EngineBenchmarkHooks hooks;
    hooks.setUp = &SetUp;
    hooks.tearDown = &TearDown;
    return RunEngineBenchmarks(int(arguments.size()), arguments.data(), hooks);
}
