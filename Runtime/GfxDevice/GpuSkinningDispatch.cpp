#include "Runtime/GfxDevice/GpuSkinningDispatch.h"

bool IsComputeSkinningChannelMaskSupported(ShaderChannelMask channels)
{
    return (channels & ~(kSkinningChannelNormal | kSkinningChannelTangent)) == kSkinningChannelPosition;
}

int GetSkinningKernelIndex(int bonesPerVertex, ShaderChannelMask channels)
{
    int base;
    switch (bonesPerVertex)
    {
        case 1: base = 4; break;
        case 2: base = 8; break;
        case 4: base = 12; break;
        case kVariableBonesPerVertex: base = 0; break;
        default: return -1;
    }
    return base | int((channels >> 1) & 3);
}

int GetBlendShapeKernelIndex(ShaderChannelMask channels)
{
    const bool normals = (channels & kSkinningChannelNormal) != 0;
    const bool tangents = (channels & kSkinningChannelTangent) != 0;
    if (normals && tangents)
        return 2;
    return normals ? 1 : 0;
}

uint32_t GetSkinningThreadGroupCount(int vertexCount)
{
    if (vertexCount <= 0)
        return 0;
    return (uint32_t(vertexCount) + kSkinningThreadGroupSize - 1) / kSkinningThreadGroupSize;
}
