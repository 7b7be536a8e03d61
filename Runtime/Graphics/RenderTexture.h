#pragma once
// RenderTexture: a texture the GPU renders into. The object owns a
// descriptor (what to create) and up to three device render surfaces (colour,
// resolved colour, depth) plus an optional stencil view; the surfaces are
// created lazily from the descriptor and destroyed again without destroying
// the object. Binding as a render target (SetActive) and the operations on
// the surfaces (resolve, discard, mips, grab, fast memory) live here too.
//
// Ownership: the surfaces belong to the device and are destroyed through it
// (Release/DestroySurfaces). The main texture identity comes from Texture;
// the secondary identity (a depth surface sampled by shaders) is taken at
// construction and freed when the object dies. A texture handed out by the
// temporary pool (RenderBufferManager) carries the pool's entry; the pool
// owns the entry.
//
// Threads: main thread only, except that the identities are freed by
// whichever thread destroys the object.
//
// Failures are logged with the texture's instance ID and reported by a false
// result, a null object or an unchanged texture; nothing throws.
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/RenderSurface.h"
#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/ValueTypes/Rect.h"

#include <cstdint>

class GfxDevice;
struct GraphicsCaps;
class RenderTexture;
class ShaderPropertySheet;
namespace ZezadoDad { struct FastPropertyName; }

// ---- the descriptor ---------------------------------------------------------------

enum RenderTextureCreationFlags : uint32_t
{
    kRTFlagMipMap = 0x1,
    kRTFlagGenerateMips = 0x2,
    kRTFlagSRGB = 0x4,
    kRTFlagNoAniso = 0x8,
    kRTFlagRandomWrite = 0x10,
    kRTFlagCreatedFromScript = 0x20,
    kRTFlagNoFastMemory = 0x40,
    kRTFlagAllowVerticalFlip = 0x80,
    kRTFlagNoResolvedColorSurface = 0x100,
    kRTFlagKeepMSAADepthTexture = 0x200,
    kRTFlagDynamicScale = 0x400,
    kRTFlagBindMS = 0x800,
    kRTFlagSampleableDepth = 0x1000,
    kRTFlagNoCompatibleFormat = 0x2000,
};

enum RenderTextureMemoryless : uint32_t
{
    kRTMemorylessNone = 0,
    kRTMemorylessColor = 1,
    kRTMemorylessDepth = 2,
    kRTMemorylessMSAA = 4,
};

enum VRTextureUsage : int32_t
{
    kVRTextureUsageNone = 0,
    kVRTextureUsageOneEye = 1,
    kVRTextureUsageTwoEyes = 2,
    kVRTextureUsageDeviceSpecific = 3,
};

enum ShadowSamplingMode : int32_t
{
    kShadowSamplingCompareDepths = 0,
    kShadowSamplingRawDepth = 1,
    kShadowSamplingNone = 2,
};

enum RenderTextureSubElement : int32_t
{
    kRenderTextureSubElementColor = 0,
    kRenderTextureSubElementDepth = 1,
    kRenderTextureSubElementStencil = 2,
    kRenderTextureSubElementDefault = 3,
};

// Thirteen 32-bit fields; the script side passes the same bytes and the
// temporary pool hashes and compares all 52 of them as its key, so every
// byte belongs to a field.
struct RenderTextureDesc
{
    int32_t width = 256;
    int32_t height = 256;
    int32_t antiAliasing = 1;
    int32_t volumeDepth = 1;
    int32_t mipCount = -1;
    GraphicsFormat colorFormat = kFormatRGBA8_UNorm;
    GraphicsFormat stencilFormat = kFormatNone;
    DepthBufferFormat depthFormat = kDepthFormatMin24bits_Stencil;
    TextureDimension dimension = kTexDim2D;
    int32_t shadowSamplingMode = kShadowSamplingNone;
    int32_t vrUsage = kVRTextureUsageNone;
    uint32_t flags = kRTFlagGenerateMips | kRTFlagAllowVerticalFlip;
    uint32_t memoryless = kRTMemorylessNone;

    bool operator==(const RenderTextureDesc& o) const;
    bool operator!=(const RenderTextureDesc& o) const { return !(*this == o); }
};
static_assert(sizeof(RenderTextureDesc) == 52, "the descriptor is 13 packed 32-bit fields");

