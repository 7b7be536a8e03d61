/*
 * Lets native code read, seek and measure a script stream, handing each outcome back through an
 * address the caller supplies instead of a return value. The three operations share one path:
 * check the result address, validate the stream, call it, then store the number. A failed check
 * throws before the stream is read or moved, and nothing is stored.
 */
#include "ScriptAPI/CoreModule/ManagedStreamHelpers.h"

#include "ScriptAPI/CoreModule/CoreModuleAttributes.h"

#include <cstring>

namespace ZeltoEngine
{
namespace
{
// Turns the integer address into a pointer, rejecting zero so that Store never writes through
// null.
void* CheckedResult(pelmar::IntPtr result)
{
    if (result == pelmar::IntPtr{})
        pelmar::ThrowArgument("ArgumentException", ManagedStreamHelpers::kNullResult, ManagedStreamHelpers::kResultParameter);
    return reinterpret_cast<void*>(static_cast<intptr_t>(result));
}

// Copies bytes, so the address need not be aligned for T. T must match the width the caller
// reserved: 4 bytes for a read, 8 for a seek or length.
template<class T>
void Store(void* address, T value)
{
    std::memcpy(address, &value, sizeof(T));
}
} // namespace

// The null test comes first because the two capability queries need a stream. Seeking and
// measuring also demand a readable stream.
void ManagedStreamHelpers::ValidateLoadFromStream(PelmarObject* stream)
{
    if (stream == nullptr)
        pelmar::ThrowArgument("ArgumentNullException", kStreamNull, kStreamParameter);
    if (!pelmar::StreamCanRead(stream))
        pelmar::ThrowArgument("ArgumentException", kNotReadable, kStreamParameter);
    if (!pelmar::StreamCanSeek(stream))
        pelmar::ThrowArgument("ArgumentException", kNotSeekable, kStreamParameter);
}

void ManagedStreamHelpers::ManagedStreamRead(pelmar::ArrayRef<uint8_t> buffer, int32_t offset, int32_t count, PelmarObject* stream,
                                             pelmar::IntPtr result)
{
    void* address = CheckedResult(result);
    ValidateLoadFromStream(stream);
    // Stores the count StreamRead returns, which may be less than requested.
    Store<int32_t>(address, pelmar::StreamRead(stream, buffer, offset, count));
}

void ManagedStreamHelpers::ManagedStreamSeek(int64_t offset, uint32_t origin, PelmarObject* stream, pelmar::IntPtr result)
{
    void* address = CheckedResult(result);
    ValidateLoadFromStream(stream);
    Store<int64_t>(address, pelmar::StreamSeek(stream, offset, static_cast<pelmar::SeekOrigin>(origin)));
}

void ManagedStreamHelpers::ManagedStreamLength(PelmarObject* stream, pelmar::IntPtr result)
{
    void* address = CheckedResult(result);
    ValidateLoadFromStream(stream);
    Store<int64_t>(address, pelmar::StreamLength(stream));
}

void RegisterManagedStreamHelpers(pelmar::Registration& registration)
{
    constexpr uint32_t kStatic = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC;
    const auto requiredByNativeCode = RequiredByNativeCodeUse(false, false);
    registration.Class<ManagedStreamHelpers>(PELMAR_TYPE_ATTR_SEALED)
        .Method<&ManagedStreamHelpers::ValidateLoadFromStream>("ValidateLoadFromStream", kStatic)
        .Method<&ManagedStreamHelpers::ManagedStreamRead>("ManagedStreamRead", kStatic, {requiredByNativeCode})
        .Method<&ManagedStreamHelpers::ManagedStreamSeek>("ManagedStreamSeek", kStatic, {requiredByNativeCode})
        .Method<&ManagedStreamHelpers::ManagedStreamLength>("ManagedStreamLength", kStatic, {requiredByNativeCode});
}
} // namespace ZeltoEngine
