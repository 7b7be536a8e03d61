// The core library as script code written in C++ uses it: invariant-culture
// number text, boxing, typed views of strings, arrays and the generic list,
// the insertion-ordered dictionary and multicast delegates.
//
// These functions are script code: on bad input (a null where an object is
// needed, a wrong type, text that is no number) they raise the script
// exception the core library would raise, as a pelmar::ScriptException.
// Native callers reach them through CallScript or a script method.
#pragma once

#include "Platform/Pelmar/Pelmar.h"
#include "Platform/Pelmar/ScriptException.h"

#include <cstdint>
#include <cstring>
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

    PelmarList* Get() const { return m_List; }
    int32_t Count() const { return Checked()->size; }
    std::span<const T> Elements() const
    {
        PelmarList* list = Checked();
        return list->items ? ArrayRef<T>(list->items).Elements().first(static_cast<size_t>(list->size))
                           : std::span<const T>();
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
    void Add(const T& value) const
    {
        PelmarList* list = Checked();
        const size_t capacity = list->items ? list->items->length : 0;
        if (static_cast<size_t>(list->size) == capacity)
        {
            ArrayRef<T> grown = ArrayRef<T>::New(capacity ? capacity * 2 : 4);
            for (int32_t i = 0; i < list->size; ++i)
                grown.Set(static_cast<size_t>(i), ArrayRef<T>(list->items)[static_cast<size_t>(i)]);
            StoreReference(&list->object, &list->items, grown.Get());
        }
        ArrayRef<T>(list->items).Set(static_cast<size_t>(list->size), value);
        ++list->size;
        ++list->version;
    }
    void Clear() const
    {
        PelmarList* list = Checked();
        if (list->items)
            for (int32_t i = 0; i < list->size; ++i)
                ArrayRef<T>(list->items).Set(static_cast<size_t>(i), T{});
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

// ---- Dictionary`2 ----------------------------------------------------------

// System.Collections.Generic.Dictionary`2: entries kept in insertion order
// in parallel arrays, a hash index of chains over them. Removal closes the
// gap, so enumeration order stays the order of insertion.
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
        uint64_t bits = 0;
        std::memcpy(&bits, &key, sizeof(K) < sizeof(bits) ? sizeof(K) : sizeof(bits));
        bits *= 0x9E3779B97F4A7C15ull;
        return static_cast<uint32_t>(bits >> 32);
    }
}

template<class K>
bool KeyEquals(const K& a, const K& b)
{
    if constexpr (std::is_same_v<K, PelmarString*>)
        return a == b || (a->length == b->length && std::memcmp(a->chars, b->chars, sizeof(uint16_t) * a->length) == 0);
    else
        return a == b;
}

template<class K, class V>
class DictionaryRef
{
public:
    DictionaryRef(PelmarDictionary* dictionary = nullptr) : m_Dictionary(dictionary) {}
    static PelmarClass* Class()
    {
        PelmarClass* arguments[] = {ClassOf<K>(), ClassOf<V>()};
        return InflateClass("System.Collections.Generic", "Dictionary`2", arguments, 2);
    }
    static DictionaryRef New() { return DictionaryRef(reinterpret_cast<PelmarDictionary*>(pelmar_object_new(Class()))); }

    PelmarDictionary* Get() const { return m_Dictionary; }
    int32_t Count() const { return Checked()->count; }

    // Entries in insertion order.
    std::span<const K> Keys() const { return Span<K>(Checked()->keys); }
    std::span<const V> Values() const { return Span<V>(Checked()->values); }

