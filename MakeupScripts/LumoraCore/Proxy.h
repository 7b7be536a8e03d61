// The pattern every bridge proxy follows. A proxy is a script object that
// holds a native object's address (swigCPtr, with a reference back to the
// proxy) and whether it owns that object (swigCMemOwn):
//
//   owning:    address set, owns    - Dispose or the finaliser deletes it
//   borrowing: address set, !owns   - the object belongs elsewhere
//   disposed:  address 0,   !owns   - stays so
//
// Disposal holds the proxy's own monitor for its whole body and clears the
// ownership flag before deleting, so an explicit Dispose racing another
// Dispose or the finaliser deletes the native object once. Dispose()
// suppresses the finaliser. Other operations take no lock: a proxy and its
// native object serve one thread at a time.
//
// Readers that ask for the same results every frame keep their proxies and
// have them refreshed in place (the forms of the results that take the
// kept proxy as their last argument, `into`): the kept proxy is made the
// proxy of the new result, owning or borrowing as a new proxy of it would
// be, after what it stood for before is let go as Dispose(bool) lets go
// (deleted when it was owned). Such a form returns `into` itself, a new
// proxy when `into` is null (the first ask), or null for an absent native
// result, `into` then being left disposed. Refreshing leaves the finaliser
// as it is: a proxy disposed with Dispose() has none, so whoever refreshes
// it into ownership disposes it again. Unlike the other results, the
// refreshed proxy is the caller's own object: identity says "the proxy I
// keep", not "the same native object as last time".
//
// A proxy struct gets its fields (the object header, swigCPtr,
// swigCMemOwn) and the members every proxy has from TAVRIN_BRIDGE_PROXY,
// given its delete stub:
//
//     struct Dimensions
//     {
//         static constexpr const char* kScriptName = "Tavrin.Bridge.Dimensions";
//         TAVRIN_BRIDGE_PROXY(Dimensions, LumoraCoreNexo::delete_VadUV_Dimensions)
//     };
#pragma once

#include "MakeupScripts/LumoraCore/BridgeModule.h"

