// The face model's mesh file (".wfm") on arbitrary text.
#include "FaceCore/Model/Fuzz/FaceModelFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FaceCoreFuzzing::LoadFaceModel("face.wfm", data, size);
    return 0;
}