// What render-target code needs from the floors above graphics (cameras, the
// screen, an XR device). Their owners install the hooks; a null hook means
// the thing does not exist (no current camera, no VR device, a 0 x 0 screen).
struct RenderTargetEnvironment
{
    // The current camera's pixel viewport; false without a current camera.
    bool (*getCurrentCameraPixelViewport)(RectInt& viewport) = nullptr;
    // Whether the current camera is rendering now.
    bool (*isCurrentCameraRendering)() = nullptr;
    // The current camera's pixel rectangle (what it renders to).
    Rectf (*getCurrentCameraRect)() = nullptr;
    // The current camera's normalized viewport for a target (null: none).
    Rectf (*getCurrentCameraNormalizedViewport)(const RenderTexture* target, bool stereo) = nullptr;
    // The screen size in pixels.
    void (*getScreenSize)(int& width, int& height) = nullptr;
    // An XR device: its per-eye viewport for a normalized rectangle (false
    // when it gives none), and whether it renders both eyes into one texture.
    bool (*getEyeViewport)(StereoscopicEye eye, const Rectf& normalized, Rectf& eyeViewport) = nullptr;
    bool (*vrUsesStereoTexture)() = nullptr;
    // Cameras hear of dying surfaces and textures.
    void (*onRenderSurfaceDestroyed)(RenderSurfaceBase* surface, RenderTexture* texture) = nullptr;
    void (*onRenderTextureDestroyed)(RenderTexture* texture) = nullptr;
};
// Installs (copies) the hooks; the default-constructed value removes them.
void SetRenderTargetEnvironment(const RenderTargetEnvironment& environment);
const RenderTargetEnvironment& GetRenderTargetEnvironment();

// Rounds each corner to the nearest integer.
RectInt RectfToRectInt(const Rectf& rect);

struct RenderBufferTextureEntry;

class RenderTexture : public Texture
{
    ZELTO_DECLARE_OBJECT(RenderTexture, Texture)
public:
    enum CreateFlags : uint32_t
    {
        kCreateFlagNone = 0,
        // The caller already adjusted the descriptor to the device.
        kCreateFlagSkipAdjust = 1,
    };

    enum SetActiveFlags : uint32_t
    {
        kSetActiveNone = 0,
        kSetActiveNoViewport = 0x1,
        kSetActiveResolveKeptTargets = 0x2,
        kSetActiveDiscardColor = 0x4,
        kSetActiveDiscardDepth = 0x8,
        kSetActivePassThrough = 0x10,
        kSetActiveNoResolve = 0x20,
    };

    enum SurfaceType : uint32_t
    {
        kSurfaceTypeColor = 0x2,
        kSurfaceTypeResolved = 0x4,
        kSurfaceTypeDepth = 0x8,
        kSurfaceTypeStencil = 0x10,
    };

    RenderTexture(MemLabelId label, ObjectCreationMode mode);
    ~RenderTexture() override;

    void Reset() override;
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void MainThreadCleanup() override;
    int64_t GetRuntimeMemorySize() const override;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // ---- Texture ---------------------------------------------------------------------
    void ApplySettings() override;
    int32_t GetShadowSamplingMode() const override { return m_Desc.shadowSamplingMode; }
    int32_t GetDataWidth() const override { return m_Desc.width; }
    int32_t GetDataHeight() const override { return m_Desc.height; }
    TextureDimension GetDimension() const override { return m_Desc.dimension; }
    int32_t GetVRUsage() const override { return m_Desc.vrUsage; }
    bool IsBoundMultisampled() const override { return (m_Desc.flags & kRTFlagBindMS) != 0; }
    void UnloadFromGfxDevice(bool) override {}
    void UploadToGfxDevice() override {}

    bool IsDepthTexture() const;
    bool IsMemoryless() const override;
    bool IsUAVAllowed() const { return (m_Desc.flags & kRTFlagRandomWrite) != 0; }
    int32_t GetTextureLayerCount() const override;
    bool IsBoundMultisampledOnSecondaryTexture() const { return m_DepthBoundMultisampled; }

    // ---- creation and destruction ------------------------------------------------------
    // Creates the surfaces from the descriptor; true at once when created.
    bool Create(CreateFlags flags = kCreateFlagNone);
    // A given colour or depth surface (not a placeholder) is aliased instead
    // of creating one.
    bool Create(RenderSurfaceHandle colorIn, RenderSurfaceHandle depthIn, CreateFlags flags);
    // Destroys the surfaces after moving the device off them.
    void Release();
    // Destroys the surfaces without checking the bindings.
    void DestroySurfaces();
    // The back buffer becomes active and every awake render texture is released.
    static void ReleaseAll();
    // Sets this texture as the named texture property of `sheet` (the
    // global sheet shaders read), scale (1, 1) and offset (0, 0): the
    // record's auxiliary vectors stay unset.
    void SetGlobalProperty(const ZezadoDad::FastPropertyName& name, ShaderPropertySheet& sheet);
    // Installs the device's reload hooks: reloading textures re-uploads every
    // texture, releasing render textures runs ReleaseAll. Run by the class set-up.
    static void InstallDeviceReloadHooks();
    static void InitializeClass() { InstallDeviceReloadHooks(); }
    // Removes the reload hooks.
    static void CleanupClass();
    bool IsCreated() const { return m_ColorSurface.IsValid() || m_DepthSurface.IsValid(); }

