#pragma once
// The drawable form of a sprite: which texture it shows, where in that
// texture (or in a packed atlas texture) it sits, and a counted sprite mesh
// (positions in stream 0, texture coordinates in stream 1, 16-bit indices).
//
// Texture coordinates are never trusted from a file: CalculateUVsIfNeeded
// recomputes them from the positions whenever the placement changed
// (needsUVUpdate), and PrepareRenderingDataIfNeeded rebuilds the device
// buffers after that (needsGPUUpdate).
//
// Ownership: the render data holds one reference to its SharedMeshData.
// Readers on other threads take their own with AcquireReadOnlyData and
// release it through ReleaseSharedMeshData; a writer first calls
// UnshareData (copy on write), so a reader never sees a change.
//
// Threads: everything but AcquireReadOnlyData runs on the main thread.
//
// Failures: nothing throws. Writing a channel the sprite mesh cannot hold
// logs "Trying to write to an invalid channel from Sprite" and changes
// nothing. A serialized mesh whose vertex block does not match its layout,
// or whose indices or sub-meshes reach outside it, is logged and read as an
// empty mesh.
#include "Runtime/2D/Common/SpriteMeshTransfer.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Graphics/Mesh/GeometryBuffers.h"
#include "Runtime/Graphics/Mesh/SharedMeshData.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Utilities/dynamic_array.h"
#include "Runtime/ValueTypes/Rect.h"
#include "Runtime/ValueTypes/Vector2.h"

#include <cstdint>
#include <type_traits>

class SafeBinaryRead;

class GfxDevice;
class MeshVertexFormat;

// How a packed sprite's texture coordinates are mirrored (settingsRaw bits 2..5).
enum SpritePackingRotation : uint32_t
{
    kSPRNone = 0,
    kSPRFlipHorizontal = 1,
    kSPRFlipVertical = 2,
    kSPRRotate180 = 3,
    kSPRAny = 4, // and above: texture coordinates are left as they are
};

enum SpriteSettingsBits : uint32_t
{
    kSpriteRotationShift = 2,
    kSpriteRotationMask = 0xFu << kSpriteRotationShift,
    kSpriteUVsValid = 0x80,          // stored coordinates are valid; an unforced recalculation is skipped
    kSpriteAllowNoTexture = 0x100,   // may be prepared without a texture
};

inline SpritePackingRotation GetSpritePackingRotation(uint32_t settingsRaw)
{
    return SpritePackingRotation((settingsRaw & kSpriteRotationMask) >> kSpriteRotationShift);
}

struct SecondarySpriteTexture
{
    PPtr<Texture2D> texture;
    core::string name{kMemSprites};

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(texture, "texture");
        transfer.Transfer(name, "name");
        transfer.Align();
    }
    static const char* GetTypeString() { return "SecondarySpriteTexture"; }
};

// What an atlas holds per sprite.
struct SpriteAtlasData
{
    PPtr<Texture2D> texture;
    PPtr<Texture2D> alphaTexture;
    Rectf textureRect{0, 0, 0, 0};
    Vector2f textureRectOffset{0, 0};
    Vector2f atlasRectOffset{-1, -1};
    Vector4f uvTransform{1, 0, 1, 0};
    float downscaleMultiplier = 1.0f;
    uint32_t settingsRaw = 0;
};

class SpriteRenderData
{
public:
    SpriteRenderData();
    ~SpriteRenderData();
    SpriteRenderData(const SpriteRenderData&) = delete;
    SpriteRenderData& operator=(const SpriteRenderData&) = delete;

    // ---- serialized placement --------------------------------------------------
    PPtr<Texture2D> texture;
    PPtr<Texture2D> alphaTexture;
    dynamic_array<SecondarySpriteTexture> secondaryTextures{kMemSprites};
    Rectf textureRect{0, 0, 0, 0};
    Vector2f textureRectOffset{0, 0};
    Vector2f atlasRectOffset{-1, -1};
    Vector4f uvTransform{1, 0, 1, 0}; // (sx, ox, sy, oy): texel = x * sx + ox, y * sy + oy
    float downscaleMultiplier = 1.0f;
    uint32_t settingsRaw = 0;

    // ---- the mesh ----------------------------------------------------------------
    // One more reference for the caller, who releases it.
    SharedMeshData* AcquireReadOnlyData() const;
    const SharedMeshData& GetMesh() const { return *m_Mesh; }
    // The mesh made private first.
    SharedMeshData& GetMeshForWrite();
    void UnshareData();

