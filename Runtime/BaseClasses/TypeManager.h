#pragma once
// The type registry: registers class records, numbers them depth-first,
// finds them by persistent type ID, name and number, runs the per-class
// initialise and clean-up callbacks, and hands out stub records for IDs the
// build does not register.
//
// Ownership: the registry does not own class records (each class owns its
// static record); it owns its maps and the stubs it creates.
// Threads: registration, numbering and callbacks run on the main thread at
// start-up and shutdown; afterwards lookups read immutable data from any
// thread, and only the stub map changes, under its read-write lock.
// Errors: a persistent type ID registered twice is a fatal error (a faulty
// class list, never data).
#include "Runtime/BaseClasses/Type.h"
#include "Runtime/Containers/hash_map.h"
#include "Runtime/Logging/LabelledStlAllocator.h"
#include "Runtime/Threads/ReadWriteLock.h"

#include <map>

struct TypeRegistrationDesc
{
    typedef void CallbackFunction();

    // The record fields as the class declares them.
    const RTTI* base = nullptr;
    RTTI::FactoryFunction* factory = nullptr;
    const char* className = "";
    const char* classNamespace = "";
    const char* module = "undefined";
    int32_t persistentTypeID = -1;
    int32_t size = 0;
    bool isAbstract = false;
    bool isSealed = false;
    bool isStripped = false;
    const ConstVariantRef* attributes = nullptr;
    uint64_t attributeCount = 0;

    // The record to fill.
    RTTI* type = nullptr;
    CallbackFunction* initializeCallback = nullptr;
    CallbackFunction* postInitializeCallback = nullptr;
    CallbackFunction* cleanupCallback = nullptr;
};

class TypeManager
{
public:
    struct TypeCallbackStruct
    {
        TypeRegistrationDesc::CallbackFunction* initialize;
        TypeRegistrationDesc::CallbackFunction* postInitialize;
        TypeRegistrationDesc::CallbackFunction* cleanup;
    };

    // Numbers records into `table`; the global instance uses
    // RTTI::ms_runtimeTypes, tests may use their own table and records.
    TypeManager(RTTI::RuntimeTypeArray& table, MemLabelId label);
    ~TypeManager();
    TypeManager(const TypeManager&) = delete;
    TypeManager& operator=(const TypeManager&) = delete;

    // The one registry, bound to RTTI::ms_runtimeTypes.
    static void InitializeGlobalInstance();
    static void CleanupGlobalInstance();
    static TypeManager& Get() { return *ms_Instance; }
    static TypeManager* GetPtr() { return ms_Instance; }

    void RegisterType(const TypeRegistrationDesc& desc);
    // A non-object type: no base, no factory, size 0, module "undefined".
    void RegisterNonObjectType(int32_t persistentTypeID, RTTI* type, const char* name, const char* classNamespace);

    // Numbers every registered record and fills the table and the attribute
    // sets. Run once, after every class is registered and before any object.
    void InitializeAllTypes();

    void CallInitializeTypes();
    void CallPostInitializeTypes();
    void CleanupAllTypes();

    const RTTI* ClassNameToRTTI(const char* name, bool caseInsensitive = false) const;
    const RTTI* PersistentTypeIDToRTTI(int32_t persistentTypeID) const;
    const RTTI* RuntimeTypeIndexToRTTI(uint32_t index) const;
    const RTTI* GetDeserializationRTTIStubForPersistentTypeID(int32_t persistentTypeID);
    void FindAllRTTIDerivedTypes(const RTTI* type, dynamic_array<const Zelto::Type*>& result, bool onlyNonAbstract) const;
    uint32_t GetTypeCount() const { return uint32_t(m_RuntimeTypes.count); }

private:
    struct HashFunctorPersistentTypeID
    {
        uint32_t operator()(int32_t id) const;
    };
    struct HashFunctorClassName
    {
        // 32-bit FNV-1a over the bytes.
        uint32_t operator()(const char* name) const;
    };
    struct EqualClassName
    {
        bool operator()(const char* a, const char* b) const;
    };
    class Builder;

    RTTI::RuntimeTypeArray& m_RuntimeTypes;
    std::map<int32_t, TypeCallbackStruct, std::less<int32_t>,
             LabelledStlAllocator<std::pair<const int32_t, TypeCallbackStruct>, kMemBaseObjectId> > m_Callbacks;
    core::hash_map<const char*, RTTI*, HashFunctorClassName, EqualClassName> m_NameToRTTI;
    core::hash_map<int32_t, RTTI*, HashFunctorPersistentTypeID> m_IDToRTTI;
    mutable ReadWriteLock m_StubLock;
    core::hash_map<int32_t, RTTI*, HashFunctorPersistentTypeID> m_Stubs;
    MemLabelId m_Label;

    static TypeManager* ms_Instance;
};

// RegisterType on the one registry.
void GlobalRegisterType(const TypeRegistrationDesc& desc);
// The twelve non-object types engine messages and script bindings name.
void RegisterBuiltinTypes();
