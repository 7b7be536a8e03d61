/*
 * Computes the signatures that key the layout cache, compares layouts, and walks serialized bytes
 * by following a tree. The walk moves a shared offset past each field; at a managed reference
 * registry it reads type names from the data, gets each named layout from TypeTreeCache and walks
 * that in turn. The host comparison at the end builds on all of this. Signatures of script classes
 * are remembered by handle, and that map and the layout cache are set up, reset on domain reload
 * and torn down together from here.
 */
#include "Runtime/Serialize/TypeTreeQueries.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Scripting/ScriptingBackend.h"
#include "Runtime/Serialize/GfxDoubleCache.h"
#include "Runtime/Serialize/SerializeReferenceLabels.h"
#include "Runtime/Serialize/SerializeToMemory.h"
#include "Runtime/Serialize/TypeTreeCache.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <cstring>

namespace
{
    // Keyed by the complement of a class handle; 0 counts as absent.
    GfxDoubleCache<uint64_t> s_ManagedTypesNames(kMemTypeTree);

    uint64_t Hash(const void* data, size_t length, uint64_t seed)
    {
        return XXH64(data, length, seed);
    }

    // Bytes are taken from the lowest up, so the hash input does not depend on the machine's byte
    // order: 0x01020304 is hashed as 04 03 02 01.
    template<class T>
    uint64_t HashValue(T value, uint64_t seed)
    {
        uint8_t bytes[sizeof(T)];
        for (size_t i = 0; i < sizeof(T); ++i)
            bytes[i] = uint8_t(uint64_t(value) >> (8 * i));
        return Hash(bytes, sizeof(T), seed);
    }

    const char* Text(const char* s) { return s != nullptr ? s : ""; }

    // All three labels must match; a real type that shares just one of them does not end the list.
    bool IsEndOfList(const core::string& className, const core::string& nameSpace, const core::string& assemblyName)
    {
        return className == SerializeReferenceLabels::kEndOfTypeListKlassName.text
            && nameSpace == SerializeReferenceLabels::kEndOfTypeListNameSpace.text
            && assemblyName == SerializeReferenceLabels::kEndOfTypeListAssembly.text;
    }

    // Script class handles and script layouts change with the domain.
    void OnDomainReload(AssemblyLoadFailure)
    {
        TypeTreeCache::Reset();
        TypeTreeQueries::Reset();
    }

    RegisterRuntimeInitializeAndCleanup s_Registration(&TypeTreeQueries::OnRuntimeInitialized, &TypeTreeQueries::OnRuntimeUninitialized, -999);
}

// Each hash seeds the next, so the boundaries between names count: AB with C and A with BC feed
// different inputs, though their joined text is equal.
uint64_t TypeTreeQueries::GenerateTypeTreeSignature(core::string_ref className, core::string_ref nameSpace, core::string_ref assemblyName)
{
    uint64_t h = Hash(assemblyName.data(), assemblyName.size(), 0);
    h = Hash(nameSpace.data(), nameSpace.size(), h);
    return Hash(className.data(), className.size(), h);
}

uint64_t TypeTreeQueries::GenerateTypeTreeSignature(ScriptingClassPtr klass)
{
    if (klass == nullptr)
        return 0;
    const uint64_t key = ~uint64_t(reinterpret_cast<uintptr_t>(klass));
    static const uint64_t kAbsent = 0;
    const uint64_t* cached = s_ManagedTypesNames.Find(key, &kAbsent);
    // A signature that happens to be 0 reads as absent and is computed again on each call, with
    // the same result.
    if (*cached != 0)
        return *cached;
    const char* name = Text(scripting_class_get_name(klass));
    const char* nameSpace = Text(scripting_class_get_namespace(klass));
    const char* assembly = Text(scripting_class_get_assemblyname(klass));
    const uint64_t signature = GenerateTypeTreeSignature(core::string_ref(name, std::strlen(name)),
        core::string_ref(nameSpace, std::strlen(nameSpace)), core::string_ref(assembly, std::strlen(assembly)));
    // Threads that miss together compute the same value from the same names, so it does not matter
    // whose entry stays.
    s_ManagedTypesNames.Set(key, signature);
    return signature;
}

