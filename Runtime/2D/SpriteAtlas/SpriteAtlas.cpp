#include "Runtime/2D/SpriteAtlas/SpriteAtlas.h"

#include "Runtime/BaseClasses/ObjectSerialize.h"

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(SpriteAtlas)
// Not a file class yet: the number lies in the range kept for classes made
// only in code.
ZELTO_REGISTER_CLASS(SpriteAtlas, "SpriteAtlas", "", 1960001, kTypeIsSealed, HasNoReferencesAttribute)

SpriteAtlas::SpriteAtlas(MemLabelId label, ObjectCreationMode mode) : Super(label, mode)
{
}

SpriteAtlas::~SpriteAtlas() = default;

const SpriteAtlasData* SpriteAtlas::GetRuntimeRenderData(const Sprite& sprite) const
{
    const auto it = m_RenderDataMap.find(sprite.GetRenderDataKey());
    return it == m_RenderDataMap.end() ? nullptr : &it->second;
}
