// "aux_file.bin" (the aligner's mean shape) on arbitrary bytes: read, and
// when accepted fitted into the network input as the aligner does.

#include "FaceCore/Alignment/DeepAlignment.h"
#include "FaceCore/TestSupport/FuzzFixtures.h"

#include <opencv2/core/core_c.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = FaceCoreFuzzing::WriteScratchFile("aux_file.bin", data, size);
    // Made once over the fixture's alignment folder and kept, so the
    // plug-in stays loaded; its reader is then driven directly.
    static KalethSDK::DeepAlignmentData* alignment =
        new KalethSDK::DeepAlignmentData(FaceCoreFuzzing::FixtureFolder() + "/alignment", false);
    KalethSDK::OwnedMat shape;
    if (alignment->loadAuxBin(path, shape))
    {
        KalethSDK::DeepAlignmentData::adjustInitShape(shape, alignment->inputSize, alignment->shapeScale);
        // An accepted file gives a mean shape the aligner can use.
        for (int i = 0; i < shape->rows; ++i)
            if (!std::isfinite(CV_MAT_ELEM(*shape, float, i, 0)) || !std::isfinite(CV_MAT_ELEM(*shape, float, i, 1)))
                std::abort();
    }
    return 0;
}
