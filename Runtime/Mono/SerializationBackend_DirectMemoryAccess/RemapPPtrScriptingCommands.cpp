/*
 * Passes the instance IDs held in script fields to a RemapPPtrTransfer and, when IsReadingPPtr is
 * true, writes the answers back. Single fields are handled directly by RemapCommands; arrays and
 * lists go through TransferRemapLinearCollection, which fetches the array and runs the element
 * command over it. Managed references are not remapped as IDs: their objects are collected in the
 * ManagedReferencesRegistry, and TransferRegistry visits the fields of the objects found there.
 * Meta flags are pushed around these calls, and each push needs its pop.
 */
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/RemapPPtrScriptingCommands.h"

#include "Runtime/Scripting/ScriptingBackend.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingObjectWrapper.h"

#include <cstring>

namespace
{
    using V = ScriptingFieldValue;

    // The functor's answer for one instance ID under the field's flags.
    void Remap(RemapPPtrTransfer& transfer, int32_t& instanceID, TransferMetaFlags flags)
    {
        // Empty flags are not pushed, so both tests must stay the same for push and pop to pair
        // up. The ID is changed in place, and the caller reads the answer from its own variable.
        if (flags != kNoTransferFlags)
            transfer.PushMetaFlag(flags);
        transfer.TransferInstanceID(instanceID);
        if (flags != kNoTransferFlags)
            transfer.PopMetaFlag();
    }

