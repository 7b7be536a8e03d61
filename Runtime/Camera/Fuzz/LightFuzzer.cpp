// Feeds outside bytes to the light's and the render settings' readers: the
// streamed reader and the reader that checks type trees, with the current
// trees and older ones (a light of version 5 with the version-1 baking
// output, render settings of version 1). The first byte picks the object and
// the reader; the rest is the data. Whatever the bytes, the load-time
// repairs leave a light type in 0..4, a lightmapping mode of 1, 2 or 4, a
// spot angle in [1, 179] (when it is a number), and render settings whose
// reflection resolution is a power of two in [16, 2048] and whose bounces
// are in [1, 5]; the precalculated values, ambient probe and fog state are
// computed without fault and both objects write back.
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/Camera/ForwardLights.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/Tests/LightFileForms.h"
#include "Runtime/Serialize/GenerateTypeTreeTransfer.h"
#include "Runtime/Serialize/SafeBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"

#include <cmath>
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

    void ReadLight(uint8_t mode, const uint8_t* data, size_t size)
    {
        static const TypeTree s_Current = TreeOf(lightfileforms::LightForm());
        static const TypeTree s_Old = [] {
            lightfileforms::LightForm old;
            old.version = 5;
            old.oldBaking = true;
            old.bakingV1.mask = 1;
            return TreeOf(old);
        }();
        Light* light = Object::Produce<Light>();
        if (mode == 0)
        {
            StreamedBinaryRead reader(data, size);
            light->VirtualRedirectTransfer(reader);
        }
        else
        {
            SafeBinaryRead reader(mode == 1 ? s_Current : s_Old, data, size);
            light->VirtualRedirectTransfer(reader);
        }
        light->CheckConsistency();
        light->Precalc();
        const SharedLightData& d = light->GetLightData();
        FuzzCheck(d.m_Type >= kLightSpot && d.m_Type <= kLightDisc);
        FuzzCheck(d.m_Lightmapping == 1 || d.m_Lightmapping == 2 || d.m_Lightmapping == 4);
        if (!std::isnan(d.m_SpotAngle))
            FuzzCheck(d.m_SpotAngle >= 1.0f && d.m_SpotAngle <= 179.0f);
        (void)IsLightValidToRender(d);
        Matrix4x4f m = Matrix4x4f::identity;
        CalculateLightMatrix(d, &m);
        StreamedBinaryWrite writer;
        light->VirtualRedirectTransfer(writer);
        DestroySingleObject(light);
    }

    void ReadRenderSettings(uint8_t mode, const uint8_t* data, size_t size)
    {
        static const TypeTree s_Current = TreeOf(lightfileforms::RenderSettingsForm());
        static const TypeTree s_Old = [] {
            lightfileforms::RenderSettingsForm old;
            old.version = 1;
            return TreeOf(old);
        }();
        RenderSettings* settings = Object::Produce<RenderSettings>();
        if (mode == 0)
        {
            StreamedBinaryRead reader(data, size);
            settings->VirtualRedirectTransfer(reader);
        }
        else
        {
            SafeBinaryRead reader(mode == 1 ? s_Current : s_Old, data, size);
            settings->VirtualRedirectTransfer(reader);
        }
        settings->CheckConsistency();
        const int resolution = settings->m_DefaultReflectionResolution;
        FuzzCheck(resolution >= 16 && resolution <= 2048 && (resolution & (resolution - 1)) == 0);
        FuzzCheck(settings->m_ReflectionBounces >= 1 && settings->m_ReflectionBounces <= 5);
        settings->UpdateFinalAmbientProbe();
        settings->ApplyFogParams();
        settings->UpdateIndirectSpecularColor();
        StreamedBinaryWrite writer;
        settings->VirtualRedirectTransfer(writer);
        DestroySingleObject(settings);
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
    const uint8_t selector = data[0] % 6;
    if (selector < 3)
        ReadLight(selector, data + 1, size - 1);
    else
        ReadRenderSettings(uint8_t(selector - 3), data + 1, size - 1);
    return 0;
}
