// Feeds outside bytes to the graphics settings' readers: the streamed
// reader and the reader that checks type trees, with the trees of stored
// versions 13, 12 (without the global-illumination flag) and 10. The first
// byte picks the reader; the rest is the object's data. Whatever the bytes,
// reading must end in settings that answer every query and write back
// without fault, and a version-10 read leaves both light flags off.
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Camera/GraphicsSettings.h"
#include "Runtime/Camera/Tests/CameraFileForms.h"
#include "Runtime/Serialize/SafeBinaryRead.h"

#include <cstdint>

namespace graphicssettingsfuzzer
{
    TypeTree MakeTree(int version, bool withEnlighten)
    {
        camerafileforms::GraphicsSettingsForm form;
        form.version = version;
        form.withEnlighten = withEnlighten;
        TypeTree tree;
        GenerateTypeTreeTransfer generator(tree);
        generator.TransferRoot(form);
        return tree;
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    EnsureObjectSystemInitialized();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static const TypeTree s_Trees[3] = {graphicssettingsfuzzer::MakeTree(13, true), graphicssettingsfuzzer::MakeTree(12, false),
                                        graphicssettingsfuzzer::MakeTree(10, true)};
    GraphicsSettings* settings = Object::Produce<GraphicsSettings>();
    const uint8_t mode = data[0] % 4;
    if (mode == 0)
    {
        StreamedBinaryRead reader(data + 1, size - 1);
        settings->VirtualRedirectTransfer(reader);
    }
    else
    {
        SafeBinaryRead reader(s_Trees[mode - 1], data + 1, size - 1);
        settings->VirtualRedirectTransfer(reader);
        if (mode == 3)
            FuzzCheck(!settings->GetLightsUseLinearIntensity() && !settings->GetLightsUseColorTemperature());
    }

    for (int type = -1; type <= GraphicsSettings::kBuiltinShaderTypeCount; ++type)
        (void)settings->GetBuiltinShaderSettings(type).m_Mode;
    for (int tier = 0; tier < GraphicsSettings::kTierCount; ++tier)
        (void)settings->GetTierSettings(tier).renderingPath;
    for (const PlatformShaderDefines& defines : settings->GetShaderDefinesPerShaderCompiler())
        settings->InitShaderDefines(defines.shaderPlatform);
    (void)settings->GetCurrentRenderPipeline();

    // What was read writes back and reads again to the same values.
    StreamedBinaryWrite writer;
    settings->VirtualRedirectTransfer(writer);
    GraphicsSettings* copy = Object::Produce<GraphicsSettings>();
    StreamedBinaryRead reader(writer.GetBuffer().data(), writer.GetBuffer().size());
    copy->VirtualRedirectTransfer(reader);
    FuzzCheck(copy->GetShaderDefinesPerShaderCompiler().size() == settings->GetShaderDefinesPerShaderCompiler().size());
    for (int tier = 0; tier < GraphicsSettings::kTierCount; ++tier)
        FuzzCheck(copy->GetTierSettings(tier) == settings->GetTierSettings(tier));
    DestroySingleObject(copy);
    DestroySingleObject(settings);
    return 0;
}
