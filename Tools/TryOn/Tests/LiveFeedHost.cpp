// tryon-live-host: checks on the running product, fed as a live camera
// feeds it, that the makeup is in every picture whose face is tracked and in
// none whose face is not. It starts the engine through the try-on host at
// the clip's size, wears the named effects (feature template names,
// "name:finish" for a finish), then feeds the clip round after round, one
// frame a turn, and reads each presented picture against the camera frames
// it may show.
//
// Live (the default): the provider hands a frame back once the tracker has
// copied it, and the turn renders with the newest published result. A feed
// returns only once the tracker took the frame, which it does after
// publishing the frame before, so a picture shows the frame fed last or the
// one before it; it is compared with both. With --lock-step the provider
// keeps each frame until its result is published, and a picture must show
// the frame fed last.
//
//   tryon-live-host [--lock-step] <engine data> <tracker data> <clip folder> <face script> <rounds> <effect>...
//
// <face script>: one character a clip frame, '#' where the clip shows the
// face and '.' where it does not (the fixture tool prints it). One line per
// presented frame:
//
//   frame <i>: fed <f> face <1|0|-1> changed <n> passes <p>
//
// face: 1 when every frame the picture may show has the face, 0 when none
// has, -1 otherwise (a picture at the face's arrival or departure, which
// may show either); n: pixels more than one level off the closest of those
// frames; p: the off-screen passes that ran. Exit status 0 when every
// face-1 picture changed pixels and every face-0 picture changed none, with
// at least one picture of each; 1 otherwise; 2 on bad arguments or an
// engine that did not start. One engine per process.
#include "FaceBridge/FrameProvider/FrameProvider.h"
#include "FaceBridge/Image/Image.h"
#include "Libraries/Plugins/iOS/RozaZiRadide.h"
#include "Platform/UIKit/Layer.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Tools/FrameReader/FrameReader.h"
#include "Tools/TryOn/EffectArrivalObserver.h"
#include "Tools/TryOn/Tests/WornEffects.h"
#include "Tools/TryOn/TryOnHost.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// Pixels of the presented image (its declared channel order, bottom row
// first) more than one level off the camera frame (BGRA, top row first).
int64_t Changed(const uikit::LayerImage& image, const cv::Mat& frame)
{
    if (image.width != frame.cols || image.height != frame.rows || image.pixels.size() < frame.total() * 4)
        return -1;
    int64_t changed = 0;
    const int red = image.RedOffset(), blue = image.BlueOffset();
    for (int y = 0; y < frame.rows; ++y)
    {
        const uint8_t* in = frame.ptr<uint8_t>(y);
        const uint8_t* out = image.pixels.data() + size_t(frame.rows - 1 - y) * size_t(frame.cols) * 4;
        for (int x = 0; x < frame.cols; ++x, in += 4, out += 4)
            changed += std::max({std::abs(in[2] - out[red]), std::abs(in[1] - out[1]), std::abs(in[0] - out[blue])}) > 1 ? 1 : 0;
    }
    return changed;
}

int OffscreenPasses()
{
    int passes = 0;
    for (int32_t id : GetRenderManager().GetOffscreenCameras())
        if (Object* object = InstanceIDToObject(id); object != nullptr && object->Is<Camera>() && static_cast<Camera*>(object)->GetEnabled())
            ++passes;
    return passes;
}
} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    const bool lockStep = !arguments.empty() && arguments[0] == "--lock-step";
    if (lockStep)
        arguments.erase(arguments.begin());
    const int rounds = arguments.size() >= 5 ? std::atoi(arguments[4].c_str()) : 0;
    if (arguments.size() < 6 || rounds < 1 || rounds > 100)
    {
        std::fprintf(stderr, "usage: tryon-live-host [--lock-step] <engine data> <tracker data> <clip folder> <face script> "
                             "<rounds> <effect>...\n");
        return 2;
    }
    std::vector<cv::Mat> frames;
    {
        tools::FrameReader reader;
        std::string error, name;
        cv::Mat bgr;
        if (!reader.Open(arguments[2], error))
        {
            std::fprintf(stderr, "tryon-live-host: %s\n", error.c_str());
            return 2;
        }
        while (reader.Next(bgr, name))
        {
            frames.emplace_back();
            cv::cvtColor(bgr, frames.back(), cv::COLOR_BGR2BGRA);
        }
    }
    const std::string& script = arguments[3];
    if (frames.size() < 2 || script.size() != frames.size() || script.find_first_not_of("#.") != std::string::npos)
    {
        std::fprintf(stderr, "tryon-live-host: %zu frames, and the face script \"%s\" does not give one '#' or '.' each\n",
                     frames.size(), script.c_str());
        return 2;
    }
    char pattern[] = "/tmp/tryon-live-host-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return 2;
    const fs::path application = pattern;
    int status = 2;
    {
        tryon::TryOnHost host;
        auto observer = std::make_shared<tavrin::tryon::EffectArrivalObserver>();
        std::string error;
        if (!tryon::LayOutApplication(application, fs::absolute(arguments[0]), fs::absolute(arguments[1]), error) ||
            !host.Start(application, frames[0].cols, frames[0].rows, observer, error))
            std::fprintf(stderr, "tryon-live-host: %s\n", error.c_str());
        else
        {
            status = 1;
            host.FrameProvider().SetLockStep(lockStep);
            size_t next = 0;
            const auto feed = [&] {
                const cv::Mat& frame = frames[next++ % frames.size()];
                void* planes[] = {frame.data};
                host.FrameProvider().AddFrame(VadUV::Image(frame.cols, frame.rows, VadUV::BGRA, planes));
                host.FrameProvider().Clear();
                host.Turn();
            };
            const bool worn = tryon::WearEffects(host.Engine(), *observer,
                                                 std::vector<std::string>(arguments.begin() + 5, arguments.end()), feed, error);
            if (!worn)
                std::fprintf(stderr, "tryon-live-host: %s\n", error.c_str());
            int faceFrames = 0, facelessFrames = 0;
            bool sound = worn;
            for (size_t frame = 0; worn && frame < size_t(rounds) * frames.size(); ++frame)
            {
                feed();
                const size_t fed = (next - 1) % frames.size(), before = (next - 2) % frames.size();
                const bool face = script[fed] == '#' && (lockStep || script[before] == '#');
                const bool faceless = script[fed] == '.' && (lockStep || script[before] == '.');
                int64_t changed = -1;
                host.ReadPresentedImage([&](const uikit::LayerImage& presented) {
                    changed = Changed(presented, frames[fed]);
                    if (!lockStep)
                        changed = std::min(changed, Changed(presented, frames[before]));
                });
                std::printf("frame %zu: fed %zu face %d changed %lld passes %d\n", frame, fed, face ? 1 : faceless ? 0 : -1,
                            (long long)changed, OffscreenPasses());
                faceFrames += face ? 1 : 0;
                facelessFrames += faceless ? 1 : 0;
                sound = sound && !(face && changed <= 0) && !(faceless && changed != 0);
            }
            std::fflush(stdout);
            status = sound && faceFrames > 0 && facelessFrames > 0 ? 0 : 1;
            host.Stop();
        }
    }
    std::error_code ignored;
    fs::remove_all(application, ignored);
    return status;
}
