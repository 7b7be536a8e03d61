#pragma once
// An asset that holds one block of text, or of raw bytes, loaded from a
// serialized file. Its length is the stored byte count, not a terminator, so
// embedded NUL bytes survive. It is also the base of the script asset
// (MonoScript), which does not serialize the text.
//
// Ownership: the object owns its text. Threads: like any asset, read on the
// loading thread and used on the main thread afterwards; no lock of its own.
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Containers/CoreString.h"

class TextAsset : public NamedObject
{
    ZELTO_DECLARE_OBJECT(TextAsset, NamedObject)
public:
    TextAsset(MemLabelId label, ObjectCreationMode mode);
    ~TextAsset() override { ThreadedCleanup(); }

    // Replaces the text with a copy of `text` (all its bytes).
    void SetText(const core::string& text);
    const core::string& GetText() const { return m_Script; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // Meta flags of the serialized text.
    static constexpr uint32_t kScriptMetaFlags = 0x4000001;

protected:
    // Nothing to release: the string frees itself.
    void ThreadedCleanup() {}

    core::string m_Script;
};

template<class TransferFunction>
void TextAsset::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TransferString(transfer, m_Script, "m_Script", kScriptMetaFlags);
}
