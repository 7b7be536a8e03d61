#pragma once
// A render texture whose contents a material draws: initialised once (from
// a colour, a texture or an initialisation material), then updated
// periodically or on request over the whole texture or over update zones,
// optionally double-buffered so the update shader reads the previous
// contents through "_SelfTexture2D/3D/Cube".
//
// Ownership: a CustomRenderTexture drives a RenderTexture it does not own
// (the caller keeps it alive while the custom texture lives); it owns its
// second buffer. Materials are not owned either. Register the texture with
// the CustomRenderTextureManager to have it ticked and drawn; unregister it
// before destroying it.
//
// Materials are read and written through the manager's backend
// (CustomRenderTextureBackend.h), the seam the renderer fills.
//
// Threads: main thread only.
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>
#include <set>
#include <vector>

class Material;
class RenderTexture;
class Texture;
class CustomRenderTextureManager;

class CustomRenderTexture
{
public:
    static constexpr int kMaxZonesPerDraw = 16;

    enum InitSource : int32_t { kInitFromTextureAndColor = 0, kInitFromMaterial = 1 };
    enum UpdateMode : int32_t { kUpdateOnLoad = 0, kUpdateRealtime = 1, kUpdateOnDemand = 2 };
    enum InitMode : int32_t { kInitOnLoad = 0, kInitRealtime = 1, kInitOnDemand = 2 };
    enum ZoneSpace : int32_t { kZoneSpaceNormalized = 0, kZoneSpacePixel = 1 };

    struct UpdateZoneInfo
    {
        float center[3] = { 0.5f, 0.5f, 0.5f };
        float size[3] = { 1.0f, 1.0f, 1.0f };
        float rotation = 0.0f;
        int32_t passIndex = -1;
        bool needSwap = false;
    };
    struct UpdatePassData
    {
        int32_t pass;
        int32_t zoneCount;
        uint8_t needsSwap;
    };

    // `texture` must outlive this object.
    CustomRenderTexture(RenderTexture& texture);
    ~CustomRenderTexture();
    CustomRenderTexture(const CustomRenderTexture&) = delete;
    CustomRenderTexture& operator=(const CustomRenderTexture&) = delete;

    RenderTexture& GetTexture() const { return m_Texture; }

    // ---- settings ----
    void SetMaterial(Material* material) { m_Material = material; }
    Material* GetMaterial() const { return m_Material; }
    void SetShaderPass(int pass) { m_ShaderPass = pass; m_UpdateDataDirty = true; }
    int GetShaderPass() const { return m_ShaderPass; }
    void SetInitSource(InitSource source) { m_InitSource = source; }
    void SetInitMaterial(Material* material) { m_InitMaterial = material; }
    Material* GetInitMaterial() const { return m_InitMaterial; }
    void SetInitMode(InitMode mode) { m_InitMode = mode; }
    InitMode GetInitMode() const { return m_InitMode; }
    void SetInitColor(const ColorRGBAf& color) { m_InitColor = color; }
    const ColorRGBAf& GetInitColor() const { return m_InitColor; }
    void SetInitTexture(Texture* texture) { m_InitTexture = texture; }
    Texture* GetInitTexture() const { return m_InitTexture; }
    void SetUpdateMode(UpdateMode mode) { m_UpdateMode = mode; }
    UpdateMode GetUpdateMode() const { return m_UpdateMode; }
    void SetUpdatePeriod(float seconds) { m_UpdatePeriod = seconds; }
    float GetUpdatePeriod() const { return m_UpdatePeriod; }
    float GetAccumulatedTime() const { return m_AccumulatedTime; }
    void SetAccumulatedTime(float t) { m_AccumulatedTime = t; }
    void SetZoneSpace(ZoneSpace space) { m_ZoneSpace = space; m_UpdateDataDirty = true; }
    ZoneSpace GetZoneSpace() const { return m_ZoneSpace; }
    void SetUpdateZones(const std::vector<UpdateZoneInfo>& zones) { m_Zones = zones; m_UpdateDataDirty = true; }
    const std::vector<UpdateZoneInfo>& GetUpdateZones() const { return m_Zones; }
    void SetWrapUpdateZones(bool wrap) { m_WrapZones = wrap; m_UpdateDataDirty = true; }
    void SetCubemapFaceMask(uint32_t mask) { m_CubemapFaceMask = mask; }
    uint32_t GetCubemapFaceMask() const { return m_CubemapFaceMask; }
    void SetDoubleBuffered(bool doubleBuffered) { m_DoubleBuffered = doubleBuffered; }
    bool IsDoubleBuffered() const { return m_DoubleBuffered; }
    int GetUpdateCount() const { return m_UpdateCount; }
    void IncrementUpdateCount() { ++m_UpdateCount; }

