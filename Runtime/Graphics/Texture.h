#pragma once
// Texture: the abstract engine object every texture kind derives from. It
// owns what they share: the GPU texture handle and its entry in the
// process-wide handle map, the sampler settings and the rule that turns them
// into device parameters, the engine-wide limits quality settings impose
// (master texture limit, anisotropy), and the serialized base fields.
//
// Ownership: the handle is taken from the device at construction and given
// back in MainThreadCleanup. The handle map holds plain pointers: a texture
// is in it from its first upload until MainThreadCleanup.
//
// Threads: main thread only (creation, settings, uploads, the handle map,
// the engine-wide limits). Textures whose pixels stay in a resource file are
// uploaded asynchronously (BeginAsyncUpload, AsyncTextureUpload.h); the
// texture counts as uploaded once its fence completed successfully.
//
// Failures are logged with the texture's instance ID and reported by a false
// result; nothing throws.
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/GfxDevice/AsyncUploadManager.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/TextureSettings.h"
#include "Runtime/Serialize/StreamingInfo.h"

#include <cstdint>

struct SharedTextureData;
class ImageReference;
enum ImageBlitMode : int32_t;
struct TextureUploadInstruction;
class Texture;

// The value property sheets hold for a texture property, as shaders bind it.
struct TextureRef
{
    TextureID texture;
    TextureDimension dimension = kTexDimNone;
    int32_t vrUsage = 0;
    bool multisampled = false;
    float texelSizeX = 0, texelSizeY = 0;
    float width = 0, height = 0;
    float decode[4] = {0, 0, 0, 0};

    // Null texture: handle 0 and nothing else. `scaled` picks the main
    // (scaled) GPU texture and its GPU size, else the unscaled texture and
    // the data size; the decode values follow the usage mode and, in a
    // linear project, the stored colour space.
    void Init(const Texture* texture, bool scaled);
};

class Texture : public NamedObject
{
    ZELTO_DECLARE_OBJECT(Texture, NamedObject)
public:
    enum AnisotropicFiltering : int32_t
    {
        kAnisoDisable = 0,
        kAnisoEnable = 1,
        kAnisoForceEnable = 2,
    };

    Texture(MemLabelId label, ObjectCreationMode mode);
    ~Texture() override;

    static void InitializeClass();
    static void CleanupClass();

