#include "Runtime/Camera/BoundedDrawingMask.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/MeshRenderer.h"
#include "Runtime/Graphics/SharedTextureData.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureSettings.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"

#include <xxhash.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

namespace
{
// What the stored levels were worked out from; any change works them out
// again.
struct LevelsKey
{
    int32_t textureID = 0;
    uint64_t pixelsHash = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t mipCount = 0;
    MaskSampling sampling;
    bool operator==(const LevelsKey& o) const
    {
        return textureID == o.textureID && pixelsHash == o.pixelsHash && width == o.width && height == o.height &&
               mipCount == o.mipCount && sampling.repeatU == o.sampling.repeatU && sampling.repeatV == o.sampling.repeatV &&
               sampling.anisotropy == o.sampling.anisotropy;
    }
};

// The hash of a texture's pixels, worked out again only when the texture,
// its pixel record or its count of writes (every write of its pixels counts
// one) changes.
struct PixelsHash
{
    int32_t textureID = 0;
    const void* record = nullptr;
    int32_t writes = -1;
    uint64_t hash = 0;
};

// One marked renderer: the levels, what they were made from (the triangles
// and texture coordinates kept as copies to compare with), and the frame's
// buffers, reused from frame to frame.
struct MarkedRenderer
{
    bool valid = false; // the levels match `key`, `indices` and `uv`
    LevelsKey key;
    PixelsHash pixels;
    std::vector<uint32_t> indices;
    std::vector<float> uv;
    std::vector<uint8_t> levels;
    bool anyCoarse = false; // some triangle is not level 0: narrowing can help

    // The last answer and what it was found from: the cameras of one pipe
    // ask with the same projector, mesh and target in a frame.
    bool memoValid = false;
    Matrix4x4f memoToClip;
    float memoWidth = 0.0f, memoHeight = 0.0f, memoBias = 0.0f;
    bool memoTrilinear = false;
    uint64_t memoVertices = 0;
    std::optional<MaskedBox> memoBox;

