// Native containers as script code sees them: NativeArray<T>, a view of a
// block of native memory holding packed plain elements (a pointer, a
// length and the allocator that owns the block), its enumerator, the
// element primitives every access goes through, the wrapping of existing
// memory, and the marker attributes that describe native containers.
//
// Ownership: an array never allocates. Wrapping memory with an owning
// allocator (TempJob, Persistent, AudioKernel) makes the array responsible
// for giving the block back: Dispose frees it through the engine
// (UnsafeUtility.Free). Any other allocator makes a view of memory that
// someone else owns, and Dispose frees nothing.
//
// Checks: every element access checks its index against the length and
// raises System.IndexOutOfRangeException outside 0 .. Length - 1. Copies of
// one array share the block; an owning array (and a view its owner
// revokes, see NativeArrayLifetime) also shares one lifetime record, so
// once any copy is disposed every other copy refuses element access and
// Dispose with System.ObjectDisposedException instead of touching or
// freeing the block again. The disposed copy itself is empty (null buffer,
// length 0), and disposing it again does nothing. An array built by native
// code carries no lifetime record: only its index is checked.
//
// Threads: an array value may be copied to and read on any thread; element
// writes to one element from several threads are the caller's to order.
#pragma once

#include "ScriptAPI/CoreModule/CoreModuleAttributes.h"
#include "ScriptAPI/CoreModule/CoreModuleClasses.h"

#include <cstdint>
#include <cstring>
#include <tuple>

namespace ZeltoEngine
{
// Which allocator owns an array's block, as UnsafeUtility.Free treats it.
enum class Allocator : int32_t
{
    Invalid = 0,     // nothing freed (memory owned by the culling system)
    None = 1,        // nothing freed (memory owned by whoever handed it out)
    Temp = 2,        // nothing freed
    TempJob = 3,     // freed under "TempJobAlloc"
    Persistent = 4,  // freed under "NativeArray"
    AudioKernel = 5, // handed to the audio graph's release
};

inline bool IsOwningAllocator(Allocator allocator)
{
    return allocator == Allocator::TempJob || allocator == Allocator::Persistent || allocator == Allocator::AudioKernel;
}

// The lifetime shared by the copies of one array: released once, by the
// first Dispose (or by the owner of a revocable view).
struct NativeArrayLifetime
{
    static constexpr const char* kScriptName = "Zelto.Collections.LowLevel.Unsafe.NativeArrayLifetime";
    PelmarObject header;
    bool m_Released;

    static NativeArrayLifetime* New()
    {
        auto* lifetime = reinterpret_cast<NativeArrayLifetime*>(pelmar_object_new(pelmar::RegisteredClass<NativeArrayLifetime>()));
        if (lifetime == nullptr)
            pelmar::Throw("OutOfMemoryException", "Out of memory.");
        lifetime->m_Released = false;
        return lifetime;
    }
    bool IsReleased() const { return __atomic_load_n(&m_Released, __ATOMIC_ACQUIRE); }
    void Release() { __atomic_store_n(&m_Released, true, __ATOMIC_RELEASE); }
};

inline constexpr const char kNativeArrayDisposed[] =
    "The NativeArray has been deallocated: it is not allowed to access it through any of its copies.";
inline constexpr const char kNativeArrayIndex[] = "Index was outside the bounds of the NativeArray.";

template<class T>
struct NativeArray
{
    static constexpr const char* kScriptName = "Zelto.Collections.NativeArray`1";
    static constexpr bool kValueType = true;
    using GenericArguments = std::tuple<T>;
    static_assert(std::is_trivially_copyable_v<T>, "a native array holds plain values");

    IntPtr m_Buffer;
    int32_t m_Length;
    Allocator m_AllocatorLabel;
    NativeArrayLifetime* m_Lifetime; // null: no lifetime to check (a view made by native code)

    T* Buffer() const { return reinterpret_cast<T*>(static_cast<intptr_t>(m_Buffer)); }
    int32_t GetLength() { return m_Length; }

    // System.ObjectDisposedException when the array was released through
    // any copy; System.IndexOutOfRangeException for an index outside the
    // array.
    void CheckAccess(int32_t index) const
    {
        if (m_Lifetime != nullptr && m_Lifetime->IsReleased())
            pelmar::Throw("ObjectDisposedException", kNativeArrayDisposed);
        if (index < 0 || index >= m_Length)
            pelmar::Throw("IndexOutOfRangeException", kNativeArrayIndex);
        if (m_Buffer == IntPtr{})
            pelmar::ThrowNullReference();
    }
    T GetItem(int32_t index)
    {
        CheckAccess(index);
        return UnsafeUtility::ReadArrayElement<T>(Buffer(), index);
    }
    void SetItem(int32_t index, T value)
    {
        CheckAccess(index);
        UnsafeUtility::WriteArrayElement<T>(Buffer(), index, value);
    }

