// The tracker configuration reader on arbitrary text, in the fixture folder
// so that the model files it names (and reads unit counts from) exist; then
// the copies the tracker makes of it.

#include "FaceCore/TestSupport/FuzzFixtures.h"
#include "FaceCore/Base/KalethConfiguration.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A name inside the data bundle, as the tracker gives it.
    FaceCoreFuzzing::WriteFixtureFile("fuzzed.cfg", data, size);
    const char* path = "fuzzed.cfg";
    KalethSDK::KalethConfiguration config(path);
    KalethSDK::KalethConfiguration copy(config);
    copy = config;
    copy.getChanges();
    config.setConfigurationFile(path);
    return 0;
}
