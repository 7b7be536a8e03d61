/*
 * Keeps a render texture's descriptor, GPU surfaces and texture IDs in step. Setters and file
 * loading fill the descriptor while no surfaces exist; Create checks and adjusts it against the
 * device, chooses a sample count, decides which surface carries which texture ID, makes the
 * surfaces and then registers them. Release unbinds the texture if it is bound and destroys the
 * surfaces, after which it can be created again. File-wide state holds the list of awake textures,
 * the running memory total and the environment hooks, all without a lock. Amounts added to the
 * total at creation are recomputed at destruction, so size, formats and sample count must not
 * change in between.
 */
#include "Runtime/Graphics/RenderTexture.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/ScalableBufferManager.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/Graphics/FormatSupport.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTextureMap.h"
#include "Runtime/Logging/LogAssert.h"

#include <algorithm>
#include <cmath>
#include <cstring>

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(RenderTexture)
ZELTO_REGISTER_CLASS(RenderTexture, "RenderTexture", "", 84, kTypeHasInitializeClass | kTypeHasCleanupClass, HasNoReferencesAttribute)

namespace
{
    // A copy of whatever SetRenderTargetEnvironment was given last. Its hooks may be null and are
    // tested before each call.
    RenderTargetEnvironment s_Environment;
    // Head of an intrusive list threaded through m_AwakePrev and m_AwakeNext. It owns nothing; a
    // texture has to unlink itself before it dies, or ReleaseAll would walk into freed memory.
    RenderTexture* s_AwakeHead = nullptr;
    size_t s_AwakeCount = 0;
    // Bytes, signed and 64 bits wide. Create adds GetRuntimeMemorySize and DestroySurfaces
    // subtracts a fresh call of it, so the two results have to match for the total to return to
    // zero.
    int64_t s_TotalMemory = 0;

    // v & (v - 1) clears the lowest set bit, so only a single-bit value leaves zero: 8 & 7 is 0,
    // but 12 & 11 is 8. Zero and negative values are refused first.
    bool IsPOT(int32_t v) { return v > 0 && (v & (v - 1)) == 0; }

    // The instance ID ties the message to an object; AdjustDescForGraphicsCaps passes 0 when it
    // has no owner texture.
    void Error(int32_t instanceID, const char* message)
    {
        DebugStringToFile(message, __FILE__, __LINE__, -1, kError, instanceID);
    }
    void Warning(int32_t instanceID, const char* message)
    {
        DebugStringToFile(message, __FILE__, __LINE__, -1, kScriptingWarning, instanceID);
    }

    // The format the device offers for rendering in place of a request: the
    // request itself when it renders, else the first along its fallback
    // chain. An sRGB request in a gamma project asks for its UNorm twin.
    GraphicsFormat CompatibleRenderFormat(GraphicsFormat requested)
    {
        // In a gamma project an sRGB request is swapped before the lookup, so the result differs
        // from the request even on a device that renders sRGB. GetCompatibleFormat therefore
        // treats that case apart from a real fallback.
        GraphicsFormat format = requested;
        if (Texture::GetActiveColorSpace() == kGammaColorSpace && IsSRGBFormat(format))
            format = GetLinearFormat(format);
        return FindUploadFormat(format, kFormatUsageRender);
    }

    // Turns a sample count into the usage that a format is tested for. A count other than 2, 4 or
    // 8 asks about plain rendering.
    FormatUsage MSAAUsage(int samples)
    {
        switch (samples)
        {
            case 2: return FormatUsage(11);
            case 4: return FormatUsage(12);
            case 8: return FormatUsage(13);
            default: return kFormatUsageRender;
        }
    }

    // Feeds the memory estimate only. A 1920x1080 target with the 24-bit stencil format counts
    // 2073600 * 4 = 8294400 bytes; no depth format counts 0.
    int32_t DepthBytesPerPixel(DepthBufferFormat format)
    {
        return format == kDepthFormatMin16bits_NoStencil ? 2 : format == kDepthFormatMin24bits_Stencil ? 4 : 0;
    }

    // Null when no device exists, which lets Create fail quietly and lets destruction drop its
    // handles without device calls.
    GfxDevice* Device() { return IsGfxDevice() ? GetGfxDevice() : nullptr; }
}

bool RenderTextureDesc::operator==(const RenderTextureDesc& o) const
{
    // Compares raw bytes, padding included if the struct has any, so two descriptors with equal
    // fields but different stray bytes are unequal. The pool uses descriptors as hash map keys, so
    // that would put them in separate rings.
    return std::memcmp(this, &o, sizeof(RenderTextureDesc)) == 0;
}

void SetRenderTargetEnvironment(const RenderTargetEnvironment& environment)
{
    s_Environment = environment;
}

const RenderTargetEnvironment& GetRenderTargetEnvironment()
{
    return s_Environment;
}

namespace
{
    // floor(value + 0.5) in float as always, saturated at the int range;
    // NaN is 0. Rectangles come from cameras and files, whose floats may be
    // anything.
    int64_t RoundSaturated(float value)
    {
        // Halves go up, not away from zero: 2.5 becomes 3 and -2.5 becomes -2.
        const float rounded = std::floor(value + 0.5f);
        // NaN is the one value that differs from itself. It has to leave here, because it would
        // pass both range tests below and converting it to an integer is undefined.
        if (!(rounded == rounded))
            return 0;
        if (rounded <= float(INT32_MIN))
            return INT32_MIN;
        // float(INT32_MAX) rounds up to 2147483648, so the test must be >= and the integer
        // constant is returned rather than the converted float.
        if (rounded >= float(INT32_MAX))
            return INT32_MAX;
        return int64_t(rounded);
    }
    int32_t ClampToInt(int64_t value)
    {
        // The difference of two saturated edges can need 33 bits: INT32_MAX - INT32_MIN is
        // 4294967295, which becomes 2147483647 here.
        return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
    }
}

// Rounds the edges and derives the size from them, so rectangles that share an edge still meet
// without gap or overlap. With x = 0.4 and width = 1.2 the edges 0.4 and 1.6 become 0 and 2,
// giving a width of 2, where rounding the width itself would give 1.
RectInt RectfToRectInt(const Rectf& rect)
{
    const int64_t x0 = RoundSaturated(rect.x), y0 = RoundSaturated(rect.y);
    const int64_t x1 = RoundSaturated(rect.x + rect.width), y1 = RoundSaturated(rect.y + rect.height);
    return RectInt(int32_t(x0), int32_t(y0), ClampToInt(x1 - x0), ClampToInt(y1 - y0));
}

// ---- life cycle ----------------------------------------------------------------------------

RenderTexture::RenderTexture(MemLabelId label, ObjectCreationMode mode) : Texture(label, mode)
{
    // The secondary ID is reserved up front, though Create uses it only when depth is sampled
    // beside a colour texture. Without a device it stays empty.
    if (GfxDevice* device = GetUncheckedRealGfxDevice())
        m_SecondaryTextureID = device->CreateTextureID();
    m_TextureSettings.m_WrapU = m_TextureSettings.m_WrapV = m_TextureSettings.m_WrapW = kTexWrapClamp;
    // Starting orientation for devices that do not use OpenGL texture coordinates; Create may set
    // it again for multisampled textures.
    m_Flipped = !GetGraphicsCaps().usesOpenGLTextureCoords;
}

