// Writes the LoadImage fuzzer's seeds with the libraries' encoders: PNG of
// every colour type (interlaced, 16-bit, palette with transparency, gamma)
// and baseline, progressive and grey JPEG.
#include "Modules/ImageConversion/Tests/ImageFixtures.h"

#include "cmake/FuzzSeedWriter.h"

using namespace imagefixtures;

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const char* folder = argv[1];
    bool ok = true;
    struct
    {
        const char* name;
        int colorType, bitDepth;
        bool interlaced;
    } pngs[] = {{"rgb8", 2, 8, false}, {"rgba8", 6, 8, false}, {"grey1", 0, 1, false}, {"grey-alpha16", 4, 16, false},
                {"palette4", 3, 4, false}, {"rgba8-interlaced", 6, 8, true}};
    for (const auto& p : pngs)
    {
        PngSpec spec = MakePng(9, 6, p.colorType, p.bitDepth, p.interlaced);
        ok = fuzzseeds::WriteSeed(folder, std::string("png-") + p.name, EncodePng(spec)) && ok;
    }
    PngSpec gamma = MakePng(5, 5, 2, 8);
    gamma.gamma = 0.45455;
    ok = fuzzseeds::WriteSeed(folder, "png-gamma", EncodePng(gamma)) && ok;
    ok = fuzzseeds::WriteSeed(folder, "jpeg-baseline", EncodeJpeg(17, 9, 3, false, 50)) && ok;
    ok = fuzzseeds::WriteSeed(folder, "jpeg-progressive", EncodeJpeg(17, 9, 3, true, 50)) && ok;
    ok = fuzzseeds::WriteSeed(folder, "jpeg-grey", EncodeJpeg(8, 8, 1, false, 50)) && ok;
    return ok ? 0 : 1;
}
