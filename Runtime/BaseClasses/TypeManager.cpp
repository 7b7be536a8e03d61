/*
 * Collects type records by persistent ID and by name, then turns them into a numbered table that
 * answers type queries. RegisterType fills the records and maps, InitializeAllTypes has Builder
 * link them into trees and number them, and the callback passes run whatever start-up and cleanup
 * hooks were registered. Registration has to come before numbering, because a record registered
 * later keeps the undefined index. The static functions of Zelto::Type forward to the manager and
 * give null or zero when there is none. Stubs for unknown IDs live in a map of their own under a
 * read-write lock.
 */
#include "Runtime/BaseClasses/TypeManager.h"
#include "Runtime/Logging/LogAssert.h"

#include <cstring>

RTTI::RuntimeTypeArray RTTI::ms_runtimeTypes;
TypeManager* TypeManager::ms_Instance = nullptr;
// Constant-initialised to null, so entries constructed during the dynamic initialisation of other
// translation units can link themselves in, whatever order those units run in.
detail::AttributeMapEntry* detail::AttributeMapEntry::s_head = nullptr;

namespace
{
    // Node 0 is a valid node, so the end of a child list needs a negative value.
    constexpr int kNoNode = -1;

    // Folds ASCII letters only; other bytes must match exactly.
    bool EqualsIgnoringCase(const char* a, const char* b)
    {
        for (;; ++a, ++b)
        {
            char ca = *a, cb = *b;
            if (ca >= 'A' && ca <= 'Z') ca = char(ca - 'A' + 'a');
            if (cb >= 'A' && cb <= 'Z') cb = char(cb - 'A' + 'a');
            if (ca != cb)
                return false;
            // Both strings end here, since ca equals cb. When one is a prefix of the other, as
            // "int" and "integer", the terminator differs from 'e' above and the loop stops before
            // reading past the shorter string.
            if (ca == '\0')
                return true;
        }
    }
}

detail::AttributeMapEntry::AttributeMapEntry(const RTTI* attributeType) : type(attributeType), next(s_head)
{
    // Pushes the entry on the front of the list. The resulting order depends on static
    // initialisation, so code walking the list must not rely on it.
    s_head = this;
}

void detail::AttributeMapEntry::Clear()
{
    for (uint32_t& word : bits)
        word = 0;
}

uint32_t TypeManager::HashFunctorPersistentTypeID::operator()(int32_t id) const
{
    // A 32-bit integer mix (murmur finaliser): class IDs cluster at small
    // values and must still spread over the buckets.
    uint32_t h = uint32_t(id);
    // Each step is reversible (xor-shifts and odd multipliers), so two different IDs never share a
    // full 32-bit hash; collisions arise only when it is reduced to a bucket.
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    return h;
}

uint32_t TypeManager::HashFunctorClassName::operator()(const char* name) const
{
    uint32_t h = 2166136261u;
    // Bytes are read as unsigned so that characters above 127 hash the same whether or not plain
    // char is signed. An empty name yields the starting value.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
    {
        h ^= *p;
        h *= 16777619u;
    }
    return h;
}

bool TypeManager::EqualClassName::operator()(const char* a, const char* b) const
{
    // The keys are pointers, so the text must be compared for a caller's string to find a record
    // registered with another copy of the same name.
    return std::strcmp(a, b) == 0;
}

TypeManager::TypeManager(RTTI::RuntimeTypeArray& table, MemLabelId label)
    : m_RuntimeTypes(table), m_NameToRTTI(label), m_IDToRTTI(label), m_Stubs(label), m_Label(label)
{
    m_RuntimeTypes.count = 0;
}

TypeManager::~TypeManager()
{
    // Stubs are allocated by this manager and die with it, so pointers to them must not outlive
    // it. Registered records belong to whoever supplied them and are left alone.
    for (auto& entry : m_Stubs)
    {
        Zelto::Type* stub = static_cast<Zelto::Type*>(entry.second);
        ZELTO_DELETE(stub, m_Label);
    }
    // The table is held by reference and outlives the manager; a zero count makes index lookups
    // miss.
    m_RuntimeTypes.count = 0;
}

