/*
 * Owns a sprite's mesh, works out its texture coordinates from its vertex positions and uploads it
 * to the device. Staleness moves in two stages: recalculating coordinates marks the device buffers
 * stale, so CalculateUVsIfNeeded has to run before PrepareRenderingDataIfNeeded. The mesh is
 * reference counted and may have other holders, which is why the methods that write it go through
 * UnshareData. The free functions size a sprite mesh, create its buffers or overwrite single
 * channels, and work on the mesh they are given.
 */
#include "Runtime/2D/Common/SpriteRenderData.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Graphics/ImagePixels.h"
#include "Runtime/Graphics/Mesh/MeshVertexFormat.h"
#include "Runtime/Graphics/Mesh/VariableBoneCountWeights.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/ColorSpaceConversion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Shaders/ActiveColorSpace.h"

#include <cmath>
#include <cstring>

namespace
{
    const ShaderChannelMask kSpriteChannels = (1u << kShaderChannelVertex) | (1u << kShaderChannelTexCoord0);
}

SpriteRenderData::SpriteRenderData()
{
    m_Mesh = ZELTO_NEW(SharedMeshData, kMemSprites)(kMemSprites);
}

SpriteRenderData::~SpriteRenderData()
{
    MainThreadCleanup();
}

SharedMeshData* SpriteRenderData::AcquireReadOnlyData() const
{
    // Each call hands the caller a reference that has to be released again, as
    // CalculateUVsIfNeeded does, or passed on to the device.
    return AcquireSharedMeshData(m_Mesh);
}

SharedMeshData& SpriteRenderData::GetMeshForWrite()
{
    UnshareData();
    return *m_Mesh;
}

void SpriteRenderData::UnshareData()
{
    if (m_Mesh == nullptr)
    {
        m_Mesh = ZELTO_NEW(SharedMeshData, kMemSprites)(kMemSprites);
        return;
    }
    UnshareMeshData(m_Mesh, kMemSprites);
}

void SpriteRenderData::ApplyAtlasData(const SpriteAtlasData& data)
{
    texture = data.texture;
    alphaTexture = data.alphaTexture;
    textureRect = data.textureRect;
    textureRectOffset = data.textureRectOffset;
    atlasRectOffset = data.atlasRectOffset;
    // The whole word is replaced, packing rotation and kSpriteUVsValid included, not merged with
    // the flags held before.
    settingsRaw = data.settingsRaw;
    uvTransform = data.uvTransform;
    downscaleMultiplier = data.downscaleMultiplier;
    SetNeedsUpdate();
}

void SpriteRenderData::CalculateUVsIfNeeded(bool force, const Vector2f& pivot, const Rectf& rect)
{
    if (!m_NeedsUVUpdate && !force)
        return;
    Texture2D* tex = texture;
    // Leaves m_NeedsUVUpdate as it was, so stale coordinates are worked out once a texture
    // resolves. Not even force gets past this.
    if (tex == nullptr)
        return;
    if ((settingsRaw & kSpriteUVsValid) != 0 && !force)
        return;
    // From here on the coordinates are computed ones, so a later stale mark recalculates them
    // instead of stopping at the test above.
    settingsRaw &= ~uint32_t(kSpriteUVsValid);

    // Unsharing comes first: with the reference below already taken, the mesh would count as
    // shared and be copied, and the local pointer would name the old one.
    UnshareData();
    SharedMeshData* mesh = AcquireReadOnlyData();
    VertexData& vd = mesh->GetVertexData();
    if (vd.HasChannel(kShaderChannelTexCoord0) && vd.HasChannel(kShaderChannelVertex) && vd.GetDataPtr() != nullptr)
    {
        const VertexChannelInfo& uv = vd.GetChannel(kShaderChannelTexCoord0);
        const VertexChannelInfo& pos = vd.GetChannel(kShaderChannelVertex);
        // Only float channels of at least two components can be read and written as floats.
        if (uv.format == kFormatFloat && uv.GetComponentCount() >= 2 && pos.format == kFormatFloat && pos.GetComponentCount() >= 2)
        {
            const VertexStreamInfo& uvStream = vd.GetStream(uv.stream);
            const VertexStreamInfo& posStream = vd.GetStream(pos.stream);
            SpriteStrided uvs{vd.GetDataPtr() + uvStream.offset + uv.offset, uvStream.stride};
            SpriteStridedConst positions{vd.GetDataPtr() + posStream.offset + pos.offset, posStream.stride};
            RecalculateUVs(uvs, vd.GetVertexCount(), positions, tex->GetGPUWidth(), tex->GetGPUHeight(), pivot, rect, uvTransform, textureRect,
                           textureRectOffset, GetSpritePackingRotation(settingsRaw), downscaleMultiplier);
        }
    }
    ReleaseSharedMeshData(mesh);
    m_NeedsUVUpdate = false;
    m_NeedsGPUUpdate = true;
}

