/*
 * Builds a built-in sprite in code, as one textured quad. FillBuiltinSprite first looks the name
 * up in the built-in table through IsBuiltinSpriteRow, then derives the rectangle, the UV
 * transform and the quad's corners from the texture's data size. A refused call returns before the
 * sprite is touched.
 */
#include "Tools/DataFolderWriter/BuiltinSprites.h"

#include "Runtime/2D/Common/Sprite.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/ResourceManager.h"

#include <cstring>

namespace
{
    bool IsBuiltinSpriteRow(const std::string& name)
    {
        for (const BuiltinResourceManager::TableRow& row : BuiltinResourceManager::GetBuiltinTable())
            if (name == row.name && std::strcmp(row.className, "Sprite") == 0)
                return true;
        return false;
    }
}

bool DataFolder::FillBuiltinSprite(const std::string& name, Sprite& sprite, Texture2D* texture)
{
    if (!IsBuiltinSpriteRow(name) || texture == nullptr || texture->GetDataWidth() <= 0 || texture->GetDataHeight() <= 0)
        return false;
    const float width = float(texture->GetDataWidth());
    const float height = float(texture->GetDataHeight());
    const float pixelsToUnits = 100.0f;
    sprite.m_Rect = Rectf(0, 0, width, height);
    sprite.m_Pivot = Vector2f(0.5f, 0.5f);
    sprite.m_PixelsToUnits = pixelsToUnits;
    SpriteRenderData& rd = sprite.GetRenderData();
    rd.texture = PPtr<Texture2D>(texture);
    rd.textureRect = Rectf(0, 0, width, height);
    // Texel = unit * texels-a-unit + the pivot's texel.
    rd.uvTransform = Vector4f(pixelsToUnits, width * 0.5f, pixelsToUnits, height * 0.5f);
    // A 64 x 64 texture gives hx = 64 * 0.5 / 100 = 0.32, and the UV transform takes x = -0.32 to
    // texel 0 and x = 0.32 to texel 64.
    const float hx = width * 0.5f / pixelsToUnits;
    const float hy = height * 0.5f / pixelsToUnits;
    SharedMeshData& mesh = rd.GetMeshForWrite();
    // The counts come first: the copies below write four positions and twelve bytes of indices
    // into buffers that must already have that size.
    SetSpriteMeshVertexCount(mesh, 4);
    SetSpriteMeshIndexCount(mesh, 6);
    const Vector3f positions[4] = {{-hx, -hy, 0}, {hx, -hy, 0}, {hx, hy, 0}, {-hx, hy, 0}};
    SpriteDataAccessExtensions::SetChannelData(mesh, kShaderChannelVertex, positions);
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(mesh.m_IndexBuffer.data(), indices, sizeof(indices));
    mesh.m_SubMeshes.clear();
    SubMesh sub;
    sub.indexCount = 6;
    sub.vertexCount = 4;
    mesh.m_SubMeshes.push_back(sub);
    // Texture coordinates are recomputed when the sprite loads.
    rd.SetNeedsUpdate();
    return true;
}
