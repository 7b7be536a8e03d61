// tryon-bounded-host: checks on the running product that bounded passes give
// the picture whole-target passes give. It starts the engine through the
// try-on host at the clip's size, wears the named effects (feature
// template names, "name:finish" for a finish), and for every clip frame
// renders three times from the same camera image: as the product renders
// (each element's passes bounded to its box), with every camera's bounded
// drawing switched off (whole targets), and bounded again. Before each
// bounded render the bounded passes' targets are filled with magenta, so a
// pass that read outside the box its input drew would show it. One line per
// frame:
//
//   frame <i>: largest <d> changed <n> bounded <c> shaded <f> whole <w> copy <v> base <b>
//
// d: the largest channel difference between the whole-target picture and
// the bounded one drawn from the same tracking (see below); n: pixels of the
// presented picture more than 1 level off the camera frame; c: the cameras
// that drew a box; f and w: the pixels the frame's off-screen passes cleared
// and shaded, bounded and whole (every off-screen camera counted once, the
// box it last drew into or its whole target); v: the share of its target
// the video filter's copy of the camera image drew into (1 when whole); b:
// the largest share of its target a bounded camera's copy of its base (a
// combine's copy of its input) covered (-1 when none copied one). What
// those copies leave out is poisoned with the rest of the target.
//
//   tryon-bounded-host <engine data folder> <tracker data folder> <clip folder> <effect>...
//
// Exit status 0 when every frame's pictures agree within 1, at least one
// frame changed pixels and at least one camera drew a box; 1 otherwise; 2
// on bad arguments or an engine that did not start. One engine per process.
#include "FaceBridge/FrameProvider/FrameProvider.h"
#include "FaceBridge/Image/Image.h"
#include "Libraries/Plugins/iOS/Effect.h"
#include "Libraries/Plugins/iOS/FeatureTemplate.h"
#include "Libraries/Plugins/iOS/MakeUpObserver.h"
#include "Libraries/Plugins/iOS/RozaZiRadide.h"
#include "Platform/UIKit/Layer.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Transform/Transform.h"
#include "Tools/FrameReader/FrameReader.h"
#include "Tools/TryOn/EffectArrivalObserver.h"
#include "Tools/TryOn/Tests/PresentedPictures.h"
#include "Tools/TryOn/Tests/WornEffects.h"
#include "Tools/TryOn/TryOnHost.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;

using Observer = tavrin::tryon::EffectArrivalObserver;

// The enabled cameras of a frame, on screen and off.
std::vector<Camera*> EnabledCameras(bool offscreenOnly)
{
    std::vector<Camera*> cameras;
    RenderManager& manager = GetRenderManager();
    for (const auto* list : {&manager.GetOffscreenCameras(), &manager.GetOnscreenCameras()})
    {
        for (int32_t id : *list)
            if (Object* object = InstanceIDToObject(id); object != nullptr && object->Is<Camera>() && static_cast<Camera*>(object)->GetEnabled())
                cameras.push_back(static_cast<Camera*>(object));
        if (offscreenOnly)
            break;
    }
    return cameras;
}

// The bounded-drawing settings of every camera, to switch them off and back.
struct Bounds
{
    Camera* camera;
    std::vector<BoundedDrawingEntry> entries;
};

// Fills the targets of the bounded cameras with a colour no pass draws, so
// that a read outside a box the passes drew shows in the picture.
void Poison(const std::vector<Camera*>& cameras)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    for (Camera* camera : cameras)
        if (RenderTexture* target = camera->GetTargetTexture(); target != nullptr && camera->HasBoundedDrawing())
        {
            RenderTexture::SetActive(target);
            device->DisableScissor();
            device->Clear(GfxClearFlags(kGfxClearColor | kGfxClearDepthStencil), ColorRGBAf(1.0f, 0.0f, 1.0f, 1.0f), 1.0f, 0);
        }
    RenderTexture::SetActive(nullptr);
}

