// The authoring tests' script assembly: classes described once each through
// the authoring API.
#include "Platform/Pelmar/Authoring/Tests/AuthoringTestTypes.h"

using namespace authoringtest;


// Gives a new controller its starting state: intensity 1, an empty child list, and one more on the
// class-wide construction count. No name is set here, which is why Describe has to cope with a
// null one.
void EffectController::Construct()
{
    m_Intensity = 1.0f;
    // Reference fields are written through StoreReference together with the object that holds
    // them; static slots in this assembly pass nullptr as the holder instead.
    pelmar::StoreReference(&header, &m_Children, pelmar::ListRef<EffectController*>::New().Get());
    pelmar::Statics<EffectController>().s_Constructed++;
}

void EffectController::SetIntensity(float intensity)
{
    m_Intensity = intensity;
}

float EffectController::GetIntensity() const
{
    return m_Intensity;
}

// Builds "name:intensity" with culture-invariant number formatting. A null m_Name is replaced by
// "unnamed", so the text before the colon is present even before Register or Rename has run.
PelmarString* EffectController::Describe() const
{
    const std::string name = m_Name ? pelmar::ToUtf8(m_Name) : "unnamed";
    return pelmar::NewString(name + ":" + pelmar::FormatInvariant(m_Intensity));
}

// Renames the controller, then files it under that name in the class-wide registry.
void EffectController::Register(pelmar::StringRef name)
{
    pelmar::StoreReference(&header, &m_Name, name.Get());
    auto& registry = pelmar::Statics<EffectController>().s_Registry;
    // The registry is created on first use. decltype of the auto& variable is a reference type, so
    // the reference must be stripped before New can be named on it.
    if (!registry.Get())
        pelmar::StoreReference(nullptr, &registry, std::remove_reference_t<decltype(registry)>::New().Get());
    registry.Set(name.Get(), this);
}

void EffectController::OnChanged()
{
    ++m_Changes;
}

// Counts the call before throwing, so m_Changes shows that the subscriber ran even though
// RaiseChanged reports it as a failure.
void EffectController::Fail()
{
    ++m_Changes;
    pelmar::Throw("InvalidOperationException", "subscriber failed");
}

// Subscribes OnChanged while the delegate runs: the running invocation must
// not see the new subscriber.
void EffectController::SubscribeAgain()
{
    PelmarMethod* onChanged = pelmar_class_get_method_from_name(header.klass, "OnChanged", 0);
    pelmar::PelmarDelegate*& changed = pelmar::Statics<EffectController>().s_Changed;
    pelmar::PelmarDelegate* added = pelmar::DelegateCreate(pelmar::CoreClass("System", "Action"), &header, onChanged);
    // The combined delegate replaces the one in the static slot, so the new subscriber is first
    // reached by the next RaiseChanged.
    pelmar::StoreReference(nullptr, &changed, pelmar::DelegateCombine(changed, added));
}

// Adds the scaled delta to the stored offset and returns the running total. With an offset of (1,
// 0, 0), delta (2, 4, 6) and scale 0.5 give (2, 2, 3), and the next call starts from there.
Vector3 EffectController::Offset(Vector3 delta, float scale)
{
    m_Offset = {m_Offset.x + delta.x * scale, m_Offset.y + delta.y * scale, m_Offset.z + delta.z * scale};
    return m_Offset;
}

int32_t EffectController::NativeAdd(int32_t a, int32_t b)
{
    // The function-local static is built once, on the first call, and reused afterwards. The
    // string carries the parameter types as well as the name, so it must change along with the
    // signature.
    static pelmar::InternalCall<int32_t(int32_t, int32_t)> s_Add(
        "Tavrin.EffectController::NativeAdd(System.Int32,System.Int32)");
    return s_Add(a, b);
}

bool EffectController::TryParse(pelmar::StringRef text, float& value)
{
    return pelmar::TryParseInvariant(text.Utf8(), value);
}

// The parent's fields sit in the embedded base member, so this adds to the inherited intensity
// directly, without going through SetIntensity.
void SpecialController::Boost(float amount)
{
    base.m_Intensity += amount;
}

double SpecialController::Weigh() const
{
    return m_Weight * 2.0;
}

// The holder passed is base.header, the object header of the whole instance. Unlike Register, this
// leaves the registry alone, so an earlier entry keeps its old key.
void SpecialController::Rename(PelmarString* name)
{
    pelmar::StoreReference(&base.header, &base.m_Name, name);
}