    bool TryGetValue(const K& key, V& value) const
    {
        const int32_t index = Find(key);
        if (index < 0)
            return false;
        value = ArrayRef<V>(m_Dictionary->values)[static_cast<size_t>(index)];
        return true;
    }
    bool ContainsKey(const K& key) const { return Find(key) >= 0; }
    V operator[](const K& key) const
    {
        V value{};
        if (!TryGetValue(key, value))
            Throw("System.Collections.Generic", "KeyNotFoundException",
                  "The given key was not present in the dictionary.");
        return value;
    }
    // System.ArgumentException when the key is present already.
    void Add(const K& key, const V& value) const { Insert(key, value, true); }
    // The indexer's store: adds or replaces.
    void Set(const K& key, const V& value) const { Insert(key, value, false); }
    bool Remove(const K& key) const
    {
        const int32_t index = Find(key);
        if (index < 0)
            return false;
        PelmarDictionary* d = m_Dictionary;
        ArrayRef<K> keys(d->keys);
        ArrayRef<V> values(d->values);
        for (int32_t i = index; i + 1 < d->count; ++i)
        {
            keys.Set(static_cast<size_t>(i), keys[static_cast<size_t>(i) + 1]);
            values.Set(static_cast<size_t>(i), values[static_cast<size_t>(i) + 1]);
        }
        --d->count;
        keys.Set(static_cast<size_t>(d->count), K{});
        values.Set(static_cast<size_t>(d->count), V{});
        ++d->version;
        Rehash(d->buckets ? d->buckets->length : 0);
        return true;
    }

private:
    PelmarDictionary* Checked() const
    {
        if (!m_Dictionary)
            ThrowNullReference();
        return m_Dictionary;
    }
    static void CheckKey(const K& key)
    {
        if constexpr (kIsReference<K>)
            if (!key)
            {
                PelmarObject* exception = pelmar_get_exception_argument_null("key");
                pelmar_raise_exception(exception);
            }
    }
    template<class T>
    std::span<const T> Span(PelmarArray* array) const
    {
        return array ? ArrayRef<T>(array).Elements().first(static_cast<size_t>(m_Dictionary->count))
                     : std::span<const T>();
    }
    int32_t Find(const K& key) const
    {
        CheckKey(key);
        PelmarDictionary* d = Checked();
        if (!d->buckets)
            return -1;
        ArrayRef<int32_t> buckets(d->buckets), next(d->next);
        ArrayRef<K> keys(d->keys);
        for (int32_t link = buckets[KeyHash(key) % d->buckets->length]; link != 0; link = next[link - 1])
            if (KeyEquals(keys[static_cast<size_t>(link - 1)], key))
                return link - 1;
        return -1;
    }
    void Link(int32_t index) const
    {
        PelmarDictionary* d = m_Dictionary;
        ArrayRef<int32_t> buckets(d->buckets), next(d->next);
        const size_t bucket = KeyHash(ArrayRef<K>(d->keys)[static_cast<size_t>(index)]) % d->buckets->length;
        next.MutableElements()[static_cast<size_t>(index)] = buckets[bucket];
        buckets.MutableElements()[bucket] = index + 1;
    }
    // New index arrays of the capacity (entries kept), every entry relinked.
    void Rehash(size_t capacity) const
    {
        PelmarDictionary* d = m_Dictionary;
        if (capacity == 0)
            return;
        if (!d->keys || d->keys->length != capacity)
        {
            ArrayRef<K> keys = ArrayRef<K>::New(capacity);
            ArrayRef<V> values = ArrayRef<V>::New(capacity);
            for (int32_t i = 0; i < d->count; ++i)
            {
                keys.Set(static_cast<size_t>(i), ArrayRef<K>(d->keys)[static_cast<size_t>(i)]);
                values.Set(static_cast<size_t>(i), ArrayRef<V>(d->values)[static_cast<size_t>(i)]);
            }
            StoreReference(&d->object, &d->keys, keys.Get());
            StoreReference(&d->object, &d->values, values.Get());
            StoreReference(&d->object, &d->buckets, ArrayRef<int32_t>::New(capacity).Get());
            StoreReference(&d->object, &d->next, ArrayRef<int32_t>::New(capacity).Get());
        }
        else
        {
            for (int32_t& head : ArrayRef<int32_t>(d->buckets).MutableElements())
                head = 0;
        }
        for (int32_t i = 0; i < d->count; ++i)
            Link(i);
    }
    void Insert(const K& key, const V& value, bool add) const
    {
        const int32_t found = Find(key);
        PelmarDictionary* d = m_Dictionary;
        if (found >= 0)
        {
            if (add)
                Throw("ArgumentException", "An item with the same key has already been added.");
            ArrayRef<V>(d->values).Set(static_cast<size_t>(found), value);
            ++d->version;
            return;
        }
        const size_t capacity = d->keys ? d->keys->length : 0;
        if (static_cast<size_t>(d->count) == capacity)
            Rehash(capacity ? capacity * 2 : 4);
        ArrayRef<K>(d->keys).Set(static_cast<size_t>(d->count), key);
        ArrayRef<V>(d->values).Set(static_cast<size_t>(d->count), value);
        Link(d->count);
        ++d->count;
        ++d->version;
    }

    PelmarDictionary* m_Dictionary;
};

template<class K, class V>
struct ScriptClassTraits<DictionaryRef<K, V>>
{
    static constexpr uint8_t kTypeCode = PELMAR_TYPE_GENERICINST;
    static PelmarClass* Class() { return DictionaryRef<K, V>::Class(); }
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
} // namespace pelmar
