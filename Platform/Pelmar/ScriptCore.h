// The core library as script code written in C++ uses it: invariant-culture
// number text, boxing, typed views of strings, arrays and the generic
// collections (list, insertion-ordered dictionary and set, queue), multicast
// delegates and events, the enumerator protocol and Math. Reflection is in
// ScriptReflection.h, monitors, thread statics and the stopwatch in
// ScriptThreading.h.
//
// These functions are script code: on bad input (a null where an object is
// needed, a wrong type, text that is no number) they raise the script
// exception the core library would raise, as a pelmar::ScriptException.
// Native callers reach them through CallScript or a script method.
#pragma once

#include "Platform/Pelmar/Pelmar.h"
#include "Platform/Pelmar/ScriptException.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace pelmar
{
// ---- Exceptions ------------------------------------------------------------

// Raises a new System.<name> (or another namespace's class) with the message.
[[noreturn]] PELMAR_API void Throw(const char* nameSpace, const char* name, const char* message);
[[noreturn]] inline void Throw(const char* name, const char* message)
{
    Throw("System", name, message);
}
[[noreturn]] PELMAR_API void ThrowNullReference();

// ---- Classes of native types ---------------------------------------------

PELMAR_API PelmarClass* CoreClass(const char* nameSpace, const char* name);

// The script type a native type stands for. Script classes of assemblies
// specialise ScriptClassTraits (the authoring API does it for them).
template<class T, class = void>
struct ScriptClassTraits;

#define PELMAR_PRIMITIVE_TRAITS(Native, Code, Name)                                                                   \
    template<>                                                                                                         \
    struct ScriptClassTraits<Native>                                                                                   \
    {                                                                                                                  \
        static constexpr uint8_t kTypeCode = Code;                                                                     \
        static PelmarClass* Class() { return CoreClass("System", Name); }                                             \
    };
PELMAR_PRIMITIVE_TRAITS(bool, PELMAR_TYPE_BOOLEAN, "Boolean")
PELMAR_PRIMITIVE_TRAITS(char16_t, PELMAR_TYPE_CHAR, "Char")
PELMAR_PRIMITIVE_TRAITS(int8_t, PELMAR_TYPE_I1, "SByte")
PELMAR_PRIMITIVE_TRAITS(uint8_t, PELMAR_TYPE_U1, "Byte")
PELMAR_PRIMITIVE_TRAITS(int16_t, PELMAR_TYPE_I2, "Int16")
PELMAR_PRIMITIVE_TRAITS(uint16_t, PELMAR_TYPE_U2, "UInt16")
PELMAR_PRIMITIVE_TRAITS(int32_t, PELMAR_TYPE_I4, "Int32")
PELMAR_PRIMITIVE_TRAITS(uint32_t, PELMAR_TYPE_U4, "UInt32")
PELMAR_PRIMITIVE_TRAITS(int64_t, PELMAR_TYPE_I8, "Int64")
PELMAR_PRIMITIVE_TRAITS(uint64_t, PELMAR_TYPE_U8, "UInt64")
PELMAR_PRIMITIVE_TRAITS(float, PELMAR_TYPE_R4, "Single")
PELMAR_PRIMITIVE_TRAITS(double, PELMAR_TYPE_R8, "Double")
PELMAR_PRIMITIVE_TRAITS(PelmarString*, PELMAR_TYPE_STRING, "String")
PELMAR_PRIMITIVE_TRAITS(PelmarObject*, PELMAR_TYPE_OBJECT, "Object")
// System.IntPtr: a native address or handle passed through script code.
// Its own type, since intptr_t is int64_t here.
enum class IntPtr : intptr_t
{
};
PELMAR_PRIMITIVE_TRAITS(IntPtr, PELMAR_TYPE_I, "IntPtr")
#undef PELMAR_PRIMITIVE_TRAITS

template<class T>
PelmarClass* ClassOf()
{
    return ScriptClassTraits<T>::Class();
}

// True for the native types whose script values are object references.
template<class T>
constexpr bool kIsReference = std::is_pointer_v<T>;

// ---- Strings ---------------------------------------------------------------

// Numbers as the invariant culture writes them in the general format: a
// point as decimal separator, 7 significant digits for 32-bit floats and 15
// for 64-bit ones, the exponent form ("1E+08", "1E-05") outside the range
// where the plain form is exact, "NaN", "Infinity", "-Infinity". Built on
// std::to_chars, so no process or thread locale is ever consulted.
PELMAR_API std::string FormatInvariant(float value);
PELMAR_API std::string FormatInvariant(double value);
PELMAR_API std::string FormatInvariant(int64_t value);
inline std::string FormatInvariant(int32_t value)
{
    return FormatInvariant(static_cast<int64_t>(value));
}

// Object.ToString in the invariant culture, with an optional standard
// numeric format for numbers: "G" or none (the general format above), "F"
// and a count of places (fixed-point; 2 places without a count; ties round
// away from zero on the general format's digits), "D" and a count (integers
// padded with zeros). A string is itself, a boolean "True" or "False", null
// is empty, another object the result of its class's ToString method or
// else its class's full name. System.FormatException for another format.
PELMAR_API std::string ToStringInvariant(PelmarObject* obj, std::string_view format = {});
// Composite formatting (String.Format) in the invariant culture: "{0}",
// "{1,-8}" (padded to 8, left-aligned), "{2:F3}", with "{{" and "}}" for
// braces. System.FormatException for a malformed item or an index past the
// arguments.
PELMAR_API std::string FormatComposite(std::string_view format, std::span<PelmarObject* const> args);

// Invariant-culture parsing: optional surrounding white space and sign,
// digits with a point, an exponent, "NaN", "Infinity". False on anything
// else, and for integers out of range.
PELMAR_API bool TryParseInvariant(std::string_view text, double& value);
PELMAR_API bool TryParseInvariant(std::string_view text, float& value);
PELMAR_API bool TryParseInvariant(std::string_view text, int32_t& value);
// The same, raising System.FormatException (System.OverflowException for an
// integer out of range) instead of answering false.
PELMAR_API double ParseDouble(std::string_view text);
PELMAR_API int32_t ParseInt32(std::string_view text);

PELMAR_API PelmarString* NewString(std::string_view utf8);
PELMAR_API std::string ToUtf8(const PelmarString* str);

// ---- Boxing ----------------------------------------------------------------

template<class T>
PelmarObject* Box(const T& value)
{
    static_assert(!kIsReference<T>, "references are objects already");
    return pelmar_value_box(ClassOf<T>(), &value);
}

PELMAR_API void* UnboxChecked(PelmarObject* obj, PelmarClass* klass);

// The value inside a boxed T; System.NullReferenceException for null,
// System.InvalidCastException for a box of another type.
template<class T>
T Unbox(PelmarObject* obj)
{
    T value;
    std::memcpy(&value, UnboxChecked(obj, ClassOf<T>()), sizeof(T));
    return value;
}

// ---- Typed handles ---------------------------------------------------------

// A script string seen from C++. The UTF-16 units are viewed in place.
class StringRef
{
public:
    StringRef(PelmarString* str = nullptr) : m_String(str) {}
    static StringRef New(std::string_view utf8) { return StringRef(NewString(utf8)); }

    PelmarString* Get() const { return m_String; }
    bool IsNull() const { return m_String == nullptr; }
    int32_t Length() const { return Checked()->length; }
    // char16_t and the runtime's uint16_t units share size and
    // representation, so the view aliases the string's storage.
    std::u16string_view View() const
    {
        const PelmarString* str = Checked();
        return {reinterpret_cast<const char16_t*>(str->chars), static_cast<size_t>(str->length)};
    }
    std::string Utf8() const { return ToUtf8(Checked()); }
    static bool IsNullOrEmpty(StringRef str) { return str.IsNull() || str.m_String->length == 0; }
    // String equality: ordinal, by UTF-16 units; two nulls are equal.
    friend bool operator==(StringRef a, StringRef b)
    {
        if (a.IsNull() || b.IsNull())
            return a.IsNull() && b.IsNull();
        return a.View() == b.View();
    }

private:
    const PelmarString* Checked() const
    {
        if (!m_String)
            ThrowNullReference();
        return m_String;
    }
    PelmarString* m_String;
};

template<>
struct ScriptClassTraits<StringRef> : ScriptClassTraits<PelmarString*>
{
};

// Stores a reference into a slot of a script object or array, through the
// collector's write barrier.
inline void StoreReference(PelmarObject* owner, void* slot, const void* value)
{
    pelmar_gc_wbarrier_set_field(owner, slot, static_cast<PelmarObject*>(const_cast<void*>(value)));
}

template<class T>
void StoreElement(PelmarObject* owner, T* slot, const T& value)
{
    if constexpr (kIsReference<T>)
        StoreReference(owner, slot, value);
    else
        *slot = value;
}

// A one-dimensional script array of T. The elements are a span over the
// array's own storage.
template<class T>
class ArrayRef
{
public:
    ArrayRef(PelmarArray* array = nullptr) : m_Array(array) {}
    static ArrayRef New(size_t length)
    {
        PelmarArray* array = pelmar_array_new(ClassOf<T>(), length);
        if (!array)
            Throw("OverflowException", "Array dimensions exceeded supported range.");
        return ArrayRef(array);
    }

    PelmarArray* Get() const { return m_Array; }
    bool IsNull() const { return m_Array == nullptr; }
    size_t Length() const { return Checked()->length; }
    // Reading through the span is free; stores of references must go
    // through Set so that the collector sees them.
    std::span<const T> Elements() const { return {Data(), Length()}; }
    std::span<T> MutableElements() const
        requires(!kIsReference<T>)
    {
        return {Data(), Length()};
    }
    T operator[](size_t index) const { return Data()[CheckIndex(index)]; }
    void Set(size_t index, const T& value) const
    {
        StoreElement(&m_Array->object, Data() + CheckIndex(index), value);
    }

private:
    PelmarArray* Checked() const
    {
        if (!m_Array)
            ThrowNullReference();
        return m_Array;
    }
    size_t CheckIndex(size_t index) const
    {
        if (index >= Length())
            Throw("IndexOutOfRangeException", "Index was outside the bounds of the array.");
        return index;
    }
    T* Data() const
    {
        return reinterpret_cast<T*>(reinterpret_cast<char*>(Checked()) + PELMAR_ARRAY_HEADER_SIZE);
    }

    PelmarArray* m_Array;
};

// The elements of a list, dictionary or set as foreach sees them: a view of
// the collection's own storage that raises System.InvalidOperationException
// when it is read or stepped after the collection changed (an element
// added, removed or replaced), as the runtime's enumerators do, instead of
// reading elements that moved or were cleared. Span() is the same storage
// unchecked, for code that does not change the collection while holding it.
template<class T>
class CollectionView
{
public:
    class Iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;

        Iterator() = default;
        Iterator(const T* item, const int32_t* version, int32_t expected)
            : m_Item(item), m_Version(version), m_Expected(expected)
        {
        }
        const T& operator*() const
        {
            CheckVersion(m_Version, m_Expected);
            return *m_Item;
        }
        const T* operator->() const { return &**this; }
        Iterator& operator++()
        {
            ++m_Item;
            CheckVersion(m_Version, m_Expected);
            return *this;
        }
        Iterator operator++(int)
        {
            Iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const Iterator& other) const { return m_Item == other.m_Item; }

    private:
        const T* m_Item = nullptr;
        const int32_t* m_Version = nullptr;
        int32_t m_Expected = 0;
    };

    CollectionView() = default;
    // version is the collection's change counter, read now and on every step.
    CollectionView(std::span<const T> items, const int32_t* version)
        : m_Items(items), m_Version(version), m_Expected(version ? *version : 0)
    {
    }

    size_t size() const { return m_Items.size(); }
    bool empty() const { return m_Items.empty(); }
    const T& operator[](size_t index) const
    {
        CheckVersion(m_Version, m_Expected);
        return m_Items[index];
    }
    Iterator begin() const { return Iterator(m_Items.data(), m_Version, m_Expected); }
    Iterator end() const { return Iterator(m_Items.data() + m_Items.size(), m_Version, m_Expected); }
    std::span<const T> Span() const { return m_Items; }

private:
    static void CheckVersion(const int32_t* version, int32_t expected)
    {
        if (version && *version != expected)
            Throw("InvalidOperationException", "Collection was modified; enumeration operation may not execute.");
    }

    std::span<const T> m_Items;
    const int32_t* m_Version = nullptr;
    int32_t m_Expected = 0;
};