// The video filter's copy: the upload camera (its object's name holds
// "UploadCamera") under the video endpoint's object (named with the video
// layer's name).
bool IsVideoCopy(const Camera& camera)
{
    if (std::string_view(camera.GetGameObject().GetName()).find("UploadCamera") == std::string_view::npos)
        return false;
    for (const Transform* t = camera.GetGameObject().QueryComponent<Transform>(); t != nullptr; t = t->GetParent())
        if (std::string_view(t->GetGameObject().GetName()) == "Video")
            return true;
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5)
    {
        std::fprintf(stderr, "usage: tryon-bounded-host <engine data> <tracker data> <clip folder> <effect>...\n");
        return 2;
    }
    std::vector<cv::Mat> frames;
    {
        tools::FrameReader reader;
        std::string error, name;
        cv::Mat bgr;
        if (!reader.Open(argv[3], error))
        {
            std::fprintf(stderr, "tryon-bounded-host: %s\n", error.c_str());
            return 2;
        }
        while (reader.Next(bgr, name))
            frames.push_back(bgr.clone());
    }
    if (frames.empty())
        return 2;
    char pattern[] = "/tmp/tryon-bounded-host-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return 2;
    const fs::path application = pattern;
    int status = 2;
    {
        tryon::TryOnHost host;
        auto observer = std::make_shared<Observer>();
        std::string error;
        if (!tryon::LayOutApplication(application, fs::absolute(argv[1]), fs::absolute(argv[2]), error) ||
            !host.Start(application, frames[0].cols, frames[0].rows, observer, error))
            std::fprintf(stderr, "tryon-bounded-host: %s\n", error.c_str());
        else
        {
            status = 1;
            tavrin::RozaZiRadide& engine = host.Engine();
            size_t next = 0;
            cv::Mat bgra;
            const auto feed = [&] {
                cv::cvtColor(frames[next % frames.size()], bgra, cv::COLOR_BGR2BGRA);
                ++next;
                void* planes[] = {bgra.data};
                host.FrameProvider().AddFrame(VadUV::Image(bgra.cols, bgra.rows, VadUV::BGRA, planes));
                host.FrameProvider().Clear();
                host.Turn();
            };
            const std::vector<std::string> effects(argv + 4, argv + argc);
            const bool worn = tryon::WearEffects(engine, *observer, effects, feed, error);
            if (!worn)
                std::fprintf(stderr, "tryon-bounded-host: %s\n", error.c_str());
            // A few frames for what follows the picture over frames (the
            // lip gloss's smoothed light levels) to settle.
            for (int frame = 0; frame < 3 && worn; ++frame)
                feed();
            bool agree = worn, changedAny = false, boundedAny = false;
            for (size_t frame = 0; frame < frames.size() && worn; ++frame)
            {
                const size_t source = next % frames.size();
                Poison(EnabledCameras(true));
                feed();
                const uikit::LayerImage bounded = host.Layer().PresentedImage();
                // What the passes drew: the box of each bounded camera, the
                // whole target of the others.
                int boundedCameras = 0;
                double shaded = 0.0, whole = 0.0, copy = -1.0, base = -1.0;
                std::vector<Bounds> bounds;
                for (Camera* camera : EnabledCameras(true))
                {
                    const RenderTexture* target = camera->GetTargetTexture();
                    const double area = target != nullptr ? double(target->GetDataWidth()) * double(target->GetDataHeight()) : 0.0;
                    const Vector4f box = camera->GetLastDrawnBox();
                    whole += area;
                    shaded += area * double(std::max(box.z - box.x, 0.0f)) * double(std::max(box.w - box.y, 0.0f));
                    boundedCameras += camera->HasBoundedDrawing() ? 1 : 0;
                    if (IsVideoCopy(*camera))
                        copy = double(std::max(box.z - box.x, 0.0f)) * double(std::max(box.w - box.y, 0.0f));
                    if (camera->HasBoundedDrawing() && camera->GetBoundedBaseID() != 0)
                    {
                        const Vector4f copied = camera->GetLastBaseCopyBox();
                        base = std::max(base, double(std::max(copied.z - copied.x, 0.0f)) * double(std::max(copied.w - copied.y, 0.0f)));
                    }
                }
                // Every camera's bounds off, those of passes out of the chain
                // too (the face may come back during the next render).
                dynamic_array<Object*> all(kMemTempAlloc);
                Object::FindObjectsOfType(TypeOf<Camera>(), all);
                for (Object* object : all)
                {
                    Camera* camera = static_cast<Camera*>(object);
                    if (!camera->HasBoundedDrawing())
                        continue;
                    bounds.push_back({camera, camera->GetBoundedDrawingEntries()});
                    camera->SetBoundedDrawing(0, 0, 0);
                }
                // The same frame again (no new camera frame), every pass over
                // its whole target, then bounded once more. The tracker may
                // publish this frame's snapshot during any of the three
                // renders, but it publishes once: the whole-target picture
                // shares its tracking with the bounded one before it or with
                // the one after it, and the closer pair is compared.
                host.Turn();
                const uikit::LayerImage full = host.Layer().PresentedImage();
                for (const Bounds& b : bounds)
                {
                    b.camera->SetBoundedDrawing(b.entries.front().rendererInstanceID, b.entries.front().projectorInstanceID,
                                                b.entries.front().margin);
                    for (size_t i = 1; i < b.entries.size(); ++i)
                        b.camera->AddBoundedDrawing(b.entries[i].rendererInstanceID, b.entries[i].projectorInstanceID,
                                                    b.entries[i].margin);
                }
                Poison(EnabledCameras(true));
                host.Turn();
                const uikit::LayerImage again = host.Layer().PresentedImage();
                const int largest = std::min(tryon::LargestDifference(bounded, full), tryon::LargestDifference(again, full));
                // The picture shows the frame fed or the one before it.
                int64_t changed = tryon::ChangedPixels(again, frames[source]);
                if (source > 0)
                    changed = std::min(changed, tryon::ChangedPixels(again, frames[source - 1]));
                std::printf("frame %zu: largest %d changed %lld bounded %d shaded %.0f whole %.0f copy %.4f base %.4f\n", frame, largest,
                            (long long)changed, boundedCameras, shaded, whole, copy, base);
                agree = agree && largest <= 1;
                changedAny = changedAny || changed > 0;
                boundedAny = boundedAny || boundedCameras > 0;
            }
            std::fflush(stdout);
            status = agree && changedAny && boundedAny ? 0 : 1;
            host.Stop();
        }
    }
    std::error_code ignored;
    fs::remove_all(application, ignored);
    return status;
}
