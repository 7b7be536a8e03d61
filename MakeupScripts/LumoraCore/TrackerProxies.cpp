#include "MakeupScripts/LumoraCore/TrackerProxies.h"

namespace lumora
{
using Nexo = LumoraCoreNexo;


// ---- FrameProvider ----

void FrameProvider::ConstructFromHandle(IntPtr address, bool owns)
{
    ProxyInitDerived(base, swigCPtr, address, owns, &Nexo::fpr_FrameProvider_SWIGUpcast);
}
void FrameProvider::Construct()
{
    ConstructFromHandle(Nexo::new_fpr_FrameProvider(), true);
    Checked();
}
int32_t FrameProvider::AddFrame(Image* frame)
{
    return Checked(Nexo::fpr_FrameProvider_AddFrame__SWIG_0(swigCPtr, Image::getCPtr(frame)));
}
Image* FrameProvider::ReuseInputFrame()
{
    return ProxyNew<Image>(Checked(Nexo::fpr_FrameProvider_ReuseInputFrame(swigCPtr)), false);
}
Image* FrameProvider::GetFrame()
{
    return ProxyNew<Image>(Checked(Nexo::fpr_FrameProvider_GetFrame(swigCPtr)), false);
}
void FrameProvider::Subscribe(IFrameObserver* observer)
{
    Nexo::fpr_FrameProvider_Subscribe(swigCPtr, IFrameObserver::getCPtr(observer));
    Checked();
}
void FrameProvider::Unsubscribe(IFrameObserver* observer)
{
    Nexo::fpr_FrameProvider_Unsubscribe(swigCPtr, IFrameObserver::getCPtr(observer));
    Checked();
}
void FrameProvider::Clear()
{
    Nexo::fpr_FrameProvider_Clear(swigCPtr);
    Checked();
}
void FrameProvider::DisposeCore(bool)
{
    ProxyDisposeDerived(base, swigCPtr, &Nexo::delete_fpr_FrameProvider);
}
HandleRef FrameProvider::getCPtr(FrameProvider* proxy)
{
    return proxy ? proxy->swigCPtr : HandleRef{nullptr, IntPtr{}};
}
HandleRef FrameProvider::swigRelease(FrameProvider* proxy)
{
    return proxy ? VirtualRelease<IPromiseResolver>(&proxy->base.header, proxy->swigCPtr, &proxy->base.swigCMemOwn)
                 : HandleRef{nullptr, IntPtr{}};
}

// ---- FaceTracker ----

void FaceTracker::ConstructFromHandle(IntPtr address, bool owns)
{
    // No director connection: the native object is a tracker.
    ProxyInitDerived(base, swigCPtr, address, owns, &Nexo::lmc_FaceTracker_SWIGUpcast);
}
void FaceTracker::Construct(StringRef configurationPath)
{
    ConstructFromHandle(Nexo::new_lmc_FaceTracker(configurationPath), true);
    Checked();
}
FaceTracker* FaceTracker::CreateAndSubscribe(StringRef configurationPath, FrameProvider* provider)
{
    const IntPtr tracker =
        Checked(Nexo::lmc_FaceTracker_CreateAndSubscribe(configurationPath, FrameProvider::getCPtr(provider)));
    if (tracker == IntPtr{})
        return nullptr;
    auto* proxy = reinterpret_cast<FaceTracker*>(pelmar_object_new(pelmar::RegisteredClass<FaceTracker>()));
    if (!proxy)
    {
        // Nobody else would ever free it.
        Nexo::delete_lmc_FaceTracker(HandleRef{nullptr, tracker});
        pelmar::Throw("OutOfMemoryException", "Out of memory.");
    }
    proxy->ConstructFromHandle(tracker, true);
    return proxy;
}
BeautyFaceData* FaceTracker::Get()
{
    return ProxyWrap<BeautyFaceData>(Checked(Nexo::lmc_FaceTracker_Get(swigCPtr)), true);
}
BeautyFaceData* FaceTracker::GetInto(BeautyFaceData* into)
{
    CheckKept(into);
    return ProxyRefresh(into, Checked(Nexo::lmc_FaceTracker_Get(swigCPtr)), true);
}
void FaceTracker::stop()
{
    Nexo::lmc_FaceTracker_stop(swigCPtr);
    Checked();
}
void FaceTracker::reset()
{
    Nexo::lmc_FaceTracker_reset(swigCPtr);
    Checked();
}
void FaceTracker::Notify(int32_t frameId, Image* image, IPromiseResolver* resolver)
{
    Nexo::lmc_FaceTracker_Notify(swigCPtr, frameId, Image::getCPtr(image), IPromiseResolver::getCPtr(resolver));
    Checked();
}
void FaceTracker::DisposeCore(bool)
{
    ProxyDisposeDerived(base, swigCPtr, &Nexo::delete_lmc_FaceTracker);
}
HandleRef FaceTracker::getCPtr(FaceTracker* proxy)
{
    return proxy ? proxy->swigCPtr : HandleRef{nullptr, IntPtr{}};
}
HandleRef FaceTracker::swigRelease(FaceTracker* proxy)
{
    return proxy ? VirtualRelease<IFrameObserver>(&proxy->base.header, proxy->swigCPtr, &proxy->base.swigCMemOwn)
                 : HandleRef{nullptr, IntPtr{}};
}

void RegisterTrackerProxies(pelmar::Registration& registration)
{
    constexpr uint32_t kPublic = PELMAR_METHOD_ATTR_PUBLIC;
    constexpr uint32_t kStatic = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC;
    constexpr uint32_t kOverride = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL;
    registration.Class<FrameProvider>()
        .Field(PELMAR_MEMBER(FrameProvider, swigCPtr), PELMAR_FIELD_ATTR_PRIVATE)
        .Method<&FrameProvider::ConstructFromHandle>(".ctor", kPublic)
        .Method<&FrameProvider::Construct>(".ctor", kPublic)
        .Method<&FrameProvider::AddFrame>("AddFrame")
        .Method<&FrameProvider::ReuseInputFrame>("ReuseInputFrame")
        .Method<&FrameProvider::GetFrame>("GetFrame")
        .Method<&FrameProvider::Subscribe>("Subscribe")
        .Method<&FrameProvider::Unsubscribe>("Unsubscribe")
        .Method<&FrameProvider::Clear>("Clear")
        .Method<&FrameProvider::DisposeCore>("Dispose", kOverride)
        .Method<&FrameProvider::getCPtr>("getCPtr", kStatic)
        .Method<&FrameProvider::swigRelease>("swigRelease", kStatic);
    registration.Class<FaceTracker>()
        .Field(PELMAR_MEMBER(FaceTracker, swigCPtr), PELMAR_FIELD_ATTR_PRIVATE)
        .Method<&FaceTracker::ConstructFromHandle>(".ctor", kPublic)
        .Method<&FaceTracker::Construct>(".ctor", kPublic)
        .Method<&FaceTracker::CreateAndSubscribe>("CreateAndSubscribe", kStatic)
        .Method<&FaceTracker::Get>("Get")
        .Method<&FaceTracker::GetInto>("Get")
        .Method<&FaceTracker::stop>("stop")
        .Method<&FaceTracker::reset>("reset")
        .Method<&FaceTracker::Notify>("Notify", kOverride)
        .Method<&FaceTracker::DisposeCore>("Dispose", kOverride)
        .Method<&FaceTracker::getCPtr>("getCPtr", kStatic)
        .Method<&FaceTracker::swigRelease>("swigRelease", kStatic);
}
} // namespace lumora