// String.Format(format, args) as a new script string; args may be null.
// System.ArgumentNullException for a null format.
PELMAR_API PelmarString* StringFormat(PelmarString* format, ArrayRef<PelmarObject*> args);

// Hash and equality of keys as the core library defines them: strings by
// their characters, other references by identity, numbers by value.
template<class K>
uint32_t KeyHash(const K& key)
{
    if constexpr (std::is_same_v<K, PelmarString*>)
    {
        uint32_t hash = 2166136261u;
        for (int32_t i = 0; i < key->length; ++i)
            hash = (hash ^ key->chars[i]) * 16777619u;
        return hash;
    }
    else if constexpr (kIsReference<K>)
    {
        const auto bits = reinterpret_cast<uintptr_t>(key);
        return static_cast<uint32_t>(bits >> 4) ^ static_cast<uint32_t>(bits >> 32);
    }
    else
    {
        // Keys that compare equal hash alike: both zeros as one, and every
        // NaN as one (NaN keys equal each other, as Equals has it).
        K normalized = key;
        if constexpr (std::is_floating_point_v<K>)
            normalized = key == K(0) ? K(0) : (std::isnan(key) ? std::numeric_limits<K>::quiet_NaN() : key);
        uint64_t bits = 0;
        std::memcpy(&bits, &normalized, sizeof(K) < sizeof(bits) ? sizeof(K) : sizeof(bits));
        bits *= 0x9E3779B97F4A7C15ull;
        return static_cast<uint32_t>(bits >> 32);
    }
}

