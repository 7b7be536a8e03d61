#pragma once
// Light: the component that makes a game object a light source (persistent
// type 108). Its settings live in a SharedLightData record (SharedLightData.h)
// that it holds one reference to; every edit first makes that record
// unshared (copy-on-write), so culling results that took a reference keep
// reading the values they started with.
//
// While enabled on an active game object the light is in the light manager's
// list (LightManager.h), which keeps its cached matrices in step with its
// transform. This build has no halo or lens-flare managers: the halo and
// flare handles stay 0 and -1, and their set-up only releases what a light
// no longer needs.
//
// Stored form: version 10 (see Transfer). The reader that checks type trees
// converts versions 1 to 9 after reading; "m_IndirectIntensity" is read as
// "m_BounceIntensity" and "m_ColorFilter" as "m_Color".
//
// Threads: main thread only. Other threads see only the shared records they
// hold references to.
#include "Runtime/Camera/SharedLightData.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Math/ColorSpaceConversion.h"
#include "Runtime/Shaders/ActiveColorSpace.h"
#include "Runtime/ValueTypes/BitField.h"

#include <algorithm>
#include <cmath>

// The link through which the light manager chains its lights; both pointers
// are null while the light is in no list.
struct ListElement
{
    ListElement* m_Prev = nullptr;
    ListElement* m_Next = nullptr;

    bool IsInList() const { return m_Prev != nullptr; }
};

// The stored reference to a lens-flare asset (Flare.h), kept as its
// instance ID and resolved when the light sets up its flare.
struct FlareReference
{
    int32_t instanceID = 0;

    static const char* GetTypeString() { return "PPtr<Flare>"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { TransferPPtr(instanceID, transfer); }
};

class Light final : public Behaviour, public ListElement
{
    ZELTO_DECLARE_OBJECT(Light, Behaviour)
public:
    enum { kClassVersion = 10 };

    Light(MemLabelId label, ObjectCreationMode mode);
    ~Light() override;

    // Registers the field renames.
    static void InitializeClass();
    static void CleanupClass();

    void MainThreadCleanup() override;
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void CheckConsistency() override;
    void Reset() override;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // The current record (never null between construction and clean-up).
    const SharedLightData& GetLightData() const { return *m_LightData; }
    // The current record with one more reference for the caller.
    SharedLightData* AcquireLightData() const
    {
        m_LightData->AddRef();
        return m_LightData;
    }
    // Copy-on-write: makes the record the light's own; every edit calls it.
    void UnshareLightData();

    void Precalc();
    void PrecalcLightColor(bool linearIntensity);
    void SetLightDirty();
    void EnsureLightDataTransformsUpToDate();
    void UpdateLightDataTransforms();
    void SetupHalo();
    void SetupFlare();

    // Setters: each unshares first (see the table of each in the .cpp).
    void SetType(LightType type);
    void SetColor(const ColorRGBAf& color);
    void SetIntensity(float intensity);
    void SetRange(float range);
    void SetSpotAngle(float angle);
    void SetCookieSize(float size);
    void SetColorTemperature(float kelvin);
    void SetUseColorTemperature(bool use);
    void SetDrawHalo(bool draw);
    void SetRenderMode(LightRenderMode mode);
    void SetCullingMask(uint32_t mask);
    void SetAreaSize(const Vector2f& size);
    void SetShadowType(int type);
    void SetShadowStrength(float strength);
    void SetShadowBias(float bias);
    void SetShadowNormalBias(float bias);
    void SetShadowNearPlane(float nearPlane);
    void SetBakingOutput(const LightBakingOutput& output);
    void SetBoundingSphereOverride(bool use, const Vector4f& sphere);
    void SetCookie(Texture* cookie);

    int32_t GetHaloHandle() const { return m_HaloHandle; }
    int32_t GetFlareHandle() const { return m_FlareHandle; }
    // The lens-flare asset by instance ID (0: none); the light's flare
    // entry follows at once.
    void SetFlare(int32_t flareInstanceID);
    int32_t GetFlare() const { return m_Flare.instanceID; }

protected:
    void AddToManager() override;
    void RemoveFromManager() override;

private:
    void ThreadedCleanup() {}
    bool IsLiveForEffects() const;
    // Releases a halo or flare the light no longer has a use for.
    void ReleaseHalo();
    void ReleaseFlare();
    template<class TransferFunction>
    void TransferLightData(TransferFunction& transfer, SharedLightData& data);

