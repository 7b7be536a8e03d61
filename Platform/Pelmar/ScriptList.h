// System.Collections.Generic.List`1 seen from C++.
#pragma once

#include "Platform/Pelmar/ScriptCollection.h"

namespace pelmar
{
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
    void Add(const T& value) const
    {
        PelmarList* list = Checked();
        if (!TryAppend(list, value)) [[unlikely]]
            Insert(list->size, value);
    }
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
    // The common case of Add, room at the end, without Insert's checks and
    // shift. The list's counters and its elements never overlap; saying so
    // (restrict) lets a loop of adds keep both counters in registers even
    // when T is int32_t, instead of a store-to-load chain through memory.
    static bool TryAppend(PelmarList* __restrict list, const T& value)
    {
        PelmarArray* items = list->items;
        const int32_t size = list->size;
        const int32_t version = list->version;
        if (!items || static_cast<uintptr_t>(size) >= items->length)
            return false;
        T* elements = reinterpret_cast<T*>(reinterpret_cast<char*>(items) + PELMAR_ARRAY_HEADER_SIZE);
        StoreElement(&items->object, elements + size, value);
        list->size = size + 1;
        list->version = version + 1;
        return true;
    }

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

// Replaces the content of a list of references by `count` objects, the way
// native code fills a list script code handed to it. The capacity is checked
// before anything is written: when the backing array is shorter than
// `count`, a new array of exactly `count` elements of the list's own element
// class (of `fallbackElementClass` when the list has no array yet) is made
// through the runtime and stored through the write barrier; the old content
// is not kept. Slots from `count` to the end of the array are cleared, the
// size becomes `count` and the version moves on by one, so enumerators
// already running over the list fail. Nothing is ever written past the
// array. Returns false and changes nothing for a null list, a negative
// count, a list of values, an object the element class does not accept, or
// when the array cannot be made.
inline bool AssignListReferences(PelmarList* list, PelmarClass* fallbackElementClass, PelmarObject* const* objects,
                                 int32_t count)
{
    if (!list || count < 0 || (count > 0 && !objects))
        return false;
    PelmarArray* items = list->items;
    PelmarClass* elementClass =
        items ? pelmar_class_get_element_class(pelmar_object_get_class(&items->object)) : fallbackElementClass;
    if (!elementClass || pelmar_class_is_valuetype(elementClass))
        return false;
    for (int32_t i = 0; i < count; ++i)
        if (objects[i] && !pelmar_class_is_subclass_of(pelmar_object_get_class(objects[i]), elementClass, 1))
            return false;
    const size_t capacity = items ? pelmar_array_length(items) : 0;
    if (capacity < static_cast<size_t>(count))
    {
        items = pelmar_array_new(elementClass, static_cast<uintptr_t>(count));
        if (!items)
            return false;
        StoreReference(&list->object, &list->items, items);
    }
    if (items)
    {
        const size_t length = pelmar_array_length(items);
        PelmarObject** elements = reinterpret_cast<PelmarObject**>(reinterpret_cast<char*>(items) + PELMAR_ARRAY_HEADER_SIZE);
        for (size_t i = 0; i < length; ++i)
            StoreReference(&items->object, elements + i, i < static_cast<size_t>(count) ? objects[i] : nullptr);
    }
    list->size = count;
    ++list->version;
    return true;
}

template<class T>
struct ScriptClassTraits<ListRef<T>>
{
    static constexpr uint8_t kTypeCode = PELMAR_TYPE_GENERICINST;
    static PelmarClass* Class() { return ListRef<T>::Class(); }
};
} // namespace pelmar
