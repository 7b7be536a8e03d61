/*
 * Writes script fields as JSON: the commands turn a field's memory into a native value and pass it
 * to JSONWrite under the field's name and meta flags. Managed references are written as ids only,
 * and registering them collects the objects in the ManagedReferencesRegistry. TransferRegistry
 * then writes those objects as the "references" block, so it has to run after the fields.
 * Collections of nested objects are walked in place through a small container adaptor.
 */
#include "Modules/JSONSerialize/Scripting/JSONScriptingValues.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/ScriptingClassConverter.h"
#include "Runtime/Scripting/ScriptingObjectWrapper.h"

using namespace JSONScriptingDetail;

namespace
{
    // A null array and a zero or negative length all count as empty, so callers write an empty
    // collection and never index into the array.
    int32_t LengthForWriting(const ArrayInfo& info) { return info.array != nullptr && info.length > 0 ? info.length : 0; }

    // Every character, embedded NULs included (written as \u0000).
    core::string TextOf(ScriptingStringPtr string) { return scripting_cpp_string_for(string); }

    // The count values at address as a native array: viewed in place when
    // they are aligned for N (the writer only reads them), else copied.
    template<class N>
    void AssignView(dynamic_array<N>& view, const uint8_t* address, size_t count)
    {
        // Reading an N through a misaligned pointer is undefined behaviour, hence the copy. For an
        // 8-byte alignment, address 0x1008 is viewed and 0x1004 is copied.
        if (reinterpret_cast<uintptr_t>(address) % alignof(N) == 0)
        {
            // The view does not own this memory and is valid only while the storage stays in
            // place. Each caller uses it for a single Transfer call and then lets it go.
            N* first = reinterpret_cast<N*>(const_cast<uint8_t*>(address));
            view.assign_external(first, first + count);
        }
        else
        {
            view.resize_uninitialized(count);
            std::memcpy(static_cast<void*>(view.data()), address, count * sizeof(N));
        }
    }