template<class K>
bool KeyEquals(const K& a, const K& b)
{
    if constexpr (std::is_same_v<K, PelmarString*>)
        return a == b || (a->length == b->length && std::memcmp(a->chars, b->chars, sizeof(uint16_t) * a->length) == 0);
    else if constexpr (std::is_floating_point_v<K>)
        return a == b || (std::isnan(a) && std::isnan(b));
    else
        return a == b;
}

namespace detail
{
// What the list, dictionary and set do alike with their arrays, of which
// only the first `count` elements are in use.

// The capacity a full collection grows to.
inline size_t GrownCapacity(size_t capacity)
{
    return capacity ? capacity * 2 : 4;
}

// A new array of the capacity holding the elements in use of `from`.
template<class T>
PelmarArray* CopyInUse(PelmarArray* from, int32_t count, size_t capacity)
{
    ArrayRef<T> grown = ArrayRef<T>::New(capacity);
    for (int32_t i = 0; i < count; ++i)
        grown.Set(static_cast<size_t>(i), ArrayRef<T>(from)[static_cast<size_t>(i)]);
    return grown.Get();
}

// Closes the gap at index, keeping the order, and clears the slot freed at
// the end so that the collector does not keep its element alive.
template<class T>
void CloseGap(PelmarArray* array, int32_t index, int32_t count)
{
    ArrayRef<T> items(array);
    for (int32_t i = index; i + 1 < count; ++i)
        items.Set(static_cast<size_t>(i), items[static_cast<size_t>(i) + 1]);
    items.Set(static_cast<size_t>(count) - 1, T{});
}

// Clears the elements in use (array may be null when none are).
template<class T>
void ClearInUse(PelmarArray* array, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        ArrayRef<T>(array).Set(static_cast<size_t>(i), T{});
}

// The elements in use as foreach sees them, checked against the version.
template<class T>
CollectionView<T> InUseView(PelmarArray* array, int32_t count, const int32_t* version)
{
    return CollectionView<T>(
        array ? ArrayRef<T>(array).Elements().first(static_cast<size_t>(count)) : std::span<const T>(), version);
}
} // namespace detail

