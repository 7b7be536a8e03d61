// System.Guid, System.IO.SeekOrigin, System.IO.IOException, the abstract
// System.IO.Stream and System.IO.MemoryStream: their registration in the
// core library and the functions of ScriptStream.h.
#include "Platform/Pelmar/ScriptStream.h"

#include "Platform/Pelmar/CoreRegistration.h"
#include "Platform/Pelmar/Metadata.h"
#include "Platform/Pelmar/ScriptString.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <initializer_list>
#include <limits>

namespace pelmar
{
namespace
{
// Registers Guid and the stream types in the core library and gives C++ code functions to use
// them. Script calls enter through the registered invokers, which unpack arguments with Arg and
// answer through Return. C++ calls on a stream go the other way: CallStream finds the method that
// fills the slot in System.IO.Stream and invokes it, so a stream class written in script works as
// well as MemoryStream. A MemoryStream is a position over a byte array it shares with its creator,
// and its open flag governs access after closing. Stream must be registered before MemoryStream,
// which takes it as parent and overrides its slots.
const PelmarTypeDesc kVoid = TypeDesc(PELMAR_TYPE_VOID);
const PelmarTypeDesc kBoolean = TypeDesc(PELMAR_TYPE_BOOLEAN);
const PelmarTypeDesc kInt32 = TypeDesc(PELMAR_TYPE_I4);
const PelmarTypeDesc kInt64 = TypeDesc(PELMAR_TYPE_I8);
const PelmarTypeDesc kString = TypeDesc(PELMAR_TYPE_STRING);
const PelmarTypeDesc kObject = TypeDesc(PELMAR_TYPE_OBJECT);

// How a method relates to the slots of its parent, which AddMethod turns into flags. The choice
// between Virtual and Override matters: a MemoryStream method registered as Virtual would get a
// slot of its own, and calls through System.IO.Stream would not reach it.
enum class Kind
{
    Abstract, // a new virtual slot without a body
    Virtual,  // a new virtual slot with a body
    Override, // fills the slot of the same name and signature
    Plain,    // non-virtual (constructors, static methods)
};

PelmarMethod* AddMethod(PelmarClass* klass, const char* name, Kind kind, PelmarTypeDesc returnType,
                        std::initializer_list<PelmarTypeDesc> params, PelmarMethodInvoker invoker,
                        uint32_t extraFlags = 0)
{
    PelmarMethodDesc desc{};
    desc.name = name;
    desc.flags = PELMAR_METHOD_ATTR_PUBLIC | extraFlags;
    if (kind == Kind::Abstract)
        desc.flags |= PELMAR_METHOD_ATTR_VIRTUAL | PELMAR_METHOD_ATTR_ABSTRACT | PELMAR_METHOD_ATTR_NEW_SLOT;
    else if (kind == Kind::Virtual)
        desc.flags |= PELMAR_METHOD_ATTR_VIRTUAL | PELMAR_METHOD_ATTR_NEW_SLOT;
    else if (kind == Kind::Override)
        desc.flags |= PELMAR_METHOD_ATTR_VIRTUAL;
    desc.returnType = returnType;
    desc.paramCount = static_cast<uint32_t>(params.size());
    desc.params = params.begin();
    // An abstract method is registered without a body whatever invoker was passed.
    desc.invoker = kind == Kind::Abstract ? nullptr : invoker;
    return pelmar_register_method(klass, &desc);
}

template<class T>
T Arg(void** args, int index)
{
    if constexpr (kIsReference<T>)
        return static_cast<T>(args[index]);
    else
    {
        // The argument slot holds the address of the value, which is copied bytewise so that no
        // alignment is assumed.
        T value;
        std::memcpy(&value, args[index], sizeof(T));
        return value;
    }
}
template<class T>
void Return(void* result, const T& value)
{
    // A caller that does not want the result may pass null.
    if (result)
        std::memcpy(result, &value, sizeof(T));
}

// Gives 0 to 15 for a hex digit of either case and -1 for anything else: 'b' is 1 + 10 = 11.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The 32 digits of a GUID text without its separators, or false.
bool Digits(std::string_view text, char (&digits)[32])
{
    text = Trim(text);
    // Braces or parentheses must match and are accepted only around the hyphenated form: 38
    // characters less the two enclosing ones leave 36. Enclosed digits without hyphens make 34
    // characters and are refused below.
    if (text.size() == 38 && ((text.front() == '{' && text.back() == '}') || (text.front() == '(' && text.back() == ')')))
        text = text.substr(1, 36);
    size_t count = 0;
    if (text.size() == 36)
    {
        for (size_t i = 0; i < text.size(); ++i)
        {
            const bool hyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
            // Refuses both a missing hyphen and one in the wrong place. It also bounds the output:
            // with exactly four of the 36 characters skipped, count ends at 32, the size of the
            // array.
            if (hyphenPlace != (text[i] == '-'))
                return false;
            if (!hyphenPlace)
                digits[count++] = text[i];
        }
    }
    else if (text.size() == 32)
        for (char c : text)
            digits[count++] = c;
    else
        return false;
    // Both accepted forms have filled all 32 places by now, so the check reads no unset character.
    // ReadHex relies on it.
    return std::all_of(std::begin(digits), std::end(digits), [](char c) { return HexValue(c) >= 0; });
}

// Takes the most significant digit first: "1f" gives 1, then 1 * 16 + 15 = 31. The digits must
// have passed Digits, as the -1 of a bad character would set every bit of the value. At most 16
// digits fit.
uint64_t ReadHex(const char* digits, size_t count)
{
    uint64_t value = 0;
    for (size_t i = 0; i < count; ++i)
        value = (value << 4) | static_cast<uint64_t>(HexValue(digits[i]));
    return value;
}

// Members that need an open stream get their pointer here, so a closed one throws before any field
// is used. The CanRead, CanSeek and CanWrite getters bypass it, because they answer false on a
// closed stream instead of throwing.
PelmarMemoryStream* OpenMemoryStream(void* self)
{
    auto* stream = static_cast<PelmarMemoryStream*>(self);
    if (!stream->open)
        Throw("ObjectDisposedException", "Cannot access a closed Stream.");
    return stream;
}

// The stream's own method that fills the slot of System.IO.Stream's method.
PelmarMethod* StreamMethod(PelmarObject* stream, const char* name, int paramCount)
{
    if (!stream)
        ThrowNullReference();
    PelmarClass* base = CoreClass("System.IO", "Stream");
    // The lookup goes by name and parameter count alone, which is enough while Stream has no two
    // methods sharing both.
    PelmarMethod* slot = pelmar_class_get_method_from_name(base, name, paramCount);
    PelmarMethod* method = slot ? pelmar_object_get_virtual_method(stream, slot) : nullptr;
    // Without a method for the slot, the object is reported as being no stream, in the manner of a
    // failed cast.
    if (!method)
        Throw("InvalidCastException", ("Specified cast is not valid: " + ClassFullName(stream->klass) + " is no System.IO.Stream").c_str());
    return method;
}

// R must be the exact C++ counterpart of the registered return type, because the invoker writes
// its result straight into the local variable: int64_t for get_Length, int32_t for Read. The
// arguments follow the invoker convention, objects as themselves and values by address, and their
// list lives until the call is over.
template<class R>
R CallStream(PelmarObject* stream, const char* name, std::initializer_list<void*> args)
{
    PelmarMethod* method = StreamMethod(stream, name, static_cast<int>(args.size()));
    R result{};
    InvokeMethod(method, stream, const_cast<void**>(args.begin()), &result);
    return result;
}

// Shared by the script constructors and MemoryStreamNew. The array is kept, not copied, so later
// changes to it show in the stream. The stream covers the whole array and starts at position 0; a
// null buffer becomes an empty array, so that the other methods need no null check.
void InitMemoryStream(void* self, PelmarArray* buffer, bool writable)
{
    auto* s = static_cast<PelmarMemoryStream*>(self);
    if (!buffer)
        buffer = pelmar_array_new(ClassOf<uint8_t>(), 0);
    StoreReference(&s->object, &s->buffer, buffer);
    s->position = 0;
    s->length = static_cast<int32_t>(buffer->length);
    s->open = true;
    s->writable = writable;
}

void RegisterGuid(PelmarImage* image, uint32_t flags)
{
    PelmarClass* guid = RegisterClass(image, "System", "Guid", nullptr, PELMAR_CLASS_KIND_VALUE_TYPE, sizeof(PelmarGuid),
                                      flags | PELMAR_TYPE_ATTR_SEALED);
    AddField(guid, "_a", kInt32, offsetof(PelmarGuid, a));
    AddField(guid, "_b", TypeDesc(PELMAR_TYPE_I2), offsetof(PelmarGuid, b));
    AddField(guid, "_c", TypeDesc(PELMAR_TYPE_I2), offsetof(PelmarGuid, c));
    const char* const byteNames[] = {"_d", "_e", "_f", "_g", "_h", "_i", "_j", "_k"};
    // The eight byte fields lie next to each other in PelmarGuid, so _d is at the offset of d and
    // _k seven bytes further on.
    for (size_t n = 0; n < 8; ++n)
        AddField(guid, byteNames[n], TypeDesc(PELMAR_TYPE_U1), offsetof(PelmarGuid, d) + n);
    const PelmarTypeDesc guidType = TypeDesc(PELMAR_TYPE_VALUETYPE, guid);
    AddMethod(guid, ".ctor", Kind::Plain, kVoid, {kString}, [](const PelmarMethod*, void* self, void** args, void*) {
        *static_cast<PelmarGuid*>(self) = GuidParse(Arg<PelmarString*>(args, 0));
    });
    AddMethod(
        guid, "Parse", Kind::Plain, guidType, {kString},
        [](const PelmarMethod*, void*, void** args, void* result) { Return(result, GuidParse(Arg<PelmarString*>(args, 0))); },
        PELMAR_METHOD_ATTR_STATIC);
    AddMethod(guid, "ToString", Kind::Override, kString, {}, [](const PelmarMethod*, void* self, void**, void* result) {
        Return(result, NewString(GuidToString(*static_cast<const PelmarGuid*>(self))));
    });
    AddMethod(guid, "GetHashCode", Kind::Override, kInt32, {}, [](const PelmarMethod*, void* self, void**, void* result) {
        Return(result, GuidHash(*static_cast<const PelmarGuid*>(self)));
    });
    // Two overloads: this one takes a Guid by value and is an addition of the class, while the
    // next takes an object and overrides the inherited method.
    AddMethod(guid, "Equals", Kind::Plain, kBoolean, {guidType}, [](const PelmarMethod*, void* self, void** args, void* result) {
        Return(result, *static_cast<const PelmarGuid*>(self) == Arg<PelmarGuid>(args, 0));
    });
    AddMethod(guid, "Equals", Kind::Override, kBoolean, {kObject}, [](const PelmarMethod*, void* self, void** args, void* result) {
        PelmarObject* other = Arg<PelmarObject*>(args, 0);
        // Null and boxes of another class give false. The class has to be checked before unboxing,
        // since the bytes are then read as a PelmarGuid. self needs no unboxing, as invokers of a
        // value type receive the address of the value itself.
        const bool same = other && other->klass == CoreClass("System", "Guid") &&
                          *static_cast<const PelmarGuid*>(self) == *static_cast<const PelmarGuid*>(pelmar_object_unbox(other));
        Return(result, same);
    });
    AddMethod(
        guid, "op_Equality", Kind::Plain, kBoolean, {guidType, guidType},
        [](const PelmarMethod*, void*, void** args, void* result) { Return(result, Arg<PelmarGuid>(args, 0) == Arg<PelmarGuid>(args, 1)); },
        PELMAR_METHOD_ATTR_STATIC);
    AddMethod(
        guid, "op_Inequality", Kind::Plain, kBoolean, {guidType, guidType},
        [](const PelmarMethod*, void*, void** args, void* result) { Return(result, !(Arg<PelmarGuid>(args, 0) == Arg<PelmarGuid>(args, 1))); },
        PELMAR_METHOD_ATTR_STATIC);
}

void RegisterStreams(PelmarImage* image, uint32_t flags)
{
    const CoreClasses& core = g_Runtime->core;
    RegisterClass(image, "System.IO", "IOException", core.systemException, PELMAR_CLASS_KIND_REFERENCE, kExceptionSize, flags);

    // The descriptor is filled by hand because RegisterClass has no parameter for an enum's base
    // type. The four-byte base is what lets Seek read its origin argument as an int32_t.
    PelmarClassDesc origin{};
    origin.nameSpace = "System.IO";
    origin.name = "SeekOrigin";
    origin.flags = flags | PELMAR_TYPE_ATTR_SEALED;
    origin.kind = PELMAR_CLASS_KIND_ENUM;
    origin.instanceSize = sizeof(int32_t);
    origin.enumBaseType = PELMAR_TYPE_I4;
    PelmarClass* originClass = pelmar_register_class(image, &origin);
    const PelmarTypeDesc originType = TypeDesc(PELMAR_TYPE_VALUETYPE, originClass);
    const PelmarTypeDesc bytes = TypeDesc(PELMAR_TYPE_SZARRAY, core.byte);

    PelmarClass* stream = RegisterClass(image, "System.IO", "Stream", nullptr, PELMAR_CLASS_KIND_REFERENCE, sizeof(PelmarStream),
                                        flags | PELMAR_TYPE_ATTR_ABSTRACT);
    AddMethod(stream, ".ctor", Kind::Plain, kVoid, {}, [](const PelmarMethod*, void*, void**, void*) {});
    // These abstract methods are the slots that StreamMethod looks up by name, so a renamed one
    // must be renamed in the Stream functions below too.
    for (const char* name : {"get_CanRead", "get_CanSeek", "get_CanWrite"})
        AddMethod(stream, name, Kind::Abstract, kBoolean, {}, nullptr);
    AddMethod(stream, "get_Length", Kind::Abstract, kInt64, {}, nullptr);
    AddMethod(stream, "get_Position", Kind::Abstract, kInt64, {}, nullptr);
    AddMethod(stream, "Seek", Kind::Abstract, kInt64, {kInt64, originType}, nullptr);
    AddMethod(stream, "Read", Kind::Abstract, kInt32, {bytes, kInt32, kInt32}, nullptr);
    // Closing is the stream's own business; the base closes nothing.
    AddMethod(stream, "Dispose", Kind::Virtual, kVoid, {}, [](const PelmarMethod*, void*, void**, void*) {});

    PelmarClass* memory = RegisterClass(image, "System.IO", "MemoryStream", stream, PELMAR_CLASS_KIND_REFERENCE,
                                        sizeof(PelmarMemoryStream), flags);
    AddField(memory, "_buffer", bytes, offsetof(PelmarMemoryStream, buffer));
    AddField(memory, "_position", kInt32, offsetof(PelmarMemoryStream, position));
    AddField(memory, "_length", kInt32, offsetof(PelmarMemoryStream, length));
    AddField(memory, "_isOpen", kBoolean, offsetof(PelmarMemoryStream, open));
    AddField(memory, "_writable", kBoolean, offsetof(PelmarMemoryStream, writable));
    // Without an argument the stream sits over an empty array. The overload below refuses null
    // instead of treating it as empty. Both make a writable stream.
    AddMethod(memory, ".ctor", Kind::Plain, kVoid, {}, [](const PelmarMethod*, void* self, void**, void*) { InitMemoryStream(self, nullptr, true); });
    AddMethod(memory, ".ctor", Kind::Plain, kVoid, {bytes}, [](const PelmarMethod*, void* self, void** args, void*) {
        PelmarArray* buffer = Arg<PelmarArray*>(args, 0);
        if (!buffer)
            ThrowArgument("ArgumentNullException", "Buffer cannot be null.", "buffer");
        InitMemoryStream(self, buffer, true);
    });
    AddMethod(memory, "get_CanRead", Kind::Override, kBoolean, {}, [](const PelmarMethod*, void* self, void**, void* result) {
        Return(result, static_cast<PelmarMemoryStream*>(self)->open);
    });
    AddMethod(memory, "get_CanSeek", Kind::Override, kBoolean, {}, [](const PelmarMethod*, void* self, void**, void* result) {
        Return(result, static_cast<PelmarMemoryStream*>(self)->open);
    });
    AddMethod(memory, "get_CanWrite", Kind::Override, kBoolean, {}, [](const PelmarMethod*, void* self, void**, void* result) {
        const auto* s = static_cast<PelmarMemoryStream*>(self);
        Return(result, s->open && s->writable);
    });
    AddMethod(memory, "get_Length", Kind::Override, kInt64, {}, [](const PelmarMethod*, void* self, void**, void* result) {
        Return(result, static_cast<int64_t>(OpenMemoryStream(self)->length));
    });
    AddMethod(memory, "get_Position", Kind::Override, kInt64, {}, [](const PelmarMethod*, void* self, void**, void* result) {
        Return(result, static_cast<int64_t>(OpenMemoryStream(self)->position));
    });
    AddMethod(memory, "Seek", Kind::Override, kInt64, {kInt64, originType}, [](const PelmarMethod*, void* self, void** args, void* result) {
        PelmarMemoryStream* s = OpenMemoryStream(self);
        const int64_t offset = Arg<int64_t>(args, 0);
        const int32_t from = Arg<int32_t>(args, 1);
        // Rejecting large offsets first keeps the sum below from overflowing: base lies between 0
        // and the int32 maximum, so neither a large nor a very negative offset can leave the
        // 64-bit range.
        if (offset > std::numeric_limits<int32_t>::max())
            ThrowArgument("ArgumentOutOfRangeException", "Stream length must be non-negative and less than 2^31 - 1 - origin.", "offset");
        int64_t base = 0;
        if (from == static_cast<int32_t>(SeekOrigin::Current))
            base = s->position;
        else if (from == static_cast<int32_t>(SeekOrigin::End))
            base = s->length;
        else if (from != static_cast<int32_t>(SeekOrigin::Begin))
            ThrowArgument("ArgumentException", "Invalid seek origin.", "loc");
        // With a length of 10, an offset of -4 from the end gives 6, and -11 gives -1 and throws.
        // An offset of 5 from the end gives 15, which is allowed: a position may lie past the end,
        // where Read finds nothing.
        const int64_t position = base + offset;
        if (position < 0)
            Throw("System.IO", "IOException", "An attempt was made to move the position before the beginning of the stream.");
        if (position > std::numeric_limits<int32_t>::max())
            ThrowArgument("ArgumentOutOfRangeException", "Stream length must be non-negative and less than 2^31 - 1 - origin.", "offset");
        // The narrowing loses nothing after the two range checks. A failed Seek throws before this
        // line and leaves the position unchanged.
        s->position = static_cast<int32_t>(position);
        Return(result, position);
    });
    AddMethod(memory, "Read", Kind::Override, kInt32, {bytes, kInt32, kInt32}, [](const PelmarMethod*, void* self, void** args, void* result) {
        PelmarArray* buffer = Arg<PelmarArray*>(args, 0);
        const int32_t offset = Arg<int32_t>(args, 1);
        const int32_t count = Arg<int32_t>(args, 2);
        // Arguments are checked before the stream's state, so a bad argument on a closed stream is
        // reported as the argument's error.
        if (!buffer)
            ThrowArgument("ArgumentNullException", "Buffer cannot be null.", "buffer");
        if (offset < 0)
            ThrowArgument("ArgumentOutOfRangeException", "Non-negative number required.", "offset");
        if (count < 0)
            ThrowArgument("ArgumentOutOfRangeException", "Non-negative number required.", "count");
        // Subtracting in 64 bits avoids the overflow that offset + count could have. For an array
        // of 10 and offset 4, a count of 6 passes and 7 throws; offset 10 with count 0 is valid.
        if (static_cast<int64_t>(buffer->length) - offset < count)
            ThrowArgument("ArgumentException",
                          "Offset and length were out of bounds for the array or count is greater than the number of elements from "
                          "index to the end of the source collection.",
                          nullptr);
        PelmarMemoryStream* s = OpenMemoryStream(self);
        // The difference is negative when Seek has moved past the end: length 10 and position 15
        // give -5, which becomes 0 bytes available.
        const int32_t available = std::max(0, s->length - s->position);
        const int32_t n = std::min(count, available);
        if (n > 0)
        {
            // The elements follow the array header and are one byte each, so an index is also a
            // byte offset.
            const auto* from = reinterpret_cast<const uint8_t*>(s->buffer) + PELMAR_ARRAY_HEADER_SIZE + s->position;
            auto* to = reinterpret_cast<uint8_t*>(buffer) + PELMAR_ARRAY_HEADER_SIZE + offset;
            // The target may be the very array the stream reads from, as that is shared with its
            // creator; the ranges can then overlap, which memcpy does not allow.
            std::memmove(to, from, static_cast<size_t>(n));
            s->position += n;
        }
        // May be less than was asked for: a count of 8 at position 7 of 10 returns 3. At the end
        // it is 0, not an exception.
        Return(result, n);
    });
    AddMethod(memory, "Dispose", Kind::Override, kVoid, {}, [](const PelmarMethod*, void* self, void**, void*) {
        // Closing only clears the flag. The array stays referenced, and closing twice has no
        // further effect.
        static_cast<PelmarMemoryStream*>(self)->open = false;
    });
}
} // namespace

// Never returns, and callers rely on that: they use the checked argument straight afterwards. With
// a paramName, the class named must have its parameter name field at
// kArgumentExceptionParamNameOffset, as ArgumentException has. If the named exception cannot be
// made, a plain ArgumentException is thrown in its place.
void ThrowArgument(const char* name, const char* message, const char* paramName)
{
    PelmarObject* exception = pelmar_exception_from_name_msg(pelmar_get_corlib(), "System", name, message);
    if (!exception)
        Throw("ArgumentException", message);
    if (paramName)
        StoreReference(exception, reinterpret_cast<char*>(exception) + kArgumentExceptionParamNameOffset, NewString(paramName));
    pelmar_raise_exception(exception);
    __builtin_unreachable();
}

std::string GuidToString(const PelmarGuid& guid)
{
    char text[37];
    // The 36 characters and the terminator fill the buffer exactly. The casts to unsigned types
    // stop sign extension: a b of -1 would otherwise be widened to int and print as ffffffff
    // instead of ffff.
    std::snprintf(text, sizeof(text), "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", static_cast<uint32_t>(guid.a),
                  static_cast<uint16_t>(guid.b), static_cast<uint16_t>(guid.c), guid.d, guid.e, guid.f, guid.g, guid.h, guid.i,
                  guid.j, guid.k);
    return std::string(text, 36);
}

bool GuidTryParse(std::string_view text, PelmarGuid& guid)
{
    char digits[32];
    // On failure the caller's guid is left untouched, as it is assigned only after everything has
    // been read.
    if (!Digits(text, digits))
        return false;
    PelmarGuid parsed{};
    // Reading as unsigned first keeps the bit pattern: ffffffff becomes -1.
    parsed.a = static_cast<int32_t>(static_cast<uint32_t>(ReadHex(digits, 8)));
    parsed.b = static_cast<int16_t>(static_cast<uint16_t>(ReadHex(digits + 8, 4)));
    parsed.c = static_cast<int16_t>(static_cast<uint16_t>(ReadHex(digits + 12, 4)));
    uint8_t* tail = &parsed.d;
    // Two digits to a byte: n = 0 takes digits 16 and 17 for d, n = 7 takes 30 and 31 for k.
    for (size_t n = 0; n < 8; ++n)
        tail[n] = static_cast<uint8_t>(ReadHex(digits + 16 + 2 * n, 2));
    guid = parsed;
    return true;
}

// Backs both the Guid constructor and Parse. Null and malformed text are reported by different
// exceptions, whereas GuidTryParse merely returns false.
PelmarGuid GuidParse(PelmarString* text)
{
    if (!text)
        ThrowArgument("ArgumentNullException", "Value cannot be null.", "input");
    PelmarGuid guid{};
    if (!GuidTryParse(ToUtf8(text), guid))
        Throw("FormatException", "Guid should contain 32 digits with 4 dashes (xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx).");
    return guid;
}

int32_t GuidHash(const PelmarGuid& guid)
{
    // c goes through uint16_t because a negative value would be sign-extended and overwrite the
    // half that holds b. With b = 1 and c = 2 the result is 0x00010002.
    const uint32_t bc = (static_cast<uint32_t>(static_cast<uint16_t>(guid.b)) << 16) | static_cast<uint16_t>(guid.c);
    // Of the eight trailing bytes only f and k take part. Guids that differ only in the others
    // share a hash, and equality has to tell them apart.
    const uint32_t fk = (static_cast<uint32_t>(guid.f) << 24) | guid.k;
    return static_cast<int32_t>(static_cast<uint32_t>(guid.a) ^ bc ^ fk);
}

bool StreamCanRead(PelmarObject* stream)
{
    return CallStream<bool>(stream, "get_CanRead", {});
}

bool StreamCanSeek(PelmarObject* stream)
{
    return CallStream<bool>(stream, "get_CanSeek", {});
}

bool StreamCanWrite(PelmarObject* stream)
{
    return CallStream<bool>(stream, "get_CanWrite", {});
}

int64_t StreamLength(PelmarObject* stream)
{
    return CallStream<int64_t>(stream, "get_Length", {});
}

int64_t StreamSeek(PelmarObject* stream, int64_t offset, SeekOrigin origin)
{
    // Seek's invoker reads its origin through a pointer to an int32_t, so the enum is first copied
    // into a variable of that type.
    int32_t from = static_cast<int32_t>(origin);
    return CallStream<int64_t>(stream, "Seek", {&offset, &from});
}

int32_t StreamRead(PelmarObject* stream, ArrayRef<uint8_t> buffer, int32_t offset, int32_t count)
{
    // The array is passed as the object itself and the numbers by address. Range checks are left
    // to the stream's own Read, and the result can be smaller than count.
    return CallStream<int32_t>(stream, "Read", {buffer.Get(), &offset, &count});
}

PelmarObject* MemoryStreamNew(ArrayRef<uint8_t> bytes, bool writable)
{
    PelmarObject* stream = pelmar_object_new(CoreClass("System.IO", "MemoryStream"));
    if (!stream)
        Throw("OutOfMemoryException", "Out of memory.");
    // Fills the fields directly instead of calling a script constructor. This is the way to a
    // read-only stream, since both constructors pass true for writable, and here a null array
    // gives an empty stream.
    InitMemoryStream(stream, bytes.Get(), writable);
    return stream;
}

// The object must be a MemoryStream, because its memory is used as one without a class check. The
// flag is cleared directly, so a Dispose overridden in script does not run.
void MemoryStreamClose(PelmarObject* stream)
{
    if (!stream)
        ThrowNullReference();
    reinterpret_cast<PelmarMemoryStream*>(stream)->open = false;
}

// The runtime's core classes, among them System.Byte and the base of IOException, must be in place
// before this is called.
void RegisterStreamsAndGuid(RuntimeState& runtime)
{
    PelmarImage* image = &runtime.corlibAssembly.image;
    const uint32_t serializable = PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SERIALIZABLE;
    RegisterGuid(image, serializable);
    RegisterStreams(image, serializable);
}
} // namespace pelmar
