#pragma once
// The OpenGL ES texture behind every texture id the device was given: the
// GL name, its target, format, size and level count. Uploads make or remake
// the storage (a texture whose size, format or level count changes gets a
// new GL texture, since immutable storage cannot change) and fill it level
// by level through the gateway; sub-rectangle updates write into the
// existing storage. The GL name is also published in the process-wide
// TextureIdMap, and taken out again when the texture is deleted.
//
// Formats the context cannot store or sample are converted on the CPU to
// the first format along their fallback chain that it can (the record's
// format is the stored one); formats stored under another layout get the
// texture swizzle that puts their channels right.
//
// Bad input (no storage for the format on this context, a size of zero or
// beyond the context's limit, fewer bytes than the levels need, a
// rectangle outside the level) logs an error naming the operation and
// leaves the texture as it was.
//
// Ownership: the device owns one TexturesGLES; its destructor deletes every
// texture still recorded. Threads: the thread that holds the context.
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/Format.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>

class ApiGLES;

class TexturesGLES
{
public:
    struct Texture
    {
        uint32_t name = 0;
        uint32_t target = 0;
        TextureDimension dimension = kTexDim2D;
        GraphicsFormat format = kFormatNone;
        int32_t width = 0;
        int32_t height = 0;
        int32_t depth = 1;
        int32_t mipCount = 1;
    };

    explicit TexturesGLES(ApiGLES& api) : m_Api(api) {}
    ~TexturesGLES();
    TexturesGLES(const TexturesGLES&) = delete;
    TexturesGLES& operator=(const TexturesGLES&) = delete;

    // 2D (dimension 2D) texture with mipCount levels packed one after the
    // other in data (null: storage only). False on refusal.
    bool Upload2D(TextureID id, const uint8_t* data, size_t dataSize, int width, int height, GraphicsFormat format, int mipCount);
    // A rectangle of one level of an existing 2D texture.
    bool UploadSubData2D(TextureID id, const uint8_t* data, size_t dataSize, int mip, int x, int y, int width, int height,
                         GraphicsFormat format);
    // A rectangle of level 0 out of a larger image's rows, `rowBytes`
    // apart (GfxDevice::UploadTextureSubRect2D). False, silently, where
    // the context has no unpack row length or the texture stores another
    // format than `format`; false and logged for a rectangle outside the
    // texture or too few bytes.
    bool UploadSubRect2D(TextureID id, const uint8_t* data, size_t dataSize, int rowBytes, int x, int y, int width, int height,
                         GraphicsFormat format);
    // Six faces, each faceDataSize bytes (all levels of a face together).
    bool UploadCube(TextureID id, const uint8_t* data, size_t dataSize, size_t faceDataSize, int size, GraphicsFormat format, int mipCount);
    bool Upload3D(TextureID id, const uint8_t* data, size_t dataSize, int width, int height, int depth, GraphicsFormat format, int mipCount);
    // sliceCount slices of sliceDataSize bytes (all levels of a slice together).
    bool Upload2DArray(TextureID id, const uint8_t* data, size_t dataSize, size_t sliceDataSize, int width, int height, int sliceCount,
                       GraphicsFormat format, int mipCount);
    // cubeCount cubes of six faces of faceDataSize bytes each, face after
    // face (all levels of a face together); stored as cubeCount x 6 layers.
    bool UploadCubeArray(TextureID id, const uint8_t* data, size_t dataSize, size_t faceDataSize, int size, int cubeCount, GraphicsFormat format,
                         int mipCount);
    // The format pixels of format are stored in on this context: format
    // itself, or the first format along its fallback chain that the context
    // can store and sample (uploads convert to it on the CPU); None when the
    // chain has none.
    GraphicsFormat UploadFormatFor(GraphicsFormat format) const;
    // Deletes the GL texture; an unknown id is ignored.
    void Delete(TextureID id);
    // Records id as a second name of source's GL texture (false when source
    // is unknown); Forget drops a record without deleting its texture, for
    // the owner that shares it or made it (a host's texture).
    bool Alias(TextureID id, TextureID source);
    void Forget(TextureID id);
    // Records a GL texture made elsewhere under id (replacing what id had).
    void Wrap(TextureID id, uint32_t name, uint32_t target, GraphicsFormat format, int width, int height);
    void DeleteAll();
    // Threaded creation (ThreadedTexturesGLES.cpp). Adopt records a texture
    // made on a shared context under id (replacing what id had) and gives it
    // the swizzle its source format needs; Move gives source's texture to
    // destination (whose own texture is deleted) and forgets source. False
    // when source is unknown.
    void Adopt(TextureID id, const Texture& texture, GraphicsFormat source);
    bool Move(TextureID destination, TextureID source);

    // Texture-to-texture copies on the GPU. Both textures must exist, their
    // formats must have the same block size, and the levels, elements and
    // rectangles must lie inside both textures; otherwise an error names the
    // problem and nothing is copied.
    // The whole texture: every element and level of the source.
    bool Copy(TextureID source, TextureID destination);
    // One element and level, whole.
    bool Copy(TextureID source, int sourceElement, int sourceMip, TextureID destination, int destinationElement, int destinationMip);
    // A box of one element and level.
    bool Copy(TextureID source, int sourceElement, int sourceMip, int sourceX, int sourceY, int sourceZ, int width, int height, int depth,
              TextureID destination, int destinationElement, int destinationMip, int destinationX, int destinationY, int destinationZ);

    void SetSamplingParams(TextureID id, const GfxTextureSamplingParams& params);
    // Binds the id's texture on a unit (0 for an unknown id).
    void Bind(int32_t unit, TextureID id);

    // Null for an unknown id.
    const Texture* Find(TextureID id) const;
    size_t GetCount() const { return m_Textures.size(); }

private:
    // Makes the GL texture with storage for the description, replacing an
    // existing one that does not match; null when refused.
    // The 2D texture a rectangle of level `mip` goes into, checked (its
    // storage, format and extent); null and logged otherwise.
    Texture* FindSubImageTarget(const char* operation, TextureID id, int mip, int x, int y, int width, int height, GraphicsFormat format);
    Texture* Prepare(const char* operation, TextureID id, TextureDimension dimension, int width, int height, int depth,
                     GraphicsFormat format, int mipCount);

    GraphicsFormat ChooseUploadFormat(const char* operation, GraphicsFormat format) const;
    void ApplySwizzle(const Texture& texture, GraphicsFormat source);
    // imageCount images (faces or layers) imageStride bytes apart, each with
    // its levels, converted from source to the texture's format if needed.
    void UploadImages(const Texture& texture, GraphicsFormat source, const uint8_t* data, size_t imageStride, int imageCount, int width,
                      int height, int depth, int mipCount);

    ApiGLES& m_Api;
    std::unordered_map<uint32_t, Texture> m_Textures;
};
