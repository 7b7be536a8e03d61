// Lets native code read a script stream (System.IO.Stream) as if it were a
// file: its length, a seek and a read, each answered through a native
// address the caller supplies; and the check that a stream can serve as
// such a source (readable and seekable).
//
// Errors: a zero result address raises ArgumentException before the stream
// is touched; a null stream ArgumentNullException; a stream that cannot be
// read, or read but not seek, ArgumentException, each with its own message
// and the parameter name "stream". An exception of the stream itself
// propagates; nothing is written at the address then. A read at the end
// stores 0.
//
// The stream parameters take any object: one that is no System.IO.Stream
// raises System.InvalidCastException when it is first asked something.
//
// Threads: the calling thread; no state, no lock.
#pragma once

#include "Platform/Pelmar/Authoring/ScriptClass.h"
#include "Platform/Pelmar/ScriptStream.h"

#include <cstdint>

namespace ZeltoEngine
{
struct ManagedStreamHelpers
{
    static constexpr const char* kScriptName = "ZeltoEngine.ManagedStreamHelpers";
    PelmarObject header;

    static constexpr const char* kStreamParameter = "stream";
    static constexpr const char* kResultParameter = "result";
    static constexpr const char* kStreamNull = "Stream cannot be null.";
    static constexpr const char* kNotReadable = "Stream cannot be read.";
    static constexpr const char* kNotSeekable = "Stream cannot seek.";
    static constexpr const char* kNullResult = "The result address cannot be zero.";

    static void ValidateLoadFromStream(PelmarObject* stream);
    static void ManagedStreamRead(pelmar::ArrayRef<uint8_t> buffer, int32_t offset, int32_t count, PelmarObject* stream, pelmar::IntPtr result);
    static void ManagedStreamSeek(int64_t offset, uint32_t origin, PelmarObject* stream, pelmar::IntPtr result);
    static void ManagedStreamLength(PelmarObject* stream, pelmar::IntPtr result);
};

void RegisterManagedStreamHelpers(pelmar::Registration& registration);
} // namespace ZeltoEngine
