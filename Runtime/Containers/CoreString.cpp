#include "Runtime/Containers/CoreString.h"

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace core
{
namespace
{
    // Heap text is aligned to 16 so that vectorised scans may read whole lines.
    constexpr size_t kStringAlignment = 16;
    // Aliased replacements of up to this many bytes are staged on the stack;
    // longer ones go through the per-thread temp allocator.
    constexpr size_t kStackReplaceLimit = 2000;

    template<class T>
    inline bool PointsInto(const T* p, const T* begin, size_t count)
    {
        uintptr_t a = reinterpret_cast<uintptr_t>(p);
        uintptr_t b = reinterpret_cast<uintptr_t>(begin);
        return a >= b && a < b + count * sizeof(T);
    }
}

// --- search ----------------------------------------------------------------

// A needle of two or more bytes, known to fit at pos. Candidates are the
// positions where both the needle's first and last byte match, found 16 at a
// time; only those are compared in full. Text with many near misses of the
// first byte (prose, paths) costs one vector step per 16 bytes instead of a
// library call per candidate.
size_t string_detail::find_bytes(const char* d, size_t n, const char* text, size_t pos, size_t length)
{
    const size_t lastStart = n - length;
    size_t i = pos;
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(text[0]);
    const __m128i last = _mm_set1_epi8(text[length - 1]);
    for (; i + 15 <= lastStart; i += 16)
    {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i + length - 1));
        unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
        while (mask != 0)
        {
            const size_t at = i + size_t(__builtin_ctz(mask));
            if (std::memcmp(d + at + 1, text + 1, length - 2) == 0)
                return at;
            mask &= mask - 1;
        }
    }
#endif
    for (; i <= lastStart; ++i)
        if (d[i] == text[0] && d[i + length - 1] == text[length - 1] && std::memcmp(d + i + 1, text + 1, length - 2) == 0)
            return i;
    return kNotFound;
}

// --- storage ---------------------------------------------------------------

template<class T>
bool StringStorageDefault<T>::points_into_text(const T* p) const
{
    return p != nullptr && PointsInto(p, get_data(), m_size);
}

template<class T>
void StringStorageDefault<T>::allocate(size_type count)
{
    if (count < size_type(kInternalBufferSize))
    {
        m_data = nullptr;
        m_capacity = 0;
        return;
    }
    m_data = static_cast<T*>(ZELTO_MALLOC_ALIGNED(m_label, (count + 1) * sizeof(T), kStringAlignment));
    m_capacity = count;
}

template<class T>
void StringStorageDefault<T>::deallocate()
{
    if (owns_heap())
        ZELTO_FREE(m_label, m_data);
    m_data = nullptr;
    m_capacity = 0;
}

template<class T>
void StringStorageDefault<T>::reallocate(size_type capacity)
{
    // The text is kept up to the new capacity; callers only shrink below the
    // size when they are about to cut the text there anyway.
    const size_type keep = m_size < capacity ? m_size : capacity;

    if (owns_heap())
    {
        if (capacity > size_type(kInternalBufferCapacity))
        {
            m_data = static_cast<T*>(ZELTO_REALLOC_ALIGNED(m_label, m_data, (capacity + 1) * sizeof(T), kStringAlignment));
            m_capacity = capacity;
            m_size = keep;
            m_data[keep] = T();
        }
        else
        {
            T* old = m_data;
            std::memcpy(m_internal, old, keep * sizeof(T));
            m_internal[keep] = T();
            m_data = nullptr;
            ZELTO_FREE(m_label, old);
            m_size = keep;
        }
        return;
    }

    if (is_external())
    {
        // The borrowed text is read, never freed. Only the text itself is
        // copied: it need not be terminated where this string ends.
        const T* text = m_data;
        if (capacity > size_type(kInternalBufferCapacity))
        {
            T* block = static_cast<T*>(ZELTO_MALLOC_ALIGNED(m_label, (capacity + 1) * sizeof(T), kStringAlignment));
            std::memcpy(block, text, keep * sizeof(T));
            m_data = block;
            m_capacity = capacity;
        }
        else
        {
            m_data = nullptr;
            std::memcpy(m_internal, text, keep * sizeof(T));
        }
        m_size = keep;
        get_data()[keep] = T();
        return;
    }

    // Inline.
    if (capacity > size_type(kInternalBufferCapacity))
    {
        T* block = static_cast<T*>(ZELTO_MALLOC_ALIGNED(m_label, (capacity + 1) * sizeof(T), kStringAlignment));
        std::memcpy(block, m_internal, keep * sizeof(T));
        block[keep] = T();
        m_data = block;
        m_capacity = capacity;
        m_size = keep;
    }
}