// A System.Collections.Generic.List`1 of T.
PELMAR_API PelmarClass* InflateClass(const char* nameSpace, const char* name, PelmarClass* const* arguments,
                                     uint32_t count);

template<class T>
class ListRef
{
public:
    ListRef(PelmarList* list = nullptr) : m_List(list) {}
    static PelmarClass* Class()
    {
        PelmarClass* argument = ClassOf<T>();
        return InflateClass("System.Collections.Generic", "List`1", &argument, 1);
    }
    static ListRef New() { return ListRef(reinterpret_cast<PelmarList*>(pelmar_object_new(Class()))); }
    // A list whose first `capacity` additions allocate nothing.
    static ListRef New(int32_t capacity)
    {
        if (capacity < 0)
            Throw("ArgumentOutOfRangeException", "Non-negative number required.");
        ListRef list = New();
        if (capacity > 0)
            StoreReference(&list.m_List->object, &list.m_List->items,
                           ArrayRef<T>::New(static_cast<size_t>(capacity)).Get());
        return list;
    }

    PelmarList* Get() const { return m_List; }
    int32_t Count() const { return Checked()->size; }
    CollectionView<T> Elements() const
    {
        PelmarList* list = Checked();
        return detail::InUseView<T>(list->items, list->size, &list->version);
    }
    T operator[](int32_t index) const
    {
        CheckIndex(index);
        return ArrayRef<T>(m_List->items)[static_cast<size_t>(index)];
    }
    void Set(int32_t index, const T& value) const
    {
        CheckIndex(index);
        ArrayRef<T>(m_List->items).Set(static_cast<size_t>(index), value);
        ++m_List->version;
    }
    void Add(const T& value) const { Insert(Count(), value); }
    // index may be Count (an append).
    void Insert(int32_t index, const T& value) const
    {
        PelmarList* list = Checked();
        if (index < 0 || index > list->size)
            Throw("ArgumentOutOfRangeException", "Index must be within the bounds of the List.");
        const size_t capacity = list->items ? list->items->length : 0;
        if (static_cast<size_t>(list->size) == capacity)
            StoreReference(&list->object, &list->items,
                           detail::CopyInUse<T>(list->items, list->size, detail::GrownCapacity(capacity)));
        ArrayRef<T> items(list->items);
        for (int32_t i = list->size; i > index; --i)
            items.Set(static_cast<size_t>(i), items[static_cast<size_t>(i) - 1]);
        items.Set(static_cast<size_t>(index), value);
        ++list->size;
        ++list->version;
    }
    void RemoveAt(int32_t index) const
    {
        CheckIndex(index);
        PelmarList* list = m_List;
        detail::CloseGap<T>(list->items, index, list->size);
        --list->size;
        ++list->version;
    }
    // The first index of an equal element (as dictionary keys compare), or -1.
    int32_t IndexOf(const T& value) const
    {
        const std::span<const T> elements = Elements().Span();
        for (size_t i = 0; i < elements.size(); ++i)
        {
            if constexpr (std::is_same_v<T, PelmarString*>)
            {
                if (elements[i] == value || (elements[i] && value && KeyEquals(elements[i], value)))
                    return static_cast<int32_t>(i);
            }
            else if (KeyEquals(elements[i], value))
                return static_cast<int32_t>(i);
        }
        return -1;
    }
    bool Contains(const T& value) const { return IndexOf(value) >= 0; }
    bool Remove(const T& value) const
    {
        const int32_t index = IndexOf(value);
        if (index >= 0)
            RemoveAt(index);
        return index >= 0;
    }
    void Clear() const
    {
        PelmarList* list = Checked();
        detail::ClearInUse<T>(list->items, list->size);
        list->size = 0;
        ++list->version;
    }

private:
    PelmarList* Checked() const
    {
        if (!m_List)
            ThrowNullReference();
        return m_List;
    }
    void CheckIndex(int32_t index) const
    {
        if (index < 0 || index >= Count())
            Throw("ArgumentOutOfRangeException",
                  "Index was out of range. Must be non-negative and less than the size of the collection.");
    }

