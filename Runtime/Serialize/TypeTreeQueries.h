#pragma once
// Questions asked of layouts: 64-bit signatures of layout requests and of
// script class names, the streamed-binary compatibility test of two layouts,
// whether a layout holds managed references, and walks over serialized data
// guided by a layout, down to the registry of managed references and the
// objects it holds.
//
// Signatures are XXH64 hashes (the name signature hashes the assembly name,
// then the namespace seeded with that, then the class name seeded with
// that; integers hash as their little-endian bytes). They key in-memory
// caches only and are never stored, so the hash may change between builds.
//
// Threads: every query runs on any thread. The cache of class-name
// signatures is read without a lock (see GfxDoubleCache) and emptied by
// `Reset` at script domain reload, when no serialization runs.
//
// The walks trust their data: callers pass bytes that were written with the
// layout they pass (the engine's own writer output, e.g. WriteObjectToVector),
// never bytes from outside.
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Scripting/ScriptingTypes.h"
#include "Runtime/Serialize/SerializationMetaFlags.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

class Object;

namespace TypeTreeQueries
{
    struct FullyQualifiedTypeNameParts
    {
        core::string assemblyName;
        core::string nameSpace;
        core::string className;
    };

    uint64_t GenerateTypeTreeSignature(core::string_ref className, core::string_ref nameSpace, core::string_ref assemblyName);
    // The cached name signature of a script class; 0 for null.
    uint64_t GenerateTypeTreeSignature(ScriptingClassPtr klass);
    // The signature of a layout request.
    uint64_t GenerateTypeTreeSignature(TransferInstructionFlags flags, ScriptingClassPtr klass);
    uint64_t GenerateTypeTreeSignature(TransferInstructionFlags flags, const Object& object);

    // Equal byte sizes, versions, names, type names and align-after flags,
    // and pairwise compatible children, recursively.
    bool IsStreamedBinaryCompatible(TypeTreeIterator a, TypeTreeIterator b);

    // A direct child of the root is a managed-reference registry.
    bool HasManagedReferences(const TypeTree& tree);
    bool HasManagedReferences(ScriptingClassPtr klass);

    // Advances offset over count values of node. With stop set, a registry
    // node returns at once. Null data reads array counts as 0.
    void WalkTypeTreeInternal(TypeTreeIterator node, const uint8_t* data, int* offset, int count, bool stopAtRegistry);
    // Walks the root's children up to the registry; the registry node, or
    // the null iterator.
    TypeTreeIterator WalkToReferencesRegistry(const TypeTree& tree, const uint8_t* data, int* offset);
    // An int32 length, then that many bytes.
    core::string ReadStringFromBuffer(TypeTreeIterator node, const uint8_t* at);
    void ReadTypeNameFromBufferAndAdvance(TypeTreeIterator firstNameNode, const uint8_t* data, int* offset,
        core::string& className, core::string& nameSpace, core::string& assemblyName);
    // False with an empty tree for the end-of-list type; true with an empty
    // tree for an empty class name; else the class's cached layout (true
    // even when none could be made).
    bool GetTypeTreeFromFullTypeName(const TypeTree& context, const core::string& assemblyName, const core::string& nameSpace,
        const core::string& className, TypeTree& out);
    // Reads the three names of a referenced type node; false at the end of
    // the list.
    bool GetFullTypeNameFromReferencedType(TypeTreeIterator typeNodeParent, const uint8_t* data, int* offset,
        FullyQualifiedTypeNameParts& names);
    bool GetTypeTreeFromReferencedType(TypeTreeIterator typeNode, const uint8_t* data, int* offset, TypeTree& out);
    // One referenced object; false at the end of the list.
    bool WalkReferencedObject(TypeTreeIterator objectNode, const uint8_t* data, int* offset);

    // Calls functor(typeNode, data, offset, layout, names) for every object
    // of the tree's registry, with offset at the object's own data.
    template<class Functor>
    void WalkReferenceRegistryInstances(Functor& functor, const TypeTree& tree, const uint8_t* data, int* offset);
    // The layouts of the registry's objects and the offsets of their data;
    // the caller's arrays are replaced.
    void CollectAllManagedReferenceTypeTrees(const TypeTree& tree, const uint8_t* data, int* offset,
        dynamic_array<TypeTree>& trees, dynamic_array<int>& offsets);

    // Empties the class-name signature cache (script domain reload).
    void Reset();
    void OnRuntimeInitialized(void* = nullptr);
    void OnRuntimeUninitialized(void* = nullptr);

    namespace Detail
    {
        TransferInstructionFlags GenerationFlags(const TypeTree& tree);
        void LayoutOfClass(const FullyQualifiedTypeNameParts& names, TransferInstructionFlags flags, TypeTree& out);
    }
}

// Whether two script-hosting objects' layouts (and those of the managed
// references they hold) agree under compare.
template<class Compare>
bool AreManagedHostsStreamedBinaryCompatibleInternal(const Object& a, Object& b, TransferInstructionFlags flags, Compare compare);
bool AreManagedHostsStreamedBinaryCompatible(const Object& a, Object& b, TransferInstructionFlags flags);

template<class Functor>
void TypeTreeQueries::WalkReferenceRegistryInstances(Functor& functor, const TypeTree& tree, const uint8_t* data, int* offset)
{
    if (data == nullptr || offset == nullptr)
        return;
    const TypeTreeIterator registry = WalkToReferencesRegistry(tree, data, offset);
    if (registry.IsNull())
        return;
    const TypeTreeIterator version = registry.Children();
    if (version.IsNull())
        return;
    WalkTypeTreeInternal(version, data, offset, 1, true);
    const TypeTreeIterator objectNode = version.Next();
    if (objectNode.IsNull())
        return;
    const TypeTreeIterator typeNode = objectNode.Children();
    const TransferInstructionFlags flags = Detail::GenerationFlags(tree);
    for (;;)
    {
        FullyQualifiedTypeNameParts names;
        if (!GetFullTypeNameFromReferencedType(objectNode, data, offset, names))
            return;
        TypeTree layout(kMemTempAlloc);
        Detail::LayoutOfClass(names, flags, layout);
        functor(typeNode, data, *offset, layout, names);
        if (!layout.Root().Children().IsNull())
            WalkTypeTreeInternal(layout.Root(), data, offset, 1, true);
    }
}
