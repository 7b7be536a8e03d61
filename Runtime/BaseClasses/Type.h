#pragma once
// The type-registry record of one engine class or non-object type, and its
// public face Zelto::Type.
//
// Each class owns one static record (TypeContainer<T>::rtti). It reads as
// "[UNREGISTERED]" until the class list registers it; the registry then numbers
// every record depth-first with siblings in class-name order, so that a class
// and all its descendants occupy one contiguous range of runtime type indices.
// "Derives from" is therefore one unsigned subtraction and compare, and an
// attribute query is one bit test; neither takes a lock or walks the chain.
//
// Records are written only on the main thread during start-up (registration
// and numbering) and are read-only afterwards, from any thread.
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

class Object;
struct RTTI;

// How a factory or constructor enters the new object into the registry.
enum ObjectCreationMode
{
    // Registered under the object-creation mutex.
    kObjectCreationDefault = 0,
    // Produced by the loading thread; the loader registers it later.
    kObjectCreationLoading = 1,
    // The caller already holds the object-creation mutex.
    kObjectCreationNoLock = 2,
};

// One attribute of a class: the attribute's type record and its data.
struct ConstVariantRef
{
    const RTTI* type;
    const void* data;
};

struct RTTI
{
    typedef Object* FactoryFunction(MemLabelId label, ObjectCreationMode mode);

    static constexpr uint32_t kUndefinedRuntimeTypeIndex = 0x80000000u;
    static constexpr uint32_t kMaxRuntimeTypeCount = 1024;

    const RTTI* base = nullptr;
    FactoryFunction* factory = nullptr;
    const char* className = "[UNREGISTERED]";
    const char* classNamespace = "";
    const char* module = "undefined";
    int32_t persistentTypeID = -1;
    int32_t size = -1;
    uint32_t runtimeTypeIndex = kUndefinedRuntimeTypeIndex;
    uint32_t descendantCount = 0;
    bool isAbstract = false;
    bool isSealed = false;
    bool reserved = false;
    bool isStripped = false;
    const ConstVariantRef* attributes = nullptr;
    uint64_t attributeCount = 0;

    // Every numbered record by runtime type index.
    struct RuntimeTypeArray
    {
        int32_t count;
        RTTI* types[kMaxRuntimeTypeCount];
    };
    static RuntimeTypeArray ms_runtimeTypes;
};

namespace Zelto
{
    class Type : public RTTI
    {
    public:
        enum CaseSensitivityOptions { kCaseSensitive = 0, kCaseInsensitive = 1 };
        enum TypeFilterOptions { kAllTypes = 0, kOnlyNonAbstract = 1 };

        constexpr Type() = default;
        Type(const Type&) = delete;
        Type& operator=(const Type&) = delete;

        const char* GetName() const { return className; }
        const char* GetNamespace() const { return classNamespace; }
        const char* GetModule() const { return module; }
        const Type* GetBaseClass() const { return static_cast<const Type*>(base); }
        int32_t GetPersistentTypeID() const { return persistentTypeID; }
        int32_t GetSize() const { return size; }
        uint32_t GetRuntimeTypeIndex() const { return runtimeTypeIndex; }
        uint32_t GetDescendantCount() const { return descendantCount; }
        bool IsAbstract() const { return isAbstract; }
        bool IsSealed() const { return isSealed; }
        FactoryFunction* GetFactory() const { return factory; }

        // This type is `other` or derives from it. Unnumbered types derive
        // from nothing: their index is far outside every range.
        bool IsDerivedFrom(const Type* other) const { return other != nullptr && IsDerivedFromRuntimeTypeIndex(runtimeTypeIndex, *other); }
        template<class T> bool IsDerivedFrom() const;
        bool IsBaseOf(const Type* other) const { return other != nullptr && other->IsDerivedFrom(this); }

        // The range test on a raw runtime type index (an object's cached one).
        static bool IsDerivedFromRuntimeTypeIndex(uint32_t index, const Type& base)
        {
            return index - base.runtimeTypeIndex < base.descendantCount;
        }

        static const Type* FindTypeByName(const char* name, CaseSensitivityOptions options = kCaseSensitive);
        static const Type* FindTypeByPersistentTypeID(int32_t persistentTypeID);
        // The record numbered `index`, or null.
        static const Type* FindTypeByRuntimeTypeIndex(uint32_t index);
        // A record for an ID the build does not register, so that a file
        // reader can describe objects it cannot create. Stable per ID.
        static const Type* GetDeserializationStubForPersistentTypeID(int32_t persistentTypeID);
        // Number of numbered records.
        static uint32_t GetTypeCount();

        // This type and every type derived from it, in runtime-type-index
        // order, appended to `result`.
        void FindAllDerivedClasses(dynamic_array<const Type*>& result, TypeFilterOptions options = kAllTypes) const;
    };
}

// The static record of each class (and of each attribute kind).
template<class T>
struct TypeContainer
{
    static constinit inline Zelto::Type rtti{};
};

template<class T>
inline const Zelto::Type* TypeOf() { return &TypeContainer<T>::rtti; }

template<class T>
inline bool Zelto::Type::IsDerivedFrom() const { return IsDerivedFrom(TypeOf<T>()); }

namespace detail
{
    // The set of runtime type indices whose class declares one attribute kind.
    // Only kinds that some code queries have an entry; each entry links itself
    // into the list the registry walks when it numbers the types.
    struct AttributeMapEntry
    {
        explicit AttributeMapEntry(const RTTI* attributeType);
        AttributeMapEntry(const AttributeMapEntry&) = delete;
        AttributeMapEntry& operator=(const AttributeMapEntry&) = delete;

        bool Test(uint32_t runtimeTypeIndex) const
        {
            return runtimeTypeIndex < RTTI::kMaxRuntimeTypeCount && (bits[runtimeTypeIndex >> 5] >> (runtimeTypeIndex & 31)) & 1u;
        }
        void Set(uint32_t runtimeTypeIndex) { bits[runtimeTypeIndex >> 5] |= 1u << (runtimeTypeIndex & 31); }
        void Clear();

        uint32_t bits[RTTI::kMaxRuntimeTypeCount / 32] = {};
        const RTTI* type;
        AttributeMapEntry* next;

        static AttributeMapEntry* s_head;
    };

    template<class Attribute>
    struct AttributeMapContainer
    {
        static inline AttributeMapEntry s_map{TypeOf<Attribute>()};
    };
}

// Whether `type` itself declares the attribute (attributes are not inherited).
template<class Attribute>
inline bool HasAttribute(const Zelto::Type* type)
{
    return type != nullptr && detail::AttributeMapContainer<Attribute>::s_map.Test(type->GetRuntimeTypeIndex());
}

// Attribute kinds the class list uses. They carry no data.
struct HasNoReferencesAttribute {};
struct ManagedObjectHostAttribute {};
struct HasNoGameReleaseDependenciesAttribute {};