void TypeManager::InitializeGlobalInstance()
{
    if (ms_Instance == nullptr)
        ms_Instance = ZELTO_NEW(TypeManager, kMemBaseObject)(RTTI::ms_runtimeTypes, kMemBaseObject);
}

void TypeManager::CleanupGlobalInstance()
{
    ZELTO_DELETE(ms_Instance, kMemBaseObject);
}

void TypeManager::RegisterType(const TypeRegistrationDesc& desc)
{
    // The first registration of an ID wins: a second one is reported and leaves both the existing
    // record and its own untouched.
    auto existing = m_IDToRTTI.find(desc.persistentTypeID);
    if (existing != m_IDToRTTI.end())
    {
        DebugStringToFileFormatted(kError | kFatal, __FILE__, __LINE__, 0,
                                   "ClassID %d (%s) conflicts with that of another class (%s). Please resolve the conflict.",
                                   desc.persistentTypeID, desc.className, existing->second->className);
        return;
    }

    RTTI& type = *desc.type;
    type.base = desc.base;
    type.factory = desc.factory;
    // The record keeps the pointers for names and attributes, not copies, so the data behind them
    // must live as long as the record.
    type.className = desc.className;
    type.classNamespace = desc.classNamespace;
    type.module = desc.module;
    type.persistentTypeID = desc.persistentTypeID;
    type.size = desc.size;
    // Until InitializeAllTypes runs, the record has no number and an empty range, so it derives
    // from nothing, not even itself.
    type.runtimeTypeIndex = RTTI::kUndefinedRuntimeTypeIndex;
    type.descendantCount = 0;
    type.isAbstract = desc.isAbstract;
    type.isSealed = desc.isSealed;
    type.reserved = false;
    type.isStripped = desc.isStripped;
    type.attributes = desc.attributes;
    type.attributeCount = desc.attributeCount;

    m_IDToRTTI.insert(desc.persistentTypeID, &type);
    if (desc.initializeCallback || desc.postInitializeCallback || desc.cleanupCallback)
        m_Callbacks[desc.persistentTypeID] = TypeCallbackStruct{desc.initializeCallback, desc.postInitializeCallback, desc.cleanupCallback};
    // A stripped type still occupies its ID and can be found by it, but not by name.
    if (!type.isStripped)
        m_NameToRTTI.insert(type.className, &type);
}

void TypeManager::RegisterNonObjectType(int32_t persistentTypeID, RTTI* type, const char* name, const char* classNamespace)
{
    TypeRegistrationDesc desc;
    desc.persistentTypeID = persistentTypeID;
    desc.type = type;
    desc.className = name;
    desc.classNamespace = classNamespace;
    desc.module = "undefined";
    desc.size = 0;
    RegisterType(desc);
}

// Builds the class tree and numbers it. While building, a record's
// runtimeTypeIndex holds its node number.
class TypeManager::Builder
{
public:
    explicit Builder(MemLabelId label) : m_Nodes(label) {}

    // Adds a record once, after its bases, so a base always has a lower node number than its
    // descendants. The order in which the ID map yields records therefore does not matter.
    void Add(RTTI* type)
    {
        if (type->runtimeTypeIndex != RTTI::kUndefinedRuntimeTypeIndex)
            return;
        RTTI* base = const_cast<RTTI*>(type->base);
        if (base != nullptr && base->runtimeTypeIndex == RTTI::kUndefinedRuntimeTypeIndex)
            Add(base);

        const int node = int(m_Nodes.size());
        m_Nodes.push_back(Node{type, kNoNode, kNoNode});
        type->runtimeTypeIndex = uint32_t(node);
        if (base == nullptr)
            return;

        // Children stay in ascending strcmp order of class name.
        int* link = &m_Nodes[base->runtimeTypeIndex].firstChild;
        while (*link != kNoNode && std::strcmp(m_Nodes[*link].type->className, type->className) < 0)
            link = &m_Nodes[*link].nextSibling;
        m_Nodes[node].nextSibling = *link;
        *link = node;
    }