    // ---- GPU zone data (rebuilt by Tick when dirty) ----
    void CheckUpdateDataConsistency();
    const dynamic_array<Vector4f>& GetZoneCenters() const { return m_Centers; }
    const dynamic_array<Vector4f>& GetZoneSizesAndRotations() const { return m_SizesAndRotations; }
    const dynamic_array<uint32_t>& GetZonePrimitiveIDs() const { return m_PrimitiveIDs; }
    const dynamic_array<UpdatePassData>& GetPassData() const { return m_PassData; }

    // ---- double buffering ----
    // The second buffer when double-buffered and present, else the texture.
    RenderTexture* GetRenderTexture() const;
    RenderTexture* GetDoubleBuffer() const { return m_DoubleBuffer; }
    void CheckDoubleBufferConsistency();
    void CreateDoubleBuffer();
    void Swap(CustomRenderTextureManager& manager);

    bool InitWithMaterial() const { return m_InitSource == kInitFromMaterial && m_InitMaterial != nullptr; }

    // ---- dependencies ----
    // Re-reads the materials and the initialisation texture; the manager
    // resolves which textures are custom ones.
    void ComputeTextureDependencies(CustomRenderTextureManager& manager);
    const std::set<CustomRenderTexture*>& GetChildren() const { return m_Children; }
    const std::set<CustomRenderTexture*>& GetParents() const { return m_Parents; }
    // Every custom texture reachable through children, without this one
    // (a cycle back to this texture is left out).
    std::set<CustomRenderTexture*> GetDependenciesRecursive() const;
    // Drops every link to and from this texture (before it goes away).
    void UnlinkDependencies();

    // Adds `dt`, creates the target, rebuilds zone data, checks the second
    // buffer, and requests an update when a material's CRC changed.
    void Tick(CustomRenderTextureManager& manager, float dt);

private:
    void AddZoneEntry(const Vector4f& center, const Vector4f& sizeRotation, uint32_t primitiveID, int32_t pass, bool needSwap);
    void HandleBoundaryWrapping(const UpdateZoneInfo& zone, const Vector4f& center, const Vector4f& sizeRotation, uint32_t primitiveID);
    void AddChild(CustomRenderTexture* child);

    RenderTexture& m_Texture;
    Material* m_Material = nullptr;
    uint32_t m_MaterialCRC = 0;
    int32_t m_ShaderPass = 0;
    InitSource m_InitSource = kInitFromTextureAndColor;
    Material* m_InitMaterial = nullptr;
    uint32_t m_InitMaterialCRC = 0;
    InitMode m_InitMode = kInitOnLoad;
    ColorRGBAf m_InitColor = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    Texture* m_InitTexture = nullptr;
    UpdateMode m_UpdateMode = kUpdateOnLoad;
    float m_UpdatePeriod = 0.0f;
    float m_AccumulatedTime = 0.0f;
    ZoneSpace m_ZoneSpace = kZoneSpaceNormalized;
    std::vector<UpdateZoneInfo> m_Zones;

    dynamic_array<Vector4f> m_Centers;
    dynamic_array<Vector4f> m_SizesAndRotations;
    dynamic_array<uint32_t> m_PrimitiveIDs;
    dynamic_array<UpdatePassData> m_PassData;

    bool m_UpdateDataDirty = true;
    uint32_t m_CubemapFaceMask = 0x3F;
    bool m_DoubleBuffered = false;
    RenderTexture* m_DoubleBuffer = nullptr;
    bool m_WrapZones = false;
    int m_UpdateCount = 0;

    std::set<CustomRenderTexture*> m_Children;
    std::set<CustomRenderTexture*> m_Parents;
};
