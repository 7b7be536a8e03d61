/*
 * Supplies the fallbacks for caches without addressable memory or a header: asking for an address
 * logs an error and returns null, while the header write returns false without logging.
 */
#include "Runtime/Serialize/CacheReaderBase.h"
#include "Runtime/Logging/LogAssert.h"

CacheReaderBase::~CacheReaderBase() = default;

uint8_t* CacheReaderBase::GetAddressOfMemory()
{
    ErrorString("GetAddressOfMemory called on CacheReaderBase which does not support it");
    return nullptr;
}

CacheWriterBase::~CacheWriterBase() = default;

bool CacheWriterBase::WriteHeaderAndCloseFile(const void*, uint64_t, uint64_t) { return false; }

uint8_t* CacheWriterBase::GetAddressOfMemory()
{
    ErrorString("GetAddressOfMemory called on CacheWriterBase which does not support it");
    return nullptr;
}
