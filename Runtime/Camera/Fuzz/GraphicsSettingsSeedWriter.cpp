// Writes the graphics-settings fuzzer's seeds with our own writer: one seed
// per reader mode (streamed; checked with the version 13, 12 and 10 trees),
// from settings with every kind of field filled.
#include "cmake/FuzzSeedWriter.h"
#include "Runtime/Camera/Tests/CameraFileForms.h"

#include <string>
#include <vector>

namespace graphicssettingsseeds
{
    // Version and flag must agree with the tree the fuzzer reads the seed with, since the tree
    // tells the checking reader how the bytes are laid out.
    camerafileforms::GraphicsSettingsForm MakeForm(int version, bool withEnlighten)
    {
        camerafileforms::GraphicsSettingsForm form;
        form.version = version;
        form.withEnlighten = withEnlighten;
        form.builtin[2].m_Mode = 0;
        form.alwaysIncluded.push_back(PPtr<Shader>::FromInstanceID(3));
        form.preloaded.push_back(ShaderVariantCollectionReference{5});
        form.sortMode = 2;
        form.sortAxis = Vector3f(0, 1, 0);
        form.tiers[0].renderingPath = 1;
        form.tiers[1].renderingPath = 1;
        form.tiers[2].renderingPath = 1;
        form.tiers[2].useHDR = true;
        PlatformShaderDefines defines;
        defines.shaderPlatform = 9;
        defines.defines_Tier[1].bits = 0x123u;
        form.defines.push_back(defines);
        // A second entry for the same platform with other tier bits (0x456 after 0x123), so the
        // readers meet a duplicate key.
        defines.shaderPlatform = 9;
        defines.defines_Tier[1].bits = 0x456u;
        form.defines.push_back(defines);
        // Both light flags are on, so the fuzzer's check that a version-10 read leaves them off
        // has stored values to work against.
        form.lightsLinear = true;
        form.lightsTemperature = true;
        form.enlighten = true;
        return form;
    }

    bool Write(const char* folder, const std::string& name, uint8_t mode, camerafileforms::GraphicsSettingsForm form)
    {
        const dynamic_array<uint8_t> bytes = WriteForm(form);
        std::vector<uint8_t> seed;
        seed.reserve(1 + bytes.size());
        // The fuzzer takes this byte modulo 4: 0 is the streamed reader, and a mode n above 0
        // picks tree n - 1.
        seed.push_back(mode);
        seed.insert(seed.end(), bytes.begin(), bytes.end());
        return fuzzseeds::WriteSeed(folder, name, seed);
    }
}

int main(int argc, char** argv)
{
    if (argc != 2)
        return 1;
    // The modes must follow the order of the fuzzer's tree array: 1 for version 13, 2 for 12, 3
    // for 10. The first two seeds differ only in their mode byte, as both readers get the same
    // version-13 data.
    bool ok = graphicssettingsseeds::Write(argv[1], "v13-streamed", 0, graphicssettingsseeds::MakeForm(13, true));
    ok = graphicssettingsseeds::Write(argv[1], "v13-checked", 1, graphicssettingsseeds::MakeForm(13, true)) && ok;
    ok = graphicssettingsseeds::Write(argv[1], "v12-checked", 2, graphicssettingsseeds::MakeForm(12, false)) && ok;
    ok = graphicssettingsseeds::Write(argv[1], "v10-checked", 3, graphicssettingsseeds::MakeForm(10, true)) && ok;
    return ok ? 0 : 1;
}