RenderTexture::~RenderTexture()
{
    ThreadedCleanup();
}

// Gives back only the texture IDs; the surfaces go earlier, in MainThreadCleanup. Emptying both
// members afterwards keeps a second call, such as the destructor's, from freeing a live ID twice.
void RenderTexture::ThreadedCleanup()
{
    GfxDevice* device = GetUncheckedRealGfxDevice();
    if (device != nullptr)
    {
        device->FreeTextureID(m_SecondaryTextureID);
        device->FreeTextureID(m_StencilTextureID);
    }
    m_SecondaryTextureID = TextureID();
    m_StencilTextureID = TextureID();
}

void RenderTexture::Reset()
{
    Super::Reset();
}

void RenderTexture::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // A loaded descriptor went through no setter, so it is brought into range before the extents
    // are computed from it.
    FixInvalidDescOptions(m_Desc);
    // Awake can run more than once on the same object. Unlinking first, which does nothing for an
    // unlinked texture, keeps it from entering the list and the count twice.
    UnlinkAwake();
    LinkAwake();
    OnUpdateExtents((m_Desc.flags & kRTFlagMipMap) != 0);
}

void RenderTexture::MainThreadCleanup()
{
    // The surfaces go first, while the IDs are still registered and the texture is still in the
    // awake list. The environment hook below therefore sees a texture whose surfaces are already
    // destroyed.
    Release();
    if (s_Environment.onRenderTextureDestroyed != nullptr)
        s_Environment.onRenderTextureDestroyed(this);
    // A pooled texture destroyed by someone else leaves the pool with it, so
    // the pool never hands out a dead texture.
    if (m_PoolEntry != nullptr)
        RenderBufferManager::OnPooledTextureDestroyed(this);
    // From here on ReleaseAll can no longer reach this texture.
    UnlinkAwake();
    // The IDs are unregistered here but freed later in ThreadedCleanup. Freeing them first could
    // leave a registered ID that leads to a dying texture.
    UnregisterTextureID(m_SecondaryTextureID);
    if (m_StencilTextureID.IsValid())
        UnregisterTextureID(m_StencilTextureID);
    Super::MainThreadCleanup();
}

// Pushes the texture at the front in constant time. It must not be linked already: linking the
// current head again would make it its own successor and ReleaseAll would never end.
void RenderTexture::LinkAwake()
{
    m_AwakePrev = nullptr;
    m_AwakeNext = s_AwakeHead;
    if (s_AwakeHead != nullptr)
        s_AwakeHead->m_AwakePrev = this;
    s_AwakeHead = this;
    m_AwakeLinked = true;
    ++s_AwakeCount;
}

void RenderTexture::UnlinkAwake()
{
    // Makes the call harmless for a texture that never awoke or was already removed, and keeps the
    // count from being lowered twice.
    if (!m_AwakeLinked)
        return;
    // A linked texture without a predecessor is the head, so the head itself has to move on.
    if (m_AwakePrev != nullptr)
        m_AwakePrev->m_AwakeNext = m_AwakeNext;
    else
        s_AwakeHead = m_AwakeNext;
    if (m_AwakeNext != nullptr)
        m_AwakeNext->m_AwakePrev = m_AwakePrev;
    m_AwakePrev = m_AwakeNext = nullptr;
    m_AwakeLinked = false;
    --s_AwakeCount;
}

size_t RenderTexture::GetAwakeCountForTests()
{
    return s_AwakeCount;
}

int64_t RenderTexture::GetTotalRenderTextureMemory()
{
    return s_TotalMemory;
}

void RenderTexture::ReleaseAll()
{
    // Binding the back buffer first means that the textures below are normally no longer active
    // when they are released, which avoids a warning and a rebind for each.
    SetBackbufferActive();
    // Release destroys surfaces but leaves the awake links alone, so stepping to m_AwakeNext
    // afterwards is valid. The textures stay in the list and can be created again.
    for (RenderTexture* texture = s_AwakeHead; texture != nullptr; texture = texture->m_AwakeNext)
        texture->Release();
}

// Rebuilds the descriptor's format and flags from separately stored fields. The listed flags are
// cleared and set again from the arguments; others, such as random write, keep their present
// value.
void RenderTexture::ReadTransferredFields(int32_t depthFormat, int32_t colorFormat, bool mipMap, bool generateMips, bool sRGB, bool dynamicScale, bool bindMS,
                                          bool compatible, bool legacyColorFormat)
{
    m_Desc.depthFormat = DepthBufferFormat(depthFormat);
    uint32_t flags = m_Desc.flags & ~(kRTFlagMipMap | kRTFlagGenerateMips | kRTFlagSRGB | kRTFlagDynamicScale | kRTFlagBindMS | kRTFlagNoCompatibleFormat);
    if (mipMap)
        flags |= kRTFlagMipMap;
    if (generateMips)
        flags |= kRTFlagGenerateMips;
    if (dynamicScale)
        flags |= kRTFlagDynamicScale;
    if (bindMS)
        flags |= kRTFlagBindMS;
    if (!compatible)
        flags |= kRTFlagNoCompatibleFormat;
    GraphicsFormat format = GraphicsFormat(colorFormat);
    // The older files' number belongs to another enumeration, so it has to be translated before
    // the validity test below; read directly it would name an unrelated format.
    if (legacyColorFormat)
        format = GetGraphicsFormat(RenderTextureFormat(colorFormat), sRGB ? kRTReadWriteSRGB : kRTReadWriteLinear);
    if (!IsValidFormat(format))
        format = kFormatNone;
    // Flag and format change together: a linear project with sRGB set gets the sRGB format and the
    // flag, any other combination gets the linear format and no flag. A gamma project thus never
    // keeps an sRGB format from a file.
    if (GetActiveColorSpace() == kLinearColorSpace && sRGB)
    {
        format = GetSRGBFormat(format);
        flags |= kRTFlagSRGB;
    }
    else
        format = GetLinearFormat(format);
    m_Desc.colorFormat = format;
    m_Desc.flags = flags;
}

// ---- descriptor helpers -----------------------------------------------------------------------

void RenderTexture::FixInvalidDescOptions(RenderTextureDesc& desc)
{
    // Repairs silently where AdjustDescForGraphicsCaps reports: a width of 0 becomes 1, and
    // antiAliasing 0 becomes 1 and 64 becomes 32. It knows nothing of device limits.
    desc.width = std::max(desc.width, 1);
    desc.height = std::max(desc.height, 1);
    desc.volumeDepth = std::max(desc.volumeDepth, 1);
    desc.antiAliasing = std::clamp(desc.antiAliasing, 1, 32);
    if (IsDepthFormat(desc.colorFormat))
        desc.flags &= ~kRTFlagMipMap;
    // Cube faces are square and the width wins: 256x128 becomes 256x256.
    if (desc.dimension == kTexDimCUBE)
        desc.height = desc.width;
    // A negative count stands for the full chain. A stored 0 would pass the test in
    // OnUpdateExtents and give a texture with no levels.
    if (desc.mipCount == 0)
        desc.mipCount = -1;
}

// True when the texture can consist of a sampled depth surface alone. A depth format that the
// device cannot sample this way gives false, and Create then takes the path with a colour texture.
bool RenderTexture::IsRenderTextureDepthOnly(GraphicsFormat format)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    if (format == kFormatDepthAuto)
        return caps.hasRenderTargetDepthTextures;
    if (format == kFormatShadowAuto)
        return caps.hasShadowMaps;
    return false;
}