    dynamic_array<uint32_t> frameIndices;
    std::vector<float> frameUv;
    std::vector<Vector3f> frameVertices;
    std::vector<Vector4f> frameClip;
};

std::unordered_map<int32_t, std::unique_ptr<MarkedRenderer>>& Marks()
{
    static std::unordered_map<int32_t, std::unique_ptr<MarkedRenderer>> s_Marks;
    return s_Marks;
}

const ZezadoDad::FastPropertyName& MainTexture()
{
    static const ZezadoDad::FastPropertyName s_Name("_MainTex");
    return s_Name;
}

// The readable, uncompressed 2D main texture of the renderer's first
// material, or null.
Texture2D* MaskOf(const MeshRenderer& renderer)
{
    if (renderer.GetMaterialCount() < 1)
        return nullptr;
    Material* material = renderer.GetMaterial(0);
    Texture* texture = material != nullptr ? material->GetTexture(MainTexture()) : nullptr;
    if (texture == nullptr || !texture->Is<Texture2D>())
        return nullptr;
    auto* mask = static_cast<Texture2D*>(texture);
    if (!mask->GetIsReadable() || !mask->HasCpuPixels() || mask->GetDimension() != kTexDim2D || mask->GetImageCount() != 1 ||
        IsCompressedTextureFormat(mask->GetDataFormat()))
        return nullptr;
    return mask;
}

// The key of the texture as the device samples it now; false when its
// sampling cannot be bounded here (mirrored coordinates).
bool KeyOf(Texture2D& mask, PixelsHash& known, LevelsKey& key)
{
    SharedTextureData* pixels = mask.AcquireSharedTextureData();
    if (pixels == nullptr)
        return false;
    const bool hasBytes = pixels->GetData() != nullptr && pixels->GetImageSize() > 0;
    key.textureID = mask.GetInstanceID();
    if (known.textureID != key.textureID || known.record != pixels || known.writes != mask.GetWriteCount())
    {
        known.textureID = key.textureID;
        known.record = pixels;
        known.writes = mask.GetWriteCount();
        known.hash = hasBytes ? XXH3_64bits(pixels->GetImageData(0), size_t(pixels->GetImageSize())) : 0;
    }
    key.pixelsHash = known.hash;
    key.width = pixels->GetWidth();
    key.height = pixels->GetHeight();
    key.mipCount = std::max(pixels->GetMipCount(), 1);
    pixels->Release();
    const TextureSettings& settings = mask.GetSettings();
    if (!hasBytes || (settings.m_WrapU != kTexWrapRepeat && settings.m_WrapU != kTexWrapClamp) ||
        (settings.m_WrapV != kTexWrapRepeat && settings.m_WrapV != kTexWrapClamp))
        return false;
    const GfxTextureSamplingParams params = settings.MakeSamplingParams(kTexDim2D, mask.HasMipMap(), kTexColorSpaceLinear, 0, false);
    key.sampling.repeatU = settings.m_WrapU == kTexWrapRepeat;
    key.sampling.repeatV = settings.m_WrapV == kTexWrapRepeat;
    key.sampling.anisotropy = std::max(params.anisotropy, 1);
    return true;
}

// The mask's levels down to 1 x 1, one byte a texel: level 0 as it is, each
// coarser one every texel a reduction of the one above can make non-zero
// (MarkReducedCoverage, so a chain the device builds itself is covered),
// and every non-zero texel of the level the texture holds, if it holds it.
// The whole chain even without mips: a device may build one.
bool CoverageOf(Texture2D& mask, int32_t mipCount, std::vector<MaskLevelCoverage>& coverage)
{
    SharedTextureData* pixels = mask.AcquireSharedTextureData();
    if (pixels == nullptr)
        return false;
    const int32_t width = pixels->GetWidth(), height = pixels->GetHeight();
    std::vector<ColorRGBA32> texels;
    bool ok = width > 0 && height > 0;
    coverage.clear();
    for (int32_t mip = 0; ok; ++mip)
    {
        MaskLevelCoverage& level = coverage.emplace_back();
        level.width = std::max(width >> mip, 1);
        level.height = std::max(height >> mip, 1);
        level.nonZero.assign(size_t(level.width) * size_t(level.height), 0);
        if (mip > 0)
            MarkReducedCoverage(coverage[size_t(mip - 1)], level);
        ImageReference view;
        if (mip < mipCount && pixels->GetImageReference(&view, 0, mip) && view.GetWidth() == level.width &&
            view.GetHeight() == level.height)
        {
            texels.resize(level.nonZero.size());
            ok = mask.GetPixels(0, 0, level.width, level.height, mip, texels.data());
            for (size_t i = 0; ok && i < texels.size(); ++i)
                level.nonZero[i] |= (texels[i].r | texels[i].g | texels[i].b | texels[i].a) != 0 ? 1 : 0;
        }
        else
            ok = mip > 0; // level 0 must be read
        if (level.width == 1 && level.height == 1)
            break;
    }
    pixels->Release();
    return ok && !coverage.empty();
}
} // namespace

void SetBoundedDrawingByMainTexture(int32_t rendererInstanceID, bool enabled)
{
    auto& marks = Marks();
    for (auto it = marks.begin(); it != marks.end();)
        it = InstanceIDToObject(it->first) == nullptr ? marks.erase(it) : std::next(it);
    if (rendererInstanceID == 0)
        return;
    if (!enabled)
        marks.erase(rendererInstanceID);
    else if (marks.find(rendererInstanceID) == marks.end())
        marks.emplace(rendererInstanceID, std::make_unique<MarkedRenderer>());
}

bool IsBoundedDrawingByMainTexture(int32_t rendererInstanceID)
{
    return Marks().find(rendererInstanceID) != Marks().end();
}

