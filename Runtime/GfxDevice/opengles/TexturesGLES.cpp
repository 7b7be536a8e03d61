/*
 * Keeps one record per texture id with its GL name, target, shape and stored format, and creates,
 * fills, copies, samples and binds GL textures through ApiGLES. A whole-texture upload checks the
 * byte count, picks a format the context can store, lets Prepare reuse or rebuild the storage,
 * then sets the swizzle and sends the levels. Sub-rectangle uploads go through FindSubImageTarget
 * and leave the storage as it is, while the three Copy overloads end in CopyTextureImage. Code
 * here that adds or drops a record in m_Textures also updates TextureIdMap, so the two must change
 * together.
 */
#include "Runtime/GfxDevice/opengles/TexturesGLES.h"

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/GfxDevice/opengles/ApiGLES.h"
#include "Runtime/GfxDevice/opengles/GraphicsCapsGLES.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Logging/LogAssert.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
    // Without caps the limit is 0, and since Prepare refuses a width or height above the limit, it
    // then refuses each size. Cube maps and cube arrays have a limit of their own.
    int32_t MaxSize(const ApiGLES& api, TextureDimension dimension)
    {
        const GraphicsCaps* caps = api.GetCaps();
        if (caps == nullptr)
            return 0;
        return dimension == kTexDimCUBE || dimension == kTexDimCubeArray ? caps->maxCubeMapSize : caps->maxTextureSize;
    }

    // Halves once per level but stops at 1, because the short side of a chain reaches 1 first:
    // 64x16 at level 5 is 2x1, where 16 >> 5 alone would give 0.
    int32_t MipExtent(int32_t size, int32_t mip) { return std::max(size >> mip, 1); }
}

TexturesGLES::~TexturesGLES()
{
    // This calls through m_Api, which is held by reference, so the ApiGLES must outlive this
    // object.
    DeleteAll();
}

// The pointer leads into m_Textures. Adding other records leaves it valid, but erasing this id's
// record ends it, so don't keep it across Delete or Forget.
const TexturesGLES::Texture* TexturesGLES::Find(TextureID id) const
{
    auto found = m_Textures.find(id.m_ID);
    return found == m_Textures.end() ? nullptr : &found->second;
}

// Runs all its checks before touching an existing texture, so a refused call changes nothing.
// Afterwards it either returns the matching record, whose contents are still the old ones, or
// makes new storage and publishes its name.
TexturesGLES::Texture* TexturesGLES::Prepare(const char* operation, TextureID id, TextureDimension dimension, int width, int height,
                                             int depth, GraphicsFormat format, int mipCount)
{
    if (!id.IsValid())
    {
        ErrorStringMsg("%s: no texture id", operation);
        return nullptr;
    }
    const int32_t maxSize = MaxSize(m_Api, dimension);
    if (width <= 0 || height <= 0 || depth <= 0 || width > maxSize || height > maxSize)
    {
        ErrorStringMsg("%s: size %dx%dx%d is outside 1 to %d", operation, width, height, depth, maxSize);
        return nullptr;
    }
    // The range is tested before the descriptor lookup. An internalFormat of 0 marks a format that
    // cannot be stored here.
    if (format <= kFormatNone || format >= kGraphicsFormatCount || m_Api.GetTranslate().GetFormatDesc(format).internalFormat == 0)
    {
        ErrorStringMsg("%s: format %d has no texture storage on this context", operation, static_cast<int>(format));
        return nullptr;
    }
    // A full chain halves the longer side down to 1. For 256x64, log2(256) is 8, giving 9 levels;
    // for 100x100, log2 is about 6.64, cut to 6, giving 7 levels (100, 50, 25, 12, 6, 3, 1).
    const int32_t fullChain = 1 + static_cast<int32_t>(std::log2(static_cast<double>(std::max(width, height))));
    if (mipCount < 1 || mipCount > fullChain)
    {
        ErrorStringMsg("%s: %d mip levels for a %dx%d texture", operation, mipCount, width, height);
        return nullptr;
    }

    const uint32_t target = m_Api.GetTranslate().GetTextureTarget(dimension, 0);
    auto found = m_Textures.find(id.m_ID);
    if (found != m_Textures.end())
    {
        Texture& existing = found->second;
        // The format compared is the stored one, after any fallback, so uploads in two source
        // formats that convert to the same stored format can share one storage.
        if (existing.dimension == dimension && existing.format == format && existing.width == width && existing.height == height &&
            existing.depth == depth && existing.mipCount == mipCount)
            return &existing;
        // Immutable storage cannot change shape: a new GL texture.
        Delete(id);
    }
    Texture texture;
    texture.name = m_Api.GenTexture();
    texture.target = target;
    texture.dimension = dimension;
    texture.format = format;
    texture.width = width;
    texture.height = height;
    texture.depth = depth;
    // The record keeps the level count that CreateTexture returns, and falls back to the requested
    // count when that is below 1. Later range checks and the mipmap flag for sampling read this
    // recorded value.
    texture.mipCount = m_Api.CreateTexture(texture.name, target, format, mipCount, 1, width, height, depth);
    if (texture.mipCount < 1)
        texture.mipCount = mipCount;
    TextureIdMap::UpdateTexture(id, static_cast<intptr_t>(texture.name));
    // emplace leaves an existing entry untouched, so this relies on Delete having erased any old
    // record of the id above.
    return &m_Textures.emplace(id.m_ID, texture).first->second;
}