    // ---- descriptor helpers --------------------------------------------------------------
    static void FixInvalidDescOptions(RenderTextureDesc& desc);
    // Validates the descriptor against the device and adjusts what it can;
    // false after logging the first failure. `owner` may be null.
    static bool AdjustDescForGraphicsCaps(RenderTextureDesc& desc, GfxDevice& device, const GraphicsCaps& caps, RenderTexture* owner);
    static bool IsSRGBReadWriteRequired(const RenderTextureDesc& desc);
    static bool IsRenderTextureDepthOnly(GraphicsFormat format);
    static GraphicsFormat GetHelperColorFormatForDepthSurface();

    // ---- queries ---------------------------------------------------------------------------
    const RenderTextureDesc& GetRenderTextureDesc() const { return m_Desc; }
    GraphicsFormat GetColorFormat() const;
    // The colour format actually created for a request (None when the device
    // has no compatible format).
    GraphicsFormat GetCompatibleFormat(GraphicsFormat requested, bool allowFallback) const;
    bool GetSRGBReadWrite() const;
    bool GetUseDynamicScale() const;
    int32_t GetScaledWidth() const;
    int32_t GetScaledHeight() const;
    bool CalculateNeedsInvertedProjection() const;
    TextureID GetTextureIDForSubElement(RenderTextureSubElement element) const;
    TextureID GetSecondaryTextureID() const { return m_SecondaryTextureID; }
    TextureID GetStencilTextureID() const { return m_StencilTextureID; }
    RenderSurfaceHandle GetColorSurfaceHandle() const { return m_ColorSurface; }
    RenderSurfaceHandle GetResolvedColorSurfaceHandle() const { return m_ResolvedColorSurface; }
    RenderSurfaceHandle GetDepthSurfaceHandle() const { return m_DepthSurface; }
    // The sample count Create chose (1 when not created or not multisampled).
    int32_t GetChosenSampleCount() const { return m_ChosenSamples; }
    bool GetFlipped() const { return m_Flipped; }
    void SetFlipped(bool flipped) { m_Flipped = flipped; }
    bool DepthUsesSecondaryTextureID() const { return m_DepthUsesSecondaryID; }
    void CorrectVerticalTexelSize(bool positive);

    // ---- property setters (refused once created) -------------------------------------------
    void SetWidth(int32_t width);
    void SetHeight(int32_t height);
    void SetAntiAliasing(int32_t samples);
    void SetVolumeDepth(int32_t depth);
    void SetMipMap(bool mipMap);
    void SetMipMapCount(int32_t count);
    void SetColorFormat(GraphicsFormat format);
    void SetDepthFormat(DepthBufferFormat format);
    void SetDimension(TextureDimension dimension);
    void SetShadowSamplingMode(int32_t mode);
    void SetSRGBReadWrite(bool sRGB);
    void SetAutoGenerateMips(bool generate);
    void SetUseDynamicScale(bool dynamicScale);
    void SetBindTextureMS(bool bindMS);
    void SetRenderTextureDesc(const RenderTextureDesc& desc);
    void SetRenderTextureDescFromScript(const RenderTextureDesc& desc);
    // Sets or clears the creation-by-script flag (the pool, on reuse).
    void SetCreatedFromScript(bool fromScript);

    // ---- render-target activation -----------------------------------------------------------
    static GfxRenderTargetSetup MakeRenderTargetSetup(RenderTexture* texture, int mipLevel, int cubeFace, int depthSlice, uint32_t flags);
    static GfxRenderTargetSetup MakeRenderTargetSetup(int colorCount, const RenderSurfaceHandle* colors, RenderSurfaceHandle depth, int mipLevel,
                                                      int cubeFace, int depthSlice, uint32_t flags);
    static bool SetActive(RenderTexture* texture, int mipLevel = 0, int cubeFace = -1, int depthSlice = 0, uint32_t flags = kSetActiveNone);
    static bool SetActive(int colorCount, const RenderSurfaceHandle* colors, RenderSurfaceHandle depth, RenderTexture** textures, int mipLevel,
                          int cubeFace, int depthSlice, uint32_t flags);
    // `textures` lists the render textures behind the colour surfaces; it
    // may be null and its first element may be null (back buffer).
    static bool SetActive(const GfxRenderTargetSetup& setup, RenderTexture** textures, uint32_t flags);
    static void SetBackbufferActive();
    // The texture of the device's active colour surface at the index (or of
    // its active depth surface when there is none); null when unknown.
    static RenderTexture* GetActive(int index = 0);
    static RenderTexture* EnsureRenderTextureIsCreated(RenderTexture* texture);