// A depth-only texture still needs a valid colour surface, and this picks its format. The 16-bit
// formats are tried first; the last one is returned without a test.
GraphicsFormat RenderTexture::GetHelperColorFormatForDepthSurface()
{
    if (IsFormatSupported(kFormatRGBA4_UNorm, kFormatUsageRender))
        return kFormatRGBA4_UNorm;
    if (IsFormatSupported(kFormatBGRA4_UNorm, kFormatUsageRender))
        return kFormatBGRA4_UNorm;
    return kFormatRGBA8_UNorm;
}

bool RenderTexture::IsSRGBReadWriteRequired(const RenderTextureDesc& desc)
{
    // Floating-point formats store linear values, so the flag has no effect on them, nor does it
    // in a gamma project.
    return (desc.flags & kRTFlagSRGB) != 0 && GetActiveColorSpace() == kLinearColorSpace && !IsIEEE754Format(desc.colorFormat);
}

// Edits the descriptor in place and returns false after logging the reason. The size reduction
// happens before later tests, so a refused descriptor can come back smaller than it went in. With
// an owner the format and stencil tests read the owner's descriptor; Create passes that same
// descriptor as desc.
bool RenderTexture::AdjustDescForGraphicsCaps(RenderTextureDesc& desc, GfxDevice& device, const GraphicsCaps& caps, RenderTexture* owner)
{
    (void)device;
    const int32_t id = owner != nullptr ? owner->GetInstanceID() : 0;
    if (desc.width < 1 || desc.height < 1)
    {
        Error(id, "RenderTexture.Create failed: width & height must be larger than 0");
        return false;
    }
    // A descriptor read from a file has had no setter check its values.
    if (desc.dimension < kTexDim2D || desc.dimension > kTexDimCubeArray)
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, id, "RenderTexture.Create failed: unsupported dimension %d", int(desc.dimension));
        return false;
    }
    if (uint32_t(desc.depthFormat) > uint32_t(kDepthFormatMin24bits_Stencil))
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, id, "RenderTexture.Create failed: invalid depth format %d", int(desc.depthFormat));
        return false;
    }
    // 256x256 passes; 300x300 and 256x128 are refused. Unlike FixInvalidDescOptions, nothing is
    // corrected here.
    if (desc.dimension == kTexDimCUBE && (!IsPOT(desc.width) || !IsPOT(desc.height) || desc.width != desc.height))
    {
        Error(id, "RenderTexture.Create failed: cube maps must be power of two and width must match height");
        return false;
    }
    const int32_t maxSize = caps.maxRenderTextureSize;
    if (desc.width > maxSize || desc.height > maxSize)
    {
        // Only power-of-two sizes are shrunk, because halving them stays exact; an odd size that
        // is too large is an error.
        if (!IsPOT(desc.width) || !IsPOT(desc.height))
        {
            Error(id, "RenderTexture.Create failed: requested size is too large.");
            return false;
        }
        // The loop below never goes under 4, so with a smaller limit it would not end.
        if (maxSize < 4)
        {
            DebugStringToFileFormatted(kError, __FILE__, __LINE__, id, "RenderTexture.Create failed: maxRenderTextureSize(%d) is too small", maxSize);
            return false;
        }
        // Both sides are halved together to keep the aspect ratio: with a limit of 4096,
        // 16384x8192 goes to 8192x4096 and then 4096x2048. The floor of 4 bends the ratio for thin
        // textures: 16384x4 ends as 4096x4.
        while (desc.width > maxSize || desc.height > maxSize)
        {
            desc.width = std::max(desc.width / 2, 4);
            desc.height = std::max(desc.height / 2, 4);
        }
    }

    const bool fallback = (desc.flags & kRTFlagNoCompatibleFormat) == 0;
    // With an owner the test applies to the format that will really be used, after any fallback,
    // while the descriptor keeps the requested one. Without an owner there is no fallback and the
    // request itself must render.
    const GraphicsFormat checked = owner != nullptr ? owner->GetCompatibleFormat(owner->m_Desc.colorFormat, fallback) : desc.colorFormat;
    if (!IsFormatSupported(checked, kFormatUsageRender))
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, id, "RenderTexture.Create failed: format unsupported - %s (%d).", GetFormatString(checked).c_str(),
                                   int(desc.colorFormat));
        return false;
    }
    const GraphicsFormat stencil = owner != nullptr ? owner->m_Desc.stencilFormat : desc.stencilFormat;
    if (stencil != kFormatNone && !caps.hasStencilTextures)
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, id, "RenderTexture.Create failed: stencil texture format unsupported - %s (%d).",
                                   GetFormatString(desc.stencilFormat).c_str(), int(desc.stencilFormat));
        return false;
    }
    // Random write is tested on the linear twin, so an sRGB format is not refused for its encoding
    // alone.
    if ((desc.flags & kRTFlagRandomWrite) != 0 && !IsFormatSupported(GetLinearFormat(checked), kFormatUsageLoadStore))
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, id, "RenderTexture.Create failed: format unsupported for random writes - %s (%d).",
                                   GetFormatString(checked).c_str(), int(desc.colorFormat));
        return false;
    }
    switch (desc.dimension)
    {
        case kTexDimCUBE:
            if (!caps.hasDepthCubemaps && IsDepthFormat(desc.colorFormat))
            {
                Error(id, "RenderTexture.Create failed: depth cubemap not supported.");
                return false;
            }
            break;
        case kTexDimCubeArray:
            if (!caps.hasCubeArrayTextures)
            {
                Error(id, "RenderTexture.Create failed: CubeArray textures are not supported.");
                return false;
            }
            break;
        case kTexDim2DArray:
            if (!caps.has2DArrayTextures)
            {
                Error(id, "RenderTexture.Create failed: 2DArray textures are not supported.");
                return false;
            }
            break;
        case kTexDim3D:
            // A volume written through random access needs only 3D texture support; one that is
            // rendered into also needs 3D render targets.
            if (!caps.has3DTextures || (!caps.has3DRenderTextures && (desc.flags & kRTFlagRandomWrite) == 0))
            {
                Error(id, "RenderTexture.Create failed: volume texture not supported.");
                return false;
            }
            break;
        default:
            break;
    }
    // Memoryless colour has no storage that outlives the pass for random writes to land in. Random
    // write wins and creation goes on, with a warning only.
    if ((desc.flags & kRTFlagRandomWrite) != 0 && (desc.memoryless & kRTMemorylessColor) != 0)
    {
        Warning(id, "RenderTexture.Create: enableRandomWrite and RenderTextureMemoryless.Color are not compatible, excluding RenderTextureMemoryles.Color.");
        desc.memoryless &= ~kRTMemorylessColor;
    }
    const bool depthOnly = IsRenderTextureDepthOnly(desc.colorFormat);
    if (desc.dimension == kTexDim3D)
    {
        if (depthOnly || desc.depthFormat != kDepthFormatNone)
        {
            Error(id, "RenderTexture.Create failed: 3D textures with depth are not supported.");
            return false;
        }
    }
    else if (depthOnly && desc.depthFormat == kDepthFormatNone)
    {
        Warning(id, "RenderTexture.Create: Depth|ShadowMap RenderTexture requested without a depth buffer. Changing to a 16 bit depth buffer.");
        desc.depthFormat = kDepthFormatMin16bits_NoStencil;
    }
    // A shadow map is read through depth comparison whatever the descriptor asked for, so the mode
    // is forced here.
    if (desc.colorFormat == kFormatShadowAuto)
        desc.shadowSamplingMode = kShadowSamplingCompareDepths;
    return true;
}

