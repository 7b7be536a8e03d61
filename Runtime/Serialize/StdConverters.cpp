/*
 * Fills the safe reader's converter table with functions that turn a stored number into the type a
 * field has now. Each one is registered under a pair of type names, stored then wanted, and is a
 * template instance that reads the open field through the reader it is handed and writes the
 * result through an untyped destination pointer. InitializeStdConverters registers the whole set,
 * and CleanupStdConverters empties the table so that the set can be registered anew.
 */
#include "Runtime/Serialize/StdConverters.h"
#include "Runtime/BaseClasses/Type.h"
#include "Runtime/Serialize/SafeBinaryRead.h"
#include "Runtime/Serialize/SerializedFile.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace
{
    // The destination must point to a Wanted: the pointer is untyped, and only the registered name
    // pair ties the two together. A failed read returns false and leaves the destination
    // unwritten. Narrowing to an unsigned integer keeps the low bits, so a stored UInt16 of 300
    // becomes 44 as UInt8, while a bool target tests for non-zero, so 256 becomes true.
    template<class Stored, class Wanted>
    bool StdTemplateConversionFunction(void* destination, SafeBinaryRead& reader)
    {
        if constexpr (std::is_same_v<Stored, bool>)
        {
            // A stored bool is one byte of any value: any non-zero byte is
            // true (copying the byte into a bool would make a bool that is
            // neither), zero-extended to an integer.
            uint8_t byte = 0;
            if (!reader.ReadCurrentField(byte))
                return false;
            if constexpr (std::is_same_v<Wanted, bool>)
                *static_cast<bool*>(destination) = byte != 0;
            else
                *static_cast<Wanted*>(destination) = static_cast<Wanted>(byte);
        }
        else
        {
            Stored stored{};
            if (!reader.ReadCurrentField(stored))
                return false;
            *static_cast<Wanted*>(destination) = static_cast<Wanted>(stored);
        }
        return true;
    }

    // The all-ones value of the stored width is "no type".
    template<class Stored>
    bool ConvertIntegerToTypePtr(void* destination, SafeBinaryRead& reader)
    {
        Stored stored{};
        if (!reader.ReadCurrentField(stored))
            return false;
        const Zelto::Type*& type = *static_cast<const Zelto::Type**>(destination);
        // The complement of a 16-bit value is promoted to int, so the cast back is what makes the
        // marker 65535 for uint16_t; without it the comparison would be against -1 and never
        // match.
        if (stored == static_cast<Stored>(~Stored(0)))
            type = nullptr;
        else
            type = FindTypeOrGetStubForPersistentTypeID(int(stored));
        return true;
    }

    // The primary template has no definition, so registering a type without a name below fails to
    // compile.
    template<class T> struct Name;
    template<> struct Name<uint64_t> { static constexpr const char* kText = "UInt64"; };
    template<> struct Name<int64_t> { static constexpr const char* kText = "SInt64"; };
    template<> struct Name<int32_t> { static constexpr const char* kText = "int"; };
    template<> struct Name<uint32_t> { static constexpr const char* kText = "unsigned int"; };
    template<> struct Name<uint16_t> { static constexpr const char* kText = "UInt16"; };
    template<> struct Name<int16_t> { static constexpr const char* kText = "SInt16"; };
    template<> struct Name<uint8_t> { static constexpr const char* kText = "UInt8"; };
    template<> struct Name<int8_t> { static constexpr const char* kText = "SInt8"; };
    template<> struct Name<bool> { static constexpr const char* kText = "bool"; };
    template<> struct Name<float> { static constexpr const char* kText = "float"; };
    template<> struct Name<double> { static constexpr const char* kText = "double"; };

    template<class Stored, class Wanted>
    void Register()
    {
        SafeBinaryRead::RegisterConverter(Name<Stored>::kText, Name<Wanted>::kText, &StdTemplateConversionFunction<Stored, Wanted>);
    }

    // The nine targets include Stored itself, and GetStdConverterCount relies on there being nine.
    template<class Stored>
    void RegisterToEveryInteger()
    {
        Register<Stored, uint64_t>();
        Register<Stored, int64_t>();
        Register<Stored, int32_t>();
        Register<Stored, uint32_t>();
        Register<Stored, uint16_t>();
        Register<Stored, int16_t>();
        Register<Stored, uint8_t>();
        Register<Stored, int8_t>();
        Register<Stored, bool>();
    }
}

size_t GetStdConverterCount()
{
    // Three floating-point pairs, eight stored types times nine targets and four Type* pairs: 3 +
    // 72 + 4 = 79. The sum is written by hand, so it must change together with the registrations
    // below.
    return 3 + 8 * 9 + 4;
}

void InitializeStdConverters()
{
    // The converter table is the record of what is registered: runtime
    // clean-up destroys it with the other runtime statics, and a start after
    // that registers the set again. Only this set registers converters.
    if (SafeBinaryRead::GetConverterCount() != 0)
        return;

    Register<float, double>();
    Register<double, float>();
    Register<int32_t, float>();

    RegisterToEveryInteger<uint64_t>();
    RegisterToEveryInteger<int32_t>();
    RegisterToEveryInteger<uint32_t>();
    RegisterToEveryInteger<uint16_t>();
    RegisterToEveryInteger<int16_t>();
    RegisterToEveryInteger<uint8_t>();
    RegisterToEveryInteger<int8_t>();
    RegisterToEveryInteger<bool>();

    SafeBinaryRead::RegisterConverter("SInt16", "Type*", &ConvertIntegerToTypePtr<int16_t>);
    SafeBinaryRead::RegisterConverter("UInt16", "Type*", &ConvertIntegerToTypePtr<uint16_t>);
    SafeBinaryRead::RegisterConverter("int", "Type*", &ConvertIntegerToTypePtr<int32_t>);
    SafeBinaryRead::RegisterConverter("unsigned int", "Type*", &ConvertIntegerToTypePtr<uint32_t>);
}

void CleanupStdConverters()
{
    SafeBinaryRead::CleanupConverterTable();
}
