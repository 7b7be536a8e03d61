/*
 * Holds a reflection probe's settings and decides when its cube is refreshed and which texture it
 * shows. Capturing is left to the probe manager: the probe registers itself, queues jobs there and
 * gets the result back through UseRendererResult, which sets the flags read here. m_RefreshPending
 * spans a time-sliced refresh from scheduling to presentation, and m_TextureValid tells whether
 * the probe's own texture holds a capture. Until it does, a realtime probe without a target falls
 * back to the baked texture.
 */
#include "Runtime/Camera/ReflectionProbes/ReflectionProbe.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/Camera/ReflectionProbes/ReflectionProbes.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/TimeManager.h"
#include "Runtime/Shaders/ActiveColorSpace.h"
#include "Runtime/Transform/Transform.h"

#include <cmath>

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(ReflectionProbe)
ZELTO_REGISTER_CLASS(ReflectionProbe, "ReflectionProbe", "", 215, kTypeIsSealed)

ReflectionProbe::ReflectionProbe(MemLabelId label, ObjectCreationMode mode) : Super(label, mode)
{
}

ReflectionProbe::~ReflectionProbe()
{
    // Destroys the texture the probe owns and returns its renderer to the manager, so neither
    // outlives the probe.
    ClearRenderTextures();
}

// The probe's wish alone is not enough: the platform's default HDR format must also be a
// floating-point one.
bool ReflectionProbeUsesHDR(const ReflectionProbe& probe)
{
    return probe.m_HDR && IsIEEE754Format(GraphicsFormat(GetGraphicsCaps().GetGraphicsFormat(GraphicsCaps::kDefaultFormatHDR, 0)));
}

// Restores the settings to their defaults. The runtime state, such as the realtime texture and the
// pending flag, is not touched here.
void ReflectionProbe::Reset()
{
    Super::Reset();
    m_Type = kCube;
    m_Mode = kBaked;
    m_RefreshMode = kOnAwake;
    m_TimeSlicingMode = kAllFacesAtOnce;
    m_Resolution = 128;
    m_UpdateFrequency = 0;
    m_BoxSize = Vector3f(10, 10, 10);
    m_BoxOffset = Vector3f(0, 0, 0);
    m_NearClip = 0.3f;
    m_FarClip = 1000.0f;
    m_ShadowDistance = 100.0f;
    m_ClearFlags = 1;
    m_BackGroundColor = ColorRGBAf(49.0f / 255.0f, 77.0f / 255.0f, 121.0f / 255.0f, 0.0f);
    m_CullingMask = BitField(0xFFFFFFFFu);
    m_IntensityMultiplier = 1.0f;
    m_BlendDistance = 1.0f;
    m_HDR = true;
    m_BoxProjection = false;
    m_RenderDynamicObjects = false;
    m_UseOcclusionCulling = true;
    m_Importance = 1;
    m_CustomBakedTexture = PPtr<Texture>();
    m_BakedTexture = PPtr<Texture>();
    // No render has been scheduled yet; ScheduleRender replaces this with a frame count.
    m_RenderID = -1;
}

// Brings loaded or edited values back into range.
void ReflectionProbe::CheckConsistency()
{
    Super::CheckConsistency();
    // The shape matters only in custom mode. A texture that is not a cube is dropped with an
    // error, while an empty reference passes.
    if (m_Mode == kCustom)
        if (Texture* custom = static_cast<Texture*>(m_CustomBakedTexture); custom != nullptr && custom->GetDimension() != kTexDimCUBE)
        {
            char text[512];
            snprintf(text, sizeof(text),
                     "Cannot assign a custom reflection texture to Reflection Probe \"%s\". The Texture Shape of the source texture must be \"Cube\".",
                     GetName());
            LogRepeatingStringWithFlags(text, kError, GetInstanceID());
            m_CustomBakedTexture = PPtr<Texture>();
        }
    m_Resolution = std::max(m_Resolution, 2);
    m_UpdateFrequency = std::max(m_UpdateFrequency, 0);
    // Written as a negated comparison so that NaN, which fails every comparison, is replaced too.
    if (!(m_NearClip > 0.01f))
        m_NearClip = 0.01f;
    // Runs after the near clip is settled because it depends on it: near 0.3 with far 0.1 gives a
    // far clip of 0.30001.
    if (!(m_NearClip + 0.00001f < m_FarClip))
        m_FarClip = m_NearClip + 0.00001f;
    if (!(m_ShadowDistance > 0.0f))
        m_ShadowDistance = 0.0f;
    if (m_IntensityMultiplier < 0.0f)
        m_IntensityMultiplier = 0.0f;
    if (m_BlendDistance < 0.0f)
        m_BlendDistance = 0.0f;
    if (m_Importance < 0)
        m_Importance = 0;
}

