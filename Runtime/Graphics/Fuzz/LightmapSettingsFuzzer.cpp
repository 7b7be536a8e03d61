// Feeds outside bytes to a scene's lightmap settings readers: the streamed
// reader and the reader that checks type trees, with the current tree and
// older ones (version 9 with its shadow-mask mode, version 1 with version-1
// GI settings). The first byte picks the reader; the rest is the data.
// Whatever the bytes, the awakened settings hold one texture-ID entry per
// lightmap, a lightmaps mode no older-version conversion left above
// directional (versions before 9), and a scene mapping whose lookups, range erasure and append
// onto another mapping stay inside its arrays; the settings write back.
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/Tests/LightmapSettingsFileForms.h"
#include "Runtime/Serialize/GenerateTypeTreeTransfer.h"
#include "Runtime/Serialize/SafeBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"

#include <cstdint>

namespace
{
    template<class Form>
    TypeTree TreeOf(Form form)
    {
        TypeTree tree;
        GenerateTypeTreeTransfer generator(tree);
        generator.TransferRoot(form);
        return tree;
    }

    void ExerciseMapping(EnlightenSceneMapping& mapping)
    {
        for (const EnlightenRendererInformation& info : mapping.m_Renderers)
        {
            const int id = info.renderer.GetInstanceID();
            FuzzCheck(mapping.GetRendererInformation(id) != nullptr);
            (void)mapping.GetInputSystemHash(id);
            Vector4f st(0, 0, 0, 0);
            (void)mapping.GetTerrainChunkUVST(st, id, info.instanceHash);
            int system = 0, x = 0, y = 0;
            (void)mapping.GetTerrainMainChunkSystemId(system, id, &x, &y);
        }
        for (size_t i = 0; i < mapping.m_Systems.size(); ++i)
        {
            const EnlightenRendererInformation* first = mapping.GetRenderersBegin(int(i));
            const uint32_t size = mapping.GetRenderersSize(int(i));
            if (first != nullptr && size > 0)
                FuzzCheck(first + (size - 1) < mapping.m_Renderers.data() + mapping.m_Renderers.size());
            (void)mapping.GetSystemAtlasForInputSystemHash(mapping.m_Systems[i].inputSystemHash);
        }
        EnlightenSceneMapping merged;
        merged.Append(1, mapping);
        merged.Append(2, mapping);
        FuzzCheck(merged.m_Systems.size() == 2 * mapping.m_Systems.size());
        (void)merged.Erase(merged.FindSceneIndex(1));
        FuzzCheck(merged.m_Systems.size() == mapping.m_Systems.size());
        mapping.SetSceneHandle(3);
        (void)mapping.Erase(mapping.FindSceneIndex(3));
        FuzzCheck(mapping.m_Systems.empty() || mapping.FindSceneIndex(3) == -1);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    EnsureObjectSystemInitialized();
    static const TypeTree s_Current = TreeOf(lightmapfileforms::LightmapSettingsForm());
    static const TypeTree s_V9 = [] {
        lightmapfileforms::LightmapSettingsForm old;
        old.version = 9;
        old.shadowMaskMode = 1;
        return TreeOf(old);
    }();
    static const TypeTree s_V1 = [] {
        lightmapfileforms::LightmapSettingsForm old;
        old.version = 1;
        old.gi.version = 1;
        old.lightmaps.push_back(lightmapfileforms::OldLightmapDataForm());
        return TreeOf(old);
    }();
    const uint8_t mode = data[0] % 4;
    LightmapSettings* settings = Object::Produce<LightmapSettings>();
    settings->Reset();
    if (mode == 0)
    {
        StreamedBinaryRead reader(data + 1, size - 1);
        settings->VirtualRedirectTransfer(reader);
    }
    else
    {
        const TypeTree& tree = mode == 1 ? s_Current : mode == 2 ? s_V9 : s_V1;
        SafeBinaryRead reader(tree, data + 1, size - 1);
        settings->VirtualRedirectTransfer(reader);
        // Only files before version 9 fold a mode above directional.
        if (mode == 3)
            FuzzCheck(settings->GetLightmapsMode() <= kDirectionalLightmapsMode);
    }
    settings->AwakeFromLoad(kDefaultAwakeFromLoad);
    FuzzCheck(settings->GetSharedData()->m_LightmapTextureIDs.size() == settings->GetLightmaps().size());
    ExerciseMapping(settings->GetEnlightenSceneMapping());
    (void)settings->GetLightmapDecodeValues();
    StreamedBinaryWrite writer;
    settings->VirtualRedirectTransfer(writer);
    DestroySingleObject(settings);
    return 0;
}
