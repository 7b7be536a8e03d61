/*
 * Registers the abstract NamedObject class and sets its name, storing null as an empty name and
 * skipping the assignment when the text is unchanged.
 */
#include "Runtime/BaseClasses/NamedObject.h"

#include <cstring>

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(NamedObject)
ZELTO_REGISTER_CLASS(NamedObject, "NamedObject", "", 130, kTypeIsAbstract)

NamedObject::NamedObject(MemLabelId label, ObjectCreationMode mode) : EditorExtension(label, mode)
{
    m_Name.create_empty();
}

void NamedObject::SetName(const char* name)
{
    if (name == nullptr)
        name = "";
    if (std::strcmp(m_Name.c_str(), name) == 0)
        return;
    m_Name.assign(name, GetMemoryLabel());
}
