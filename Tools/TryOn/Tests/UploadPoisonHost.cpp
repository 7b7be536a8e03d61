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
// One line per frame:
//
//   frame <i>: largest <d> changed <n>
//
// d: the largest channel difference between the two pictures; n: pixels of
// the product's picture more than 1 level off the camera frame.
//
//   tryon-upload-host <engine data folder> <tracker data folder> <clip folder> <effect>... [+ <effect>...]
//
// Exit status 0 when every frame's pictures are equal; 1 otherwise; 2 on
// bad arguments or an engine that did not start. One engine per process.
#include "FaceBridge/FrameProvider/FrameProvider.h"
#include "Libraries/Plugins/iOS/RozaZiRadide.h"
#include "Platform/UIKit/Layer.h"
#include "Runtime/BaseClasses/BaseObject.h"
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
                const tryon::FedFrame fed = feeder.Feed();
                if (!fed.valid)
                    break;
                host.Turn();
                const uikit::LayerImage product = host.Layer().PresentedImage();
                Fill(UploadTextures(size.width, size.height), fed.bgr, size.width, size.height);
                host.Turn();
                const uikit::LayerImage whole = host.Layer().PresentedImage();
                const int largest = tryon::LargestDifference(product, whole);
                std::printf("frame %d: largest %d changed %lld\n", frame, largest, (long long)tryon::ChangedPixels(product, fed.bgr));
                agree = agree && largest == 0;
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
