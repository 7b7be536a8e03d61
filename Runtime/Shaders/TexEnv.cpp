#include "Runtime/Shaders/TexEnv.h"

#include "Runtime/Logging/LogAssert.h"

namespace ZezadoDad
{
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
        if ((textureID.IsValid() || dimension != kTexDimNone) && m_RequiredTexDim != kTexDimAny && m_RequiredTexDim != dimension)
            ErrorStringMsg("Error assigning %s texture to %s texture property '%s': Dimensions must match",
                           GetTextureDimensionName(dimension), GetTextureDimensionName(m_RequiredTexDim), propertyName.GetName());
        m_VRUsage = vrUsage;
        m_Multisampled = samplingType == 1 ? 1 : 0;
    }
}