bool TexturesGLES::Upload2D(TextureID id, const uint8_t* data, size_t dataSize, int width, int height, GraphicsFormat format, int mipCount)
{
    static const char* kOperation = "UploadTexture2D";
    // The byte count is judged only when the other arguments are in range; out-of-range ones fall
    // through to the steps below, which report them. Testing it before Prepare means that too
    // short a buffer cannot cost the id its present texture.
    if (data != nullptr && width > 0 && height > 0 && mipCount > 0 && format > kFormatNone && format < kGraphicsFormatCount &&
        ComputeTextureSize(width, height, format, mipCount) > dataSize)
    {
        ErrorStringMsg("%s: %zu bytes for %d levels of %dx%d that need %llu", kOperation, dataSize, mipCount, width, height,
                       static_cast<unsigned long long>(ComputeTextureSize(width, height, format, mipCount)));
        return false;
    }
    const GraphicsFormat upload = ChooseUploadFormat(kOperation, format);
    if (upload == kFormatNone)
        return false;
    Texture* texture = Prepare(kOperation, id, kTexDim2D, width, height, 1, upload, mipCount);
    if (texture == nullptr)
        return false;
    // Takes the caller's format, not the stored one. It runs even when the storage was reused,
    // since the previous upload may have come from a different source format.
    ApplySwizzle(*texture, format);
    // A single image needs no stride, hence 0 for the distance between images.
    if (data != nullptr)
        UploadImages(*texture, format, data, 0, 1, width, height, 1, mipCount);
    return true;
}

// Looks the texture up and checks it without changing anything, so callers can still refuse
// afterwards. Both sub-rectangle uploads use it.
TexturesGLES::Texture* TexturesGLES::FindSubImageTarget(const char* operation, TextureID id, int mip, int x, int y, int width, int height,
                                                        GraphicsFormat format)
{
    auto found = m_Textures.find(id.m_ID);
    if (found == m_Textures.end() || found->second.dimension != kTexDim2D)
    {
        ErrorStringMsg("%s: texture %u has no 2D storage", operation, id.m_ID);
        return nullptr;
    }
    Texture& texture = found->second;
    // Pixels may come in the stored format or in one whose fallback on this context is the stored
    // format; the caller of this method must convert the latter.
    if (format != texture.format && UploadFormatFor(format) != texture.format)
    {
        ErrorStringMsg("%s: format %d differs from the texture's %d", operation, static_cast<int>(format), static_cast<int>(texture.format));
        return nullptr;
    }
    // The level is tested first because the extents are shifted by it. Comparing x with extent
    // minus width avoids the overflow that x + width could have. For a texture 64 wide, level 2 is
    // 16 wide, so a rectangle 8 wide may start at 0 to 8.
    if (mip < 0 || mip >= texture.mipCount || x < 0 || y < 0 || width <= 0 || height <= 0 || x > MipExtent(texture.width, mip) - width ||
        y > MipExtent(texture.height, mip) - height)
    {
        ErrorStringMsg("%s: rectangle (%d, %d, %d, %d) of level %d is outside the texture", operation, x, y, width, height, mip);
        return nullptr;
    }
    return &texture;
}