    // Numbers every tree; returns the total.
    uint32_t Number()
    {
        // The field stops holding node numbers here and becomes the mark for "not numbered yet".
        for (Node& node : m_Nodes)
            node.type->runtimeTypeIndex = RTTI::kUndefinedRuntimeTypeIndex;
        uint32_t next = 0;
        for (size_t i = 0; i < m_Nodes.size(); ++i)
        {
            // Bases come first in the node array, so a tree is entered at its top and its
            // descendants are skipped when reached later. A stripped record starts no tree, but
            // one below an unstripped base is still numbered by the traversal.
            RTTI* type = m_Nodes[i].type;
            if (!type->isStripped && type->runtimeTypeIndex == RTTI::kUndefinedRuntimeTypeIndex)
                next += TraverseDepthFirst(int(i), next);
        }
        return next;
    }

private:
    struct Node
    {
        RTTI* type;
        int firstChild;
        int nextSibling;
    };

    // Returns the size of the subtree, the node itself included. A node numbered 5 with two leaf
    // children gives them 6 and 7 and gets a count of 3, so index 7 passes the range test (7 - 5 <
    // 3) and index 8 does not.
    uint32_t TraverseDepthFirst(int node, uint32_t number)
    {
        uint32_t count = 1;
        for (int child = m_Nodes[node].firstChild; child != kNoNode; child = m_Nodes[child].nextSibling)
            count += TraverseDepthFirst(child, number + count);
        m_Nodes[node].type->runtimeTypeIndex = number;
        m_Nodes[node].type->descendantCount = count;
        return count;
    }

    dynamic_array<Node> m_Nodes;
};

void TypeManager::InitializeAllTypes()
{
    // Builder takes any other value to mean "already added", so numbers left from an earlier run
    // would make it skip the records.
    for (auto& entry : m_IDToRTTI)
        entry.second->runtimeTypeIndex = RTTI::kUndefinedRuntimeTypeIndex;

    Builder builder(m_Label);
    // The root class (persistent type ID 0) is node 0, so every class is
    // numbered inside its range.
    auto root = m_IDToRTTI.find(0);
    if (root != m_IDToRTTI.end() && !root->second->isStripped)
        builder.Add(root->second);
    for (auto& entry : m_IDToRTTI)
        if (!entry.second->isStripped)
            builder.Add(entry.second);

    const uint32_t total = builder.Number();
    if (total > RTTI::kMaxRuntimeTypeCount)
    {
        DebugStringToFileFormatted(kError | kFatal, __FILE__, __LINE__, 0,
                                   "%u types are registered; the type table holds %u.", total, RTTI::kMaxRuntimeTypeCount);
        return;
    }
    m_RuntimeTypes.count = int32_t(total);
    // Slots that the loop below does not fill, such as that of a stripped base between two live
    // classes, must read as null.
    for (uint32_t i = 0; i < RTTI::kMaxRuntimeTypeCount; ++i)
        m_RuntimeTypes.types[i] = nullptr;

    // Attribute sets: only the kinds this registry's records declare are
    // rebuilt, so a second registry (tests) never disturbs the global sets.
    for (detail::AttributeMapEntry* e = detail::AttributeMapEntry::s_head; e != nullptr; e = e->next)
    {
        bool used = false;
        for (auto it = m_IDToRTTI.begin(); it != m_IDToRTTI.end() && !used; ++it)
            for (uint64_t a = 0; a < it->second->attributeCount && !used; ++a)
                used = it->second->attributes[a].type == e->type;
        // Old bits refer to old numbers, which may now belong to other types.
        if (used)
            e->Clear();
    }

    for (auto& entry : m_IDToRTTI)
    {
        RTTI* type = entry.second;
        // A stripped record may still carry the undefined index, which would write far outside the
        // table.
        if (type->isStripped)
            continue;
        m_RuntimeTypes.types[type->runtimeTypeIndex] = type;
        // Kinds are matched by the address of their type record. A kind without an entry matches
        // nothing and is ignored. Index 37, for example, sets bit 5 of word 1.
        for (uint64_t a = 0; a < type->attributeCount; ++a)
            for (detail::AttributeMapEntry* e = detail::AttributeMapEntry::s_head; e != nullptr; e = e->next)
                if (e->type == type->attributes[a].type)
                    e->Set(type->runtimeTypeIndex);
    }
}