template<class T>
void StringStorageDefault<T>::assign(const T* text, size_type length)
{
    if (length == 0 || text == nullptr)
    {
        if (is_external())
        {
            m_data = nullptr;
            m_capacity = 0;
        }
        m_size = 0;
        get_data()[0] = T();
        return;
    }

    if (!is_external() && points_into_text(text))
    {
        // A piece of our own text: only as much as lies inside it is taken,
        // and it moves down in place (no reallocation can free it first).
        T* d = get_data();
        const size_type offset = static_cast<size_type>(text - d);
        if (length > m_size - offset)
            length = m_size - offset;
        if (offset != 0)
            std::memmove(d, text, length * sizeof(T));
        d[length] = T();
        m_size = length;
        return;
    }

    // An external string reallocates on every write, even to a piece of the
    // borrowed text (which stays valid while we copy it).
    if (is_external() || length > capacity_in_force())
    {
        deallocate();
        allocate(length);
    }
    T* d = get_data();
    std::memcpy(d, text, length * sizeof(T));
    d[length] = T();
    m_size = length;
}

template<class T>
void StringStorageDefault<T>::assign(const StringStorageDefault& other)
{
    if (this == &other)
        return;
    if (other.is_external())
    {
        // Copies of an external string share the borrowed text.
        deallocate();
        m_data = other.m_data;
        m_capacity = 0;
        m_size = other.m_size;
        return;
    }
    assign(other.get_data(), other.m_size);
}

template<class T>
void StringStorageDefault<T>::assign_external(const T* text, size_type length)
{
    deallocate();
    if (text == nullptr || length == 0)
    {
        // Nothing to borrow: an empty inline string says the same.
        m_size = 0;
        m_internal[0] = T();
        return;
    }
    m_data = const_cast<T*>(text);
    m_capacity = 0;
    m_size = length;
}

template<class T>
void StringStorageDefault<T>::resize(size_type length, bool grow)
{
    const size_type inForce = capacity_in_force();
    if (length > inForce || is_external())
    {
        // Borrowed text is never written, not even a terminator: any size
        // change first gives the string its own copy.
        size_type target = length;
        if (length > inForce && grow && length < inForce * 2)
            target = inForce * 2;
        reallocate(target);
    }
    get_data()[length] = T();
    m_size = length;
}

template<class T>
void StringStorageDefault<T>::append(const T* text, size_type length)
{
    if (length == 0)
        return;
    const T* oldText = get_data();
    const size_type oldSize = m_size;
    const bool aliased = PointsInto(text, oldText, oldSize);
    const size_type offset = aliased ? static_cast<size_type>(text - oldText) : 0;

    resize(oldSize + length, true);

    T* d = get_data();
    // A piece of our own text is read back from where it now lives.
    const T* source = aliased ? d + offset : text;
    std::memmove(d + oldSize, source, length * sizeof(T));
}

template<class T>
void StringStorageDefault<T>::erase(size_type position, size_type count)
{
    if (position >= m_size)
        return;
    if (count > m_size - position)
        count = m_size - position;
    if (count == 0)
        return;
    make_owned();
    T* d = get_data();
    std::memmove(d + position, d + position + count, (m_size - position - count) * sizeof(T));
    m_size -= count;
    d[m_size] = T();
}