bool TexturesGLES::UploadSubData2D(TextureID id, const uint8_t* data, size_t dataSize, int mip, int x, int y, int width, int height,
                                   GraphicsFormat format)
{
    static const char* kOperation = "UploadTextureSubData2D";
    Texture* found = FindSubImageTarget(kOperation, id, mip, x, y, width, height, format);
    if (found == nullptr)
        return false;
    Texture& texture = *found;
    // Counted in the caller's format, since that is what data holds; the rows are taken as tightly
    // packed.
    const uint64_t need = ComputeMipmapSize(width, height, format);
    if (data == nullptr || need > dataSize)
    {
        ErrorStringMsg("%s: %zu bytes for a rectangle that needs %llu", kOperation, data == nullptr ? size_t(0) : dataSize,
                       static_cast<unsigned long long>(need));
        return false;
    }
    if (format == texture.format)
    {
        m_Api.TextureSubImage(texture.name, texture.target, format, mip, x, y, 0, width, height, 1, static_cast<size_t>(need), data);
        return true;
    }
    // Conversion can change the size per pixel, so the buffer and the size sent are computed from
    // the stored format, not from need.
    std::vector<uint8_t> converted(static_cast<size_t>(ComputeMipmapSize(width, height, texture.format)));
    ConvertMipmap(format, data, texture.format, converted.data(), width, height, 1);
    m_Api.TextureSubImage(texture.name, texture.target, texture.format, mip, x, y, 0, width, height, 1, converted.size(), converted.data());
    return true;
}

bool TexturesGLES::UploadSubRect2D(TextureID id, const uint8_t* data, size_t dataSize, int rowBytes, int x, int y, int width, int height,
                                   GraphicsFormat format)
{
    // The unpack row length is OpenGL ES 3's; a format stored converted
    // would need its rows packed on the CPU first. Both are refused without
    // a word: the caller sends whole rows.
    const GraphicsCapsGLES* caps = m_Api.GetGlesCaps();
    const int32_t pixelBytes = static_cast<int32_t>(GetBlockSize(format));
    if (caps == nullptr || caps->level < kGfxLevelES3 || IsCompressedFormat(format) || pixelBytes <= 0 || rowBytes <= 0 ||
        rowBytes % pixelBytes != 0)
        return false;
    // This test must come before FindSubImageTarget, which would accept a format that is stored
    // converted. An id without a record passes through and is logged there.
    auto found = m_Textures.find(id.m_ID);
    if (found != m_Textures.end() && found->second.format != format)
        return false;
    static const char* kOperation = "UploadTextureSubRect2D";
    Texture* texture = FindSubImageTarget(kOperation, id, 0, x, y, width, height, format);
    if (texture == nullptr)
        return false;
    // GL counts the unpack row length in pixels, not bytes. The division is exact because rowBytes
    // was checked to be a multiple of pixelBytes.
    const int32_t rowPixels = rowBytes / pixelBytes;
    // The last row ends at the rectangle's width: the image may end there.
    const uint64_t need = uint64_t(uint32_t(rowBytes)) * uint64_t(uint32_t(height - 1)) + uint64_t(uint32_t(width)) * uint64_t(uint32_t(pixelBytes));
    // With rows of 400 bytes, 4-byte pixels and a 10x3 rectangle, need is 400 * 2 + 10 * 4 = 840
    // bytes. FindSubImageTarget has already ensured that height is at least 1, so height - 1
    // cannot wrap. Rows shorter than the rectangle are refused because they would overlap.
    if (data == nullptr || rowPixels < width || need > dataSize)
    {
        ErrorStringMsg("%s: %zu bytes in rows of %d for a rectangle of %dx%d", kOperation, data == nullptr ? size_t(0) : dataSize, rowBytes, width,
                       height);
        return false;
    }
    m_Api.glPixelStorei(GL_UNPACK_ROW_LENGTH, rowPixels);
    m_Api.TextureSubImage(texture->name, texture->target, format, 0, x, y, 0, width, height, 1, static_cast<size_t>(need), data);
    // The row length is context state that stays set; 0 returns to rows as wide as the rectangle,
    // which tightly packed uploads expect.
    m_Api.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return true;
}