    // Gives the block back to its allocator (nothing for a view), then
    // empties this copy. A copy whose array was already released through
    // another copy is refused; disposing the emptied copy again does nothing.
    void Dispose()
    {
        if (m_Lifetime != nullptr && m_Lifetime->IsReleased())
        {
            if (m_Buffer == IntPtr{})
                return;
            pelmar::Throw("ObjectDisposedException", kNativeArrayDisposed);
        }
        Deallocate();
    }
    void Deallocate()
    {
        UnsafeUtility::Free(m_Buffer, static_cast<int32_t>(m_AllocatorLabel));
        if (m_Lifetime != nullptr)
            m_Lifetime->Release();
        m_Buffer = IntPtr{};
        m_Length = 0;
    }

    // Same block and length; the allocator is not compared.
    bool Equals(NativeArray other) { return m_Buffer == other.m_Buffer && m_Length == other.m_Length; }
    bool EqualsObject(PelmarObject* other)
    {
        const NativeArray* value = UnboxedExactly<NativeArray>(other);
        return value != nullptr && Equals(*value);
    }
    // (low 32 bits of the address * 397, wrapping) ^ length.
    int32_t GetHashCode()
    {
        const uint32_t low = static_cast<uint32_t>(static_cast<uint64_t>(static_cast<intptr_t>(m_Buffer)));
        return static_cast<int32_t>(low * 397u) ^ m_Length;
    }

    struct Enumerator;
    Enumerator GetEnumerator();
};

// Walks a copy of the array taken when it was made: disposing the array it
// came from changes neither its length nor its buffer, but an owning
// array's release is seen through the copy and refused by Current.
template<class T>
struct NativeArray<T>::Enumerator
{
    static constexpr const char* kScriptName = "Zelto.Collections.NativeArray`1/Enumerator";
    static constexpr bool kValueType = true;
    using GenericArguments = std::tuple<T>;
    NativeArray<T> m_Array;
    int32_t m_Index;

    void Construct(NativeArray<T>& array)
    {
        m_Array = array;
        m_Index = -1;
    }
    bool MoveNext()
    {
        ++m_Index;
        return m_Index < m_Array.m_Length;
    }
    void Reset() { m_Index = -1; }
    T GetCurrent() { return m_Array.GetItem(m_Index); }
    void Dispose() {}
};

template<class T>
typename NativeArray<T>::Enumerator NativeArray<T>::GetEnumerator()
{
    Enumerator enumerator;
    enumerator.Construct(*this);
    return enumerator;
}

// Wraps memory that already exists: the three fields as given, nothing
// copied, nothing checked. An owning allocator also gives the array its
// lifetime record, so that its copies refuse use once one is disposed.
struct NativeArrayUnsafeUtility
{
    static constexpr const char* kScriptName = "Zelto.Collections.LowLevel.Unsafe.NativeArrayUnsafeUtility";
    PelmarObject header;

    template<class T>
    static NativeArray<T> ConvertExistingDataToNativeArray(IntPtr data, int32_t length, Allocator allocator)
    {
        NativeArray<T> array{};
        array.m_Buffer = data;
        array.m_Length = length;
        array.m_AllocatorLabel = allocator;
        if (IsOwningAllocator(allocator))
            array.m_Lifetime = NativeArrayLifetime::New();
        return array;
    }
    // A view of memory its owner lends for a while: nothing is freed by
    // Dispose, and every copy refuses use once the owner calls Release on
    // the returned record.
    template<class T>
    static NativeArray<T> ConvertExistingDataToRevocableView(IntPtr data, int32_t length, NativeArrayLifetime*& lifetime)
    {
        NativeArray<T> array{};
        array.m_Buffer = data;
        array.m_Length = length;
        array.m_AllocatorLabel = Allocator::None;
        array.m_Lifetime = lifetime = NativeArrayLifetime::New();
        return array;
    }
};

// The null-safe array length the mesh setters use.
struct NoAllocHelpers
{
    static constexpr const char* kScriptName = "ZeltoEngine.NoAllocHelpers";
    PelmarObject header;

