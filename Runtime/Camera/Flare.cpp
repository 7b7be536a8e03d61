/*
 * Holds one flare asset's data and lends it to drawing: Resolve turns an instance ID into a view
 * of the asset, and succeeds only for a live Flare whose texture resolves.
 */
#include "Runtime/Camera/Flare.h"

#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/Graphics/Texture.h"

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(Flare)
// Not a file class yet: the number lies in the range kept for classes made
// only in code.
ZELTO_REGISTER_CLASS(Flare, "Flare", "", 1960002, kTypeIsSealed)

Flare::Flare(MemLabelId label, ObjectCreationMode mode) : Super(label, mode), m_Elements(label)
{
}

Flare::~Flare() = default;

void Flare::SetElements(const FlareElement* elements, size_t count)
{
    m_Elements.assign(elements, elements + count);
}

bool Flare::Resolve(int32_t instanceID, FlareManager::FlareAsset& out)
{
    if (instanceID == 0)
        return false;
    Object* object = Object::IDToPointer(instanceID);
    const Flare* flare = object != nullptr && object->Is<Flare>() ? static_cast<const Flare*>(object) : nullptr;
    if (flare == nullptr)
        return false;
    Texture* texture = flare->m_FlareTexture;
    if (texture == nullptr)
        return false;
    // The element pointer is borrowed from the asset, so a SetElements call would leave it stale.
    // `out` is written only after the last check, and a flare with no elements still resolves,
    // with a count of 0.
    out.elements = flare->m_Elements.data();
    out.elementCount = int(flare->m_Elements.size());
    out.texture = texture;
    out.textureLayout = flare->m_TextureLayout;
    out.useFog = flare->m_UseFog;
    return true;
}
