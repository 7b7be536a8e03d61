// The tools' frame reader on arbitrary file bytes: the first byte picks the
// form (even: one image file in a folder, odd: a video file), the rest is
// the file. Open must refuse with a reason or open; every frame Next hands
// out is a non-empty 8-bit BGR image; an image that cannot be decoded is
// skipped and named. At most a few frames are read per input.
#include "Runtime/TestSupport/ProcessScratchFolder.h"
#include "Tools/FrameReader/FrameReader.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
std::filesystem::path ScratchFolder() { return testsupport::ProcessScratchFolder("tavrin-frame-reader-fuzz"); }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool video = (data[0] & 1) != 0;
    const std::filesystem::path folder = ScratchFolder() / (video ? "video" : "images");
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / (video ? "clip.avi" : "frame.png");
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
    }
    tools::FrameReader reader;
    std::string error;
    if (!reader.Open(video ? file.string() : folder.string(), error))
    {
        if (error.empty())
            std::abort();
        return 0;
    }
    cv::Mat bgr;
    std::string name;
    std::vector<std::string> skipped;
    for (int frame = 0; frame < 4 && reader.Next(bgr, name, &skipped); ++frame)
        if (bgr.empty() || bgr.type() != CV_8UC3 || name.empty())
            std::abort();
    if (!video && skipped.size() > 1)
        std::abort();
    return 0;
}
