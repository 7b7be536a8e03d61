// Drives the media layer's reading of a video file: the bytes become a file,
// the asset loads its tracks, and the asset reader decodes every frame into
// BGRA pixel buffers, as texture playback does.
#include "Platform/AVFoundation/MediaPlayback.h"
#include "Platform/CoreVideo/CoreVideo.h"
#include "Platform/UIKit/RunLoop.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    char path[] = "/tmp/tavrin-media-fuzz-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return 0;
    const bool written = size == 0 || write(fd, data, size) == ssize_t(size);
    close(fd);
    if (written)
    {
        std::shared_ptr<avf::Asset> asset = avf::Asset::Create(avf::URL::FileURLWithPath(path));
        asset->LoadValuesAsynchronously({"tracks", "playable"}, nullptr);
        uikit::RunLoop::Main().RunUntilIdle();
        std::shared_ptr<avf::Error> error;
        if (asset->IsPlayable() && !asset->VideoTracks().empty())
            if (std::unique_ptr<avf::AssetReader> reader = avf::AssetReader::Create(asset, &error))
            {
                avf::AssetReaderTrackOutput output(asset->VideoTracks()[0], cvstub::kPixelFormatBGRA);
                reader->AddOutput(&output);
                if (reader->StartReading())
                    for (int frames = 0; frames < 64; ++frames)
                    {
                        std::shared_ptr<avf::SampleBuffer> sample = output.CopyNextSampleBuffer();
                        if (!sample)
                            break;
                        cvstub::PixelBuffer* image = sample->ImageBuffer();
                        if (image == nullptr || image->Width() <= 0 || image->Height() <= 0)
                            __builtin_trap();
                    }
            }
    }
    unlink(path);
    return 0;
}
