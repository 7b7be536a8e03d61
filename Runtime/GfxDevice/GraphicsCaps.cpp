#include "Runtime/GfxDevice/GraphicsCaps.h"

#include "Runtime/Core/GlobalCallbacks.h"

namespace
{
    GraphicsCaps s_GraphicsCaps;
}

GraphicsCaps& GetGraphicsCaps()
{
    return s_GraphicsCaps;
}

void ResetGraphicsCapsForTests()
{
    s_GraphicsCaps = GraphicsCaps();
}

bool GraphicsCaps::SupportsGLESProgramType(int32_t type) const
{
    const int32_t count = glesProgramTypeCount < kMaxGLESProgramTypes ? glesProgramTypeCount : kMaxGLESProgramTypes;
    for (int32_t i = 0; i < count; ++i)
        if (glesProgramTypes[i] == type)
            return true;
    return false;
}

void GraphicsCaps::SharedCapsPostInitialize()
{
    if (maxCubeMapSize > maxTextureSize)
        maxCubeMapSize = maxTextureSize;
    if (maxRenderTextureSize > maxTextureSize)
        maxRenderTextureSize = maxTextureSize;
    GlobalCallbacks::Get().graphicsCapsInitialized.Invoke();
}

void GraphicsCaps::CleanupGraphicsCapsMemory()
{
}

int32_t GraphicsCaps::GetGraphicsFormat(int32_t kind, int32_t colorSpace) const
{
    if (kind == kDefaultFormatHDR)
        return defaultFormatHDR;
    if (kind == kDefaultFormatLDR)
        return defaultFormatLDR[colorSpace == 1 ? 1 : 0];
    return 0;
}
