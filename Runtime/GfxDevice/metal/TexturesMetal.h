#pragma once
// The native Metal textures behind the engine's texture ids. The CPU may
// replace a texture while the GPU still samples the old one, so each id
// leads to a chain of versions (VersionedTextureIdMap), newest first, each
// valid from a resource version of the device. An upload reuses the native
// texture of the version valid at the current resource version when that
// version began at it and the texture has the same size, format, type and
// mip count (and is not shared with a newer version); otherwise it makes a
// new version. Versions the GPU can no longer reach are destroyed by
// DestroyUnusedTextureVersions with the safe resource version.
//
// Data layout of an upload: slices (cube faces, array elements) at
// `sliceSize` bytes apart; in a slice the levels in order, each holding its
// depth images in order. Data in a format the device stores differently
// (three-channel formats are kept with four) is converted per image.
//
// Ownership: the id map holds the records (MetalTexture); a record holds
// its native textures by strong reference and is freed (kMemGfxDevice) when
// the clean-up hands it back. The dummy texture lives for the process.
// A compressed format the device cannot sample is uploaded in the format
// its fallback chain gives (FindUploadFormat), decompressed per image with
// the engine's decoders after one warning per upload; a format without a
// decoder or a fallback is refused before anything is made.
//
// Threaded creation of 2D textures (the engine's asynchronous upload): the
// job thread takes a record (CreateTexture2DThreaded); the native texture is
// made (AcquireTexture2DUploadMemory) and filled (CopyToTextureMemory2DThreaded,
// a job) off the id map, and only IntegrateThreadedTexture, on the device
// thread, enters it.
//
// Ownership: the id map holds the records (MetalTexture); a record holds
// its native textures by strong reference and is freed (kMemGfxDevice) when
// the clean-up hands it back. The dummy texture lives for the process. A
// threaded creation record and its memory token belong to the device from
// CreateTexture2DThreaded / AcquireTexture2DUploadMemory until
// IntegrateThreadedTexture / ReleaseTexture2DUploadMemory free them.
// Threads: the device thread, except the two threaded steps above, which
// touch only their own record and a texture no one else sees yet.
// Failures: an id of 1,048,576 or more is refused by the id map (logged);
// an upload whose data is shorter than its levels need is refused with a
// logged error; a native texture the device refuses leaves the id unchanged.
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/GfxDevice/ThreadedTextureCreation.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_set>

namespace mtl { class Texture; struct TextureDescriptor; }
class MetalContext;

namespace metal
{
// What a native texture is made from (FillMTLTextureDescriptor).
struct TextureDesc
{
    int width = 1;
    int height = 1;
    int depth = 1; // depth, or the slice count of arrays, or the cube count
    int mipCount = 1;
    int sampleCount = 1;
    TextureDimension dimension = kTexDim2D;
    uint32_t pixelFormat = 0;
    uint32_t usage = 1;   // shader read
    uint32_t options = 0; // resource options (storage mode in bits 4-7)
};
// Type by dimension (2D multisampled for 2D with 2 or more samples), depth
// and array length, and the supported sample count.
void FillMTLTextureDescriptor(mtl::TextureDescriptor& descriptor, const TextureDesc& desc);
// Levels an upload keeps: the full chain, less those below the format's
// smallest extent (16 for PVRTC cube maps), at least 1.
int UploadMipCount(int width, int height, int depth, int requestedMips, GraphicsFormat actualFormat, TextureDimension dimension);
} // namespace metal

// The work record of one texture creation (also the engine's threaded
// creation record): the base holds id, dimension, width, height, mip count,
// source format, data and its size.
struct TextureCreateDataMetal : TextureCreateData
{
    size_t sliceSize = 0;  // bytes between slices (faces, elements); 0 for one
    int32_t depth = 1;     // depth, slice count of arrays, cube count
    GraphicsFormat actualFormat = kFormatNone;
    uint32_t pixelFormat = 0;
    std::shared_ptr<mtl::Texture> native;
    uint64_t bytesUploaded = 0;
    uint64_t version = 0;
    bool created = false;  // a new native texture waits to enter the id map
};

