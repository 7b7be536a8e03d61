// Shorthands for the core library's own registration code: a class, the
// type of a field, parameter or result, and a private instance field.
#pragma once

#include "Platform/Pelmar/PelmarRegistration.h"

#include <cstddef>
#include <cstdint>

namespace pelmar
{
// parent null: System.Object (System.ValueType for a value type). size as
// PelmarClassDesc::instanceSize has it; a value type is aligned to its size
// up to 8 bytes.
inline PelmarClass* RegisterClass(PelmarImage* image, const char* nameSpace, const char* name, PelmarClass* parent,
                                  uint32_t kind, uint32_t size, uint32_t flags)
{
    PelmarClassDesc desc{};
    desc.nameSpace = nameSpace;
    desc.name = name;
    desc.parent = parent;
    desc.kind = kind;
    desc.instanceSize = size;
    desc.alignment = size >= 8 ? 8 : (size == 0 ? 1 : size);
    desc.flags = flags;
    return pelmar_register_class(image, &desc);
}

inline PelmarTypeDesc TypeDesc(uint8_t code, PelmarClass* klass = nullptr)
{
    PelmarTypeDesc desc{};
    desc.type = code;
    desc.klass = klass;
    return desc;
}

inline void AddField(PelmarClass* klass, const char* name, PelmarTypeDesc type, size_t offset)
{
    PelmarFieldDesc desc{};
    desc.name = name;
    desc.flags = PELMAR_FIELD_ATTR_PRIVATE;
    desc.offset = static_cast<uint32_t>(offset);
    desc.type = type;
    pelmar_register_field(klass, &desc);
}
} // namespace pelmar