namespace lumora
{
template<class P>
void ProxyInit(P* self, IntPtr address, bool owns)
{
    self->swigCMemOwn = owns;
    self->swigCPtr.m_Handle = address;
    pelmar::StoreReference(&self->header, &self->swigCPtr.m_Wrapper, address == IntPtr{} ? nullptr : self);
}

// Construction from a handle: a new proxy of the address.
template<class P>
P* ProxyNew(IntPtr address, bool owns)
{
    auto* self = reinterpret_cast<P*>(pelmar_object_new(pelmar::RegisteredClass<P>()));
    if (!self)
        pelmar::Throw("OutOfMemoryException", "Out of memory.");
    ProxyInit(self, address, owns);
    return self;
}

// A result the native side returns as an address: a null proxy for 0.
template<class P>
P* ProxyWrap(IntPtr address, bool owns)
{
    return address == IntPtr{} ? nullptr : ProxyNew<P>(address, owns);
}

template<class P>
HandleRef ProxyGetCPtr(P* proxy)
{
    return proxy ? proxy->swigCPtr : HandleRef{nullptr, IntPtr{}};
}

// Dispose(bool): the argument is not consulted.
template<class P>
void ProxyDisposeCore(P* self)
{
    pelmar::MonitorLock lock(&self->header);
    if (self->swigCPtr.m_Handle == IntPtr{})
        return;
    if (self->swigCMemOwn)
    {
        self->swigCMemOwn = false;
        P::DeleteNative(self->swigCPtr);
    }
    ProxyInit(self, IntPtr{}, false);
}

template<class P>
void ProxyDispose(P* self)
{
    ProxyDisposeCore(self);
    pelmar_gc_suppress_finalize(&self->header);
}

template<class P>
void ProxyFinalize(P* self)
{
    // The root object's finalisation goes on whatever disposal raised.
    try
    {
        ProxyDisposeCore(self);
    }
    catch (const pelmar::ScriptException&)
    {
    }
}

// Raises ArgumentException unless `into` is null or a proxy of class P (or
// of a class derived from it): a refresh writes P's fields.
template<class P>
void CheckKept(P* into)
{
    if (!into)
        return;
    PelmarClass* klass = pelmar_object_get_class(&into->header);
    PelmarClass* expected = pelmar::RegisteredClass<P>();
    if (klass != expected && !pelmar_class_is_subclass_of(klass, expected, 0))
        pelmar::Throw("ArgumentException", "The kept proxy is not of the result's class");
}

// Raises ArgumentException unless `into` is null or a script array of T:
// a refresh writes T elements into it.
template<class T>
void CheckKeptArray(pelmar::ArrayRef<T> into)
{
    if (into.IsNull())
        return;
    PelmarClass* klass = pelmar_object_get_class(reinterpret_cast<PelmarObject*>(into.Get()));
    if (klass != pelmar_array_class_get(pelmar::ClassOf<T>(), 1))
        pelmar::Throw("ArgumentException", "The kept array is not of the result's element type");
}

// A result refreshed into the kept proxy `into` (see the top of this file),
// which CheckKept accepted before the bridge call. The caller takes the new
// native result first, so the old one is let go only after it.
template<class P>
P* ProxyRefresh(P* into, IntPtr address, bool owns)
{
    if (!into)
        return ProxyWrap<P>(address, owns);
    ProxyDisposeCore(into);
    if (address == IntPtr{})
        return nullptr;
    pelmar::MonitorLock lock(&into->header);
    ProxyInit(into, address, owns);
    return into;
}

// A virtual call as script code makes it: the override of the method
// (declared by `declaring`, with that name and parameter count) for self's
// run-time class. Its script error propagates to the caller.
inline PelmarObject* InvokeVirtual(PelmarObject* self, PelmarClass* declaring, const char* name, int paramCount,
                                   void** args)
{
    PelmarMethod* method = pelmar_class_get_method_from_name(declaring, name, paramCount);
    if (!method)
        pelmar::Throw("MissingMethodException", name);
    PelmarMethod* actual = pelmar_object_get_virtual_method(self, method);
    PelmarObject* error = nullptr;
    PelmarObject* result = pelmar_runtime_invoke(actual ? actual : method, self, args, &error);
    if (error)
        pelmar_raise_exception(error);
    return result;
}

// Dispose() and the finaliser of a proxy class that others derive from:
// they reach the derived class's Dispose(bool).
template<class Base>
void VirtualDisposeCore(PelmarObject* self, bool disposing)
{
    void* args[] = {&disposing};
    InvokeVirtual(self, pelmar::RegisteredClass<Base>(), "Dispose", 1, args);
}
template<class Base>
void VirtualDispose(PelmarObject* self)
{
    VirtualDisposeCore<Base>(self, true);
    pelmar_gc_suppress_finalize(self);
}
template<class Base>
void VirtualFinalize(PelmarObject* self)
{
    try
    {
        VirtualDisposeCore<Base>(self, false);
    }
    catch (const pelmar::ScriptException&)
    {
    }
}

template<class P>
HandleRef ProxyRelease(P* proxy)
{
    if (!proxy)
        return HandleRef{nullptr, IntPtr{}};
    if (!proxy->swigCMemOwn)
        pelmar::Throw("ApplicationException",
                      "Cannot release ownership: this proxy does not own its native object");
    HandleRef taken = proxy->swigCPtr;
    proxy->swigCMemOwn = false;
    ProxyDispose(proxy);
    return taken;
}

// swigRelease of a proxy class that others derive from: the handle of the
// class asked for, the one ownership flag (the base's), disposal through
// the run-time class's Dispose(bool).
template<class Base>
HandleRef VirtualRelease(PelmarObject* self, HandleRef handle, bool* owns)
{
    if (!self)
        return HandleRef{nullptr, IntPtr{}};
    if (!*owns)
        pelmar::Throw("ApplicationException",
                      "Cannot release ownership: this proxy does not own its native object");
    *owns = false;
    VirtualDispose<Base>(self);
    return handle;
}

// A proxy of a class derived from another bound class keeps its own handle
// beside its base's, which holds the address converted to the base class
// (by the class's upcast stub); the base's flag is the one flag of both.
inline void SetOwnHandle(PelmarObject* header, HandleRef& handle, IntPtr address)
{
    handle.m_Handle = address;
    pelmar::StoreReference(header, &handle.m_Wrapper, address == IntPtr{} ? nullptr : header);
}
template<class Base>
void ProxyInitDerived(Base& base, HandleRef& own, IntPtr address, bool owns, IntPtr (*upcast)(HandleRef))
{
    ProxyInit(&base, address == IntPtr{} ? IntPtr{} : upcast(HandleRef{nullptr, address}), owns);
    SetOwnHandle(&base.header, own, address);
}
// Dispose(bool) of such a proxy, under its monitor: delete through the
// derived class's function when the flag says so, clear the own handle,
// then the base's Dispose(bool), which finds the flag cleared.
template<class Base>
void ProxyDisposeDerived(Base& base, HandleRef& own, void (*deleteNative)(HandleRef))
{
    pelmar::MonitorLock lock(&base.header);
    if (own.m_Handle != IntPtr{})
    {
        if (base.swigCMemOwn)
        {
            base.swigCMemOwn = false;
            deleteNative(own);
        }
        SetOwnHandle(&base.header, own, IntPtr{});
    }
    base.DisposeCore(true);
}

// Raises the error a bridge call left pending on this thread, if any, and
// passes the call's result through.
template<class R>
R Checked(R result)
{
    SWIGPendingException::RaiseIfPending();
    return result;
}
inline void Checked()
{
    SWIGPendingException::RaiseIfPending();
}

// The fields and members every proxy class has; the constructor from a
// handle (address, owns) is the bridge layer's, registered as
// .ctor(IntPtr, Boolean).
#define TAVRIN_BRIDGE_PROXY(Type, deleteStub)                                                                          \
    PelmarObject header;                                                                                               \
    HandleRef swigCPtr;                                                                                                \
    bool swigCMemOwn;                                                                                                  \
                                                                                                                       \
    static void DeleteNative(HandleRef handle) { deleteStub(handle); }                                                 \
    void ConstructFromHandle(IntPtr address, bool owns) { ProxyInit(this, address, owns); }                            \
    void Dispose() { ProxyDispose(this); }                                                                             \
    void DisposeCore(bool) { ProxyDisposeCore(this); }                                                                 \
    void Finalize() { ProxyFinalize(this); }                                                                           \
    static HandleRef getCPtr(Type* proxy) { return ProxyGetCPtr(proxy); }                                              \
    static HandleRef swigRelease(Type* proxy) { return ProxyRelease(proxy); }

// Registers the proxy fields and the members of TAVRIN_BRIDGE_PROXY.
template<class P>
pelmar::ClassBuilder<P> RegisterProxy(pelmar::Registration& registration)
{
    constexpr uint32_t kVirtual = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL | PELMAR_METHOD_ATTR_NEW_SLOT;
    constexpr uint32_t kStatic = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC;
    pelmar::ClassBuilder<P> builder = registration.Class<P>();
    builder.Field(PELMAR_MEMBER(P, swigCPtr), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(P, swigCMemOwn), PELMAR_FIELD_ATTR_PRIVATE)
        .template Method<&P::ConstructFromHandle>(".ctor", PELMAR_METHOD_ATTR_PUBLIC)
        .template Method<&P::Dispose>("Dispose", kVirtual)
        .template Method<&P::DisposeCore>("Dispose", kVirtual)
        .template Method<&P::getCPtr>("getCPtr", kStatic)
        .template Method<&P::swigRelease>("swigRelease", kStatic);
    return builder;
}
} // namespace lumora