    PelmarList* m_List;
};

template<class T>
struct ScriptClassTraits<ListRef<T>>
{
    static constexpr uint8_t kTypeCode = PELMAR_TYPE_GENERICINST;
    static PelmarClass* Class() { return ListRef<T>::Class(); }
};

// ---- Dictionary`2, HashSet`1 -------------------------------------------------

// System.Collections.Generic.Dictionary`2 and HashSet`1: entries kept in
// insertion order in parallel arrays, a hash index of chains over them.
// Removal closes the gap, so enumeration order stays the order of insertion.
// A set has the same layout without the values.
struct PelmarDictionary
{
    PelmarObject object;
    PelmarArray* buckets; // Int32[]: entry index + 1 of a chain's head, 0 for none
    PelmarArray* next;    // Int32[]: entry index + 1 of the chain's next entry
    PelmarArray* keys;    // TKey[]
    PelmarArray* values;  // TValue[]
    int32_t count;
    int32_t version;
};

struct PelmarHashSet
{
    PelmarObject object;
    PelmarArray* buckets;
    PelmarArray* next;
    PelmarArray* keys; // T[]
    int32_t count;
    int32_t version;
};

namespace detail
{
// The table both collections share; V is void for a set.
template<class K, class V, class Table>
class OrderedHashTable
{
public:
    Table* Get() const { return m_Table; }
    int32_t Count() const { return Checked()->count; }
    // Entries in insertion order.
    CollectionView<K> Keys() const { return View<K>(Checked()->keys); }
    bool ContainsKey(const K& key) const { return Find(key) >= 0; }
    void Clear() const
    {
        Table* t = Checked();
        ClearInUse<K>(t->keys, t->count);
        if constexpr (kHasValues)
            ClearInUse<V>(t->values, t->count);
        if (t->buckets)
            for (int32_t& head : ArrayRef<int32_t>(t->buckets).MutableElements())
                head = 0;
        t->count = 0;
        ++t->version;
    }

protected:
    static constexpr bool kHasValues = !std::is_void_v<V>;
    enum class IfPresent
    {
        Keep,
        Replace,
        Throw
    };

    explicit OrderedHashTable(Table* table) : m_Table(table) {}

    Table* Checked() const
    {
        if (!m_Table)
            ThrowNullReference();
        return m_Table;
    }
    template<class T>
    CollectionView<T> View(PelmarArray* array) const
    {
        return InUseView<T>(array, m_Table->count, &m_Table->version);
    }
    static void CheckKey(const K& key)
    {
        if constexpr (kIsReference<K>)
            if (!key)
                pelmar_raise_exception(pelmar_get_exception_argument_null("key"));
    }
    int32_t Find(const K& key) const
    {
        CheckKey(key);
        Table* t = Checked();
        if (!t->buckets)
            return -1;
        ArrayRef<int32_t> buckets(t->buckets), next(t->next);
        ArrayRef<K> keys(t->keys);
        for (int32_t link = buckets[KeyHash(key) % t->buckets->length]; link != 0; link = next[link - 1])
            if (KeyEquals(keys[static_cast<size_t>(link - 1)], key))
                return link - 1;
        return -1;
    }
    void Link(int32_t index) const
    {
        Table* t = m_Table;
        ArrayRef<int32_t> buckets(t->buckets), next(t->next);
        const size_t bucket = KeyHash(ArrayRef<K>(t->keys)[static_cast<size_t>(index)]) % t->buckets->length;
        next.MutableElements()[static_cast<size_t>(index)] = buckets[bucket];
        buckets.MutableElements()[bucket] = index + 1;
    }
    // New index arrays of the capacity (entries kept), every entry relinked.
    void Rehash(size_t capacity) const
    {
        Table* t = m_Table;
        if (capacity == 0)
            return;
        if (!t->keys || t->keys->length != capacity)
        {
            PelmarArray* keys = CopyInUse<K>(t->keys, t->count, capacity);
            if constexpr (kHasValues)
                StoreReference(&t->object, &t->values, CopyInUse<V>(t->values, t->count, capacity));
            StoreReference(&t->object, &t->keys, keys);
            StoreReference(&t->object, &t->buckets, ArrayRef<int32_t>::New(capacity).Get());
            StoreReference(&t->object, &t->next, ArrayRef<int32_t>::New(capacity).Get());
        }
        else
        {
            for (int32_t& head : ArrayRef<int32_t>(t->buckets).MutableElements())
                head = 0;
        }
        for (int32_t i = 0; i < t->count; ++i)
            Link(i);
    }
    // True when the key was new. value is null for a set.
    bool Insert(const K& key, const V* value, IfPresent ifPresent) const
    {
        const int32_t found = Find(key);
        Table* t = m_Table;
        if (found >= 0)
        {
            if (ifPresent == IfPresent::Throw)
                Throw("ArgumentException", "An item with the same key has already been added.");
            if constexpr (kHasValues)
                if (ifPresent == IfPresent::Replace)
                {
                    ArrayRef<V>(t->values).Set(static_cast<size_t>(found), *value);
                    ++t->version;
                }
            return false;
        }
        const size_t capacity = t->keys ? t->keys->length : 0;
        if (static_cast<size_t>(t->count) == capacity)
            Rehash(GrownCapacity(capacity));
        ArrayRef<K>(t->keys).Set(static_cast<size_t>(t->count), key);
        if constexpr (kHasValues)
            ArrayRef<V>(t->values).Set(static_cast<size_t>(t->count), *value);
        Link(t->count);
        ++t->count;
        ++t->version;
        return true;
    }
    bool RemoveKey(const K& key) const
    {
        const int32_t index = Find(key);
        if (index < 0)
            return false;
        Table* t = m_Table;
        CloseGap<K>(t->keys, index, t->count);
        if constexpr (kHasValues)
            CloseGap<V>(t->values, index, t->count);
        --t->count;
        ++t->version;
        Rehash(t->buckets ? t->buckets->length : 0);
        return true;
    }