    // ---- preparation -------------------------------------------------------------
    void CalculateUVsIfNeeded(bool force, const Vector2f& pivot, const Rectf& rect);
    // Rebuilds the device buffers through the calling thread's device when stale.
    void PrepareRenderingDataIfNeeded();
    void SetNeedsUpdate()
    {
        m_NeedsUVUpdate = true;
        m_NeedsGPUUpdate = true;
    }
    bool NeedsUVUpdate() const { return m_NeedsUVUpdate; }
    bool NeedsGPUUpdate() const { return m_NeedsGPUUpdate; }
    const GeometryBuffers& GetGeometryBuffers() const { return m_Buffers; }
    MeshVertexFormat* GetVertexFormat() const { return m_VertexFormat; }

    // Copies an atlas entry's placement and marks everything stale.
    void ApplyAtlasData(const SpriteAtlasData& data);

    // Frees the device buffers and drops the mesh reference.
    void MainThreadCleanup();

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    static const char* GetTypeString() { return "SpriteRenderData"; }

private:
    SharedMeshData* m_Mesh;
    MeshVertexFormat* m_VertexFormat = nullptr;
    GeometryBuffers m_Buffers;
    bool m_NeedsUVUpdate = true;
    bool m_NeedsGPUUpdate = true;
};

// Strided access for RecalculateUVs.
struct SpriteStridedConst
{
    const uint8_t* data;
    uint32_t stride;
};
struct SpriteStrided
{
    uint8_t* data;
    uint32_t stride;
};

// Writes `count` texture coordinates from the positions' x and y (see the
// .cpp for the arithmetic). `textureWidth` and `textureHeight` are the
// texture's GPU size in texels; a size of 0 writes nothing.
void RecalculateUVs(SpriteStrided uvs, size_t count, SpriteStridedConst positions, int32_t textureWidth, int32_t textureHeight, const Vector2f& pivot,
                    const Rectf& rect, const Vector4f& uvTransform, const Rectf& textureRect, const Vector2f& textureRectOffset,
                    SpritePackingRotation rotation, float downscaleMultiplier);

// The colour a sprite's vertices carry: converted to linear space when the
// active colour space is linear, then packed.
ColorRGBA32 GetSpriteDeviceColor(const ColorRGBAf& color);

// Resizes to n vertices with exactly Position and TexCoord0 (hot/cold split,
// default formats).
void SetSpriteMeshVertexCount(SharedMeshData& mesh, uint32_t count);
// n 16-bit indices (2n bytes, contents kept where they fit).
void SetSpriteMeshIndexCount(SharedMeshData& mesh, uint32_t count);

// Builds (or frees) the device buffers of a sprite mesh and returns its
// interned vertex format in `format`.
void PrepareSpriteRenderData(GfxDevice& device, const SharedMeshData& mesh, GeometryBuffers& buffers, MeshVertexFormat*& format);

namespace SpriteDataAccessExtensions
{
    // Writes vertex-count packed elements of `data` into `channel`, adding the
    // channel first when absent. Element types: Vector3f (Position, Normal),
    // Vector4f (Tangent), ColorRGBA32 (Color), Vector2f (TexCoord0..7),
    // BoneWeights4 (BlendWeights, filling BlendIndices too).
    void SetChannelData(SharedMeshData& mesh, ShaderChannel channel, const void* data);
}

template<class TransferFunction>
void SpriteRenderData::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(3);
    transfer.Transfer(texture, "texture");
    transfer.Transfer(alphaTexture, "alphaTexture");
    transfer.Transfer(secondaryTextures, "secondaryTextures");
    if constexpr (TransferFunction::IsReading() || TransferFunction::IsWriting())
        UnshareData();
    const bool currentMesh = TransferSpriteMesh(transfer, *m_Mesh);
    // Only the type-tree checked read meets older data.
    if constexpr (std::is_same<TransferFunction, SafeBinaryRead>::value)
    {
        if (!currentMesh && transfer.IsVersionSmallerOrEqual(1))
            TransferLegacySpriteMesh(transfer, *m_Mesh);
    }
    else
        (void)currentMesh;
    transfer.Transfer(textureRect, "textureRect");
    transfer.Transfer(textureRectOffset, "textureRectOffset");
    transfer.Transfer(atlasRectOffset, "atlasRectOffset");
    transfer.Transfer(settingsRaw, "settingsRaw");
    transfer.Transfer(uvTransform, "uvTransform");
    transfer.Transfer(downscaleMultiplier, "downscaleMultiplier");
    if constexpr (TransferFunction::IsReading())
    {
        if (transfer.GetFlags() == 0x4000)
            SetNeedsUpdate();
    }
}
