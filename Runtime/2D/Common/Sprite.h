#pragma once
// Sprite: a named asset that shows a rectangle (or polygon) of a texture as a
// small mesh in its own local space (the pivot is the origin, one unit is
// m_PixelsToUnits texels). Its drawable form is a SpriteRenderData.
//
// Atlases: a sprite names the atlases it may live in by tags. On load (and
// when an atlas is bound later by the atlas manager) it copies its entry of
// the bound atlas into its render data; texture coordinates are then
// recomputed before the next draw.
//
// Users: render components that show a sprite put a SpriteUser on it; they
// are told when the sprite goes away and when an atlas was bound. The list
// does not own its users.
//
// Threads: main thread only (render jobs read the render data's mesh through
// AcquireReadOnlyData).
//
// Failures: a sprite without texture is not prepared (and not drawn); an
// atlas that does not resolve or has no entry leaves the render data as it
// was. Nothing throws.
#include "Runtime/2D/Common/SpriteRenderData.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Identifiers/GUID.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"

#include <cstdint>

class Sprite;
class SpriteAtlas;

// A render component's hook on a sprite. Unlinks itself when destroyed.
class SpriteUser
{
public:
    SpriteUser() = default;
    virtual ~SpriteUser() { Unlink(); }
    SpriteUser(const SpriteUser&) = delete;
    SpriteUser& operator=(const SpriteUser&) = delete;

    virtual void OnSpriteCleanup(Sprite& sprite) = 0;
    virtual void OnSpriteAtlasBound(Sprite& sprite) = 0;

    bool IsLinked() const { return m_Owner != nullptr; }
    void Unlink();

private:
    friend class Sprite;
    Sprite* m_Owner = nullptr;
    SpriteUser* m_Prev = nullptr;
    SpriteUser* m_Next = nullptr;
};

// The GUID of a render-data key as four unsigned words inside a "GUID" node.
struct SpriteGUIDField
{
    ZeltoGUID* guid;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(guid->data[0], "data[0]");
        transfer.Transfer(guid->data[1], "data[1]");
        transfer.Transfer(guid->data[2], "data[2]");
        transfer.Transfer(guid->data[3], "data[3]");
    }
    static const char* GetTypeString() { return "GUID"; }
};

// Key of a sprite's entry in an atlas.
struct SpriteRenderDataKey
{
    ZeltoGUID first;
    int64_t second = 0;

    bool operator==(const SpriteRenderDataKey& o) const { return first == o.first && second == o.second; }
    bool operator!=(const SpriteRenderDataKey& o) const { return !(*this == o); }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    static const char* GetTypeString() { return "pair"; }
};

struct SpriteRenderDataKeyHash
{
    size_t operator()(const SpriteRenderDataKey& k) const
    {
        uint64_t h = uint64_t(k.second) * 0x9E3779B97F4A7C15ull;
        for (uint32_t w : k.first.data)
            h = (h ^ w) * 0x100000001B3ull;
        return size_t(h);
    }
};

struct SpriteBone
{
    core::string name{kMemSprites};
    Vector3f position{0, 0, 0};
    Quaternionf rotation{0, 0, 0, 1};
    float length = 0;
    int32_t parentId = -1;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(name, "name");
        transfer.Align();
        transfer.Transfer(position, "position", TransferMetaFlags(0x200000));
        transfer.Transfer(rotation, "rotation", TransferMetaFlags(0x200000));
        transfer.Transfer(length, "length");
        transfer.Transfer(parentId, "parentId");
    }
    static const char* GetTypeString() { return "SpriteBone"; }
};

class Sprite : public NamedObject
{
    ZELTO_DECLARE_OBJECT(Sprite, NamedObject)
public:
    Sprite(MemLabelId label, ObjectCreationMode mode);
    ~Sprite() override;

    void MainThreadCleanup() override;
    void AwakeFromLoad(AwakeFromLoadMode mode) override;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // ---- serialized data -----------------------------------------------------------
    Rectf m_Rect{0, 0, 0, 0};
    Vector2f m_Offset{0, 0};
    Vector4f m_Border{0, 0, 0, 0};
    Vector2f m_Pivot{0, 0};
    float m_PixelsToUnits = 100.0f;
    uint32_t m_Extrude = 0;
    bool m_IsPolygon = false;
    SpriteRenderDataKey m_RenderDataKey;
    dynamic_array<core::string> m_AtlasTags{kMemSprites};
    PPtr<SpriteAtlas> m_SpriteAtlas;
    dynamic_array<dynamic_array<Vector2f>> m_PhysicsShape{kMemDynamicArray};
    dynamic_array<SpriteBone> m_Bones{kMemDynamicArray};

    // ---- render data ------------------------------------------------------------------
    SpriteRenderData& GetRenderData() { return m_RD; }
    const SpriteRenderData& GetRenderData() const { return m_RD; }
    // False when there is no texture (and no-texture preparation is not
    // allowed); otherwise recomputes stale coordinates and, with
    // `prepareGPU`, the device buffers.
    bool PrepareRenderingDataIfNeeded(bool prepareGPU);
    void Reload() { m_RD.SetNeedsUpdate(); }

    // The box of the sprite in local units (z from -0.1 to 0.1).
    AABB GetBounds(bool flipX = false, bool flipY = false, bool symmetric = false) const;

    // ---- atlases --------------------------------------------------------------------------
    const SpriteRenderDataKey& GetRenderDataKey() const { return m_RenderDataKey; }
    void LoadAtlasRenderData(bool request);
    void BindAtlas(PPtr<SpriteAtlas> atlas);

    // ---- users ------------------------------------------------------------------------------
    void AddUser(SpriteUser& user);
    size_t GetUserCount() const;

    uint32_t GetSpriteID() const { return m_SpriteID; }

private:
    friend class SpriteUser;
    SpriteRenderData m_RD;
    SpriteUser* m_UsersHead = nullptr;
    uint32_t m_SpriteID = 0;
};

// Marks every loaded sprite's render data stale (texture quality changed).
void ReloadAllSprites();

// ---- serialized form ---------------------------------------------------------------------

template<class TransferFunction>
void SpriteRenderDataKey::Transfer(TransferFunction& transfer)
{
    SpriteGUIDField guid{&first};
    transfer.Transfer(guid, "first");
    transfer.Transfer(second, "second");
}

template<class TransferFunction>
void Sprite::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Rect, "m_Rect");
    transfer.Transfer(m_Offset, "m_Offset");
    transfer.Transfer(m_Border, "m_Border");
    transfer.Transfer(m_PixelsToUnits, "m_PixelsToUnits");
    transfer.Transfer(m_Pivot, "m_Pivot");
    transfer.Transfer(m_Extrude, "m_Extrude");
    transfer.Transfer(m_IsPolygon, "m_IsPolygon");
    transfer.Align();
    transfer.Transfer(m_RenderDataKey, "m_RenderDataKey");
    transfer.Transfer(m_AtlasTags, "m_AtlasTags");
    transfer.Transfer(m_SpriteAtlas, "m_SpriteAtlas");
    transfer.Align();
    transfer.Transfer(m_RD, "m_RD");
    transfer.Align();
    transfer.Transfer(m_PhysicsShape, "m_PhysicsShape");
    transfer.Align();
    transfer.Transfer(m_Bones, "m_Bones");
}