uint64_t TypeTreeQueries::GenerateTypeTreeSignature(TransferInstructionFlags flags, ScriptingClassPtr klass)
{
    return HashValue(GenerateTypeTreeSignature(klass), HashValue(uint32_t(flags), 0));
}

// Nothing of the instance goes in besides its type, so objects with the same persistent type ID
// and flags share a signature. An object without a type hashes -1 as 0xFFFFFFFF.
uint64_t TypeTreeQueries::GenerateTypeTreeSignature(TransferInstructionFlags flags, const Object& object)
{
    uint64_t h = HashValue(uint32_t(flags), 0);
    const Zelto::Type* type = object.GetType();
    return HashValue(uint32_t(type != nullptr ? type->GetPersistentTypeID() : -1), h);
}

// Decides whether bytes written with one layout can be read with the other. Size, version,
// alignment, names and child order must agree at every level; the node index, type flags and other
// meta flags are not compared. Two null iterators count as equal, one null as different.
bool TypeTreeQueries::IsStreamedBinaryCompatible(TypeTreeIterator a, TypeTreeIterator b)
{
    if (a.IsNull() || b.IsNull())
        return a.IsNull() == b.IsNull();
    const TypeTreeNode& x = a.GetNode();
    const TypeTreeNode& y = b.GetNode();
    // The XOR leaves the bits that differ and the mask keeps the alignment bit, so other
    // differences in meta flags are ignored.
    if (x.m_ByteSize != y.m_ByteSize || x.m_Version != y.m_Version || ((x.m_MetaFlag ^ y.m_MetaFlag) & kAlignBytesFlag) != 0)
        return false;
    if (TypeTreeString(a.Name()) != b.Name() || TypeTreeString(a.Type()) != b.Type())
        return false;
    TypeTreeIterator ca = a.Children(), cb = b.Children();
    for (; !ca.IsNull() && !cb.IsNull(); ca = ca.Next(), cb = cb.Next())
        if (!IsStreamedBinaryCompatible(ca, cb))
            return false;
    // The loop stops at the shorter list. With three children against two, ca is still valid here
    // and the layouts differ.
    return ca.IsNull() && cb.IsNull();
}

bool TypeTreeQueries::HasManagedReferences(const TypeTree& tree)
{
    if (tree.GetData() == nullptr || tree.Nodes().empty())
        return false;
    // Looks at the root's direct children and not deeper, as WalkToReferencesRegistry does.
    for (TypeTreeIterator child = tree.Root().Children(); !child.IsNull(); child = child.Next())
        if (child.GetNode().m_TypeFlags & TypeTreeNode::kFlagIsManagedReferenceRegistry)
            return true;
    return false;
}

bool TypeTreeQueries::HasManagedReferences(ScriptingClassPtr klass)
{
    TypeTree tree(kMemTempAlloc);
    // The result can be ignored: a null class leaves an empty tree, in which no registry is found.
    TypeTreeCache::GetTypeTree(klass, 0, tree);
    return HasManagedReferences(tree);
}

