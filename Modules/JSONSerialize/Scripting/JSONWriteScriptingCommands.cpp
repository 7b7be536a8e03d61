#include "Modules/JSONSerialize/Scripting/JSONScriptingValues.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Scripting/ScriptingObjectWrapper.h"

using namespace JSONScriptingDetail;

namespace
{
    int32_t LengthForWriting(const ArrayInfo& info) { return info.array != nullptr && info.length > 0 ? info.length : 0; }

    core::string TextOf(ScriptingStringPtr string)
    {
        core::string text = scripting_cpp_string_for(string);
        // The text ends at its first NUL character, as in the binary kinds.
        text.resize(std::strlen(text.c_str()));
        return text;
    }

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
                N value{};
                if (address != nullptr)
                    std::memcpy(static_cast<void*>(&value), address, sizeof(N));
                transfer.Transfer(value, arguments.fieldInfo.fieldName, arguments.fieldInfo.metaFlags);
            }
            else if constexpr (Row::kForm == Form::String)
            {
                core::string text = TextOf(address != nullptr ? *reinterpret_cast<const ScriptingStringPtr*>(address) : nullptr);
                transfer.Transfer(text, arguments.fieldInfo.fieldName, arguments.fieldInfo.metaFlags);
            }
            else if constexpr (Row::kForm == Form::Native)
            {
                // A null wrapper writes the default value.
                N value;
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
            const ArrayInfo& array = *info.arrayInfo;
            const int32_t count = LengthForWriting(array);
            using Row = ValueOf<v>;
            using N = typename Row::Native;
            if constexpr (Row::kForm == Form::Unsupported)
                ReportUnsupported(arguments);
            else
            {
                dynamic_array<N> buffer(size_t(count), kMemTempAlloc);
                if constexpr (Row::kForm == Form::Plain)
                {
                    if (count > 0)
                        std::memcpy(static_cast<void*>(buffer.data()), ElementAddress(array.array, 0, sizeof(N)), sizeof(N) * size_t(count));
                }
                else if constexpr (Row::kForm == Form::String)
                {
                    for (int32_t i = 0; i < count; ++i)
                        buffer[i] = TextOf(*Scripting::GetScriptingArrayStringElementImpl(array.array, i));
                }
                else
                {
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
            const size_t count = address != nullptr ? size_t(scripting_class_value_size(arguments.fieldInfo.elementClass)) / sizeof(N) : 0;
            dynamic_array<N> buffer(count, kMemTempAlloc);
            if (count > 0)
                std::memcpy(buffer.data(), address, count * sizeof(N));
            info.Transfer<JSONWrite>().Transfer(buffer, arguments.fieldInfo.fieldName, arguments.fieldInfo.metaFlags);
        }

        static void EngineObject(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
        {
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
            if (const uint8_t* address = AddressOf(arguments, info))
                std::memcpy(&reference.id, address, sizeof(int32_t));
            info.Transfer<JSONWrite>().Transfer(reference, arguments.fieldInfo.fieldName, arguments.fieldInfo.metaFlags);
        }
        static void AssetReferences(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
        {
            const ArrayInfo& array = *info.arrayInfo;
            const int32_t elementSize = scripting_array_element_size(arguments.fieldInfo.elementClass);
            const int32_t count = elementSize >= 4 ? LengthForWriting(array) : 0;
            dynamic_array<ReferenceID> buffer(size_t(count), kMemTempAlloc);
            for (int32_t i = 0; i < count; ++i)
                std::memcpy(&buffer[i].id, ElementAddress(array.array, i, elementSize), sizeof(int32_t));
            info.Transfer<JSONWrite>().Transfer(buffer, arguments.fieldInfo.fieldName, arguments.fieldInfo.metaFlags);
        }
        static void ManagedReference(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
        {
            ManagedReferenceID reference;
            info.Transfer<JSONWrite>().Transfer(reference, arguments.fieldInfo.fieldName, arguments.fieldInfo.metaFlags);
        }
    };

    // The elements of a collection of nested objects as a container the
    // writer walks: each element is an object of its class's commands.
    class NestedObjectElements
    {
    public:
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
            Element& operator*() { return element; }
            Iterator& operator++()
            {
                ++element.index;
                return *this;
            }
            bool operator!=(const Iterator& other) const { return element.index != other.element.index; }
        };

        NestedObjectElements(ArrayOfManagedObjectsTransferer& elements) : m_Elements(elements) {}
        static const char* GetTypeString() { return "vector"; }
        void Transfer(JSONWrite& transfer) { transfer.TransferSTLStyleArray(*this); }
        size_t size() const { return size_t(LengthForWriting(*m_Elements.arrayInfo)); }
        Iterator begin() { return Iterator{Element{this, 0}}; }
        Iterator end() { return Iterator{Element{this, int32_t(size())}}; }

    private:
        ArrayOfManagedObjectsTransferer& m_Elements;
    };
}

void ScriptingTransferKind<JSONWrite>::TransferArrayOfManagedObjects(JSONWrite& transfer, ArrayOfManagedObjectsTransferer& elements,
                                                                     const SerializationCommandArguments& arguments)
{
    NestedObjectElements container(elements);
    transfer.Transfer(container, arguments.fieldInfo.fieldName, arguments.fieldInfo.metaFlags);
}

void ScriptingTransferKind<JSONWrite>::TransferArrayOfManagedReferences(JSONWrite& transfer, ArrayOfManagedReferencesTransferer&,
                                                                        const SerializationCommandArguments& arguments)
{
    dynamic_array<int32_t> none(kMemTempAlloc);
    transfer.Transfer(none, arguments.fieldInfo.fieldName, arguments.fieldInfo.metaFlags);
}

template<>
void InitializeTransferFunctionScriptingTraitsFor<JSONWrite>(TransferFunctionScriptingTraits& traits)
{
    InitializeScriptingTraitsFromCommands<JSONWrite, WriteCommands>(traits);
    DropMismatchedRows(traits, &ExpectedValueSizeOf<WriteCommands>);
}
