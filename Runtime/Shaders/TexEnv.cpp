/*
 * Fills the texture slot records of property sheets and turns them into the parameters a GPU
 * program's sampler binds. A slot starts empty from FromSerialized, gets its texture through
 * SetTextureInfo and is read by PrepareData. Where a slot has no usable texture, PrepareData asks
 * the process-wide resolver for a default, so a resolver must be installed before such slots can
 * bind anything.
 */
#include "Runtime/Shaders/TexEnv.h"

#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/SerializedShader.h"

#include <atomic>

namespace ZezadoDad
{
    namespace
    {
        std::atomic<DefaultTextureResolver> s_DefaultTextureResolver{ nullptr };

        TextureID DefaultTexture(TextureDimension dimension)
        {
            // Loaded once into a local, so the null test and the call use the same pointer even if
            // another thread swaps the resolver in between. The acquire pairs with the release
            // store in SetDefaultTextureResolver: whatever the installer wrote before storing is
            // visible here.
            DefaultTextureResolver resolver = s_DefaultTextureResolver.load(std::memory_order_acquire);
            return resolver != nullptr ? resolver(dimension) : TextureID();
        }
    }

    void SetDefaultTextureResolver(DefaultTextureResolver resolver) { s_DefaultTextureResolver.store(resolver, std::memory_order_release); }
    DefaultTextureResolver GetDefaultTextureResolver() { return s_DefaultTextureResolver.load(std::memory_order_acquire); }

    TexEnv TexEnv::FromSerialized(const SerializedTextureProperty& property)
    {
        TexEnv env;
        env.m_TextureID = TextureID();
        env.m_TexDim = kTexDimNone;
        env.m_RequiredTexDim = TextureDimension(property.m_TexDim);
        env.m_VRUsage = 0;
        env.m_Multisampled = 0;
        env.m_DefaultTextureName = property.m_DefaultName.empty() ? FastPropertyName() : FastPropertyName(property.m_DefaultName.c_str());
        return env;
    }

    void TexEnv::PrepareData(int32_t nameIndex, int32_t samplerIndex, bool samplerMultisampled, GfxTextureParam* out) const
    {
        out->index = nameIndex;
        out->samplerIndex = samplerIndex;
        const bool multisampled = m_Multisampled != 0;
        // Compared before the handle is looked at, so an empty slot whose flag is 0 also takes the
        // error path when the sampler is multisampled.
        if (multisampled != samplerMultisampled)
        {
            if (samplerMultisampled)
                ErrorString("A non-multisampled texture being bound to a multisampled sampler. Disabling in order to avoid undefined behavior. "
                            "Please enable the bindMS flag on the texture.");
            else
                ErrorString("A multisampled texture being bound to a non-multisampled sampler. Disabling in order to avoid undefined behavior. "
                            "Please use Texture2DMS in the shader.");
            out->multisampled = multisampled ? 1 : 0;
            out->textureID = DefaultTexture(m_TexDim);
            return;
        }
        out->multisampled = samplerMultisampled ? 1 : 0;
        out->textureID = m_TextureID.IsValid() ? m_TextureID : DefaultTexture(m_TexDim);
    }

    const char* GetTextureDimensionName(TextureDimension dimension)
    {
        switch (dimension)
        {
            case kTexDim2D: return "2D";
            case kTexDim3D: return "3D";
            case kTexDimCUBE: return "CUBE";
            case kTexDim2DArray: return "2DArray";
            case kTexDimCubeArray: return "CubeArray";
            default: return "any";
        }
    }

    void TexEnv::SetTextureInfo(TextureID textureID, TextureDimension dimension, int32_t vrUsage, int32_t samplingType, FastPropertyName propertyName)
    {
        m_TextureID = textureID;
        m_TexDim = dimension;
        // Clearing a slot (invalid handle with kTexDimNone) passes without an error. With a
        // required dimension of 2D, a CUBE texture logs "CUBE" against "2D", but both fields above
        // already hold it.
        if ((textureID.IsValid() || dimension != kTexDimNone) && m_RequiredTexDim != kTexDimAny && m_RequiredTexDim != dimension)
            ErrorStringMsg("Error assigning %s texture to %s texture property '%s': Dimensions must match",
                           GetTextureDimensionName(dimension), GetTextureDimensionName(m_RequiredTexDim), propertyName.GetName());
        m_VRUsage = vrUsage;
        // Every sampling type other than 1 is stored as 0, so PrepareData sees a plain yes or no.
        m_Multisampled = samplingType == 1 ? 1 : 0;
    }
}
