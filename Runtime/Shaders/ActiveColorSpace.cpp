#include "Runtime/Shaders/ActiveColorSpace.h"

#include "Runtime/GfxDevice/GraphicsCaps.h"

#include <atomic>

namespace
{
    // Read by render jobs while the main thread may set it.
    std::atomic<int> s_ActiveColorSpace{ kUninitializedColorSpace };
}

int GetActiveColorSpace() { return s_ActiveColorSpace.load(std::memory_order_relaxed); }
void SetActiveColorSpace(int colorSpace)
{
    s_ActiveColorSpace.store(colorSpace, std::memory_order_relaxed);
    // The LDR default format follows the colour space.
    GetGraphicsCaps().UpdateDefaultLDRFormat(colorSpace);
}
