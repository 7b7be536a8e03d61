#pragma once
// Memory labels and the allocation entry points every engine allocation goes
// through. Kept deliberately light: every file of the engine includes it.
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

typedef int32_t MemLabelIdentifier;

enum MemLabelIdentifierValues : MemLabelIdentifier
{
#define MEM_LABEL(id, name) kMem##name##Id = id,
#include "Runtime/Allocator/MemoryLabels.def"
    kMemLabelCount = 159,        // static labels 0..158
    kFirstCustomMemLabel = 159,  // custom labels 159..670
    kCustomMemLabelCount = 512,
    kLastTempMemLabel = 7,
};

// A memory label: which allocator serves a request and which account it is
// charged to. Passed by value with every allocation and free.
struct MemLabelId
{
    MemLabelIdentifier identifier;

    constexpr MemLabelId() : identifier(kMemDefaultId) {}
    constexpr explicit MemLabelId(MemLabelIdentifier id) : identifier(id) {}

    constexpr bool operator==(const MemLabelId& o) const { return identifier == o.identifier; }
    constexpr bool operator!=(const MemLabelId& o) const { return identifier != o.identifier; }
};

#define MEM_LABEL(id, name) inline constexpr MemLabelId kMem##name{id};
#include "Runtime/Allocator/MemoryLabels.def"

constexpr bool IsTempLabel(MemLabelId label) { return label.identifier >= 0 && label.identifier <= kLastTempMemLabel; }
constexpr bool IsCustomLabel(MemLabelId label) { return label.identifier >= kFirstCustomMemLabel; }

// Name of a label for messages and statistics; "Custom" above the static table.
const char* GetMemLabelName(MemLabelId label);

enum AllocateOptions : uint32_t
{
    kAllocateOptionNone = 0,
    kAllocateMayFail = 1 << 0,  // return null instead of the out-of-memory report
};

constexpr size_t kDefaultMemoryAlignment = 16;

void* malloc_internal(size_t size, size_t align, MemLabelId label, AllocateOptions options, const char* file, int line);
void free_alloc_internal(void* ptr, MemLabelId label, const char* file, int line);
void* realloc_internal(void* ptr, size_t size, size_t align, MemLabelId label, AllocateOptions options, const char* file, int line);

// Labelled placement forms of the global operators.
void* operator new(size_t size, MemLabelId label, size_t align, const char* file, int line);
void* operator new[](size_t size, MemLabelId label, size_t align, const char* file, int line);
void operator delete(void* ptr, MemLabelId label, size_t align, const char* file, int line) noexcept;
void operator delete[](void* ptr, MemLabelId label, size_t align, const char* file, int line) noexcept;

#define ZELTO_MALLOC(label, size) malloc_internal((size), kDefaultMemoryAlignment, (label), kAllocateOptionNone, __FILE__, __LINE__)
#define ZELTO_MALLOC_ALIGNED(label, size, align) malloc_internal((size), (align), (label), kAllocateOptionNone, __FILE__, __LINE__)
#define ZELTO_MALLOC_NULL(label, size) malloc_internal((size), kDefaultMemoryAlignment, (label), kAllocateMayFail, __FILE__, __LINE__)
#define ZELTO_MALLOC_ALIGNED_NULL(label, size, align) malloc_internal((size), (align), (label), kAllocateMayFail, __FILE__, __LINE__)
#define ZELTO_REALLOC_(label, ptr, size) realloc_internal((ptr), (size), kDefaultMemoryAlignment, (label), kAllocateOptionNone, __FILE__, __LINE__)
#define ZELTO_REALLOC_ALIGNED(label, ptr, size, align) realloc_internal((ptr), (size), (align), (label), kAllocateOptionNone, __FILE__, __LINE__)
#define ZELTO_FREE(label, ptr) free_alloc_internal((ptr), (label), __FILE__, __LINE__)

template<class T>
constexpr size_t ZeltoAlignOf() { return alignof(T) > kDefaultMemoryAlignment ? alignof(T) : kDefaultMemoryAlignment; }

// ZELTO_NEW(Type, label)(args...) constructs an object under a label;
// ZELTO_DELETE(ptr, label) destroys it and frees it under the same label.
#define ZELTO_NEW(type, label) new ((label), ZeltoAlignOf<type>(), __FILE__, __LINE__) type
// An alignment below the type's own would make a misaligned object: the
// type's alignment is the floor.
template<class T>
constexpr size_t ZeltoAlignAtLeast(size_t align) { return align > alignof(T) ? align : alignof(T); }
#define ZELTO_NEW_ALIGNED(type, label, align) new ((label), ZeltoAlignAtLeast<type>(align), __FILE__, __LINE__) type

template<class T>
inline void delete_internal(T* ptr, MemLabelId label, const char* file, int line)
{
    if (ptr == nullptr)
        return;
    ptr->~T();
    free_alloc_internal(const_cast<void*>(static_cast<const volatile void*>(ptr)), label, file, line);
}
#define ZELTO_DELETE(ptr, label) do { delete_internal((ptr), (label), __FILE__, __LINE__); (ptr) = nullptr; } while (0)
