/*
 * Registers the asset class with the engine's type system and fills its string by explicit length
 * from the caller's text.
 */
#include "Runtime/Scripting/TextAsset.h"

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(TextAsset)
ZELTO_REGISTER_CLASS(TextAsset, "TextAsset", "", 49, kTypeNoFlags)

TextAsset::TextAsset(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode), m_Script(kMemString)
{
}

void TextAsset::SetText(const core::string& text)
{
    m_Script.assign(text.data(), text.size());
}