// Moves offset past count consecutive values of this node. Only array lengths and referenced type
// names are read from data; all else follows from the layout. With null data, arrays count as
// empty and a registry ends at its first entry. No end is passed in, so data must hold bytes
// written with this same layout. With stop set, a registry is not entered.
void TypeTreeQueries::WalkTypeTreeInternal(TypeTreeIterator it, const uint8_t* data, int* offset, int count, bool stop)
{
    const TypeTreeNode& node = it.GetNode();
    // A node is walked in detail when its size varies (-1) or when alignment below it makes the
    // size depend on the position; otherwise its size can simply be added.
    const bool complex = node.m_ByteSize == -1 || (node.m_MetaFlag & kAnyChildUsesAlignBytesFlag) != 0;
    if (complex)
    {
        if (node.IsArray())
        {
            int32_t elements = 0;
            if (data != nullptr)
                std::memcpy(&elements, data + *offset, sizeof(elements));
            *offset += 4;
            // An array's first child describes the length, already consumed above, and the second
            // describes the element. For three 4-byte elements at offset 8, the length moves it to
            // 12 and the elements to 24.
            const TypeTreeIterator element = it.Children().Next();
            if (elements > 0 && !element.IsNull())
                WalkTypeTreeInternal(element, data, offset, elements, stop);
        }
        else if (node.m_TypeFlags & TypeTreeNode::kFlagIsManagedReferenceRegistry)
        {
            // Set while walking the layout of a referenced object; the offset stays where it is,
            // without the alignment step below.
            if (stop)
                return;
            const TypeTreeIterator version = it.Children();
            if (!version.IsNull())
            {
                WalkTypeTreeInternal(version, data, offset, 1, false);
                const TypeTreeIterator object = version.Next();
                // One node describes all entries, so the same iterator is used again until
                // WalkReferencedObject meets the end-of-list names and returns false.
                while (!object.IsNull() && WalkReferencedObject(object, data, offset))
                {
                }
            }
        }
        else
        {
            for (int i = 0; i < count; ++i)
                for (TypeTreeIterator child = it.Children(); !child.IsNull(); child = child.Next())
                    WalkTypeTreeInternal(child, data, offset, 1, stop);
        }
    }
    else
    {
        *offset += node.m_ByteSize;
        if (count > 1)
        {
            // All elements but the last are counted with their padding, and the last gets its own
            // from the alignment below. Three aligned 5-byte elements from offset 0 give 5 + 2 * 8
            // = 21, then 24.
            const int stride = (node.m_MetaFlag & kAlignBytesFlag) ? (node.m_ByteSize + 3) & ~3 : node.m_ByteSize;
            *offset += (count - 1) * stride;
        }
    }
    // Rounds up to a multiple of 4: 13 becomes 16, and 16 stays.
    if (node.m_MetaFlag & kAlignBytesFlag)
        *offset = (*offset + 3) & ~3;
}

// On success the offset is at the first byte of the registry, which has not been walked. Without a
// registry the iterator is null and the offset is past the last child.
TypeTreeIterator TypeTreeQueries::WalkToReferencesRegistry(const TypeTree& tree, const uint8_t* data, int* offset)
{
    if (tree.GetData() == nullptr || tree.Nodes().empty())
        return TypeTreeIterator();
    for (TypeTreeIterator child = tree.Root().Children(); !child.IsNull(); child = child.Next())
    {
        if (child.GetNode().m_TypeFlags & TypeTreeNode::kFlagIsManagedReferenceRegistry)
            return child;
        WalkTypeTreeInternal(child, data, offset, 1, false);
    }
    return TypeTreeIterator();
}

// Reads a 4-byte length followed by that many characters, without moving any offset. Zero and
// negative lengths give an empty string.
core::string TypeTreeQueries::ReadStringFromBuffer(TypeTreeIterator, const uint8_t* at)
{
    int32_t length = 0;
    std::memcpy(&length, at, sizeof(length));
    if (length <= 0)
        return core::string(kMemString);
    return core::string(reinterpret_cast<const char*>(at + 4), size_t(length), kMemString);
}

void TypeTreeQueries::ReadTypeNameFromBufferAndAdvance(TypeTreeIterator node, const uint8_t* data, int* offset,
    core::string& className, core::string& nameSpace, core::string& assemblyName)
{
    core::string* texts[3] = {&className, &nameSpace, &assemblyName};
    const SerializeReferenceLabel ends[3] = {SerializeReferenceLabels::kEndOfTypeListKlassName,
        SerializeReferenceLabels::kEndOfTypeListNameSpace, SerializeReferenceLabels::kEndOfTypeListAssembly};
    for (int i = 0; i < 3 && !node.IsNull(); ++i, node = node.Next())
    {
        // With no data to read, the end-of-list names are supplied, so loops over entries stop at
        // once instead of running without end.
        if (data != nullptr)
            *texts[i] = ReadStringFromBuffer(node, data + *offset);
        else
            texts[i]->assign(ends[i].text, ends[i].length);
        // The layout walk steps over the string, so its padding is included: Foo at offset 0 takes
        // 4 + 3 = 7 bytes and, if aligned, leaves the offset at 8.
        WalkTypeTreeInternal(node, data, offset, 1, false);
    }
}