void SpriteRenderData::PrepareRenderingDataIfNeeded()
{
    if (!m_NeedsGPUUpdate)
        return;
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    m_Buffers.Free();
    SharedMeshData* mesh = AcquireReadOnlyData();
    PrepareSpriteRenderData(*device, *mesh, m_Buffers, m_VertexFormat);
    // The device may still read the bytes it was given: it drops this
    // reference once it has consumed them.
    device->ReleaseSharedMeshData(mesh);
    m_NeedsGPUUpdate = false;
}

void SpriteRenderData::MainThreadCleanup()
{
    m_Buffers.Free();
    if (m_Mesh != nullptr)
    {
        ReleaseSharedMeshData(m_Mesh);
        // Nulled so that the destructor, which calls this again, releases nothing twice.
        m_Mesh = nullptr;
    }
}

// A position times scale plus offset gives texels, and dividing by the texture size gives the
// coordinate: with scale 100, offset 64 and width 256, x = 0.5 gives 114 / 256, about 0.445.
void RecalculateUVs(SpriteStrided uvs, size_t count, SpriteStridedConst positions, int32_t textureWidth, int32_t textureHeight, const Vector2f& pivot,
                    const Rectf& rect, const Vector4f& uvTransform, const Rectf& textureRect, const Vector2f& textureRectOffset,
                    SpritePackingRotation rotation, float downscaleMultiplier)
{
    // Values from kSPRAny up leave the coordinates untouched, and so does a texture without size,
    // which would divide by zero.
    if (rotation >= kSPRAny || textureWidth <= 0 || textureHeight <= 0)
        return;
    const float w = float(textureWidth);
    const float h = float(textureHeight);
    const float sx = uvTransform.x, ox = uvTransform.y, sy = uvTransform.z, oy = uvTransform.w;
    const bool mirrorU = rotation == kSPRFlipHorizontal || rotation == kSPRRotate180;
    const bool mirrorV = rotation == kSPRFlipVertical || rotation == kSPRRotate180;
    // ox is the texel where the pivot lands, so taking off rect.width * pivot.x finds the sprite's
    // left edge. With ox 64, both rects 64 wide, pivot 0.5, no rect offset and a 256 wide texture,
    // left is 0.125 and right 0.375.
    const float left = (textureRectOffset.x + ox - rect.width * pivot.x) / w;
    const float right = left + textureRect.width / w;
    const float bottom = (textureRectOffset.y + oy - rect.height * pivot.y) / h;
    const float top = bottom + textureRect.height / h;
    for (size_t i = 0; i < count; ++i)
    {
        float p[2];
        std::memcpy(p, positions.data + i * positions.stride, sizeof(p));
        float uv[2] = {(p[0] * sx + ox) / w, (p[1] * sy + oy) / h};
        // Reflects within the sprite's own area of the texture: in that example 0.125 becomes
        // 0.375 and the reverse.
        if (mirrorU)
            uv[0] = left + right - uv[0];
        if (mirrorV)
            uv[1] = bottom + top - uv[1];
        // Scaled last, since left, right, bottom and top are unscaled.
        uv[0] *= downscaleMultiplier;
        uv[1] *= downscaleMultiplier;
        std::memcpy(uvs.data + i * uvs.stride, uv, sizeof(uv));
    }
}

ColorRGBA32 GetSpriteDeviceColor(const ColorRGBAf& color)
{
    ColorRGBAf c = color;
    // The colour components are converted while still floats, so rounding to 8 bits happens once;
    // alpha stays as given.
    if (GetActiveColorSpace() == 1)
    {
        c.r = GammaToLinearSpace(c.r);
        c.g = GammaToLinearSpace(c.g);
        c.b = GammaToLinearSpace(c.b);
    }
    return ConvertColorToRGBA32(c);
}

void SetSpriteMeshVertexCount(SharedMeshData& mesh, uint32_t count)
{
    VertexData& vd = mesh.GetVertexData();
    const ShaderChannelMask have = vd.GetChannelMask();
    // Adds what the sprite lacks and drops the rest: a mesh with positions and normals gains
    // texture coordinates and loses its normals. The result isn't reported, so a caller has to
    // compare the vertex count afterwards.
    vd.Resize(count, kSpriteChannels & ~have, have & ~kSpriteChannels, VertexStreamsLayout::kSkinnedHotColdSplit, VertexAttributeFormats::kDefault);
}

void SetSpriteMeshIndexCount(SharedMeshData& mesh, uint32_t count)
{
    mesh.m_IndexFormat = 0;
    mesh.m_IndexBuffer.resize_initialized(size_t(count) * 2, 0);
}

