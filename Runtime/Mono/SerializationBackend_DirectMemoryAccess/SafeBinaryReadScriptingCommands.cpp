/*
 * Fills the fields of script objects from stored data whose layout may differ from the current
 * classes, looking each value up by name in the stored type tree. The commands in SafeReadCommands
 * handle plain values, strings, wrapped native values and references, while the
 * ScriptingTransferKind members at the end drive arrays of nested objects and of managed
 * references. They share one protocol: a BeginTransfer that finds a field must be matched by
 * EndTransfer, and one that reports kFieldAbsent must not be. Managed references take two steps.
 * Reading a field only notes an id and the place it belongs to with the registry; TransferRegistry
 * later creates the objects, and the registry's fixups then connect them.
 */
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/SafeBinaryReadScriptingCommands.h"

#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Gradient.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/SphericalHarmonicsL2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/ScriptingClassConverter.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/ScriptingRectOffsetValue.h"
#include "Runtime/Scripting/APIUpdating.h"
#include "Runtime/Scripting/ScriptingBackend.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingObjectWrapper.h"
#include "Runtime/Serialize/PPtrTransfer.h"
#include "Runtime/Serialize/SerializeReferenceLabels.h"
#include "Runtime/Serialize/TypeTreeQueries.h"
#include "Runtime/ValueTypes/BitField.h"
#include "Runtime/ValueTypes/PropertyName.h"
#include "Runtime/ValueTypes/Rect.h"
#include "Runtime/ValueTypes/Vector2.h"
#include "Runtime/ValueTypes/VectorInt.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace
{
    using V = ScriptingFieldValue;
    using Converter = SafeBinaryRead::ConversionFunction;

    // An integer box: its two corners, each read by name.
    struct BoundsIntValue
    {
        math::int3_storage m_Position;
        math::int3_storage m_Size;
        static const char* GetTypeString() { return "BoundsInt"; }
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            // The strings are the lookup keys in the stored tree, so renaming a member must not
            // change them. A corner that is not found keeps what m_Position or m_Size held before
            // the call.
            transfer.Transfer(m_Position, "m_Position");
            transfer.Transfer(m_Size, "m_Size");
        }
    };
    // Single and Element copy sizeof(BoundsIntValue) bytes straight into script memory, so a
    // larger struct would overwrite the neighbouring field and a smaller one would leave old bytes
    // behind.
    static_assert(sizeof(BoundsIntValue) == sizeof(BoundsInt), "a box is its two corners");

    // The native value a row reads through its own safe-read transfer;
    // numbers are asked in exact mode, everything else by name only.
    template<V v> struct SafeForm;
    // SafeForm has no general definition, so using a command with a value that has no row here
    // fails to compile. The type void marks a value this reader does not handle: Single and
    // Element return at once for it, without touching the reader or the field.
    #define SAFE_FORM(value, Type) template<> struct SafeForm<V::value> { using Native = Type; };
    SAFE_FORM(Int32, int32_t)
    SAFE_FORM(UInt8, uint8_t)
    SAFE_FORM(Single, float)
    SAFE_FORM(String, core::string)
    SAFE_FORM(Vector3f, Vector3f)
    SAFE_FORM(Int3, math::int3_storage)
    SAFE_FORM(Vector2f, Vector2f)
    SAFE_FORM(Int2, math::int2_storage)
    SAFE_FORM(Quaternionf, Quaternionf)
    SAFE_FORM(ColorRGBAf, ColorRGBAf)
    SAFE_FORM(AABB, AABB)
    SAFE_FORM(BoundsInt, BoundsIntValue)
    SAFE_FORM(Int16, int16_t)
    SAFE_FORM(Int64, int64_t)
    SAFE_FORM(UInt16, uint16_t)
    SAFE_FORM(Vector4f, Vector4f)
    SAFE_FORM(Rectf, Rectf)
    SAFE_FORM(RectInt, RectInt)
    SAFE_FORM(Matrix4x4f, Matrix4x4f)
    SAFE_FORM(ColorRGBA32, ColorRGBA32)
    SAFE_FORM(BitField, BitField)
    SAFE_FORM(PropertyName, PropertyName)
    SAFE_FORM(SphericalHarmonicsL2, SphericalHarmonicsL2)
    SAFE_FORM(AnimationCurve, AnimationCurveTpl<float>)
    SAFE_FORM(Gradient, Gradient)
    SAFE_FORM(RectOffset, ScriptingRectOffsetValue)
    SAFE_FORM(SInt8, int8_t)
    SAFE_FORM(UInt32, uint32_t)
    SAFE_FORM(UInt64, uint64_t)
    SAFE_FORM(Double, double)
    SAFE_FORM(GUIStyle, void)
    #undef SAFE_FORM

    template<class N>
    constexpr bool kIsWrapped = std::is_same_v<N, AnimationCurveTpl<float>> || std::is_same_v<N, Gradient> ||
                                std::is_same_v<N, ScriptingRectOffsetValue>;
    // Values the script field holds in place, byte for byte.
    template<class N>
    constexpr bool kIsInPlace = !std::is_void_v<N> && !kIsWrapped<N> && !std::is_same_v<N, core::string>;

    // Null when the command runs without an instance. The callers still read the stored field in
    // that case and only skip the store.
    uint8_t* AddressOf(const SerializationCommandArguments& arguments, const RuntimeSerializationCommandInfo& info)
    {
        return info.instance.data != nullptr ? info.instance.FieldAddress(arguments.fieldInfo.fieldOffset) : nullptr;
    }

    // The field read pattern: look the field up, read it directly or through
    // the converter, close it. True when the stored data had the field.
    template<class N>
    bool ReadField(SafeBinaryRead& reader, N& value, const char* name, const char* typeName, bool nameOnly)
    {
        Converter* converter = nullptr;
        // The result has three cases: absent, found under a type that needs conversion (negative),
        // and found in a directly readable form (positive). Only the absent case returns before
        // the field is opened, which is why it skips EndTransfer.
        const int match = reader.BeginTransfer(name, typeName, &converter, nameOnly);
        if (match == SafeBinaryRead::kFieldAbsent)
            return false;
        if (match < 0)
        {
            // Without a converter the value stays as the caller prepared it, yet the field still
            // counts as found and has to be closed below.
            if (converter != nullptr)
                converter(&value, reader);
        }
        else
            SerializeTraits<N>::Transfer(value, reader);
        reader.EndTransfer();
        return true;
    }
    template<class N>
    bool ReadField(SafeBinaryRead& reader, N& value, const char* name)
    {
        // Numbers pass false for nameOnly, so a number stored under another numeric type is
        // reported as a mismatch and goes through a converter. Structured values pass true,
        // because their own Transfer looks up the children and copes with differences there.
        return ReadField(reader, value, name, SerializeTraits<N>::GetTypeString(), !std::is_arithmetic_v<N>);
    }

    // Floating-point to integer without leaving the integer's range.
    template<class I, class F>
    I SaturatingCast(F value)
    {
        // For bool, zero is false and everything else is true, NaN included, since NaN compares
        // unequal to zero.
        if constexpr (std::is_same_v<I, bool>)
            return value != F(0);
        else
        {
            // NaN fails both range comparisons below and would reach the plain cast, whose result
            // the language leaves undefined.
            if (std::isnan(value))
                return I(0);
            if (value <= F(std::numeric_limits<I>::min()))
                return std::numeric_limits<I>::min();
            // The comparison must include equality. The largest int32_t, 2147483647, becomes
            // 2147483648 as a float, so a value equal to the limit would already overflow the
            // cast. With uint8_t, 300.7 gives 255, -3.5 gives 0 and 12.9 is cut to 12.
            if (value >= F(std::numeric_limits<I>::max()))
                return std::numeric_limits<I>::max();
            return I(value);
        }
    }

    template<class I, class F>
    void ReadFloatsAsIntegers(SafeBinaryRead& reader, dynamic_array<I>& out)
    {
        // The array is read whole in its stored element type first, then converted, so the reader
        // itself sees an exact type match and needs no converter.
        dynamic_array<F> stored(kMemTempAlloc);
        reader.TransferSTLStyleArray(stored);
        out.resize_initialized(stored.size(), I(), dynamic_array_detail::kGrowExact);
        for (size_t i = 0; i < stored.size(); ++i)
            out[i] = SaturatingCast<I>(stored[i]);
    }

    // An integer array stored as floating-point elements, for which no
    // converter is registered, is converted element by element here rather
    // than left as zeros. False when the array is read the ordinary way.
    template<class N>
    bool ReadUnconvertibleNumbers(SafeBinaryRead& reader, dynamic_array<N>& out)
    {
        // Floating-point targets take the ordinary path. The other false results below are also
        // decided from the type tree alone, before data is read, so ReadVector can still do its
        // normal read afterwards.
        if constexpr (!std::is_integral_v<N>)
            return false;
        else
        {
            // The current node is the vector field that ReadVector has just opened, so this works
            // only between its BeginTransfer and EndTransfer.
            const TypeTreeIterator array = reader.GetCurrentNode().FindChild("Array");
            if (array.IsNull())
                return false;
            const TypeTreeIterator element = array.FindChild("data");
            if (element.IsNull())
                return false;
            const char* storedType = element.Type();
            // A registered converter takes precedence. Stored element types other than float and
            // double, the target's own type among them, also end in false and are read the
            // ordinary way.
            if (SafeBinaryRead::FindConverter(storedType, SerializeTraits<N>::GetTypeString()) != nullptr)
                return false;
            if (std::strcmp(storedType, "float") == 0)
                ReadFloatsAsIntegers<N, float>(reader, out);
            else if (std::strcmp(storedType, "double") == 0)
                ReadFloatsAsIntegers<N, double>(reader, out);
            else
                return false;
            return true;
        }
    }

    // A "vector" field into a native container. True when the field was
    // found and read whole.
    template<class N>
    bool ReadVector(SafeBinaryRead& reader, dynamic_array<N>& out, const char* name)
    {
        const int match = reader.BeginTransfer(name, "vector", nullptr, true);
        if (match == SafeBinaryRead::kFieldAbsent)
            return false;
        // The order matters: the special case reports true only when it has already consumed the
        // array, and a second read must not follow it.
        if (match > 0 && !ReadUnconvertibleNumbers(reader, out))
            reader.TransferSTLStyleArray(out);
        reader.EndTransfer();
        // A collection cut short by malformed data is not stored.
        return !reader.HasFailed();
    }

    // A stored persistent reference, whatever class its type name names.
    struct ReferenceID
    {
        // Zero is what remains when the field is absent or its data supplies no id.
        int32_t id = 0;
        static const char* GetTypeString() { return "PPtr<$>"; }
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer) { TransferPPtr(id, transfer); }
    };

    bool ReadReference(SafeBinaryRead& reader, int32_t& id, const char* name)
    {
        ReferenceID reference;
        const bool found = ReadField(reader, reference, name, ReferenceID::GetTypeString(), true);
        // The id is written in both cases and becomes 0 when the field is absent, so a caller that
        // wants to keep an old reference must test the result before storing.
        id = reference.id;
        return found;
    }

    // A "vector" of references: each element looked up by name only, so the
    // stored element's class name never matters.
    bool ReadReferences(SafeBinaryRead& reader, dynamic_array<int32_t>& ids, const char* name)
    {
        const int match = reader.BeginTransfer(name, "vector", nullptr, true);
        if (match == SafeBinaryRead::kFieldAbsent)
            return false;
        int32_t count = 0;
        if (match > 0 && reader.BeginArrayTransfer("Array", "Array", count))
        {
            // The list gets its full length before the elements are read, with zeros as filler. If
            // the stored count is 5 and the third element has no "data", the loop stops there and
            // the last three ids remain 0.
            ids.resize_initialized(size_t(count), int32_t(0), dynamic_array_detail::kGrowExact);
            // Testing HasFailed on each pass ends the loop soon after the data runs out, however
            // large the stored count is.
            for (int32_t i = 0; i < count && !reader.HasFailed(); ++i)
                if (!ReadReference(reader, ids[size_t(i)], "data"))
                    break;
            // Closes only an array that was opened; the vector field around it is closed
            // separately below, whether or not the array was found.
            reader.EndArrayTransfer();
        }
        reader.EndTransfer();
        return !reader.HasFailed();
    }

    // A managed reference's stored id, -1 when absent. False when the field
    // is absent.
    bool ReadManagedReferenceId(SafeBinaryRead& reader, int32_t& id, const char* name, const char* typeName)
    {
        // Set before the lookup, so an absent field, a missing "id" child or a type without a
        // converter all leave the caller with kNoReference rather than an old number.
        id = ManagedReferencesRegistry::kNoReference;
        Converter* converter = nullptr;
        // Asked in exact mode, unlike engine-object references, because the two outcomes are read
        // differently: a matching type holds its number in a child named "id", while another type
        // is converted directly into the number.
        const int match = reader.BeginTransfer(name, typeName, &converter, false);
        if (match == SafeBinaryRead::kFieldAbsent)
            return false;
        if (match > 0)
            ReadField(reader, id, "id");
        else if (converter != nullptr)
            converter(&id, reader);
        reader.EndTransfer();
        return true;
    }

    uint8_t* ElementAddress(ScriptingArrayPtr array, int32_t index, int32_t elementSize)
    {
        return static_cast<uint8_t*>(scripting_array_element_ptr(array, index, elementSize));
    }

    // A collection whose length changes gets a new array.
    void EnsureLength(ArrayInfo& info, ScriptingClassPtr elementClass, int32_t count)
    {
        // An array of the right length is kept and overwritten in place, so other script
        // references to it see the new elements. A null array with a count of 0 does not pass this
        // test and becomes an empty array.
        if (info.array != nullptr && info.length == count)
            return;
        // Nothing is copied from the old array, so the caller has to fill the elements. If the
        // allocation fails, the array is null and its length is -1, and callers must test the
        // array before writing.
        info.array = scripting_array_new(elementClass, scripting_array_element_size(elementClass), static_cast<uintptr_t>(count));
        info.length = info.array != nullptr ? count : -1;
    }

    // A wrapped native value lives behind the wrapper's first field.
    template<class N>
    void StoreInWrapper(ScriptingObjectPtr& wrapper, ScriptingClassPtr klass, const N& value)
    {
        if (wrapper == nullptr)
        {
            // scripting_object_new only allocates; the initialisation call that follows must run
            // before the wrapper's native pointer is read. The wrapper is passed by reference, so
            // a caller that handed in null has to store the new one in its field or array slot.
            wrapper = scripting_object_new(klass);
            Scripting::RuntimeObjectInitLogException(wrapper);
        }
        if (wrapper == nullptr)
            return;
        // Relies on the wrapper class keeping its native pointer as the first field after the
        // object header. The value is assigned into the existing native object, so an existing
        // wrapper keeps its identity; with a null pointer the value is dropped.
        if (N* native = *reinterpret_cast<N**>(reinterpret_cast<uint8_t*>(wrapper) + kScriptingObjectHeaderSize))
            *native = value;
    }

    // The command set handed to InitializeScriptingTraitsFromCommands. Commands for single fields
    // write through info.instance, while those for collections leave their result in
    // *info.arrayInfo and do not touch the field that holds the collection.
    struct SafeReadCommands
    {
        // Chooses one of three ways to store by the native type: a byte copy for in-place values,
        // a new string, or an assignment through the wrapper. In each of them a field that is
        // absent from the stored data leaves the script field unchanged.
        template<V v>
        static void Single(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
        {
            using N = typename SafeForm<v>::Native;
            SafeBinaryRead& reader = info.Transfer<SafeBinaryRead>();
            uint8_t* address = AddressOf(arguments, info);
            const char* name = arguments.fieldInfo.fieldName;
            if constexpr (std::is_void_v<N>)
                return;
            else if constexpr (kIsInPlace<N>)
            {
                // Children the stored value lacks keep the field's values.
                N value{};
                // The current bytes are loaded first so that a partial stored value merges with
                // them. A vector field holding (1, 2, 3) whose stored form has only x = 5 ends up
                // as (5, 2, 3).
                if (address != nullptr)
                    std::memcpy(static_cast<void*>(&value), address, sizeof(N));
                // The read comes before the address test, so the stored field is consumed even
                // when there is no instance to write to.
                if (ReadField(reader, value, name) && address != nullptr)
                    std::memcpy(address, static_cast<const void*>(&value), sizeof(N));
            }
            else if constexpr (std::is_same_v<N, core::string>)
            {
                core::string text(kMemTempAlloc);
                // Script strings are immutable, so the field receives a new string object instead
                // of having its text changed.
                if (ReadField(reader, text, name) && address != nullptr)
                    info.instance.SetValueOnField(arguments.fieldInfo.fieldOffset,
                                                  reinterpret_cast<ScriptingObjectPtr>(scripting_string_new(text.c_str(), uint32_t(text.size()))));
            }
            else
            {
                // Members the stored value lacks take the native defaults.
                N value;
                if (!ReadField(reader, value, name) || address == nullptr)
                    return;
                ScriptingObjectPtr wrapper = info.instance.GetValueOfField(arguments.fieldInfo.fieldOffset);
                // Must be noted before StoreInWrapper, which replaces a null wrapper. Only a newly
                // created wrapper is written to the field; an existing one has already been
                // updated through its native pointer.
                const bool created = wrapper == nullptr;
                StoreInWrapper(wrapper, arguments.fieldInfo.fieldClass, value);
                if (created)
                    info.instance.SetValueOnField(arguments.fieldInfo.fieldOffset, wrapper);
            }
        }

        // Reads a whole collection, not one element. The values go into a native buffer first, and
        // the script array is touched only after a complete read, so an absent field or damaged
        // data leaves the old collection as it was.
        template<V v>
        static void Element(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
        {
            using N = typename SafeForm<v>::Native;
            SafeBinaryRead& reader = info.Transfer<SafeBinaryRead>();
            ArrayInfo& array = *info.arrayInfo;
            ScriptingClassPtr elementClass = arguments.fieldInfo.elementClass;
            if constexpr (std::is_void_v<N>)
                return;
            else
            {
                dynamic_array<N> buffer(kMemTempAlloc);
                if (!ReadVector(reader, buffer, arguments.fieldInfo.fieldName))
                    return;
                const int32_t count = static_cast<int32_t>(buffer.size());
                EnsureLength(array, elementClass, count);
                // EnsureLength has already run, so a stored empty collection still yields an empty
                // array; there is just nothing to copy.
                if (array.array == nullptr || count == 0)
                    return;
                // One copy for all elements is valid only because in-place values have the same
                // size in the script array as in the buffer, so both are packed at a stride of
                // sizeof(N).
                if constexpr (kIsInPlace<N>)
                    std::memcpy(ElementAddress(array.array, 0, sizeof(N)), static_cast<const void*>(buffer.data()), sizeof(N) * size_t(count));
                else if constexpr (std::is_same_v<N, core::string>)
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
                        // When the array was kept because its length matched, its wrappers are
                        // reused. In a new array the slots are null, and each one gets its own
                        // wrapper.
                        ScriptingObjectPtr wrapper = *Scripting::GetScriptingArrayObjectElementImpl(array.array, i);
                        const bool created = wrapper == nullptr;
                        StoreInWrapper(wrapper, elementClass, buffer[size_t(i)]);
                        if (created)
                            Scripting::SetScriptingArrayObjectElementImpl(array.array, i, wrapper);
                    }
                }
            }
        }

        template<V v>
        static void FixedBuffer(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
        {
            using N = typename SafeForm<v>::Native;
            if constexpr (std::is_arithmetic_v<N>)
            {
                dynamic_array<N> buffer(kMemTempAlloc);
                // An absent field leaves the native buffer empty, so the count below is 0 and the
                // script's buffer keeps its contents.
                ReadVector(info.Transfer<SafeBinaryRead>(), buffer, arguments.fieldInfo.fieldName);
                uint8_t* address = AddressOf(arguments, info);
                if (address == nullptr)
                    return;
                // Here elementClass describes the whole buffer, so its size divided by the element
                // size gives the number of slots. A 16-byte buffer of int32_t has 4: six stored
                // values fill it with the first four, and two stored values leave the last two
                // slots alone.
                const size_t capacity = size_t(scripting_class_value_size(arguments.fieldInfo.elementClass)) / sizeof(N);
                const size_t count = buffer.size() < capacity ? buffer.size() : capacity;
                if (count > 0)
                    std::memcpy(address, buffer.data(), count * sizeof(N));
            }
        }

        static void EngineObject(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
        {
            int32_t id = 0;
            // The reference is read even without an instance. The stored id is turned into the
            // script-side wrapper object at this point, and a field missing from the data keeps
            // its current reference.
            if (ReadReference(info.Transfer<SafeBinaryRead>(), id, arguments.fieldInfo.fieldName) && info.instance.data != nullptr)
                info.instance.SetValueOnField(arguments.fieldInfo.fieldOffset, Scripting::GetScriptingWrapperForInstanceID(id));
        }
        static void EngineObjects(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
        {
            dynamic_array<int32_t> ids(kMemTempAlloc);
            if (!ReadReferences(info.Transfer<SafeBinaryRead>(), ids, arguments.fieldInfo.fieldName))
                return;
            const int32_t count = static_cast<int32_t>(ids.size());
            ArrayInfo& array = *info.arrayInfo;
            EnsureLength(array, arguments.fieldInfo.elementClass, count);
            // The array test in the condition covers a failed allocation in EnsureLength: the loop
            // then does not run at all.
            for (int32_t i = 0; array.array != nullptr && i < count; ++i)
                Scripting::SetScriptingArrayObjectElementImpl(array.array, i, Scripting::GetScriptingWrapperForInstanceID(ids[size_t(i)]));
        }
        // Unlike EngineObject, this stores the bare id in the first four bytes of the field's
        // value and looks up no wrapper, so the field holds a number and not an object reference.
        static void AssetReference(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
        {
            int32_t id = 0;
            if (ReadReference(info.Transfer<SafeBinaryRead>(), id, arguments.fieldInfo.fieldName))
                if (uint8_t* address = AddressOf(arguments, info))
                    std::memcpy(address, &id, sizeof(id));
        }
        static void AssetReferences(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
        {
            dynamic_array<int32_t> ids(kMemTempAlloc);
            if (!ReadReferences(info.Transfer<SafeBinaryRead>(), ids, arguments.fieldInfo.fieldName))
                return;
            const int32_t count = static_cast<int32_t>(ids.size());
            ArrayInfo& array = *info.arrayInfo;
            ScriptingClassPtr elementClass = arguments.fieldInfo.elementClass;
            EnsureLength(array, elementClass, count);
            const int32_t elementSize = scripting_array_element_size(elementClass);
            // The step is the script element's own size, and only its first four bytes are
            // written: with 8-byte elements, index 3 starts at byte 24. The size test keeps the
            // write inside the element.
            for (int32_t i = 0; array.array != nullptr && elementSize >= 4 && i < count; ++i)
                std::memcpy(ElementAddress(array.array, i, elementSize), &ids[size_t(i)], sizeof(int32_t));
        }
        static void ManagedReference(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
        {
            SafeBinaryRead& reader = info.Transfer<SafeBinaryRead>();
            ManagedReferencesRegistry* registry = ManagedReferencesRegistry::For(&reader);
            if (registry != nullptr)
            {
                // Both calls come before the id is read, so the registry is marked and the
                // collector locked even when the field turns out to be absent or holds no
                // reference.
                registry->SetHasReferences();
                registry->LockGarbageCollector();
            }
            int32_t id = ManagedReferencesRegistry::kNoReference;
            // The result can be ignored because the id is kNoReference whenever the field is
            // absent, and the next test covers that.
            ReadManagedReferenceId(reader, id, arguments.fieldInfo.fieldName, SerializeReferenceLabels::kManagedReferenceLabel.text);
            // The referenced object may not exist yet, so only the place is recorded: instance,
            // field offset and expected class. The field is filled when the registry applies its
            // fixups.
            if (registry != nullptr && id != ManagedReferencesRegistry::kNoReference)
                registry->RegisterFixupRequest(id, info.instance, arguments.fieldInfo.fieldOffset, arguments.fieldInfo.fieldClass);
        }
    };
}

template<>
void InitializeTransferFunctionScriptingTraitsFor<SafeBinaryRead>(TransferFunctionScriptingTraits& traits)
{
    // Binds the commands above to this reader type; a new kind of field needs its command in
    // SafeReadCommands to be reached from here.
    InitializeScriptingTraitsFromCommands<SafeBinaryRead, SafeReadCommands>(traits);
}

void AddSafeBinaryReadScriptingTraitsToCache()
{
    CreateAndAddScriptingTraitsToCache(kTransferTypeSafeBinaryRead, &InitializeTransferFunctionScriptingTraitsFor<SafeBinaryRead>);
}

void ScriptingTransferKind<SafeBinaryRead>::TransferArrayOfManagedObjects(SafeBinaryRead& reader, ArrayOfManagedObjectsTransferer& elements,
                                                                          const SerializationCommandArguments& arguments)
{
    // The type name is passed but not compared, since the lookup is by name only; a collection
    // whose class was renamed is therefore still found.
    const int match = reader.BeginTransfer(arguments.fieldInfo.fieldName, arguments.fieldInfo.typeName, nullptr, true);
    if (match == SafeBinaryRead::kFieldAbsent)
        return;
    int32_t count = elements.size();
    if (match > 0 && reader.BeginArrayTransfer("Array", "Array", count))
    {
        // The collection takes the stored length before its elements are read, because
        // TransferManagedObjectElement addresses them by index.
        elements.Resize(count);
        const char* elementType = elements.elementClass != nullptr ? scripting_class_get_name(elements.elementClass) : "Generic Mono";
        for (int32_t i = 0; elements.arrayInfo->array != nullptr && i < count && !reader.HasFailed(); ++i)
        {
            const int element = reader.BeginTransfer("data", elementType, nullptr, true);
            // An absent element was never opened, so the loop leaves without EndTransfer. An
            // element found with a type that does not fit is skipped below but still closed.
            if (element == SafeBinaryRead::kFieldAbsent)
                break;
            if (element > 0)
                TransferManagedObjectElement(reader, elements, i);
            reader.EndTransfer();
        }
        reader.EndArrayTransfer();
    }
    reader.EndTransfer();
}

void ScriptingTransferKind<SafeBinaryRead>::TransferArrayOfManagedReferences(SafeBinaryRead& reader, ArrayOfManagedReferencesTransferer& elements,
                                                                             const SerializationCommandArguments& arguments)
{
    const int match = reader.BeginTransfer(arguments.fieldInfo.fieldName, arguments.fieldInfo.typeName, nullptr, true);
    if (match == SafeBinaryRead::kFieldAbsent)
        return;
    int32_t count = elements.size();
    if (match > 0 && reader.BeginArrayTransfer("Array", "Array", count))
    {
        // Has to come before the loop: each fixup request names the array and a slot in it, so the
        // array must already be the final one.
        elements.Resize(count);
        ManagedReferencesRegistry* registry = ManagedReferencesRegistry::For(&reader);
        for (int32_t i = 0; elements.arrayInfo->array != nullptr && i < count && !reader.HasFailed(); ++i)
        {
            int32_t id = ManagedReferencesRegistry::kNoReference;
            if (!ReadManagedReferenceId(reader, id, "data", SerializeReferenceLabels::kManagedRefArrayItemTypeLabel.text))
                break;
            // An element without a reference gets no request and stays as Resize left it. Without
            // a registry the ids are still read, which keeps the reader in step, but nothing is
            // connected.
            if (registry != nullptr && id != ManagedReferencesRegistry::kNoReference)
                registry->RegisterFixupRequest(id, elements.arrayInfo->array, uint64_t(i), elements.elementClass);
        }
        reader.EndArrayTransfer();
    }
    reader.EndTransfer();
}

namespace
{
    // The signature of "no type" (an empty stored class name).
    constexpr uint64_t kNoTypeSignature = 0x03FC7B215E9D1625ull;
    // A stream that lacks a layout is bad input: an error, never the fatal
    // flag, whose debug trap would end the process on a damaged file.
    constexpr LogMessageFlags kCorruptStreamFlags = kError;

    // The class an entry's stored name resolves to, following moved and
    // renamed classes, and the signature its stored layout is kept under.
    struct StoredReferencedType
    {
        // The defaults describe an entry with no type: null class, this signature and both flags
        // false. That is a valid null object, unlike isUnresolved, which means a name was stored
        // but no class was found for it.
        uint64_t signature = kNoTypeSignature;
        ScriptingClassPtr klass = nullptr;
        bool isEnd = false;
        bool isUnresolved = false;
    };

    StoredReferencedType ResolveStoredType(const ScriptingClassConverter& name)
    {
        StoredReferencedType type;
        if (name.IsEndOfList())
        {
            type.isEnd = true;
            type.klass = kEndOfTypeListClass;
            type.signature = TypeTreeQueries::GenerateTypeTreeSignature(name.className, name.nameSpace, name.assembly);
            return type;
        }
        // An empty class name stands for a null object, so the defaults are returned and the entry
        // is later stored as null.
        if (name.className.empty())
            return type;
        // ToManaged refuses names that could make the runtime open a file.
        ScriptingClassPtr klass = name.ToManaged();
        if (klass != nullptr)
        {
            // The signature is taken from the class as named in the data, before relocation,
            // because the stored layout is filed under that name. After a move, the signature and
            // klass therefore belong to two different classes.
            type.signature = TypeTreeQueries::GenerateTypeTreeSignature(klass);
            type.klass = APIUpdating::Queries::ResolvePotentialyRelocatedType(klass);
        }
        else
        {
            type.signature = TypeTreeQueries::GenerateTypeTreeSignature(name.className, name.nameSpace, name.assembly);
            // A class recorded as moved from that name. A name that ToManaged
            // refuses (a path, an embedded NUL) is not looked up at all.
            const bool plainName = name.className.find('\0') == core::string::npos && name.nameSpace.find('\0') == core::string::npos &&
                                   name.assembly.find('\0') == core::string::npos && name.assembly.find('/') == core::string::npos &&
                                   name.assembly.find('\\') == core::string::npos;
            // The lookup takes C strings, which end at the first NUL, so a name with an embedded
            // one would be searched for in shortened form and could match a different class.
            klass = plainName ? APIUpdating::Queries::ResolveTypeFromName(name.assembly.c_str(), name.nameSpace.c_str(), name.className.c_str())
                              : nullptr;
            type.klass = klass != nullptr ? APIUpdating::Queries::ResolvePotentialyRelocatedType(klass) : nullptr;
        }
        type.isUnresolved = type.klass == nullptr;
        return type;
    }

    // The stored layout kept under the signature, or null.
    const TypeTree* FindReferencedLayout(const TypeTree& tree, uint64_t signature)
    {
        TypeTree::Pool* pool = tree.GetReferencedTypes();
        if (pool == nullptr)
            return nullptr;
        // The result points into the pool and stays owned by it. An entry with the right signature
        // but an empty tree is passed over as if it were not there.
        for (const std::pair<uint64_t, TypeTree>& entry : pool->Entries())
            if (entry.first == signature && !entry.second.IsEmpty())
                return &entry.second;
        return nullptr;
    }

    // Reads one entry's object from the bytes at position, laid out by its
    // class's stored tree; the references it holds join the registry. The
    // bytes the object takes go to *size; false when the layout does not fit
    // the data (where the next entry starts is then unknown).
    bool ReadReferencedObject(SafeBinaryRead& reader, ManagedReferencesRegistry& registry, const TypeTree& layout, size_t position,
                              ScriptingClassPtr klass, ScriptingObjectPtr* object, size_t* size)
    {
        size_t remaining = 0;
        const uint8_t* bytes = reader.GetDataFrom(position, remaining);
        // A second reader is needed because the object has its own layout, separate from the tree
        // of the main reader. It starts at the object's first byte, so the distance walked from 0
        // is the object's size.
        SafeBinaryRead objectReader(layout, bytes, remaining, reader.GetFlags());
        // An object in the block holds no block of its own: a class layout
        // that describes one (as a whole-object layout does) ends before it.
        size_t walked = 0;
        uint8_t stop = TypeTreeNode::kFlagIsManagedReferenceRegistry;
        // The size is measured before an object is created. This lets the caller step over an
        // object that cannot be built, and rejects a layout that runs past the remaining bytes.
        if (!objectReader.Walk(layout.Root().Index(), walked, stop) || walked > remaining)
            return false;
        *size = walked;
        // No object is made, but the result is still true: the size is known, so the caller can
        // store null and continue with the next entry.
        if (!ManagedReferencesRegistry::IsReferenceableClass(klass))
            return true;
        *object = scripting_object_new(klass);
        if (*object == nullptr)
            return true;
        // Commands find the registry through the address of their reader. The alias makes
        // objectReader lead to the same registry, so references inside this object are recorded
        // along with the others.
        ManagedReferencesRegistry::ScopedAlias alias(registry, &objectReader);
        if (objectReader.BeginTransfer("Base", scripting_class_get_name(klass), nullptr, true) != SafeBinaryRead::kFieldAbsent)
        {
            TransferReferencedObjectFields(objectReader, *object, klass);
            objectReader.EndTransfer();
        }
        return !objectReader.HasFailed();
    }

    void ReadRegistryEntries(SafeBinaryRead& reader, ManagedReferencesRegistry& registry)
    {
        using namespace SerializeReferenceLabels;
        const TypeTreeIterator node = reader.GetCurrentNode();
        const TypeTreeIterator version = node.Children();
        // The version must be the first child; otherwise the block is left unread and no fixups
        // are applied.
        if (version.IsNull() || std::strcmp(version.Name(), kRegistryVersionLabel.text) != 0)
            return;
        reader.Transfer(registry.Version(), kRegistryVersionLabel.text);
        // Every entry is stored after the version in the form of the one
        // template entry; the template's own data is the entry's type.
        size_t position = reader.GetCurrentPosition();
        // The walk starts at the version node itself, since position still lies before its bytes.
        // When the loop stops at the entry template, position is the start of the first entry.
        TypeTreeIterator entry = version;
        for (; !entry.IsNull() && std::strcmp(entry.Name(), k1stReferencedNodeNameLabel.text) != 0; entry = entry.Next())
        {
            uint8_t stop = 0;
            if (!reader.Walk(entry.Index(), position, stop))
                return;
        }
        if (entry.IsNull() || std::strcmp(entry.Type(), kReferencedObjectTypeLabel.text) != 0)
            return;
        const TypeTreeIterator dataNode = entry.FindChild(kReferencedObjDataLabel.text);
        const TypeTree& tree = *node.Tree();
        // Every entry takes at least its type's three string lengths, so the
        // loop ends with the data even without an end entry.
        for (size_t i = 0; !reader.HasFailed(); ++i)
        {
            // The same template node is opened again on each pass, but at a new position, which is
            // how one node in the tree serves a whole list of entries.
            if (!reader.BeginTransferAt(entry.Index(), position))
                break;
            ScriptingClassConverter name;
            const int typeMatch = reader.BeginTransfer(kReferencedTypeLabel.text, kReferencedTypeTypeLabel.text, nullptr, true);
            if (typeMatch > 0)
                name.Transfer(reader);
            // The type field is closed first, and only if it was found; the entry around it is
            // closed next in all cases.
            if (typeMatch != SafeBinaryRead::kFieldAbsent)
                reader.EndTransfer();
            reader.EndTransfer();
            if (typeMatch <= 0 || reader.HasFailed())
                break;
            const StoredReferencedType type = ResolveStoredType(name);
            // This returns instead of breaking out of the loop, so the ApplyFixups call after the
            // loop is not reached.
            if (type.isUnresolved)
            {
                // The references stay as they were.
                registry.SetReferencedTypeUnresolved();
                return;
            }
            uint8_t stop = 0;
            const size_t entryStart = position;
            // Moves position past the entry's type to where its object's bytes begin. The second
            // test demands progress, because an entry of zero size would otherwise be read again
            // without end.
            if (!reader.Walk(entry.Index(), position, stop) || position <= entryStart)
                break;
            if (type.isEnd)
                break;
            ScriptingObjectPtr object = nullptr;
            // An entry without a type has no object bytes after it, so position is already at the
            // next entry and null is stored.
            if (type.klass != nullptr && type.signature != kNoTypeSignature)
            {
                const TypeTree* layout = FindReferencedLayout(tree, type.signature);
                if (layout == nullptr)
                {
                    DebugStringToFileFormatted(kCorruptStreamFlags, __FILE__, __LINE__, 0, "%s",
                                               "Input stream uses a type without including its layout information (type tree): data stream is corrupt!");
                    // Without the layout the entry's size is unknown, and so
                    // is where the next one starts: the block ends here.
                    registry.StoreObject(i, nullptr);
                    break;
                }
                const bool dataMatches = !dataNode.IsNull() && std::strcmp(dataNode.Type(), kReferencedObjectDataLabel.text) == 0;
                // On a mismatch the class is passed as null below, so the object's bytes are
                // measured and skipped while its slot in the registry becomes null.
                if (!dataMatches)
                    ErrorStringMsg("Expecting %s but found %s: auto-conversion and or field reordering is not supported for this type!",
                                   kReferencedObjectDataLabel.text, dataNode.IsNull() ? "nothing" : dataNode.Type());
                ScriptingObjectPtr read = nullptr;
                size_t size = 0;
                if (!ReadReferencedObject(reader, registry, *layout, position, dataMatches ? type.klass : nullptr, &read, &size))
                    break;
                object = read;
                position += size;
            }
            // Null objects are stored too, so each index keeps matching its entry's place in the
            // data.
            registry.StoreObject(i, object);
        }
        // Runs after the loop because an object may refer to an entry that comes later in the
        // list. It is also reached when the loop stops early, so the objects read up to then are
        // still connected.
        registry.ApplyFixups();
    }
}

void ScriptingTransferKind<SafeBinaryRead>::TransferRegistry(SafeBinaryRead& reader, ManagedReferencesRegistry& registry)
{
    using namespace SerializeReferenceLabels;
    // Data without a registry block leaves the requests noted by the field commands unapplied
    // here, so those script fields keep their current values.
    if (reader.BeginTransfer(kRegistryLabel.text, kRegistryTypeLabel.text, nullptr, true) == SafeBinaryRead::kFieldAbsent)
        return;
    ReadRegistryEntries(reader, registry);
    reader.EndTransfer();
}
