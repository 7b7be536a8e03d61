// A packed regression cascade (".lbf") on arbitrary bytes, read as the ear
// aligners read theirs (with and without split thresholds); an accepted one
// then aligns a small grey image.

#include "FaceCore/Regression/AlignmentRuntime.h"
#include "FaceCore/TestSupport/FuzzScratch.h"

#include <opencv2/core/core_c.h>

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = FaceCoreFuzzing::WriteScratchFile("cascade.lbf", data, size);
    static IplImage* image = [] {
        IplImage* made = cvCreateImage(cvSize(64, 64), IPL_DEPTH_8U, 1);
        for (int y = 0; y < made->height; ++y)
            for (int x = 0; x < made->width; ++x)
                CV_IMAGE_ELEM(made, unsigned char, y, x) = static_cast<unsigned char>((x * 7 + y * 13) & 0xFF);
        return made;
    }();
    for (const bool thresholds : {true, false})
    {
        KalethSDK::AlignmentRuntime runtime(path, true, thresholds);
        if (!runtime.isLoaded())
            continue;
        const int n = runtime.getPointCount();
        std::vector<float> rows(static_cast<std::size_t>(n), 32.0f), cols(static_cast<std::size_t>(n), 32.0f);
        runtime.findLandmarkPoints_noPert(image, rows.data(), cols.data(), 1.0f, false);
        runtime.findLandmarkPoints_noPert(image, rows.data(), cols.data(), 1.0f, true);
    }
    return 0;
}