// Resolves a requested format to one the device renders, logging on each call that does not give
// back a supported request unchanged. kFormatNone means that not even the fallback chain had a
// match.
GraphicsFormat RenderTexture::GetCompatibleFormat(GraphicsFormat requested, bool allowFallback) const
{
    const int32_t id = GetInstanceID();
    const GraphicsFormat compatible = CompatibleRenderFormat(requested);
    const bool gammaSRGB = GetActiveColorSpace() == kGammaColorSpace && IsSRGBFormat(requested);
    if (compatible == kFormatNone)
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, id,
                                   "Failed to create RenderTexture with %s (%d) format. The platform doesn't support that format, and it doesn't have a compatible format.",
                                   GetFormatString(requested).c_str(), int(requested));
        return kFormatNone;
    }
    if (allowFallback)
    {
        // This comes before the equality test because the lookup was made for the UNorm twin; here
        // the mismatch is due to the project's colour space, not to the platform.
        if (gammaSRGB)
        {
            Warning(id, "Requested RenderTexture with sRGB format. sRGB formats are not supported in gamma mode, fallback to a UNorm format. Use a UNorm format "
                        "instead of sRGB to silence this warning.");
            return compatible;
        }
        if (compatible == requested)
            return compatible;
        DebugStringToFileFormatted(kScriptingWarning, __FILE__, __LINE__, id,
                                   "Requested RenderTexture format %s (%d) is not supported on this platform, using %s (%d) fallback format",
                                   GetFormatString(requested).c_str(), int(requested), GetFormatString(compatible).c_str(), int(compatible));
        return compatible;
    }
    if (gammaSRGB)
        Error(id, "Failed to create RenderTexture with an sRGB format. sRGB formats are not supported in gamma mode.");
    else if (!IsFormatSupported(requested, kFormatUsageRender))
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, id,
                                   "Failed to create RenderTexture with %s (%d) format. That format isn't supported. You can use %s (%d) format instead.",
                                   GetFormatString(requested).c_str(), int(requested), GetFormatString(compatible).c_str(), int(compatible));
    // With fallback forbidden the request comes back even after an error was logged, so the result
    // is no proof of support. AdjustDescForGraphicsCaps tests it again and refuses creation.
    return requested;
}

// ---- queries ----------------------------------------------------------------------------------

GraphicsFormat RenderTexture::GetColorFormat() const
{
    // The descriptor keeps the requested format, while this gives the one used on the device. The
    // two can differ, and a fallback logs its warning on each query.
    return GetCompatibleFormat(m_Desc.colorFormat, (m_Desc.flags & kRTFlagNoCompatibleFormat) == 0);
}

bool RenderTexture::GetSRGBReadWrite() const
{
    return IsSRGBFormat(m_Desc.colorFormat);
}

bool RenderTexture::GetUseDynamicScale() const
{
    return (m_Desc.flags & kRTFlagDynamicScale) != 0 && GetGraphicsCaps().hasDynamicResolution;
}

int32_t RenderTexture::GetScaledWidth() const
{
    // Both the flag and the device must agree; otherwise the size is the descriptor's, whatever
    // the current scale factor is.
    if (!GetUseDynamicScale())
        return m_Desc.width;
    // Rounds up so that a partly covered last column is kept: 1001 at a factor of 0.5 is 500.5 and
    // gives 501.
    return static_cast<int32_t>(std::ceil(m_Desc.width * ScalableBufferManager::GetInstance().GetWidthScaleFactor()));
}

int32_t RenderTexture::GetScaledHeight() const
{
    if (!GetUseDynamicScale())
        return m_Desc.height;
    return static_cast<int32_t>(std::ceil(m_Desc.height * ScalableBufferManager::GetInstance().GetHeightScaleFactor()));
}

bool RenderTexture::CalculateNeedsInvertedProjection() const
{
    return (m_Desc.flags & kRTFlagAllowVerticalFlip) != 0 && !GetGraphicsCaps().usesOpenGLTextureCoords;
}

bool RenderTexture::IsDepthTexture() const
{
    return IsDepthFormat(m_Desc.colorFormat);
}

bool RenderTexture::IsMemoryless() const
{
    // A depth texture has its content in the depth surface, so its own memoryless bit decides; the
    // colour bit is ignored for it.
    return IsDepthTexture() ? (m_Desc.memoryless & kRTMemorylessDepth) != 0 : (m_Desc.memoryless & kRTMemorylessColor) != 0;
}

int32_t RenderTexture::GetTextureLayerCount() const
{
    // volumeDepth is returned as it stands for a cube array, without a factor of six; a plain cube
    // ignores volumeDepth.
    switch (m_Desc.dimension)
    {
        case kTexDim3D:
        case kTexDim2DArray:
        case kTexDimCubeArray: return m_Desc.volumeDepth;
        case kTexDimCUBE: return 6;
        default: return 1;
    }
}

TextureID RenderTexture::GetTextureIDForSubElement(RenderTextureSubElement element) const
{
    // The main ID belongs to depth in a depth texture and to colour otherwise, so asking a depth
    // texture for colour gives an empty ID. The stencil ID can be empty even with the 24-bit
    // stencil format, when no stencil view was made.
    switch (element)
    {
        case kRenderTextureSubElementColor: return IsDepthTexture() ? TextureID() : m_GpuTextureId;
        case kRenderTextureSubElementDepth: return m_DepthUsesSecondaryID ? m_SecondaryTextureID : m_GpuTextureId;
        case kRenderTextureSubElementStencil: return m_Desc.depthFormat == kDepthFormatMin24bits_Stencil ? m_StencilTextureID : TextureID();
        case kRenderTextureSubElementDefault: return m_GpuTextureId;
        default: return TextureID();
    }
}

void RenderTexture::CorrectVerticalTexelSize(bool positive)
{
    if (GetGraphicsCaps().usesOpenGLTextureCoords)
        return;
    // Taking the absolute value first makes repeated calls with the same argument harmless; plain
    // negation would flip the sign each time.
    m_TexelSizeY = positive ? std::fabs(m_TexelSizeY) : -std::fabs(m_TexelSizeY);
}

void RenderTexture::OnUpdateExtents(bool mips)
{
    m_MipCount = 1;
    // Avoids dividing by zero. The texel sizes then keep their previous values and the mip count
    // stays 1.
    if (m_Desc.width == 0 || m_Desc.height == 0)
        return;
    m_TexelSizeX = 1.0f / m_Desc.width;
    m_TexelSizeY = 1.0f / m_Desc.height;
    // With mips, 1024x512 has 11 levels, down to 1x1. A stored count of 4 lowers that to 4, a
    // count of 20 is ignored, and -1 keeps the full chain.
    m_MipCount = mips ? CalculateMipMapCount3D(m_Desc.width, m_Desc.height, 1) : 1;
    if (m_Desc.mipCount >= 0 && m_Desc.mipCount < m_MipCount)
        m_MipCount = m_Desc.mipCount;
}

