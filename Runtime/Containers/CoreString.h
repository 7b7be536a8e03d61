/*
 * Splits a string into a thin front class, a storage struct that tracks where the text lives, and
 * free helpers that scan a pointer and a length. The front class sends size and memory changes to
 * its storage, while most searches run the helpers over data() and size(), the same ones the view
 * uses. Substring arguments pass through a view first, which clamps the range before any text is
 * copied. Const access leaves borrowed text shared, but mutable access makes the string own a copy
 * first. Pointers, iterators and views into a string must therefore be taken again after it
 * changes.
 */
#pragma once
// The engine's owned string and its non-owning view.
//
// core::string keeps up to 15 characters inline without touching the
// allocator, charges every heap buffer to its own memory label, and can stand
// for text it does not own ("external" text, never written or freed).
// Included by nearly every file of the engine: keep this header light.
#include "Runtime/Allocator/MemoryMacros.h"
#include <cstring>
#include <type_traits>

namespace core
{
    namespace string_detail
    {
        // Counts elements up to the terminator, so the text must be non-null and zero-terminated.
        // For char the plain overload below wins over this template and uses strlen.
        template<class T> inline size_t length(const T* s) { size_t n = 0; while (s[n] != T()) ++n; return n; }
        inline size_t length(const char* s) { return std::strlen(s); }
        template<class T> inline void fill(T* d, size_t n, T ch) { for (size_t i = 0; i < n; ++i) d[i] = ch; }
        inline void fill(char* d, size_t n, char ch) { std::memset(d, ch, n); }
        // Elements are compared as unsigned values so that wider text orders the same way memcmp
        // orders bytes. With a signed 16-bit element, -1 becomes 65535 and sorts after 1. Rely on
        // the sign of the result alone, because the char overload returns whatever memcmp gives.
        template<class T> inline int compare(const T* a, const T* b, size_t n)
        {
            for (size_t i = 0; i < n; ++i)
                if (a[i] != b[i])
                    return static_cast<std::make_unsigned_t<T> >(a[i]) < static_cast<std::make_unsigned_t<T> >(b[i]) ? -1 : 1;
            return 0;
        }
        // The zero test keeps memcmp from being called with a null pointer, which an empty view
        // may hold.
        inline int compare(const char* a, const char* b, size_t n) { return n == 0 ? 0 : std::memcmp(a, b, n); }

        // Searches over a pointer and a length, shared by the string and its
        // view. Positions are indices; not found is all ones. Byte text goes
        // to the C library's vectorised memchr.
        constexpr size_t kNotFound = size_t(-1);

        template<class T>
        inline size_t find_char(const T* d, size_t n, T ch, size_t pos)
        {
            for (size_t i = pos; i < n; ++i)
                if (d[i] == ch)
                    return i;
            return kNotFound;
        }
        inline size_t find_char(const char* d, size_t n, char ch, size_t pos)
        {
            // Besides answering early, this keeps n - pos below from wrapping around, and it
            // covers empty text whose pointer is null.
            if (pos >= n)
                return kNotFound;
            const void* hit = std::memchr(d + pos, static_cast<unsigned char>(ch), n - pos);
            // memchr returns an address inside the text, so the start d is subtracted, not d +
            // pos, to get an index into the whole text.
            return hit ? size_t(static_cast<const char*>(hit) - d) : kNotFound;
        }