    void MainThreadCleanup() override;
    void Reset() override;
    void CheckConsistency() override;
    void SetName(const char* name) override;
    bool ShouldIgnoreInGarbageDependencyTracking() override { return true; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // ---- the texture kinds' operations (defaults as commented) -------------
    // Pushes the sampler settings to the device.
    virtual void ApplySettings();
    virtual TextureID GetUnscaledTextureID() const { return m_GpuTextureId; }
    virtual int32_t GetGPUWidth() const { return GetDataWidth(); }
    virtual int32_t GetGPUHeight() const { return GetDataHeight(); }
    virtual void GetNpotTexelSize(float& x, float& y) const { x = m_TexelSizeX; y = m_TexelSizeY; }
    virtual bool HasMipMap() const { return m_MipCount != 1; }
    virtual int32_t GetMipmapCount() const { return m_MipCount; }
    virtual int32_t GetShadowSamplingMode() const { return 2; }
    virtual bool IsNPOTAllowed() const { return false; }
    virtual bool CanReuploadDataToGfxDevice() const { return true; }
    virtual int32_t GetDataWidth() const = 0;
    virtual int32_t GetDataHeight() const = 0;
    virtual TextureDimension GetDimension() const = 0;
    virtual bool GetIsReadable() const { return true; }
    virtual bool IgnoreMasterTextureLimit() const { return true; }
    virtual void SetIgnoreMasterTextureLimit(bool) {}
    virtual void UnloadFromGfxDevice(bool forceUnloadAll) = 0;
    virtual void UploadToGfxDevice() = 0;
    virtual int32_t GetVRUsage() const { return 0; }
    virtual bool IsBoundMultisampled() const { return false; }
    // Whether its storage lives only in tile memory (nothing can sample it).
    virtual bool IsMemoryless() const { return false; }
    // Layers a copy or readback may address: 1 for 2D, 6 for cubemaps, the
    // slice count of volumes and arrays, six per cubemap of cube arrays.
    virtual int32_t GetTextureLayerCount() const { return 1; }
    // Level 0 of the first layer blitted into `destination`; false when the
    // kind keeps no CPU pixels (the default).
    virtual bool ExtractImageImpl(ImageReference& destination, ImageBlitMode mode) const
    {
        (void)destination; (void)mode;
        return false;
    }
    // After an asynchronous file upload: waits for it, then true when it
    // uploaded (the texture is marked uploaded). False without file data or
    // when the upload failed (logged; the texture stays not uploaded).
    virtual bool VerifyFileTextureUploadCompletion();
    // Starts the asynchronous upload of the resource-file pixels, leaving out
    // `mipSkip` top levels; the fence is kept in the texture. Main or loading
    // thread. Invalid fence (nothing started) when the kind has no file
    // upload or the data cannot be uploaded this way.
    AsyncFence BeginAsyncUpload(uint32_t mipSkip);
    // Fills the kind's part of the instruction; false when the texture has
    // no file data this path can upload.
    virtual bool UpdateFileTextureUploadInstruction(TextureUploadInstruction* instruction, uint32_t mipSkip)
    {
        (void)instruction; (void)mipSkip;
        return false;
    }
    AsyncFence GetAsyncFence() const { return m_AsyncFence; }
    // Whether the persistent manager can still load this (stored) texture.
    bool QueryPersistentManagerForDataAvailability() const;

    // ---- settings (each applies only when the value changes) ---------------
    const TextureSettings& GetSettings() const { return m_TextureSettings; }
    TextureSettings& GetSettingsForEdit() { return m_TextureSettings; }
    void SetFilterMode(int32_t mode);
    void SetAnisoLevel(int32_t level);
    void SetWrapMode(int32_t mode);
    void SetUsageMode(TextureUsageMode mode);
    void SetStoredColorSpace(TextureColorSpace space);
    void SetStoredColorSpaceNoDirtyNoApply(TextureColorSpace space) { m_ColorSpace = space; }
    TextureUsageMode GetUsageMode() const { return m_UsageMode; }
    TextureColorSpace GetStoredColorSpace() const { return m_ColorSpace; }
    // The stored colour space when the project is linear, else linear.
    TextureColorSpace GetActiveTextureColorSpace() const;

    TextureID GetTextureID() const { return m_GpuTextureId; }
    bool IsUploadedToDevice() const { return m_UploadedToDevice; }
    // 1/width and 1/height of the GPU texture as shaders see it.
    void GetTexelSize(float& x, float& y) const { x = m_TexelSizeX; y = m_TexelSizeY; }
    int32_t GetWriteCount() const { return m_WriteCount; }
    const StreamingInfo& GetStreamData() const { return m_StreamData; }
    TextureFormat GetForcedFallbackFormat() const { return m_ForcedFallbackFormat; }
    bool GetDownscaleFallback() const { return m_DownscaleFallback; }

    // A texture may be kept alive by counted users (main thread).
    void Retain() { ++m_ReferenceCount; }
    // Destroys the texture when the count reaches 0.
    void Release();

    // ---- engine-wide state ------------------------------------------------------
    static Texture* FindTextureByID(TextureID id);
    // Keeps an existing entry.
    static void RegisterTextureID(TextureID id, Texture* texture);
    static void UnregisterTextureID(TextureID id);
    static size_t GetTextureIDMapSizeForTests();

    static int32_t GetMasterTextureLimit();
    // Stores the limit; with `reloadTextures`, unloads and re-uploads every
    // loaded texture that has mips, honours the limit and can re-upload.
    static void SetMasterTextureLimit(int32_t limit, bool reloadTextures);
    static void SetAnisoLimit(AnisotropicFiltering setting);
    static void SetAnisoLimitEnumImpl(AnisotropicFiltering setting, bool force);
    static void ReloadAll(bool unload, bool load, bool forceUnloadAll);
    // The project colour space textures are sampled in (engine start-up
    // sets it from the player settings; gamma by default).
    static void SetActiveColorSpace(ColorSpace space);
    static ColorSpace GetActiveColorSpace();

protected:
    // The device's sampling parameters for one of this texture's handles.
    void ApplySettingsTo(TextureID id, bool hasMipMaps, bool npot);

    TextureSettings m_TextureSettings;
    TextureID m_GpuTextureId;
    SharedTextureData* m_PixelData = nullptr;
    TextureUsageMode m_UsageMode = kTexUsageNone;
    TextureColorSpace m_ColorSpace = kTexColorSpaceLinear;
    int32_t m_ReferenceCount = 0;
    TextureFormat m_ForcedFallbackFormat = kTexFormatRGBA32;
    bool m_DownscaleFallback = false;
    bool m_UploadedToDevice = false;
    float m_TexelSizeX = 1.0f;
    float m_TexelSizeY = 1.0f;
    int32_t m_MipCount = 1;
    StreamingInfo m_StreamData;
    int32_t m_WriteCount = 0;
    // The pending (or last) asynchronous file upload.
    AsyncFence m_AsyncFence;
};

template<class TransferFunction>
void Texture::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    int32_t fallback = m_ForcedFallbackFormat;
    transfer.Transfer(fallback, "m_ForcedFallbackFormat");
    m_ForcedFallbackFormat = TextureFormat(fallback);
    transfer.Transfer(m_DownscaleFallback, "m_DownscaleFallback");
    transfer.Align();
}
