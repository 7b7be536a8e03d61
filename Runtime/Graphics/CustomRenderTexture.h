#pragma once
// A render texture whose contents a material draws: initialised once (from
// a colour, a texture or an initialisation material), then updated
// periodically or on request over the whole texture or over update zones,
// optionally double-buffered so the update shader reads the previous
// contents through "_SelfTexture2D/3D/Cube".
//
// It is a RenderTexture (its surfaces, descriptor and serialized fields)
// with the update settings added to its serialized form. Awake, it joins
// the process-wide CustomRenderTextureManager when there is one (the
// engine starts it with its graphics); its clean-up leaves the manager it
// joined. A test or tool may register it with a manager of its own
// instead; it must unregister it before destroying it.
//
// Ownership: materials and the initialisation texture are referenced by
// instance ID (never owned); the texture owns its second buffer.
//
// Materials are read and written through the manager's backend
// (CustomRenderTextureBackend.h).
//
// Threads: main thread only.
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Utilities/dynamic_array.h"
#include "Runtime/Math/Vector3.h"

#include <cstdint>
#include <set>
#include <vector>

class Material;
class Texture;
class CustomRenderTextureManager;

class CustomRenderTexture : public RenderTexture
{
    ZELTO_DECLARE_OBJECT(CustomRenderTexture, RenderTexture)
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

        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            Vector3f c(center[0], center[1], center[2]);
            Vector3f s(size[0], size[1], size[2]);
            transfer.Transfer(c, "updateZoneCenter");
            transfer.Transfer(s, "updateZoneSize");
            transfer.Transfer(rotation, "rotation");
            transfer.Transfer(passIndex, "passIndex");
            transfer.Transfer(needSwap, "needSwap");
            transfer.Align();
            center[0] = c.x; center[1] = c.y; center[2] = c.z;
            size[0] = s.x; size[1] = s.y; size[2] = s.z;
        }
        static const char* GetTypeString() { return "UpdateZoneInfo"; }
    };
    struct UpdatePassData
    {
        int32_t pass;
        int32_t zoneCount;
        uint8_t needsSwap;
    };

    CustomRenderTexture(MemLabelId label, ObjectCreationMode mode);
    ~CustomRenderTexture() override;

    // Joins the process-wide manager (when there is one) once awake. A
    // volume deeper than the device's largest texture (a damaged or hostile
    // file) is refused: logged, and it joins no manager, so it is never
    // initialised or drawn (it leaves a manager it had joined).
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    // False for a volume texture deeper than the device's largest texture:
    // no manager takes it.
    bool HasSupportedVolumeDepth() const;
    // Logs why this texture is refused (HasSupportedVolumeDepth is false).
    void LogUnsupportedVolumeDepth() const;
    // Leaves the manager it joined, unlinks its dependencies and drops its
    // second buffer.
    void MainThreadCleanup() override;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    // The manager it joined is going away (the manager's destructor).
    void ForgetManager(const CustomRenderTextureManager& manager)
    {
        if (m_JoinedManager == &manager)
            m_JoinedManager = nullptr;
    }

    // ---- settings ----
    void SetMaterial(Material* material);
    Material* GetMaterial() const;
    void SetShaderPass(int pass) { m_ShaderPass = pass; m_UpdateDataDirty = true; }
    int GetShaderPass() const { return m_ShaderPass; }
    void SetInitSource(InitSource source) { m_InitSource = source; }
    void SetInitMaterial(Material* material);
    Material* GetInitMaterial() const;
    void SetInitMode(InitMode mode) { m_InitMode = mode; }
    InitMode GetInitMode() const { return m_InitMode; }
    void SetInitColor(const ColorRGBAf& color) { m_InitColor = color; }
    const ColorRGBAf& GetInitColor() const { return m_InitColor; }
    void SetInitTexture(Texture* texture);
    Texture* GetInitTexture() const;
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

    bool InitWithMaterial() const { return m_InitSource == kInitFromMaterial && GetInitMaterial() != nullptr; }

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

    PPtr<Material> m_Material;
    uint32_t m_MaterialCRC = 0;
    int32_t m_ShaderPass = 0;
    InitSource m_InitSource = kInitFromTextureAndColor;
    PPtr<Material> m_InitMaterial;
    uint32_t m_InitMaterialCRC = 0;
    InitMode m_InitMode = kInitOnLoad;
    ColorRGBAf m_InitColor = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    PPtr<Texture> m_InitTexture;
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
    // The process-wide manager this texture joined when it woke (null when
    // none or when it was registered elsewhere).
    CustomRenderTextureManager* m_JoinedManager = nullptr;
};

template<class TransferFunction>
void CustomRenderTexture::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(1);
    transfer.Transfer(m_Material, "m_Material");
    transfer.Transfer(m_InitColor, "m_InitColor");
    transfer.Transfer(m_InitTexture, "m_InitTexture");
    int32_t initSource = m_InitSource, initMode = m_InitMode, updateMode = m_UpdateMode, zoneSpace = m_ZoneSpace;
    transfer.Transfer(initSource, "m_InitSource");
    transfer.Transfer(m_InitMaterial, "m_InitMaterial");
    transfer.Transfer(initMode, "m_InitMode");
    transfer.Transfer(updateMode, "m_UpdateMode");
    transfer.Transfer(m_UpdatePeriod, "m_UpdatePeriod");
    transfer.Transfer(m_ShaderPass, "m_ShaderPass");
    transfer.Transfer(zoneSpace, "m_UpdateZoneSpace");
    transfer.Transfer(m_Zones, "m_UpdateZones");
    transfer.Transfer(m_CubemapFaceMask, "m_CubemapFaceMask");
    transfer.Transfer(m_DoubleBuffered, "m_DoubleBuffered");
    transfer.Transfer(m_WrapZones, "m_WrapUpdateZones");
    transfer.Align();
    if constexpr (TransferFunction::IsReading())
    {
        // Out-of-range values from a file fall back to the defaults rather
        // than select a mode that does not exist.
        m_InitSource = initSource == kInitFromMaterial ? kInitFromMaterial : kInitFromTextureAndColor;
        m_InitMode = initMode >= kInitOnLoad && initMode <= kInitOnDemand ? InitMode(initMode) : kInitOnLoad;
        m_UpdateMode = updateMode >= kUpdateOnLoad && updateMode <= kUpdateOnDemand ? UpdateMode(updateMode) : kUpdateOnLoad;
        m_ZoneSpace = zoneSpace == kZoneSpacePixel ? kZoneSpacePixel : kZoneSpaceNormalized;
        m_UpdateDataDirty = true;
    }
}
