// The non-generic part of the core library: the interfaces IList,
// IDictionary and IDisposable, the classes ArrayList and Hashtable that
// implement the first two over the generic list's and dictionary's code,
// and the value type DateTime. The engine requires all of them at start-up
// and checks classes against them.
#include "Platform/Pelmar/CoreRegistration.h"
#include "Platform/Pelmar/Metadata.h"
#include "Platform/Pelmar/ScriptObjectCollections.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>

namespace pelmar
{
namespace
{
// Registers the non-generic collections and DateTime with the runtime and supplies the hashing and
// equality their object keys need. RegisterObjectCollections builds the interfaces first, because
// the class registrations take them as arguments, then hands each class's fields and methods to
// the runtime. A call from script arrives at a captureless lambda, which unpacks its arguments
// with Arg, wraps the raw object with Self and copies the answer out with Return. The classes add
// no storage of their own: fields are described at the offsets of the C++ structs, so both sides
// read the same memory. ObjectKeyHash and ObjectKeyEquals work as a pair and must agree on which
// keys are equal.
const PelmarTypeDesc kObject = TypeDesc(PELMAR_TYPE_OBJECT);
const PelmarTypeDesc kInt32 = TypeDesc(PELMAR_TYPE_I4);
const PelmarTypeDesc kInt64 = TypeDesc(PELMAR_TYPE_I8);
const PelmarTypeDesc kBoolean = TypeDesc(PELMAR_TYPE_BOOLEAN);
const PelmarTypeDesc kVoid = TypeDesc(PELMAR_TYPE_VOID);

// An interface has no instance fields, so its size is the object header alone.
PelmarClass* Interface(PelmarImage* image, const char* nameSpace, const char* name)
{
    return RegisterClass(image, nameSpace, name, nullptr, PELMAR_CLASS_KIND_REFERENCE, PELMAR_OBJECT_HEADER_SIZE,
                         PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_INTERFACE | PELMAR_TYPE_ATTR_ABSTRACT);
}

// A method of the class: abstract when invoker is null (an interface's),
// else a public one the invoker runs.
PelmarMethod* AddMethod(PelmarClass* klass, const char* name, PelmarTypeDesc returnType,
                        std::initializer_list<PelmarTypeDesc> params, PelmarMethodInvoker invoker)
{
    PelmarMethodDesc desc{};
    desc.name = name;
    desc.flags = PELMAR_METHOD_ATTR_PUBLIC;
    // Only the null invoker decides that a method is abstract, so leaving one out on a class by
    // mistake would register a method without a body. Constructors are told apart by name and stay
    // non-virtual.
    if (!invoker)
        desc.flags |= PELMAR_METHOD_ATTR_VIRTUAL | PELMAR_METHOD_ATTR_ABSTRACT | PELMAR_METHOD_ATTR_NEW_SLOT;
    else if (std::strcmp(name, ".ctor") != 0)
        desc.flags |= PELMAR_METHOD_ATTR_VIRTUAL | PELMAR_METHOD_ATTR_NEW_SLOT;
    desc.returnType = returnType;
    desc.paramCount = static_cast<uint32_t>(params.size());
    // The descriptor only points into the caller's braced list, a temporary that lives until the
    // AddMethod call ends.
    desc.params = params.begin();
    desc.invoker = invoker;
    return pelmar_register_method(klass, &desc);
}

// Invoker arguments: references are passed as the object, values by address.
template<class T>
T Arg(void** args, int index)
{
    // The test is made at compile time. For a reference the slot itself is the object pointer,
    // which may be null; for an int32_t the slot holds the address of the four bytes. Naming the
    // wrong T would read a pointer as a number or the reverse, so T has to match the registered
    // parameter type.
    if constexpr (kIsReference<T>)
        return static_cast<T>(args[index]);
    else
        return *static_cast<const T*>(args[index]);
}
template<class T>
void Return(void* result, const T& value)
{
    // Copies exactly sizeof(T) bytes, so T, usually deduced from the expression, must have the
    // size of the registered return type. That is why Count has to yield a 32-bit integer here.
    std::memcpy(result, &value, sizeof(T));
}

// The C++ view of the collection an invoker runs on.
template<class Ref>
Ref Self(void* self)
{
    // The pointer type comes from what the wrapper's Get returns, so one helper serves both
    // ArrayListRef and HashtableRef.
    return Ref(static_cast<decltype(Ref().Get())>(self));
}

// What ArrayList and Hashtable have alike: the constructor, Count, the
// indexer (by index or by key) and Clear.
template<class Ref, class Key>
void AddCollectionMembers(PelmarClass* klass, PelmarTypeDesc keyType)
{
    // The constructor writes nothing, so the state a new object is allocated in must already be a
    // valid empty collection.
    AddMethod(klass, ".ctor", kVoid, {}, [](const PelmarMethod*, void*, void**, void*) {});
    AddMethod(klass, "get_Count", kInt32, {},
              [](const PelmarMethod*, void* self, void**, void* result) { Return(result, Self<Ref>(self).Count()); });
    AddMethod(klass, "get_Item", kObject, {keyType}, [](const PelmarMethod*, void* self, void** args, void* result) {
        Return(result, Self<Ref>(self)[Arg<Key>(args, 0)]);
    });
    // Key and keyType describe the same parameter twice, once for C++ and once for the runtime,
    // and must be changed together: int32_t goes with kInt32, PelmarObject* with kObject.
    AddMethod(klass, "set_Item", kVoid, {keyType, kObject}, [](const PelmarMethod*, void* self, void** args, void*) {
        Self<Ref>(self).Set(Arg<Key>(args, 0), Arg<PelmarObject*>(args, 1));
    });
    AddMethod(klass, "Clear", kVoid, {},
              [](const PelmarMethod*, void* self, void**, void*) { Self<Ref>(self).Clear(); });
}

void RegisterArrayList(PelmarImage* image, PelmarClass* iList, uint32_t flags)
{
    using List = ArrayListRef;
    PelmarClass* arrayList = RegisterClass(image, "System.Collections", "ArrayList", nullptr,
                                           PELMAR_CLASS_KIND_REFERENCE, sizeof(PelmarList), flags);
    // The element class is read from the runtime's core classes, so System.Object has to be
    // registered before this runs.
    AddField(arrayList, "_items", TypeDesc(PELMAR_TYPE_SZARRAY, g_Runtime->core.object), offsetof(PelmarList, items));
    AddField(arrayList, "_size", kInt32, offsetof(PelmarList, size));
    AddField(arrayList, "_version", kInt32, offsetof(PelmarList, version));
    pelmar_register_interface(arrayList, iList);
    AddCollectionMembers<List, int32_t>(arrayList, kInt32);
    AddMethod(arrayList, "Add", kInt32, {kObject}, [](const PelmarMethod*, void* self, void** args, void* result) {
        const List list = Self<List>(self);
        list.Add(Arg<PelmarObject*>(args, 0));
        // The result is the index of the new element, taken after the insertion: adding to a list
        // of three makes the count 4 and returns 3.
        Return(result, list.Count() - 1);
    });
    AddMethod(arrayList, "Contains", kBoolean, {kObject},
              [](const PelmarMethod*, void* self, void** args, void* result) {
                  Return(result, Self<List>(self).Contains(Arg<PelmarObject*>(args, 0)));
              });
    AddMethod(arrayList, "IndexOf", kInt32, {kObject},
              [](const PelmarMethod*, void* self, void** args, void* result) {
                  Return(result, Self<List>(self).IndexOf(Arg<PelmarObject*>(args, 0)));
              });
    AddMethod(arrayList, "RemoveAt", kVoid, {kInt32}, [](const PelmarMethod*, void* self, void** args, void*) {
        Self<List>(self).RemoveAt(Arg<int32_t>(args, 0));
    });
}

void RegisterHashtable(PelmarImage* image, PelmarClass* iDictionary, uint32_t flags)
{
    using Table = HashtableRef;
    const CoreClasses& core = g_Runtime->core;
    PelmarClass* hashtable = RegisterClass(image, "System.Collections", "Hashtable", nullptr,
                                           PELMAR_CLASS_KIND_REFERENCE, sizeof(PelmarDictionary), flags);
    const PelmarTypeDesc objects = TypeDesc(PELMAR_TYPE_SZARRAY, core.object);
    const PelmarTypeDesc int32s = TypeDesc(PELMAR_TYPE_SZARRAY, core.int32);
    AddField(hashtable, "_buckets", int32s, offsetof(PelmarDictionary, buckets));
    AddField(hashtable, "_next", int32s, offsetof(PelmarDictionary, next));
    AddField(hashtable, "_keys", objects, offsetof(PelmarDictionary, keys));
    AddField(hashtable, "_values", objects, offsetof(PelmarDictionary, values));
    AddField(hashtable, "_count", kInt32, offsetof(PelmarDictionary, count));
    AddField(hashtable, "_version", kInt32, offsetof(PelmarDictionary, version));
    pelmar_register_interface(hashtable, iDictionary);
    AddCollectionMembers<Table, PelmarObject*>(hashtable, kObject);
    AddMethod(hashtable, "Add", kVoid, {kObject, kObject}, [](const PelmarMethod*, void* self, void** args, void*) {
        Self<Table>(self).Add(Arg<PelmarObject*>(args, 0), Arg<PelmarObject*>(args, 1));
    });
    // One invoker serves two names: Contains answers the IDictionary method, ContainsKey exists on
    // the class alone.
    const PelmarMethodInvoker containsKey = [](const PelmarMethod*, void* self, void** args, void* result) {
        Return(result, Self<Table>(self).ContainsKey(Arg<PelmarObject*>(args, 0)));
    };
    AddMethod(hashtable, "Contains", kBoolean, {kObject}, containsKey);
    AddMethod(hashtable, "ContainsKey", kBoolean, {kObject}, containsKey);
    AddMethod(hashtable, "Remove", kVoid, {kObject}, [](const PelmarMethod*, void* self, void** args, void*) {
        Self<Table>(self).Remove(Arg<PelmarObject*>(args, 0));
    });
}

void RegisterDateTime(PelmarImage* image, uint32_t flags)
{
    PelmarClass* dateTime = RegisterClass(image, "System", "DateTime", nullptr, PELMAR_CLASS_KIND_VALUE_TYPE,
                                          sizeof(PelmarDateTime), flags | PELMAR_TYPE_ATTR_SEALED);
    AddField(dateTime, "_ticks", kInt64, offsetof(PelmarDateTime, ticks));
    AddMethod(dateTime, ".ctor", kVoid, {kInt64}, [](const PelmarMethod*, void* self, void** args, void*) {
        const int64_t ticks = Arg<int64_t>(args, 0);
        // Both ends of the range are allowed: 0 and kDateTimeMaxTicks pass, -1 throws. The test
        // comes before the write, so a refused value leaves the DateTime as it was.
        if (ticks < 0 || ticks > kDateTimeMaxTicks)
            Throw("ArgumentOutOfRangeException",
                  "Ticks must be between DateTime.MinValue.Ticks and DateTime.MaxValue.Ticks.");
        static_cast<PelmarDateTime*>(self)->ticks = ticks;
    });
    AddMethod(dateTime, "get_Ticks", kInt64, {}, [](const PelmarMethod*, void* self, void**, void* result) {
        Return(result, static_cast<const PelmarDateTime*>(self)->ticks);
    });
}

// The bytes a boxed value compares by, and whether they are a float or a
// double (compared as numbers).
struct ValueBytes
{
    const void* data;
    size_t size;
    uint8_t primitive;
};

// Only for boxed value types; the callers sort out null, strings and other reference objects
// first. The result refers to the value's bytes without copying them, so it is of use only while
// the box is alive.
ValueBytes BytesOf(PelmarObject* boxed)
{
    return {pelmar_object_unbox(boxed), static_cast<size_t>(pelmar_class_value_size(boxed->klass)),
            boxed->klass->primitiveType};
}

// Copying the bytes avoids assuming that the address is aligned for F or that an F object lives
// there.
template<class F>
F Load(const void* data)
{
    F value;
    std::memcpy(&value, data, sizeof(F));
    return value;
}
} // namespace

// Picks the hash by the kind of key, in the same order as ObjectKeyEquals: strings by their text,
// other reference objects by identity, floats and doubles as numbers, remaining value types by
// class and bytes. A change to one function needs the matching change in the other, or equal keys
// land under different hashes and lookups miss them.
uint32_t ObjectKeyHash(PelmarObject* key)
{
    if (!key)
        return 0;
    PelmarClass* klass = key->klass;
    if (klass == g_Runtime->core.string)
        return KeyHash(reinterpret_cast<PelmarString*>(key));
    if (!pelmar_class_is_valuetype(klass))
        return KeyHash(key);
    const ValueBytes value = BytesOf(key);
    // Hashing raw bytes would be wrong here: 0.0 and -0.0 are equal as numbers but differ in their
    // sign bit.
    if (value.primitive == PELMAR_TYPE_R4)
        return KeyHash(Load<float>(value.data));
    if (value.primitive == PELMAR_TYPE_R8)
        return KeyHash(Load<double>(value.data));
    // Starting from the class keeps a boxed int 1 and a boxed enum of value 1 from starting alike,
    // in line with the class check in ObjectKeyEquals. Each byte is mixed in before the
    // multiplication, so the order of the bytes counts; the unsigned product simply wraps.
    uint32_t hash = KeyHash(klass);
    const auto* bytes = static_cast<const unsigned char*>(value.data);
    for (size_t i = 0; i < value.size; ++i)
        hash = (hash ^ bytes[i]) * 16777619u;
    return hash;
}

bool ObjectKeyEquals(PelmarObject* a, PelmarObject* b)
{
    // Settles identical objects and the case of two nulls, so the next test can treat a single
    // null as a mismatch.
    if (a == b)
        return true;
    // The classes must match exactly, with no numeric conversion: a boxed int 5 and a boxed long 5
    // are different keys.
    if (!a || !b || a->klass != b->klass)
        return false;
    if (a->klass == g_Runtime->core.string)
        return KeyEquals(reinterpret_cast<PelmarString*>(a), reinterpret_cast<PelmarString*>(b));
    // Two distinct objects of a reference class other than string are never equal here; an Equals
    // method of their own is not consulted.
    if (!pelmar_class_is_valuetype(a->klass))
        return false;
    const ValueBytes x = BytesOf(a), y = BytesOf(b);
    if (x.primitive == PELMAR_TYPE_R4)
        return KeyEquals(Load<float>(x.data), Load<float>(y.data));
    if (x.primitive == PELMAR_TYPE_R8)
        return KeyEquals(Load<double>(x.data), Load<double>(y.data));
    // One size is enough, since both values are of the same class. A reference field inside a
    // struct is compared by its pointer, not by its contents.
    return std::memcmp(x.data, y.data, x.size) == 0;
}

void RegisterObjectCollections(RuntimeState& runtime)
{
    PelmarImage* image = &runtime.corlibAssembly.image;
    const uint32_t serializable = PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SERIALIZABLE;

    PelmarClass* disposable = Interface(image, "System", "IDisposable");
    AddMethod(disposable, "Dispose", kVoid, {}, nullptr);

    // Count stands on the interfaces themselves, there being no
    // ICollection to carry it.
    PelmarClass* iList = Interface(image, "System.Collections", "IList");
    // Names and signatures here are repeated by ArrayList's registration, and the IDictionary ones
    // below by Hashtable's. A method added to an interface needs its counterpart on the class.
    AddMethod(iList, "Add", kInt32, {kObject}, nullptr);
    AddMethod(iList, "get_Count", kInt32, {}, nullptr);
    AddMethod(iList, "get_Item", kObject, {kInt32}, nullptr);
    AddMethod(iList, "set_Item", kVoid, {kInt32, kObject}, nullptr);
    AddMethod(iList, "Clear", kVoid, {}, nullptr);
    AddMethod(iList, "Contains", kBoolean, {kObject}, nullptr);
    AddMethod(iList, "IndexOf", kInt32, {kObject}, nullptr);
    AddMethod(iList, "RemoveAt", kVoid, {kInt32}, nullptr);

    PelmarClass* iDictionary = Interface(image, "System.Collections", "IDictionary");
    AddMethod(iDictionary, "Add", kVoid, {kObject, kObject}, nullptr);
    AddMethod(iDictionary, "get_Count", kInt32, {}, nullptr);
    AddMethod(iDictionary, "get_Item", kObject, {kObject}, nullptr);
    AddMethod(iDictionary, "set_Item", kVoid, {kObject, kObject}, nullptr);
    AddMethod(iDictionary, "Clear", kVoid, {}, nullptr);
    AddMethod(iDictionary, "Contains", kBoolean, {kObject}, nullptr);
    AddMethod(iDictionary, "Remove", kVoid, {kObject}, nullptr);

    RegisterArrayList(image, iList, serializable);
    RegisterHashtable(image, iDictionary, serializable);
    RegisterDateTime(image, serializable);
}
} // namespace pelmar