    static int32_t SafeLength(PelmarObject* array)
    {
        return array == nullptr ? 0 : static_cast<int32_t>(pelmar_array_length(reinterpret_cast<PelmarArray*>(array)));
    }
};

// ---- Marker attributes ------------------------------------------------------

#define ZELTO_NATIVE_MARKER(Name, scriptName)                                                                          \
    struct Name                                                                                                        \
    {                                                                                                                  \
        static constexpr const char* kScriptName = scriptName;                                                        \
        using Parent = Attribute;                                                                                      \
        Attribute base;                                                                                                \
        void Construct() {}                                                                                            \
    };
ZELTO_NATIVE_MARKER(NativeContainerAttribute, "Zelto.Collections.LowLevel.Unsafe.NativeContainerAttribute")
ZELTO_NATIVE_MARKER(NativeContainerSupportsDeallocateOnJobCompletionAttribute,
                    "Zelto.Collections.LowLevel.Unsafe.NativeContainerSupportsDeallocateOnJobCompletionAttribute")
ZELTO_NATIVE_MARKER(NativeContainerSupportsDeferredConvertListToArray,
                    "Zelto.Collections.LowLevel.Unsafe.NativeContainerSupportsDeferredConvertListToArray")
ZELTO_NATIVE_MARKER(NativeContainerSupportsMinMaxWriteRestrictionAttribute,
                    "Zelto.Collections.LowLevel.Unsafe.NativeContainerSupportsMinMaxWriteRestrictionAttribute")
ZELTO_NATIVE_MARKER(NativeDisableUnsafePtrRestrictionAttribute, "Zelto.Collections.LowLevel.Unsafe.NativeDisableUnsafePtrRestrictionAttribute")
ZELTO_NATIVE_MARKER(WriteAccessRequiredAttribute, "Zelto.Collections.LowLevel.Unsafe.WriteAccessRequiredAttribute")
#undef ZELTO_NATIVE_MARKER

// Registers the classes above in the core module, with the array and its
// enumerator for each element type this system hands to script code that
// has a script type here (bytes, int32 indices, planes).
void RegisterNativeContainers(pelmar::Registration& registration);

// Registers NativeArray<T> and its enumerator for an element type whose
// script class is already registered (a module that hands arrays of its
// own records to script code registers them after the records).
template<class T>
void RegisterNativeArrayOf(pelmar::Registration& registration)
{
    using Array = NativeArray<T>;
    using Enumerator = typename Array::Enumerator;
    registration.Class<Array>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .Attribute(registration.Attribute<NativeContainerAttribute>())
        .Attribute(registration.Attribute<NativeContainerSupportsDeallocateOnJobCompletionAttribute>())
        .Attribute(registration.Attribute<NativeContainerSupportsMinMaxWriteRestrictionAttribute>())
        .Attribute(registration.Attribute<NativeContainerSupportsDeferredConvertListToArray>())
        .Field(PELMAR_MEMBER(Array, m_Buffer), PELMAR_FIELD_ATTR_PRIVATE, {registration.Attribute<NativeDisableUnsafePtrRestrictionAttribute>()})
        .Field(PELMAR_MEMBER(Array, m_Length), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(Array, m_AllocatorLabel), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(Array, m_Lifetime), PELMAR_FIELD_ATTR_PRIVATE)
        .template Property<&Array::GetLength>("Length")
        .template Method<&Array::GetItem>("get_Item")
        .template Method<&Array::SetItem>("set_Item", PELMAR_METHOD_ATTR_PUBLIC, {registration.Attribute<WriteAccessRequiredAttribute>()})
        .template Method<&Array::Dispose>("Dispose", PELMAR_METHOD_ATTR_PUBLIC, {registration.Attribute<WriteAccessRequiredAttribute>()})
        .template Method<&Array::Deallocate>("Deallocate", PELMAR_METHOD_ATTR_PRIVATE)
        .template Method<&Array::GetEnumerator>("GetEnumerator")
        .template Method<&Array::Equals>("Equals")
        .template Method<&Array::EqualsObject>("Equals", (PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL))
        .template Method<&Array::GetHashCode>("GetHashCode", (PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL));
    registration.Class<Enumerator>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .Field(PELMAR_MEMBER(Enumerator, m_Array), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(Enumerator, m_Index), PELMAR_FIELD_ATTR_PRIVATE)
        .template Constructor<&Enumerator::Construct>()
        .template Method<&Enumerator::MoveNext>("MoveNext")
        .template Method<&Enumerator::Reset>("Reset")
        .template Property<&Enumerator::GetCurrent>("Current")
        .template Method<&Enumerator::Dispose>("Dispose");
}

} // namespace ZeltoEngine

PELMAR_SCRIPT_ENUM(ZeltoEngine::Allocator, "Zelto.Collections.Allocator");
