#pragma once
// Running a script object's queue through a transfer, and the commands every
// kind shares: nested objects, arrays and lists, collections of nested
// objects and of managed references, and the serialization callbacks.
//
// A kind T (a transfer class) joins by specialising ScriptingTransferKind<T>
// (derive from ScriptingTransferKindDefaults and override what differs):
//   kType                        its TransferType number;
//   Signature(transfer)          the queue it runs (default {kType, 0});
//   InvokesBeforeSerialize / InvokesAfterDeserialize (transfer)
//                                whether the callbacks run;
//   kIsReading                   reading kinds keep the collector disabled
//                                once references appear;
//   kProbesManagedReferences     whether an empty collection of nested
//                                objects asks if its class has references;
//   TransferNestedObject(transfer, arguments, body)
//                                wraps the transfer of one nested object;
//   TransferArrayOfManagedObjects / TransferArrayOfManagedReferences
//                                the kind's form of those collections;
//   TransferRegistry(transfer, registry)
//                                the managed-references block after the fields.
// The kind's value commands and its traits table are the kind's own.
//
// Threads: any thread attached to the script runtime may run a transfer, for
// different objects at once; a command touches only its instance, its
// provider, its transfer and that transfer's registry. Script objects are
// created through the runtime and stored through the write barrier. A
// script exception in a constructor or callback is logged and the transfer
// goes on. Commands do not check the stream: its errors are the transfer's.
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/ManagedReferencesRegistry.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/ScriptingTraitsRows.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/SerializationCache.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/SerializationCommandQueueBuilder.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/SerializationScriptingClasses.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/TransferFunctionScriptingTraits.h"

#include <utility>

struct ArrayOfManagedObjectsTransferer;
struct ArrayOfManagedReferencesTransferer;

struct ScriptingTransferKindDefaults
{
    static constexpr bool kIsReading = false;
    static constexpr bool kProbesManagedReferences = true;
    // Whether a collection the element command changed is stored back.
    static constexpr bool kStoresCollections = true;
    template<class T>
    static bool InvokesBeforeSerialize(const T&) { return false; }
    template<class T>
    static bool InvokesAfterDeserialize(const T&) { return false; }
    template<class T, class Body>
    static void TransferNestedObject(T&, const SerializationCommandArguments&, Body&& body) { body(); }
    template<class T>
    static void TransferRegistry(T&, ManagedReferencesRegistry&) {}
};

template<class T>
struct ScriptingTransferKind;

// ---- places and collections ----------------------------------------------

// The object held by a class-typed field of holder, created (default
// constructor run, exception logged) when the field is null, and stored
// into the field when store is set. Without holder data: {object, null}.
GeneralMonoObject GetOrCreateObjectStoredInField(const StaticTransferFieldInfo& field, const GeneralMonoObject& holder, bool store);

// The place of the nested object a field holds: value types in place as
// raw memory (a box of their own when there is no holder data), reference
// types through GetOrCreateObjectStoredInField.
GeneralMonoObject GeneralMonoObjectToTransferFor(const StaticTransferFieldInfo& field, const GeneralMonoObject& holder);

// An array field, or a list field seen through its backing array.
class LinearCollectionField
{
public:
    LinearCollectionField(const GeneralMonoObject& holder, const StaticTransferFieldInfo& field);
    // {null, -1} without data or for a null array; a list's count, else the
    // array's length.
    ArrayInfo GetArray() const;
    // Stores the array (and for a list its count, and the list into its field).
    void SetArray(const ArrayInfo& info) const;
    ScriptingClassPtr GetElementClass() const { return m_ElementClass; }

private:
    int32_t m_ArrayFieldOffset = 0;
    GeneralMonoObject m_Holder;
    bool m_IsList = false;
    int32_t m_ListFieldOffset = 0;
    GeneralMonoObject m_OuterHolder;
    ScriptingClassPtr m_ElementClass = nullptr;
};

// The elements of a collection of nested objects.
struct ArrayOfManagedObjectsTransferer
{
    ArrayInfo* arrayInfo;
    ScriptingClassPtr elementClass;
    SerializationCommandProvider* nested;  // the element class's commands

    int32_t size() const { return arrayInfo->length < 0 ? 0 : arrayInfo->length; }
    // A different count replaces the array by a new one (old elements are
    // not carried over); the same count keeps array and elements.
    void Resize(int32_t count);
    // Rewinds the nested commands and gives the element's place: raw memory
    // inside the array for value types; for reference types the element,
    // created, constructed and stored when null.
    GeneralMonoObject SetupElement(int32_t index) const;
};

// The elements of a collection of managed references.
struct ArrayOfManagedReferencesTransferer
{
    ArrayInfo* arrayInfo;
    ScriptingClassPtr elementClass;

    int32_t size() const { return arrayInfo->length < 0 ? 0 : arrayInfo->length; }
    // A different count replaces the array by one of null references.
    void Resize(int32_t count);
};

// ---- the command loop and the shared commands -----------------------------