void TypeManager::CallInitializeTypes()
{
    for (auto& entry : m_Callbacks)
        if (entry.second.initialize)
            entry.second.initialize();
}

void TypeManager::CallPostInitializeTypes()
{
    // An entry is stored when at least one of its three callbacks is set, so the others can be
    // null.
    for (auto& entry : m_Callbacks)
        if (entry.second.postInitialize)
            entry.second.postInitialize();
}

void TypeManager::CleanupAllTypes()
{
    // Runs in the reverse of the order used for initialisation, so that later types are torn down
    // before earlier ones.
    for (auto it = m_Callbacks.rbegin(); it != m_Callbacks.rend(); ++it)
        if (it->second.cleanup)
            it->second.cleanup();
}

const RTTI* TypeManager::ClassNameToRTTI(const char* name, bool caseInsensitive) const
{
    // The hash and both comparisons read through the pointer, so null has to be turned away first.
    if (name == nullptr)
        return nullptr;
    if (!caseInsensitive)
    {
        auto it = m_NameToRTTI.find(name);
        return it != m_NameToRTTI.end() ? it->second : nullptr;
    }
    // The name map is keyed by exact case, so this is a linear scan; among names differing only in
    // case, the first one met is returned.
    for (const auto& entry : m_NameToRTTI)
        if (EqualsIgnoringCase(entry.first, name))
            return entry.second;
    return nullptr;
}

const RTTI* TypeManager::PersistentTypeIDToRTTI(int32_t persistentTypeID) const
{
    auto it = m_IDToRTTI.find(persistentTypeID);
    return it != m_IDToRTTI.end() ? it->second : nullptr;
}

const RTTI* TypeManager::RuntimeTypeIndexToRTTI(uint32_t index) const
{
    // The undefined index is above any count and gives null, as does the slot of a stripped
    // record.
    return index < uint32_t(m_RuntimeTypes.count) ? m_RuntimeTypes.types[index] : nullptr;
}

const RTTI* TypeManager::GetDeserializationRTTIStubForPersistentTypeID(int32_t persistentTypeID)
{
    {
        // The inner scope releases the read lock before the write lock is requested below.
        ReadWriteLockAutoReadLock lock(m_StubLock);
        auto it = m_Stubs.find(persistentTypeID);
        if (it != m_Stubs.end())
            return it->second;
    }
    // The stub is built outside the lock and keeps the default name and undefined index. It does
    // not enter the ID map, so ordinary lookups by ID do not see it.
    Zelto::Type* stub = ZELTO_NEW(Zelto::Type, m_Label)();
    stub->persistentTypeID = persistentTypeID;
    ReadWriteLockAutoWriteLock lock(m_StubLock);
    auto inserted = m_Stubs.insert(persistentTypeID, stub);
    // Another thread may have inserted the same ID between the two locks. Its stub is kept and
    // this one dropped, so callers get the same pointer for an ID.
    if (!inserted.second)
        ZELTO_DELETE(stub, m_Label);
    return inserted.first->second;
}

