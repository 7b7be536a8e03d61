// Registration of nested callback types (NestedDelegate.h).
#include "ScriptAPI/CoreModule/NestedDelegate.h"

#include "Platform/Pelmar/PelmarRegistration.h"
#include "Platform/Pelmar/ScriptDelegate.h"

namespace ZeltoEngine
{
PelmarClass* RegisterNestedDelegate(PelmarImage* image, PelmarClass* outer, const char* name)
{
    if (outer == nullptr)
        return nullptr;
    PelmarClassDesc desc{};
    desc.nameSpace = "";
    desc.name = name;
    desc.parent = pelmar::CoreClass("System", "MulticastDelegate");
    desc.declaringType = outer;
    desc.flags = PELMAR_TYPE_ATTR_NESTED_PUBLIC | PELMAR_TYPE_ATTR_SEALED | PELMAR_TYPE_ATTR_SERIALIZABLE;
    desc.instanceSize = sizeof(pelmar::PelmarDelegate);
    return pelmar_register_class(image, &desc);
}
} // namespace ZeltoEngine