        // An empty needle is found at pos, wherever pos is.
        template<class T>
        inline size_t find(const T* d, size_t n, const T* text, size_t pos, size_t length)
        {
            // The result can lie past the text: with n = 5 and pos = 9 the answer is 9, where
            // std::string would report npos. Check it before using it as an index.
            if (length == 0)
                return pos;
            // The order of the two tests matters: once length <= n is known, n - length cannot
            // wrap. With n = 5 and length = 2 the last possible start is 3, so pos = 4 is not
            // found.
            if (length > n || pos > n - length)
                return kNotFound;
            const size_t last = n - length;
            // The first element is checked before compare() is called, so most positions in
            // ordinary text cost a single comparison. The loop includes last, where the needle
            // ends exactly at the end of the text.
            for (size_t i = pos; i <= last; ++i)
                if (d[i] == text[0] && compare(d + i, text, length) == 0)
                    return i;
            return kNotFound;
        }
        // Byte text: out of line, on a vectorised scan (CoreString.cpp).
        size_t find_bytes(const char* d, size_t n, const char* text, size_t pos, size_t length);
        inline size_t find(const char* d, size_t n, const char* text, size_t pos, size_t length)
        {
            if (length == 0)
                return pos;
            if (length > n || pos > n - length)
                return kNotFound;
            // A one-character needle needs nothing but memchr. After this test find_bytes() is
            // called from here with a length of at least 2 and a pos from which the needle still
            // fits.
            if (length == 1)
                return find_char(d, n, text[0], pos);
            return find_bytes(d, n, text, pos, length);
        }

        template<class T>
        inline bool in_set(const T* set, size_t setLength, T ch)
        {
            // A linear scan, so a search built on it costs up to the text length times the set
            // length. That suits short sets such as blanks or path separators.
            for (size_t i = 0; i < setLength; ++i)
                if (set[i] == ch)
                    return true;
            return false;
        }

        // Backwards from min(pos, n - 1) for an element not in the set; an
        // empty text gives not found, an empty set the start index.
        template<class T>
        inline size_t find_last_not_of(const T* d, size_t n, const T* set, size_t pos)
        {
            if (n == 0)
                return kNotFound;
            // n is at least 1 here, so n - 1 does not wrap, and the default pos of npos turns into
            // the last index.
            const size_t start = pos < n - 1 ? pos : n - 1;
            const size_t setLength = length(set);
            if (setLength == 0)
                return start;
            // The loop has no condition because an unsigned index is never below zero; the test
            // for i == 0 must come before the decrement. For "ab  " and a set holding one space, i
            // runs 3, 2, 1 and returns 1. A caller trimming the end keeps result + 1 characters,
            // which is 0 when nothing was found.
            for (size_t i = start;; --i)
            {
                if (!in_set(set, setLength, d[i]))
                    return i;
                if (i == 0)
                    return kNotFound;
            }
        }
    }

    template<class T> struct StringStorageDefault;
    // The default storage argument may be given just once, so the class definition further down
    // leaves it out. Declaring the string this early lets the view name it in a constructor.
    template<class T, class Storage = StringStorageDefault<T> > class basic_string;

    // A pointer and a length. Owns nothing and needs no terminator.
    template<class T>
    class basic_string_ref
    {
    public:
        typedef T value_type;
        typedef size_t size_type;
        typedef const T* const_iterator;
        typedef const T* iterator;
        // Has the same value as string_detail::kNotFound, so the search helpers' results can be
        // returned unchanged.
        static constexpr size_type npos = size_type(-1);

        constexpr basic_string_ref() : m_data(nullptr), m_size(0) {}
        constexpr basic_string_ref(const T* data, size_type size) : m_data(data), m_size(size) {}
        // A null pointer gives an empty view; other text must be zero-terminated, since its length
        // is measured here. The conversion is implicit, so a literal can be passed wherever a view
        // is expected.
        basic_string_ref(const T* cstr) : m_data(cstr), m_size(cstr ? string_detail::length(cstr) : 0) {}
        // The view borrows the string's buffer and is good until the string changes or dies. For
        // an inline string it points into the string object itself, so moving that object also
        // leaves the view behind.
        template<class Storage>
        basic_string_ref(const basic_string<T, Storage>& s) : m_data(s.data()), m_size(s.size()) {}

        constexpr const T* data() const { return m_data; }
        constexpr size_type size() const { return m_size; }
        constexpr size_type length() const { return m_size; }
        constexpr bool empty() const { return m_size == 0; }
        constexpr const T* begin() const { return m_data; }
        constexpr const T* end() const { return m_data + m_size; }
        constexpr const T& operator[](size_type i) const { return m_data[i]; }