std::optional<MaskedBox> MaskedDrawingBoxOf(const MeshRenderer& renderer, const Mesh& mesh, const Matrix4x4f& toClip,
                                            float targetWidth, float targetHeight)
{
    const auto found = Marks().find(renderer.GetInstanceID());
    if (found == Marks().end())
        return std::nullopt;
    MarkedRenderer& mark = *found->second;
    Texture2D* mask = MaskOf(renderer);
    LevelsKey key;
    if (mask == nullptr || !KeyOf(*mask, mark.pixels, key) || !mesh.GetVertexData().HasChannel(kChannelTexCoord0) ||
        !mesh.GetVertexData().HasChannel(kChannelPosition))
        return std::nullopt;

    const size_t vertexCount = mesh.GetVertexCount();
    mesh.GetTriangles(mark.frameIndices);
    mark.frameUv.resize(vertexCount * 2);
    if (vertexCount > 0)
        mesh.ExtractUvArray(0, mark.frameUv.data(), 2);
    const bool same = mark.valid && key == mark.key && mark.indices.size() == mark.frameIndices.size() &&
                      std::equal(mark.indices.begin(), mark.indices.end(), mark.frameIndices.begin()) && mark.uv == mark.frameUv;
    if (!same)
    {
        mark.valid = false;
        std::vector<MaskLevelCoverage> coverage;
        if (!CoverageOf(*mask, key.mipCount, coverage))
            return std::nullopt;
        mark.indices.assign(mark.frameIndices.begin(), mark.frameIndices.end());
        mark.uv = mark.frameUv;
        if (!ComputeTriangleMaskLevels(coverage, key.sampling, mark.indices, mark.uv, mark.levels))
            return std::nullopt;
        mark.key = key;
        mark.anyCoarse = std::any_of(mark.levels.begin(), mark.levels.end(), [](uint8_t level) { return level != 0; });
        mark.valid = true;
        mark.memoValid = false;
    }
    // Every triangle can draw at level 0: the box of all of them is the
    // mesh's, nothing to narrow.
    if (!mark.anyCoarse)
        return std::nullopt;

    mark.frameVertices.resize(vertexCount);
    if (vertexCount > 0)
        mesh.ExtractVertexArray(mark.frameVertices.data());
    const TextureSettings& settings = mask->GetSettings();
    MaskedDrawView view;
    view.maskWidth = key.width;
    view.maskHeight = key.height;
    view.targetWidth = targetWidth;
    view.targetHeight = targetHeight;
    view.mipBias = std::isfinite(settings.m_MipBias) ? settings.m_MipBias : 1e6f;
    view.trilinear = settings.m_FilterMode == kTexFilterTrilinear;
    const uint64_t verticesHash = XXH3_64bits(mark.frameVertices.data(), mark.frameVertices.size() * sizeof(Vector3f));
    if (mark.memoValid && mark.memoVertices == verticesHash && mark.memoWidth == targetWidth && mark.memoHeight == targetHeight &&
        mark.memoBias == view.mipBias && mark.memoTrilinear == view.trilinear &&
        std::memcmp(mark.memoToClip.GetPtr(), toClip.GetPtr(), sizeof(float) * 16) == 0)
        return mark.memoBox;
    mark.frameClip.resize(vertexCount);
    for (size_t i = 0; i < vertexCount; ++i)
    {
        const Vector3f& p = mark.frameVertices[i];
        mark.frameClip[i] = toClip.MultiplyVector4(Vector4f(p.x, p.y, p.z, 1.0f));
    }
    mark.memoBox = MaskedTrianglesBox(mark.frameClip, mark.frameUv, mark.indices, mark.levels, view);
    mark.memoValid = true;
    mark.memoToClip = toClip;
    mark.memoWidth = targetWidth;
    mark.memoHeight = targetHeight;
    mark.memoBias = view.mipBias;
    mark.memoTrilinear = view.trilinear;
    mark.memoVertices = verticesHash;
    return mark.memoBox;
}