    // ---- surface operations -------------------------------------------------------------------
    void ResolveAntiAliasedSurface();
    void ResolveAntiAliasedSurface(RenderTexture* destination);
    void DiscardContents(bool color, bool depth);
    void GenerateMips();
    // Copies the given rectangle of the bound target into this texture;
    // false when nothing could be grabbed.
    bool GrabPixels(int x, int y, int width, int height);
    static bool GrabPixels(RenderSurfaceHandle destination, RenderSurfaceHandle depth, int x, int y, int width, int height);
    // Clips the rectangle to the texture (origin first, then the size
    // that remains after the origin).
    void FitGivenRect(int& x, int& y, int& width, int& height) const;
    void SwitchIntoFastMemory(uint32_t surfaces, SurfaceUsage usage, FastMemoryFlags flags, bool copyContents, float residency);
    void SwitchOutOfFastMemory(bool copyContents);

    // ---- engine-wide counters --------------------------------------------------------------------
    // Bytes of every created render texture.
    static int64_t GetTotalRenderTextureMemory();
    // Grabs issued since start.
    static uint64_t GetGrabCount();
    // Awake render textures (tests).
    static size_t GetAwakeCountForTests();

    // The temporary pool's entry (owned by the pool; null when not pooled).
    RenderBufferTextureEntry* GetPoolEntry() const { return m_PoolEntry; }
    void SetPoolEntry(RenderBufferTextureEntry* entry) { m_PoolEntry = entry; }

private:
    bool CheckNotCreated(const char* message) const;
    void OnUpdateExtents(bool mips);
    void LinkAwake();
    void UnlinkAwake();
    void ThreadedCleanup();
    // Stores what a read brought: the flags from the booleans, the formats
    // (a legacy render-texture format in files of version 1 or lower), and
    // the sRGB or linear twin by the project's colour space.
    void ReadTransferredFields(int32_t depthFormat, int32_t colorFormat, bool mipMap, bool generateMips, bool sRGB, bool dynamicScale, bool bindMS,
                               bool compatible, bool legacyColorFormat);

    RenderTextureDesc m_Desc;
    TextureID m_SecondaryTextureID;
    TextureID m_StencilTextureID;
    RenderSurfaceHandle m_ColorSurface;
    RenderSurfaceHandle m_ResolvedColorSurface;
    RenderSurfaceHandle m_DepthSurface;
    RenderTexture* m_AwakePrev = nullptr;
    RenderTexture* m_AwakeNext = nullptr;
    bool m_AwakeLinked = false;
    RenderBufferTextureEntry* m_PoolEntry = nullptr;
    int32_t m_ChosenSamples = 1;
    bool m_DepthBoundMultisampled = false;
    bool m_DepthUsesSecondaryID = false;
    bool m_Flipped = false;
};

void RenderTextureDiscardContents(RenderTexture* texture, bool color, bool depth);

template<class TransferFunction>
void RenderTexture::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(3);
    transfer.Transfer(m_Desc.width, "m_Width");
    transfer.Transfer(m_Desc.height, "m_Height");
    transfer.Transfer(m_Desc.antiAliasing, "m_AntiAliasing");
    transfer.Transfer(m_Desc.mipCount, "m_MipCount");
    int32_t depthFormat = m_Desc.depthFormat;
    transfer.Transfer(depthFormat, "m_DepthFormat");
    int32_t colorFormat = m_Desc.colorFormat;
    transfer.Transfer(colorFormat, "m_ColorFormat");
    bool mipMap = (m_Desc.flags & kRTFlagMipMap) != 0;
    bool generateMips = (m_Desc.flags & kRTFlagGenerateMips) != 0;
    bool sRGB = (m_Desc.flags & kRTFlagSRGB) != 0;
    bool dynamicScale = (m_Desc.flags & kRTFlagDynamicScale) != 0;
    bool bindMS = (m_Desc.flags & kRTFlagBindMS) != 0;
    bool compatible = (m_Desc.flags & kRTFlagNoCompatibleFormat) == 0;
    transfer.Transfer(mipMap, "m_MipMap");
    transfer.Transfer(generateMips, "m_GenerateMips");
    transfer.Transfer(sRGB, "m_SRGB");
    transfer.Transfer(dynamicScale, "m_UseDynamicScale");
    transfer.Transfer(bindMS, "m_BindMS");
    transfer.Transfer(compatible, "m_EnableCompatibleFormat");
    transfer.Align();
    if constexpr (TransferFunction::IsReading())
        ReadTransferredFields(depthFormat, colorFormat, mipMap, generateMips, sRGB, dynamicScale, bindMS, compatible, transfer.IsVersionSmallerOrEqual(1));
    transfer.Transfer(m_TextureSettings, "m_TextureSettings");
    int32_t dimension = m_Desc.dimension;
    transfer.Transfer(dimension, "m_Dimension");
    m_Desc.dimension = TextureDimension(dimension);
    transfer.Transfer(m_Desc.volumeDepth, "m_VolumeDepth");
}