class TexturesMetal
{
public:
    // A sampler state's key (compared and hashed as its 6 bytes): filter
    // (0 point, 1 bilinear, 2 trilinear), wrap U, V, W (0 repeat, 1 clamp,
    // 2 mirror, 3 mirror once), anisotropy, flags (bit 0: has mip maps; in
    // the key only). TextureBindingMetal.h binds it.
    struct MetalSampler
    {
        uint8_t filter = 1;
        uint8_t wrapU = 0;
        uint8_t wrapV = 0;
        uint8_t wrapW = 0;
        uint8_t anisotropy = 1;
        uint8_t flags = 0;
    };

    // One version of a texture.
    struct MetalTexture : GfxTexture
    {
        std::shared_ptr<mtl::Texture> texture;
        // The sampler its version is drawn with (SetTextureSamplingParams).
        MetalSampler samplerKey;
        std::shared_ptr<mtl::Texture> resolved;
        int32_t* shareCount = nullptr;
        bool deleted = false;

        ~MetalTexture() override;
        // Same native shape as asked and not shared with a newer version.
        bool CanBeReused(int width, int height, uint32_t pixelFormat, TextureDimension dimension, int mipCount) const;
        void MarkAsShared();
        // Drops this record's share of the native textures.
        void Release();
    };

    // The version of `id` valid at `version` (the newest not above it, or
    // the oldest); null when the id has none. Inline: every draw of a
    // textured program looks its textures up here.
    static MetalTexture* FindVersion(TextureID id, uint64_t version)
    {
        GfxTexture* t = VersionedTextureIdMap::GetNewestTexture(id);
        while (t != nullptr && t->version > version && t->olderVersion != nullptr)
            t = t->olderVersion;
        return static_cast<MetalTexture*>(t);
    }

    // Uploads (the device's entry points; `version` is the device's current
    // resource version). False when nothing was uploaded.
    bool UploadTexture(TextureID id, TextureDimension dimension, const uint8_t* data, size_t dataSize, size_t sliceSize, int width, int height,
                       int depth, GraphicsFormat format, int mipCount, uint64_t version);
    bool UploadTexture2D(TextureID id, TextureDimension dimension, const uint8_t* data, size_t dataSize, int width, int height, GraphicsFormat format,
                         int mipCount, uint64_t version);
    bool UploadTextureCube(TextureID id, const uint8_t* data, size_t dataSize, size_t faceDataSize, int size, GraphicsFormat format, int mipCount,
                           uint64_t version);
    bool UploadTexture3D(TextureID id, const uint8_t* data, size_t dataSize, int width, int height, int depth, GraphicsFormat format, int mipCount,
                         uint64_t version);
    // `data` holds `count` elements of `elementSize` bytes: the device
    // interface passes no data size, so its caller answers for that.
    bool UploadTexture2DArray(TextureID id, const uint8_t* data, size_t elementSize, int width, int height, int count, GraphicsFormat format,
                              int mipCount, uint64_t version);
    // `count` cube maps of `size`; faces (six per cube, cube after cube) at
    // `faceDataSize` bytes apart.
    bool UploadTextureCubeArray(TextureID id, const uint8_t* data, size_t dataSize, size_t faceDataSize, int size, int count, GraphicsFormat format,
                                int mipCount, uint64_t version);
    // Writes a rectangle of one level of the current version: directly into
    // shared storage; otherwise through a staging copy blitted after the
    // current pass (needs the upload context).
    bool UploadTextureSubData2D(TextureID id, const uint8_t* data, size_t dataSize, int level, int x, int y, int width, int height,
                                GraphicsFormat format, uint64_t version);