// Estimates from the descriptor and surface flags without asking the device. For 1920x1080 RGBA8
// with 24-bit depth and 4 samples, colour and depth take 8294400 bytes each, times 4 is 66355200;
// a resolved surface adds 8294400 for a total of 74649600.
int64_t RenderTexture::GetRuntimeMemorySize() const
{
    if (!IsCreated())
        return 0;
    const GraphicsCaps& caps = GetGraphicsCaps();
    const int64_t bpp = GetBlockSize(m_Desc.colorFormat);
    // Widened before the multiplication, since two sides of 65536 would overflow 32 bits.
    const int64_t area = int64_t(m_Desc.width) * m_Desc.height;
    // The sample count Create chose, not the one asked for: a request the
    // device lowered must not be charged at the requested count.
    const int64_t samples = m_ChosenSamples;
    int64_t color = 0;
    const RenderSurfaceBase* colorSurface = m_ColorSurface.object;
    // A surface flagged as never used is only a placeholder, so it is counted as free.
    if (colorSurface != nullptr && (colorSurface->flags & kSurfaceCreateNeverUsed) == 0)
    {
        const bool memoryless = (colorSurface->flags & kSurfaceCreateMemoryless) != 0;
        // Devices report separately whether memoryless storage is free for single-sampled and for
        // multisampled targets.
        const bool free = memoryless && (samples <= 1 ? caps.memorylessTakesNoMemory : caps.memorylessMSAATakesNoMemory);
        if (!free)
            color = area * bpp;
    }
    if (m_Desc.dimension == kTexDim3D || m_Desc.dimension == kTexDim2DArray || m_Desc.dimension == kTexDimCubeArray)
        color *= m_Desc.volumeDepth;
    else if (m_Desc.dimension == kTexDimCUBE)
        color *= 6;
    // A full chain adds 1/4 + 1/16 + ..., which approaches one third: a base of 3 MiB counts as 4
    // MiB.
    if ((m_Desc.flags & kRTFlagMipMap) != 0)
        color += color / 3;
    int64_t total = color;
    const RenderSurfaceBase* depthSurface = m_DepthSurface.object;
    if (depthSurface != nullptr && (depthSurface->flags & kSurfaceCreateNeverUsed) == 0 &&
        !((depthSurface->flags & kSurfaceCreateMemoryless) != 0 && caps.memorylessTakesNoMemory))
        total += area * DepthBytesPerPixel(m_Desc.depthFormat);
    total *= samples;
    // Added after the multiplication because the resolved surface holds one sample per pixel.
    if (m_ResolvedColorSurface.IsValid())
        total += area * bpp;
    return total;
}

// ---- creation -----------------------------------------------------------------------------------

bool RenderTexture::Create(CreateFlags flags)
{
    return Create(RenderSurfaceHandle(), RenderSurfaceHandle(), flags);
}

namespace
{
    // Makes a new surface record that describes the source's storage under this texture's ID. The
    // source handle must be valid, as it is dereferenced at once. The new record belongs to this
    // texture and is destroyed along with its other surfaces.
    RenderSurfaceHandle AliasSurface(GfxDevice& device, RenderSurfaceHandle source, TextureID texture)
    {
        RenderSurfaceBase* surface = device.AllocRenderSurface(source.object->colorSurface);
        device.CopyRenderSurfaceDesc(surface, source.object);
        surface->textureID = texture;
        device.AliasRenderSurfacePlatform(surface, texture);
        return RenderSurfaceHandle(surface);
    }
}

