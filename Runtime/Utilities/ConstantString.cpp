#include "Runtime/Utilities/ConstantString.h"

#include "Runtime/Utilities/CommonStringTable.h"

#include <atomic>
#include <cstdint>

namespace
{
    // A heap copy: reference count, label identifier, then the text.
    struct HeapHeader
    {
        std::atomic<int32_t> refCount;
        MemLabelIdentifier label;
    };
    static_assert(sizeof(HeapHeader) == 8, "the text starts 8 bytes into the block");
    constexpr size_t kHeaderSize = 8;

    inline HeapHeader* HeaderOf(const char* text)
    {
        return reinterpret_cast<HeapHeader*>(const_cast<char*>(text) - kHeaderSize);
    }

    inline bool IsHeapCopy(const char* text)
    {
        return text != nullptr && !IsCommonStringPointer(text);
    }

    const char* MakeHeapCopy(const char* text, size_t length, MemLabelId label)
    {
        char* block = static_cast<char*>(ZELTO_MALLOC_ALIGNED(label, length + kHeaderSize + 1, 16));
        HeapHeader* header = new (block) HeapHeader;
        header->refCount.store(1, std::memory_order_relaxed);
        header->label = label.identifier;
        char* copy = block + kHeaderSize;
        std::memcpy(copy, text, length);
        copy[length] = '\0';
        return copy;
    }
}

bool ConstantString::owns_heap() const
{
    return IsHeapCopy(m_Buffer);
}

int ConstantString::get_ref_count() const
{
    return IsHeapCopy(m_Buffer) ? HeaderOf(m_Buffer)->refCount.load(std::memory_order_relaxed) : 0;
}

void ConstantString::assign(const char* text, size_t length, MemLabelId label)
{
    if (text == nullptr)
        length = 0;
    const char* value = nullptr;
    if (length == 0)
        value = GetCommonEmptyString();
    else if (IsCommonStringPointer(text))
    {
        // A pointer into the shared buffer stands for the name that runs from
        // there to its terminator; a shorter length asks for a prefix, which
        // has to be copied.
        if (strnlen(text, length + 1) == length)
            value = text;
    }
    else
        value = FindCommonString(text, length);

    // The new value is made before the old one is released: the text may be
    // our own, and a string assigned its own text must not read freed memory.
    if (value == nullptr)
        value = MakeHeapCopy(text, length, label);
    release();
    m_Buffer = value;
}

void ConstantString::assign(const ConstantString& other)
{
    if (this == &other || m_Buffer == other.m_Buffer)
        return;
    const char* value = other.m_Buffer;
    if (IsHeapCopy(value))
        HeaderOf(value)->refCount.fetch_add(1, std::memory_order_relaxed);
    release();
    m_Buffer = value;
}

void ConstantString::create_empty()
{
    release();
    m_Buffer = GetCommonEmptyString();
}

void ConstantString::cleanup()
{
    release();
}

void ConstantString::release()
{
    const char* value = m_Buffer;
    m_Buffer = nullptr;
    if (!IsHeapCopy(value))
        return;
    HeapHeader* header = HeaderOf(value);
    if (header->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        const MemLabelId label(header->label);
        header->~HeapHeader();
        ZELTO_FREE(label, header);
    }
}
