// The feature-point file (".fdp") on arbitrary text: read on its own, then as
// the face model's feature points.
#include "FaceCore/Base/FDP.h"
#include "FaceCore/Model/Fuzz/FaceModelFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = FaceCoreFuzzing::WriteScratchFile("points.fdp", data, size);
    KalethSDK::FDP points;
    points.readFromFile(path.c_str());
    FaceCoreFuzzing::LoadFaceModel("face.fdp", data, size);
    return 0;
}