    // The commands are static and keep no state: the field comes from arguments, the instance or
    // array and the transfer from info. Apart from unsupported rows, a missing instance or null
    // value still writes the field, with a default in its place.
    struct WriteCommands
    {
        template<V v>
        static void Single(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
        {
            JSONWrite& transfer = info.Transfer<JSONWrite>();
            const uint8_t* address = AddressOf(arguments, info);
            using Row = ValueOf<v>;
            using N = typename Row::Native;
            if constexpr (Row::kForm == Form::Plain)
            {
                // Without an instance this initial value is what gets written, 0 for an Int32
                // field. The copy below takes sizeof(N) bytes whatever the script type's size is,
                // so it relies on DropMismatchedRows having removed value types of another size.
                N value{};
                if (address != nullptr)
                    std::memcpy(static_cast<void*>(&value), address, sizeof(N));
                transfer.Transfer(value, arguments.fieldInfo.fieldName, arguments.fieldInfo.metaFlags);
            }
            else if constexpr (Row::kForm == Form::String)
            {
                // A missing instance takes the same path as a null string field.
                core::string text = TextOf(address != nullptr ? *reinterpret_cast<const ScriptingStringPtr*>(address) : nullptr);
                transfer.Transfer(text, arguments.fieldInfo.fieldName, arguments.fieldInfo.metaFlags);
            }
            else if constexpr (Row::kForm == Form::Native)
            {
                // A null wrapper writes the default value.
                N value;
                // Either the wrapper or the native pointer stored in it can be null; both cases
                // leave value as constructed.
                if (address != nullptr)
                    if (const N* native = NativeOf<N>(*reinterpret_cast<const ScriptingObjectPtr*>(address)))
                        value = *native;
                transfer.Transfer(value, arguments.fieldInfo.fieldName, arguments.fieldInfo.metaFlags);
            }
            else
                ReportUnsupported(arguments);
        }

        template<V v>
        static void Element(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
        {
            JSONWrite& transfer = info.Transfer<JSONWrite>();
            // arrayInfo itself must be set for the array commands; only the array it describes may
            // be null.
            const ArrayInfo& array = *info.arrayInfo;
            const int32_t count = LengthForWriting(array);
            using Row = ValueOf<v>;
            using N = typename Row::Native;
            if constexpr (Row::kForm == Form::Unsupported)
                ReportUnsupported(arguments);
            else if constexpr (Row::kForm == Form::Plain)
            {
                // The script array's own storage, viewed in place.
                dynamic_array<N> view(kMemTempAlloc);
                // Without this test a null or empty array would be asked for the address of its
                // element 0. The view simply stays empty instead.
                if (count > 0)
                    AssignView(view, ElementAddress(array.array, 0, sizeof(N)), size_t(count));
                transfer.Transfer(view, arguments.fieldInfo.fieldName, arguments.fieldInfo.metaFlags);
            }
            else
            {
                // Strings and wrapped natives are held by reference in the script array, so they
                // cannot be viewed as a run of N and are gathered one by one.
                dynamic_array<N> buffer(size_t(count), kMemTempAlloc);
                if constexpr (Row::kForm == Form::String)
                {
                    for (int32_t i = 0; i < count; ++i)
                        buffer[i] = TextOf(*Scripting::GetScriptingArrayStringElementImpl(array.array, i));
                }
                else
                {
                    // A null wrapper leaves its slot as the buffer constructed it, so the elements
                    // after it keep their positions.
                    for (int32_t i = 0; i < count; ++i)
                        if (const N* native = NativeOf<N>(*Scripting::GetScriptingArrayObjectElementImpl(array.array, i)))
                            buffer[i] = *native;
                }
                transfer.Transfer(buffer, arguments.fieldInfo.fieldName, arguments.fieldInfo.metaFlags);
            }
        }

        template<V v>
        static void FixedBuffer(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
        {
            using N = typename ValueOf<v>::Native;
            const uint8_t* address = AddressOf(arguments, info);
            // The element count is not stored but derived from the size of elementClass: 32 bytes
            // of int32_t give 8 elements. Without an instance the count is 0 and an empty array is
            // written.
            const size_t count = address != nullptr ? size_t(scripting_class_value_size(arguments.fieldInfo.elementClass)) / sizeof(N) : 0;
            dynamic_array<N> buffer(kMemTempAlloc);
            if (count > 0)
                AssignView(buffer, address, count);
            info.Transfer<JSONWrite>().Transfer(buffer, arguments.fieldInfo.fieldName, arguments.fieldInfo.metaFlags);
        }

        static void EngineObject(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
        {
            // Only the instance ID is written, never the object's contents. It stays 0 when there
            // is no instance.
            ReferenceID reference;
            if (info.instance.data != nullptr)
                reference.id = Scripting::GetInstanceIDFor(info.instance.GetValueOfField(arguments.fieldInfo.fieldOffset));
            info.Transfer<JSONWrite>().Transfer(reference, arguments.fieldInfo.fieldName, arguments.fieldInfo.metaFlags);
        }
        static void EngineObjects(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
        {
            const ArrayInfo& array = *info.arrayInfo;
            const int32_t count = LengthForWriting(array);
            dynamic_array<ReferenceID> buffer(size_t(count), kMemTempAlloc);
            for (int32_t i = 0; i < count; ++i)
                buffer[i].id = Scripting::GetInstanceIDFor(*Scripting::GetScriptingArrayObjectElementImpl(array.array, i));
            info.Transfer<JSONWrite>().Transfer(buffer, arguments.fieldInfo.fieldName, arguments.fieldInfo.metaFlags);
        }
        static void AssetReference(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
        {
            ReferenceID reference;
            // The first four bytes of the field are taken as the ID.
            if (const uint8_t* address = AddressOf(arguments, info))
                std::memcpy(&reference.id, address, sizeof(int32_t));
            info.Transfer<JSONWrite>().Transfer(reference, arguments.fieldInfo.fieldName, arguments.fieldInfo.metaFlags);
        }
        static void AssetReferences(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
        {
            const ArrayInfo& array = *info.arrayInfo;
            // The ID is the first four bytes of each element, but the stride is the element's full
            // size: with 8-byte elements, element 3 starts at byte 24. A stride below 4 would make
            // the last copy run past the array, so such an array is written as empty.
            const int32_t elementSize = scripting_array_element_size(arguments.fieldInfo.elementClass);
            const int32_t count = elementSize >= 4 ? LengthForWriting(array) : 0;
            dynamic_array<ReferenceID> buffer(size_t(count), kMemTempAlloc);
            for (int32_t i = 0; i < count; ++i)
                std::memcpy(&buffer[i].id, ElementAddress(array.array, i, elementSize), sizeof(int32_t));
            info.Transfer<JSONWrite>().Transfer(buffer, arguments.fieldInfo.fieldName, arguments.fieldInfo.metaFlags);
        }
        // {"id": id}: the referenced object (null included) gets its id from
        // the registry and is written once, in the block after the fields.
        static void ManagedReference(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
        {
            JSONWrite& transfer = info.Transfer<JSONWrite>();
            ManagedReferenceID reference;
            // Without a registry for this transfer the id stays kNoReference, which is written as
            // -1.
            if (ManagedReferencesRegistry* registry = ManagedReferencesRegistry::For(&transfer))
            {
                registry->SetHasReferences();
                // An object or null that is already registered gets its earlier id back, so two
                // null fields both write id 0 and share one entry.
                reference.id = registry->RegisterReference(info.instance.data != nullptr ? info.instance.GetValueOfField(arguments.fieldInfo.fieldOffset)
                                                                                         : nullptr);
            }
            transfer.Transfer(reference, arguments.fieldInfo.fieldName, arguments.fieldInfo.metaFlags);
        }
    };

    // The object part of a block entry: the referenced object's fields, or
    // an empty object for a null entry and the end entry.
    struct ReferencedObjectData
    {
        ScriptingObjectPtr object;
        // The class of the object itself rather than the declared type of the field that refers to
        // it, so that fields of a derived class are written too.
        ScriptingClassPtr klass;
        static const char* GetTypeString() { return "ReferencedObjectData"; }
        void Transfer(JSONWrite& transfer)
        {
            // These fields can hold managed references of their own, whose commands register
            // further objects while the block is being written.
            if (object != nullptr)
                TransferReferencedObjectFields(transfer, object, klass);
        }
    };

    struct ReferencedObject
    {
        ScriptingClassConverter type;
        ReferencedObjectData data;
        static const char* GetTypeString() { return "ReferencedObject"; }
        void Transfer(JSONWrite& transfer)
        {
            // The type goes first, so the text names the class before the fields that depend on
            // it.
            transfer.Transfer(type, "type");
            transfer.Transfer(data, "data");
        }
    };

    // "version", one member per registered object named by its id in eight
    // hexadecimal digits, then the end entry under the next name.
    struct RegistryBlock
    {
        ManagedReferencesRegistry& registry;
        static const char* GetTypeString() { return "ManagedReferencesRegistry"; }
        void Transfer(JSONWrite& transfer)
        {
            transfer.Transfer(registry.Version(), "version");
            // The one entry is reused for every index, so both type and data have to be assigned
            // before each Transfer; a leftover part would end up under the wrong id.
            ReferencedObject entry;
            // Writing an entry may register more objects: the count is read anew.
            uint32_t index = 0;
            // If only entry 0 leads to some object, that object is registered as id 1 while entry
            // 0 is written. A count taken before the loop would leave id 1 without an entry.
            // Cycles still end, because a known object adds nothing to the count.
            for (; index < registry.GetObjectCount(); ++index)
            {
                ScriptingObjectPtr object = registry.GetObject(index);
                ScriptingClassPtr klass = object != nullptr ? scripting_object_get_class(object) : nullptr;
                // An object no reader would create (a string, a delegate, an
                // engine object) is written as a null entry.
                if (!ManagedReferencesRegistry::IsReferenceableClass(klass))
                {
                    // The entry is emptied rather than skipped, because fields already written
                    // hold its id and a gap in the names ends the block for a reader.
                    object = nullptr;
                    klass = nullptr;
                }
                entry.type.ToNative(klass);
                entry.data = ReferencedObjectData{object, klass};
                transfer.Transfer(entry, ReferencedObjectName(index).text);
            }
            // index now equals the object count, so the end entry takes the first unused name: ids
            // 0 to 17 are followed by 00000012. Its type is what tells it apart from a null entry.
            entry.type.ToNative(kEndOfTypeListClass);
            entry.data = ReferencedObjectData{nullptr, nullptr};
            transfer.Transfer(entry, ReferencedObjectName(index).text);
        }
    };

    // The elements of a collection of nested objects as a container the
    // writer walks: each element is an object of its class's commands.
    class NestedObjectElements
    {
    public:
        // Stands for one element by owner and index alone; the managed object is reached only when
        // Transfer runs, so the adaptor copies no elements.
        struct Element
        {
            NestedObjectElements* owner = nullptr;
            int32_t index = 0;
            static const char* GetTypeString() { return "Generic Mono"; }
            void Transfer(JSONWrite& transfer) { TransferManagedObjectElement(transfer, owner->m_Elements, index); }
        };
        struct Iterator
        {
            Element element;
            // The reference points into the iterator itself, so it denotes the next element once
            // the iterator is advanced.
            Element& operator*() { return element; }
            Iterator& operator++()
            {
                ++element.index;
                return *this;
            }
            // Only the indices are compared, so both iterators must come from the same container.
            bool operator!=(const Iterator& other) const { return element.index != other.element.index; }
        };

        NestedObjectElements(ArrayOfManagedObjectsTransferer& elements) : m_Elements(elements) {}
        static const char* GetTypeString() { return "vector"; }
        void Transfer(JSONWrite& transfer) { transfer.TransferSTLStyleArray(*this); }
        // For a null array this is 0, which makes begin() equal end() and the walk take no step.
        size_t size() const { return size_t(LengthForWriting(*m_Elements.arrayInfo)); }
        Iterator begin() { return Iterator{Element{this, 0}}; }
        // Elements keep a pointer to this container, so it must stay where it is during the walk.
        Iterator end() { return Iterator{Element{this, int32_t(size())}}; }

    private:
        ArrayOfManagedObjectsTransferer& m_Elements;
    };
}

void ScriptingTransferKind<JSONWrite>::TransferArrayOfManagedObjects(JSONWrite& transfer, ArrayOfManagedObjectsTransferer& elements,
                                                                     const SerializationCommandArguments& arguments)
{
    // The container borrows elements and lives only for this call; Transfer calls back into it to
    // walk the array.
    NestedObjectElements container(elements);
    transfer.Transfer(container, arguments.fieldInfo.fieldName, arguments.fieldInfo.metaFlags);
}

void ScriptingTransferKind<JSONWrite>::TransferArrayOfManagedReferences(JSONWrite& transfer, ArrayOfManagedReferencesTransferer& elements,
                                                                        const SerializationCommandArguments& arguments)
{
    const ArrayInfo& array = *elements.arrayInfo;
    const int32_t count = LengthForWriting(array);
    ManagedReferencesRegistry* registry = ManagedReferencesRegistry::For(&transfer);
    dynamic_array<ManagedReferenceID> ids(size_t(count), kMemTempAlloc);
    // Only ids are gathered here, and the objects follow in the registry block. If a already has
    // id 0, the array a, null, b gives ids 0, 1 and 2. Without a registry each element stays at
    // -1.
    for (int32_t i = 0; i < count; ++i)
        if (registry != nullptr)
            ids[i].id = registry->RegisterReference(*Scripting::GetScriptingArrayObjectElementImpl(array.array, i));
    transfer.Transfer(ids, arguments.fieldInfo.fieldName, arguments.fieldInfo.metaFlags);
}

void ScriptingTransferKind<JSONWrite>::TransferRegistry(JSONWrite& transfer, ManagedReferencesRegistry& registry)
{
    // The block starts from what the fields have registered. A reference registered after this
    // call would have an id but no entry.
    RegistryBlock block{registry};
    transfer.Transfer(block, "references", kHideInEditorMask);
}

template<>
void InitializeTransferFunctionScriptingTraitsFor<JSONWrite>(TransferFunctionScriptingTraits& traits)
{
    // The table must be filled before it is filtered: DropMismatchedRows looks only at the rows
    // present when it runs.
    InitializeScriptingTraitsFromCommands<JSONWrite, WriteCommands>(traits);
    // ExpectedValueSizeOf recognises a row by comparing its function pointer with the Single
    // commands of WriteCommands, so it has to be given the same command type that filled the
    // table. With another type no row would match and none would be dropped.
    DropMismatchedRows(traits, &ExpectedValueSizeOf<WriteCommands>);
}
