// Sparse (partially resident) 2D textures. The device keeps one record per
// sparse texture id; contexts without sparse textures (Mesa has none)
// refuse creation: tile size 1 x 1, no record, and tile uploads do nothing.
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/IncludesGLES.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/Logging/LogAssert.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace
{
    // What a tile upload needs to turn tile coordinates into texels and to check the caller's
    // data. An entry exists only for a texture that was created successfully.
    struct SparseTextureInfoGLES
    {
        int32_t width = 0;
        int32_t height = 0;
        int32_t tileWidth = 1;
        int32_t tileHeight = 1;
        int32_t tiledLevels = 0; // levels from this one on form the tail
        GraphicsFormat format = kFormatNone;
    };

    // Keyed by texture id; only the device's thread touches it.
    std::map<uint32_t, SparseTextureInfoGLES>& SparseTextures()
    {
        static std::map<uint32_t, SparseTextureInfoGLES> s_Textures;
        return s_Textures;
    }
}

SparseTextureInfo GfxDeviceGLES::CreateSparseTexture(TextureID texture, int width, int height, GraphicsFormat format, int mipCount)
{
    SparseTextureInfo result;
    // Any old entry goes first, so a refused or failed creation cannot leave tile uploads working
    // with an earlier texture's sizes.
    SparseTextures().erase(texture.m_ID);
    if (!m_GlesCaps.engine.hasSparseTextures || texture.m_ID == 0 || width <= 0 || height <= 0)
        return result;
    GLuint name = 0;
    m_Api.glGenTextures(1, &name);
    int32_t tileWidth = 0, tileHeight = 0;
    if (!m_Api.CreateSparseTexture(name, GL_TEXTURE_2D, format, mipCount, width, height, 1, &tileWidth, &tileHeight))
    {
        // The name has not been handed to m_Textures yet, so it has to be deleted here.
        m_Api.glDeleteTextures(1, &name);
        return result;
    }
    m_Textures.Wrap(texture, name, GL_TEXTURE_2D, format, width, height);
    SparseTextureInfoGLES info;
    info.width = width;
    info.height = height;
    info.tileWidth = tileWidth;
    info.tileHeight = tileHeight;
    info.format = format;
    // Counts the leading levels that are at least one tile in both directions. For 1024x512 with
    // 128x128 tiles, levels 0 to 2 qualify (level 2 is 256x128) and level 3 is 128x64, so the
    // result is 3. A mipCount of 0 still tests level 0.
    while (info.tiledLevels < std::max(mipCount, 1) && (width >> info.tiledLevels) >= tileWidth && (height >> info.tiledLevels) >= tileHeight)
        ++info.tiledLevels;
    SparseTextures()[texture.m_ID] = info;
    result.tileWidth = tileWidth;
    result.tileHeight = tileHeight;
    return result;
}

void GfxDeviceGLES::DeleteSparseTexture(TextureID texture)
{
    // Only the tile record is dropped here; the GL texture is not touched.
    SparseTextures().erase(texture.m_ID);
}

void GfxDeviceGLES::UploadSparseTextureTile(TextureID texture, int tileX, int tileY, int mip, const uint8_t* data, int dataSize, int rowPitch)
{
    auto it = SparseTextures().find(texture.m_ID);
    const TexturesGLES::Texture* record = m_Textures.Find(texture);
    if (it == SparseTextures().end() || record == nullptr || mip < 0)
        return;
    const SparseTextureInfoGLES& info = it->second;
    const int x = tileX * info.tileWidth, y = tileY * info.tileHeight;
    // A level smaller than a tile is uploaded at its own size: 1024 texels at mip 4 give 64, not
    // 128. The inner maximum keeps the size at 1 once the shift reaches 0.
    const int width = std::min(info.tileWidth, std::max(1, info.width >> mip));
    const int height = std::min(info.tileHeight, std::max(1, info.height >> mip));
    // The caller's rows are rowPitch bytes apart (0: packed); GL takes
    // packed rows of blocks, so wider rows are packed first.
    const int64_t blockWidth = std::max<uint32_t>(GetBlockWidth(info.format), 1), blockHeight = std::max<uint32_t>(GetBlockHeight(info.format), 1);
    // Partial blocks round up. A 128-texel row of 4x4 blocks with 8 bytes each takes 32 * 8 = 256
    // bytes, and 128 texel rows make 32 block rows.
    const int64_t packedPitch = (width + blockWidth - 1) / blockWidth * GetBlockSize(info.format);
    const int64_t rows = (height + blockHeight - 1) / blockHeight;
    const int64_t pitch = rowPitch > 0 ? rowPitch : packedPitch;
    // The last row needs no padding: 32 rows of 256 bytes at a pitch of 512 need 31 * 512 + 256 =
    // 16128 bytes. The check runs before the commit, so bad data changes no pages.
    if (data != nullptr && (packedPitch <= 0 || pitch < packedPitch || int64_t(std::max(dataSize, 0)) < (rows - 1) * pitch + packedPitch))
    {
        ErrorStringMsg("UploadSparseTextureTile: %d bytes with a row pitch of %d do not hold a %dx%d tile of %d-byte rows", dataSize, rowPitch, width,
                       height, int(packedPitch));
        return;
    }
    // Without data the tile's memory is given back.
    if (mip < info.tiledLevels)
        m_Api.CommitSparseTexturePages(record->name, GL_TEXTURE_2D, mip, x, y, 0, info.tileWidth, info.tileHeight, 1, data != nullptr);
    // Pages are committed before the upload because writes to uncommitted pages are lost. Tail
    // levels skip the commit, so a call without data does nothing for them.
    if (data == nullptr)
        return;
    const uint8_t* upload = data;
    if (pitch != packedPitch)
    {
        // The loop writes every byte of the scratch buffer, so it needs no clearing.
        m_ReadbackScratch.resize_uninitialized(static_cast<size_t>(rows * packedPitch));
        for (int64_t row = 0; row < rows; ++row)
            std::memcpy(m_ReadbackScratch.data() + row * packedPitch, data + row * pitch, static_cast<size_t>(packedPitch));
        upload = m_ReadbackScratch.data();
    }
    m_Api.TextureSubImage(record->name, GL_TEXTURE_2D, info.format, mip, x, y, 0, width, height, 1, static_cast<size_t>(rows * packedPitch), upload);
}
