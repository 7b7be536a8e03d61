/*
 * Connects script observers with native frame notification. Building an observer creates the
 * native object, then checks by reflection whether the script class overrides Notify, and hands
 * the native side either a delegate to SwigDirectorMethodNotify or null. SwigDirectorMethodNotify
 * turns raw handles into borrowing proxies and runs the virtual Notify, while Notify itself goes
 * the other way, from script to native. Several steps find methods by name and parameter count, so
 * the strings here and those in the registration have to agree.
 */
#include "MakeupScripts/LumoraCore/ObserverProxies.h"

#include <cstring>

namespace lumora
{
using Nexo = LumoraCoreNexo;

// ---- IPromiseResolver ----

void IPromiseResolver::Resolve()
{
    Nexo::fpr_IPromiseResolver_Resolve(swigCPtr);
}
HandleRef IPromiseResolver::swigRelease(IPromiseResolver* proxy)
{
    // A null proxy gives an empty HandleRef instead of being dereferenced. The address of
    // swigCMemOwn is passed, not its value, so the release can change the ownership flag in the
    // proxy.
    return proxy ? VirtualRelease<IPromiseResolver>(&proxy->header, proxy->swigCPtr, &proxy->swigCMemOwn)
                 : HandleRef{nullptr, IntPtr{}};
}

// ---- IFrameObserver ----

void IFrameObserver::ConstructDirector()
{
    // The order matters: connecting needs swigCPtr, and the Checked in between stops the
    // constructor before it connects an observer whose creation failed.
    ProxyInit(this, Nexo::new_fpr_IFrameObserver(), true);
    Checked();
    SwigDirectorConnect();
}

// The base implementation. A script override fills the same virtual slot, so this body runs for an
// observer without one or when an override calls its base.
void IFrameObserver::Notify(int32_t frameId, Image* image, IPromiseResolver* resolver)
{
    Nexo::fpr_IFrameObserver_Notify(swigCPtr, frameId, Image::getCPtr(image), IPromiseResolver::getCPtr(resolver));
    Checked();
}

HandleRef IFrameObserver::swigRelease(IFrameObserver* proxy)
{
    return proxy ? VirtualRelease<IFrameObserver>(&proxy->header, proxy->swigCPtr, &proxy->swigCMemOwn)
                 : HandleRef{nullptr, IntPtr{}};
}

pelmar::ArrayRef<pelmar::TypeRef> IFrameObserver::MethodTypes()
{
    auto& statics = pelmar::Statics<IFrameObserver>();
    // The acquire load makes sure that a thread which sees the array also sees the entries written
    // before it was published.
    if (PelmarArray* built = __atomic_load_n(reinterpret_cast<PelmarArray**>(&statics.swigMethodTypes0), __ATOMIC_ACQUIRE))
        return pelmar::ArrayRef<pelmar::TypeRef>(built);
    // The length 3 must equal the number of entries below, which follow the parameter order of
    // Notify: frame id, image, resolver.
    auto types = pelmar::ArrayRef<pelmar::TypeRef>::New(3);
    const pelmar::TypeRef entries[] = {pelmar::TypeRef::Of<int32_t>(), pelmar::TypeRef::Of<Image*>(),
                                       pelmar::TypeRef::Of<IPromiseResolver*>()};
    for (size_t i = 0; i < std::size(entries); ++i)
        pelmar::StoreReference(&types.Get()->object, types.MutableElements().data() + i, entries[i].Get());
    // Two threads may build it at once; both arrays are equal, one is kept.
    PelmarArray* kept = reinterpret_cast<PelmarArray*>(pelmar::CompareExchangeReference(
        nullptr, &statics.swigMethodTypes0, &types.Get()->object, nullptr));
    // The exchange returns the earlier value. If threads A and B both build the array and A swaps
    // first, A gets null and returns its own, while B gets A's array and drops its own.
    return kept ? pelmar::ArrayRef<pelmar::TypeRef>(kept) : types;
}

void IFrameObserver::SwigDirectorConnect()
{
    // Without an override swigDelegate0 is not set here, and the connect call below is still made,
    // with null.
    if (SwigDerivedClassHasMethod(pelmar::StringRef::New("Notify"), MethodTypes()))
    {
        // Looked up by name and by its 3 parameters, so renaming the method or changing its
        // parameters means changing this line and its registration together.
        PelmarMethod* dispatch =
            pelmar_class_get_method_from_name(pelmar::RegisteredClass<IFrameObserver>(), "SwigDirectorMethodNotify", 3);
        pelmar::PelmarDelegate* d =
            pelmar::DelegateCreate(pelmar::RegisteredClass<SwigDelegateIFrameObserver_0>(), &header, dispatch);
        // Kept in a field so that the delegate stays reachable as long as this observer does.
        pelmar::StoreReference(&header, &swigDelegate0, d);
    }
    // The stub turns the delegate into a native callback; the runtime
    // refuses one bound to an instance, with NotSupportedException.
    Nexo::fpr_IFrameObserver_director_connect(swigCPtr, swigDelegate0 ? &swigDelegate0->base.header : nullptr);
    Checked();
}

namespace
{
// An exact match: the count is compared first, which keeps the index within both lists, and then
// each class by identity. A parameter of a base type such as object does not match Image, and a
// by-ref int does not match int.
bool SameParameterTypes(PelmarMethod* method, pelmar::ArrayRef<pelmar::TypeRef> types)
{
    if (static_cast<size_t>(pelmar_method_get_param_count(method)) != types.Length())
        return false;
    for (size_t i = 0; i < types.Length(); ++i)
    {
        PelmarType* param = pelmar_method_get_param(method, static_cast<int>(i));
        const pelmar::TypeRef wanted = types[i];
        if (wanted.IsNull() || pelmar_type_is_byref(param) || pelmar_class_from_type(param) != wanted.Class())
            return false;
    }
    return true;
}
} // namespace

// True only for a real override. If A derives from IFrameObserver and overrides Notify, the method
// is declared in A and its base definition in IFrameObserver, so it counts. If A declares a new
// virtual Notify, the base definition is A itself and it is skipped; if A has none, only
// IFrameObserver's own Notify is found, which is skipped too.
bool IFrameObserver::SwigDerivedClassHasMethod(StringRef methodName, pelmar::ArrayRef<pelmar::TypeRef> types)
{
    PelmarClass* observerClass = pelmar::RegisteredClass<IFrameObserver>();
    char* name = pelmar_string_to_utf8(methodName.Get());
    // The name is copied so that the runtime's buffer can be freed at once, before the loop with
    // its early return.
    const std::string wanted = name ? name : "";
    pelmar_free(name);
    // The instance methods, public and not, inherited ones included: the
    // run-time class's own first, then each base's.
    for (PelmarClass* klass = pelmar_object_get_class(&header); klass; klass = pelmar_class_get_parent(klass))
    {
        // A null iterator starts the listing of each class; the inner loop ends when no further
        // method comes back.
        void* iter = nullptr;
        while (PelmarMethod* method = pelmar_class_get_methods(klass, &iter))
        {
            const uint32_t flags = pelmar_method_get_flags(method);
            PelmarClass* declaring = pelmar_method_get_class(method);
            if ((flags & PELMAR_METHOD_ATTR_STATIC) != 0 || !declaring)
                continue;
            if (wanted != pelmar_method_get_name(method) || !SameParameterTypes(method, types))
                continue;
            if ((flags & PELMAR_METHOD_ATTR_VIRTUAL) == 0)
                continue;
            // Declared below IFrameObserver, and filling a slot it did not
            // start itself.
            if (declaring == observerClass || !pelmar_class_has_parent(declaring, observerClass))
                continue;
            if (pelmar_method_get_class(pelmar_method_get_base_definition(method)) == declaring)
                continue;
            return true;
        }
    }
    // The walk goes on past IFrameObserver to the root class, but methods declared there fail the
    // has-parent test.
    return false;
}

void IFrameObserver::SwigDirectorMethodNotify(int32_t frameId, IntPtr image, IntPtr resolver)
{
    // Both borrow: the frame is the provider's until resolved, the resolver
    // is the provider itself. Nothing is disposed after the call.
    Image* imageProxy = ProxyNew<Image>(image, false);
    IPromiseResolver* resolverProxy = ProxyNew<IPromiseResolver>(resolver, false);
    // The frame id is passed by address because it is a plain value, the proxies as object
    // pointers; the order is that of Notify's parameters.
    void* args[] = {&frameId, imageProxy, resolverProxy};
    InvokeVirtual(&header, pelmar::RegisteredClass<IFrameObserver>(), "Notify", 3, args);
}

void RegisterObserverProxies(pelmar::Registration& registration)
{
    constexpr uint32_t kPublic = PELMAR_METHOD_ATTR_PUBLIC;
    constexpr uint32_t kPrivate = PELMAR_METHOD_ATTR_PRIVATE;
    constexpr uint32_t kStatic = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC;
    constexpr uint32_t kVirtual = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL | PELMAR_METHOD_ATTR_NEW_SLOT;
    // Registered ahead of the delegate class.
    registration.Import<ScriptMulticastDelegate>(pelmar_get_corlib());
    registration.Class<SwigDelegateIFrameObserver_0>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED);
    registration.Class<IPromiseResolver>()
        .Field(PELMAR_MEMBER(IPromiseResolver, swigCPtr), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(IPromiseResolver, swigCMemOwn), PELMAR_FIELD_ATTR_PRIVATE)
        .Method<&IPromiseResolver::ConstructFromHandle>(".ctor", kPublic)
        .Method<&IPromiseResolver::Dispose>("Dispose", kVirtual)
        .Method<&IPromiseResolver::DisposeCore>("Dispose", kVirtual)
        .Method<&IPromiseResolver::Resolve>("Resolve")
        .Method<&IPromiseResolver::getCPtr>("getCPtr", kStatic)
        .Method<&IPromiseResolver::swigRelease>("swigRelease", kStatic);
    // Notify needs the virtual flag, or a script class could not override it and
    // SwigDerivedClassHasMethod would find nothing. The two constructors share the name .ctor: the
    // one without parameters creates and connects a native observer, the other takes a handle.
    registration.Class<IFrameObserver>()
        .Field(PELMAR_MEMBER(IFrameObserver, swigCPtr), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(IFrameObserver, swigCMemOwn), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(IFrameObserver, swigDelegate0), PELMAR_FIELD_ATTR_PRIVATE)
        .StaticField(PELMAR_STATIC_MEMBER(IFrameObserver, swigMethodTypes0), PELMAR_FIELD_ATTR_PRIVATE)
        .Method<&IFrameObserver::ConstructDirector>(".ctor", kPublic)
        .Method<&IFrameObserver::ConstructFromHandle>(".ctor", kPublic)
        .Method<&IFrameObserver::Dispose>("Dispose", kVirtual)
        .Method<&IFrameObserver::DisposeCore>("Dispose", kVirtual)
        .Method<&IFrameObserver::Notify>("Notify", kVirtual)
        .Method<&IFrameObserver::getCPtr>("getCPtr", kStatic)
        .Method<&IFrameObserver::swigRelease>("swigRelease", kStatic)
        .Method<&IFrameObserver::SwigDirectorConnect>("SwigDirectorConnect", kPrivate)
        .Method<&IFrameObserver::SwigDerivedClassHasMethod>("SwigDerivedClassHasMethod", kPrivate)
        .Method<&IFrameObserver::SwigDirectorMethodNotify>("SwigDirectorMethodNotify", kPrivate);
}
} // namespace lumora