void ReflectionProbe::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    m_Dirty = true;
    // Baked and custom probes show an existing texture, so they need no capture on load.
    if (m_Mode != kRealtime)
        return;
    if (ReflectionProbes* manager = GetReflectionProbes())
    {
        // Outside play mode a realtime probe is refreshed on each load whatever its refresh mode,
        // starting from cleared textures. In play mode only kOnAwake asks for a capture here.
        if (!IsWorldPlaying())
        {
            ClearRenderTextures();
            manager->Schedule(ReflectionProbeJob::kFullRefresh, this, 63);
        }
        else if (m_RefreshMode == kOnAwake)
            manager->Schedule(ReflectionProbeJob::kFullRefresh, this, 63);
    }
    if (m_HDR && !IsIEEE754Format(GraphicsFormat(GetGraphicsCaps().GetGraphicsFormat(GraphicsCaps::kDefaultFormatHDR, 0))))
    {
        WarningString("HDR Render Texture not supported, disabling HDR on reflection probe.");
        m_HDR = false;
    }
}

void ReflectionProbe::AddToManager()
{
    SetupMipStreamingSettings(true);
    if (ReflectionProbes* manager = GetReflectionProbes())
        manager->AddProbe(this);
    // Has to follow AddProbe, because it schedules only for a probe the manager already lists.
    SetProbeDirtyAndCheckRefresh();
}

void ReflectionProbe::RemoveFromManager()
{
    SetupMipStreamingSettings(false);
    if (ReflectionProbes* manager = GetReflectionProbes())
        manager->RemoveProbe(this);
    ClearRenderTextures();
}

void ReflectionProbe::SetupMipStreamingSettings(bool)
{
    // Textures here are always loaded whole: there is no mip streaming to
    // ask for or release.
}

// Marks the probe dirty in any mode, but queues a full refresh of all six faces only for a
// registered realtime probe that refreshes every frame.
void ReflectionProbe::SetProbeDirtyAndCheckRefresh()
{
    m_Dirty = true;
    ReflectionProbes* manager = GetReflectionProbes();
    if (m_Mode == kRealtime && m_RefreshMode == kEveryFrame && manager != nullptr && manager->IsRegistered(this))
        manager->Schedule(ReflectionProbeJob::kFullRefresh, this, 63);
}

// Starts a refresh into `target`, or into the probe's own texture when that is null, and returns
// an id for it. While a time-sliced refresh is running, an unforced call changes nothing and
// returns the running one's id.
int32_t ReflectionProbe::ScheduleRender(int32_t timeSlicingMode, PPtr<RenderTexture> target, bool force)
{
    ReflectionProbes* manager = GetReflectionProbes();
    if (manager == nullptr || !manager->IsRegistered(this))
        DebugStringToFileFormatted(kAssetImportWarning, __FILE__, __LINE__, GetInstanceID(), "%s",
                                   "Attempting to update a disabled Reflection Probe. Action will be ignored.");
    if (m_RefreshPending && !force)
        return m_RenderID;
    // A forced refresh starts over: the renderer of the refresh it replaces
    // goes back to the pool instead of staying marked in use for good.
    if (manager != nullptr)
        manager->ReleaseRenderer(this);
    m_RefreshPending = false;
    m_RendererInUse = nullptr;
    m_TargetTexture = target;
    m_Dirty = true;
    if (manager != nullptr)
    {
        // Without time slicing a single job does everything and the pending flag stays false.
        if (timeSlicingMode == kNoTimeSlicing)
            manager->Schedule(ReflectionProbeJob::kFullRefresh, this, 63);
        else
        {
            // Individual faces become six jobs with masks 1, 2, 4, 8, 16 and 32; otherwise one job
            // has mask 63. The two blur jobs are queued after them because they work on the
            // captured faces.
            if (timeSlicingMode == kIndividualFaces)
                for (int face = 0; face < 6; ++face)
                    manager->Schedule(ReflectionProbeJob::kRenderFaces, this, 1 << face);
            else
                manager->Schedule(ReflectionProbeJob::kRenderFaces, this, 63);
            manager->Schedule(ReflectionProbeJob::kBlurFaces, this, 63);
            manager->Schedule(ReflectionProbeJob::kBlurMipsAndPresent, this, 63);
            // Stays set until UseRendererResult presents the capture.
            m_RefreshPending = true;
        }
    }
    // The id is the current frame count, so two refreshes scheduled in the same frame share it.
    m_RenderID = int32_t(GetTimeManager().GetFrameCount());
    return m_RenderID;
}