    // Value rows hold no instance ID, so Element and FixedBuffer do nothing and Single acts only
    // on the wrapped native classes. The empty bodies still have to exist, because the trait setup
    // takes a command for every row.
    struct RemapCommands
    {
        template<V v>
        static void Single(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
        {
            // Wrapped native values hold no reference, but a null field ends
            // up holding a default object, as reading and writing it back would.
            if constexpr (v == V::AnimationCurve || v == V::Gradient || v == V::RectOffset)
            {
                // A field that already holds a wrapper is left alone, as is a call without an
                // instance.
                if (info.instance.data == nullptr || info.instance.GetValueOfField(arguments.fieldInfo.fieldOffset) != nullptr)
                    return;
                ScriptingObjectPtr wrapper = scripting_object_new(arguments.fieldInfo.fieldClass);
                Scripting::RuntimeObjectInitLogException(wrapper);
                if (wrapper != nullptr)
                    info.instance.SetValueOnField(arguments.fieldInfo.fieldOffset, wrapper);
            }
        }
        template<V v>
        static void Element(const SerializationCommandArguments&, RuntimeSerializationCommandInfo&) {}
        template<V v>
        static void FixedBuffer(const SerializationCommandArguments&, RuntimeSerializationCommandInfo&) {}

        static void EngineObject(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
        {
            if (info.instance.data == nullptr)
                return;
            RemapPPtrTransfer& transfer = info.Transfer<RemapPPtrTransfer>();
            // The field holds a wrapper object, so its ID is looked up first and the answer is
            // turned back into a wrapper. On a write-back pass the field is set even if the ID did
            // not change.
            int32_t id = Scripting::GetInstanceIDFor(info.instance.GetValueOfField(arguments.fieldInfo.fieldOffset));
            Remap(transfer, id, arguments.fieldInfo.metaFlags);
            if (transfer.IsReadingPPtr())
                info.instance.SetValueOnField(arguments.fieldInfo.fieldOffset, Scripting::GetScriptingWrapperForInstanceID(id));
        }
        static void EngineObjects(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
        {
            RemapPPtrTransfer& transfer = info.Transfer<RemapPPtrTransfer>();
            const ArrayInfo& array = *info.arrayInfo;
            const TransferMetaFlags flags = arguments.fieldInfo.metaFlags;
            // The flags are pushed once around the whole loop, which is why the loop calls
            // TransferInstanceID itself and does not go through Remap.
            if (flags != kNoTransferFlags)
                transfer.PushMetaFlag(flags);
            // A field without a collection arrives with a null array. The loop is then skipped,
            // but the push and the pop still both run.
            for (int32_t i = 0; array.array != nullptr && i < array.length; ++i)
            {
                int32_t id = Scripting::GetInstanceIDFor(*Scripting::GetScriptingArrayObjectElementImpl(array.array, i));
                transfer.TransferInstanceID(id);
                if (transfer.IsReadingPPtr())
                    Scripting::SetScriptingArrayObjectElementImpl(array.array, i, Scripting::GetScriptingWrapperForInstanceID(id));
            }
            if (flags != kNoTransferFlags)
                transfer.PopMetaFlag();
        }
        static void AssetReference(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
        {
            if (info.instance.data == nullptr)
                return;
            // Here the field stores the ID itself in its first four bytes, with no wrapper to look
            // up. memcpy moves them without assuming anything about the type or alignment at that
            // address, and whatever follows those bytes in the field is left unchanged.
            uint8_t* address = info.instance.FieldAddress(arguments.fieldInfo.fieldOffset);
            int32_t id = 0;
            std::memcpy(&id, address, sizeof(id));
            RemapPPtrTransfer& transfer = info.Transfer<RemapPPtrTransfer>();
            Remap(transfer, id, arguments.fieldInfo.metaFlags);
            if (transfer.IsReadingPPtr())
                std::memcpy(address, &id, sizeof(id));
        }
        static void AssetReferences(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
        {
            RemapPPtrTransfer& transfer = info.Transfer<RemapPPtrTransfer>();
            const ArrayInfo& array = *info.arrayInfo;
            // The elements are values stored inline in the array, so their size is the step from
            // one ID to the next.
            const int32_t elementSize = scripting_array_element_size(arguments.fieldInfo.elementClass);
            const TransferMetaFlags flags = arguments.fieldInfo.metaFlags;
            if (flags != kNoTransferFlags)
                transfer.PushMetaFlag(flags);
            // The size test keeps the four-byte copy within one element. With 16-byte elements,
            // element 2 starts 32 bytes into the data and its first four bytes are the ID.
            for (int32_t i = 0; array.array != nullptr && elementSize >= 4 && i < array.length; ++i)
            {
                uint8_t* address = static_cast<uint8_t*>(scripting_array_element_ptr(array.array, i, elementSize));
                int32_t id = 0;
                std::memcpy(&id, address, sizeof(id));
                transfer.TransferInstanceID(id);
                if (transfer.IsReadingPPtr())
                    std::memcpy(address, &id, sizeof(id));
            }
            if (flags != kNoTransferFlags)
                transfer.PopMetaFlag();
        }
        static void ManagedReference(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
        {
            RemapPPtrTransfer& transfer = info.Transfer<RemapPPtrTransfer>();
            ManagedReferencesRegistry* registry = ManagedReferencesRegistry::For(&transfer);
            if (registry == nullptr)
                return;
            // Only the registration happens here: the field is not changed and the object's own
            // fields are not visited yet. Going through the registry means that an object held by
            // two such fields gets one entry and is visited once.
            registry->SetHasReferences();
            // A missing instance registers null just as a null field does; TransferRegistry passes
            // over that entry.
            registry->RegisterReference(info.instance.data != nullptr ? info.instance.GetValueOfField(arguments.fieldInfo.fieldOffset) : nullptr);
        }
    };
}

namespace
{
    // Arrays and lists. A field without a collection is visited as an empty
    // array of its element type; the array is stored back only when the
    // remapper writes back, so a write-back pass leaves every collection
    // field holding an array (an empty one where it was null), and a
    // visit-only pass changes no field.
    void TransferRemapLinearCollection(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
    {
        const RemapPPtrTransfer& transfer = info.Transfer<RemapPPtrTransfer>();
        LinearCollectionField collection(info.instance, arguments.fieldInfo);
        ArrayInfo array;
        // Without an instance nothing is fetched, and the element command sees a default
        // ArrayInfo.
        if (info.instance.data != nullptr)
            array = collection.GetArray();
        if (array.length == -1 && info.instance.data != nullptr && collection.GetElementClass() != nullptr)
        {
            ScriptingClassPtr elementClass = collection.GetElementClass();
            array.array = scripting_array_new(elementClass, scripting_array_element_size(elementClass), 0);
            // A length of -1 stands for no collection. If the empty array could not be created the
            // length stays -1, and the test before SetArray then leaves the field as it was.
            array.length = array.array != nullptr ? 0 : -1;
        }
        // The element command gets a copy of info, so the caller's arrayInfo is not disturbed. The
        // copy points at the local array and is valid only during this call.
        RuntimeSerializationCommandInfo elementInfo = info;
        elementInfo.arrayInfo = &array;
        arguments.fieldInfo.elementCommand(arguments, elementInfo);
        if (transfer.IsReadingPPtr() && array.length != -1 && info.instance.data != nullptr)
            collection.SetArray(array);
    }
}

template<>
void InitializeTransferFunctionScriptingTraitsFor<RemapPPtrTransfer>(TransferFunctionScriptingTraits& traits)
{
    InitializeScriptingTraitsFromCommands<RemapPPtrTransfer, RemapCommands>(traits);
    // Assigned after the general setup so that this function is the one that stays in the traits.
    traits.transferLinearCollection = &TransferRemapLinearCollection;
}

void AddRemapPPtrScriptingTraitsToCache()
{
    CreateAndAddScriptingTraitsToCache(kTransferTypeRemapPPtr, &InitializeTransferFunctionScriptingTraitsFor<RemapPPtrTransfer>);
}

void ScriptingTransferKind<RemapPPtrTransfer>::TransferArrayOfManagedObjects(RemapPPtrTransfer& transfer, ArrayOfManagedObjectsTransferer& elements,
                                                                             const SerializationCommandArguments& arguments)
{
    const TransferMetaFlags flags = arguments.fieldInfo.metaFlags;
    if (flags != kNoTransferFlags)
        transfer.PushMetaFlag(flags);
    // Elements are visited in place, one by one, all under the flags of the array field. A null or
    // empty array visits nothing.
    for (int32_t i = 0; elements.arrayInfo->array != nullptr && i < elements.size(); ++i)
        TransferManagedObjectElement(transfer, elements, i);
    if (flags != kNoTransferFlags)
        transfer.PopMetaFlag();
}

void ScriptingTransferKind<RemapPPtrTransfer>::TransferArrayOfManagedReferences(RemapPPtrTransfer& transfer, ArrayOfManagedReferencesTransferer& elements,
                                                                                const SerializationCommandArguments&)
{
    ManagedReferencesRegistry* registry = ManagedReferencesRegistry::For(&transfer);
    const ArrayInfo& array = *elements.arrayInfo;
    for (int32_t i = 0; registry != nullptr && array.array != nullptr && i < array.length; ++i)
        registry->RegisterReference(*Scripting::GetScriptingArrayObjectElementImpl(array.array, i));
}

void ScriptingTransferKind<RemapPPtrTransfer>::TransferRegistry(RemapPPtrTransfer& transfer, ManagedReferencesRegistry& registry)
{
    constexpr TransferMetaFlags kRegistryMetaFlags = static_cast<TransferMetaFlags>(1);
    // Pushed before the loop so that the callback, which is given GetMetaFlags, and the fields of
    // each object are both handled under this flag. The table must already hold the objects
    // registered by the fields, so this runs after their commands.
    transfer.PushMetaFlag(kRegistryMetaFlags);
    // Visiting an object may register more: the count is read anew, and
    // each object, registered once, is visited once.
    for (size_t i = 0; i < registry.GetObjectCount(); ++i)
    {
        // If object 0 leads to a new object, that one is appended as entry 1 and reached on the
        // next pass. Objects that refer to each other do not loop forever, because registering a
        // known object returns its old id and adds no entry.
        ScriptingObjectPtr object = registry.GetObject(i);
        // The callback hears of every non-null object, including one whose class the test below
        // refuses. A null entry gives a null class, which IsReferenceableClass answers with false,
        // so no fields are visited for it.
        if (object != nullptr)
            if (ManagedObjectCallback* callback = transfer.GetManagedObjectCallback())
                callback->VisitManagedObject(object, transfer.GetMetaFlags());
        ScriptingClassPtr klass = object != nullptr ? scripting_object_get_class(object) : nullptr;
        // Only objects a managed reference may hold have fields to visit.
        if (ManagedReferencesRegistry::IsReferenceableClass(klass))
            TransferReferencedObjectFields(transfer, object, klass);
    }
    transfer.PopMetaFlag();
}