// Counts down to 1: a start of 3 yields 3, 2, 1 and then false. A zero or negative start yields
// nothing. After the end m_Current still holds the last boxed value until Reset clears it.
bool Countdown::MoveNext()
{
    if (m_Remaining <= 0)
        return false;
    // Boxed before the decrement, so the first item is the start value itself rather than one
    // less.
    pelmar::StoreReference(&header, &m_Current, pelmar::Box(m_Remaining));
    --m_Remaining;
    return true;
}

void Countdown::Reset()
{
    m_Remaining = m_Start;
    pelmar::StoreReference(&header, &m_Current, nullptr);
}

// MoveNext stops at 0 and never takes the count below it, so a negative start, such as Create(-1),
// is what leads to the exception.
PelmarString* Countdown::ToString() const
{
    if (m_Remaining < 0)
        pelmar::Throw("InvalidOperationException", "The countdown overran.");
    return pelmar::NewString("Countdown " + pelmar::FormatInvariant(m_Remaining));
}

// No constructor is called here, so both counts are written by hand. The start is taken as given,
// negative values included.
Countdown* Countdown::Create(int32_t start)
{
    auto* countdown = reinterpret_cast<Countdown*>(pelmar_object_new(pelmar::RegisteredClass<Countdown>()));
    countdown->m_Start = start;
    countdown->m_Remaining = start;
    return countdown;
}

// Advances a coroutine's enumerator and stores the answer as one byte at
// returnValueAddress.
void SetupCoroutine::InvokeMoveNext(PelmarObject* enumerator, pelmar::IntPtr returnValueAddress)
{
    // Checked before the enumerator is advanced, so a bad address does not cost the coroutine a
    // step. The write below relies on the raise not returning.
    if (returnValueAddress == pelmar::IntPtr{})
    {
        PelmarObject* exception = pelmar_exception_from_name_msg(pelmar_get_corlib(), "System", "ArgumentException",
                                                                 "Return value address cannot be 0.");
        pelmar_raise_exception(exception);
    }
    *reinterpret_cast<uint8_t*>(static_cast<intptr_t>(returnValueAddress)) = pelmar::EnumeratorMoveNext(enumerator) ? 1 : 0;
}

PelmarObject* SetupCoroutine::InvokeMember(PelmarObject* behaviour, PelmarString* name, PelmarObject* variable)
{
    pelmar::ArrayRef<PelmarObject*> args;
    // A null variable leaves args without an array, so the member is called with no arguments; a
    // null therefore cannot be passed on as an argument.
    if (variable)
    {
        args = pelmar::ArrayRef<PelmarObject*>::New(1);
        args.Set(0, variable);
    }
    constexpr int32_t kFlags = pelmar::kBindingInvokeMethod | pelmar::kBindingNonPublic | pelmar::kBindingPublic |
                               pelmar::kBindingInstance;
    // InvokeMethod 256 + NonPublic 32 + Public 16 + Instance 4 = 308. The check stops the build if
    // one of the constants drifts.
    static_assert(kFlags == 308);
    return pelmar::InvokeMember(pelmar::TypeRef::GetType(behaviour), pelmar::StringRef(name).Utf8(), kFlags,
                                behaviour, args);
}

// The finalizer is suppressed only after the release has gone through, since nothing is then left
// for it to do.
void ImageProxy::Dispose()
{
    Dispose(true);
    pelmar_gc_suppress_finalize(&header);
}

// Shared release path for Dispose and Finalize; the flag is ignored, so both do the same work. The
// lock keeps two threads from releasing at once, and the zeroed handle makes later calls return
// early.
void ImageProxy::Dispose(bool)
{
    pelmar::MonitorLock lock(&header);
    if (swigCPtr == pelmar::IntPtr{})
        return;
    // Only an owning proxy adds to s_Deleted, and at most once, because ownership is dropped
    // first. A non-owning proxy just forgets its handle.
    if (swigCMemOwn)
    {
        swigCMemOwn = false;
        ++pelmar::Statics<ImageProxy>().s_Deleted;
    }
    swigCPtr = pelmar::IntPtr{};
}

void ImageProxy::Finalize()
{
    Dispose(false);
}

ImageProxy* ImageProxy::Create(bool owns)
{
    auto* proxy = reinterpret_cast<ImageProxy*>(pelmar_object_new(pelmar::RegisteredClass<ImageProxy>()));
    // Dispose only compares the handle with zero and never dereferences it, so a non-zero value is
    // enough to make the proxy count as live.
    proxy->swigCPtr = pelmar::IntPtr{0x1000};
    proxy->swigCMemOwn = owns;
    return proxy;
}

// Each thread sees its own value. Unlike s_Pending and s_Roots, this slot is not listed as a
// static field at registration.
pelmar::ThreadStatic<PelmarObject*> Notifier::s_Current;

