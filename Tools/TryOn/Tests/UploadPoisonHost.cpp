// tryon-upload-host: checks on the running product that no reader of the
// camera frame's upload texture ever reads a row the frame did not upload.
// It starts the engine through the try-on host at the clip's size, feeds
// the clip in lock-step (each frame's tracking is published before the
// frame renders), wears the effects named before a "+" from the start and
// those after it a third of the way through the clip (the chain's boxes then grow),
// and for every clip frame:
//   - fills every camera-sized upload texture with magenta, feeds the
//     frame and renders: the product's picture, its upload bounded to what
//     its readers read;
//   - fills the upload textures with the whole frame itself and renders
//     again without a new frame: the same tracking over a whole upload.
//   - renders twice more, the present standing for one that cannot
//     compute the makeup's change on the CPU: first refusing every base
//     given with a change, then given boxes a texel short of what the
//     change reads (the computation refuses them); the engine must draw
//     the change itself both times, the same picture.
// One line per frame:
//
//   frame <i>: largest <d> changed <n> refused <r> spoiled <s> computed <c>
//
// d: the largest channel difference between the two pictures; n: pixels of
// the product's picture more than 1 level off the camera frame; r and s:
// the largest differences of the two refused renders from the whole
// upload's picture (-1 on the render worker, which takes no base: not
// rendered); c: how many of the four presents computed the change (only
// the first two may).
//
//   tryon-upload-host <engine data folder> <tracker data folder> <clip folder> <effect>... [+ <effect>...]
//
// Exit status 0 when every frame's pictures are equal; 1 otherwise; 2 on
// bad arguments or an engine that did not start. One engine per process.
#include "FaceBridge/FrameProvider/FrameProvider.h"
#include "Libraries/Plugins/iOS/RozaZiRadide.h"
#include "Platform/UIKit/Layer.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/GfxDevice/opengles/ExternalSurfacesGLES.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Tools/FrameReader/FrameReader.h"
#include "Tools/TryOn/EffectArrivalObserver.h"
#include "Tools/TryOn/FrameFeeder.h"
#include "Tools/TryOn/Tests/PresentedPictures.h"
#include "Tools/TryOn/Tests/WornEffects.h"
#include "Tools/TryOn/TryOnHost.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// The camera frame's upload textures: no CPU copy, the camera's size, four
// bytes a pixel.
std::vector<Texture2D*> UploadTextures(int width, int height)
{
    std::vector<Texture2D*> found;
    dynamic_array<Object*> all(kMemTempAlloc);
    Object::FindObjectsOfType(TypeOf<Texture2D>(), all);
    for (Object* object : all)
    {
        Texture2D* texture = static_cast<Texture2D*>(object);
        const int format = texture->GetTextureFormat();
        if (!texture->GetIsReadable() && texture->GetDataWidth() == width && texture->GetDataHeight() == height &&
            (format == kTexFormatRGBA32 || format == kTexFormatBGRA32))
            found.push_back(texture);
    }
    return found;
}

// Fills each upload texture with `bgr` in its own channel order, or with
// magenta when `bgr` is empty.
void Fill(const std::vector<Texture2D*>& textures, const cv::Mat& bgr, int width, int height)
{
    for (Texture2D* texture : textures)
    {
        cv::Mat bytes(height, width, CV_8UC4, cv::Scalar(255, 0, 255, 255));
        if (!bgr.empty())
            cv::cvtColor(bgr, bytes, texture->GetTextureFormat() == kTexFormatBGRA32 ? cv::COLOR_BGR2BGRA : cv::COLOR_BGR2RGBA);
        texture->UploadRawTextureDataToGpu(bytes.data, bytes.total() * bytes.elemSize());
    }
}

// The product's presenter, and two that wrap it as a presenter that
// cannot compute the change would be.
GfxDeviceGLES::PresentBaseReceiver g_Product = nullptr;
void* g_ProductUser = nullptr;

bool RefusingChanges(void*, const PresentBaseImage* base, const GfxDeviceGLES::PresentBaseChangeBoxes* change)
{
    if (change == nullptr)
        return g_Product(g_ProductUser, base, nullptr);
    g_Product(g_ProductUser, nullptr, nullptr);
    return false;
}

bool SpoilingChanges(void*, const PresentBaseImage* base, const GfxDeviceGLES::PresentBaseChangeBoxes* change)
{
    if (change == nullptr || base == nullptr || base->rectCount <= 0)
        return g_Product(g_ProductUser, base, change);
    GfxDeviceGLES::PresentBaseChangeBoxes spoiled = *change;
    spoiled.chain[base->rectCount - 1].box.width -= 1;
    return g_Product(g_ProductUser, base, &spoiled);
}