bool TexturesGLES::UploadCube(TextureID id, const uint8_t* data, size_t dataSize, size_t faceDataSize, int size, GraphicsFormat format,
                              int mipCount)
{
    static const char* kOperation = "UploadTextureCube";
    // faceDataSize may exceed what the levels need, as it is also the distance between faces.
    // Dividing dataSize avoids the overflow of multiplying by 6 with the same result: 599 bytes
    // for faces of 100 gives 99, which is less than 100, and is refused.
    if (data != nullptr && size > 0 && mipCount > 0 && format > kFormatNone && format < kGraphicsFormatCount &&
        (faceDataSize < ComputeTextureSize(size, size, format, mipCount) || dataSize / 6 < faceDataSize))
    {
        ErrorStringMsg("%s: %zu bytes (faces of %zu) for six faces of %d levels of %dx%d", kOperation, dataSize, faceDataSize, mipCount, size, size);
        return false;
    }
    const GraphicsFormat upload = ChooseUploadFormat(kOperation, format);
    if (upload == kFormatNone)
        return false;
    Texture* texture = Prepare(kOperation, id, kTexDimCUBE, size, size, 1, upload, mipCount);
    if (texture == nullptr)
        return false;
    ApplySwizzle(*texture, format);
    // Six images, each starting faceDataSize after the one before.
    if (data != nullptr)
        UploadImages(*texture, format, data, faceDataSize, 6, size, size, 1, mipCount);
    return true;
}

bool TexturesGLES::Upload3D(TextureID id, const uint8_t* data, size_t dataSize, int width, int height, int depth, GraphicsFormat format,
                            int mipCount)
{
    static const char* kOperation = "UploadTexture3D";
    if (data != nullptr && width > 0 && height > 0 && depth > 0 && mipCount > 0 && format > kFormatNone && format < kGraphicsFormatCount &&
        ComputeTextureSize(width, height, depth, format, mipCount) > dataSize)
    {
        ErrorStringMsg("%s: %zu bytes are too few for %d levels of %dx%dx%d", kOperation, dataSize, mipCount, width, height, depth);
        return false;
    }
    const GraphicsFormat upload = ChooseUploadFormat(kOperation, format);
    if (upload == kFormatNone)
        return false;
    Texture* texture = Prepare(kOperation, id, kTexDim3D, width, height, depth, upload, mipCount);
    if (texture == nullptr)
        return false;
    ApplySwizzle(*texture, format);
    // A volume is sent as one image with a depth, not as depth separate images, because its slices
    // shrink in number from level to level.
    if (data != nullptr)
        UploadImages(*texture, format, data, 0, 1, width, height, depth, mipCount);
    return true;
}

void TexturesGLES::Delete(TextureID id)
{
    auto found = m_Textures.find(id.m_ID);
    if (found == m_Textures.end())
        return;
    // The GL name is read from the record, so the record is erased last.
    m_Api.DeleteTexture(found->second.name);
    TextureIdMap::RemoveTexture(id);
    m_Textures.erase(found);
}

bool TexturesGLES::Alias(TextureID id, TextureID source)
{
    auto found = m_Textures.find(source.m_ID);
    if (found == m_Textures.end() || !id.IsValid())
        return false;
    // A copy by value, because Forget erases the source record itself when id and source are the
    // same.
    const Texture copy = found->second;
    // Forget rather than Delete: the GL texture that id named before is not deleted.
    Forget(id);
    m_Textures[id.m_ID] = copy;
    TextureIdMap::UpdateTexture(id, static_cast<intptr_t>(copy.name));
    return true;
}

