// Two pieces of the core library that message channels and file-like
// sources use: System.Guid (a 128-bit id with its text forms) and
// System.IO.Stream (the abstract byte stream: readable, seekable, writable,
// its length, seek and read), with System.IO.MemoryStream over a script
// byte array.
//
// Script code: bad input raises the core library's exception (a null text
// ArgumentNullException, a malformed GUID FormatException, a closed stream
// ObjectDisposedException, a seek before the start System.IO.IOException)
// as a pelmar::ScriptException. The stream functions call the stream's own
// (virtual) members, so a script class deriving from System.IO.Stream is
// read through its overrides.
#pragma once

#include "Platform/Pelmar/ScriptArray.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace pelmar
{
// Raises System.<name> (ArgumentException or a subclass) with the message
// and the name of the parameter it refuses.
[[noreturn]] PELMAR_API void ThrowArgument(const char* name, const char* message, const char* paramName);

// ---- System.Guid -------------------------------------------------------------

// The runtime's layout: one 32-bit, two 16-bit and eight 8-bit parts, in
// the order the text form writes them.
struct PelmarGuid
{
    int32_t a;
    int16_t b;
    int16_t c;
    uint8_t d, e, f, g, h, i, j, k;

    bool IsEmpty() const { return *this == PelmarGuid{}; }
    friend bool operator==(const PelmarGuid& x, const PelmarGuid& y) { return std::memcmp(&x, &y, sizeof(PelmarGuid)) == 0; }
};
static_assert(sizeof(PelmarGuid) == 16);

template<>
struct ScriptClassTraits<PelmarGuid>
{
    static constexpr uint8_t kTypeCode = PELMAR_TYPE_VALUETYPE;
    static PelmarClass* Class() { return CoreClass("System", "Guid"); }
};

// The default text form ("D"): 32 lowercase hex digits in groups
// 8-4-4-4-12.
PELMAR_API std::string GuidToString(const PelmarGuid& guid);
// Accepts the forms Guid.Parse accepts here: "D" (hyphens), "N" (32 digits),
// "B" ({D}) and "P" ((D)), hex digits in either case, surrounding white
// space ignored. False for anything else.
PELMAR_API bool GuidTryParse(std::string_view text, PelmarGuid& guid);
// The same, raising System.ArgumentNullException for null and
// System.FormatException for a text that is no GUID.
PELMAR_API PelmarGuid GuidParse(PelmarString* text);
// Guid.GetHashCode: a ^ ((b << 16) | (uint16)c) ^ ((f << 24) | k).
PELMAR_API int32_t GuidHash(const PelmarGuid& guid);

// ---- System.IO.Stream ----------------------------------------------------------

// System.IO.SeekOrigin.
enum class SeekOrigin : int32_t
{
    Begin = 0,
    Current = 1,
    End = 2,
};

// The abstract stream: no fields of its own. A script class deriving from
// it overrides get_CanRead, get_CanSeek, get_CanWrite, get_Length,
// Seek(Int64, SeekOrigin) and Read(Byte[], Int32, Int32).
struct PelmarStream
{
    static constexpr const char* kScriptName = "System.IO.Stream";
    PelmarObject header;
};

// The stream's members, through its class's overrides;
// System.NullReferenceException for null.
PELMAR_API bool StreamCanRead(PelmarObject* stream);
PELMAR_API bool StreamCanSeek(PelmarObject* stream);
PELMAR_API bool StreamCanWrite(PelmarObject* stream);
PELMAR_API int64_t StreamLength(PelmarObject* stream);
// The new position.
PELMAR_API int64_t StreamSeek(PelmarObject* stream, int64_t offset, SeekOrigin origin);
// The number of bytes read into buffer[offset...], at most count; 0 at the end.
PELMAR_API int32_t StreamRead(PelmarObject* stream, ArrayRef<uint8_t> buffer, int32_t offset, int32_t count);

// System.IO.MemoryStream over a byte array it does not copy: readable and
// seekable until disposed, writable when made so, never growing past the
// array. The position may lie past the end (a read there answers 0).
struct PelmarMemoryStream
{
    PelmarObject object;
    PelmarArray* buffer;
    int32_t position;
    int32_t length;
    bool open;
    bool writable;
};
// A stream over bytes (null: an empty array).
PELMAR_API PelmarObject* MemoryStreamNew(ArrayRef<uint8_t> bytes, bool writable);
// Stream.Dispose for a memory stream: closes it.
PELMAR_API void MemoryStreamClose(PelmarObject* stream);
} // namespace pelmar
