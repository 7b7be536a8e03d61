#pragma once
// What sprites and the atlas manager use of a sprite atlas: its tag and, per
// sprite (by render-data key), the placement of that sprite in the atlas
// texture. The atlas asset's own serialized form and packing arrive with the
// atlas feature; until then atlases are made in code (tests, tools) and
// carry no serialized fields of their own beyond the name.
//
// Threads: main thread only. Failures: a missing entry is a null result.
#include "Runtime/2D/Common/Sprite.h"
#include "Runtime/BaseClasses/NamedObject.h"

#include <unordered_map>

class SpriteAtlas : public NamedObject
{
    ZELTO_DECLARE_OBJECT(SpriteAtlas, NamedObject)
public:
    SpriteAtlas(MemLabelId label, ObjectCreationMode mode);
    ~SpriteAtlas() override;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }

    const core::string& GetTag() const { return m_Tag; }
    void SetTag(const char* tag) { m_Tag.assign(tag); }

    void SetRenderData(const SpriteRenderDataKey& key, const SpriteAtlasData& data) { m_RenderDataMap[key] = data; }
    // The sprite's entry, or null.
    const SpriteAtlasData* GetRuntimeRenderData(const Sprite& sprite) const;

private:
    core::string m_Tag{kMemSpriteAtlas};
    std::unordered_map<SpriteRenderDataKey, SpriteAtlasData, SpriteRenderDataKeyHash> m_RenderDataMap;
};