// Builds the surfaces in stages: adjust the descriptor, pick the sample count, assign texture IDs,
// collect flags, create or alias the surfaces, then register them. A texture that is already
// created returns true and ignores the surfaces passed in.
bool RenderTexture::Create(RenderSurfaceHandle colorIn, RenderSurfaceHandle depthIn, CreateFlags createFlags)
{
    if (IsCreated())
        return true;
    // Clears a resolved surface that an earlier failed creation may have left behind, before its
    // handle is overwritten.
    DestroySurfaces();
    GfxDevice* devicePtr = Device();
    if (devicePtr == nullptr)
        return false;
    GfxDevice& device = *devicePtr;
    const GraphicsCaps& caps = GetGraphicsCaps();
    const bool srgb = IsSRGBReadWriteRequired(m_Desc);

    // Adjustment can shrink the size and change the depth format, so it has to run before the
    // descriptor is read below. A caller that skips it must bring a descriptor that already suits
    // the device.
    if ((createFlags & kCreateFlagSkipAdjust) == 0 && !AdjustDescForGraphicsCaps(m_Desc, device, caps, this))
        return false;

    const GraphicsFormat format = GetColorFormat();
    const bool depthOnly = IsRenderTextureDepthOnly(format);
    bool mips = (m_Desc.flags & kRTFlagMipMap) != 0;
    // A size that is not a power of two keeps its mips only when npotSupport is 2.
    if (!IsPOT(m_Desc.width) || !IsPOT(m_Desc.height))
        mips = mips && caps.npotSupport == 2;

    int samples = 1;
    const bool msaaDimension = m_Desc.dimension == kTexDim2D || (m_Desc.dimension == kTexDim2DArray && caps.hasMultisampledArrays);
    if (caps.hasMultisampling && msaaDimension)
    {
        int n = std::min(m_Desc.antiAliasing, 32);
        // Halves the request until colour and depth both support the count. If 8 samples are asked
        // and colour allows 8 but depth only 4, the first round fails and the second picks 4. When
        // no count fits, samples stays 1 and creation goes on without multisampling.
        while (n >= 2)
        {
            const FormatUsage usage = MSAAUsage(n);
            const bool depthOk = m_Desc.depthFormat == kDepthFormatNone || IsFormatSupported(GetGraphicsFormat(m_Desc.depthFormat), usage);
            const bool colorOk = IsFormatSupported(format, usage);
            if (depthOk && colorOk)
            {
                samples = n;
                break;
            }
            if (n <= 3)
                break;
            n /= 2;
        }
    }
    const bool msaa = samples > 1;
    bool autoResolve = false;
    if (msaa)
    {
        // Multisampled surfaces have no mip chain. Only the local value changes; the descriptor
        // keeps its flag.
        mips = false;
        // True when no separate resolve target is needed: the device resolves by itself, or the
        // samples are to be read directly as a multisampled texture.
        autoResolve = (m_Desc.dimension == kTexDim2D ? caps.hasAutoResolve2D : caps.hasAutoResolve2DArray) || (m_Desc.flags & kRTFlagBindMS) != 0;
    }

    TextureID colorID, resolvedID, depthID;
    m_DepthUsesSecondaryID = false;
    // The main texture ID goes to the one surface that shaders sample: depth for a depth-only
    // texture, the resolved surface when a separate resolve is needed, colour otherwise. A
    // multisampled depth-only texture without either flag gives it to no surface.
    if (depthOnly)
    {
        if (!msaa || (m_Desc.flags & (kRTFlagBindMS | kRTFlagKeepMSAADepthTexture)) != 0)
            depthID = m_GpuTextureId;
    }
    else
    {
        if (msaa && !autoResolve)
            resolvedID = m_GpuTextureId;
        else
            colorID = m_GpuTextureId;
        const bool sampleable =
            m_Desc.depthFormat != kDepthFormatNone && caps.hasSampleableDepthOfColorTarget &&
            ((m_Desc.dimension == kTexDim2D && !msaa) || (m_Desc.dimension == kTexDim2DArray && (!msaa || (autoResolve && m_Desc.vrUsage != 0))));
        // The main ID is taken by colour here, so depth needs an ID of its own. The flag forces
        // it; otherwise the format, device, dimension and sample count have to allow sampling.
        if ((m_Desc.flags & kRTFlagSampleableDepth) != 0 || sampleable)
        {
            depthID = m_SecondaryTextureID;
            m_DepthUsesSecondaryID = true;
        }
    }

    uint32_t colorFlags = 0, depthFlags = 0;
    if (mips)
        colorFlags |= kSurfaceCreateMipmap;
    if (srgb)
        colorFlags |= kSurfaceCreateSRGB;
    if (m_Desc.colorFormat == kFormatShadowAuto)
        depthFlags |= kSurfaceCreateShadowmap;
    if (m_Desc.flags & kRTFlagRandomWrite)
        colorFlags |= kSurfaceCreateRandomWrite;
    if (m_Desc.flags & kRTFlagNoFastMemory)
        depthFlags |= 0x20;
    // Marks the colour surface as a placeholder when nothing will sample it. A multisampled one is
    // spared even without an ID, because it is rendered into and then resolved.
    if (depthOnly || (!msaa && !colorID.IsValid()))
        colorFlags |= kSurfaceCreateNeverUsed;
    if (m_Desc.depthFormat == kDepthFormatNone && !depthID.IsValid())
        depthFlags |= kSurfaceCreateNeverUsed;
    if (m_Desc.flags & kRTFlagGenerateMips)
        colorFlags |= kSurfaceCreateAutoGenMips;
    if ((m_Desc.flags & kRTFlagDynamicScale) && caps.hasDynamicResolution)
    {
        colorFlags |= kSurfaceCreateDynamicallyScalable;
        depthFlags |= kSurfaceCreateDynamicallyScalable;
    }
    if (m_Desc.vrUsage != 0)
    {
        colorFlags |= kSurfaceCreateMultiview;
        depthFlags |= kSurfaceCreateMultiview;
    }
    if (m_Desc.depthFormat == kDepthFormatNone)
        depthFlags |= kSurfaceCreateNoDepthScaling;
    // A single-sampled request looks at the colour bit and a multisampled one at the MSAA bit, so
    // setting only one of them affects just that kind of texture.
    if ((m_Desc.antiAliasing <= 1 && (m_Desc.memoryless & kRTMemorylessColor)) || (m_Desc.antiAliasing >= 2 && (m_Desc.memoryless & kRTMemorylessMSAA)))
        colorFlags |= kSurfaceCreateMemoryless;
    if (m_Desc.memoryless & kRTMemorylessDepth)
        depthFlags |= kSurfaceCreateMemoryless;
    if (m_Desc.flags & kRTFlagBindMS)
        colorFlags |= kSurfaceCreateNoResolve;
    // Records that depth is sampled with its separate samples, either because the whole texture is
    // bound that way or because sampleable depth was asked of a multisampled target.
    m_DepthBoundMultisampled = (m_Desc.flags & kRTFlagBindMS) != 0 || (msaa && (m_Desc.flags & kRTFlagSampleableDepth) != 0);
    if (m_DepthBoundMultisampled)
        depthFlags |= kSurfaceCreateNoResolve;
    if ((m_Desc.flags & kRTFlagAllowVerticalFlip) == 0)
    {
        colorFlags |= kSurfaceCreateBackBufferLike;
        depthFlags |= kSurfaceCreateBackBufferLike;
    }
    if (m_Desc.stencilFormat != kFormatNone)
        depthFlags |= kSurfaceCreatePixelFormatViews;

    // A depth-only format cannot make a colour surface, yet the check further down requires a
    // valid colour handle, hence the helper format.
    const GraphicsFormat surfaceFormat = depthOnly ? GetHelperColorFormatForDepthSurface() : format;
    const TextureDimension dimension = GetDimension();
    const int slices = (dimension == kTexDim2D || dimension == kTexDimCUBE) ? 1 : m_Desc.volumeDepth;

    // A surface handed in is aliased, not taken over. One flagged as never used has no content
    // worth sharing, so a new surface is made in its place.
    if (colorIn.IsValid() && (colorIn.object->flags & kSurfaceCreateNeverUsed) == 0)
        m_ColorSurface = AliasSurface(device, colorIn, colorID);
    else
        m_ColorSurface = device.CreateRenderColorSurface(colorID, m_Desc.width, m_Desc.height, samples, slices, m_Desc.mipCount, m_Desc.dimension,
                                                         surfaceFormat, SurfaceCreateFlags(colorFlags));
    // Needed only when the device will not resolve by itself. If a flag rules it out, no surface
    // receives the main ID on this path.
    if (msaa && !autoResolve && (m_Desc.flags & (kRTFlagNoResolvedColorSurface | kRTFlagBindMS)) == 0)
        m_ResolvedColorSurface = device.CreateRenderColorSurface(resolvedID, m_Desc.width, m_Desc.height, 1, slices, m_Desc.mipCount, m_Desc.dimension,
                                                                 surfaceFormat, SurfaceCreateFlags(colorFlags));
    if (msaa && !caps.usesOpenGLTextureCoords)
        m_Flipped = true;

    if (depthIn.IsValid() && (depthIn.object->flags & kSurfaceCreateNeverUsed) == 0)
        m_DepthSurface = AliasSurface(device, depthIn, depthID);
    else
        m_DepthSurface = device.CreateRenderDepthSurface(depthID, m_Desc.width, m_Desc.height, samples, slices, m_Desc.dimension, m_Desc.depthFormat,
                                                         SurfaceCreateFlags(depthFlags));
    // The stencil view is optional: when it cannot be made, its ID is freed and emptied and
    // creation still succeeds. It is a view of the depth surface, so it can only come after it.
    if (m_Desc.depthFormat == kDepthFormatMin24bits_Stencil && m_DepthSurface.IsValid() && m_Desc.stencilFormat != kFormatNone)
    {
        GfxDevice& real = *GetRealGfxDevice();
        m_StencilTextureID = real.CreateTextureID();
        if (!device.CreateStencilTexture(m_StencilTextureID, m_DepthSurface, m_Desc.stencilFormat))
        {
            real.FreeTextureID(m_StencilTextureID);
            m_StencilTextureID = TextureID();
        }
    }

    if (!m_ColorSurface.IsValid() || !m_DepthSurface.IsValid())
    {
        Error(GetInstanceID(), "RenderTexture.Create failed");
        DestroySurfaces();
        return false;
    }

    // Has to be set before the next statement, because the memory estimate multiplies by it.
    m_ChosenSamples = samples;
    s_TotalMemory += GetRuntimeMemorySize();
    // IDs are registered only once creation has succeeded, so a failed one leaves no entry behind.
    // The secondary ID is registered only when depth really uses it.
    RegisterTextureID(m_GpuTextureId, this);
    if (m_DepthUsesSecondaryID)
        RegisterTextureID(m_SecondaryTextureID, this);
    if (m_StencilTextureID.IsValid())
        RegisterTextureID(m_StencilTextureID, this);
    device.SetRenderSurfaceName(m_ColorSurface.object, GetName());
    device.SetRenderSurfaceName(m_DepthSurface.object, GetName());
    // Lets a surface be traced back to its texture. DestroySurfaces removes both entries while the
    // surface objects still exist.
    RenderTextureMap::Update(m_ColorSurface.object, this);
    RenderTextureMap::Update(m_DepthSurface.object, this);
    SetStoredColorSpaceNoDirtyNoApply(srgb ? kTexColorSpaceSRGB : kTexColorSpaceLinear);
    // Takes the local mip choice rather than the flag, so a multisampled texture reports one level
    // even when mips were requested.
    OnUpdateExtents(mips);
    // Settings made before creation had no effect on the device, as ApplySettings returns early
    // until surfaces exist; this is where they reach it.
    ApplySettings();
    return true;
}