        size_type find(const T* text, size_type pos, size_type length) const { return string_detail::find(m_data, m_size, text, pos, length); }
        // Unlike the text given to find(), the set has no length argument and must be
        // zero-terminated.
        size_type find_last_not_of(const T* set, size_type pos = npos) const { return string_detail::find_last_not_of(m_data, m_size, set, pos); }

        basic_string_ref substr(size_type pos, size_type count = npos) const
        {
            // Clamping pos first keeps m_size - pos from wrapping around. A pos past the end gives
            // an empty view placed at the end.
            if (pos > m_size)
                pos = m_size;
            // Compares with the remaining length instead of adding pos + count, which would
            // overflow for npos. In a view of 5 characters, pos 3 with count npos leaves 2.
            if (count > m_size - pos)
                count = m_size - pos;
            return basic_string_ref(m_data + pos, count);
        }

    private:
        const T* m_data;
        size_type m_size;
    };

    typedef basic_string_ref<char> string_ref;

    template<class T>
    inline bool operator==(basic_string_ref<T> a, basic_string_ref<T> b)
    {
        // Sizes are compared first, so texts of different length are never scanned and embedded
        // zeros count as ordinary characters. The test for size 0 keeps null pointers of empty
        // views away from memcmp.
        return a.size() == b.size() && (a.size() == 0 || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
    }
    template<class T>
    inline bool operator!=(basic_string_ref<T> a, basic_string_ref<T> b) { return !(a == b); }

    // Storage of core::string. Three states:
    //  - inline:   m_data null, text and terminator in m_internal (capacity 15)
    //  - owned:    m_data is a heap block of m_capacity + 1 bytes under m_label
    //  - external: m_data non-null and m_capacity 0; the text is borrowed
    // The inline state stores no pointer into the object itself, so a string
    // can be moved bytewise (arrays relocate their elements that way).
    template<class T>
    struct StringStorageDefault
    {
        typedef size_t size_type;
        // The buffer is measured in bytes, so the inline capacity depends on the element type: 16
        // / 1 - 1 = 15 for char, but 16 / 2 - 1 = 7 for a two-byte element. The one taken off is
        // the terminator's place.
        enum { kInternalBufferSize = 16 / sizeof(T), kInternalBufferCapacity = kInternalBufferSize - 1 };

        T* m_data;
        union
        {
            // Shares its bytes with the first inline characters, so it means something only while
            // m_data is non-null. Test m_data before reading it, as the state checks below do. It
            // leaves out the terminator, and 0 beside a non-null m_data marks borrowed text.
            uint64_t m_capacity;
            T m_internal[kInternalBufferSize];
        };
        uint64_t m_size;
        // Belongs to the storage even while nothing is allocated, because a later heap block is
        // charged to it. Two strings may trade buffers by move assignment only when their labels
        // are equal.
        MemLabelId m_label;

        // Clearing the inline buffer also sets the terminator, so a new string reads as "" without
        // an allocation.
        StringStorageDefault() : m_data(nullptr), m_size(0), m_label(kMemString) { init_inline(); }
        explicit StringStorageDefault(MemLabelId label) : m_data(nullptr), m_size(0), m_label(label) { init_inline(); }

        bool is_inline() const { return m_data == nullptr; }
        bool is_external() const { return m_data != nullptr && m_capacity == 0; }
        bool owns_heap() const { return m_data != nullptr && m_capacity != 0; }
        // Capacity in force: 15 inline, the capacity field when owned, the
        // size when external.
        size_type capacity_in_force() const { return m_data == nullptr ? size_type(kInternalBufferCapacity) : (m_capacity != 0 ? size_type(m_capacity) : size_type(m_size)); }
        // Returns a writable pointer in the external state too, without making a copy. Code that
        // is about to write must call make_owned() first or have otherwise left that state, as the
        // string's mutable data() does.
        T* get_data() { return m_data ? m_data : m_internal; }
        const T* get_data() const { return m_data ? m_data : m_internal; }

        // Storage operations.
        void allocate(size_type count);
        void deallocate();
        void assign(const T* text, size_type length);
        void assign(const StringStorageDefault& other);
        void assign_external(const T* text, size_type length);
        void append(const T* text, size_type length);
        void resize(size_type length, bool grow);
        void reallocate(size_type capacity);
        void erase(size_type position, size_type count);
        void replace(size_type position, size_type count, const T* text, size_type length);
        void swap(StringStorageDefault& other);
        // Reallocating at the present size is what replaces borrowed text by a copy. In the inline
        // and owned states this does nothing, so it is cheap to call before each mutable access.
        void make_owned() { if (is_external()) reallocate(m_size); }
        void set_label(MemLabelId label);

    private:
        // Writes through m_internal, which makes the character buffer, not the capacity, the
        // current use of the union.
        void init_inline() { for (int i = 0; i < kInternalBufferSize; ++i) m_internal[i] = 0; }
        void replace_unaliased(size_type position, size_type count, const T* text, size_type length);
        void replace_aliased(size_type position, size_type count, const T* text, size_type length);
        bool points_into_text(const T* p) const;
    };

    // Holds no state besides m_storage. The members here mostly turn their arguments into a
    // pointer and a length or an index, so the rules for the three storage states stay in one
    // place.
    template<class T, class Storage>
    class basic_string
    {
    public:
        typedef T value_type;
        typedef size_t size_type;
        typedef ptrdiff_t difference_type;
        typedef T& reference;
        typedef const T& const_reference;
        typedef T* pointer;
        typedef const T* const_pointer;
        typedef T* iterator;
        typedef const T* const_iterator;
        static constexpr size_type npos = size_type(-1);

        basic_string() : m_storage(kMemString) {}
        explicit basic_string(MemLabelId label) : m_storage(label) {}
        // Goes through assign(), which counts a null text as length 0, so a null pointer gives an
        // empty string.
        basic_string(const T* text, MemLabelId label = kMemString) : m_storage(label) { assign(text); }
        basic_string(const T* text, size_type length, MemLabelId label = kMemString) : m_storage(label) { m_storage.assign(text, length); }
        basic_string(size_type count, T ch, MemLabelId label = kMemString) : m_storage(label) { append(count, ch); }
        // Explicit because turning a view into a string copies its text, whereas the opposite
        // conversion is free and implicit.
        explicit basic_string(basic_string_ref<T> ref, MemLabelId label = kMemString) : m_storage(label) { m_storage.assign(ref.data(), ref.size()); }
        // Copies keep the source's label; an external source stays shared.
        basic_string(const basic_string& other) : m_storage(other.m_storage.m_label) { m_storage.assign(other.m_storage); }
        basic_string(const basic_string& other, MemLabelId label) : m_storage(label) { m_storage.assign(other.m_storage); }
        // Passes a pointer and a length instead of the other storage, so a piece of an external
        // string is copied and not shared. The label comes from the argument, kMemString by
        // default, and not from the source.
        basic_string(const basic_string& other, size_type pos, size_type count, MemLabelId label = kMemString) : m_storage(label)
        {
            basic_string_ref<T> r = basic_string_ref<T>(other).substr(pos, count);
            m_storage.assign(r.data(), r.size());
        }
        // Takes the source's label first and then swaps, so the buffer stays under the label it
        // was allocated with. The source is left with the fresh empty storage made here.
        basic_string(basic_string&& other) noexcept : m_storage(other.m_storage.m_label) { m_storage.swap(other.m_storage); }
        ~basic_string() { m_storage.deallocate(); }

        // Makes a string that stands for text it does not own.
        static basic_string create_from_external(const T* text, size_type length, MemLabelId label = kMemString)
        {
            basic_string s(label);
            // The borrowed text must outlive this string and the copies made of it, since copying
            // an external string shares the same text.
            s.m_storage.assign_external(text, length);
            return s;
        }
        static basic_string create_from_external(const T* text, MemLabelId label = kMemString)
        {
            return create_from_external(text, string_detail::length(text), label);
        }

        basic_string& operator=(const basic_string& other) { m_storage.assign(other.m_storage); return *this; }
        basic_string& operator=(basic_string&& other) noexcept
        {
            if (this == &other)
                return *this;
            // A heap block is charged to its label, so it can change hands only between equal
            // labels. After the swap the source holds this string's former text; after the assign
            // below it still has its own.
            if (m_storage.m_label == other.m_storage.m_label)
                m_storage.swap(other.m_storage);
            else
                m_storage.assign(other.m_storage);
            return *this;
        }
        basic_string& operator=(const T* text) { return assign(text); }
        basic_string& operator=(basic_string_ref<T> ref) { return assign(ref.data(), ref.size()); }
        basic_string& operator=(T ch) { m_storage.assign(&ch, 1); return *this; }

        basic_string& assign(const T* text, size_type length) { m_storage.assign(text, length); return *this; }
        basic_string& assign(const T* text) { m_storage.assign(text, text ? string_detail::length(text) : 0); return *this; }
        basic_string& assign(const basic_string& other) { m_storage.assign(other.m_storage); return *this; }
        basic_string& assign(const basic_string& other, size_type pos, size_type count = npos)
        {
            basic_string_ref<T> r = basic_string_ref<T>(other).substr(pos, count);
            m_storage.assign(r.data(), r.size());
            return *this;
        }
        basic_string& assign(basic_string_ref<T> ref) { m_storage.assign(ref.data(), ref.size()); return *this; }
        // The unnamed template argument drops this overload for types that cannot be incremented
        // and dereferenced, such as two integers. clear() runs before the range is read, so the
        // range must not point into this string.
        template<class It, class = decltype(*std::declval<It&>()++)>
        basic_string& assign(It first, It last) { clear(); return append(first, last); }
        // Borrows text: the string stands for it without owning it.
        basic_string& assign_external(const T* text, size_type length) { m_storage.assign_external(text, length); return *this; }

        // Accessors. The text is zero-terminated in the inline and owned
        // states; an external string hands out the borrowed text as it is.
        const T* c_str() const { return m_storage.get_data(); }
        const T* data() const { return m_storage.get_data(); }
        // Mutable access first gives an external string its own copy, so
        // borrowed text is never written.
        T* data() { m_storage.make_owned(); return m_storage.get_data(); }
        size_type size() const { return m_storage.m_size; }
        size_type length() const { return m_storage.m_size; }
        size_type capacity() const { return m_storage.capacity_in_force(); }
        bool empty() const { return m_storage.m_size == 0; }
        size_type max_size() const { return npos / 2 - 1; }

        const T& operator[](size_type i) const { return data()[i]; }
        // On a non-const string even a plain read lands here and gives external text its own copy.
        // Read through a const reference to keep the text shared.
        T& operator[](size_type i) { return data()[i]; }
        const T& front() const { return data()[0]; }
        T& front() { return data()[0]; }
        // Needs a non-empty string: with size 0 the index wraps around to npos.
        const T& back() const { return data()[size() - 1]; }
        T& back() { return data()[size() - 1]; }
        const_iterator begin() const { return data(); }
        const_iterator end() const { return data() + size(); }
        iterator begin() { return data(); }
        iterator end() { T* d = data(); return d + size(); }
        const_iterator cbegin() const { return data(); }
        const_iterator cend() const { return data() + size(); }

        MemLabelId get_memory_label() const { return m_storage.m_label; }
        // Moves an owned buffer over to the new label.
        void set_memory_label(MemLabelId label) { m_storage.set_label(label); }
        bool is_external() const { return m_storage.is_external(); }
        bool owns_data() const { return m_storage.owns_heap(); }
        bool is_inline() const { return m_storage.is_inline(); }

        // Size changes.
        void reserve(size_type count)
        {
            // An external string is always reallocated, so reserve() also makes it own its text.
            // The new capacity is never below the present size: an external text of 40 characters
            // with reserve(10) gets 40, not 10.
            if (m_storage.is_external() || count > m_storage.capacity_in_force())
                m_storage.reallocate(count < size() ? size() : count);
        }
        void resize(size_type count) { resize(count, T()); }
        void resize(size_type count, T ch)
        {
            // The old size must be read before the storage changes it, because it marks where the
            // fill starts. When shrinking, there is nothing to fill.
            size_type old = size();
            m_storage.resize(count, false);
            if (count > old)
                string_detail::fill(m_storage.get_data() + old, count - old, ch);
        }
        // Leaves bytes between the old and the new size as they are.
        void resize_uninitialized(size_type count, bool grow = false) { m_storage.resize(count, grow); }
        void clear() { m_storage.resize(0, false); }
        void shrink_to_fit()
        {
            // Inline and external strings hold no heap block to trim. The capacity test avoids a
            // pointless reallocation when the block already fits.
            if (m_storage.owns_heap() && m_storage.m_capacity > size())
                m_storage.reallocate(size());
        }

        // Appending.
        basic_string& append(const T* text, size_type length) { m_storage.append(text, length); return *this; }
        // The text must not be null: unlike assign(), this measures it without a null test.
        basic_string& append(const T* text) { return append(text, string_detail::length(text)); }
        basic_string& append(const basic_string& s) { return append(s.data(), s.size()); }
        basic_string& append(const basic_string& s, size_type pos, size_type count = npos)
        {
            basic_string_ref<T> r = basic_string_ref<T>(s).substr(pos, count);
            return append(r.data(), r.size());
        }
        basic_string& append(basic_string_ref<T> ref) { return append(ref.data(), ref.size()); }
        basic_string& append(size_type count, T ch)
        {
            // Returning early leaves the string untouched, so appending nothing does not make an
            // external string copy its text.
            if (count == 0)
                return *this;
            size_type old = size();
            m_storage.resize(old + count, true);
            string_detail::fill(m_storage.get_data() + old, count, ch);
            return *this;
        }
        // A character range grows one character at a time (no doubling):
        // the range's length is not known up front for every iterator.
        template<class It, class = decltype(*std::declval<It&>()++)>
        basic_string& append(It first, It last)
        {
            for (; first != last; ++first)
            {
                // The character is read before the resize, and the buffer is fetched again after
                // it, because growing may move the text.
                T ch = *first;
                size_type old = size();
                m_storage.resize(old + 1, false);
                m_storage.get_data()[old] = ch;
            }
            return *this;
        }
        // Inline while the capacity in force has room (an external string's
        // capacity field is 0, so it always takes the out-of-line path).
        void push_back(T ch)
        {
            Storage& st = m_storage;
            const size_type n = st.m_size;
            T* d = st.m_data;
            // The capacity may be read only when d is non-null, since inline text occupies the
            // same bytes. An external string gives room 0, so even an empty one fails the next
            // test and never has its borrowed text written.
            const size_type room = d ? size_type(st.m_capacity) : size_type(Storage::kInternalBufferCapacity);
            // Growth is marked as the rare case. An inline string of 14 characters passes and
            // fills slots 14 and 15, the last one with the terminator; at 15 characters it goes to
            // push_back_growing().
            if (__builtin_expect(n >= room, 0))
                return push_back_growing(ch);
            if (!d)
                d = st.m_internal;
            st.m_size = n + 1;
            d[n] = ch;
            // This slot exists even when the string has just become full, because the capacity
            // does not count the terminator.
            d[n + 1] = T();
        }
        // Does nothing on an empty string, where size() - 1 would wrap around.
        void pop_back() { if (!empty()) m_storage.resize(size() - 1, false); }
        basic_string& operator+=(const basic_string& s) { return append(s.data(), s.size()); }
        basic_string& operator+=(const T* text) { return append(text); }
        basic_string& operator+=(basic_string_ref<T> ref) { return append(ref.data(), ref.size()); }
        basic_string& operator+=(T ch) { push_back(ch); return *this; }

        // Inserting, erasing, replacing. Positions beyond the end are
        // clamped to the end.
        basic_string& insert(size_type pos, const T* text, size_type length) { m_storage.replace(pos, 0, text, length); return *this; }
        basic_string& insert(size_type pos, const T* text) { return insert(pos, text, string_detail::length(text)); }
        basic_string& insert(size_type pos, const basic_string& s) { return insert(pos, s.data(), s.size()); }
        basic_string& insert(size_type pos, size_type count, T ch);
        iterator insert(const_iterator it, T ch)
        {
            // The iterator is turned into an index first because the insertion may move the
            // buffer; the result is then built from the new data(). The erase overloads work the
            // same way.
            size_type pos = static_cast<size_type>(it - data());
            insert(pos, 1, ch);
            return data() + pos;
        }
        basic_string& erase(size_type pos = 0, size_type count = npos) { m_storage.erase(pos, count); return *this; }
        iterator erase(const_iterator it)
        {
            size_type pos = static_cast<size_type>(it - data());
            m_storage.erase(pos, 1);
            return data() + pos;
        }
        iterator erase(const_iterator first, const_iterator last)
        {
            size_type pos = static_cast<size_type>(first - data());
            m_storage.erase(pos, static_cast<size_type>(last - first));
            return data() + pos;
        }
        basic_string& replace(size_type pos, size_type count, const T* text, size_type length) { m_storage.replace(pos, count, text, length); return *this; }
        basic_string& replace(size_type pos, size_type count, const T* text) { return replace(pos, count, text, string_detail::length(text)); }
        basic_string& replace(size_type pos, size_type count, const basic_string& s) { return replace(pos, count, s.data(), s.size()); }

        basic_string substr(size_type pos = 0, size_type count = npos) const
        {
            basic_string_ref<T> r = basic_string_ref<T>(*this).substr(pos, count);
            // Always a copy of the characters, even for an external string, charged to this
            // string's label. Take a view instead when the text need not outlive the string.
            return basic_string(r.data(), r.size(), get_memory_label());
        }

        void swap(basic_string& other) { m_storage.swap(other.m_storage); }

        // Searches. Positions are indices; not found is npos.
        size_type find(const T* text, size_type pos, size_type length) const { return string_detail::find(data(), size(), text, pos, length); }
        size_type find(const T* text, size_type pos = 0) const { return find(text, pos, string_detail::length(text)); }
        size_type find(const basic_string& s, size_type pos = 0) const { return find(s.data(), pos, s.size()); }
        size_type find(basic_string_ref<T> s, size_type pos = 0) const { return find(s.data(), pos, s.size()); }
        size_type find(T ch, size_type pos = 0) const { return string_detail::find_char(data(), size(), ch, pos); }
        size_type rfind(const T* text, size_type pos, size_type length) const;
        size_type rfind(const T* text, size_type pos = npos) const { return rfind(text, pos, string_detail::length(text)); }
        size_type rfind(const basic_string& s, size_type pos = npos) const { return rfind(s.data(), pos, s.size()); }
        // ch is a parameter held by value, so its address serves as a one-character text for the
        // length of the call.
        size_type rfind(T ch, size_type pos = npos) const { return rfind(&ch, pos, 1); }
        size_type find_first_of(const T* set, size_type pos = 0) const;
        size_type find_first_of(T ch, size_type pos = 0) const { return find(ch, pos); }
        size_type find_first_not_of(const T* set, size_type pos = 0) const;
        size_type find_last_of(const T* set, size_type pos = npos) const;
        size_type find_last_of(T ch, size_type pos = npos) const { return rfind(&ch, pos, 1); }
        size_type find_last_not_of(const T* set, size_type pos = npos) const { return string_detail::find_last_not_of(data(), size(), set, pos); }

        int compare(const T* text, size_type length) const;
        int compare(const basic_string& s) const { return compare(s.data(), s.size()); }
        int compare(const T* text) const { return compare(text, string_detail::length(text)); }
        // An empty prefix matches every string, as comparing zero characters gives 0.
        bool starts_with(basic_string_ref<T> prefix) const { return size() >= prefix.size() && string_detail::compare(data(), prefix.data(), prefix.size()) == 0; }
        // The size test must come first so that the start offset cannot wrap. For "file.txt" and
        // ".txt" the comparison starts at 8 - 4 = 4.
        bool ends_with(basic_string_ref<T> suffix) const { return size() >= suffix.size() && string_detail::compare(data() + size() - suffix.size(), suffix.data(), suffix.size()) == 0; }

        // Conversion to a standard-library string (or any type built from a
        // pointer and a length), without this header naming <string>.
        template<class StdString,
                 class = std::enable_if_t<std::is_same_v<typename StdString::value_type, T> && std::is_constructible_v<StdString, const T*, size_type> > >
        explicit operator StdString() const { return StdString(data(), size()); }

        const Storage& get_storage() const { return m_storage; }

    private:
        // Kept out of line so that push_back() stays small where it is inlined. ch is a copy, so
        // its address stays valid even if the pushed character came from this string and the
        // buffer moves.
        __attribute__((noinline)) void push_back_growing(T ch) { m_storage.append(&ch, 1); }

        Storage m_storage;
    };

    template<class T, class S>
    inline void swap(basic_string<T, S>& a, basic_string<T, S>& b) { a.swap(b); }

    typedef basic_string<char, StringStorageDefault<char> > string;

    // A string whose label is fixed by its type.
    template<MemLabelIdentifier Label>
    class string_with_label : public string
    {
    public:
        string_with_label() : string(MemLabelId(Label)) {}
        string_with_label(const char* text) : string(text, MemLabelId(Label)) {}
        string_with_label(const char* text, size_t length) : string(text, length, MemLabelId(Label)) {}
        // Passes its own label, whereas copying a plain string would take over the label of the
        // source.
        string_with_label(const string& other) : string(other, MemLabelId(Label)) {}
        // Written out because the base copy constructor would use the source's current label,
        // which set_memory_label() may have changed. Declaring the copy operations also means no
        // move operations are generated, so a temporary of this type is copied.
        string_with_label(const string_with_label& other) : string(other, MemLabelId(Label)) {}
        explicit string_with_label(string_ref ref) : string(ref, MemLabelId(Label)) {}
        string_with_label& operator=(const string& other) { string::operator=(other); return *this; }
        string_with_label& operator=(const string_with_label& other) { string::operator=(other); return *this; }
        string_with_label& operator=(const char* text) { string::operator=(text); return *this; }
    };

    // Concatenation: the result is charged to the left operand's label.
    string operator+(const string& a, const string& b);
    string operator+(const string& a, const char* b);
    string operator+(const char* a, const string& b);
    string operator+(const string& a, char b);
    string operator+(string_ref a, const string& b);
    string operator+(const string& a, string_ref b);

    // Comparisons.
    bool operator==(const string& a, const char* b);
    inline bool operator==(const char* a, const string& b) { return b == a; }
    inline bool operator!=(const string& a, const char* b) { return !(a == b); }
    inline bool operator!=(const char* a, const string& b) { return !(b == a); }
    // Both sides are wrapped by hand because template deduction ignores conversions: the view's
    // operator== cannot work out its element type from a string.
    inline bool operator==(const string& a, const string& b) { return string_ref(a) == string_ref(b); }
    inline bool operator!=(const string& a, const string& b) { return !(a == b); }
    inline bool operator==(const string& a, string_ref b) { return string_ref(a) == b; }
    inline bool operator==(string_ref a, const string& b) { return a == string_ref(b); }
    inline bool operator!=(const string& a, string_ref b) { return !(string_ref(a) == b); }
    inline bool operator!=(string_ref a, const string& b) { return !(a == string_ref(b)); }
    inline bool operator<(const string& a, const string& b) { return a.compare(b) < 0; }
    // Swaps the operands so that the ordering rests on compare() alone, as in the other three
    // operators.
    inline bool operator>(const string& a, const string& b) { return b.compare(a) < 0; }
    inline bool operator<=(const string& a, const string& b) { return a.compare(b) <= 0; }
    inline bool operator>=(const string& a, const string& b) { return a.compare(b) >= 0; }

    // Including files do not instantiate the char versions themselves; members declared here
    // without a body, such as reallocate() and rfind(), are linked from a single explicit
    // instantiation. Another element type is not covered by these two lines and needs its own.
    extern template struct StringStorageDefault<char>;
    extern template class basic_string<char, StringStorageDefault<char> >;
}
