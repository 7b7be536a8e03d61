/*
 * Gives script code two native number arrays, one of float and one of int32_t, and an enumerator
 * over each. The array methods are written once over a Stubs type: they pass swigCPtr to one of
 * its bridge functions and run Checked, so an error reported natively is raised by the call that
 * caused it. The sequence is a small state machine whose `state` field decides both whether
 * GetEnumerator may reuse the object and what MoveNext does next. It reaches the elements through
 * the array's own GetSize and GetAt.
 */
#include "MakeupScripts/LumoraCore/GlueArrays.h"

namespace lumora
{
using Nexo = LumoraCoreNexo;

// ---- GlueArrayFloat, GlueArrayInt ----

template<class Stubs>
void GlueArray<Stubs>::Construct(int32_t size)
{
    // Checked comes after ProxyInit, so the proxy already holds the new handle as its owner (true)
    // when an error is raised.
    ProxyInit(this, Stubs::New(size), true);
    Checked();
}
template<class Stubs>
int32_t GlueArray<Stubs>::GetSize()
{
    return Checked(Stubs::GetSize(swigCPtr));
}
template<class Stubs>
typename GlueArray<Stubs>::Value GlueArray<Stubs>::GetAt(int32_t index)
{
    return Checked(Stubs::GetAt(swigCPtr, index));
}
template<class Stubs>
void GlueArray<Stubs>::SetAt(int32_t index, Value value)
{
    Stubs::SetAt(swigCPtr, index, value);
    Checked();
}
// The size, then the elements straight into the new array's storage.
template<class Stubs>
pelmar::ArrayRef<typename GlueArray<Stubs>::Value> GlueArray<Stubs>::ToArray()
{
    // A negative size is turned into 0 before the cast; as a size_t, -1 would ask for an enormous
    // array. CopyTo is given the length of the new array, so the native side is told exactly how
    // much room there is.
    const int32_t size = GetSize();
    auto result = pelmar::ArrayRef<Value>::New(static_cast<size_t>(size > 0 ? size : 0));
    Checked(Stubs::CopyTo(swigCPtr, result, static_cast<int32_t>(result.Length())));
    return result;
}

template<class Stubs>
pelmar::ArrayRef<typename GlueArray<Stubs>::Value> GlueArray<Stubs>::ToArrayInto(pelmar::ArrayRef<Value> into)
{
    // Runs before any native call, so an error raised here leaves `into` unchanged.
    CheckKeptArray(into);
    const int32_t size = GetSize();
    // The null test must come first, because Length is then read from `into`. With size 4 and a
    // length of 3, ToArray takes over, reads the size again and leaves `into` as it was; an empty
    // `into` is reused for size 0.
    if (into.IsNull() || into.Length() != static_cast<size_t>(size > 0 ? size : 0))
        return ToArray();
    Checked(Stubs::CopyTo(swigCPtr, into, static_cast<int32_t>(into.Length())));
    return into;
}

// The method bodies exist only in this source file, so other files link against these
// instantiations. A further element type needs its own line here.
template struct GlueArray<GlueFloatStubs>;
template struct GlueArray<GlueIntStubs>;

// ---- Sequences ----

template<class Array>
GlueArraySequence<Array>* GlueArraySequence<Array>::New(Array* source, int32_t state)
{
    // The cast relies on `header` being the first member of the struct.
    auto* self = reinterpret_cast<GlueArraySequence*>(pelmar_object_new(pelmar::RegisteredClass<GlueArraySequence>()));
    if (!self)
        pelmar::Throw("OutOfMemoryException", "Out of memory.");
    self->state = state;
    self->initialThreadId = pelmar::CurrentManagedThreadId();
    // Only sourceArray is set here; `array` is filled by GetEnumerator, which therefore has to run
    // before the first MoveNext. In state -2 MoveNext just returns false.
    pelmar::StoreReference(&self->header, &self->sourceArray, source);
    return self;
}

template<class Array>
GlueArraySequence<Array>* GlueArraySequence<Array>::GetEnumerator()
{
    GlueArraySequence* enumerator;
    // Nothing sets the state back to -2, so a sequence is reused at most once: the first call
    // turns -2 into 0, and a second call finds 0, 1 or -1 and makes a new object.
    if (state == -2 && initialThreadId == pelmar::CurrentManagedThreadId())
    {
        state = 0;
        enumerator = this;
    }
    else
        enumerator = New(sourceArray, 0);
    // sourceArray itself stays unchanged, so later enumerators can still be made from this one.
    pelmar::StoreReference(&enumerator->header, &enumerator->array, sourceArray);
    return enumerator;
}

template<class Array>
bool GlueArraySequence<Array>::MoveNext()
{
    // For an array of size 2, the calls deliver index 0, then index 1; the third makes i 2,
    // returns false and leaves the state at -1, and later calls take the default branch.
    switch (state)
    {
    case 0:
        // Set before the calls that may raise. If GetSize or GetAt fails, the state stays -1 and
        // the next MoveNext returns false instead of trying again.
        state = -1;
        if (!array)
            pelmar::ThrowNullReference();
        len = array->GetSize();
        i = 0;
        break;
    case 1:
        state = -1;
        ++i;
        break;
    default:
        return false;
    }
    if (i >= len)
        return false;
    // Nothing clears `current` at the end, so get_Current still gives the last element after
    // MoveNext has returned false.
    current = array->GetAt(i);
    state = 1;
    return true;
}

template<class Array>
void GlueArraySequence<Array>::Reset()
{
    pelmar::Throw("NotSupportedException", "Specified method is not supported.");
}

template struct GlueArraySequence<GlueArrayFloat>;
template struct GlueArraySequence<GlueArrayInt>;

// State -2 lets the first GetEnumerator on this thread use this object; with 0 it would allocate a
// second one.
GlueArrayFloatSequence* GlueArrayExtensions::UnwrapFloat(GlueArrayFloat* array)
{
    return GlueArrayFloatSequence::New(array, -2);
}
GlueArrayIntSequence* GlueArrayExtensions::UnwrapInt(GlueArrayInt* array)
{
    return GlueArrayIntSequence::New(array, -2);
}

namespace
{
template<class Array>
void RegisterArray(pelmar::Registration& registration)
{
    // Both ToArray forms share one script name and are told apart by their parameters. The
    // `template` keyword is required because the type of the chained object depends on Array.
    RegisterProxy<Array>(registration)
        .template Method<&Array::Construct>(".ctor", PELMAR_METHOD_ATTR_PUBLIC)
        .template Method<&Array::GetSize>("GetSize")
        .template Method<&Array::GetAt>("GetAt")
        .template Method<&Array::SetAt>("SetAt")
        .template Method<&Array::ToArray>("ToArray")
        .template Method<&Array::ToArrayInto>("ToArray");
}

// get_CurrentBoxed is registered under the interface's full member name and as private, so it does
// not clash with the typed get_Current. The last line has no semicolon; each use supplies it.
#define TAVRIN_REGISTER_SEQUENCE(Sequence)                                                                             \
    registration.Class<Sequence>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)                                   \
        .Field(PELMAR_MEMBER(Sequence, state), PELMAR_FIELD_ATTR_PRIVATE)                                             \
        .Field(PELMAR_MEMBER(Sequence, current), PELMAR_FIELD_ATTR_PRIVATE)                                           \
        .Field(PELMAR_MEMBER(Sequence, initialThreadId), PELMAR_FIELD_ATTR_PRIVATE)                                   \
        .Field(PELMAR_MEMBER(Sequence, array), PELMAR_FIELD_ATTR_PRIVATE)                                             \
        .Field(PELMAR_MEMBER(Sequence, sourceArray), PELMAR_FIELD_ATTR_PRIVATE)                                       \
        .Field(PELMAR_MEMBER(Sequence, len), PELMAR_FIELD_ATTR_PRIVATE)                                               \
        .Field(PELMAR_MEMBER(Sequence, i), PELMAR_FIELD_ATTR_PRIVATE)                                                 \
        .Implements<pelmar::IEnumerator>()                                                                             \
        .Method<&Sequence::GetEnumerator>("GetEnumerator")                                                             \
        .Method<&Sequence::MoveNext>("MoveNext", PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL |             \
                                                     PELMAR_METHOD_ATTR_NEW_SLOT)                                      \
        .Method<&Sequence::get_Current>("get_Current")                                                                 \
        .Method<&Sequence::get_CurrentBoxed>("System.Collections.IEnumerator.get_Current",                             \
                                             PELMAR_METHOD_ATTR_PRIVATE | PELMAR_METHOD_ATTR_VIRTUAL |                 \
                                                 PELMAR_METHOD_ATTR_NEW_SLOT)                                          \
        .Method<&Sequence::Reset>("Reset", PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL |                   \
                                               PELMAR_METHOD_ATTR_NEW_SLOT)                                            \
        .Method<&Sequence::Dispose>("Dispose")
} // namespace

void RegisterGlueArrays(pelmar::Registration& registration)
{
    constexpr uint32_t kStatic = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC;
    // The sequence classes below name this interface in Implements.
    registration.Import<pelmar::IEnumerator>(pelmar_get_corlib());
    RegisterArray<GlueArrayFloat>(registration);
    RegisterArray<GlueArrayInt>(registration);
    TAVRIN_REGISTER_SEQUENCE(GlueArrayFloatSequence);
    TAVRIN_REGISTER_SEQUENCE(GlueArrayIntSequence);
    registration.Class<GlueArrayExtensions>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .Method<&GlueArrayExtensions::UnwrapFloat>("Unwrap", kStatic)
        .Method<&GlueArrayExtensions::UnwrapInt>("Unwrap", kStatic);
}
#undef TAVRIN_REGISTER_SEQUENCE
} // namespace lumora