void Notifier::Subscribe(EffectController* controller)
{
    PelmarMethod* onChanged = pelmar_class_get_method_from_name(controller->header.klass, "OnChanged", 0);
    pelmar::EventAdd(&header, &m_Changed,
                     pelmar::DelegateCreate(pelmar::CoreClass("System", "Action"), &controller->header, onChanged));
}

// Builds a fresh delegate rather than keeping the one from Subscribe. Removal matches on target
// and method, so both must be chosen exactly as they are there.
void Notifier::Unsubscribe(EffectController* controller)
{
    PelmarMethod* onChanged = pelmar_class_get_method_from_name(controller->header.klass, "OnChanged", 0);
    pelmar::EventRemove(&header, &m_Changed,
                        pelmar::DelegateCreate(pelmar::CoreClass("System", "Action"), &controller->header, onChanged));
}

void Notifier::Raise()
{
    pelmar::EventRaise(&m_Changed, nullptr);
}

namespace
{
// The order travels in the pointer value itself and is never dereferenced; -50 is widened to
// intptr_t at registration and narrowed back to int32_t here.
void SetOrder(PelmarObject* attribute, void* userData)
{
    reinterpret_cast<ExecutionOrder*>(attribute)->m_Order = static_cast<int32_t>(reinterpret_cast<intptr_t>(userData));
}

// userData points at the failure counter local to RaiseChanged, so it is valid only while that
// call is running. The exception itself is dropped.
void CountException(PelmarObject*, void* userData)
{
    ++*static_cast<int32_t*>(userData);
}
} // namespace

// Runs every subscriber of s_Changed, each failure caught on its own;
// answers how many failed.
int32_t EffectController::RaiseChanged()
{
    int32_t failures = 0;
    // With OnChanged and Fail both subscribed, each one runs and the answer is 1.
    pelmar::DelegateInvokeEach(pelmar::Statics<EffectController>().s_Changed, nullptr, CountException, &failures);
    return failures;
}