    Table* m_Table;
};
} // namespace detail

template<class K, class V>
class DictionaryRef : public detail::OrderedHashTable<K, V, PelmarDictionary>
{
    using Base = detail::OrderedHashTable<K, V, PelmarDictionary>;

public:
    DictionaryRef(PelmarDictionary* dictionary = nullptr) : Base(dictionary) {}
    static PelmarClass* Class()
    {
        PelmarClass* arguments[] = {ClassOf<K>(), ClassOf<V>()};
        return InflateClass("System.Collections.Generic", "Dictionary`2", arguments, 2);
    }
    static DictionaryRef New() { return DictionaryRef(reinterpret_cast<PelmarDictionary*>(pelmar_object_new(Class()))); }

    // Values in insertion order, parallel to Keys.
    CollectionView<V> Values() const { return this->template View<V>(this->Checked()->values); }

    bool TryGetValue(const K& key, V& value) const
    {
        const int32_t index = this->Find(key);
        if (index < 0)
            return false;
        value = ArrayRef<V>(this->m_Table->values)[static_cast<size_t>(index)];
        return true;
    }
    V operator[](const K& key) const
    {
        V value{};
        if (!TryGetValue(key, value))
            Throw("System.Collections.Generic", "KeyNotFoundException",
                  "The given key was not present in the dictionary.");
        return value;
    }
    // System.ArgumentException when the key is present already.
    void Add(const K& key, const V& value) const { this->Insert(key, &value, Base::IfPresent::Throw); }
    // The indexer's store: adds or replaces.
    void Set(const K& key, const V& value) const { this->Insert(key, &value, Base::IfPresent::Replace); }
    bool Remove(const K& key) const { return this->RemoveKey(key); }
};

template<class K, class V>
struct ScriptClassTraits<DictionaryRef<K, V>>
{
    static constexpr uint8_t kTypeCode = PELMAR_TYPE_GENERICINST;
    static PelmarClass* Class() { return DictionaryRef<K, V>::Class(); }
};

// System.Collections.Generic.HashSet`1, enumerated in insertion order.
template<class T>
class HashSetRef : public detail::OrderedHashTable<T, void, PelmarHashSet>
{
    using Base = detail::OrderedHashTable<T, void, PelmarHashSet>;

public:
    HashSetRef(PelmarHashSet* set = nullptr) : Base(set) {}
    static PelmarClass* Class()
    {
        PelmarClass* argument = ClassOf<T>();
        return InflateClass("System.Collections.Generic", "HashSet`1", &argument, 1);
    }
    static HashSetRef New() { return HashSetRef(reinterpret_cast<PelmarHashSet*>(pelmar_object_new(Class()))); }

    // Elements in insertion order.
    CollectionView<T> Elements() const { return this->Keys(); }
    bool Contains(const T& item) const { return this->ContainsKey(item); }
    // False when the item is present already.
    bool Add(const T& item) const { return this->Insert(item, nullptr, Base::IfPresent::Keep); }
    bool Remove(const T& item) const { return this->RemoveKey(item); }
};

template<class T>
struct ScriptClassTraits<HashSetRef<T>>
{
    static constexpr uint8_t kTypeCode = PELMAR_TYPE_GENERICINST;
    static PelmarClass* Class() { return HashSetRef<T>::Class(); }
};

// ---- Queue`1 -----------------------------------------------------------------

// System.Collections.Generic.Queue`1: a ring over one array, first in first
// out. Not thread-safe by itself; queues shared between threads are guarded
// with the queue object's monitor.
struct PelmarQueue
{
    PelmarObject object;
    PelmarArray* array; // T[]
    int32_t head;       // index of the oldest item
    int32_t size;
    int32_t version;
};

