// tryon-allocation-host: counts what the running product asks of the script
// collector per frame once it is warm. It starts the engine through the
// try-on host at the clip's size, wears the named effects (feature template
// names, "name:finish" for a finish; none: the camera image alone), feeds
// the clip twice over so every path the clip takes (the face coming and
// going, every buffer at its size) has run once, then counts the script
// runtime's allocations (objects, arrays, boxes, strings) over the given
// number of frames. One line per counted frame, with the passes (enabled
// cameras) it rendered, so a reader sees the makeup was in the picture,
// then the total:
//
//   frame <i>: allocations <n> passes <p>
//   allocations after warm-up: <total> in <frames> frames
//
// The first allocations after warm-up (up to 8) are written to the standard
// error stream with their call stacks.
//
//   tryon-allocation-host <engine data folder> <tracker data folder> <clip folder> <frames> [effect...]
//
// Exit status 0 when the frames ran (whatever they allocated), 2 on bad
// arguments or an engine that did not start. One engine per process.
#include "FaceBridge/FrameProvider/FrameProvider.h"
#include "FaceBridge/Image/Image.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Tools/FrameReader/FrameReader.h"
#include "Tools/TryOn/EffectArrivalObserver.h"
#include "Tools/TryOn/ScriptAllocationCount.h"
#include "Tools/TryOn/Tests/WornEffects.h"
#include "Tools/TryOn/TryOnHost.h"

#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// The cameras the last frame rendered with, on screen and off.
int EnabledCameras()
{
    RenderManager& manager = GetRenderManager();
    int cameras = 0;
    for (const auto* list : {&manager.GetOffscreenCameras(), &manager.GetOnscreenCameras()})
        for (int32_t id : *list)
            if (Object* object = InstanceIDToObject(id); object != nullptr && object->Is<Camera>() && static_cast<Camera*>(object)->GetEnabled())
                ++cameras;
    return cameras;
}
} // namespace

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    const long counted = argc >= 5 ? std::strtol(argv[4], nullptr, 10) : 0;
    if (argc < 5 || counted < 1 || counted > 100000)
    {
        std::fprintf(stderr, "usage: tryon-allocation-host <engine data> <tracker data> <clip folder> <frames> [effect...]\n");
        return 2;
    }
    std::vector<cv::Mat> frames;
    {
        tools::FrameReader reader;
        std::string error, name;
        cv::Mat bgr, bgra;
        if (!reader.Open(argv[3], error))
        {
            std::fprintf(stderr, "tryon-allocation-host: %s\n", error.c_str());
            return 2;
        }
        while (reader.Next(bgr, name))
        {
            cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
            frames.push_back(bgra.clone());
        }
    }
    if (frames.empty())
        return 2;
    char pattern[] = "/tmp/tryon-allocation-host-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return 2;
    const fs::path application = pattern;
    int status = 2;
    {
        tryon::TryOnHost host;
        auto observer = std::make_shared<tavrin::tryon::EffectArrivalObserver>();
        std::string error;
        if (!tryon::LayOutApplication(application, fs::absolute(argv[1]), fs::absolute(argv[2]), error) ||
            !host.Start(application, frames[0].cols, frames[0].rows, observer, error))
            std::fprintf(stderr, "tryon-allocation-host: %s\n", error.c_str());
        else
        {
            size_t next = 0;
            const auto feed = [&] {
                const cv::Mat& frame = frames[next++ % frames.size()];
                void* planes[] = {frame.data};
                host.FrameProvider().AddFrame(VadUV::Image(frame.cols, frame.rows, VadUV::BGRA, planes));
                host.FrameProvider().Clear();
                host.Turn();
            };
            if (!tryon::WearEffects(host.Engine(), *observer, std::vector<std::string>(argv + 5, argv + argc), feed, error))
                std::fprintf(stderr, "tryon-allocation-host: %s\n", error.c_str());
            else
            {
                for (size_t i = 0; i < 2 * frames.size(); ++i)
                    feed();
                tryon::TraceScriptAllocations(8);
                const uint64_t first = tryon::ScriptAllocations();
                for (long frame = 0; frame < counted; ++frame)
                {
                    const uint64_t before = tryon::ScriptAllocations();
                    feed();
                    const uint64_t made = tryon::ScriptAllocations() - before;
                    std::printf("frame %ld: allocations %llu passes %d\n", frame, (unsigned long long)made, EnabledCameras());
                }
                tryon::TraceScriptAllocations(0);
                std::printf("allocations after warm-up: %llu in %ld frames\n", (unsigned long long)(tryon::ScriptAllocations() - first),
                            counted);
                status = 0;
            }
            std::fflush(stdout);
            host.Stop();
        }
    }
    std::error_code ignored;
    fs::remove_all(application, ignored);
    return status;
}
