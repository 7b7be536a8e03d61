// Writes the GI file read fuzzer's seeds: a chart mask of the sample atlas
// and the sample probe positions, each for both ways of reading them.
#include "Platform/GIKit/Tests/GIKitSampleData.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
    bool WriteSeed(const std::string& folder, const char* name, uint8_t selector, const std::vector<uint8_t>& file)
    {
        std::vector<uint8_t> bytes(1, selector);
        bytes.insert(bytes.end(), file.begin(), file.end());
        FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
        if (f == nullptr)
            return false;
        const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        return std::fclose(f) == 0 && ok;
    }

    // The chart-mask layout: width, height, then one chart index a texel.
    std::vector<uint8_t> ChartMaskFile(int32_t width, int32_t height)
    {
        std::vector<uint8_t> b(8 + size_t(width) * size_t(height) * 4);
        std::memcpy(b.data(), &width, 4);
        std::memcpy(b.data() + 4, &height, 4);
        for (int32_t i = 0; i < width * height; ++i)
        {
            const int32_t chart = gikit_sample::FacesPlusX(i % width) ? 0 : 1;
            std::memcpy(b.data() + 8 + size_t(i) * 4, &chart, 4);
        }
        return b;
    }
}

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const std::string folder = argv[1];
    bool ok = WriteSeed(folder, "mask-memory", 0, ChartMaskFile(4, 4));
    ok = WriteSeed(folder, "positions-memory", 1, gikit_sample::WriteProbePositions()) && ok;
    ok = WriteSeed(folder, "mask-file", 2, ChartMaskFile(4, 4)) && ok;
    ok = WriteSeed(folder, "positions-file", 3, gikit_sample::WriteProbePositions()) && ok;
    ok = WriteSeed(folder, "mask-large-file", 2, ChartMaskFile(64, 40)) && ok;
    return ok ? 0 : 1;
}