template<class T>
void ExecuteSerializationCommands(SerializationCommandProvider& provider, T& transfer, const GeneralMonoObject& instance)
{
    RuntimeSerializationCommandInfo info;
    info.instance = instance;
    info.provider = &provider;
    info.transfer = &transfer;
    while (provider.current != provider.end)
    {
        const SerializationCommand& command = *provider.current++;
        provider.remaining = static_cast<int32_t>(provider.end - provider.current);
        command.function(command.arguments, info);
    }
}

// Runs the element class's commands for every element of a collection of
// nested objects (the kinds' collection forms call this per element).
template<class T>
void TransferManagedObjectElement(T& transfer, const ArrayOfManagedObjectsTransferer& elements, int32_t index)
{
    GeneralMonoObject element = elements.SetupElement(index);
    ExecuteSerializationCommands(*elements.nested, transfer, element);
}

template<class T>
void Transfer_ManagedObject_Single(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
{
    T& transfer = info.Transfer<T>();
    GeneralMonoObject nested = GeneralMonoObjectToTransferFor(arguments.fieldInfo, info.instance);
    SerializationCommandProvider commands = info.provider->TakeNested(arguments.fieldInfo.nestedCommandCount);
    ScriptingTransferKind<T>::TransferNestedObject(transfer, arguments,
                                                    [&] { ExecuteSerializationCommands(commands, transfer, nested); });
}

template<class T>
void Transfer_ManagedObject_Collection(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
{
    typedef ScriptingTransferKind<T> Kind;
    T& transfer = info.Transfer<T>();
    SerializationCommandProvider commands = info.provider->TakeNested(arguments.fieldInfo.nestedCommandCount);
    if constexpr (Kind::kProbesManagedReferences)
    {
        ManagedReferencesRegistry* registry = ManagedReferencesRegistry::For(&transfer);
        if (registry != nullptr && info.arrayInfo->length == 0 && !registry->HasReferences() &&
            HasManagedReferences(arguments.fieldInfo.elementClass))
        {
            registry->SetHasReferences();
            if constexpr (Kind::kIsReading)
                registry->LockGarbageCollector();
        }
    }
    ArrayOfManagedObjectsTransferer elements{info.arrayInfo, arguments.fieldInfo.elementClass, &commands};
    Kind::TransferArrayOfManagedObjects(transfer, elements, arguments);
}

// Nested objects: one value (the next nestedCommandCount commands run on the
// object the field holds), or a collection of them (run per element).
template<class T, bool isCollection>
void Transfer_ManagedObject(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
{
    if constexpr (isCollection)
        Transfer_ManagedObject_Collection<T>(arguments, info);
    else
        Transfer_ManagedObject_Single<T>(arguments, info);
}

// A collection of managed references; the single form is the kind's own.
template<class T, bool isCollection>
void Transfer_ManagedObjectRef(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
{
    static_assert(isCollection, "a single managed reference is the kind's own command");
    typedef ScriptingTransferKind<T> Kind;
    T& transfer = info.Transfer<T>();
    if (ManagedReferencesRegistry* registry = ManagedReferencesRegistry::For(&transfer))
    {
        registry->SetHasReferences();
        if constexpr (Kind::kIsReading)
            registry->LockGarbageCollector();
    }
    ArrayOfManagedReferencesTransferer elements{info.arrayInfo, arguments.fieldInfo.elementClass};
    Kind::TransferArrayOfManagedReferences(transfer, elements, arguments);
}

// Arrays and lists: the element command runs with the collection's array
// and may replace it; a changed collection is stored back.
template<class T>
void TransferField_LinearCollection(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
{
    LinearCollectionField collection(info.instance, arguments.fieldInfo);
    ArrayInfo array;
    if (info.instance.data != nullptr)
        array = collection.GetArray();
    RuntimeSerializationCommandInfo elementInfo = info;
    elementInfo.arrayInfo = &array;
    arguments.fieldInfo.elementCommand(arguments, elementInfo);
    if constexpr (ScriptingTransferKind<T>::kStoresCollections)
        if (array.length != -1 && info.instance.data != nullptr)
            collection.SetArray(array);
}

// Calls OnBeforeSerialize or OnAfterDeserialize on the instance when the
// kind's policy says so; an exception is logged and the transfer goes on.
void InvokeSerializationCallback(const SerializationCommandArguments& arguments, const GeneralMonoObject& instance);

template<class T>
void InvokeMethod(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
{
    const T& transfer = info.Transfer<T>();
    const bool invoke = arguments.isBeforeSerialize ? ScriptingTransferKind<T>::InvokesBeforeSerialize(transfer)
                                                    : ScriptingTransferKind<T>::InvokesAfterDeserialize(transfer);
    if (invoke)
        InvokeSerializationCallback(arguments, info.instance);
}

// Sets the shared members of a kind's traits: the callback and collection
// commands and the nested-object and managed-reference collection commands.
// The kind sets the rows, the single managed-reference command and the
// engine-object and asset-reference groups itself.
template<class T>
void InitializeCommonScriptingTraitsMembers(TransferFunctionScriptingTraits& traits)
{
    traits.invokeMethod = &InvokeMethod<T>;
    traits.transferLinearCollection = &TransferField_LinearCollection<T>;
    traits.managedObject = TransferFunctionScriptingTraits::CommandGroup();
    traits.managedObject.transferSingle = &Transfer_ManagedObject<T, false>;
    traits.managedObject.transferArrayElement = &Transfer_ManagedObject<T, true>;
    traits.managedReference.transferArrayElement = &Transfer_ManagedObjectRef<T, true>;
    traits.engineObject.klass = GetSerializationScriptingClasses().object;
    traits.engineObject.holdsReferences = true;
    traits.assetReference.holdsReferences = true;
}

// The whole traits of a kind whose commands are a type with the row
// templates (ScriptingTraitsRows.h) and the static commands ManagedReference,
// EngineObject, EngineObjects, AssetReference and AssetReferences.
template<class T, class Commands>
void InitializeScriptingTraitsFromCommands(TransferFunctionScriptingTraits& traits)
{
    AddCommonScriptingTraitsRows<Commands>(traits, GetSerializationScriptingClasses());
    InitializeCommonScriptingTraitsMembers<T>(traits);
    traits.managedReference.transferSingle = &Commands::ManagedReference;
    traits.engineObject.transferSingle = &Commands::EngineObject;
    traits.engineObject.transferArrayElement = &Commands::EngineObjects;
    traits.assetReference.transferSingle = &Commands::AssetReference;
    traits.assetReference.transferArrayElement = &Commands::AssetReferences;
}

// ---- the entry point ---------------------------------------------------------

// Logs that a kind has no traits, so no queue can be built for the class.
void ReportMissingScriptingTraits(uint8_t transferType, ScriptingClassPtr klass);

// The queue of klass for the kind of transfer: the cached one (through
// slot when given), else one built into temporary. Null, with an error
// logged, when the kind has no traits or there is no class.
template<class T>
const dynamic_array<SerializationCommand>* FetchScriptingCommandQueue(T& transfer, ScriptingClassPtr klass, SerializationCache::DataSlot* slot,
                                                                      SerializationCommandQueueBuilder& temporary)
{
    const TransferRequestSignature signature = ScriptingTransferKind<T>::Signature(transfer);
    SerializationCache::DataSlot localSlot;
    SerializationCache::Data* data = SerializationCache::FetchData(klass, slot != nullptr ? *slot : localSlot);
    const dynamic_array<SerializationCommand>* queue = SerializationCache::FetchCommands(data, signature);
    if (queue != nullptr)
        return queue;
    const TransferFunctionScriptingTraits* traits = GetScriptingTraitsForTransferType(signature.transferType);
    if (traits == nullptr || klass == nullptr)
    {
        ReportMissingScriptingTraits(signature.transferType, klass);
        return nullptr;
    }
    AllowNameConversions* noConversions = nullptr;
    BuildRootSerializationCommandQueue(klass, signature, *traits, temporary, noConversions);
    return &temporary.commands;
}

// The fields of one object of a managed-references block: its class's
// whole queue, callbacks included, run inside the registry of the object
// being transferred (no registry of its own).
template<class T>
void TransferReferencedObjectFields(T& transfer, ScriptingObjectPtr object, ScriptingClassPtr klass)
{
    SerializationCommandQueueBuilder temporary;
    const dynamic_array<SerializationCommand>* queue = FetchScriptingCommandQueue(transfer, klass, nullptr, temporary);
    if (queue == nullptr)
        return;
    SerializationCommandProvider provider(queue->data(), static_cast<int32_t>(queue->size()));
    ExecuteSerializationCommands(provider, transfer, GeneralMonoObject::Object(object, klass));
}

// Runs the object's queue for the kind. With a slot (a script class's own
// record) the class's Data is fetched once per cache generation; without
// one the global cache is asked on every call. A class without a cached
// queue for the signature gets a temporary one. After the fields the
// managed-references block is transferred when references were met; the
// object's own OnAfterDeserialize runs last, after the references are in
// place. A kind without traits logs an error and transfers nothing.
template<class T>
void TransferScriptingObject(T& transfer, ScriptingObjectPtr instance, ScriptingClassPtr klass, SerializationCache::DataSlot* slot = nullptr)
{
    typedef ScriptingTransferKind<T> Kind;
    SerializationCommandQueueBuilder temporary;
    const dynamic_array<SerializationCommand>* queue = FetchScriptingCommandQueue(transfer, klass, slot, temporary);
    if (queue == nullptr)
        return;

    ManagedReferencesRegistry registry(&transfer);
    const SerializationCommand* commands = queue->data();
    int32_t count = static_cast<int32_t>(queue->size());
    const bool holdBack = count > 0 && commands[count - 1].commandType == kInvokeAfterDeserialize &&
                          commands[count - 1].arguments.declaringClass == klass;
    SerializationCommandProvider provider(commands, holdBack ? count - 1 : count);
    ExecuteSerializationCommands(provider, transfer, GeneralMonoObject::Object(instance, klass));
    if (registry.HasReferences())
        Kind::TransferRegistry(transfer, registry);
    if (holdBack)
    {
        SerializationCommandProvider last(commands + count - 1, 1);
        ExecuteSerializationCommands(last, transfer, GeneralMonoObject::Object(instance, klass));
    }
}