void TexturesGLES::Forget(TextureID id)
{
    // TextureIdMap is touched only if a record was really dropped, so a name published for an id
    // unknown here stays.
    if (m_Textures.erase(id.m_ID) != 0)
        TextureIdMap::RemoveTexture(id);
}

void TexturesGLES::Wrap(TextureID id, uint32_t name, uint32_t target, GraphicsFormat format, int width, int height)
{
    Forget(id);
    // The fields not set below keep their defaults: a 2D texture of depth 1 with one level.
    // Sub-rectangle uploads and copies therefore accept only level 0 of a wrapped texture.
    Texture texture;
    texture.name = name;
    texture.target = target;
    texture.format = format;
    texture.width = width;
    texture.height = height;
    m_Textures[id.m_ID] = texture;
    TextureIdMap::UpdateTexture(id, static_cast<intptr_t>(name));
}

void TexturesGLES::DeleteAll()
{
    // Records stay in place during the loop and are cleared together afterwards, because calling
    // Delete here would erase entries under the iterator.
    for (auto& entry : m_Textures)
    {
        m_Api.DeleteTexture(entry.second.name);
        TextureIdMap::RemoveTexture(TextureID(entry.first));
    }
    m_Textures.clear();
}

namespace
{
    // Elements are cube faces or array layers. A plain cube is recorded with depth 1, so its 6 is
    // given here; array textures hold their layer count in depth. A volume is one element, its
    // slices being addressed by z.
    int32_t Elements(const TexturesGLES::Texture& texture)
    {
        if (texture.dimension == kTexDimCUBE)
            return 6;
        return texture.dimension == kTexDim3D ? 1 : texture.depth;
    }

    // Only a volume loses depth with each level: 16 slices become 4 at level 2. For other textures
    // depth is a layer count or 1, and the box depth is 1.
    int32_t VolumeDepth(const TexturesGLES::Texture& texture, int32_t mip)
    {
        return texture.dimension == kTexDim3D ? std::max(texture.depth >> mip, 1) : 1;
    }

    // The level is checked before the shifts that use it. For anything but a volume the last test
    // leaves only z 0 and depth 1, so layers can be chosen through element alone.
    bool BoxInside(const TexturesGLES::Texture& texture, int element, int mip, int x, int y, int z, int width, int height, int depth)
    {
        if (mip < 0 || mip >= texture.mipCount || element < 0 || element >= Elements(texture) || x < 0 || y < 0 || z < 0 || width <= 0 ||
            height <= 0 || depth <= 0)
            return false;
        const int32_t w = std::max(texture.width >> mip, 1), h = std::max(texture.height >> mip, 1);
        return x <= w - width && y <= h - height && z <= VolumeDepth(texture, mip) - depth;
    }
}

bool TexturesGLES::Copy(TextureID source, TextureID destination)
{
    const Texture* src = Find(source);
    const Texture* dst = Find(destination);
    // The box passed here is a dummy: the overload returns on the missing record before it looks
    // at the box.
    if (src == nullptr || dst == nullptr)
        return Copy(source, 0, 0, 0, 0, 0, 1, 1, 1, destination, 0, 0, 0, 0, 0); // reports which is missing
    // Width and height must match exactly, but the destination may have more levels, elements or
    // slices than the source; those beyond the source's are not part of the copy.
    if (src->width != dst->width || src->height != dst->height || src->mipCount > dst->mipCount || Elements(*src) > Elements(*dst) ||
        VolumeDepth(*src, 0) > VolumeDepth(*dst, 0))
    {
        ErrorStringMsg("Graphics.CopyTexture: the destination (%dx%d, %d levels) cannot hold the source (%dx%d, %d levels)", dst->width, dst->height,
                       dst->mipCount, src->width, src->height, src->mipCount);
        return false;
    }
    if (GetBlockSize(src->format) != GetBlockSize(dst->format))
    {
        ErrorStringMsg("Graphics.CopyTexture can only copy between same texture format groups (formats %d and %d)", static_cast<int>(src->format),
                       static_cast<int>(dst->format));
        return false;
    }
    // One call covers the whole texture: the slices of level 0, then the element count and the
    // level count.
    m_Api.CopyTextureImage(src->name, src->target, 0, 0, 0, 0, dst->name, dst->target, 0, 0, 0, 0, src->width, src->height,
                           VolumeDepth(*src, 0), Elements(*src), src->mipCount);
    return true;
}