    SharedLightData* m_LightData = nullptr;
    FlareReference m_Flare;
    int32_t m_HaloHandle = 0;
    int32_t m_FlareHandle = -1;
};

template<class TransferFunction>
void Light::TransferLightData(TransferFunction& transfer, SharedLightData& d)
{
    transfer.Transfer(d.m_Type, "m_Type");
    transfer.Transfer(d.m_Shape, "m_Shape");
    transfer.Transfer(d.m_Color, "m_Color");
    transfer.Transfer(d.m_Intensity, "m_Intensity");
    transfer.Transfer(d.m_Range, "m_Range");
    transfer.Transfer(d.m_SpotAngle, "m_SpotAngle");
    transfer.Transfer(d.m_InnerSpotAngle, "m_InnerSpotAngle");
    transfer.Transfer(d.m_CookieSize, "m_CookieSize");
    transfer.Transfer(d.m_Shadows, "m_Shadows");
    transfer.Transfer(d.m_Cookie, "m_Cookie");
    transfer.Transfer(d.m_DrawHalo, "m_DrawHalo");
    transfer.Align();
    transfer.Transfer(d.m_BakingOutput, "m_BakingOutput");
    if constexpr (TransferFunction::IsReading())
    {
        if (transfer.IsVersionSmallerOrEqual(6))
        {
            bool lightmapped = d.m_BakingOutput.isBaked;
            transfer.Transfer(lightmapped, "m_ActuallyLightmapped");
            d.m_BakingOutput.probeOcclusionLightIndex = -1;
            d.m_BakingOutput.occlusionMaskChannel = -1;
            if (lightmapped)
            {
                d.m_BakingOutput.lightmapBakeMode.lightmapBakeType = kLightmapBakeTypeBaked;
                d.m_BakingOutput.isBaked = true;
            }
            else
            {
                d.m_BakingOutput.lightmapBakeMode.lightmapBakeType = kLightmapBakeTypeRealtime;
                d.m_BakingOutput.lightmapBakeMode.mixedLightingMode = kMixedLightingModeShadowmask;
                d.m_BakingOutput.isBaked = false;
            }
        }
    }
    transfer.Transfer(m_Flare, "m_Flare");
    transfer.Transfer(d.m_RenderMode, "m_RenderMode");
    BitField cullingMask(d.m_CullingMask);
    transfer.Transfer(cullingMask, "m_CullingMask");
    d.m_CullingMask = cullingMask.m_Bits;
    transfer.Transfer(d.m_RenderingLayerMask, "m_RenderingLayerMask");
    transfer.Transfer(d.m_Lightmapping, "m_Lightmapping");
    transfer.Transfer(d.m_LightShadowCasterMode, "m_LightShadowCasterMode");
    transfer.Transfer(d.m_AreaSize, "m_AreaSize");
    transfer.Transfer(d.m_BounceIntensity, "m_BounceIntensity");
    transfer.Transfer(d.m_ColorTemperature, "m_ColorTemperature");
    transfer.Transfer(d.m_UseColorTemperature, "m_UseColorTemperature");
    transfer.Align();
    transfer.Transfer(d.m_BoundingSphereOverride, "m_BoundingSphereOverride");
    transfer.Transfer(d.m_UseBoundingSphereOverride, "m_UseBoundingSphereOverride");
    transfer.Align();

    if constexpr (TransferFunction::IsReading())
    {
        // Only the reader that checks type trees knows the stored version;
        // the others answer false to every test below.
        if (transfer.IsVersionSmallerOrEqual(8))
            d.m_InnerSpotAngle = d.DefaultInnerSpotAngle();
        if (transfer.IsVersionSmallerOrEqual(2))
            d.m_CookieSize = 2.0f * d.m_SpotAngle;
        if (transfer.IsVersionSmallerOrEqual(5))
        {
            d.m_Intensity *= 2.0f;
            if (GetActiveColorSpace() == 1)
                d.m_Intensity = LinearToGammaSpace(d.m_Intensity);
        }
        if (transfer.IsVersionSmallerOrEqual(7))
        {
            d.m_ColorTemperature = 6570.0f;
            d.m_UseColorTemperature = false;
        }
        if (transfer.IsVersionSmallerOrEqual(8) && d.m_Type == kLightRectangle)
        {
            // The old falloff reached 0.005 at the range; an intensity below
            // that never reached it, so such a light reaches nothing (the
            // root of a negative number would store NaN).
            const float reach = d.m_Intensity / 0.005f - 1.0f;
            d.m_Range = d.m_Intensity == 0.0f || !(reach > 0.0f)
                ? 0.0f
                : std::sqrt(reach) * std::max(d.m_AreaSize.x, d.m_AreaSize.y) * 0.5f;
        }
    }
}

template<class TransferFunction>
void Light::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(kClassVersion);
    // Reading unshares; the reference remapping pass only when it writes
    // remapped references back; writing never does.
    if constexpr (TransferFunction::IsReading())
        UnshareLightData();
    else if constexpr (requires { transfer.IsReadingPPtr(); })
    {
        if (transfer.IsReadingPPtr())
            UnshareLightData();
    }
    TransferLightData(transfer, *m_LightData);
}