    // The steps of an upload. CreateDefaultTexture finds the version to
    // reuse or makes a native texture (false: refused, nothing changed);
    // `threaded` keeps it off the id map (no reuse, no set touched).
    // UploadTextureData copies the pixels (converting or decompressing);
    // IntegrateTexture optimises the texture for the GPU and enters a new
    // one into the id map (device thread).
    bool CreateDefaultTexture(TextureCreateDataMetal& data, bool threaded);
    // The checks and formats of CreateDefaultTexture without making
    // anything: upload and pixel format, kept levels, data size. False
    // (logged) when the upload is refused. Any thread.
    static bool PrepareCreateData(TextureCreateDataMetal& data);
    void UploadTextureData(TextureCreateDataMetal& data);
    void IntegrateTexture(TextureCreateDataMetal& data);

    // Threaded 2D creation (see the top of this file).
    bool CanCreateTexture2DThreaded(TextureID id, TextureDimension dimension, ThreadedTextureCreationSettings& settings) const;
    // Null when the upload would be refused (the engine uploads as usual).
    TextureCreateDataMetal* CreateTexture2DThreaded(TextureID id, TextureDimension dimension, const uint8_t* data, size_t dataSize, int width, int height,
                                                    GraphicsFormat format, int mipCount, uint32_t flags);
    bool AcquireTexture2DUploadMemory(TextureCreateData& data, TextureUploadMemory*& memory, uint64_t version);
    void CopyToTextureMemory2DThreaded(TextureCreateData* data);
    void ReleaseTexture2DUploadMemory(TextureUploadMemory*& memory);
    // Enters the texture (when one was made) and frees the record.
    void IntegrateThreadedTexture(TextureCreateData* data);

    // The source id's newest version becomes the destination's from
    // `safeVersion` on; the source id is left empty. False (logged) when the
    // source holds nothing.
    bool TransferNativeTexture(TextureID destination, TextureID source, uint64_t safeVersion);
    // Asks the GPU to lay the texture out for sampling, on the upload
    // encoder; more than 49 pending requests commit the upload work.
    void OptimizeTextureForGPU(const std::shared_ptr<mtl::Texture>& texture);
    // Where uploads encode their GPU work (the main device's context).
    void SetUploadContext(MetalContext* context) { m_Context = context; }

    // Textures made elsewhere (render surfaces, the host): recorded for the
    // id from `version` on; memoryless textures are not recorded.
    void AddCreatedTexture(TextureID id, const std::shared_ptr<mtl::Texture>& texture, uint64_t version);
    void AddCreatedTextureResolved(TextureID id, const std::shared_ptr<mtl::Texture>& texture, uint64_t version);
    // Marks the current version deleted; freed by the clean-up.
    void DeleteTexture(TextureID id, uint64_t version);
    // Destroys every version the GPU has passed; returns how many.
    size_t DestroyUnusedTextureVersions(uint64_t safeVersion);
    // Every version of every id (device shut-down).
    void DestroyAll();

    // The sampler the id's version valid at `version` is drawn with; nothing
    // when the id has none. Every change of a version's fields goes through
    // this class, which moves the map's generation with it (a texture
    // binding keeps what it found until then).
    static void SetSamplerKey(TextureID id, uint64_t version, const MetalSampler& key);
    // The native texture of the id's version valid at `version`, null when
    // none or deleted.
    static std::shared_ptr<mtl::Texture> QueryMetalTexture(TextureID id, uint64_t version);
    // A 4 x 4 RGBA8 texture of zeros bound in place of a missing texture.
    static const std::shared_ptr<mtl::Texture>& GetDummyTexture();
    // Native textures made so far (tests: reuse against a new version).
    size_t GetCreatedTextureCount() const { return m_Created.load(std::memory_order_relaxed); }

    ~TexturesMetal() { DestroyAll(); }

private:
    MetalContext* m_Context = nullptr;
    std::atomic<size_t> m_Created{0};
    // Every id this device entered a version for (freed at shut-down).
    std::unordered_set<uint32_t> m_Ids;
};

// The host layer's entry: a native texture it made (a camera or video
// frame) becomes the id's texture from the main device's current resource
// version on. Nothing without a Metal device.
void Metal_UpdateNativeTexture(TextureID id, mtl::Texture* texture);
