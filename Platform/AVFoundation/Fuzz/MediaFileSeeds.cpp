// Writes the media fuzzer's seeds: small motion-JPEG clips made with
// OpenCV's writer (solid frames, a gradient, one frame), and one cut short.
#include "cmake/FuzzSeedWriter.h"

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
// Each frame has one colour that shifts with its index, in BGR order: frame 0 is (0, 200, 90),
// frame 2 is (60, 160, 90). A white line crosses the middle row. The writer closes the file when
// it goes out of scope, so the clip is complete once this returns.
bool WriteClip(const std::string& path, int frames, int width, int height)
{
    cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10.0, cv::Size(width, height));
    if (!writer.isOpened())
        return false;
    for (int i = 0; i < frames; ++i)
    {
        cv::Mat frame(height, width, CV_8UC3, cv::Scalar(30.0 * i, 200.0 - 20.0 * i, 90.0));
        frame.row(height / 2).setTo(cv::Scalar(255, 255, 255));
        writer.write(frame);
    }
    return true;
}

// A file that cannot be opened gives an empty vector.
std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 1;
    const std::string folder = argv[1];
    const struct
    {
        const char* name;
        int frames, width, height;
    } clips[] = {{"clip3", 3, 32, 24}, {"clip1", 1, 16, 16}, {"wide", 2, 64, 8}};
    for (const auto& c : clips)
    {
        const std::string path = folder + "/" + c.name + ".avi";
        if (!WriteClip(path, c.frames, c.width, c.height))
            return 1;
    }
    std::vector<uint8_t> bytes = ReadAll(folder + "/clip3.avi");
    // Keeping the first half leaves a header that describes more data than the file holds.
    bytes.resize(bytes.size() / 2);
    return fuzzseeds::WriteSeed(argv[1], "clip3-cut.avi", bytes) ? 0 : 1;
}