template<class T>
class QueueRef
{
public:
    QueueRef(PelmarQueue* queue = nullptr) : m_Queue(queue) {}
    static PelmarClass* Class()
    {
        PelmarClass* argument = ClassOf<T>();
        return InflateClass("System.Collections.Generic", "Queue`1", &argument, 1);
    }
    static QueueRef New() { return QueueRef(reinterpret_cast<PelmarQueue*>(pelmar_object_new(Class()))); }

    PelmarQueue* Get() const { return m_Queue; }
    int32_t Count() const { return Checked()->size; }
    void Enqueue(const T& item) const
    {
        PelmarQueue* q = Checked();
        const size_t capacity = q->array ? q->array->length : 0;
        if (static_cast<size_t>(q->size) == capacity)
        {
            ArrayRef<T> grown = ArrayRef<T>::New(detail::GrownCapacity(capacity));
            for (int32_t i = 0; i < q->size; ++i)
                grown.Set(static_cast<size_t>(i), Items()[Slot(i)]);
            StoreReference(&q->object, &q->array, grown.Get());
            q->head = 0;
        }
        StoreElement(&q->array->object, Items() + Slot(q->size), item);
        ++q->size;
        ++q->version;
    }
    // System.InvalidOperationException on an empty queue.
    T Dequeue() const
    {
        T item{};
        if (!TryDequeue(item))
            Throw("InvalidOperationException", "Queue empty.");
        return item;
    }
    bool TryDequeue(T& item) const
    {
        PelmarQueue* q = Checked();
        if (q->size == 0)
            return false;
        T* slot = Items() + q->head;
        item = *slot;
        StoreElement(&q->array->object, slot, T{}); // the collector must not keep it
        q->head = static_cast<int32_t>(Slot(1));
        --q->size;
        ++q->version;
        return true;
    }
    T Peek() const
    {
        if (Count() == 0)
            Throw("InvalidOperationException", "Queue empty.");
        return Items()[m_Queue->head];
    }
    void Clear() const
    {
        PelmarQueue* q = Checked();
        for (int32_t i = 0; i < q->size; ++i)
            StoreElement(&q->array->object, Items() + Slot(i), T{});
        q->head = 0;
        q->size = 0;
        ++q->version;
    }

private:
    PelmarQueue* Checked() const
    {
        if (!m_Queue)
            ThrowNullReference();
        return m_Queue;
    }
    // The ring's index of the item `offset` places after the head; offset
    // never exceeds the capacity, so one subtraction wraps it.
    size_t Slot(int32_t offset) const
    {
        const size_t slot = static_cast<size_t>(m_Queue->head) + static_cast<size_t>(offset);
        const size_t capacity = m_Queue->array->length;
        return slot >= capacity ? slot - capacity : slot;
    }
    T* Items() const
    {
        return reinterpret_cast<T*>(reinterpret_cast<char*>(m_Queue->array) + PELMAR_ARRAY_HEADER_SIZE);
    }

    PelmarQueue* m_Queue;
};

template<class T>
struct ScriptClassTraits<QueueRef<T>>
{
    static constexpr uint8_t kTypeCode = PELMAR_TYPE_GENERICINST;
    static PelmarClass* Class() { return QueueRef<T>::Class(); }
};

// ---- Delegates -------------------------------------------------------------

// System.Delegate and System.MulticastDelegate: a target and a method; a
// combined delegate also holds its invocation list, an array of the single
// delegates it calls in order.
struct PelmarDelegate
{
    PelmarObject object;
    PelmarObject* target;
    PelmarMethod* method;
    PelmarArray* invocationList; // Object[] of single delegates; null for a single delegate
};

template<>
struct ScriptClassTraits<PelmarDelegate*>
{
    static constexpr uint8_t kTypeCode = PELMAR_TYPE_CLASS;
    static PelmarClass* Class() { return CoreClass("System", "MulticastDelegate"); }
};

// A single delegate of delegateClass (a subclass of System.MulticastDelegate)
// calling method on target (null for a static method).
PELMAR_API PelmarDelegate* DelegateCreate(PelmarClass* delegateClass, PelmarObject* target, PelmarMethod* method);
// a's calls followed by b's; either may be null. System.ArgumentException
// when both are delegates of different classes.
PELMAR_API PelmarDelegate* DelegateCombine(PelmarDelegate* a, PelmarDelegate* b);
// source without the last run of calls equal to value's (same targets and
// methods, in order); null when nothing remains, source when none matched.
PELMAR_API PelmarDelegate* DelegateRemove(PelmarDelegate* source, PelmarDelegate* value);
// How many calls the delegate makes (0 for null).
PELMAR_API int32_t DelegateCallCount(PelmarDelegate* d);
// Calls every subscriber in order with args (as for pelmar_runtime_invoke);
// result receives the last one's. The invocation list is read once, so
// subscribers added or removed by a call take effect from the next
// invocation. A subscriber's exception stops the invocation and propagates.
PELMAR_API void DelegateInvoke(PelmarDelegate* d, void** args, void* result);
// The same, but each subscriber's exception is caught and handed to
// onException, and the next subscriber runs.
using DelegateExceptionHandler = void (*)(PelmarObject* exception, void* userData);
PELMAR_API void DelegateInvokeEach(PelmarDelegate* d, void** args, DelegateExceptionHandler onException,
                                   void* userData);
