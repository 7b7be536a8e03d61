/*
 * Starts and stops the GPU fence pool, the readback manager, the built-in textures and the custom
 * render texture manager as callbacks report graphics coming up and going down. A static registrar
 * hands Install and Remove to the runtime, and Install subscribes the five hooks. A start hook
 * first tests whether its service already exists, then records in a file-level flag or pointer
 * what it made; the destroy hooks act on that record and reset it. Nothing here locks, so the
 * hooks count on running on one thread.
 */
#include "Runtime/Graphics/TextureDeviceServices.h"

#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/AsyncGPUReadback.h"
#include "Runtime/Graphics/CustomRenderTextureManager.h"
#include "Runtime/Graphics/GPUFencePool.h"
#include "Runtime/Graphics/GeneratedTextures.h"

namespace texturedeviceservices
{
    namespace
    {
        // What these hooks started, so their clean-up undoes only that.
        bool s_StartedFencePool = false;
        bool s_StartedReadbackManager = false;
        bool s_GeneratedBuiltins = false;
        // The engine's custom render texture backend, while these hooks run
        // the manager.
        EngineCustomRenderTextureBackend* s_CustomTextureBackend = nullptr;

        RegisterRuntimeInitializeAndCleanup s_Registrar([](void*) { Install(); }, [](void*) { Remove(); }, 0);
    }

    void OnDeviceCreated()
    {
        if (GetGraphicsCaps().hasGPUFence && !GPUFencePool::IsInitialized())
        {
            GPUFencePool::Initialize();
            s_StartedFencePool = true;
        }
    }

    void OnDeviceDestroying()
    {
        if (s_CustomTextureBackend != nullptr)
        {
            // The manager was initialised with a reference to this backend, so it has to be
            // cleaned up before the backend is deleted.
            CustomRenderTextureManager::CleanupClass();
            ZELTO_DELETE(s_CustomTextureBackend, kMemTexture);
            s_CustomTextureBackend = nullptr;
        }
        if (s_StartedReadbackManager)
        {
            s_StartedReadbackManager = false;
            AsyncGPUReadbackManager::CleanupClass();
        }
        if (s_GeneratedBuiltins)
        {
            s_GeneratedBuiltins = false;
            builtintex::CleanupBuiltinTextures();
        }
    }

    // Runs after OnDeviceDestroying, so the pool outlasts the managers cleaned up there.
    void OnDeviceDestroyed()
    {
        if (s_StartedFencePool)
        {
            s_StartedFencePool = false;
            GPUFencePool::Cleanup();
        }
    }

    void OnGraphicsJobsEnded()
    {
        // Collects from whichever pool exists, including one these hooks did not start; a device
        // without fences may have none.
        if (GPUFencePool::IsInitialized())
            GPUFencePool::ClearCompletedFencesInternal();
    }

    void OnEngineGraphicsInitialized()
    {
        if (AsyncGPUReadbackManager::GetInstanceIfExists() == nullptr)
        {
            AsyncGPUReadbackManager::InitializeClass();
            s_StartedReadbackManager = true;
        }
        if (builtintex::GetWhiteTexture() == nullptr)
        {
            builtintex::GenerateBuiltinTextures();
            s_GeneratedBuiltins = true;
        }
        // The custom texture manager takes a device reference, so it is skipped when there is no
        // device; the two services above are made without this test.
        GfxDevice* device = IsGfxDevice() ? GetGfxDevice() : nullptr;
        if (device != nullptr && CustomRenderTextureManager::Get() == nullptr)
        {
            s_CustomTextureBackend = ZELTO_NEW(EngineCustomRenderTextureBackend, kMemTexture)();
            CustomRenderTextureManager::InitializeClass(*s_CustomTextureBackend, *device);
            CustomRenderTextureManager::Get()->OnGfxDeviceInit();
        }
    }

    void Install()
    {
        // Each registration is tested on its own, so a second Install does not make a hook run
        // twice.
        GfxDeviceLifetimeCallbacks& device = GetGfxDeviceLifetimeCallbacks();
        if (!device.deviceCreated.IsRegistered(&OnDeviceCreated))
            device.deviceCreated.Register(&OnDeviceCreated);
        if (!device.deviceDestroying.IsRegistered(&OnDeviceDestroying))
            device.deviceDestroying.Register(&OnDeviceDestroying);
        if (!device.deviceDestroyed.IsRegistered(&OnDeviceDestroyed))
            device.deviceDestroyed.Register(&OnDeviceDestroyed);
        if (!device.graphicsJobsEnded.IsRegistered(&OnGraphicsJobsEnded))
            device.graphicsJobsEnded.Register(&OnGraphicsJobsEnded);
        CallbackArray& engine = GlobalCallbacks::Get().engineGraphicsInitialized;
        if (!engine.IsRegistered(&OnEngineGraphicsInitialized))
            engine.Register(&OnEngineGraphicsInitialized);
    }

    void Remove()
    {
        // Only unsubscribes: a service still running stays up, since its clean-up lives in the
        // destroy hooks.
        GfxDeviceLifetimeCallbacks& device = GetGfxDeviceLifetimeCallbacks();
        device.deviceCreated.Unregister(&OnDeviceCreated);
        device.deviceDestroying.Unregister(&OnDeviceDestroying);
        device.deviceDestroyed.Unregister(&OnDeviceDestroyed);
        device.graphicsJobsEnded.Unregister(&OnGraphicsJobsEnded);
        GlobalCallbacks::Get().engineGraphicsInitialized.Unregister(&OnEngineGraphicsInitialized);
    }

    bool IsInstalled()
    {
        // One hook stands for all five, as Install and Remove treat them as a set.
        return GetGfxDeviceLifetimeCallbacks().deviceCreated.IsRegistered(&OnDeviceCreated);
    }
}