template<class T>
void StringStorageDefault<T>::replace_unaliased(size_type position, size_type count, const T* text, size_type length)
{
    const size_type tail = m_size - position - count;
    const size_type newSize = m_size + length - count;
    if (length < count)
    {
        T* d = get_data();
        std::memmove(d + position + length, d + position + count, tail * sizeof(T));
    }
    resize(newSize, true);
    T* d = get_data();
    if (length > count)
        std::memmove(d + position + length, d + position + count, tail * sizeof(T));
    if (text != nullptr && length != 0)
        std::memcpy(d + position, text, length * sizeof(T));
}

template<class T>
void StringStorageDefault<T>::replace_aliased(size_type position, size_type count, const T* text, size_type length)
{
    // The replacement may move or be overwritten while the tail shifts:
    // stage a copy first.
    const size_type bytes = length * sizeof(T);
    if (bytes < kStackReplaceLimit)
    {
        alignas(16) unsigned char buffer[kStackReplaceLimit];
        std::memcpy(buffer, text, bytes);
        replace_unaliased(position, count, reinterpret_cast<const T*>(buffer), length);
    }
    else
    {
        void* buffer = ZELTO_MALLOC(kMemTempAlloc, bytes);
        std::memcpy(buffer, text, bytes);
        replace_unaliased(position, count, static_cast<const T*>(buffer), length);
        ZELTO_FREE(kMemTempAlloc, buffer);
    }
}

template<class T>
void StringStorageDefault<T>::replace(size_type position, size_type count, const T* text, size_type length)
{
    make_owned();
    if (position > m_size)
        position = m_size;
    if (count > m_size - position)
        count = m_size - position;
    if (text == nullptr)
        length = 0;

    const T* d = get_data();
    const bool aliased = text != nullptr && length != 0 &&
        (PointsInto(text, d, m_size + 1) || PointsInto(d, text, length));
    if (aliased)
        replace_aliased(position, count, text, length);
    else
        replace_unaliased(position, count, text, length);
}

template<class T>
void StringStorageDefault<T>::swap(StringStorageDefault& other)
{
    if (this == &other)
        return;
    if (m_label == other.m_label)
    {
        T* data = m_data;
        m_data = other.m_data;
        other.m_data = data;
        uint64_t size = m_size;
        m_size = other.m_size;
        other.m_size = size;
        unsigned char u[16];
        std::memcpy(u, m_internal, 16);
        std::memcpy(m_internal, other.m_internal, 16);
        std::memcpy(other.m_internal, u, 16);
        return;
    }
    // Different labels: copy, so that each buffer stays charged to the label
    // of the string that holds it.
    StringStorageDefault temp(kMemTempAlloc);
    temp.assign(*this);
    assign(other);
    other.assign(temp);
    temp.deallocate();
}

template<class T>
void StringStorageDefault<T>::set_label(MemLabelId label)
{
    if (label == m_label)
        return;
    if (!owns_heap())
    {
        m_label = label;
        return;
    }
    T* old = m_data;
    const MemLabelId oldLabel = m_label;
    m_label = label;
    T* block = static_cast<T*>(ZELTO_MALLOC_ALIGNED(m_label, (m_capacity + 1) * sizeof(T), kStringAlignment));
    std::memcpy(block, old, (m_size + 1) * sizeof(T));
    m_data = block;
    ZELTO_FREE(oldLabel, old);
}

// --- string ----------------------------------------------------------------

template<class T, class S>
basic_string<T, S>& basic_string<T, S>::insert(size_type pos, size_type count, T ch)
{
    if (count == 0)
        return *this;
    if (pos > size())
        pos = size();
    const size_type old = size();
    m_storage.resize(old + count, true);
    T* d = m_storage.get_data();
    std::memmove(d + pos + count, d + pos, (old - pos) * sizeof(T));
    string_detail::fill(d + pos, count, ch);
    return *this;
}

