#pragma once
// Small helpers shared by the allocator implementations.
#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define TAVRIN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVRIN_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(TAVRIN_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif

inline uintptr_t AsAddress(const void* p) { return reinterpret_cast<uintptr_t>(p); }
constexpr size_t AlignUp(size_t value, size_t align) { return (value + align - 1) & ~(align - 1); }
constexpr size_t AlignDown(size_t value, size_t align) { return value & ~(align - 1); }
template<class T> inline T* AlignPtrUp(T* p, size_t align) { return reinterpret_cast<T*>(AlignUp(AsAddress(p), align)); }

// True when the bytes may be read as part of an ownership test. Under
// AddressSanitizer a foreign block's redzone is poisoned: reading it would be
// reported, and it cannot be our header anyway.
inline bool MayReadForeignHeader(const void* p, size_t size)
{
#if defined(TAVRIN_ADDRESS_SANITIZER)
    return __asan_region_is_poisoned(const_cast<void*>(p), size) == nullptr;
#else
    (void)p;
    (void)size;
    return true;
#endif
}
