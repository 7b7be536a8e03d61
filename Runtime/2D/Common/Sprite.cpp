/*
 * Carries a sprite from load to clean-up and keeps its render data in step with its atlas. Loading
 * resolves the atlas, copies the sprite's entry into the render data and hands out an ID; a draw
 * then goes through PrepareRenderingDataIfNeeded. Users form a doubly linked list whose links sit
 * in the users themselves, so a sprite has to detach them before its memory goes.
 */
#include "Runtime/2D/Common/Sprite.h"

#include "Runtime/2D/SpriteAtlas/SpriteAtlas.h"
#include "Runtime/2D/SpriteAtlas/SpriteAtlasManager.h"
#include "Runtime/BaseClasses/ObjectSerialize.h"

#include <cmath>
#include <vector>

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(Sprite)
ZELTO_REGISTER_CLASS(Sprite, "Sprite", "", 213, kTypeNoFlags)

namespace
{
    // Sprite IDs: small unique indices, never 0; freed ones are reused.
    // Main thread only, like sprite loading and clean-up.
    class SpriteIDGenerator
    {
    public:
        // With 1, 2 and 3 handed out and 2 destroyed, the next call returns 2 and the one after it
        // 4.
        uint32_t Create()
        {
            if (!m_Free.empty())
            {
                const uint32_t id = m_Free.back();
                m_Free.pop_back();
                return id;
            }
            return ++m_Next;
        }
        // The ID isn't checked, so callers zero their copy afterwards; returning one twice would
        // give it to two sprites.
        void Destroy(uint32_t id) { m_Free.push_back(id); }

    private:
        uint32_t m_Next = 0;
        std::vector<uint32_t> m_Free;
    };

    SpriteIDGenerator& GetSpriteIDGenerator()
    {
        static SpriteIDGenerator* s_Generator = new SpriteIDGenerator();
        return *s_Generator;
    }
}

void SpriteUser::Unlink()
{
    if (m_Owner == nullptr)
        return;
    if (m_Prev != nullptr)
        m_Prev->m_Next = m_Next;
    else
        m_Owner->m_UsersHead = m_Next;
    if (m_Next != nullptr)
        m_Next->m_Prev = m_Prev;
    m_Owner = nullptr;
    m_Prev = m_Next = nullptr;
}

Sprite::Sprite(MemLabelId label, ObjectCreationMode mode) : Super(label, mode)
{
}

Sprite::~Sprite()
{
    // Users still linked are detached silently: OnSpriteCleanup is called from MainThreadCleanup
    // alone.
    while (m_UsersHead != nullptr)
        m_UsersHead->Unlink();
    if (m_SpriteID != 0)
    {
        GetSpriteIDGenerator().Destroy(m_SpriteID);
        m_SpriteID = 0;
    }
}

void Sprite::AddUser(SpriteUser& user)
{
    // Leaving the former list first keeps a user on one list at most and nulls m_Prev, as the new
    // head needs.
    user.Unlink();
    user.m_Owner = this;
    user.m_Next = m_UsersHead;
    if (m_UsersHead != nullptr)
        m_UsersHead->m_Prev = &user;
    m_UsersHead = &user;
}

size_t Sprite::GetUserCount() const
{
    size_t n = 0;
    for (const SpriteUser* u = m_UsersHead; u != nullptr; u = u->m_Next)
        ++n;
    return n;
}

void Sprite::MainThreadCleanup()
{
    // A user may unlink itself (or another) while told: take the head each time.
    while (SpriteUser* user = m_UsersHead)
    {
        user->Unlink();
        user->OnSpriteCleanup(*this);
    }
    m_RD.MainThreadCleanup();
    if (m_SpriteID != 0)
    {
        GetSpriteIDGenerator().Destroy(m_SpriteID);
        // Zeroed so the destructor doesn't return the same ID again.
        m_SpriteID = 0;
    }
    Super::MainThreadCleanup();
}

void Sprite::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // Bit 16 of the mode stops the atlas manager from being asked; an atlas already referenced is
    // still applied.
    LoadAtlasRenderData((mode & 16) == 0);
    if (m_SpriteID == 0)
        m_SpriteID = GetSpriteIDGenerator().Create();
}

void Sprite::LoadAtlasRenderData(bool request)
{
    if (request && static_cast<SpriteAtlas*>(m_SpriteAtlas) == nullptr && !m_AtlasTags.empty())
    {
        if (SpriteAtlasManager* manager = GetSpriteAtlasManager())
        {
            if (SpriteAtlas* atlas = manager->GetAtlas(*this))
                m_SpriteAtlas = PPtr<SpriteAtlas>(atlas);
        }
    }
    if (SpriteAtlas* atlas = m_SpriteAtlas)
    {
        if (const SpriteAtlasData* data = atlas->GetRuntimeRenderData(*this))
            m_RD.ApplyAtlasData(*data);
    }
}

void Sprite::BindAtlas(PPtr<SpriteAtlas> atlas)
{
    m_SpriteAtlas = atlas;
    LoadAtlasRenderData(true);
    for (SpriteUser* user = m_UsersHead; user != nullptr;)
    {
        // Read before the call because Unlink nulls m_Next, so a callback may remove its own user.
        SpriteUser* next = user->m_Next;
        user->OnSpriteAtlasBound(*this);
        user = next;
    }
}

bool Sprite::PrepareRenderingDataIfNeeded(bool prepareGPU)
{
    if (static_cast<Texture2D*>(m_RD.texture) == nullptr && (m_RD.settingsRaw & kSpriteAllowNoTexture) == 0)
        return false;
    m_RD.CalculateUVsIfNeeded(false, m_Pivot, m_Rect);
    if (prepareGPU)
        m_RD.PrepareRenderingDataIfNeeded();
    return true;
}

AABB Sprite::GetBounds(bool flipX, bool flipY, bool symmetric) const
{
    const float w = m_Rect.width / m_PixelsToUnits;
    const float h = m_Rect.height / m_PixelsToUnits;
    float kx = 0.5f, ky = 0.5f, ox = m_Offset.x / m_PixelsToUnits, oy = m_Offset.y / m_PixelsToUnits;
    if (symmetric)
    {
        // A symmetric box is centred on the pivot and reaches the farther edge. For a sprite 200
        // pixels wide at 100 per unit with pivot x 0.25, kx is 0.75 and the box runs from -1.5 to
        // 1.5.
        kx = std::fabs(m_Pivot.x - 0.5f) + 0.5f;
        ky = std::fabs(m_Pivot.y - 0.5f) + 0.5f;
        ox = oy = 0;
    }
    float minX = -w * kx - ox, maxX = w * kx - ox;
    float minY = -h * ky - oy, maxY = h * ky - oy;
    if (flipX)
    {
        // Mirroring about the origin swaps the ends as well as their signs: -0.5 to 1.5 becomes
        // -1.5 to 0.5.
        const float t = minX;
        minX = -maxX;
        maxX = -t;
    }
    if (flipY)
    {
        const float t = minY;
        minY = -maxY;
        maxY = -t;
    }
    const Vector3f center((minX + maxX) * 0.5f, (minY + maxY) * 0.5f, 0.0f);
    const Vector3f extent((maxX - minX) * 0.5f, (maxY - minY) * 0.5f, 0.1f);
    return AABB(center, extent);
}

void ReloadAllSprites()
{
    dynamic_array<Object*> sprites(kMemTempAlloc);
    Object::FindObjectsOfType(TypeOf<Sprite>(), sprites);
    for (Object* o : sprites)
        static_cast<Sprite*>(o)->Reload();
}
