/*
 * Splits a typed template from an untyped core that holds the pointer, label, size and a packed
 * capacity word. The template constructs, shifts and destroys elements; when room runs out it
 * hands the element size, alignment and a table of element operations to the core, which replaces
 * the buffer. The stored size changes last, since a buffer change carries over just the elements
 * it counts. The low bit of the capacity word marks a borrowed buffer, whose elements are neither
 * destroyed nor freed here.
 */
#pragma once
// The engine's growable array. It carries the memory label its buffer is
// charged to, can borrow a buffer it does not own, and grows by doubling.
// Included by nearly every file of the engine: keep this header light.
#include "Runtime/Allocator/MemoryMacros.h"
#include <cstring>
#include <initializer_list>
#include <type_traits>
#include <utility>

namespace dynamic_array_detail
{
    enum ResizePolicy
    {
        kGrowAtLeastDouble = 0, // new capacity is at least twice the old one
        kGrowExact = 1,         // new capacity is exactly what was asked for
    };

    // How a buffer change treats elements that cannot be moved bytewise:
    // relocate moves count elements into raw memory and destroys the
    // sources; copy copy-constructs them (used when leaving a borrowed
    // buffer, whose elements still belong to the lender). Null means bytes.
    struct ElementOps
    {
        // Afterwards the old block holds no live objects and can be freed as raw memory.
        void (*relocate)(void* dst, void* src, size_t count);
        void (*copy)(void* dst, const void* src, size_t count);
    };

    // The untyped core shared by every element type.
    struct dynamic_array_data
    {
        void* m_data;
        MemLabelId m_label;
        // Elements in use. A buffer change carries over this many, so it must be correct before
        // the core is called.
        size_t m_size;
        size_t m_capacity; // capacity * 2, bit 0 set when the buffer is borrowed

        dynamic_array_data() : m_data(nullptr), m_label(kMemDynamicArray), m_size(0), m_capacity(0) {}
        explicit dynamic_array_data(MemLabelId label) : m_data(nullptr), m_label(label), m_size(0), m_capacity(0) {}

        // The shift also drops the borrowed bit, so 16 and 17 both read as 8 elements.
        size_t capacity() const { return m_capacity >> 1; }
        bool owns_data() const { return (m_capacity & 1) == 0; }

        // Starts at 1 and doubles from there. Like the calls below it can move the buffer, so
        // pointers, references and iterators into it must be taken again.
        void grow(size_t elementSize, size_t align, const ElementOps* ops = nullptr);
        // Sets the capacity to count even when that is lower, though not below the size. The
        // template's reserve filters out requests that would shrink.
        void reserve(size_t count, size_t elementSize, size_t align, const ElementOps* ops = nullptr);
        // With capacity 8 and the doubling policy, a count of 10 gives 16 and a count of 100 gives
        // 100.
        void resize_buffer(size_t count, int policy, size_t elementSize, size_t align, const ElementOps* ops = nullptr);
        // Exchanges all four fields, so each buffer stays paired with its label and its borrowed
        // bit.
        void swap(dynamic_array_data& other);

        // Moves the elements to a buffer of exactly newCapacity elements.
        void set_capacity(size_t newCapacity, size_t elementSize, size_t align, const ElementOps* ops);
        // Frees an owned buffer (elements already destroyed) and forgets a
        // borrowed one.
        void free_buffer();
    };

    // Picks the operations at compile time. Trivially copyable types get null, which lets the core
    // use realloc and memcpy; other types get a table built on their own constructors.
    template<class T, bool Trivial = std::is_trivially_copyable<T>::value>
    struct ElementOpsFor
    {
        static void Relocate(void* dst, void* src, size_t count)
        {
            T* d = static_cast<T*>(dst);
            T* s = static_cast<T*>(src);
            for (size_t i = 0; i < count; ++i)
            {
                // Placement new, because dst is raw memory with no object to assign to. The source
                // is destroyed at once, since the core frees the old block without running
                // destructors.
                new (d + i) T(std::move(s[i]));
                s[i].~T();
            }
        }
        static void Copy(void* dst, const void* src, size_t count)
        {
            T* d = static_cast<T*>(dst);
            const T* s = static_cast<const T*>(src);
            for (size_t i = 0; i < count; ++i)
                new (d + i) T(s[i]);
        }
        static const ElementOps* Get()
        {
            // One table per element type, shared by all arrays of that type.
            static const ElementOps ops = { &Relocate, &Copy };
            return &ops;
        }
    };
    template<class T>
    struct ElementOpsFor<T, true>
    {
        static const ElementOps* Get() { return nullptr; }
    };
}