// The result tells whether the entry list goes on, not whether a layout was found. End-of-list
// names give false; an empty class name gives true with an empty tree; a named class gives true
// even if it cannot be resolved, again with an empty tree.
bool TypeTreeQueries::GetTypeTreeFromFullTypeName(const TypeTree& context, const core::string& assemblyName, const core::string& nameSpace,
    const core::string& className, TypeTree& out)
{
    if (IsEndOfList(className, nameSpace, assemblyName))
    {
        out = TypeTree(kMemTypeTree);
        return false;
    }
    if (className.empty())
    {
        out = TypeTree(kMemTypeTree);
        return true;
    }
    // The flags of the surrounding tree are reused so that the referenced layout matches how the
    // host was laid out.
    TypeTreeCache::GetTypeTree(className, nameSpace, assemblyName, Detail::GenerationFlags(context), out);
    return true;
}

// Takes the object node and steps over its type names alone, leaving the offset at the object's
// own data. False means the end of the list, or a node without children.
bool TypeTreeQueries::GetFullTypeNameFromReferencedType(TypeTreeIterator objectNode, const uint8_t* data, int* offset,
    FullyQualifiedTypeNameParts& names)
{
    const TypeTreeIterator typeNode = objectNode.Children();
    if (typeNode.IsNull())
        return false;
    ReadTypeNameFromBufferAndAdvance(typeNode.Children(), data, offset, names.className, names.nameSpace, names.assemblyName);
    return !IsEndOfList(names.className, names.nameSpace, names.assemblyName);
}

// Unlike GetFullTypeNameFromReferencedType, this expects the type node itself, whose children are
// the three names.
bool TypeTreeQueries::GetTypeTreeFromReferencedType(TypeTreeIterator typeNode, const uint8_t* data, int* offset, TypeTree& out)
{
    FullyQualifiedTypeNameParts names;
    ReadTypeNameFromBufferAndAdvance(typeNode.Children(), data, offset, names.className, names.nameSpace, names.assemblyName);
    return GetTypeTreeFromFullTypeName(*typeNode.Tree(), names.assemblyName, names.nameSpace, names.className, out);
}

bool TypeTreeQueries::WalkReferencedObject(TypeTreeIterator objectNode, const uint8_t* data, int* offset)
{
    const TypeTreeIterator typeNode = objectNode.Children();
    if (typeNode.IsNull())
        return false;
    TypeTree layout(kMemTempAlloc);
    if (!GetTypeTreeFromReferencedType(typeNode, data, offset, layout))
        return false;
    // An empty layout, as for an empty class name, adds no bytes. Otherwise stop is true, so a
    // registry inside the referenced layout does not start another walk over entries.
    if (!layout.Root().Children().IsNull())
        WalkTypeTreeInternal(layout.Root(), data, offset, 1, true);
    return true;
}

void TypeTreeQueries::CollectAllManagedReferenceTypeTrees(const TypeTree& tree, const uint8_t* data, int* offset,
    dynamic_array<TypeTree>& trees, dynamic_array<int>& offsets)
{
    struct Collector
    {
        dynamic_array<TypeTree> trees{kMemTypeTree};
        dynamic_array<int> offsets{kMemTypeTree};
        void operator()(TypeTreeIterator, const uint8_t*, int at, const TypeTree& layout, const FullyQualifiedTypeNameParts&)
        {
            // Both arrays grow together, so offsets[i] belongs to trees[i].
            trees.push_back(layout);
            offsets.push_back(at);
        }
    } collector;
    WalkReferenceRegistryInstances(collector, tree, data, offset);
    // Swapping replaces whatever the caller's arrays held; results are not appended to them.
    trees.swap(collector.trees);
    offsets.swap(collector.offsets);
}

TransferInstructionFlags TypeTreeQueries::Detail::GenerationFlags(const TypeTree& tree)
{
    return tree.GetData() != nullptr ? tree.GetData()->GetGenerationFlags() : 0;
}