void TypeManager::FindAllRTTIDerivedTypes(const RTTI* type, dynamic_array<const Zelto::Type*>& result, bool onlyNonAbstract) const
{
    if (type == nullptr || type->runtimeTypeIndex >= uint32_t(m_RuntimeTypes.count))
        return;
    result.reserve(result.size() + type->descendantCount);
    // The range begins with the type itself, so a leaf type yields just itself unless the filter
    // rejects it.
    const uint32_t end = type->runtimeTypeIndex + type->descendantCount;
    for (uint32_t i = type->runtimeTypeIndex; i < end; ++i)
    {
        const RTTI* t = m_RuntimeTypes.types[i];
        if (t == nullptr || (onlyNonAbstract && t->isAbstract))
            continue;
        result.push_back(static_cast<const Zelto::Type*>(t));
    }
}

void GlobalRegisterType(const TypeRegistrationDesc& desc)
{
    TypeManager::Get().RegisterType(desc);
}

namespace
{
    // Records of the non-object types; they have no C++ class of their own.
    template<int N> struct BuiltinType {};
}

void RegisterBuiltinTypes()
{
    struct Builtin { int32_t id; const char* name; RTTI* type; };
    const Builtin kBuiltins[] = {
        {100000, "int", &TypeContainer<int>::rtti},
        {100001, "bool", &TypeContainer<bool>::rtti},
        {100002, "float", &TypeContainer<float>::rtti},
        {100011, "void", &TypeContainer<void>::rtti},
        {100010, "Polygon2D", &TypeContainer<BuiltinType<100010> >::rtti},
        {100005, "Vector3f", &TypeContainer<BuiltinType<100005> >::rtti},
        {100009, "AudioMixerLiveUpdateBool", &TypeContainer<BuiltinType<100009> >::rtti},
        {100008, "AudioMixerLiveUpdateFloat", &TypeContainer<BuiltinType<100008> >::rtti},
        {100004, "Collision", &TypeContainer<BuiltinType<100004> >::rtti},
        {100007, "Collision2D", &TypeContainer<BuiltinType<100007> >::rtti},
        {100003, "MonoObject", &TypeContainer<BuiltinType<100003> >::rtti},
        {100006, "RootMotionData", &TypeContainer<BuiltinType<100006> >::rtti},
    };
    for (const Builtin& b : kBuiltins)
        TypeManager::Get().RegisterNonObjectType(b.id, b.type, b.name, "");
}

const Zelto::Type* Zelto::Type::FindTypeByName(const char* name, CaseSensitivityOptions options)
{
    TypeManager* manager = TypeManager::GetPtr();
    // The downcast relies on registered records being Zelto::Type objects, as those in
    // TypeContainer are.
    return manager ? static_cast<const Type*>(manager->ClassNameToRTTI(name, options == kCaseInsensitive)) : nullptr;
}

const Zelto::Type* Zelto::Type::FindTypeByPersistentTypeID(int32_t persistentTypeID)
{
    TypeManager* manager = TypeManager::GetPtr();
    return manager ? static_cast<const Type*>(manager->PersistentTypeIDToRTTI(persistentTypeID)) : nullptr;
}

const Zelto::Type* Zelto::Type::FindTypeByRuntimeTypeIndex(uint32_t index)
{
    TypeManager* manager = TypeManager::GetPtr();
    return manager ? static_cast<const Type*>(manager->RuntimeTypeIndexToRTTI(index)) : nullptr;
}

const Zelto::Type* Zelto::Type::GetDeserializationStubForPersistentTypeID(int32_t persistentTypeID)
{
    TypeManager* manager = TypeManager::GetPtr();
    return manager ? static_cast<const Type*>(manager->GetDeserializationRTTIStubForPersistentTypeID(persistentTypeID)) : nullptr;
}

uint32_t Zelto::Type::GetTypeCount()
{
    TypeManager* manager = TypeManager::GetPtr();
    return manager ? manager->GetTypeCount() : 0;
}

void Zelto::Type::FindAllDerivedClasses(dynamic_array<const Type*>& result, TypeFilterOptions options) const
{
    if (TypeManager* manager = TypeManager::GetPtr())
        manager->FindAllRTTIDerivedTypes(this, result, options == kOnlyNonAbstract);
}
