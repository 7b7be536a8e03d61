#pragma once
// Keeps the custom render textures, their dependencies and pending work,
// and draws them once per frame (Update, from the player loop's late
// update when the frame is rendered and the device is valid).
//
// Order: update requests are drawn so that every texture comes after the
// custom textures it reads. The order is a topological sort of the
// dependency graph (never a comparison sort, whose pair-wise "depends on"
// test is not a strict weak ordering). A dependency cycle is reported once
// per distinct cycle as an error naming the textures; the textures on it
// are drawn after the rest, in request order.
//
// Ownership: the manager holds non-owning pointers to registered textures;
// owns its backend only when given one by unique_ptr. A texture must be
// unregistered before it is destroyed.
//
// Threads: main thread only.
#include "Runtime/Graphics/CustomRenderTexture.h"
#include "Runtime/Graphics/CustomRenderTextureBackend.h"
#include "Runtime/Shaders/FastPropertyName.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class GfxDevice;
struct DeviceDepthState;
class Texture;
class RenderTexture;

class CustomRenderTextureManager
{
public:
    // `backend` is the renderer's seam; `device` receives the draws.
    CustomRenderTextureManager(CustomRenderTextureBackend& backend, GfxDevice& device);
    ~CustomRenderTextureManager();
    CustomRenderTextureManager(const CustomRenderTextureManager&) = delete;
    CustomRenderTextureManager& operator=(const CustomRenderTextureManager&) = delete;

    // The process-wide manager (null outside InitializeClass..CleanupClass).
    static CustomRenderTextureManager* Get();
    static void InitializeClass(CustomRenderTextureBackend& backend, GfxDevice& device);
    static void CleanupClass();

    // ---- membership (the texture's modes decide its every-frame lists) ----
    void Register(CustomRenderTexture& texture);
    void Unregister(CustomRenderTexture& texture);
    // Re-reads the modes after a change (every-frame lists).
    void OnModesChanged(CustomRenderTexture& texture);
    // Queue for dependency recomputation at the next update.
    void QueueDependencyUpdate(CustomRenderTexture& texture);
    // The custom texture whose render texture is `texture`, or null.
    CustomRenderTexture* FindCustom(const Texture* texture) const;

    // ---- requests ----
    void TriggerUpdate(CustomRenderTexture& texture, int count = 1);
    void TriggerInitialization(CustomRenderTexture& texture);
    void PreAllocateMaterial(CustomRenderTexture& texture);

    // The per-frame work; does nothing the second time in one frame unless
    // forced.
    void Update(bool force);
    // After the device is (re)created.
    void OnGfxDeviceInit();

    // The update order of `list` (see the file comment). Reports each new
    // cycle through the log; `cycles` receives them when not null.
    std::vector<CustomRenderTexture*> SortByDependencies(const std::vector<CustomRenderTexture*>& list,
        std::vector<std::vector<CustomRenderTexture*> >* cycles = nullptr);

    CustomRenderTextureBackend& GetBackend() { return m_Backend; }
    GfxDevice& GetDevice() { return m_Device; }
    size_t GetPendingUpdateCount() const { return m_UpdateRequests.size(); }

    // Drawing steps (public for the texture's use).
    void InitCustomRenderTextures(const std::vector<CustomRenderTexture*>& list);
    void UpdateCustomRenderTextures(std::vector<CustomRenderTexture*>& list, bool sort);

private:
    void RecreateResources();
    void UpdateDependencies();
    void InitCustomRenderTexture(CustomRenderTexture& texture, int slice);
    bool UpdateCustomRenderTexture(CustomRenderTexture& texture, int slice);
    void SetShaderInputs(CustomRenderTexture& texture, Material& material, int slice);
    void RemoveFrom(std::vector<CustomRenderTexture*>& list, CustomRenderTexture* texture);

    CustomRenderTextureBackend& m_Backend;
    GfxDevice& m_Device;

    std::vector<CustomRenderTexture*> m_All;
    std::vector<CustomRenderTexture*> m_InitRequests;
    std::vector<CustomRenderTexture*> m_InitEveryFrame;
    std::vector<CustomRenderTexture*> m_UpdateEveryFrame;
    bool m_ResortEveryFrame = false;
    std::vector<CustomRenderTexture*> m_UpdateRequests;
    std::vector<CustomRenderTexture*> m_DependencyLists[2];
    int m_CurrentDependencyList = 0;
    std::unordered_map<const Texture*, CustomRenderTexture*> m_ByTexture;
    std::vector<std::string> m_ReportedCycles;

    Material* m_BlitMaterial = nullptr;
    const DeviceDepthState* m_DepthState = nullptr;
    bool m_ResourcesCreated = false;

    ZezadoDad::FastPropertyName m_CentersID;
    ZezadoDad::FastPropertyName m_SizesAndRotationsID;
    ZezadoDad::FastPropertyName m_PrimitiveIDsID;
    ZezadoDad::FastPropertyName m_ParametersID;
    ZezadoDad::FastPropertyName m_InfoID;
    ZezadoDad::FastPropertyName m_Self2DID;
    ZezadoDad::FastPropertyName m_Self3DID;
    ZezadoDad::FastPropertyName m_SelfCubeID;
    ZezadoDad::FastPropertyName m_ColorID;
    ZezadoDad::FastPropertyName m_MainTexID;

    int m_LastUpdateFrame = -1;
};

// The process-wide manager, or null.
CustomRenderTextureManager* GetCustomRenderTextureManager();