template<class T, class S>
typename basic_string<T, S>::size_type basic_string<T, S>::rfind(const T* text, size_type pos, size_type length) const
{
    const size_type n = size();
    if (length == 0)
        return pos < n ? pos : n;
    // A needle longer than the text cannot occur (and must not make the
    // start index wrap around).
    if (length > n)
        return npos;
    size_type i = n - length;
    if (pos < i)
        i = pos;
    const T* d = data();
    for (;;)
    {
        if (string_detail::compare(d + i, text, length) == 0)
            return i;
        if (i == 0)
            return npos;
        --i;
    }
}

template<class T, class S>
typename basic_string<T, S>::size_type basic_string<T, S>::find_first_of(const T* set, size_type pos) const
{
    const size_type setLength = string_detail::length(set);
    const size_type n = size();
    const T* d = data();
    for (size_type i = pos; i < n; ++i)
        if (string_detail::in_set(set, setLength, d[i]))
            return i;
    return npos;
}

template<class T, class S>
typename basic_string<T, S>::size_type basic_string<T, S>::find_first_not_of(const T* set, size_type pos) const
{
    const size_type setLength = string_detail::length(set);
    const size_type n = size();
    const T* d = data();
    for (size_type i = pos; i < n; ++i)
        if (!string_detail::in_set(set, setLength, d[i]))
            return i;
    return npos;
}

template<class T, class S>
typename basic_string<T, S>::size_type basic_string<T, S>::find_last_of(const T* set, size_type pos) const
{
    const size_type n = size();
    if (n == 0)
        return npos;
    const size_type setLength = string_detail::length(set);
    const T* d = data();
    for (size_type i = pos < n - 1 ? pos : n - 1;; --i)
    {
        if (string_detail::in_set(set, setLength, d[i]))
            return i;
        if (i == 0)
            return npos;
    }
}

template<class T, class S>
int basic_string<T, S>::compare(const T* text, size_type length) const
{
    const size_type n = size();
    const size_type common = n < length ? n : length;
    const int c = string_detail::compare(data(), text, common);
    if (c != 0)
        return c;
    return n < length ? -1 : (n > length ? 1 : 0);
}

template struct StringStorageDefault<char>;
template class basic_string<char, StringStorageDefault<char> >;

// --- free functions --------------------------------------------------------

namespace
{
    string Concatenate(MemLabelId label, const char* a, size_t aLength, const char* b, size_t bLength)
    {
        string result(label);
        if (aLength + bLength >= 15)
            result.reserve(aLength + bLength);
        result.assign(a, aLength);
        result.append(b, bLength);
        return result;
    }
}

string operator+(const string& a, const string& b) { return Concatenate(a.get_memory_label(), a.data(), a.size(), b.data(), b.size()); }
string operator+(const string& a, const char* b) { return Concatenate(a.get_memory_label(), a.data(), a.size(), b, b ? std::strlen(b) : 0); }
string operator+(const char* a, const string& b) { return Concatenate(kMemString, a, a ? std::strlen(a) : 0, b.data(), b.size()); }
string operator+(const string& a, char b) { return Concatenate(a.get_memory_label(), a.data(), a.size(), &b, 1); }
string operator+(string_ref a, const string& b) { return Concatenate(kMemString, a.data(), a.size(), b.data(), b.size()); }
string operator+(const string& a, string_ref b) { return Concatenate(a.get_memory_label(), a.data(), a.size(), b.data(), b.size()); }

bool operator==(const string& a, const char* b)
{
    if (b == nullptr)
        return a.empty();
    const char* d = a.data();
    const size_t n = a.size();
    for (size_t i = 0; i < n; ++i)
    {
        // A zero byte inside the string never equals the C string's end.
        if (b[i] == '\0' || b[i] != d[i])
            return false;
    }
    return b[n] == '\0';
}
}
