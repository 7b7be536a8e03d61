// The tracker configuration reader on arbitrary text, in the fixture folder
// so that the model files it names (and reads unit counts from) exist; then
// the copies the tracker makes of it.

#include "FaceCore/TestSupport/FuzzFixtures.h"
#include "FaceCore/Tracker/KalethConfiguration.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FaceCoreFuzzing::FixtureFolder();
    const std::string path = FaceCoreFuzzing::WriteFixtureFile("fuzzed.cfg", data, size);
    KalethSDK::KalethConfiguration config(path.c_str());
    KalethSDK::KalethConfiguration copy(config);
    copy = config;
    copy.getChanges();
    config.setConfigurationFile(path.c_str());
    return 0;
}
