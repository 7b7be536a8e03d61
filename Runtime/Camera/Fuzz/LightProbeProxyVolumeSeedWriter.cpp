// Writes the proxy-volume fuzzer's seeds with the volume's own writer: a
// default volume and a custom-box, custom-resolution one, each for the
// streamed and for the checking reader.
#include "cmake/FuzzSeedWriter.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Camera/LightProbeProxyVolume.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"

#include <string>
#include <vector>

namespace
{
    // A seed is the selector byte followed by the volume's serialized bytes, the layout the fuzzer
    // takes apart: data[0] % 2 picks the reader, 0 for streamed and 1 for checking, and the rest
    // is read from data + 1.
    bool Write(const char* folder, const std::string& name, uint8_t selector, LightProbeProxyVolume& volume)
    {
        StreamedBinaryWrite writer;
        volume.VirtualRedirectTransfer(writer);
        std::vector<uint8_t> seed(1, selector);
        seed.insert(seed.end(), writer.GetBuffer().begin(), writer.GetBuffer().end());
        return fuzzseeds::WriteSeed(folder, name, seed);
    }
}

int main(int argc, char** argv)
{
    if (argc != 2)
        return 1;
    EnsureObjectSystemInitialized();
    LightProbeProxyVolume* volume = Object::Produce<LightProbeProxyVolume>();
    volume->Reset();
    bool ok = Write(argv[1], "default-streamed", 0, *volume);
    // Write stands left of the &&, so each seed is attempted even after an earlier one failed;
    // with ok first, one failure would skip the rest.
    ok = Write(argv[1], "default-checked", 1, *volume) && ok;
    // The same volume is reused, so both default seeds have to be written before these fields
    // change.
    volume->m_BoundingBoxMode = LightProbeProxyVolume::kCustom;
    volume->m_ResolutionMode = LightProbeProxyVolume::kResolutionCustom;
    volume->m_BoundingBoxSize = Vector3f(4, 2, 6);
    volume->m_BoundingBoxOrigin = Vector3f(0.5f, 0, -1);
    volume->m_ResolutionX = 3;
    volume->m_ResolutionY = 2;
    volume->m_ResolutionZ = 4;
    volume->m_ProbePositionMode = LightProbeProxyVolume::kCellCenter;
    ok = Write(argv[1], "custom-streamed", 0, *volume) && ok;
    ok = Write(argv[1], "custom-checked", 1, *volume) && ok;
    DestroySingleObject(volume);
    return ok ? 0 : 1;
}
