// Keeps the instancing capabilities in step with the graphics capabilities:
// the runtime's start-up adds the recomputation to the capabilities'
// initialised event and its clean-up removes it.
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Batching/InstancingBatcher.h"

namespace
{
    void OnGraphicsCapsInitialized()
    {
        const GfxDevice* device = GetGfxDevice();
        Instancing::OnGraphicsCapsChanged(GetGraphicsCaps(), device != nullptr ? device->GetRenderer() : kGfxRendererNull);
    }

    void InitializeInstancing(void*) { Instancing::RegisterCallback(); }
    void CleanupInstancing(void*) { Instancing::UnregisterCallback(); }

    RegisterRuntimeInitializeAndCleanup s_InitializeInstancing(InitializeInstancing, CleanupInstancing, 0);
}

void Instancing::RegisterCallback()
{
    CallbackArray& event = GlobalCallbacks::Get().graphicsCapsInitialized;
    if (!event.IsRegistered(OnGraphicsCapsInitialized))
        event.Register(OnGraphicsCapsInitialized);
}

void Instancing::UnregisterCallback()
{
    GlobalCallbacks::Get().graphicsCapsInitialized.Unregister(OnGraphicsCapsInitialized);
}