void RenderTexture::DestroySurfaces()
{
    if (!IsCreated())
    {
        // A failed creation may leave a resolved surface alone.
        if (m_ResolvedColorSurface.IsValid())
            if (GfxDevice* device = Device())
                device->DestroyRenderSurface(m_ResolvedColorSurface);
        return;
    }
    RenderTextureMap::Remove(m_ColorSurface.object);
    RenderTextureMap::Remove(m_DepthSurface.object);
    // Must come before the handles and the sample count are reset, since the estimate is 0 for a
    // texture that is not created and would leave the total too high.
    s_TotalMemory -= GetRuntimeMemorySize();
    GfxDevice* device = Device();
    // The stencil view refers to the depth surface, so it goes before that surface is destroyed
    // below.
    if (m_StencilTextureID.IsValid() && device != nullptr)
        device->DestroyStencilViewPlatform(m_StencilTextureID, m_DepthSurface.object);
    RenderSurfaceHandle* surfaces[] = {&m_ColorSurface, &m_ResolvedColorSurface, &m_DepthSurface};
    for (RenderSurfaceHandle* surface : surfaces)
    {
        if (!surface->IsValid())
            continue;
        // The hook runs before destruction so that it can still read the surface and drop its own
        // references to it.
        if (s_Environment.onRenderSurfaceDestroyed != nullptr)
            s_Environment.onRenderSurfaceDestroyed(surface->object, this);
        if (device != nullptr)
            device->DestroyRenderSurface(*surface);
        // Runs even without a device, so the texture counts as not created and a second call does
        // not subtract its memory again.
        surface->Reset();
    }
    m_ChosenSamples = 1;
}

void RenderTexture::Release()
{
    // A bound surface must not be destroyed under the device, so the back buffer is activated
    // first if any of this texture's surfaces is in use. The checks stop at the first match, so at
    // most one warning is logged.
    if (IsCreated())
    {
        if (GfxDevice* device = Device())
        {
            const int32_t id = GetInstanceID();
            bool activateBackBuffer = false;
            if (GetActive(0) == this)
            {
                Warning(id, "Releasing render texture that is set to be RenderTexture.active!");
                activateBackBuffer = true;
            }
            else
            {
                // The texture may be bound in a slot other than the first, or through bare
                // surfaces without being the active texture, so each colour slot is compared.
                for (int i = 0; i < kMaxSupportedRenderTargets && !activateBackBuffer; ++i)
                {
                    const RenderSurfaceHandle active = device->GetActiveRenderColorSurface(i);
                    // Validity is tested first because an empty slot could otherwise match this
                    // texture's empty resolved surface.
                    if (active.IsValid() && (active == m_ColorSurface || active == m_ResolvedColorSurface || active == m_DepthSurface))
                    {
                        Warning(id, "Releasing render texture that has a target bound as an active color surface!");
                        activateBackBuffer = true;
                    }
                }
                if (!activateBackBuffer && m_DepthSurface.IsValid() && device->GetActiveRenderDepthSurface() == m_DepthSurface)
                {
                    Warning(id, "Releasing render texture that has a target bound as an active depth surface!");
                    activateBackBuffer = true;
                }
            }
            if (activateBackBuffer)
                SetBackbufferActive();
        }
    }
    // Called outside the test on purpose: for a texture that is not created it still clears a
    // leftover resolved surface.
    DestroySurfaces();
}

// ---- sampler settings ------------------------------------------------------------------------------

void RenderTexture::ApplySettings()
{
    if (!IsCreated())
        return;
    // Works on a copy, so the limits imposed below never overwrite the settings stored on the
    // texture.
    TextureSettings settings = m_TextureSettings;
    const GraphicsFormat format = GetColorFormat();
    // A format that cannot be filtered linearly is sampled with nearest instead.
    if (!IsFormatSupported(FindUploadFormat(format, kFormatUsageRender), kFormatUsageLinear))
        settings.m_FilterMode = kTexFilterNearest;
    // Depth is read clamped and without anisotropy. The same copy is applied to both IDs, so
    // colour gets these limits too when depth is sampled beside it.
    if (IsDepthFormat(format) || m_DepthUsesSecondaryID)
    {
        settings.m_WrapU = settings.m_WrapV = settings.m_WrapW = kTexWrapClamp;
        settings.m_Aniso = 0;
    }
    if (m_Desc.flags & kRTFlagNoAniso)
        settings.m_Aniso = 0;
    const bool npot = !IsPOT(m_Desc.width) || !IsPOT(m_Desc.height);
    GfxDevice* device = GetUncheckedGfxDevice();
    settings.Apply(device, m_GpuTextureId, GetDimension(), HasMipMap(), GetActiveTextureColorSpace(), GetShadowSamplingMode(), npot);
    if (m_DepthUsesSecondaryID)
        settings.Apply(device, m_SecondaryTextureID, GetDimension(), HasMipMap(), GetActiveTextureColorSpace(), GetShadowSamplingMode(), npot);
}

// ---- property setters -------------------------------------------------------------------------------

bool RenderTexture::CheckNotCreated(const char* message) const
{
    // True means that the change may go ahead. Setters rely on it because the surfaces, the pool
    // key and the memory total all depend on the descriptor staying fixed after creation.
    if (!IsCreated())
        return true;
    Error(GetInstanceID(), message);
    return false;
}

void RenderTexture::SetWidth(int32_t width)
{
    if (!CheckNotCreated("Setting width of already created render texture is not supported!"))
        return;
    // The value is stored unchecked; a width below 1 is refused at creation or raised to 1 on
    // load.
    m_Desc.width = width;
    OnUpdateExtents((m_Desc.flags & kRTFlagMipMap) != 0);
}

void RenderTexture::SetHeight(int32_t height)
{
    if (!CheckNotCreated("Setting height of already created render texture is not supported!"))
        return;
    m_Desc.height = height;
    OnUpdateExtents((m_Desc.flags & kRTFlagMipMap) != 0);
}

void RenderTexture::SetAntiAliasing(int32_t samples)
{
    if (samples < 1)
    {
        Error(GetInstanceID(), "Invalid antiAliasing value (must be at least 1)");
        return;
    }
    // Testing for equality before the created check lets a caller set the present value again on a
    // created texture without an error.
    if (samples == m_Desc.antiAliasing)
        return;
    if (!CheckNotCreated("Setting anti-aliasing of already created render texture is not supported!"))
        return;
    m_Desc.antiAliasing = samples;
}