// The result of GetTypeTree is dropped, so a class that cannot be resolved shows up as an empty
// tree.
void TypeTreeQueries::Detail::LayoutOfClass(const FullyQualifiedTypeNameParts& names, TransferInstructionFlags flags, TypeTree& out)
{
    TypeTreeCache::GetTypeTree(names.className, names.nameSpace, names.assemblyName, flags, out);
}

void TypeTreeQueries::Reset()
{
    // The values are plain numbers that own nothing, so Clear is enough here, where the tree cache
    // has to release references.
    s_ManagedTypesNames.Clear();
}

void TypeTreeQueries::OnRuntimeInitialized(void*)
{
    s_ManagedTypesNames.Init();
    TypeTreeCache::OnRuntimeInitialized();
    // Registered last, so a domain reload cannot reach the caches before they are initialized;
    // shutdown unregisters first for the same reason.
    GlobalCallbacks::Get().scriptDomainReloaded.Register(&OnDomainReload);
}

void TypeTreeQueries::OnRuntimeUninitialized(void*)
{
    GlobalCallbacks::Get().scriptDomainReloaded.Unregister(&OnDomainReload);
    TypeTreeCache::OnRuntimeUninitialized();
    Reset();
    s_ManagedTypesNames.Dispose();
}

// Compares two script hosts in stages: the layouts of the hosts, then whether both have a
// registry, then the types actually referenced. The last stage needs the objects' contents,
// because the host layout does not name the referenced types. If either object is not a script
// host, the answer is false.
template<class Compare>
bool AreManagedHostsStreamedBinaryCompatibleInternal(const Object& a, Object& b, TransferInstructionFlags flags, Compare compare)
{
    if (!a.GetNeedsPerObjectTypeTree() || !b.GetNeedsPerObjectTypeTree())
        return false;
    TypeTree ta(kMemTempAlloc), tb(kMemTempAlloc);
    // GetTypeTree returns false for script hosts even when it has filled the tree, so emptiness is
    // tested below instead of the result.
    TypeTreeCache::GetTypeTree(&a, flags, ta);
    TypeTreeCache::GetTypeTree(&b, flags, tb);
    if (ta.IsEmpty() || tb.IsEmpty() || tb.GetData() == nullptr || !compare(ta.Root(), tb.Root()))
        return false;
    const bool refsA = TypeTreeQueries::HasManagedReferences(ta);
    const bool refsB = TypeTreeQueries::HasManagedReferences(tb);
    if (!refsA && !refsB)
        return true;
    if (refsA != refsB)
        return false;
    dynamic_array<uint8_t> bufferA(kMemTempAlloc), bufferB(kMemTempAlloc);
    // The same flags are used as for the trees, since the walk below is right only when bytes and
    // layout agree.
    WriteObjectToVector(const_cast<Object&>(a), bufferA, flags, BuildTargetSelection{-2, 0});
    WriteObjectToVector(b, bufferB, flags, BuildTargetSelection{-2, 0});
    dynamic_array<TypeTree> treesA(kMemTempAlloc), treesB(kMemTempAlloc);
    dynamic_array<int> offsetsA(kMemTempAlloc), offsetsB(kMemTempAlloc);
    int offsetA = 0, offsetB = 0;
    TypeTreeQueries::CollectAllManagedReferenceTypeTrees(ta, bufferA.data(), &offsetA, treesA, offsetsA);
    TypeTreeQueries::CollectAllManagedReferenceTypeTrees(tb, bufferB.data(), &offsetB, treesB, offsetsB);
    if (treesA.size() != treesB.size())
        return false;
    // Entries are paired by position, so the same types referenced in another order count as
    // different unless their layouts are compatible pair by pair.
    for (size_t i = 0; i < treesA.size(); ++i)
        if (!compare(treesA[i].Root(), treesB[i].Root()))
            return false;
    return true;
}

bool AreManagedHostsStreamedBinaryCompatible(const Object& a, Object& b, TransferInstructionFlags flags)
{
    return AreManagedHostsStreamedBinaryCompatibleInternal(a, b, flags, &TypeTreeQueries::IsStreamedBinaryCompatible);
}
