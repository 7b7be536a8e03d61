// The two interfaces of the frame-provider protocol as script code sees
// them: IPromiseResolver (releases the frame an observer was given) and
// IFrameObserver, which is also a director: a script class derived from it
// gets a native observer whose notifications are meant to reach the
// class's override of Notify(int, Image, IPromiseResolver).
//
// Override detection (SwigDerivedClassHasMethod) goes through reflection on
// the object's run-time class: only a virtual Notify with exactly those
// parameter types, declared in a proper subclass of IFrameObserver and
// overriding (not introducing) its slot, counts; a hiding Notify, one with
// other parameter types and IFrameObserver's own do not.
//
// Connecting the override: the runtime turns only delegates of static
// methods into native callbacks, and the dispatch method is an instance
// method, so constructing a class that overrides Notify raises
// NotSupportedException from IFrameObserver(); the native director made
// just before is freed when that unreachable proxy is finalised. A derived
// class without the override connects no callback; when a provider notifies
// it, the director's pure-virtual error is reported.
//
// Lifetimes: the director belongs to its proxy and is freed by Dispose or
// the finaliser; the bridge first takes it off every provider it was
// subscribed to through FrameProvider.Subscribe, so no provider is left
// calling freed memory. Image and resolver proxies handed to Notify borrow:
// disposing them never touches the native frame or provider.
//
// Threads: a notification runs on the provider's notifying thread, with the
// provider's observer lock held. Dispose(bool) holds the proxy's monitor.
#pragma once

#include "MakeupScripts/LumoraCore/ImageProxies.h"

namespace lumora
{
struct IPromiseResolver
{
    static constexpr const char* kScriptName = "Tavrin.Bridge.IPromiseResolver";
    PelmarObject header;
    HandleRef swigCPtr;
    bool swigCMemOwn;

    static void DeleteNative(HandleRef handle) { LumoraCoreNexo::delete_fpr_IPromiseResolver(handle); }
    void ConstructFromHandle(IntPtr address, bool owns) { ProxyInit(this, address, owns); }
    void Resolve();
    void Dispose() { VirtualDispose<IPromiseResolver>(&header); }
    void DisposeCore(bool) { ProxyDisposeCore(this); }
    void Finalize() { VirtualFinalize<IPromiseResolver>(&header); }
    static HandleRef getCPtr(IPromiseResolver* proxy) { return ProxyGetCPtr(proxy); }
    static HandleRef swigRelease(IPromiseResolver* proxy);
};

// System.MulticastDelegate, the base of the director's delegate type.
struct ScriptMulticastDelegate
{
    static constexpr const char* kScriptName = "System.MulticastDelegate";
    pelmar::PelmarDelegate header;
};

// (frame id, image address, resolver address), bound to one observer and
// its SwigDirectorMethodNotify.
struct SwigDelegateIFrameObserver_0
{
    static constexpr const char* kScriptName = "Tavrin.Bridge.SwigDelegateIFrameObserver_0";
    using Parent = ScriptMulticastDelegate;
    ScriptMulticastDelegate base;
};

struct IFrameObserver
{
    static constexpr const char* kScriptName = "Tavrin.Bridge.IFrameObserver";
    PelmarObject header;
    HandleRef swigCPtr;
    bool swigCMemOwn;
    SwigDelegateIFrameObserver_0* swigDelegate0;
    struct Statics
    {
        // The parameter types of the overridable Notify: Int32, Image,
        // IPromiseResolver.
        pelmar::ArrayRef<pelmar::TypeRef> swigMethodTypes0;
    };

    static void DeleteNative(HandleRef handle) { LumoraCoreNexo::delete_fpr_IFrameObserver(handle); }
    // For script classes derived from this one: a new native director,
    // owned, then connected.
    void ConstructDirector();
    void ConstructFromHandle(IntPtr address, bool owns) { ProxyInit(this, address, owns); }
    // Hands the frame to the native observer; a null image or resolver
    // raises ArgumentNullException.
    void Notify(int32_t frameId, Image* image, IPromiseResolver* resolver);
    void Dispose() { VirtualDispose<IFrameObserver>(&header); }
    void DisposeCore(bool) { ProxyDisposeCore(this); }
    void Finalize() { VirtualFinalize<IFrameObserver>(&header); }
    static HandleRef getCPtr(IFrameObserver* proxy) { return ProxyGetCPtr(proxy); }
    static HandleRef swigRelease(IFrameObserver* proxy);

    void SwigDirectorConnect();
    bool SwigDerivedClassHasMethod(StringRef methodName, pelmar::ArrayRef<pelmar::TypeRef> types);
    void SwigDirectorMethodNotify(int32_t frameId, IntPtr image, IntPtr resolver);

    static pelmar::ArrayRef<pelmar::TypeRef> MethodTypes();
};

void RegisterObserverProxies(pelmar::Registration& registration);
} // namespace lumora