// Returns an instance id rather than a pointer. For a realtime probe the order is the assigned
// target, then its own texture once it holds a capture, then the baked one. An unknown mode logs
// an error and gives 0.
int32_t ReflectionProbe::GetTexture() const
{
    switch (m_Mode)
    {
        case kCustom:
            return m_CustomBakedTexture.GetInstanceID();
        case kRealtime:
            if (static_cast<RenderTexture*>(m_TargetTexture) != nullptr)
                return m_TargetTexture.GetInstanceID();
            if (m_RealtimeTexture != nullptr && m_TextureValid)
                return m_RealtimeTexture->GetInstanceID();
            return m_BakedTexture.GetInstanceID();
        case kBaked:
            return m_BakedTexture.GetInstanceID();
        default:
            ErrorStringMsg("Unknown probe mode: %d", m_Mode);
            return 0;
    }
}

// Looks the texture up again from its id. If it does not resolve to a texture, default decode
// values are returned and the intensity multiplier is not applied.
TextureDecodeValues ReflectionProbe::CalculateHDRDecodeValues() const
{
    const Texture* texture = dynamic_cast<Texture*>(static_cast<Object*>(PPtr<Object>::FromInstanceID(GetTexture())));
    if (texture == nullptr)
        return GetTextureDecodeValues(0, TextureColorSpace(0));
    const int space = GetActiveColorSpace();
    // The texture's stored colour space counts only when the active space is 1, and a negative
    // active space is treated as 0.
    return GetTextureDecodeValuesWithIntensity(int(texture->GetUsageMode()), space == 1 ? texture->GetStoredColorSpace() : TextureColorSpace(0),
                                               ColorSpace(space < 0 ? 0 : space), m_IntensityMultiplier);
}

Vector3f ReflectionProbe::GetGlobalCenter() const
{
    const GameObject* gameObject = GetGameObjectPtr();
    const Transform* transform = gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
    const Vector3f position = transform != nullptr ? transform->GetPosition() : Vector3f(0, 0, 0);
    // The offset is added in world axes, without the probe's rotation or scale: position (5,0,0)
    // and offset (0,2,0) give (5,2,0). Without a transform the offset alone is the centre.
    return position + m_BoxOffset;
}

// Half the box size, with signs dropped so that extents are never negative: (-10, 10, 10) gives
// (5, 5, 5).
Vector3f ReflectionProbe::GetGlobalExtents() const
{
    return Vector3f(std::fabs(m_BoxSize.x), std::fabs(m_BoxSize.y), std::fabs(m_BoxSize.z)) * 0.5f;
}

// Destroys only the texture the probe owns; m_TargetTexture is left as it is. Repeated calls are
// harmless, since the pointer is reset after the destruction.
void ReflectionProbe::ClearRenderTextures()
{
    if (m_RealtimeTexture != nullptr)
    {
        DestroySingleObject(m_RealtimeTexture);
        m_RealtimeTexture = nullptr;
    }
    // Makes GetTexture fall back to the baked texture until another capture has been presented.
    m_TextureValid = false;
    if (ReflectionProbes* manager = GetReflectionProbes())
        manager->ReleaseRenderer(this);
    m_RendererInUse = nullptr;
}