void PrepareSpriteRenderData(GfxDevice& device, const SharedMeshData& mesh, GeometryBuffers& buffers, MeshVertexFormat*& format)
{
    const VertexData& vd = mesh.GetVertexData();
    const uint32_t vertexCount = vd.GetVertexCount();
    // A stream without data frees the buffer an earlier upload left at its index, and the first
    // one with neither data nor buffer ends the loop.
    for (int i = 0; i < GeometryBuffers::kMaxVertexStreams; ++i)
    {
        const VertexStreamInfo& stream = vd.GetStream(i);
        if (vertexCount != 0 && stream.channelMask != 0 && vd.GetDataPtr() != nullptr)
        {
            GfxBufferDesc desc;
            desc.size = uint64_t(vertexCount) * stream.stride;
            desc.stride = stream.stride;
            desc.target = kGfxBufferTargetVertex;
            desc.mode = GfxBufferMode(0);
            desc.flags = 0;
            desc.computeBufferID = 0;
            // Passes a pointer into the mesh, so the mesh has to outlive the device's reading;
            // PrepareRenderingDataIfNeeded hands over its reference for that.
            buffers.CreateOrUpdateVertexBuffer(device, i, desc, vd.GetDataPtr() + stream.offset, kGfxUpdateBufferDataStaysValid, "Sprite-Mesh-VB");
        }
        else if (buffers.GetVertexBuffer(i) != nullptr)
            buffers.FreeVertexBuffer(i);
        else
            break;
    }
    format = GetMeshVertexFormatManager().GetMeshVertexFormat(vd.GetChannels());
    const size_t indexCount = mesh.m_IndexBuffer.size() / 2;
    if (indexCount != 0)
    {
        GfxBufferDesc desc;
        desc.size = indexCount * 2;
        desc.stride = 2;
        desc.target = kGfxBufferTargetIndex;
        desc.mode = GfxBufferMode(0);
        buffers.CreateOrUpdateIndexBuffer(device, desc, mesh.m_IndexBuffer.data(), kGfxUpdateBufferDataStaysValid, "Sprite-Mesh-IB");
    }
    else
        buffers.FreeIndexBuffer();
}

namespace
{
    // Writes one element per vertex into a channel whose format is exactly
    // the element's; anything else would be misread.
    bool WriteChannelData(VertexData& vd, int channel, const uint8_t* source, size_t sourceStride, size_t size, uint8_t format, uint32_t components)
    {
        const VertexChannelInfo& info = vd.GetChannel(channel);
        if (info.format != format || info.GetComponentCount() != components || info.CalcSize() != size || vd.GetDataPtr() == nullptr)
            return false;
        const VertexStreamInfo& stream = vd.GetStream(info.stream);
        uint8_t* out = vd.GetDataPtr() + stream.offset + info.offset;
        for (uint32_t i = 0; i < vd.GetVertexCount(); ++i)
            std::memcpy(out + size_t(i) * stream.stride, source + i * sourceStride, size);
        return true;
    }
}

// No element count is passed: data has to hold one tightly packed element per vertex of the mesh.
void SpriteDataAccessExtensions::SetChannelData(SharedMeshData& mesh, ShaderChannel channel, const void* data)
{
    if (channel < kShaderChannelVertex || channel >= kShaderChannelBlendIndices || data == nullptr)
    {
        ErrorString("Trying to write to an invalid channel from Sprite");
        return;
    }
    VertexData& vd = mesh.GetVertexData();
    ShaderChannelMask add = (1u << channel);
    if (channel == kShaderChannelBlendWeights)
        add |= 1u << kShaderChannelBlendIndices;
    add &= ~vd.GetChannelMask();
    // With the channel already present nothing is resized, and a format that differs from the
    // expected one is refused by WriteChannelData, not converted.
    if (add != 0 && !vd.Resize(vd.GetVertexCount(), add, 0, VertexStreamsLayout::kSkinnedHotColdSplit, VertexAttributeFormats::kDefault))
    {
        ErrorString("Trying to write to an invalid channel from Sprite");
        return;
    }
    const uint8_t* src = static_cast<const uint8_t*>(data);
    bool ok = false;
    switch (channel)
    {
        case kShaderChannelVertex:
        case kShaderChannelNormal:
            ok = WriteChannelData(vd, channel, src, sizeof(Vector3f), sizeof(Vector3f), kFormatFloat, 3);
            break;
        case kShaderChannelTangent:
            ok = WriteChannelData(vd, channel, src, sizeof(Vector4f), sizeof(Vector4f), kFormatFloat, 4);
            break;
        case kShaderChannelColor:
            ok = WriteChannelData(vd, channel, src, sizeof(ColorRGBA32), sizeof(ColorRGBA32), kFormatUNorm8, 4);
            break;
        case kShaderChannelBlendWeights:
            // A BoneWeights4 holds four float weights in its first 16 bytes and four indices in
            // the next 16, so one source array feeds two channels.
            ok = WriteChannelData(vd, kShaderChannelBlendWeights, src, sizeof(BoneWeights4), 16, kFormatFloat, 4) &&
                 WriteChannelData(vd, kShaderChannelBlendIndices, src + 16, sizeof(BoneWeights4), 16, kFormatUInt32, 4);
            break;
        default: // texture coordinates
            ok = WriteChannelData(vd, channel, src, sizeof(Vector2f), sizeof(Vector2f), kFormatFloat, 2);
            break;
    }
    if (!ok)
        ErrorString("Trying to write to an invalid channel from Sprite");
}
