#include "Modules/JSONSerialize/Scripting/JSONScriptingValues.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/ScriptingClassConverter.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingObjectWrapper.h"

#include <type_traits>

using namespace JSONScriptingDetail;

namespace
{
    // A collection whose length changes gets a new array; {null, 0} stays a
    // null array only when nothing was read.
    void EnsureLength(ArrayInfo& info, ScriptingClassPtr elementClass, int32_t count)
    {
        if (info.array != nullptr && info.length == count)
            return;
        info.array = scripting_array_new(elementClass, scripting_array_element_size(elementClass), static_cast<uintptr_t>(count));
        info.length = info.array != nullptr ? count : -1;
    }

    ScriptingObjectPtr NewWrapper(ScriptingClassPtr klass)
    {
        ScriptingObjectPtr wrapper = scripting_object_new(klass);
        Scripting::RuntimeObjectInitLogException(wrapper);
        return wrapper;
    }

    // The wrapper of the object an instance ID names, null unless the object
    // is of the field's class: a reference field never holds another class.
    ScriptingObjectPtr WrapperOfClass(int32_t instanceID, ScriptingClassPtr fieldClass)
    {
        if (instanceID == 0)
            return nullptr;
        ScriptingObjectPtr wrapper = Scripting::GetScriptingWrapperForInstanceID(instanceID);
        if (wrapper == nullptr || fieldClass == nullptr)
            return wrapper;
        ScriptingClassPtr klass = scripting_object_get_class(wrapper);
        return klass == fieldClass || scripting_class_is_subclass_of(klass, fieldClass) ? wrapper : nullptr;
    }

    // A member read into a fresh native buffer: found, and the buffer.
    template<class N>
    bool ReadBuffer(JSONRead& transfer, const SerializationCommandArguments& arguments, dynamic_array<N>& buffer)
    {
        return transfer.Transfer(buffer, arguments.fieldInfo.fieldName, arguments.fieldInfo.metaFlags);
    }