// ---- Events ----------------------------------------------------------------

// Stores value into a reference slot of owner (null for native memory) if
// the slot still holds comparand; answers what the slot held. Atomic, so
// threads that race on one slot each see a consistent value.
PELMAR_API PelmarObject* CompareExchangeReference(PelmarObject* owner, void* slot, PelmarObject* value,
                                                  PelmarObject* comparand);

// A field-like event is a delegate field. Adding and removing a handler
// combine into (or remove from) the delegate read from the field and
// compare-and-exchange the result back, retrying when another thread
// changed the field in between, so no concurrent change is lost. A null
// handler changes nothing.
PELMAR_API void EventAdd(PelmarObject* owner, PelmarDelegate** field, PelmarDelegate* handler);
PELMAR_API void EventRemove(PelmarObject* owner, PelmarDelegate** field, PelmarDelegate* handler);
// Raises the event: reads the field once and invokes what it found; an
// event without subscribers does nothing.
inline void EventRaise(PelmarDelegate* const* field, void** args)
{
    if (PelmarDelegate* d = __atomic_load_n(field, __ATOMIC_ACQUIRE))
        DelegateInvoke(d, args, nullptr);
}

// ---- IEnumerator -----------------------------------------------------------

// System.Collections.IEnumerator, the protocol of coroutines: the
// implementation of the enumerator's class runs (an explicit
// "System.Collections.IEnumerator.MoveNext" wins over a public MoveNext).
// System.NullReferenceException for null, System.InvalidCastException for
// an object that is no enumerator.
PELMAR_API bool EnumeratorMoveNext(PelmarObject* enumerator);
PELMAR_API PelmarObject* EnumeratorCurrent(PelmarObject* enumerator);
PELMAR_API void EnumeratorReset(PelmarObject* enumerator);

// ---- Math --------------------------------------------------------------------

// System.Math where it differs from the C library: rounding to the nearest
// even integer on ties, NaN-propagating Min and Max, checked Sign, Abs and
// Clamp. Everything else of Math is the C library's function.
struct Math
{
    static double Round(double value)
    {
        if (!std::isfinite(value))
            return value;
        const double floor = std::floor(value);
        const double fraction = value - floor; // exact
        double rounded = floor;
        if (fraction > 0.5 || (fraction == 0.5 && std::fmod(floor, 2.0) != 0.0))
            rounded = floor + 1.0;
        return rounded == 0.0 ? std::copysign(0.0, value) : rounded;
    }
    // Rounds to `digits` decimal places (0 to 15), ties to even.
    static double Round(double value, int32_t digits)
    {
        if (digits < 0 || digits > 15)
            Throw("ArgumentOutOfRangeException", "Rounding digits must be between 0 and 15, inclusive.");
        if (std::fabs(value) >= 1e16)
            return value;
        const double power = std::pow(10.0, digits);
        return Round(value * power) / power;
    }
    static float Round(float value) { return static_cast<float>(Round(static_cast<double>(value))); }
    // System.ArithmeticException for NaN.
    template<class T>
    static int32_t Sign(T value)
    {
        if constexpr (std::is_floating_point_v<T>)
            if (std::isnan(value))
                Throw("ArithmeticException", "Function does not accept floating point Not-a-Number values.");
        return value > T(0) ? 1 : (value < T(0) ? -1 : 0);
    }
    // System.OverflowException for the most negative integer.
    template<class T>
    static T Abs(T value)
    {
        if constexpr (std::is_integral_v<T>)
        {
            if (value == std::numeric_limits<T>::min())
                Throw("OverflowException", "Negating the minimum value of a twos complement number is invalid.");
            return value < 0 ? T(-value) : value;
        }
        else
            return std::fabs(value);
    }
    template<class T>
    static T Max(T a, T b)
    {
        if constexpr (std::is_floating_point_v<T>)
            if (std::isnan(a) || std::isnan(b))
                return std::numeric_limits<T>::quiet_NaN();
        return a > b ? a : b;
    }
    template<class T>
    static T Min(T a, T b)
    {
        if constexpr (std::is_floating_point_v<T>)
            if (std::isnan(a) || std::isnan(b))
                return std::numeric_limits<T>::quiet_NaN();
        return a < b ? a : b;
    }
    // System.ArgumentException when min > max.
    template<class T>
    static T Clamp(T value, T min, T max)
    {
        if (min > max)
            Throw("ArgumentException", "'min' cannot be greater than 'max'.");
        return value < min ? min : (value > max ? max : value);
    }
};
} // namespace pelmar
