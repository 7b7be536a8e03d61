// "NeuralNet.cfg" on arbitrary text, applied on top of a default
// configuration.

#include "FaceCore/NeuralNet/Config.h"
#include "FaceCore/TestSupport/FuzzScratch.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = FaceCoreFuzzing::WriteScratchFile("NeuralNet.cfg", data, size);
    Qett::Config config;
    config.Read(path.c_str());
    Qett::EBackendToString(config.GetBackend());
    return 0;
}