    struct ReadCommands
    {
        template<V v>
        static void Single(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
        {
            JSONRead& transfer = info.Transfer<JSONRead>();
            uint8_t* address = AddressOf(arguments, info);
            using Row = ValueOf<v>;
            using N = typename Row::Native;
            if constexpr (Row::kForm == Form::Plain)
            {
                // Read over the field's value, so missing members keep its parts
                // (through a copy: script fields need not meet N's alignment).
                N value{};
                if (address != nullptr)
                    std::memcpy(static_cast<void*>(&value), address, sizeof(N));
                if (transfer.Transfer(value, arguments.fieldInfo.fieldName, arguments.fieldInfo.metaFlags) && address != nullptr)
                    std::memcpy(address, static_cast<const void*>(&value), sizeof(N));
            }
            else if constexpr (Row::kForm == Form::String)
            {
                core::string text(kMemTempAlloc);
                if (transfer.Transfer(text, arguments.fieldInfo.fieldName, arguments.fieldInfo.metaFlags) && address != nullptr)
                    info.instance.SetValueOnField(arguments.fieldInfo.fieldOffset,
                                                  reinterpret_cast<ScriptingObjectPtr>(scripting_string_new(text.c_str(), uint32_t(text.size()))));
            }
            else if constexpr (Row::kForm == Form::Native)
            {
                N value;
                if (!transfer.Transfer(value, arguments.fieldInfo.fieldName, arguments.fieldInfo.metaFlags) || address == nullptr)
                    return;
                ScriptingObjectPtr wrapper = info.instance.GetValueOfField(arguments.fieldInfo.fieldOffset);
                if (wrapper == nullptr)
                {
                    wrapper = NewWrapper(arguments.fieldInfo.fieldClass);
                    info.instance.SetValueOnField(arguments.fieldInfo.fieldOffset, wrapper);
                }
                if (N* native = NativeOf<N>(wrapper))
                    *native = value;
            }
            else
                ReportUnsupported(arguments);
        }

        template<V v>
        static void Element(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
        {
            JSONRead& transfer = info.Transfer<JSONRead>();
            ArrayInfo& array = *info.arrayInfo;
            ScriptingClassPtr elementClass = arguments.fieldInfo.elementClass;
            using Row = ValueOf<v>;
            using N = typename Row::Native;
            if constexpr (Row::kForm == Form::Unsupported)
                ReportUnsupported(arguments);
            else
            {
                dynamic_array<N> buffer(kMemTempAlloc);
                if (!ReadBuffer(transfer, arguments, buffer))
                    return;
                const int32_t count = static_cast<int32_t>(buffer.size());
                EnsureLength(array, elementClass, count);
                if (array.array == nullptr || count == 0)
                    return;
                if constexpr (Row::kForm == Form::Plain)
                    std::memcpy(ElementAddress(array.array, 0, sizeof(N)), static_cast<const void*>(buffer.data()), sizeof(N) * size_t(count));
                else if constexpr (Row::kForm == Form::String)
                {
                    for (int32_t i = 0; i < count; ++i)
                        Scripting::SetScriptingArrayObjectElementImpl(
                            array.array, i,
                            reinterpret_cast<ScriptingObjectPtr>(scripting_string_new(buffer[i].c_str(), uint32_t(buffer[i].size()))));
                }
                else
                {
                    for (int32_t i = 0; i < count; ++i)
                    {
                        ScriptingObjectPtr wrapper = *Scripting::GetScriptingArrayObjectElementImpl(array.array, i);
                        if (wrapper == nullptr)
                        {
                            wrapper = NewWrapper(elementClass);
                            Scripting::SetScriptingArrayObjectElementImpl(array.array, i, wrapper);
                        }
                        if (N* native = NativeOf<N>(wrapper))
                            *native = buffer[i];
                    }
                }
            }
        }

        template<V v>
        static void FixedBuffer(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
        {
            using N = typename ValueOf<v>::Native;
            dynamic_array<N> buffer(kMemTempAlloc);
            uint8_t* address = AddressOf(arguments, info);
            if (!ReadBuffer(info.Transfer<JSONRead>(), arguments, buffer) || address == nullptr)
                return;
            const size_t capacity = size_t(scripting_class_value_size(arguments.fieldInfo.elementClass)) / sizeof(N);
            const size_t count = buffer.size() < capacity ? buffer.size() : capacity;
            if (count > 0)
                std::memcpy(address, buffer.data(), count * sizeof(N));
        }

        static void EngineObject(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
        {
            ReferenceID reference;
            if (info.Transfer<JSONRead>().Transfer(reference, arguments.fieldInfo.fieldName, arguments.fieldInfo.metaFlags) &&
                info.instance.data != nullptr)
                info.instance.SetValueOnField(arguments.fieldInfo.fieldOffset, WrapperOfClass(reference.id, arguments.fieldInfo.fieldClass));
        }
        static void EngineObjects(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
        {
            dynamic_array<ReferenceID> buffer(kMemTempAlloc);
            if (!ReadBuffer(info.Transfer<JSONRead>(), arguments, buffer))
                return;
            const int32_t count = static_cast<int32_t>(buffer.size());
            ArrayInfo& array = *info.arrayInfo;
            EnsureLength(array, arguments.fieldInfo.elementClass, count);
            for (int32_t i = 0; array.array != nullptr && i < count; ++i)
                Scripting::SetScriptingArrayObjectElementImpl(array.array, i, WrapperOfClass(buffer[i].id, arguments.fieldInfo.elementClass));
        }
        static void AssetReference(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
        {
            ReferenceID reference;
            uint8_t* address = AddressOf(arguments, info);
            if (info.Transfer<JSONRead>().Transfer(reference, arguments.fieldInfo.fieldName, arguments.fieldInfo.metaFlags) && address != nullptr)
                std::memcpy(address, &reference.id, sizeof(int32_t));
        }
        static void AssetReferences(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
        {
            dynamic_array<ReferenceID> buffer(kMemTempAlloc);
            if (!ReadBuffer(info.Transfer<JSONRead>(), arguments, buffer))
                return;
            ScriptingClassPtr elementClass = arguments.fieldInfo.elementClass;
            const int32_t count = static_cast<int32_t>(buffer.size());
            ArrayInfo& array = *info.arrayInfo;
            EnsureLength(array, elementClass, count);
            const int32_t elementSize = scripting_array_element_size(elementClass);
            for (int32_t i = 0; array.array != nullptr && elementSize >= 4 && i < count; ++i)
                std::memcpy(ElementAddress(array.array, i, elementSize), &buffer[i].id, sizeof(int32_t));
        }
        // {"id": n}: where the object of id n goes once the block is read;
        // -1 or no "id" leaves the field as it is.
        static void ManagedReference(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
        {
            JSONRead& transfer = info.Transfer<JSONRead>();
            ManagedReferencesRegistry* registry = ManagedReferencesRegistry::For(&transfer);
            if (registry != nullptr)
                registry->LockGarbageCollector();
            ManagedReferenceID reference;
            if (transfer.Transfer(reference, arguments.fieldInfo.fieldName, arguments.fieldInfo.metaFlags) && registry != nullptr)
                registry->RegisterFixupRequest(reference.id, info.instance, arguments.fieldInfo.fieldOffset, arguments.fieldInfo.fieldClass);
        }
    };

    // The elements of a collection of nested objects as a container the
    // reader fills: resizing replaces the array, each element runs the
    // element class's commands over its member object.
    class NestedObjectElements
    {
    public:
        struct Element
        {
            NestedObjectElements* owner = nullptr;
            int32_t index = 0;
            static const char* GetTypeString() { return "Generic Mono"; }
            void Transfer(JSONRead& transfer) { owner->TransferElement(transfer, index); }
        };
        typedef Element value_type;

        explicit NestedObjectElements(ArrayOfManagedObjectsTransferer& elements) : m_Elements(elements) { m_Current.owner = this; }
        static const char* GetTypeString() { return "vector"; }
        void Transfer(JSONRead& transfer) { transfer.TransferSTLStyleArray(*this); }
        void resize(size_t count) { m_Elements.Resize(static_cast<int32_t>(count)); }
        Element& operator[](size_t index)
        {
            m_Current.index = static_cast<int32_t>(index);
            return m_Current;
        }

    private:
        void TransferElement(JSONRead& transfer, int32_t index)
        {
            if (m_Elements.arrayInfo->array != nullptr && index < m_Elements.size())
                TransferManagedObjectElement(transfer, m_Elements, index);
        }
        ArrayOfManagedObjectsTransferer& m_Elements;
        Element m_Current;
    };

    // The elements of a collection of managed references as a container the
    // reader fills: a different count replaces the array by one of null
    // references; each element's "id" (0 or more) asks for a fix-up.
    class ManagedReferenceElements
    {
    public:
        struct Element
        {
            ManagedReferenceElements* owner = nullptr;
            int32_t index = 0;
            static const char* GetTypeString() { return "managedRefArrayItem"; }
            void Transfer(JSONRead& transfer)
            {
                ManagedReferenceID reference;
                reference.Transfer(transfer);
                owner->Register(reference.id, index);
            }
        };
        typedef Element value_type;

        ManagedReferenceElements(ArrayOfManagedReferencesTransferer& elements, ManagedReferencesRegistry* registry)
            : m_Elements(elements), m_Registry(registry)
        {
            m_Current.owner = this;
        }
        static const char* GetTypeString() { return "Array"; }
        void Transfer(JSONRead& transfer) { transfer.TransferSTLStyleArray(*this); }
        void resize(size_t count) { m_Elements.Resize(static_cast<int32_t>(count)); }
        Element& operator[](size_t index)
        {
            m_Current.index = static_cast<int32_t>(index);
            return m_Current;
        }

    private:
        void Register(int32_t id, int32_t index)
        {
            if (m_Registry != nullptr && m_Elements.arrayInfo->array != nullptr && index < m_Elements.size())
                m_Registry->RegisterFixupRequest(id, m_Elements.arrayInfo->array, uint64_t(index), m_Elements.elementClass);
        }
        ArrayOfManagedReferencesTransferer& m_Elements;
        ManagedReferencesRegistry* m_Registry;
        Element m_Current;
    };

    // The "data" of an entry: a new object of the class (no constructor
    // runs), its fields read from the member's object.
    struct ReferencedObjectData
    {
        ScriptingClassPtr klass;
        ScriptingObjectPtr object = nullptr;
        void Transfer(JSONRead& transfer)
        {
            object = scripting_object_new(klass);
            if (object != nullptr)
                TransferReferencedObjectFields(transfer, object, klass);
        }
    };

    // One entry: its stored type, and the object made from its data.
    struct ReferencedObject
    {
        ScriptingObjectPtr object = nullptr;
        bool isEnd = false;
        bool unresolved = false;
        static const char* GetTypeString() { return "ReferencedObject"; }
        void Transfer(JSONRead& transfer)
        {
            ScriptingClassConverter type;
            transfer.Transfer(type, "type");
            ScriptingClassPtr klass = type.ToManaged();
            if (klass == kEndOfTypeListClass)
            {
                isEnd = true;
                return;
            }
            if (klass == nullptr && !type.className.empty())
            {
                unresolved = true;
                return;
            }
            // A class whose objects no writer stores (a value type, an
            // abstract class, a string) gives a null entry.
            if (!ManagedReferencesRegistry::IsReferenceableClass(klass))
                return;
            ReferencedObjectData data{klass};
            // The object's members are looked up under its class's former names.
            if (transfer.TransferWithTypeName(data, "data", scripting_class_get_name(klass), kNoTransferFlags))
                object = data.object;
        }
    };

    // The value of an entry name ("0000000A"): eight upper-case
    // hexadecimal digits, exactly as ReferencedObjectName writes them; any
    // other name is no entry.
    bool ParseEntryName(const char* name, size_t length, uint32_t& index)
    {
        if (length != 8)
            return false;
        uint32_t value = 0;
        for (size_t i = 0; i < length; ++i)
        {
            const char c = name[i];
            uint32_t digit;
            if (c >= '0' && c <= '9')
                digit = uint32_t(c - '0');
            else if (c >= 'A' && c <= 'F')
                digit = uint32_t(c - 'A' + 10);
            else
                return false;
            value = (value << 4) | digit;
        }
        index = value;
        return true;
    }

    // "version", then entries "00000000", "00000001", ... up to the end
    // entry; a missing name ends the block as well, so the loop never goes
    // past the members the text has. Fix-ups are applied unless a stored
    // type no longer resolves.
    //
    // The block's members are indexed by entry number in one pass before
    // any entry is read: a search by name per entry made a block of n
    // entries cost n*n/2 name comparisons (seconds for 40,000 objects).
    // Entries are numbered from 0 without gaps, so a number at or past the
    // member count can never be reached and is not indexed. Of two members
    // with one entry name the first is read, as a search by name did; the
    // second is named in a warning, since a writer never repeats one.
    struct RegistryBlock
    {
        ManagedReferencesRegistry& registry;
        static const char* GetTypeString() { return "ManagedReferencesRegistry"; }
        void Transfer(JSONRead& transfer)
        {
            transfer.Transfer(registry.Version(), "version");
            const JSONNode* block = transfer.GetCurrentNode();
            const uint32_t memberCount = JSONRead::GetMemberCount(block);
            dynamic_array<const JSONNode*> entries(kMemTempAlloc);
            entries.resize_initialized(memberCount, nullptr);
            for (uint32_t member = 0; member < memberCount; ++member)
            {
                const char* name;
                size_t nameLength;
                const JSONNode* value = JSONRead::GetMember(block, member, name, nameLength);
                uint32_t index;
                if (!ParseEntryName(name, nameLength, index) || index >= memberCount)
                    continue;
                if (entries[index] != nullptr)
                {
                    WarningStringMsg("The managed references block has entry %s more than once; the first is read.", ReferencedObjectName(index).text);
                    continue;
                }
                entries[index] = value;
            }
            for (uint32_t index = 0; index < memberCount && entries[index] != nullptr; ++index)
            {
                ReferencedObject entry;
                transfer.TransferMember(entry, entries[index], ReferencedObject::GetTypeString(), kNoTransferFlags);
                if (entry.isEnd)
                    break;
                if (entry.unresolved)
                {
                    registry.SetReferencedTypeUnresolved();
                    return;
                }
                registry.StoreObject(index, entry.object);
            }
            registry.ApplyFixups();
        }
    };
}

void ScriptingTransferKind<JSONRead>::TransferArrayOfManagedObjects(JSONRead& transfer, ArrayOfManagedObjectsTransferer& elements,
                                                                    const SerializationCommandArguments& arguments)
{
    NestedObjectElements container(elements);
    transfer.Transfer(container, arguments.fieldInfo.fieldName, arguments.fieldInfo.metaFlags);
}

void ScriptingTransferKind<JSONRead>::TransferArrayOfManagedReferences(JSONRead& transfer, ArrayOfManagedReferencesTransferer& elements,
                                                                       const SerializationCommandArguments& arguments)
{
    ManagedReferenceElements container(elements, ManagedReferencesRegistry::For(&transfer));
    transfer.Transfer(container, arguments.fieldInfo.fieldName, arguments.fieldInfo.metaFlags);
}

void ScriptingTransferKind<JSONRead>::TransferRegistry(JSONRead& transfer, ManagedReferencesRegistry& registry)
{
    // Objects made for entries are held only by the registry until the
    // fix-ups store them.
    registry.LockGarbageCollector();
    RegistryBlock block{registry};
    transfer.Transfer(block, "references", kHideInEditorMask);
}

template<>
void InitializeTransferFunctionScriptingTraitsFor<JSONRead>(TransferFunctionScriptingTraits& traits)
{
    InitializeScriptingTraitsFromCommands<JSONRead, ReadCommands>(traits);
    DropMismatchedRows(traits, &ExpectedValueSizeOf<ReadCommands>);
}
