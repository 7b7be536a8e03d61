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
