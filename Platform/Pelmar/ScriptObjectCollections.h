// The non-generic collections of the core library seen from C++:
// System.Collections.ArrayList (a list of objects) and
// System.Collections.Hashtable (objects to objects), and the value type
// System.DateTime. They are the generic list and insertion-ordered
// dictionary with object elements: the same layout and the same code, only
// the classes and the key comparison differ.
//
// Script code: on bad input (a null key, an index out of range, a key added
// twice) these raise the script exception the core library raises, as a
// pelmar::ScriptException.
#pragma once

#include "Platform/Pelmar/ScriptDictionary.h"
#include "Platform/Pelmar/ScriptList.h"

namespace pelmar
{
// How the object keys of a Hashtable (and the elements an ArrayList looks
// for) compare, there being no script Equals to call: strings by their
// characters, boxed values of one class by their value (floating-point ones
// as numbers: both zeros alike, every NaN alike), every other object by
// identity. Equal objects hash alike.
PELMAR_API uint32_t ObjectKeyHash(PelmarObject* key);
// Null equals null only.
PELMAR_API bool ObjectKeyEquals(PelmarObject* a, PelmarObject* b);

struct ObjectKeyTraits
{
    static uint32_t Hash(PelmarObject* key) { return ObjectKeyHash(key); }
    static bool Equals(PelmarObject* a, PelmarObject* b) { return ObjectKeyEquals(a, b); }
};

// System.Collections.ArrayList: the generic list's layout (PelmarList) with
// an object[] of items.
class ArrayListRef : private ListRef<PelmarObject*>
{
    using Base = ListRef<PelmarObject*>;

public:
    ArrayListRef(PelmarList* list = nullptr) : Base(list) {}
    static PelmarClass* Class() { return CoreClass("System.Collections", "ArrayList"); }
    static ArrayListRef New() { return ArrayListRef(reinterpret_cast<PelmarList*>(pelmar_object_new(Class()))); }

    using Base::Add;
    using Base::Clear;
    using Base::Count;
    using Base::Elements;
    using Base::Get;
    using Base::Insert;
    using Base::RemoveAt;
    using Base::Set;
    using Base::operator[];
    // The first index of an element equal to value (ObjectKeyEquals), or -1.
    int32_t IndexOf(PelmarObject* value) const
    {
        const std::span<PelmarObject* const> elements = Elements().Span();
        for (size_t i = 0; i < elements.size(); ++i)
            if (ObjectKeyEquals(elements[i], value))
                return static_cast<int32_t>(i);
        return -1;
    }
    bool Contains(PelmarObject* value) const { return IndexOf(value) >= 0; }
};

// System.Collections.Hashtable: the generic dictionary's layout
// (PelmarDictionary) with object keys and values, enumerated in insertion
// order. A null key is a System.ArgumentNullException.
class HashtableRef : private DictionaryRef<PelmarObject*, PelmarObject*, ObjectKeyTraits>
{
    using Base = DictionaryRef<PelmarObject*, PelmarObject*, ObjectKeyTraits>;

public:
    HashtableRef(PelmarDictionary* table = nullptr) : Base(table) {}
    static PelmarClass* Class() { return CoreClass("System.Collections", "Hashtable"); }
    static HashtableRef New()
    {
        return HashtableRef(reinterpret_cast<PelmarDictionary*>(pelmar_object_new(Class())));
    }

    using Base::Add; // System.ArgumentException when the key is present already
    using Base::Clear;
    using Base::ContainsKey;
    using Base::Count;
    using Base::Get;
    using Base::Keys;
    using Base::Remove;
    using Base::Set; // the indexer's store: adds or replaces
    using Base::TryGetValue;
    using Base::Values;
    // The indexer's load: null for a key that is not present.
    PelmarObject* operator[](PelmarObject* key) const
    {
        PelmarObject* value = nullptr;
        TryGetValue(key, value);
        return value;
    }
};

// System.DateTime: 100-nanosecond ticks since 0001-01-01 00:00:00, the
// engine's own DateTime count.
struct PelmarDateTime
{
    int64_t ticks;
};

// The last tick of 9999-12-31, the latest time a DateTime holds.
inline constexpr int64_t kDateTimeMaxTicks = 3155378975999999999;
} // namespace pelmar