void RenderTexture::SetVolumeDepth(int32_t depth)
{
    if (depth == m_Desc.volumeDepth)
        return;
    if (!CheckNotCreated("Setting volume depth of already created render texture is not supported!"))
        return;
    m_Desc.volumeDepth = depth;
}

void RenderTexture::SetMipMap(bool mipMap)
{
    if (!CheckNotCreated("Setting mipmap mode of already created render texture is not supported!"))
        return;
    m_Desc.flags = mipMap ? (m_Desc.flags | kRTFlagMipMap) : (m_Desc.flags & ~kRTFlagMipMap);
    OnUpdateExtents(mipMap);
}

void RenderTexture::SetMipMapCount(int32_t count)
{
    if (!CheckNotCreated("Setting mipmap count of already created render texture is not supported!"))
        return;
    // 0 is stored as -1, the full chain, in line with FixInvalidDescOptions.
    m_Desc.mipCount = count == 0 ? -1 : count;
    OnUpdateExtents((m_Desc.flags & kRTFlagMipMap) != 0);
}

void RenderTexture::SetColorFormat(GraphicsFormat format)
{
    if (!IsValidFormat(format))
    {
        Error(GetInstanceID(), "Invalid format used to a RenderTexture object");
        return;
    }
    if (!CheckNotCreated("Setting color format of already created render texture is not supported!"))
        return;
    m_Desc.colorFormat = format;
}

void RenderTexture::SetDepthFormat(DepthBufferFormat format)
{
    if (format == m_Desc.depthFormat)
        return;
    // The unsigned cast turns negative values into large ones, so a single comparison refuses both
    // ends.
    if (uint32_t(format) >= 3)
    {
        Error(GetInstanceID(), "Invalid DepthBufferFormat!");
        return;
    }
    if (!CheckNotCreated("Setting depth format of already created render texture is not supported!"))
        return;
    m_Desc.depthFormat = format;
}

void RenderTexture::SetDimension(TextureDimension dimension)
{
    if (dimension == m_Desc.dimension)
        return;
    if (dimension < kTexDim2D || dimension > kTexDimCubeArray)
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, GetInstanceID(),
                                   "Setting unsupported RenderTexture dimension %d (only 2D, Cube, 3D, 2DArray, CubeArray are supported)", int(dimension));
        return;
    }
    if (!CheckNotCreated("Setting dimension of already created render texture is not supported!"))
        return;
    m_Desc.dimension = dimension;
}

void RenderTexture::SetShadowSamplingMode(int32_t mode)
{
    // Only a shadow format can change its mode; for other formats the call does nothing. There is
    // no created check, because the mode is sampler state and ApplySettings passes it to a live
    // texture.
    if (mode == m_Desc.shadowSamplingMode || m_Desc.colorFormat != kFormatShadowAuto)
        return;
    m_Desc.shadowSamplingMode = mode;
    ApplySettings();
}

void RenderTexture::SetSRGBReadWrite(bool sRGB)
{
    const bool current = (m_Desc.flags & kRTFlagSRGB) != 0;
    if (IsCreated())
    {
        // Refused whole: the colour format is part of the pool's key and of
        // the surfaces already made, so it must not change under them.
        if (sRGB != current)
            Error(GetInstanceID(), "Setting sRGB mode of already created render texture is not supported!");
        return;
    }
    // Flag and format move together, so neither can claim sRGB without the other, as far as the
    // format has such a twin.
    m_Desc.flags = sRGB ? (m_Desc.flags | kRTFlagSRGB) : (m_Desc.flags & ~kRTFlagSRGB);
    m_Desc.colorFormat = sRGB ? GetSRGBFormat(m_Desc.colorFormat) : GetLinearFormat(m_Desc.colorFormat);
}

void RenderTexture::SetAutoGenerateMips(bool generate)
{
    if (generate == ((m_Desc.flags & kRTFlagGenerateMips) != 0))
        return;
    if (!CheckNotCreated("Setting mipmap generation of already created render texture is not supported!"))
        return;
    m_Desc.flags = generate ? (m_Desc.flags | kRTFlagGenerateMips) : (m_Desc.flags & ~kRTFlagGenerateMips);
}

void RenderTexture::SetUseDynamicScale(bool dynamicScale)
{
    if (dynamicScale == ((m_Desc.flags & kRTFlagDynamicScale) != 0))
        return;
    if (!CheckNotCreated("Setting dynamic scaling of already created render texture is not supported!"))
        return;
    m_Desc.flags = dynamicScale ? (m_Desc.flags | kRTFlagDynamicScale) : (m_Desc.flags & ~kRTFlagDynamicScale);
}

void RenderTexture::SetBindTextureMS(bool bindMS)
{
    if (bindMS == ((m_Desc.flags & kRTFlagBindMS) != 0))
        return;
    // Only turning the option on is restricted to 2D and 2D array textures; it can be turned off
    // for any dimension.
    if (bindMS && m_Desc.dimension != kTexDim2D && m_Desc.dimension != kTexDim2DArray)
    {
        Error(GetInstanceID(), "Invalid operation for this texture type");
        return;
    }
    if (!CheckNotCreated("Setting bind as Texture2DMS of already created render texture is not supported!"))
        return;
    m_Desc.flags = bindMS ? (m_Desc.flags | kRTFlagBindMS) : (m_Desc.flags & ~kRTFlagBindMS);
}

void RenderTexture::SetCreatedFromScript(bool fromScript)
{
    // There is no created check: the flag affects no surface and is left out of the pool's key, so
    // the pool can change it on a live texture for each request.
    m_Desc.flags = fromScript ? (m_Desc.flags | kRTFlagCreatedFromScript) : (m_Desc.flags & ~kRTFlagCreatedFromScript);
}

void RenderTexture::SetRenderTextureDesc(const RenderTextureDesc& desc)
{
    if (!CheckNotCreated("Setting render texture desc of already created render texture is not supported!"))
        return;
    m_Desc = desc;
    // The values are stored already; these calls only normalise them and
    // report invalid ones (creation fixes or refuses those later).
    SetWidth(desc.width);
    SetHeight(desc.height);
    SetColorFormat(desc.colorFormat);
    SetDepthFormat(desc.depthFormat);
    SetMipMap((desc.flags & kRTFlagMipMap) != 0);
    SetMipMapCount(desc.mipCount);
    // Comes after the format is stored, because it rewrites it: a descriptor with an sRGB format
    // but without the flag ends up with the linear format.
    SetSRGBReadWrite((desc.flags & kRTFlagSRGB) != 0);
    m_Desc.flags = (m_Desc.flags & ~kRTFlagKeepMSAADepthTexture) | (desc.flags & kRTFlagKeepMSAADepthTexture);
    SetUseDynamicScale((desc.flags & kRTFlagDynamicScale) != 0);
    SetAntiAliasing(desc.antiAliasing);
    SetBindTextureMS((desc.flags & kRTFlagBindMS) != 0);
    SetShadowSamplingMode(desc.shadowSamplingMode);
    SetDimension(desc.dimension);
}

void RenderTexture::SetRenderTextureDescFromScript(const RenderTextureDesc& desc)
{
    SetRenderTextureDesc(desc);
    // Has to follow the call above, which overwrites all flags with those of the given descriptor.
    SetCreatedFromScript(true);
}