template<class T, size_t Align = 0>
class dynamic_array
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

    // A nonzero Align replaces the natural alignment of T rather than being combined with it, so
    // it has to be at least alignof(T).
    static constexpr size_t kAlignment = Align == 0 ? alignof(T) : Align;

    dynamic_array() : m_core(kMemDynamicArray) {}
    explicit dynamic_array(MemLabelId label) : m_core(label) {}
    // Allocates exactly count slots and value-initializes them, so int elements start at 0. A
    // count of 0 allocates nothing.
    explicit dynamic_array(size_t count, MemLabelId label = kMemDynamicArray) : m_core(label)
    {
        resize_buffer_nocheck(count, dynamic_array_detail::kGrowExact);
        for (size_t i = 0; i < count; ++i)
            new (data() + i) T();
        m_core.m_size = count;
    }
    dynamic_array(size_t count, const T& value, MemLabelId label = kMemDynamicArray) : m_core(label)
    {
        resize_initialized(count, value, dynamic_array_detail::kGrowExact);
    }
    dynamic_array(std::initializer_list<T> values, MemLabelId label = kMemDynamicArray) : m_core(label)
    {
        assign(values.begin(), values.end());
    }
    // A copy keeps the source's label; a borrowed source is copied into an
    // owned buffer.
    dynamic_array(const dynamic_array& other) : m_core(other.m_core.m_label) { assign(other.begin(), other.end()); }
    dynamic_array(const dynamic_array& other, MemLabelId label) : m_core(label) { assign(other.begin(), other.end()); }
    // Swapping with a new, empty core leaves other empty under the same label and ready for use. A
    // borrowed buffer stays borrowed.
    dynamic_array(dynamic_array&& other) noexcept : m_core(other.m_core.m_label) { m_core.swap(other.m_core); }
    ~dynamic_array()
    {
        // Must come first: free_buffer resets the size and the borrowed bit, and both are still
        // needed to decide what to destroy.
        destroy_range(0, size());
        m_core.free_buffer();
    }

    dynamic_array& operator=(const dynamic_array& other)
    {
        if (this != &other)
            assign(other.begin(), other.end());
        return *this;
    }
    // Takes over the buffer when the labels match or other has none. With different labels it
    // copies the elements, and other keeps its contents.
    dynamic_array& operator=(dynamic_array&& other) noexcept
    {
        if (this == &other)
            return *this;
        if (m_core.m_label == other.m_core.m_label || other.m_core.m_data == nullptr)
        {
            // The old buffer has to be freed while m_label is still the label it was allocated
            // under.
            clear_dealloc();
            m_core.m_data = other.m_core.m_data;
            m_core.m_size = other.m_core.m_size;
            m_core.m_capacity = other.m_core.m_capacity;
            if (other.m_core.m_data != nullptr)
                m_core.m_label = other.m_core.m_label;
            // other must give up the pointer, or both destructors would free the same buffer.
            other.m_core.m_data = nullptr;
            other.m_core.m_size = 0;
            other.m_core.m_capacity = 0;
        }
        else
        {
            // Each buffer stays charged to the label it was allocated under.
            assign(other.begin(), other.end());
        }
        return *this;
    }

    // Accessors.
    T* data() { return static_cast<T*>(m_core.m_data); }
    const T* data() const { return static_cast<const T*>(m_core.m_data); }
    size_t size() const { return m_core.m_size; }
    size_t capacity() const { return m_core.capacity(); }
    bool empty() const { return m_core.m_size == 0; }
    bool owns_data() const { return m_core.owns_data(); }
    // Unchecked: i must be below size().
    T& operator[](size_t i) { return data()[i]; }
    const T& operator[](size_t i) const { return data()[i]; }
    T& front() { return data()[0]; }
    const T& front() const { return data()[0]; }
    // Needs a non-empty array, because with size 0 the index wraps to the largest size_t.
    T& back() { return data()[size() - 1]; }
    const T& back() const { return data()[size() - 1]; }
    iterator begin() { return data(); }
    iterator end() { return data() + size(); }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + size(); }

    MemLabelId get_memory_label() const { return m_core.m_label; }
    // Only while nothing is allocated: a buffer is freed under the label it
    // was allocated with.
    void set_memory_label(MemLabelId label)
    {
        // A borrowed buffer is not freed here, so its label is free to change; the new one is
        // charged once the elements are copied out.
        if (m_core.m_data == nullptr || !owns_data())
            m_core.m_label = label;
    }

    // Buffer management.
    void grow() { m_core.grow(sizeof(T), kAlignment, ops()); }
    // Reserves exactly count without doubling, so calling it before each added element would
    // reallocate each time.
    void reserve(size_t count)
    {
        if (count > capacity())
            m_core.reserve(count, sizeof(T), kAlignment, ops());
    }
    // Goes to the core even if there is already room, so callers that may have room compare with
    // capacity() first.
    void resize_buffer_nocheck(size_t count, int policy) { m_core.resize_buffer(count, policy, sizeof(T), kAlignment, ops()); }
    // An empty array gives up its buffer entirely, because a capacity of 0 keeps no block.
    void shrink_to_fit()
    {
        if (owns_data() && capacity() != size())
            m_core.set_capacity(size(), sizeof(T), kAlignment, ops());
    }
    void clear() { destroy_range(0, size()); m_core.m_size = 0; }
    // Leaves an empty, owning array even if the buffer was borrowed. The label stays, whereas
    // clear() keeps the buffer too.
    void clear_dealloc()
    {
        destroy_range(0, size());
        m_core.free_buffer();
    }

    // Sizing.
    void resize_initialized(size_t count, const T& value = T(), int policy = dynamic_array_detail::kGrowAtLeastDouble)
    {
        // Growing copies value into the added slots; shrinking destroys the tail. From 8 to 10,
        // slots 8 and 9 are built; from 8 to 5, elements 5 to 7 are destroyed.
        const size_t old = size();
        if (count > old)
        {
            if (count > capacity())
            {
                // value may live in this array: copy it before the buffer moves.
                T keep(value);
                resize_buffer_nocheck(count, policy);
                fill_construct(old, count, keep);
            }
            else
                fill_construct(old, count, value);
        }
        else
            destroy_range(count, old);
        m_core.m_size = count;
    }
    void resize_initialized(size_t count, int policy) { resize_initialized(count, T(), policy); }
    // New elements are left unconstructed: for plain data only.
    void resize_uninitialized(size_t count, int policy = dynamic_array_detail::kGrowAtLeastDouble)
    {
        // Shrinking runs no destructors, so the type must not need them. After growing, the added
        // slots must be written before they are read.
        static_assert(std::is_trivially_destructible<T>::value, "resize_uninitialized needs plain element types");
        if (count > capacity())
            resize_buffer_nocheck(count, policy);
        m_core.m_size = count;
    }
    void resize(size_t count) { resize_initialized(count, T()); }

    // Adding.
    void push_back(const T& value)
    {
        // value may refer to an element of this array, and grow() would leave that reference
        // dangling, so a copy is taken first. With room to spare nothing moves and the copy is
        // skipped.
        if (size() + 1 > capacity())
        {
            T keep(value);
            grow();
            new (data() + size()) T(std::move(keep));
        }
        else
            new (data() + size()) T(value);
        ++m_core.m_size;
    }
    void push_back(T&& value)
    {
        if (size() + 1 > capacity())
        {
            T keep(std::move(value));
            grow();
            new (data() + size()) T(std::move(keep));
        }
        else
            new (data() + size()) T(std::move(value));
        ++m_core.m_size;
    }
    template<class... Args>
    T& emplace_back(Args&&... args)
    {
        if (size() + 1 > capacity())
        {
            // Built outside the buffer because an argument may refer into the old one. Growing
            // therefore costs one extra move.
            T keep(std::forward<Args>(args)...);
            grow();
            new (data() + size()) T(std::move(keep));
        }
        else
            new (data() + size()) T(std::forward<Args>(args)...);
        // The post-increment gives the new element's index and counts it in one step. The
        // reference holds until the next buffer change.
        return data()[m_core.m_size++];
    }
    void pop_back()
    {
        // Keeps the size from wrapping below 0.
        if (empty())
            return;
        destroy_range(size() - 1, size());
        --m_core.m_size;
    }
    iterator insert(const_iterator position, size_t count, const T& value)
    {
        // Kept as an index, because growth may replace the buffer and leave position dangling.
        const size_t index = static_cast<size_t>(position - begin());
        if (count == 0)
            return begin() + index;
        const T keep(value); // value may be an element that moves below
        const size_t oldSize = size();
        const size_t newSize = oldSize + count;
        if (newSize > capacity())
            resize_buffer_nocheck(newSize, dynamic_array_detail::kGrowAtLeastDouble);
        T* d = data();
        if constexpr (std::is_trivially_copyable<T>::value)
        {
            // The tail can overlap its new place, which memmove allows and memcpy does not.
            std::memmove(static_cast<void*>(d + index + count), d + index, (oldSize - index) * sizeof(T));
            for (size_t i = index; i < index + count; ++i)
                new (d + i) T(keep);
        }
        else
        {
            // Runs from the back so that no element is overwritten before it has moved. Targets at
            // or past the old size are raw memory and are constructed; lower ones hold objects and
            // are assigned. With size 5, index 2 and count 2, elements 4 and 3 are constructed in
            // slots 6 and 5, then element 2 is assigned to slot 4.
            for (size_t i = oldSize; i-- > index;)
            {
                if (i + count >= oldSize)
                    new (d + i + count) T(std::move(d[i]));
                else
                    d[i + count] = std::move(d[i]);
            }
            // Slots below the old size hold moved-from objects, the rest hold none. With size 5,
            // index 4 and count 3, slot 4 is assigned and slots 5 and 6 are constructed.
            for (size_t i = index; i < index + count; ++i)
            {
                if (i < oldSize)
                    d[i] = keep;
                else
                    new (d + i) T(keep);
            }
        }
        m_core.m_size = newSize;
        return d + index;
    }
    iterator insert(const_iterator position, const T& value) { return insert(position, 1, value); }
    // The integral check keeps a call such as insert(p, 3, 9) on the count overload, where it
    // means three copies of 9. A range is read completely into a temporary before anything shifts,
    // and its elements are then moved from there.
    template<class It, class = std::enable_if_t<!std::is_integral<It>::value> >
    iterator insert(const_iterator position, It first, It last)
    {
        const size_t index = static_cast<size_t>(position - begin());
        dynamic_array temp(m_core.m_label); // the range may be ours
        temp.assign(first, last);
        const size_t count = temp.size();
        if (count == 0)
            return begin() + index;
        const size_t oldSize = size();
        const size_t newSize = oldSize + count;
        if (newSize > capacity())
            resize_buffer_nocheck(newSize, dynamic_array_detail::kGrowAtLeastDouble);
        T* d = data();
        // The same back-to-front shift as in the count overload, with the same split between
        // constructing and assigning.
        for (size_t i = oldSize; i-- > index;)
        {
            if (i + count >= oldSize)
                new (d + i + count) T(std::move(d[i]));
            else
                d[i + count] = std::move(d[i]);
        }
        for (size_t i = 0; i < count; ++i)
        {
            if (index + i < oldSize)
                d[index + i] = std::move(temp[i]);
            else
                new (d + index + i) T(std::move(temp[i]));
        }
        m_core.m_size = newSize;
        return d + index;
    }

    // Removing: the tail moves down, the capacity is kept.
    iterator erase(const_iterator first, const_iterator last)
    {
        const size_t from = static_cast<size_t>(first - begin());
        const size_t to = static_cast<size_t>(last - begin());
        // An empty or reversed range removes nothing.
        if (from >= to)
            return begin() + from;
        T* d = data();
        const size_t n = size();
        if constexpr (std::is_trivially_copyable<T>::value)
            std::memmove(static_cast<void*>(d + from), d + to, (n - to) * sizeof(T));
        else
        {
            // Front to back suits a downward shift: a slot is written only when it is being erased
            // or its element has already moved.
            for (size_t i = to; i < n; ++i)
                d[from + i - to] = std::move(d[i]);
        }
        // The surplus objects now sit at the end. Erasing [1, 4) from 8 elements leaves 5 and
        // destroys slots 5 to 7.
        destroy_range(n - (to - from), n);
        m_core.m_size = n - (to - from);
        return d + from;
    }
    iterator erase(const_iterator position) { return erase(position, position + 1); }
    // Removes one element by moving the last one into its place.
    iterator erase_swap_back(const_iterator position)
    {
        const size_t index = static_cast<size_t>(position - begin());
        // Avoids moving the last element onto itself. Order is not kept: erasing index 1 of {1, 2,
        // 3, 4} gives {1, 4, 3}.
        if (index + 1 != size())
            data()[index] = std::move(back());
        pop_back();
        return begin() + index;
    }

    // Assigning. The old elements go first; the buffer is sized exactly
    // when it is too small.
    template<class It, class = std::enable_if_t<!std::is_integral<It>::value> >
    void assign(It first, It last)
    {
        size_t count = 0;
        // Pointers give the length by subtraction. Other iterators are walked once to count and
        // again to copy, so they must allow a second pass.
        if constexpr (std::is_pointer<It>::value)
        {
            count = static_cast<size_t>(last - first);
            if (count != 0 && contains(first))
            {
                // Assigning a piece of ourselves: go through a copy.
                dynamic_array temp(m_core.m_label);
                temp.assign(first, last);
                // The old elements end up in temp and are destroyed with it, after the copies have
                // been made.
                swap_storage(temp);
                return;
            }
        }
        else
        {
            for (It it = first; it != last; ++it)
                ++count;
        }
        // With the size at 0, a buffer change below has no elements to carry over.
        clear();
        if (count > capacity())
            resize_buffer_nocheck(count, dynamic_array_detail::kGrowExact);
        T* d = data();
        for (size_t i = 0; first != last; ++first, ++i)
            new (d + i) T(*first);
        m_core.m_size = count;
    }
    // Borrows [first, last): never freed or written by a resize in place.
    void assign_external(T* first, T* last)
    {
        clear_dealloc();
        const size_t count = static_cast<size_t>(last - first);
        m_core.m_data = first;
        m_core.m_size = count;
        // The lender must keep the range alive while it is borrowed. Three elements give (3 << 1)
        // | 1 = 7, which reads as capacity 3 and already full, so adding one more leaves the
        // borrowed buffer.
        m_core.m_capacity = (count << 1) | 1;
    }

    void swap(dynamic_array& other) { m_core.swap(other.m_core); }

    const dynamic_array_detail::dynamic_array_data& get_core() const { return m_core; }

