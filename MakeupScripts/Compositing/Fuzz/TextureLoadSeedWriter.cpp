// Writes the texture-loading fuzzer's seeds: names the loader accepts and
// refuses, each followed by a PNG or JPEG made with the libraries' encoders
// or by bytes that are no image.
#include "Modules/ImageConversion/Tests/ImageFixtures.h"

#include "cmake/FuzzSeedWriter.h"

#include <string>
#include <vector>

using namespace imagefixtures;

namespace
{
std::vector<uint8_t> Seed(const std::string& name, const std::vector<uint8_t>& file)
{
    std::vector<uint8_t> bytes;
    bytes.push_back(static_cast<uint8_t>(name.size()));
    bytes.insert(bytes.end(), name.begin(), name.end());
    bytes.insert(bytes.end(), file.begin(), file.end());
    return bytes;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const char* folder = argv[1];
    const std::vector<uint8_t> png = EncodePng(MakePng(6, 4, 6, 8));
    const std::vector<uint8_t> jpeg = EncodeJpeg(8, 8, 3, false, 60);
    const std::vector<uint8_t> text = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    struct
    {
        const char* file;
        std::string name;
        const std::vector<uint8_t>* bytes;
    } seeds[] = {
        {"area-png", "area/lipstick/lips.png", &png},
        {"jpeg", "eyes.jpg", &jpeg},
        {"corrupt", "area/face.png", &text},
        {"parent", "../outside.png", &png},
        {"rooted", "/etc/passwd", &text},
        {"backslash-parent", "area\\..\\..\\x.png", &png},
        {"dots-inside", "a..b/c.png", &jpeg},
        {"empty-name", "", &png},
    };
    bool ok = true;
    for (const auto& s : seeds)
        ok = fuzzseeds::WriteSeed(folder, s.file, Seed(s.name, *s.bytes)) && ok;
    return ok ? 0 : 1;
}