bool TexturesGLES::Copy(TextureID source, int sourceElement, int sourceMip, TextureID destination, int destinationElement, int destinationMip)
{
    const Texture* src = Find(source);
    // A negative level is raised to 0 for the shift alone. The unchanged value is passed on, and
    // BoxInside refuses it. A missing source gets a 1x1 box, and the overload below logs it.
    const int32_t w = src != nullptr ? std::max(src->width >> std::max(sourceMip, 0), 1) : 1;
    const int32_t h = src != nullptr ? std::max(src->height >> std::max(sourceMip, 0), 1) : 1;
    return Copy(source, sourceElement, sourceMip, 0, 0, 0, w, h, 1, destination, destinationElement, destinationMip, 0, 0, 0);
}

bool TexturesGLES::Copy(TextureID source, int sourceElement, int sourceMip, int sourceX, int sourceY, int sourceZ, int width, int height,
                        int depth, TextureID destination, int destinationElement, int destinationMip, int destinationX, int destinationY,
                        int destinationZ)
{
    const Texture* src = Find(source);
    if (src == nullptr || src->name == 0)
    {
        ErrorString("Graphics.CopyTexture could not find source GL texture object. Maybe it is a RenderTexture that is not created yet?");
        return false;
    }
    const Texture* dst = Find(destination);
    if (dst == nullptr || dst->name == 0)
    {
        ErrorString("Graphics.CopyTexture could not find destination GL texture object. Maybe it is a RenderTexture that is not created yet?");
        return false;
    }
    if (GetBlockSize(src->format) != GetBlockSize(dst->format))
    {
        ErrorStringMsg("Graphics.CopyTexture can only copy between same texture format groups (formats %d and %d)", static_cast<int>(src->format),
                       static_cast<int>(dst->format));
        return false;
    }
    // The same box size applies to both sides, so copying a whole level needs a destination level
    // at least as large: a 64x64 level 0 fits level 1 of a 128x128 texture.
    if (!BoxInside(*src, sourceElement, sourceMip, sourceX, sourceY, sourceZ, width, height, depth) ||
        !BoxInside(*dst, destinationElement, destinationMip, destinationX, destinationY, destinationZ, width, height, depth))
    {
        ErrorStringMsg("Graphics.CopyTexture: the region %dx%dx%d does not fit the source level %d or the destination level %d", width, height, depth,
                       sourceMip, destinationMip);
        return false;
    }
    // Layers, faces and volume slices share one z coordinate here. The sum never mixes them, as
    // BoxInside lets only a volume have a z above 0 and gives it element 0 alone: face 3 of a cube
    // becomes z 3, slice 5 of a volume becomes z 5.
    m_Api.CopyTextureImage(src->name, src->target, sourceMip, sourceX, sourceY, sourceZ + sourceElement, dst->name, dst->target, destinationMip,
                           destinationX, destinationY, destinationZ + destinationElement, width, height, depth, 1, 1);
    return true;
}

void TexturesGLES::SetSamplingParams(TextureID id, const GfxTextureSamplingParams& params)
{
    auto found = m_Textures.find(id.m_ID);
    if (found == m_Textures.end())
        return;
    const Texture& texture = found->second;
    GfxTextureSamplingParams adjusted = params;
    // The recorded level count decides this, whatever the caller's flag says, so a texture with
    // one level is never set up as mipmapped.
    adjusted.hasMipMaps = texture.mipCount > 1;
    m_Api.TextureSampler(texture.name, texture.format, texture.target, adjusted, params.colorSpace);
}

void TexturesGLES::Bind(int32_t unit, TextureID id)
{
    const Texture* texture = Find(id);
    if (texture == nullptr)
    {
        // Without a record there is no target to read, so the 2D target is used.
        m_Api.BindTexture(unit, 0, m_Api.GetTranslate().GetTextureTarget(kTexDim2D, 0));
        return;
    }
    m_Api.BindTexture(unit, texture->name, texture->target);
}