private:
    static const dynamic_array_detail::ElementOps* ops() { return dynamic_array_detail::ElementOpsFor<T>::Get(); }

    // Compares addresses as integers, because C++ does not define an order between unrelated
    // pointers with the built-in operator. The end is excluded, so an empty array contains
    // nothing.
    bool contains(const T* p) const
    {
        const uintptr_t a = reinterpret_cast<uintptr_t>(p);
        const uintptr_t b = reinterpret_cast<uintptr_t>(data());
        return a >= b && a < b + size() * sizeof(T);
    }
    // The slots must be raw memory: an object already there would be overwritten without being
    // destroyed.
    void fill_construct(size_t from, size_t to, const T& value)
    {
        T* d = data();
        for (size_t i = from; i < to; ++i)
            new (d + i) T(value);
    }
    // Leaves the stored size alone, so callers update it afterwards.
    void destroy_range(size_t from, size_t to)
    {
        if constexpr (!std::is_trivially_destructible<T>::value)
        {
            // Borrowed elements belong to the lender: never destroyed here.
            if (!owns_data())
                return;
            T* d = data();
            for (size_t i = from; i < to; ++i)
                d[i].~T();
        }
        else
        {
            (void)from;
            (void)to;
        }
    }
    void swap_storage(dynamic_array& other) { m_core.swap(other.m_core); }

    dynamic_array_detail::dynamic_array_data m_core;
};

template<class T, size_t A>
inline bool operator==(const dynamic_array<T, A>& a, const dynamic_array<T, A>& b)
{
    // Labels, capacity and borrowing play no part in equality. Checking the lengths first also
    // keeps b[i] in range below.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i]))
            return false;
    return true;
}
template<class T, size_t A>
inline bool operator!=(const dynamic_array<T, A>& a, const dynamic_array<T, A>& b) { return !(a == b); }