// Renders the last frame again with `presenter` in the product's place on
// the direct device; the largest difference of its picture from
// `expected`. -1, nothing rendered, on the render worker.
int RenderWith(tryon::TryOnHost& host, GfxDeviceGLES::PresentBaseReceiver presenter, const uikit::LayerImage& expected)
{
    GfxDeviceGLES* device = host.GraphicsThreadingMode() != 0 ? nullptr : gles::GetRealDeviceGLES();
    if (device == nullptr || g_Product == nullptr)
        return -1;
    device->SetPresentBaseReceiver(presenter, nullptr);
    host.Turn();
    device->SetPresentBaseReceiver(g_Product, g_ProductUser);
    return tryon::LargestDifference(host.Layer().PresentedImage(), expected);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5)
    {
        std::fprintf(stderr, "usage: tryon-upload-host <engine data> <tracker data> <clip folder> <effect>... [+ <effect>...]\n");
        return 2;
    }
    std::vector<std::string> first, later;
    bool halfway = false;
    for (int i = 4; i < argc; ++i)
    {
        if (std::string(argv[i]) == "+")
            halfway = true;
        else
            (halfway ? later : first).push_back(argv[i]);
    }
    // The clip's size and length first; the feeder reads it again.
    std::string error;
    int frames = 0;
    cv::Size size;
    {
        tools::FrameReader count;
        cv::Mat bgr;
        std::string name;
        if (!count.Open(argv[3], error))
        {
            std::fprintf(stderr, "tryon-upload-host: %s\n", error.c_str());
            return 2;
        }
        for (; count.Next(bgr, name); ++frames)
            size = bgr.size();
    }
    tools::FrameReader reader;
    if (!reader.Open(argv[3], error))
        return 2;
    char pattern[] = "/tmp/tryon-upload-host-XXXXXX";
    if (frames <= 0 || mkdtemp(pattern) == nullptr)
        return 2;
    const fs::path application = pattern;
    int status = 2;
    {
        tryon::TryOnHost host;
        auto observer = std::make_shared<tavrin::tryon::EffectArrivalObserver>();
        if (!tryon::LayOutApplication(application, fs::absolute(argv[1]), fs::absolute(argv[2]), error) ||
            !host.Start(application, size.width, size.height, observer, error))
            std::fprintf(stderr, "tryon-upload-host: %s\n", error.c_str());
        else
        {
            status = 1;
            // Only the direct device's presenter is this thread's to swap.
            GfxDeviceGLES* device = host.GraphicsThreadingMode() != 0 ? nullptr : gles::GetRealDeviceGLES();
            if (device != nullptr)
                g_Product = device->GetPresentBaseReceiver(&g_ProductUser);
            tryon::FrameFeeder feeder(std::move(reader), tryon::LayoutFromName("BGRA"), host.FrameProvider());
            bool ended = false;
            const auto feed = [&] {
                ended = ended || !feeder.Feed().valid;
                host.Turn();
            };
            bool agree = tryon::WearEffects(host.Engine(), *observer, first, feed, error);
            if (!agree)
                std::fprintf(stderr, "tryon-upload-host: %s\n", error.c_str());
            for (int frame = 0; agree && !ended; ++frame)
            {
                if (frame == frames / 3 && !later.empty() && !tryon::WearEffects(host.Engine(), *observer, later, feed, error))
                {
                    std::fprintf(stderr, "tryon-upload-host: %s\n", error.c_str());
                    agree = false;
                    break;
                }
                Fill(UploadTextures(size.width, size.height), cv::Mat(), size.width, size.height);
                const uint64_t computedBefore = host.PresentsWithChangeComputed();
                const tryon::FedFrame fed = feeder.Feed();
                if (!fed.valid)
                    break;
                host.Turn();
                const uikit::LayerImage product = host.Layer().PresentedImage();
                Fill(UploadTextures(size.width, size.height), fed.bgr, size.width, size.height);
                host.Turn();
                const uikit::LayerImage whole = host.Layer().PresentedImage();
                const int largest = tryon::LargestDifference(product, whole);
                const uint64_t computedByProduct = host.PresentsWithChangeComputed();
                const int refused = RenderWith(host, &RefusingChanges, whole);
                const int spoiled = RenderWith(host, &SpoilingChanges, whole);
                const uint64_t computed = host.PresentsWithChangeComputed();
                std::printf("frame %d: largest %d changed %lld refused %d spoiled %d computed %llu\n", frame, largest,
                            (long long)tryon::ChangedPixels(product, fed.bgr), refused, spoiled,
                            (unsigned long long)(computed - computedBefore));
                agree = agree && largest == 0 && refused <= 0 && spoiled <= 0 && computed == computedByProduct;
            }
            std::fflush(stdout);
            status = agree ? 0 : 1;
            feeder.Stop();
            host.Stop();
        }
    }
    std::error_code ignored;
    fs::remove_all(application, ignored);
    return status;
}
