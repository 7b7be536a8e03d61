#include "Runtime/Camera/BoundedDrawingMask.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/SharedMeshData.h"
#include "Runtime/Graphics/Mesh/SubMesh.h"
#include "Runtime/Graphics/Mesh/VertexData.h"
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

// The bytes a mesh's triangles, texture coordinates and positions are read
// from: its shape (index format and size, every sub-mesh's range and
// topology, the vertex count, size and layout), its index bytes and its
// vertex bytes. Kept beside a marked renderer's frame buffers, compared byte
// for byte: equal bytes give the triangles and channels read before (the
// generators rewrite a mesh in place, so its identity says nothing).
struct MeshBytes
{
    std::vector<uint32_t> shape;
    std::vector<uint8_t> indices;
    std::vector<uint8_t> vertices;
};

void ShapeOf(const Mesh& mesh, std::vector<uint32_t>& shape)
{
    const VertexData& vertices = mesh.GetVertexData();
    shape.assign({uint32_t(mesh.GetIndexFormat()), uint32_t(mesh.GetIndexBytes().size()), mesh.GetSubMeshCount(), vertices.GetVertexCount(),
                  vertices.GetVertexSize(), uint32_t(vertices.GetChannelMask()), uint32_t(vertices.GetDataSize())});
    for (uint32_t s = 0; s < mesh.GetSubMeshCount(); ++s)
    {
        const SubMesh& sub = mesh.GetSubMesh(s);
        shape.insert(shape.end(), {sub.firstByte, sub.indexCount, uint32_t(sub.topology), sub.baseVertex, sub.triangleFirstByte,
                                   sub.triangleIndexCount, sub.firstVertex, sub.vertexCount});
    }
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        const VertexChannelInfo& channel = vertices.GetChannel(c);
        shape.push_back(uint32_t(channel.stream) | uint32_t(channel.offset) << 8 | uint32_t(channel.format) << 16 |
                        uint32_t(channel.dimension) << 24);
    }
    for (int i = 0; i < kMaxVertexStreams; ++i)
    {
        const VertexStreamInfo& stream = vertices.GetStream(i);
        shape.insert(shape.end(), {uint32_t(stream.channelMask), uint32_t(stream.offset), uint32_t(stream.stride)});
    }
}

// Whether `mesh` is made of `known` (`shape`: its shape, just worked out).
bool SameBytes(const Mesh& mesh, const std::vector<uint32_t>& shape, const MeshBytes& known)
{
    const dynamic_array<uint8_t>& indices = mesh.GetIndexBytes();
    const VertexData& vertices = mesh.GetVertexData();
    const size_t vertexBytes = vertices.GetDataPtr() != nullptr ? size_t(vertices.GetDataSize()) : 0;
    return shape == known.shape && indices.size() == known.indices.size() && vertexBytes == known.vertices.size() &&
           (indices.empty() || std::memcmp(indices.data(), known.indices.data(), indices.size()) == 0) &&
           (vertexBytes == 0 || std::memcmp(vertices.GetDataPtr(), known.vertices.data(), vertexBytes) == 0);
}

void KeepBytes(const Mesh& mesh, const std::vector<uint32_t>& shape, MeshBytes& known)
{
    const dynamic_array<uint8_t>& indices = mesh.GetIndexBytes();
    const VertexData& vertices = mesh.GetVertexData();
    known.shape = shape;
    known.indices.assign(indices.begin(), indices.end());
    if (vertices.GetDataPtr() != nullptr)
        known.vertices.assign(vertices.GetDataPtr(), vertices.GetDataPtr() + vertices.GetDataSize());
    else
        known.vertices.clear();
}

// One counted reference to a mesh's record, dropped on Reset and at the end.
class HeldMeshRecord
{
public:
    HeldMeshRecord() = default;
    ~HeldMeshRecord() { Reset(); }
    HeldMeshRecord(const HeldMeshRecord&) = delete;
    HeldMeshRecord& operator=(const HeldMeshRecord&) = delete;
    void Take(const Mesh& mesh)
    {
        Reset();
        m_Record = mesh.AcquireSharedMeshData();
    }
    void Reset()
    {
        if (m_Record != nullptr)
            ReleaseSharedMeshData(m_Record);
        m_Record = nullptr;
    }
    const SharedMeshData* Get() const { return m_Record; }

private:
    const SharedMeshData* m_Record = nullptr;
};

int s_OpenWalks = 0;

// One marked renderer: the levels, what they were made from (the triangles
// and texture coordinates kept as copies to compare with), and the frame's
// buffers, reused from frame to frame. The cameras of one pipe ask for the
// same renderer many times a frame over an unchanged mesh: the frame's
// buffers are read out again only when the mesh's bytes change.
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

    bool frameRead = false; // the frame's buffers were read from a mesh of `frameBytes`
    MeshBytes frameBytes;
    // Within a walk: the record last found to hold `frameBytes`.
    HeldMeshRecord held;
    std::vector<uint32_t> askShape;
    uint64_t frameVerticesHash = 0;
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

MaskedDrawingWalk::MaskedDrawingWalk() { ++s_OpenWalks; }

MaskedDrawingWalk::~MaskedDrawingWalk()
{
    if (--s_OpenWalks > 0)
        return;
    for (auto& [id, mark] : Marks())
        mark->held.Reset();
}

bool MaskedDrawingWalk::IsOpen() { return s_OpenWalks > 0; }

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
    // The record held since its bytes were found to be `frameBytes` is
    // still them: nobody writes a record another holds.
    const bool heldAsBefore = mark.frameRead && mark.held.Get() != nullptr && mark.held.Get() == &mesh.GetSharedMeshData();
    if (!heldAsBefore)
        ShapeOf(mesh, mark.askShape);
    // Whenever the levels are valid they were made from (or compared equal
    // to) the frame's buffers as last read, so a mesh of the same bytes
    // needs no second comparison.
    const bool meshAsBefore = heldAsBefore || (mark.frameRead && SameBytes(mesh, mark.askShape, mark.frameBytes));
    if (!heldAsBefore)
    {
        if (MaskedDrawingWalk::IsOpen())
            mark.held.Take(mesh);
        else
            mark.held.Reset();
    }
    if (!meshAsBefore)
    {
        mark.frameRead = false;
        mesh.GetTriangles(mark.frameIndices);
        mark.frameUv.resize(vertexCount * 2);
        mark.frameVertices.resize(vertexCount);
        if (vertexCount > 0)
        {
            mesh.ExtractUvArray(0, mark.frameUv.data(), 2);
            mesh.ExtractVertexArray(mark.frameVertices.data());
        }
        mark.frameVerticesHash = XXH3_64bits(mark.frameVertices.data(), mark.frameVertices.size() * sizeof(Vector3f));
        KeepBytes(mesh, mark.askShape, mark.frameBytes);
        mark.frameRead = true;
    }
    const bool same = mark.valid && key == mark.key &&
                      (meshAsBefore || (mark.indices.size() == mark.frameIndices.size() &&
                                        std::equal(mark.indices.begin(), mark.indices.end(), mark.frameIndices.begin()) &&
                                        mark.uv == mark.frameUv));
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

    const TextureSettings& settings = mask->GetSettings();
    MaskedDrawView view;
    view.maskWidth = key.width;
    view.maskHeight = key.height;
    view.targetWidth = targetWidth;
    view.targetHeight = targetHeight;
    view.mipBias = std::isfinite(settings.m_MipBias) ? settings.m_MipBias : 1e6f;
    view.trilinear = settings.m_FilterMode == kTexFilterTrilinear;
    const uint64_t verticesHash = mark.frameVerticesHash;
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
