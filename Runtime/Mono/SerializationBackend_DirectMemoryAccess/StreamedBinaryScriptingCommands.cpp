/*
 * Moves the values of script fields between script memory and a binary stream, with one set of
 * static commands for reading and a mirrored set for writing. Each kind of value maps at compile
 * time to a form, and the commands branch on that form. At start-up the commands go into one
 * traits table per direction, and rows whose script type has another size are dropped. Managed
 * references travel as ids in the fields, while the objects follow in a registry block; on
 * reading, the ids become fix-ups that are applied after that block. Both directions must agree on
 * every byte, alignment included.
 */
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/StreamedBinaryScriptingCommands.h"

#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Math/Gradient.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/ScriptingClassConverter.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/ScriptingRectOffsetValue.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/ScriptingTraitsRows.h"
#include "Runtime/Scripting/ScriptingBackend.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingObjectWrapper.h"
#include "Runtime/Serialize/PPtrTransfer.h"
#include "Runtime/ValueTypes/PropertyName.h"
#include "Runtime/Strings/StringUtilities.h"

#include <cstring>
#include <type_traits>

namespace
{
    using V = ScriptingFieldValue;

    // N 32-bit words, the stream form of the vector-like rows.
    template<int N>
    struct Words
    {
        // Floats and integers alike travel as raw bits, so no value is converted on the way.
        // Words<3> takes 12 bytes, for three floats or three ints.
        uint32_t w[N];
        static const char* GetTypeString() { return "Words"; }
        // The words have no padding between them and Transfer visits them in memory order, which a
        // transfer of the whole block relies on.
        static constexpr bool kAllowBlockTransfer = true;
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            for (uint32_t& word : w)
                transfer.Transfer(word, "w");
        }
    };
    // Four single bytes (a 32-bit colour).
    struct Bytes4
    {
        // Kept as four bytes rather than one 32-bit word, so the channel order does not depend on
        // the byte order of a word.
        uint8_t b[4];
        static const char* GetTypeString() { return "Bytes4"; }
        static constexpr bool kAllowBlockTransfer = true;
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            for (uint8_t& byte : b)
                transfer.Transfer(byte, "b");
        }
    };
    // An instance ID stored as a reference.
    struct ReferenceID
    {
        // Stays 0 when a write command has no instance to take an id from.
        int32_t id = 0;
        static const char* GetTypeString() { return "PPtr"; }
        // Each id has to pass through TransferPPtr, so unlike Words this type declares no block
        // transfer.
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer) { TransferPPtr(id, transfer); }
    };

    // Selects the path through the commands. Plain copies bytes; Matrix does too but transposes;
    // String builds script strings; PropertyName turns a single id into decimal text; Native
    // copies to or from the value behind a wrapper object; Unsupported only logs.
    enum class Form { Plain, Matrix, String, PropertyName, Native, Unsupported };

    // The general case names no Stream, so a value without a row below fails to compile in a
    // command that needs its Stream, instead of being copied with a wrong size.
    template<V v> struct ValueForm { static constexpr Form kForm = Form::Plain; };
    // Stream gives the number of bytes copied to and from script memory, so it must have the size
    // of the script type: AABB is six words, 24 bytes, and SphericalHarmonicsL2 is 27 words, 108
    // bytes.
    #define PLAIN_FORM(value, Type) template<> struct ValueForm<V::value> { static constexpr Form kForm = Form::Plain; using Stream = Type; };
    PLAIN_FORM(Int32, int32_t)
    PLAIN_FORM(UInt8, uint8_t)
    PLAIN_FORM(Single, float)
    PLAIN_FORM(Vector3f, Words<3>)
    PLAIN_FORM(Int3, Words<3>)
    PLAIN_FORM(Vector2f, Words<2>)
    PLAIN_FORM(Int2, Words<2>)
    PLAIN_FORM(Quaternionf, Words<4>)
    PLAIN_FORM(ColorRGBAf, Words<4>)
    PLAIN_FORM(AABB, Words<6>)
    PLAIN_FORM(BoundsInt, Words<6>)
    PLAIN_FORM(Int16, int16_t)
    PLAIN_FORM(Int64, int64_t)
    PLAIN_FORM(UInt16, uint16_t)
    PLAIN_FORM(Vector4f, Words<4>)
    PLAIN_FORM(Rectf, Words<4>)
    PLAIN_FORM(RectInt, Words<4>)
    PLAIN_FORM(ColorRGBA32, Bytes4)
    PLAIN_FORM(BitField, uint32_t)
    PLAIN_FORM(SphericalHarmonicsL2, Words<27>)
    PLAIN_FORM(SInt8, int8_t)
    PLAIN_FORM(UInt32, uint32_t)
    PLAIN_FORM(UInt64, uint64_t)
    PLAIN_FORM(Double, double)
    #undef PLAIN_FORM
    template<> struct ValueForm<V::Matrix4x4f> { static constexpr Form kForm = Form::Matrix; using Stream = Words<16>; };
    template<> struct ValueForm<V::String> { static constexpr Form kForm = Form::String; };
    // Stream describes the four bytes in script memory here, not the stream form, which is text
    // for a single field.
    template<> struct ValueForm<V::PropertyName> { static constexpr Form kForm = Form::PropertyName; using Stream = int32_t; };
    // The commands default-construct a Native, transfer it and copy it by assignment, so a type
    // used here must support all three.
    template<> struct ValueForm<V::AnimationCurve> { static constexpr Form kForm = Form::Native; using Native = AnimationCurveTpl<float>; };
    template<> struct ValueForm<V::Gradient> { static constexpr Form kForm = Form::Native; using Native = Gradient; };
    template<> struct ValueForm<V::RectOffset> { static constexpr Form kForm = Form::Native; using Native = ScriptingRectOffsetValue; };
    template<> struct ValueForm<V::GUIStyle> { static constexpr Form kForm = Form::Unsupported; };

    // True for plain numbers below four bytes, which are padded when they stand alone: an Int16
    // takes two bytes and two of padding. Wider numbers and the word structs fill whole words
    // already. Ask it only for a row with a Stream, since the type is named even when the form
    // test is false.
    template<V v>
    constexpr bool kAlignsSingle = ValueForm<v>::kForm == Form::Plain && std::is_arithmetic_v<typename ValueForm<v>::Stream> &&
                                   sizeof(typename ValueForm<v>::Stream) < 4;

    // Memory holds a matrix column by column, the stream row by row.
    void TransposeMatrix(Words<16>& m)
    {
        // Visits only the pairs with c greater than r, so each pair is swapped once; a full loop
        // would swap everything back. With r = 0 and c = 1 it exchanges w[4] and w[1]. Applying it
        // twice restores the matrix, so one function serves both directions.
        for (int r = 0; r < 4; ++r)
            for (int c = r + 1; c < 4; ++c)
                std::swap(m.w[c * 4 + r], m.w[r * 4 + c]);
    }

    template<class Stream>
    Stream Load(const uint8_t* address)
    {
        // A null address yields a zero value, so a write without an instance still emits the full
        // number of bytes. The memcpy makes no demand on the alignment of the address.
        Stream value{};
        if (address != nullptr)
            std::memcpy(&value, address, sizeof(Stream));
        return value;
    }

    uint8_t* AddressOf(const SerializationCommandArguments& arguments, const RuntimeSerializationCommandInfo& info)
    {
        // Null means there is no instance. Commands must then still move the stream: a reader
        // consumes the bytes and discards them, a writer emits a default.
        return info.instance.data != nullptr ? info.instance.FieldAddress(arguments.fieldInfo.fieldOffset) : nullptr;
    }

    uint8_t* ElementAddress(ScriptingArrayPtr array, int32_t index, int32_t elementSize)
    {
        // elementSize must be the array's true stride, or every index above 0 lands in the wrong
        // place.
        return static_cast<uint8_t*>(scripting_array_element_ptr(array, index, elementSize));
    }

    // A wrapped native value lives behind the wrapper's first field.
    template<class N>
    N* NativeOf(ScriptingObjectPtr wrapper)
    {
        if (wrapper == nullptr)
            return nullptr;
        // The pointer sits directly behind the object header and can itself be null, so callers
        // test the result even when the wrapper exists.
        return *reinterpret_cast<N**>(reinterpret_cast<uint8_t*>(wrapper) + kScriptingObjectHeaderSize);
    }
    ScriptingObjectPtr NewWrapper(ScriptingClassPtr klass)
    {
        ScriptingObjectPtr wrapper = scripting_object_new(klass);
        // Allocating the object and initializing it are separate steps. The native pointer is read
        // only after the second one, and is still tested there.
        Scripting::RuntimeObjectInitLogException(wrapper);
        return wrapper;
    }

    // Reading: a collection whose length changes gets a new array.
    void EnsureLength(ArrayInfo& info, ScriptingClassPtr elementClass, int32_t count)
    {
        // An array of the right length is kept with its elements, which lets the native rows reuse
        // their wrappers. Otherwise none of the old elements carry over: going from 3 to 4 makes
        // four new slots. A null array with count 0 becomes an empty array.
        if (info.array != nullptr && info.length == count)
            return;
        info.array = scripting_array_new(elementClass, scripting_array_element_size(elementClass), static_cast<uintptr_t>(count));
        // A failed allocation leaves a null array with length -1, so callers test the array before
        // storing elements. The new array is placed only in info; no field is written here.
        info.length = info.array != nullptr ? count : -1;
    }

    // A null array and an empty one both give 0, so the stream does not tell them apart.
    int32_t LengthForWriting(const ArrayInfo& info) { return info.array != nullptr && info.length > 0 ? info.length : 0; }

    void ReportUnsupported(const SerializationCommandArguments& arguments)
    {
        // Touches neither the stream nor the field. Reading and writing both end here for such a
        // row, so the two sides stay in step.
        ErrorStringMsg("The field '%s' of class '%s' needs the immediate-mode GUI module to be serialized", arguments.fieldInfo.fieldName,
                       scripting_class_get_name(arguments.declaringClass));
    }

    // ---- reading --------------------------------------------------------------

    struct ReadCommands
    {
        // The value is read into a local first and stored only if there is an instance, so the
        // stream advances by the same amount in both cases.
        template<V v>
        static void Single(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
        {
            StreamedBinaryRead& transfer = info.Transfer<StreamedBinaryRead>();
            uint8_t* address = AddressOf(arguments, info);
            using Traits = ValueForm<v>;
            if constexpr (Traits::kForm == Form::Plain || Traits::kForm == Form::Matrix)
            {
                typename Traits::Stream value{};
                transfer.Transfer(value, arguments.fieldInfo.fieldName);
                if constexpr (Traits::kForm == Form::Matrix)
                    TransposeMatrix(value);
                if (address != nullptr)
                    std::memcpy(address, &value, sizeof(value));
                // Runs with or without an instance. A UInt8 at offset 0 is read from one byte, and
                // the next field starts at offset 4.
                if constexpr (kAlignsSingle<v>)
                    transfer.Align();
            }
            else if constexpr (Traits::kForm == Form::String)
            {
                core::string text(kMemTempAlloc);
                transfer.Transfer(text, arguments.fieldInfo.fieldName);
                // The length is passed along with the characters, so a NUL inside the text does
                // not cut it short. The field holds a reference, hence SetValueOnField instead of
                // the byte copy used for values.
                if (address != nullptr)
                    info.instance.SetValueOnField(arguments.fieldInfo.fieldOffset, reinterpret_cast<ScriptingObjectPtr>(
                                                                                     scripting_string_new(text.c_str(), uint32_t(text.size()))));
            }
            else if constexpr (Traits::kForm == Form::PropertyName)
            {
                // The id travels as decimal text, 42 as "42". Starting from the present id means
                // that a transfer which leaves the text untouched also leaves the field as it was.
                core::string text = IntToString(Load<int32_t>(address));
                transfer.Transfer(text, arguments.fieldInfo.fieldName);
                const int32_t id = StringToInt(text);
                if (address != nullptr)
                    std::memcpy(address, &id, sizeof(id));
                // The writer aligns at the same point; the two calls belong together.
                transfer.Align();
            }
            else if constexpr (Traits::kForm == Form::Native)
            {
                typename Traits::Native value;
                transfer.Transfer(value, arguments.fieldInfo.fieldName);
                if (address == nullptr)
                    return;
                ScriptingObjectPtr wrapper = info.instance.GetValueOfField(arguments.fieldInfo.fieldOffset);
                // An existing wrapper is kept and only its native value is overwritten, so script
                // code that holds the wrapper sees the new value. Only a null field gets a new
                // object.
                if (wrapper == nullptr)
                {
                    wrapper = NewWrapper(arguments.fieldInfo.fieldClass);
                    info.instance.SetValueOnField(arguments.fieldInfo.fieldOffset, wrapper);
                }
                if (typename Traits::Native* native = NativeOf<typename Traits::Native>(wrapper))
                    *native = value;
            }
            else
                ReportUnsupported(arguments);
        }

        // The length is known only once the stream has been read, so the elements go into a
        // temporary buffer first and the script array is sized afterwards. The caller must supply
        // info.arrayInfo.
        template<V v>
        static void Element(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
        {
            StreamedBinaryRead& transfer = info.Transfer<StreamedBinaryRead>();
            ArrayInfo& array = *info.arrayInfo;
            ScriptingClassPtr elementClass = arguments.fieldInfo.elementClass;
            using Traits = ValueForm<v>;
            if constexpr (Traits::kForm == Form::Plain || Traits::kForm == Form::Matrix || Traits::kForm == Form::PropertyName)
            {
                using Stored = std::conditional_t<Traits::kForm == Form::PropertyName, PropertyName, typename Traits::Stream>;
                // A PropertyName element uses that type's own transfer, not the decimal text of a
                // single field, so the two forms in the stream differ.
                dynamic_array<Stored> buffer(kMemTempAlloc);
                transfer.TransferSTLStyleArray(buffer);
                // Elements are packed and only the end of the array is padded: three Int16 values
                // take 4 bytes of count and 6 of data, and 2 bytes of padding bring that to 12.
                transfer.Align();
                const int32_t count = static_cast<int32_t>(buffer.size());
                EnsureLength(array, elementClass, count);
                // Leaves after the array was sized, so count 0 still yields an empty array, but
                // before the address of an element 0 that does not exist is formed.
                if (array.array == nullptr || count == 0)
                    return;
                if constexpr (Traits::kForm == Form::Matrix)
                    for (Stored& matrix : buffer)
                        TransposeMatrix(matrix);
                // One copy for all elements, which holds only while the script array's stride
                // equals sizeof(Stored). DropMismatchedRows checks that size for value types.
                std::memcpy(ElementAddress(array.array, 0, sizeof(Stored)), buffer.data(), sizeof(Stored) * size_t(count));
            }
            else if constexpr (Traits::kForm == Form::String)
            {
                dynamic_array<core::string> buffer(kMemTempAlloc);
                transfer.TransferSTLStyleArray(buffer);
                transfer.Align();
                const int32_t count = static_cast<int32_t>(buffer.size());
                EnsureLength(array, elementClass, count);
                // Every element gets a new string, even in an array that was kept. The test in the
                // loop condition covers a failed allocation.
                for (int32_t i = 0; array.array != nullptr && i < count; ++i)
                    Scripting::SetScriptingArrayObjectElementImpl(
                        array.array, i,
                        reinterpret_cast<ScriptingObjectPtr>(scripting_string_new(buffer[i].c_str(), uint32_t(buffer[i].size()))));
            }
            else if constexpr (Traits::kForm == Form::Native)
            {
                using N = typename Traits::Native;
                dynamic_array<N> buffer(kMemTempAlloc);
                transfer.TransferSTLStyleArray(buffer);
                transfer.Align();
                const int32_t count = static_cast<int32_t>(buffer.size());
                EnsureLength(array, elementClass, count);
                for (int32_t i = 0; array.array != nullptr && i < count; ++i)
                {
                    // A kept array usually brings its wrappers along, and these are filled in
                    // place; the empty slots of a new array each get a wrapper first.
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
            else
                ReportUnsupported(arguments);
        }

        template<V v>
        static void FixedBuffer(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
        {
            using Stream = typename ValueForm<v>::Stream;
            // The elements lie inside the instance itself, so there is no array to size and the
            // stored count has to be fitted to the space in the field.
            StreamedBinaryRead& transfer = info.Transfer<StreamedBinaryRead>();
            dynamic_array<Stream> buffer(kMemTempAlloc);
            transfer.TransferSTLStyleArray(buffer);
            transfer.Align();
            uint8_t* address = AddressOf(arguments, info);
            if (address == nullptr)
                return;
            // elementClass is the struct that spans the whole buffer, not one element. With 16
            // bytes of Int32 the capacity is 4: of six stored values the first four are copied,
            // and with three stored the fourth slot keeps its old value.
            const size_t capacity = size_t(scripting_class_value_size(arguments.fieldInfo.elementClass)) / sizeof(Stream);
            const size_t count = buffer.size() < capacity ? buffer.size() : capacity;
            if (count > 0)
                std::memcpy(address, buffer.data(), count * sizeof(Stream));
        }

        static void EngineObject(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
        {
            ReferenceID reference;
            // The id is consumed before the instance is tested. The field receives the wrapper
            // object that belongs to the id, not the id itself.
            info.Transfer<StreamedBinaryRead>().Transfer(reference, arguments.fieldInfo.fieldName);
            if (info.instance.data != nullptr)
                info.instance.SetValueOnField(arguments.fieldInfo.fieldOffset, Scripting::GetScriptingWrapperForInstanceID(reference.id));
        }
        static void EngineObjects(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
        {
            StreamedBinaryRead& transfer = info.Transfer<StreamedBinaryRead>();
            dynamic_array<ReferenceID> buffer(kMemTempAlloc);
            transfer.TransferSTLStyleArray(buffer);
            transfer.Align();
            const int32_t count = static_cast<int32_t>(buffer.size());
            ArrayInfo& array = *info.arrayInfo;
            EnsureLength(array, arguments.fieldInfo.elementClass, count);
            // The ids were all read beforehand, so looking up wrappers does not interleave with
            // reading the stream.
            for (int32_t i = 0; array.array != nullptr && i < count; ++i)
                Scripting::SetScriptingArrayObjectElementImpl(array.array, i, Scripting::GetScriptingWrapperForInstanceID(buffer[i].id));
        }
        static void AssetReference(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
        {
            ReferenceID reference;
            info.Transfer<StreamedBinaryRead>().Transfer(reference, arguments.fieldInfo.fieldName);
            // Here the field is a value whose first four bytes hold the id, so the id is copied in
            // directly and no wrapper is asked for.
            if (uint8_t* address = AddressOf(arguments, info))
                std::memcpy(address, &reference.id, sizeof(reference.id));
        }
        static void AssetReferences(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
        {
            StreamedBinaryRead& transfer = info.Transfer<StreamedBinaryRead>();
            dynamic_array<ReferenceID> buffer(kMemTempAlloc);
            transfer.TransferSTLStyleArray(buffer);
            transfer.Align();
            const int32_t count = static_cast<int32_t>(buffer.size());
            ArrayInfo& array = *info.arrayInfo;
            ScriptingClassPtr elementClass = arguments.fieldInfo.elementClass;
            EnsureLength(array, elementClass, count);
            const int32_t elementSize = scripting_array_element_size(elementClass);
            // An element below four bytes has no room for an id; the array is then sized but its
            // elements are left alone. With a larger stride only the first four bytes of each
            // element are written.
            for (int32_t i = 0; array.array != nullptr && elementSize >= 4 && i < count; ++i)
                std::memcpy(ElementAddress(array.array, i, elementSize), &buffer[i].id, sizeof(int32_t));
        }
        static void ManagedReference(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
        {
            StreamedBinaryRead& transfer = info.Transfer<StreamedBinaryRead>();
            int32_t id = ManagedReferencesRegistry::kNoReference;
            // The id is consumed even when no registry exists for this transfer; the field then
            // keeps its value.
            transfer.TransferBasicData(id);
            ManagedReferencesRegistry* registry = ManagedReferencesRegistry::For(&transfer);
            if (registry == nullptr)
                return;
            // Comes before the request because the request refers to the instance until
            // ApplyFixups runs. The object behind the id is read only later, in the registry
            // block, so the field cannot be set yet.
            registry->LockGarbageCollector();
            registry->RegisterFixupRequest(id, info.instance, arguments.fieldInfo.fieldOffset, arguments.fieldInfo.fieldClass);
        }
    };

    // ---- writing --------------------------------------------------------------

    struct WriteCommands
    {
        // Mirrors the reading command branch by branch. Without an instance it writes a default,
        // so the fields that follow keep their place in the stream.
        template<V v>
        static void Single(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
        {
            StreamedBinaryWrite& transfer = info.Transfer<StreamedBinaryWrite>();
            const uint8_t* address = AddressOf(arguments, info);
            using Traits = ValueForm<v>;
            if constexpr (Traits::kForm == Form::Plain || Traits::kForm == Form::Matrix)
            {
                // Works on a copy, so transposing a matrix does not disturb the script's own
                // memory.
                typename Traits::Stream value = Load<typename Traits::Stream>(address);
                if constexpr (Traits::kForm == Form::Matrix)
                    TransposeMatrix(value);
                transfer.Transfer(value, arguments.fieldInfo.fieldName);
                if constexpr (kAlignsSingle<v>)
                    transfer.Align();
            }
            else if constexpr (Traits::kForm == Form::String)
            {
                // The field holds a reference, so its address is that of a string pointer. A null
                // string and a missing instance take the same path from here.
                ScriptingStringPtr string = address != nullptr ? *reinterpret_cast<const ScriptingStringPtr*>(address) : nullptr;
                // Every character, embedded NULs included.
                core::string text = scripting_cpp_string_for(string);
                transfer.Transfer(text, arguments.fieldInfo.fieldName);
            }
            else if constexpr (Traits::kForm == Form::PropertyName)
            {
                // Without an instance Load gives 0 and the text is "0".
                core::string text = IntToString(Load<int32_t>(address));
                transfer.Transfer(text, arguments.fieldInfo.fieldName);
                transfer.Align();
            }
            else if constexpr (Traits::kForm == Form::Native)
            {
                // A null wrapper writes the default value and stays null.
                typename Traits::Native value;
                // The default is also written when there is no instance or when the wrapper's
                // native pointer is null. Reading it back into a null field does create a wrapper,
                // so null does not survive a round trip.
                if (address != nullptr)
                    if (const typename Traits::Native* native =
                            NativeOf<typename Traits::Native>(*reinterpret_cast<const ScriptingObjectPtr*>(address)))
                        value = *native;
                transfer.Transfer(value, arguments.fieldInfo.fieldName);
            }
            else
                ReportUnsupported(arguments);
        }

        template<V v>
        static void Element(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
        {
            StreamedBinaryWrite& transfer = info.Transfer<StreamedBinaryWrite>();
            const ArrayInfo& array = *info.arrayInfo;
            const int32_t count = LengthForWriting(array);
            using Traits = ValueForm<v>;
            if constexpr (Traits::kForm == Form::Plain || Traits::kForm == Form::Matrix || Traits::kForm == Form::PropertyName)
            {
                using Stored = std::conditional_t<Traits::kForm == Form::PropertyName, PropertyName, typename Traits::Stream>;
                if constexpr (Traits::kForm == Form::Plain)
                {
                    // Straight from the script array's storage.
                    int32_t written = count;
                    // The count and the raw bytes after it must match what TransferSTLStyleArray
                    // reads on the other side. Two Vector3f elements give 4 bytes of count and 24
                    // of data.
                    transfer.TransferBasicData(written);
                    if (count > 0)
                        transfer.WriteDirect(ElementAddress(array.array, 0, sizeof(Stored)), sizeof(Stored) * size_t(count));
                }
                else
                {
                    // The matrix rows need a copy because transposing in place would change the
                    // script's array; the PropertyName rows need one because each element goes
                    // through its own transfer.
                    dynamic_array<Stored> buffer(size_t(count), kMemTempAlloc);
                    if (count > 0)
                        std::memcpy(buffer.data(), ElementAddress(array.array, 0, sizeof(Stored)), sizeof(Stored) * size_t(count));
                    if constexpr (Traits::kForm == Form::Matrix)
                        for (Stored& matrix : buffer)
                            TransposeMatrix(matrix);
                    transfer.TransferSTLStyleArray(buffer);
                }
                // Pads once after the last element, for both branches above, just as the reader
                // skips once.
                transfer.Align();
            }
            else if constexpr (Traits::kForm == Form::String)
            {
                dynamic_array<core::string> buffer(kMemTempAlloc);
                // Script strings are separate objects, so they are converted one by one instead of
                // being copied as a block.
                for (int32_t i = 0; i < count; ++i)
                    buffer.push_back(scripting_cpp_string_for(*Scripting::GetScriptingArrayStringElementImpl(array.array, i)));
                transfer.TransferSTLStyleArray(buffer);
                transfer.Align();
            }
            else if constexpr (Traits::kForm == Form::Native)
            {
                using N = typename Traits::Native;
                dynamic_array<N> buffer(size_t(count), kMemTempAlloc);
                // An element with no native value is left as the buffer constructed it, not
                // skipped, so the count and the later positions stay right.
                for (int32_t i = 0; i < count; ++i)
                    if (const N* native = NativeOf<N>(*Scripting::GetScriptingArrayObjectElementImpl(array.array, i)))
                        buffer[i] = *native;
                transfer.TransferSTLStyleArray(buffer);
                transfer.Align();
            }
            else
                ReportUnsupported(arguments);
        }

        template<V v>
        static void FixedBuffer(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
        {
            using Stream = typename ValueForm<v>::Stream;
            StreamedBinaryWrite& transfer = info.Transfer<StreamedBinaryWrite>();
            const uint8_t* address = AddressOf(arguments, info);
            // The count comes from the size of the struct that spans the buffer: 16 bytes of Int16
            // give 8, written as 4 bytes of count and 16 of data. Without an instance the count is
            // 0, and a reader then leaves its buffer unchanged.
            int32_t count = address != nullptr ? scripting_class_value_size(arguments.fieldInfo.elementClass) / int32_t(sizeof(Stream)) : 0;
            transfer.TransferBasicData(count);
            if (count > 0)
                transfer.WriteDirect(address, sizeof(Stream) * size_t(count));
            transfer.Align();
        }

        static void EngineObject(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
        {
            ReferenceID reference;
            // Without an instance the id stays 0 and is written all the same, since the reader
            // expects a reference at this place.
            if (info.instance.data != nullptr)
                reference.id = Scripting::GetInstanceIDFor(info.instance.GetValueOfField(arguments.fieldInfo.fieldOffset));
            info.Transfer<StreamedBinaryWrite>().Transfer(reference, arguments.fieldInfo.fieldName);
        }
        static void EngineObjects(const SerializationCommandArguments&, RuntimeSerializationCommandInfo& info)
        {
            StreamedBinaryWrite& transfer = info.Transfer<StreamedBinaryWrite>();
            const ArrayInfo& array = *info.arrayInfo;
            const int32_t count = LengthForWriting(array);
            // The script array holds object references, not ids, so the ids are collected here
            // before anything is written.
            dynamic_array<ReferenceID> buffer(size_t(count), kMemTempAlloc);
            for (int32_t i = 0; i < count; ++i)
                buffer[i].id = Scripting::GetInstanceIDFor(*Scripting::GetScriptingArrayObjectElementImpl(array.array, i));
            transfer.TransferSTLStyleArray(buffer);
            transfer.Align();
        }
        static void AssetReference(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
        {
            ReferenceID reference;
            // Load returns 0 for a null address, which covers the missing instance without a
            // separate test.
            reference.id = Load<int32_t>(AddressOf(arguments, info));
            info.Transfer<StreamedBinaryWrite>().Transfer(reference, arguments.fieldInfo.fieldName);
        }
        static void AssetReferences(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
        {
            StreamedBinaryWrite& transfer = info.Transfer<StreamedBinaryWrite>();
            const ArrayInfo& array = *info.arrayInfo;
            const int32_t elementSize = scripting_array_element_size(arguments.fieldInfo.elementClass);
            // Elements too small to hold an id are written as an empty array, so no read goes past
            // the end of an element.
            const int32_t count = elementSize >= 4 ? LengthForWriting(array) : 0;
            dynamic_array<ReferenceID> buffer(size_t(count), kMemTempAlloc);
            for (int32_t i = 0; i < count; ++i)
                buffer[i].id = Load<int32_t>(ElementAddress(array.array, i, elementSize));
            transfer.TransferSTLStyleArray(buffer);
            transfer.Align();
        }
        static void ManagedReference(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
        {
            StreamedBinaryWrite& transfer = info.Transfer<StreamedBinaryWrite>();
            int32_t id = ManagedReferencesRegistry::kNoReference;
            if (ManagedReferencesRegistry* registry = ManagedReferencesRegistry::For(&transfer))
            {
                // The registry is told before the id is requested, and also when the field is
                // null.
                registry->SetHasReferences();
                id = registry->RegisterReference(info.instance.data != nullptr ? info.instance.GetValueOfField(arguments.fieldInfo.fieldOffset)
                                                                               : nullptr);
            }
            // Written without a registry too, as kNoReference, so the reader finds an id in either
            // case.
            transfer.TransferBasicData(id);
        }
    };

    // The size the row's native value takes in a script field, 0 for the
    // rows that hold a reference.
    template<size_t... I>
    size_t ExpectedValueSize(V value, std::index_sequence<I...>)
    {
        // Turns a value known at run time into a size known at compile time by comparing it with
        // every row in turn. Vector3f gives 12; String and Gradient give 0, which the caller takes
        // as nothing to compare.
        size_t size = 0;
        (
            [&] {
                constexpr V row = static_cast<V>(I);
                if constexpr (ValueForm<row>::kForm == Form::Plain || ValueForm<row>::kForm == Form::Matrix ||
                              ValueForm<row>::kForm == Form::PropertyName)
                    if (value == row)
                        size = sizeof(typename ValueForm<row>::Stream);
            }(),
            ...);
        return size;
    }

    // A script value type whose size differs from the row's value would be
    // read and written past its end: its row is dropped.
    template<class Commands>
    void DropMismatchedRows(TransferFunctionScriptingTraits& traits)
    {
        // The accepted rows are gathered in a second list, in their old order, and replace the
        // table's list only after the loop that reads it.
        dynamic_array<TransferFunctionScriptingTraits::CommandGroup> kept(kMemSerializationCache);
        for (const TransferFunctionScriptingTraits::CommandGroup& group : traits.commandGroups)
        {
            bool matches = true;
            // Covers the rows from 0 to GUIStyle, so GUIStyle has to stay the last enumerator. A
            // row added after it would find no match below and pass without a size check.
            constexpr auto kRows = std::make_index_sequence<size_t(V::GUIStyle) + 1>();
            // A field of a reference type holds just a pointer, so there is no layout to compare
            // and the row is kept.
            if (scripting_class_is_valuetype(group.klass))
            {
                // The row is found by its single command.
                size_t expected = 0;
                // A group stores function pointers but not its row value, so the value is
                // recovered by comparing transferSingle with the address of each Single. If none
                // is equal, expected stays 0 and the group is kept.
                [&]<size_t... I>(std::index_sequence<I...>) {
                    ((group.transferSingle == &Commands::template Single<static_cast<V>(I)>
                          ? void(expected = ExpectedValueSize(static_cast<V>(I), kRows))
                          : void()),
                     ...);
                }(kRows);
                // With Vector3f the expected size is 12: a script type of 12 bytes stays, one of
                // 16 is dropped and reported.
                matches = expected == 0 || size_t(scripting_class_value_size(group.klass)) == expected;
            }
            if (matches)
                kept.push_back(group);
            else
                ErrorStringMsg("The script type '%s' does not have the layout its serialization expects; its fields are not serialized",
                               scripting_class_get_name(group.klass));
        }
        traits.commandGroups = kept;
    }

    template<class Kind, class Commands>
    void InitializeStreamedTraits(TransferFunctionScriptingTraits& traits)
    {
        // The table has to be filled before its rows can be checked, and the check needs the same
        // Commands type: with another one no function pointer would match and every row would
        // pass.
        InitializeScriptingTraitsFromCommands<Kind, Commands>(traits);
        DropMismatchedRows<Commands>(traits);
    }
}

template<>
void InitializeTransferFunctionScriptingTraitsFor<StreamedBinaryRead>(TransferFunctionScriptingTraits& traits)
{
    InitializeStreamedTraits<StreamedBinaryRead, ReadCommands>(traits);
}

template<>
void InitializeTransferFunctionScriptingTraitsFor<StreamedBinaryWrite>(TransferFunctionScriptingTraits& traits)
{
    InitializeStreamedTraits<StreamedBinaryWrite, WriteCommands>(traits);
}

void AddCommonTransferFunctionsToScriptingTraitsCache()
{
    // The rows are tied to script classes, so the class table, the GUI style class included, must
    // be filled before this runs.
    CreateAndAddScriptingTraitsToCache(kTransferTypeStreamedBinaryRead, &InitializeTransferFunctionScriptingTraitsFor<StreamedBinaryRead>);
    CreateAndAddScriptingTraitsToCache(kTransferTypeStreamedBinaryWrite, &InitializeTransferFunctionScriptingTraitsFor<StreamedBinaryWrite>);
    CreateAndAddScriptingTraitsToCache(kTransferTypeGenerateTypeTree, &InitializeTransferFunctionScriptingTraitsFor<GenerateTypeTreeTransfer>);
}

void ScriptingTransferKind<StreamedBinaryRead>::TransferArrayOfManagedObjects(StreamedBinaryRead& transfer, ArrayOfManagedObjectsTransferer& elements,
                                                                              const SerializationCommandArguments& arguments)
{
    int32_t count = 0;
    transfer.TransferBasicData(count);
    // Elements may take no bytes, so the stream's rest bounds the count only
    // loosely; beyond that it is corrupt.
    constexpr uint64_t kCountWithoutBytes = 1024;
    const uint64_t remaining = transfer.GetCachedReader().GetRemaining();
    // The larger of the two limits applies: with 20 bytes left up to 1024 elements are accepted,
    // with 5000 bytes left up to 5000. The test comes before Resize, so a corrupt count does not
    // lead to a huge allocation.
    if (count < 0 || uint64_t(count) > (remaining > kCountWithoutBytes ? remaining : kCountWithoutBytes))
    {
        ErrorStringMsg("Serialized array size %d of field '%s' does not fit the %llu bytes that remain", count, arguments.fieldInfo.fieldName,
                       static_cast<unsigned long long>(remaining));
        // The collection becomes empty and reading goes on directly behind the count.
        count = 0;
    }
    elements.Resize(count);
    // The array is null when Resize could not make one; the elements are then not read.
    for (int32_t i = 0; elements.arrayInfo->array != nullptr && i < count; ++i)
        TransferManagedObjectElement(transfer, elements, i);
}

void ScriptingTransferKind<StreamedBinaryWrite>::TransferArrayOfManagedObjects(StreamedBinaryWrite& transfer, ArrayOfManagedObjectsTransferer& elements,
                                                                               const SerializationCommandArguments&)
{
    // Only the count is written here and each element then writes its own fields. No alignment
    // follows the last element, and the reader expects none.
    int32_t count = LengthForWriting(*elements.arrayInfo);
    transfer.TransferBasicData(count);
    for (int32_t i = 0; i < count; ++i)
        TransferManagedObjectElement(transfer, elements, i);
}

void ScriptingTransferKind<StreamedBinaryRead>::TransferArrayOfManagedReferences(StreamedBinaryRead& transfer, ArrayOfManagedReferencesTransferer& elements,
                                                                                 const SerializationCommandArguments&)
{
    // The count is bounded by the stream's rest before anything is made.
    dynamic_array<int32_t> ids(kMemTempAlloc);
    // Ids take four bytes each, so no padding is needed after them on either side.
    transfer.TransferSTLStyleArray(ids);
    const int32_t count = static_cast<int32_t>(ids.size());
    elements.Resize(count);
    ManagedReferencesRegistry* registry = ManagedReferencesRegistry::For(&transfer);
    // The ids are already consumed and the array is already sized, so leaving here keeps the
    // stream in step and only the elements stay unset.
    if (registry == nullptr || elements.arrayInfo->array == nullptr)
        return;
    // The element's index takes the place that a field offset has in the request for a single
    // field. The element is set when ApplyFixups runs.
    for (int32_t i = 0; i < count; ++i)
        registry->RegisterFixupRequest(ids[i], elements.arrayInfo->array, uint64_t(i), elements.elementClass);
}

void ScriptingTransferKind<StreamedBinaryWrite>::TransferArrayOfManagedReferences(StreamedBinaryWrite& transfer, ArrayOfManagedReferencesTransferer& elements,
                                                                                  const SerializationCommandArguments&)
{
    const ArrayInfo& array = *elements.arrayInfo;
    const int32_t count = LengthForWriting(array);
    ManagedReferencesRegistry* registry = ManagedReferencesRegistry::For(&transfer);
    dynamic_array<int32_t> ids(size_t(count), kMemTempAlloc);
    // Without a registry each element still writes kNoReference, so the array keeps its length.
    for (int32_t i = 0; i < count; ++i)
        ids[i] = registry != nullptr ? registry->RegisterReference(*Scripting::GetScriptingArrayObjectElementImpl(array.array, i))
                                     : ManagedReferencesRegistry::kNoReference;
    transfer.TransferSTLStyleArray(ids);
}

void ScriptingTransferKind<StreamedBinaryWrite>::TransferRegistry(StreamedBinaryWrite& transfer, ManagedReferencesRegistry& registry)
{
    // The block is a version, then for each object its class name and its fields, and at the end a
    // name that marks the end. An entry carries no id: its position is its identity, and the
    // reader stores it under that index.
    transfer.Transfer(registry.Version(), "version");
    ScriptingClassConverter name;
    // Writing an entry may register more objects: the count is read anew.
    for (size_t i = 0; i < registry.GetObjectCount(); ++i)
    {
        // If the only object refers to one not yet registered, the count goes from 1 to 2 while
        // entry 0 is written, and the loop goes on to entry 1.
        ScriptingObjectPtr object = registry.GetObject(i);
        ScriptingClassPtr klass = object != nullptr ? scripting_object_get_class(object) : nullptr;
        // An object no reader would create (a string, a delegate, an engine
        // object) is written as a null entry.
        if (!ManagedReferencesRegistry::IsReferenceableClass(klass))
        {
            // The entry is blanked rather than left out, because dropping it would shift every
            // later object to a wrong index.
            object = nullptr;
            klass = nullptr;
        }
        // The name goes first because the reader must create the object before it can read fields
        // into it.
        name.ToNative(klass);
        name.Transfer(transfer);
        if (object != nullptr)
            TransferReferencedObjectFields(transfer, object, klass);
    }
    name.ToNative(kEndOfTypeListClass);
    name.Transfer(transfer);
}

void ScriptingTransferKind<StreamedBinaryRead>::TransferRegistry(StreamedBinaryRead& transfer, ManagedReferencesRegistry& registry)
{
    transfer.Transfer(registry.Version(), "version");
    ScriptingClassConverter name;
    // Every entry takes at least its three string lengths, so the loop ends
    // with the data even when the end entry is missing.
    for (size_t i = 0; !transfer.HasFailed() && transfer.GetCachedReader().GetRemaining() > 0; ++i)
    {
        name.Transfer(transfer);
        // Tested before the name is used, so a half-read name is not taken for a class that cannot
        // be found.
        if (transfer.HasFailed())
            break;
        // The result has three special cases: the end marker, null with an empty name for a null
        // entry, and null with a name for a class that cannot be found.
        ScriptingClassPtr klass = name.ToManaged();
        if (klass == kEndOfTypeListClass)
            break;
        if (klass == nullptr && !name.className.empty())
        {
            // The references stay as they were.
            registry.SetReferencedTypeUnresolved();
            // The fields of an unknown class have an unknown length, so the start of the next
            // entry cannot be found. Leaving here also skips ApplyFixups, so no recorded reference
            // is set.
            return;
        }
        ScriptingObjectPtr object = nullptr;
        if (ManagedReferencesRegistry::IsReferenceableClass(klass))
        {
            // Only allocated: unlike NewWrapper, no initialization runs here before the fields are
            // filled from the stream.
            object = scripting_object_new(klass);
            if (object != nullptr)
                TransferReferencedObjectFields(transfer, object, klass);
        }
        // References inside the fields just read were recorded by id, so an entry may point to
        // itself or to a later one, and cycles need no special order. A null object is stored as
        // well and keeps its index.
        registry.StoreObject(i, object);
    }
    // Runs after the loop because a request may name an entry that comes later in the block. Data
    // that ends early or fails also arrives here, with the objects stored so far.
    registry.ApplyFixups();
}