// Entry point of the assembly: C linkage and default visibility keep the symbol unmangled and
// exported, so it can be looked up by name. Imports and attribute classes come before the classes
// that use them.
extern "C" __attribute__((visibility("default"))) int pelmar_assembly_register(PelmarImage* image)
{
    pelmar::Registration registration(image);
    registration.Import<CoreAttribute>(pelmar_get_corlib());
    registration.Import<pelmar::IEnumerator>(pelmar_get_corlib());
    registration.Class<SerializeField>();
    // One attribute description, built after its class is registered and shared by the two
    // serialized fields of EffectController.
    const pelmar::AttributeUse serialized = registration.Attribute<SerializeField>();
    registration.Class<ExecutionOrder>().Field(PELMAR_MEMBER(ExecutionOrder, m_Order));

    registration.Class<Vector3>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED | PELMAR_TYPE_ATTR_SERIALIZABLE)
        .Field(PELMAR_MEMBER(Vector3, x))
        .Field(PELMAR_MEMBER(Vector3, y))
        .Field(PELMAR_MEMBER(Vector3, z));

    using E = EffectController;
    // Only m_Priority and m_Intensity carry the serialize attribute. Describe asks for a new
    // virtual slot, so it starts its own override chain. The execution order of -50 reaches the
    // attribute through SetOrder.
    registration.Class<E>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SERIALIZABLE)
        .Field(PELMAR_MEMBER(E, m_Priority), PELMAR_FIELD_ATTR_PRIVATE, {serialized})
        .Field(PELMAR_MEMBER(E, m_Intensity), PELMAR_FIELD_ATTR_PRIVATE, {serialized})
        .Field(PELMAR_MEMBER(E, m_Name))
        .Field(PELMAR_MEMBER(E, m_Next))
        .Field(PELMAR_MEMBER(E, m_Offset))
        .Field(PELMAR_MEMBER(E, m_Children))
        .Field(PELMAR_MEMBER(E, m_Changes))
        .StaticField(PELMAR_STATIC_MEMBER(E, s_Registry))
        .StaticField(PELMAR_STATIC_MEMBER(E, s_Changed))
        .StaticField(PELMAR_STATIC_MEMBER(E, s_Constructed))
        .Constructor<&E::Construct>()
        .Method<&E::SetIntensity>("SetIntensity")
        .Method<&E::GetIntensity>("GetIntensity")
        .Method<&E::Describe>("Describe", PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL |
                                              PELMAR_METHOD_ATTR_NEW_SLOT)
        .Method<&E::Register>("Register")
        .Method<&E::OnChanged>("OnChanged")
        .Method<&E::Fail>("Fail")
        .Method<&E::SubscribeAgain>("SubscribeAgain")
        .Method<&E::Offset>("Offset")
        .Method<&E::NativeAdd>("NativeAdd")
        .Method<&E::TryParse>("TryParse")
        .Method<&E::RaiseChanged>("RaiseChanged")
        .Property<&E::GetPriority, &E::SetPriority>("Priority")
        .Attribute(registration.Attribute<ExecutionOrder>(SetOrder, reinterpret_cast<void*>(intptr_t{-50})));

    using S = SpecialController;
    // Lists only what this class adds; the inherited members belong to the registration of
    // EffectController.
    registration.Class<S>()
        .Field(PELMAR_MEMBER(S, m_Weight))
        .Method<&S::Boost>("Boost", PELMAR_METHOD_ATTR_PRIVATE)
        .Method<&S::Weigh>("Weigh")
        .Method<&S::Rename>("Rename");

    // These virtual methods do not ask for a new slot, so ToString overrides the inherited one
    // instead of hiding it.
    registration.Class<Countdown>()
        .Implements<pelmar::IEnumerator>()
        .Field(PELMAR_MEMBER(Countdown, m_Start))
        .Field(PELMAR_MEMBER(Countdown, m_Remaining))
        .Field(PELMAR_MEMBER(Countdown, m_Current))
        .Method<&Countdown::MoveNext>("MoveNext", PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL)
        .Property<&Countdown::GetCurrent>("Current")
        .Method<&Countdown::Reset>("Reset", PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL)
        .Method<&Countdown::ToString>("ToString", PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL)
        .Method<&Countdown::Create>("Create");

    using T = TwoFacedEnumerator;
    // Two methods answer to MoveNext: a private one under the interface-qualified name, as an
    // explicit implementation has, and a public one under the plain name. The exact spelling tells
    // them apart.
    registration.Class<T>()
        .Implements<pelmar::IEnumerator>()
        .Field(PELMAR_MEMBER(T, m_ExplicitCalls))
        .Field(PELMAR_MEMBER(T, m_PublicCalls))
        .Method<&T::ExplicitMoveNext>("System.Collections.IEnumerator.MoveNext",
                                      PELMAR_METHOD_ATTR_PRIVATE | PELMAR_METHOD_ATTR_VIRTUAL)
        .Method<&T::MoveNext>("MoveNext", PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL);

    // Abstract and sealed together are how metadata marks a static class.
    registration.Class<SetupCoroutine>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_ABSTRACT | PELMAR_TYPE_ATTR_SEALED)
        .Method<&SetupCoroutine::InvokeMoveNext>("InvokeMoveNext")
        .Method<&SetupCoroutine::InvokeMember>("InvokeMember");

    // Each instantiation of the template is a separate C++ type, so float and string holders are
    // registered one by one with the same members.
    registration.Class<Holder<float>>()
        .Field(PELMAR_MEMBER(Holder<float>, m_Reads))
        .Field(PELMAR_MEMBER(Holder<float>, m_Value))
        .Method<&Holder<float>::Get>("Get")
        .Method<&Holder<float>::Set>("Set");
    registration.Class<Holder<PelmarString*>>()
        .Field(PELMAR_MEMBER(Holder<PelmarString*>, m_Reads))
        .Field(PELMAR_MEMBER(Holder<PelmarString*>, m_Value))
        .Method<&Holder<PelmarString*>::Get>("Get")
        .Method<&Holder<PelmarString*>::Set>("Set");

    using P = ImageProxy;
    // Dispose is overloaded, so its plain address would be ambiguous; the casts pick the overload
    // by signature. Both are registered under the same name, and only the one taking a bool is
    // marked virtual.
    registration.Class<P>()
        .Field(PELMAR_MEMBER(P, swigCPtr))
        .Field(PELMAR_MEMBER(P, swigCMemOwn))
        .StaticField(PELMAR_STATIC_MEMBER(P, s_Deleted))
        .Method<static_cast<void (P::*)()>(&P::Dispose)>("Dispose")
        .Method<static_cast<void (P::*)(bool)>(&P::Dispose)>("Dispose", PELMAR_METHOD_ATTR_PUBLIC |
                                                                            PELMAR_METHOD_ATTR_VIRTUAL)
        .Method<&P::Create>("Create");

    registration.Class<Notifier>()
        .Field(PELMAR_MEMBER(Notifier, m_Changed))
        .StaticField(PELMAR_STATIC_MEMBER(Notifier, s_Pending))
        .StaticField(PELMAR_STATIC_MEMBER(Notifier, s_Roots))
        .Method<&Notifier::Subscribe>("Subscribe")
        .Method<&Notifier::Unsubscribe>("Unsubscribe")
        .Method<&Notifier::Raise>("Raise");
    return registration.Result();
}
