// Writes the lip-analysis fuzz target's seeds: a small RGBA picture with the
// lips in the middle, a grey one behind a crop, a BGRA picture whose lips
// run past the edges, and a short plane.
#include "MakeupScripts/Generators/Fuzz/LipAnalysisFuzzInput.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace LipAnalysisSeedWriter
{
// Lip point bytes (fraction = byte / 200 - 0.1) of an open mouth.
std::vector<uint8_t> Mouth(int spread)
{
    std::vector<uint8_t> p;
    const int outer[8][2] = {{160, 140}, {140, 124}, {120, 120}, {100, 124}, {80, 140}, {100, 160}, {120, 164}, {140, 160}};
    for (const auto& o : outer)
    {
        p.push_back(uint8_t(120 + (o[0] - 120) * spread));
        p.push_back(uint8_t(o[1]));
    }
    for (const auto& o : outer)
    {
        p.push_back(uint8_t(120 + (o[0] - 120) * spread * 3 / 4));
        p.push_back(uint8_t(140 + (o[1] - 140) / 2));
    }
    return p;
}

bool Write(const std::string& path, uint8_t w, uint8_t h, uint8_t bppSelector, uint8_t formatSelector, bool crop,
           int spread, size_t planeBytes)
{
    std::vector<uint8_t> bytes = {w, h, bppSelector, formatSelector, uint8_t(crop ? 1 : 0), 64, 64, 64, 64};
    const auto mouth = Mouth(spread);
    bytes.insert(bytes.end(), mouth.begin(), mouth.end());
    for (size_t i = 0; i < planeBytes; ++i)
        bytes.push_back(uint8_t((i * 37) & 0xff));
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}
} // namespace LipAnalysisSeedWriter

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    namespace w = LipAnalysisSeedWriter;
    const bool ok = w::Write(folder + "/rgba.bin", 32, 32, 3, 1, false, 1, 32 * 32 * 4) &&
                    w::Write(folder + "/grey-cropped.bin", 40, 30, 0, 4, true, 1, 40 * 30) &&
                    w::Write(folder + "/bgra-past-edges.bin", 16, 16, 3, 3, false, 2, 16 * 16 * 4) &&
                    w::Write(folder + "/short-plane.bin", 50, 50, 2, 0, false, 1, 100);
    return ok ? 0 : 1;
}
