#pragma once
// The labels of the managed-reference format: node names and type names of
// the registry of referenced objects that the safe reader and the script
// object transfer look for. Each is kept with its length, so comparisons
// against stored names need no strlen.
#include <cstddef>

struct SerializeReferenceLabel
{
    const char* text;
    size_t length;
};

#define SERIALIZE_REFERENCE_LABEL(name, literal) \
    inline constexpr SerializeReferenceLabel name{literal, sizeof(literal) - 1};

namespace SerializeReferenceLabels
{
    SERIALIZE_REFERENCE_LABEL(k1stReferencedNodeNameLabel, "00000000")
    SERIALIZE_REFERENCE_LABEL(kReferencedObjectIdLabel, "id")
    SERIALIZE_REFERENCE_LABEL(kManagedReferenceLabel, "managedReference")
    SERIALIZE_REFERENCE_LABEL(kManagedRefArrayItemTypeLabel, "managedRefArrayItem")
    SERIALIZE_REFERENCE_LABEL(kRegistryTypeLabel, "ManagedReferencesRegistry")
    SERIALIZE_REFERENCE_LABEL(kRegistryLabel, "references")
    SERIALIZE_REFERENCE_LABEL(kRegistryVersionLabel, "version")
    SERIALIZE_REFERENCE_LABEL(kReferencedObjectTypeLabel, "ReferencedObject")
    SERIALIZE_REFERENCE_LABEL(kReferencedTypeLabel, "type")
    SERIALIZE_REFERENCE_LABEL(kReferencedObjectDataLabel, "ReferencedObjectData")
    SERIALIZE_REFERENCE_LABEL(kReferencedObjDataLabel, "data")
    SERIALIZE_REFERENCE_LABEL(kClassNameLabel, "class")
    SERIALIZE_REFERENCE_LABEL(kNameSpaceLabel, "ns")
    SERIALIZE_REFERENCE_LABEL(kAssemblyLabel, "asm")
    SERIALIZE_REFERENCE_LABEL(kReferencedTypeTypeLabel, "ReferencedManagedType")
    SERIALIZE_REFERENCE_LABEL(kEndOfTypeListKlassName, "Terminus")
    SERIALIZE_REFERENCE_LABEL(kEndOfTypeListNameSpace, "ZeltoEngine.DMAT")
    SERIALIZE_REFERENCE_LABEL(kEndOfTypeListAssembly, "FAKE_ASM")
    SERIALIZE_REFERENCE_LABEL(kUnkownKlassName, "{null}")
}

#undef SERIALIZE_REFERENCE_LABEL
