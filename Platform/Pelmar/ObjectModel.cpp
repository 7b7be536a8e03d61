// Objects, boxes, strings, arrays, System.Type objects and exceptions.
#include "Platform/Pelmar/Metadata.h"
#include "Platform/Pelmar/ScriptArray.h"
#include "Platform/Pelmar/ScriptException.h"

#include <cstdlib>
#include <cstring>

namespace pelmar
{
namespace
{
// Counted in UTF-16 units, not bytes or characters: 2^30 units is 2 GiB of text, which leaves the
// length well inside the int32_t that a string stores.
constexpr int32_t kMaxStringLength = 1 << 30;
// 2^40 bytes. pelmar_array_new and NewArrayCopy divide this by the element size instead of
// multiplying the length, so the test itself cannot overflow.
constexpr uintptr_t kMaxArrayBytes = uintptr_t(1) << 40;
constexpr uint32_t kReplacementCharacter = 0xFFFD;

// Decodes UTF-8, replacing every malformed sequence by U+FFFD.
template<class Sink>
void DecodeUtf8(const unsigned char* text, size_t length, Sink&& sink)
{
    // Each pass of the loop moves i on by at least one byte, so malformed text cannot stall it.
    size_t i = 0;
    while (i < length)
    {
        const unsigned char lead = text[i];
        uint32_t codePoint;
        size_t extra;
        if (lead < 0x80)
        {
            sink(lead);
            ++i;
            continue;
        }
        else if ((lead & 0xE0) == 0xC0)
        {
            codePoint = lead & 0x1F;
            extra = 1;
        }
        else if ((lead & 0xF0) == 0xE0)
        {
            codePoint = lead & 0x0F;
            extra = 2;
        }
        else if ((lead & 0xF8) == 0xF0)
        {
            codePoint = lead & 0x07;
            extra = 3;
        }
        else
        {
            // A stray continuation byte (0x80 to 0xBF) or a lead of 0xF8 and above. One byte is
            // dropped for one replacement character, and decoding resumes at the next.
            sink(kReplacementCharacter);
            ++i;
            continue;
        }
        size_t consumed = 1;
        bool valid = true;
        for (size_t k = 0; k < extra; ++k)
        {
            // The length test comes first so that a sequence cut off by the end of the text is not
            // read past. The offending byte is not consumed: E2 82 41 gives one U+FFFD for the
            // first two bytes, and then 41 is decoded as 'A'.
            if (i + consumed >= length || (text[i + consumed] & 0xC0) != 0x80)
            {
                valid = false;
                break;
            }
            // Each continuation byte adds six bits: E2 82 AC starts at 0x2, becomes 0x82 and ends
            // as 0x20AC.
            codePoint = (codePoint << 6) | (text[i + consumed] & 0x3F);
            ++consumed;
        }
        // The smallest code point that needs each number of extra bytes, indexed by extra. It
        // rejects overlong forms: C0 AF decodes to 0x2F, which is below 0x80, so both bytes
        // together become one U+FFFD. Encoded surrogates and values past U+10FFFF end the same
        // way.
        static const uint32_t kMinimum[4] = {0, 0x80, 0x800, 0x10000};
        if (!valid || codePoint < kMinimum[extra] || codePoint > 0x10FFFF ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            codePoint = kReplacementCharacter;
        if (codePoint >= 0x10000)
        {
            // Splits the code point into a surrogate pair. U+1F600 leaves 0xF600 after the
            // subtraction; the high ten bits, 0x3D, give D83D and the low ten, 0x200, give DE00.
            codePoint -= 0x10000;
            sink(0xD800 + (codePoint >> 10));
            sink(0xDC00 + (codePoint & 0x3FF));
        }
        else
        {
            sink(codePoint);
        }
        i += consumed;
    }
}

// Expects a Unicode code point and does not look for surrogates; StringToUtf8 has paired or
// replaced them before it calls. For example, U+00E9 takes the two-byte branch and becomes C3 A9.
void AppendUtf8(std::string& out, uint32_t codePoint)
{
    if (codePoint < 0x80)
        out += static_cast<char>(codePoint);
    else if (codePoint < 0x800)
    {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
    else if (codePoint < 0x10000)
    {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

// The layout native code reads: the length right after the header, the
// units from PELMAR_STRING_CHARS_OFFSET.
static_assert(offsetof(PelmarString, length) == PELMAR_OBJECT_HEADER_SIZE &&
              PELMAR_STRING_CHARS_OFFSET == PELMAR_OBJECT_HEADER_SIZE + sizeof(int32_t));

// The text is left zeroed for the caller to fill. Null means the length was out of range, which is
// logged, or the allocation failed.
PelmarString* AllocateString(int32_t length)
{
    if (length < 0 || length > kMaxStringLength)
    {
        LogError("Pelmar: string length %d out of range", length);
        return nullptr;
    }
    // One unit more than the length is reserved, and since the block comes zeroed it serves as the
    // terminator. The sum is rounded up to a multiple of 8: with characters at offset 20, five
    // units need 20 + 12 = 32 bytes and an empty string needs 22, rounded to 24. The cast to
    // size_t comes before the doubling, which would overflow 32 bits at the greatest length.
    const size_t size = (PELMAR_STRING_CHARS_OFFSET + 2 * (static_cast<size_t>(length) + 1) + 7) & ~size_t(7);
    auto* str = reinterpret_cast<PelmarString*>(AllocateObject(g_Runtime->core.string, size));
    if (str)
        str->length = length;
    return str;
}

// Refuses classes that instanceSize cannot describe as a single object: interfaces, generic
// definitions with open parameters, arrays, whose size depends on their length, and void.
bool CanInstantiate(PelmarClass* klass)
{
    if ((klass->flags & PELMAR_TYPE_ATTR_INTERFACE) || klass->genericParamCount || klass->isArray ||
        klass == g_Runtime->core.voidClass)
    {
        LogError("Pelmar: cannot create an instance of %s", ClassFullName(klass).c_str());
        return false;
    }
    return true;
}
} // namespace

// A positive length with null chars is accepted here and yields that many zero units. Units are
// copied as they are, so unpaired surrogates survive until the text is converted to UTF-8.
PelmarString* NewString(const uint16_t* chars, int32_t length)
{
    PelmarString* str = AllocateString(length);
    if (str && length > 0 && chars)
        std::memcpy(pelmar_string_data(str), chars, 2 * static_cast<size_t>(length));
    return str;
}

// Decodes twice, first to count the units and then to write them, because a string's size is fixed
// when it is allocated. The byte count rules, not a terminator, so zero bytes inside the text
// become zero units.
PelmarString* NewStringFromUtf8(const char* utf8, size_t byteCount)
{
    const auto* text = reinterpret_cast<const unsigned char*>(utf8);
    size_t units = 0;
    DecodeUtf8(text, byteCount, [&units](uint32_t) { ++units; });
    if (units > static_cast<size_t>(kMaxStringLength))
    {
        LogError("Pelmar: string too long");
        return nullptr;
    }
    PelmarString* str = AllocateString(static_cast<int32_t>(units));
    if (!str)
        return nullptr;
    uint16_t* out = pelmar_string_data(str);
    DecodeUtf8(text, byteCount, [&out](uint32_t unit) { *out++ = static_cast<uint16_t>(unit); });
    return str;
}

std::string StringToUtf8(const PelmarString* str)
{
    std::string out;
    if (!str)
        return out;
    // One byte per unit is exact for ASCII; other text makes the buffer grow.
    out.reserve(static_cast<size_t>(str->length));
    const uint16_t* units = pelmar_string_data(str);
    for (int32_t i = 0; i < str->length; ++i)
    {
        uint32_t unit = units[i];
        // A high surrogate is joined with the low one after it, and the extra increment skips that
        // second unit. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The bound on i + 1
        // keeps a high surrogate at the very end from looking past the text.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < str->length && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF)
        {
            unit = 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        else if (unit >= 0xD800 && unit <= 0xDFFF)
        {
            // A surrogate without its partner has no UTF-8 form, so converting such a string to
            // UTF-8 and back does not restore it.
            unit = kReplacementCharacter;
        }
        AppendUtf8(out, unit);
    }
    return out;
}

PelmarObject* NewException(PelmarClass* klass, const char* message)
{
    if (!klass)
        return nullptr;
    // The class must be sealed before its first instance exists, since sealing fixes the reference
    // map the collector reads and the finalizer.
    SealClass(klass);
    PelmarObject* exception = AllocateObject(klass, klass->instanceSize);
    if (exception && message)
        *reinterpret_cast<PelmarString**>(reinterpret_cast<char*>(exception) + kExceptionMessageOffset) =
            NewStringFromUtf8(message, std::strlen(message));
    return exception;
}

bool CallAttributeInit(PelmarAttributeInit init, PelmarObject* attribute, void* userData)
{
    // CallScript hands back the exception that init raised, or null when it ran to its end.
    return CallScript([&] { init(attribute, userData); }) == nullptr;
}
} // namespace pelmar

using namespace pelmar;

pelmar::ScriptException::~ScriptException() = default;

extern "C" PelmarObject* pelmar_object_new(PelmarClass* klass)
{
    if (!IsRunning() || !klass)
    {
        LogError("Pelmar: pelmar_object_new needs a running runtime and a class");
        return nullptr;
    }
    // A string's size depends on its length rather than on instanceSize, so asking for a plain
    // instance yields an empty string.
    if (klass == g_Runtime->core.string)
        return reinterpret_cast<PelmarObject*>(AllocateString(0));
    if (!CanInstantiate(klass))
        return nullptr;
    SealClass(klass);
    return AllocateObject(klass, klass->instanceSize);
}

extern "C" PelmarClass* pelmar_object_get_class(PelmarObject* obj)
{
    return obj ? obj->klass : nullptr;
}

// The result points into the box itself, just after the header, so writes through it change the
// boxed value. Null is returned for reference types as well as for a null object.
extern "C" void* pelmar_object_unbox(PelmarObject* obj)
{
    if (!obj || !obj->klass->IsValueType())
        return nullptr;
    return reinterpret_cast<char*>(obj) + PELMAR_OBJECT_HEADER_SIZE;
}

extern "C" PelmarObject* pelmar_value_box(PelmarClass* klass, const void* value)
{
    // CanInstantiate stands last because it reads klass, which the earlier tests have shown to be
    // non-null. When it refuses, its own message is logged before this one.
    if (!IsRunning() || !klass || !klass->IsValueType() || !value || !CanInstantiate(klass))
    {
        LogError("Pelmar: pelmar_value_box needs a value type and a value");
        return nullptr;
    }
    SealClass(klass);
    PelmarObject* box = AllocateObject(klass, klass->instanceSize);
    if (box)
        std::memcpy(reinterpret_cast<char*>(box) + PELMAR_OBJECT_HEADER_SIZE, value, klass->valueSize);
    return box;
}

extern "C" PelmarString* pelmar_string_new_wrapper(const char* utf8)
{
    if (!IsRunning())
        return nullptr;
    if (!utf8)
    {
        LogError("Pelmar: pelmar_string_new_wrapper of null text");
        return nullptr;
    }
    return NewStringFromUtf8(utf8, std::strlen(utf8));
}

extern "C" PelmarString* pelmar_string_new_len(const char* utf8, uint32_t byteCount)
{
    if (!IsRunning())
        return nullptr;
    // Null text with a count of zero is allowed and gives an empty string, as the decoder then
    // reads nothing.
    if (!utf8 && byteCount)
    {
        LogError("Pelmar: pelmar_string_new_len of null text");
        return nullptr;
    }
    return NewStringFromUtf8(utf8, byteCount);
}

extern "C" PelmarString* pelmar_string_new_utf16(const uint16_t* chars, int32_t length)
{
    if (!IsRunning() || (!chars && length > 0))
        return nullptr;
    return NewString(chars, length);
}

// Counts UTF-16 units, so a character above U+FFFF counts as two.
extern "C" int32_t pelmar_string_length(PelmarString* str)
{
    return str ? str->length : 0;
}

extern "C" uint16_t* pelmar_string_chars(PelmarString* str)
{
    return str ? pelmar_string_data(str) : nullptr;
}

// The caller receives a malloc block of its own, separate from the script string. A zero unit
// inside the string is copied too, so a reader that relies on the terminator stops there.
extern "C" char* pelmar_string_to_utf8(PelmarString* str)
{
    if (!str)
        return nullptr;
    const std::string text = StringToUtf8(str);
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy)
        std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

extern "C" PelmarArray* pelmar_array_new(PelmarClass* elementClass, uintptr_t length)
{
    if (!IsRunning() || !elementClass)
    {
        LogError("Pelmar: pelmar_array_new needs a running runtime and an element class");
        return nullptr;
    }
    if (elementClass == g_Runtime->core.voidClass || elementClass->genericParamCount)
    {
        LogError("Pelmar: no arrays of %s", ClassFullName(elementClass).c_str());
        return nullptr;
    }
    PelmarClass* arrayClass = ArrayClassOf(elementClass);
    const uintptr_t elementSize = static_cast<uintptr_t>(arrayClass->elementSize);
    // The length must fit an int32_t whatever the element size. The byte limit becomes the tighter
    // one for elements above 512 bytes: at 1024 bytes it allows 2^30 elements. The test for a zero
    // element size guards the division.
    if (length > INT32_MAX || (elementSize && length > (kMaxArrayBytes / elementSize)))
    {
        LogError("Pelmar: array of %zu elements is too large", static_cast<size_t>(length));
        return nullptr;
    }
    SealClass(arrayClass);
    auto* array = reinterpret_cast<PelmarArray*>(
        AllocateObject(arrayClass, PELMAR_ARRAY_HEADER_SIZE + static_cast<size_t>(length * elementSize)));
    if (array)
        array->length = length;
    return array;
}

namespace pelmar
{
// Makes an array of capacity elements whose first count come from the source and whose rest are
// zero. Failures are thrown as script exceptions, unlike pelmar_array_new, which logs and returns
// null. A null source is accepted when count is zero.
PelmarArray* NewArrayCopy(PelmarClass* elementClass, const PelmarArray* from, size_t count, size_t capacity)
{
    if (count > capacity || (count && (!from || count > from->length)))
        Throw("ArgumentOutOfRangeException", "Count exceeds the source or the new capacity.");
    if (from && from->object.klass->elementClass != elementClass)
        Throw("ArrayTypeMismatchException", "The source array holds other elements.");
    PelmarClass* arrayClass = elementClass ? ArrayClassOf(elementClass) : nullptr;
    const size_t elementSize = arrayClass ? static_cast<size_t>(arrayClass->elementSize) : 0;
    if (!arrayClass)
        ThrowNullReference();
    const char* source = reinterpret_cast<const char*>(from) + PELMAR_ARRAY_HEADER_SIZE;
    // Sealing fills referenceOffsets, so it has to precede the test below; an unsealed struct with
    // references inside would otherwise look free of them.
    SealClass(elementClass);
    const bool holdsReferences = !elementClass->IsValueType() || !elementClass->referenceOffsets.empty();
    PelmarArray* array = nullptr;
    // Oversized requests take this branch as well, so that pelmar_array_new applies its limits and
    // logs the refusal before the exception is thrown.
    if (holdsReferences || capacity > INT32_MAX || (elementSize && capacity > kMaxArrayBytes / elementSize))
    {
        // Zeroed from the start: the collector may read the slots at once.
        array = pelmar_array_new(elementClass, capacity);
        if (!array)
            Throw("OutOfMemoryException", "Array dimensions exceeded supported range.");
        if (count)
            std::memcpy(reinterpret_cast<char*>(array) + PELMAR_ARRAY_HEADER_SIZE, source, count * elementSize);
        return array;
    }
    // No reference inside: the copied part needs no zeroing first.
    SealClass(arrayClass);
    array = reinterpret_cast<PelmarArray*>(
        AllocateObject(arrayClass, PELMAR_ARRAY_HEADER_SIZE + capacity * elementSize, false));
    if (!array)
        Throw("OutOfMemoryException", "Out of memory.");
    // The block was not zeroed, so each field after the object header has to be set by hand.
    array->bounds = nullptr;
    array->length = capacity;
    char* data = reinterpret_cast<char*>(array) + PELMAR_ARRAY_HEADER_SIZE;
    if (count)
        std::memcpy(data, source, count * elementSize);
    // Clears just the tail: with count 3, capacity 8 and 4-byte elements, 12 bytes are copied and
    // 20 are zeroed.
    std::memset(data + count * elementSize, 0, (capacity - count) * elementSize);
    return array;
}
} // namespace pelmar

extern "C" uintptr_t pelmar_array_length(PelmarArray* array)
{
    return array ? array->length : 0;
}

extern "C" PelmarObject* pelmar_type_get_object(PelmarType* type)
{
    if (!IsRunning() || !type)
        return nullptr;
    // Holding the lock over both the test and the store keeps two threads from making different
    // objects for one type record; later calls get the same object again.
    std::lock_guard<std::recursive_mutex> lock(g_Runtime->metadataMutex);
    if (!type->systemType)
    {
        PelmarClass* klass = g_Runtime->core.systemType;
        SealClass(klass);
        PelmarObject* obj = AllocateObject(klass, klass->instanceSize);
        if (!obj)
            return nullptr;
        *reinterpret_cast<PelmarType**>(reinterpret_cast<char*>(obj) + kSystemTypeImplOffset) = type;
        // The type record goes on pointing at the object for later callers, so it is made
        // permanent before it is cached. A failed allocation returns earlier and leaves the cache
        // empty, so the next call tries again.
        MakePermanent(obj);
        type->systemType = obj;
    }
    return type->systemType;
}

extern "C" PelmarObject* pelmar_exception_from_name_msg(PelmarImage* image, const char* nameSpace, const char* name,
                                                        const char* message)
{
    if (!IsRunning())
        return nullptr;
    PelmarClass* klass = FindClass(image, nameSpace, name);
    // Classes that do not derive from System.Exception are refused because NewException writes the
    // message at a fixed offset of that layout.
    if (!klass || !IsSubclassOf(klass, g_Runtime->core.exception, false))
    {
        LogError("Pelmar: no exception class %s.%s", nameSpace ? nameSpace : "", name ? name : "(null)");
        return nullptr;
    }
    return NewException(klass, message);
}

extern "C" PelmarObject* pelmar_get_exception_argument_null(const char* paramName)
{
    if (!IsRunning())
        return nullptr;
    PelmarObject* exception = NewException(g_Runtime->core.argumentNullException, "Value cannot be null.");
    if (exception && paramName)
        *reinterpret_cast<PelmarString**>(reinterpret_cast<char*>(exception) + kArgumentExceptionParamNameOffset) =
            NewStringFromUtf8(paramName, std::strlen(paramName));
    return exception;
}

// Does not return: the script exception travels as a C++ exception, and unwinding runs destructors
// such as FrameScope's on the way. The trace must therefore be taken before the throw, while the
// frames are still counted. With no script frame on the thread the slot stays empty, and a later
// raise from script code can fill it.
extern "C" void pelmar_raise_exception(PelmarObject* exception)
{
    // Raising null becomes a NullReferenceException. When the runtime is not running none can be
    // made, and the ScriptException carries null.
    if (!exception && IsRunning())
        exception = NewException(g_Runtime->core.nullReferenceException, "");
    // The trace of the first raise: a rethrow keeps where it came from.
    if (exception && t_State.frameCount > 0 && IsSubclassOf(exception->klass, g_Runtime->core.exception, false))
    {
        auto** slot = reinterpret_cast<PelmarString**>(reinterpret_cast<char*>(exception) + kExceptionStackTraceOffset);
        if (!*slot)
        {
            const std::string trace = CurrentStackTrace();
            *slot = NewStringFromUtf8(trace.data(), trace.size());
        }
    }
    throw pelmar::ScriptException(exception);
}
