#pragma once
// The GI debug overlay: after a camera has rendered, one GI texture of one
// lightmapped object (its realtime irradiance by default) laid in the
// corner of the screen, with a wire box around the object; optionally
// stepping through every lightmapped object on a timer. Nothing in the
// engine sets a target, so by default nothing is drawn.
//
// Ownership: the manager owns the runtime texture it made for its target
// and remakes it when the target system's data changes. The process's
// manager is a runtime static (made at runtime start-up, gone at
// clean-up); tests may make their own. Threads: main thread, from the
// camera's post-render step. Nothing throws; without the realtime GI
// runtime, a target or its texture, nothing is drawn.
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GI/GISystemTextures.h"
#include "Runtime/Identifiers/Hash128.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>
#include <utility>

class EnlightenRuntimeManager;
class Object;
class Texture2D;

class OverlayManager
{
public:
    // The realtime GI runtime to show; null: the process's.
    explicit OverlayManager(EnlightenRuntimeManager* runtime = nullptr) : m_Runtime(runtime) {}
    ~OverlayManager();
    OverlayManager(const OverlayManager&) = delete;
    OverlayManager& operator=(const OverlayManager&) = delete;

    static bool IsAvailable();
    static OverlayManager& Get();

    // Steps the cycle (on its timer) and draws the overlay of the target.
    void RenderOverlays();
    // The same at a given time since start-up, in seconds.
    void RenderOverlaysAt(double now);
    // Moves `step` entries through the lightmapped objects (wrapping) and
    // makes that entry the target.
    void DoCycleSkipInstances(int step);
    // Keeps the cached texture while the target's runtime texture hash is
    // unchanged; otherwise makes it again.
    void UpdateCachedTexture();

    void SetTarget(Object* object, const Hash128& inputSystemHash);
    void SetTextureType(GITextureType type) { m_TextureType = type; }
    void SetFilterMode(int mode) { m_FilterMode = mode; }
    void SetCycle(bool cycle, float intervalSeconds);
    void SetCycleSuspended(bool suspended) { m_CycleSuspended = suspended; }

    Object* GetTarget() const;
    const Hash128& GetTargetSystemHash() const { return m_TargetSystemHash; }
    Texture2D* GetCachedTexture() const;
    int32_t GetCurrentIndex() const { return m_CurrentIndex; }

private:
    void DestroyCachedTexture();
    EnlightenRuntimeManager* Runtime() const;

    EnlightenRuntimeManager* m_Runtime = nullptr;

    PPtr<Object> m_Target;
    GITextureType m_TextureType = kGITextureIrradiance;
    Hash128 m_TargetSystemHash;
    Hash128 m_CachedTextureHash;
    // Held by instance ID: at shut-down the objects may be gone first.
    int32_t m_CachedTextureID = 0;
    int m_FilterMode = 0;
    bool m_Cycle = false;
    bool m_CycleSuspended = false;
    int32_t m_CurrentIndex = 0;
    float m_CycleInterval = 2.0f;
    double m_NextCycleTime = 0.0;
};

// Every renderer of the scene mapping in force (a terrain once, by its main
// chunk) with the input system hash of its system.
void GetLightmapInstances(dynamic_array<std::pair<Object*, Hash128>>& instances);
// The object's world box and the texture over its lightmap UVs.
void DoRenderOverlay(Texture2D* texture, Object* object, GITextureType type, float scale = 1.0f);
