#pragma once
// The base of engine objects that carry a name (assets such as meshes,
// textures, shaders). The name is serialized as "m_Name".
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/Utilities/ConstantString.h"

class NamedObject : public EditorExtension
{
    ZELTO_DECLARE_OBJECT(NamedObject, EditorExtension)
public:
    NamedObject(MemLabelId label, ObjectCreationMode mode);
    ~NamedObject() override { ThreadedCleanup(); }

    const char* GetName() const override { return m_Name.c_str(); }
    // Copies the text under the object's own memory label; the current name
    // again changes nothing.
    void SetName(const char* name) override;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // Meta flags of the serialized name.
    static constexpr uint32_t kNameMetaFlags = 0x80001;

private:
    void ThreadedCleanup() {}

    ConstantString m_Name;
};

template<class TransferFunction>
void NamedObject::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    core::string name(m_Name.c_str(), kMemString);
    // A name read from a file is kept under the string label.
    if (TransferString(transfer, name, "m_Name", kNameMetaFlags) && TransferFunction::IsReading())
        m_Name.assign(name.c_str(), kMemString);
}
