// Writes the lightmap settings fuzzer's seeds with our own writer: current
// settings with lightmaps and a two-system mapping for the streamed and the
// checking reader, a version-9 form and a version-1 form.
#include "cmake/FuzzSeedWriter.h"
#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/Graphics/Tests/LightmapSettingsFileForms.h"

#include <string>
#include <vector>

namespace lightmapseeds
{
    // The lightmap settings fuzzer takes the first byte modulo 4 to pick its reader, so the
    // selector must go in front of the form's bytes: 0 is the streamed reader, 1 the current type
    // tree, 2 the version-9 tree and 3 the version-1 tree.
    bool Write(const char* folder, const std::string& name, uint8_t selector, lightmapfileforms::LightmapSettingsForm form)
    {
        const dynamic_array<uint8_t> bytes = WriteForm(form);
        std::vector<uint8_t> seed;
        seed.push_back(selector);
        seed.insert(seed.end(), bytes.begin(), bytes.end());
        return fuzzseeds::WriteSeed(folder, name, seed);
    }

    // Builds a mapping whose indices agree with each other: two systems that own two renderers
    // each, both pointing at the single atlas at index 0.
    lightmapfileforms::LightmapSettingsForm Current()
    {
        lightmapfileforms::LightmapSettingsForm form;
        form.useShadowMaskField = 2;
        for (int s = 0; s < 2; ++s)
        {
            EnlightenSystemInformation system;
            // Each system's range starts where the one before it ends: system 0 covers renderers 0
            // and 1, system 1 covers 2 and 3. The last index is 3 of four entries, so the fuzzer's
            // check that a range ends inside the renderer array holds for this seed.
            system.rendererIndex = uint32_t(s * 2);
            system.rendererSize = 2;
            system.atlasIndex = 0;
            // The hashes are 1 and 2, so a lookup by input hash can tell the two systems apart.
            system.inputSystemHash.hashData.u64[0] = uint64_t(s + 1);
            form.mapping.m_Systems.push_back(system);
            for (int r = 0; r < 2; ++r)
            {
                EnlightenRendererInformation info;
                info.renderer = PPtr<Object>::FromInstanceID(0);
                info.systemId = s;
                form.mapping.m_Renderers.push_back(info);
            }
        }
        EnlightenSystemAtlasInformation atlas;
        atlas.atlasSize = 32;
        form.mapping.m_SystemAtlases.push_back(atlas);
        EnlightenTerrainChunksInformation terrain;
        terrain.numChunksInX = 2;
        terrain.numChunksInY = 1;
        form.mapping.m_TerrainChunks.push_back(terrain);
        form.mapping.m_Probesets.push_back(Hash128());
        return form;
    }
}

int main(int argc, char** argv)
{
    if (argc != 2)
        return 1;
    // This form and the version-1 form below set the same fields as the forms from which the
    // fuzzer generates its older type trees. Change both sides together, or the bytes no longer
    // line up with the tree that reads them.
    lightmapfileforms::LightmapSettingsForm v9;
    v9.version = 9;
    v9.shadowMaskMode = 1;
    lightmapfileforms::LightmapSettingsForm v1;
    v1.version = 1;
    v1.gi.version = 1;
    v1.lightmaps.push_back(lightmapfileforms::OldLightmapDataForm());
    bool ok = lightmapseeds::Write(argv[1], "lightmap-settings-streamed", 0, lightmapseeds::Current());
    // The call stands before "&& ok", so a seed that failed earlier does not stop the later ones
    // from being written.
    ok = lightmapseeds::Write(argv[1], "lightmap-settings-checked", 1, lightmapseeds::Current()) && ok;
    ok = lightmapseeds::Write(argv[1], "lightmap-settings-v9-checked", 2, v9) && ok;
    ok = lightmapseeds::Write(argv[1], "lightmap-settings-v1-checked", 3, v1) && ok;
    return ok ? 0 : 1;
}
