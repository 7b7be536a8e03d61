// The test observers' script assembly (TestObservers.h).
#include "MakeupScripts/LumoraCore/Tests/TestObservers.h"

// Registers the test observer classes in the given image, on top of the bridge classes they derive
// from and take as Notify parameters. The bridge assembly is opened first, and a null result ends
// the registration before its image is asked for. The imports then come before the observers, and
// the caller gets the registration's collected result.
extern "C" __attribute__((visibility("default"))) int pelmar_assembly_register(PelmarImage* image)
{
    using namespace lumora;
    using namespace lumora::bridgetest;
    constexpr uint32_t kOverride = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL;
    constexpr uint32_t kNewSlot = kOverride | PELMAR_METHOD_ATTR_NEW_SLOT;
    pelmar::Registration registration(image);
    PelmarAssembly* bridge = pelmar_domain_assembly_open(pelmar_domain_get(), "LumoraCore.dll");
    if (!registration.Check(bridge != nullptr, "LumoraCore.dll", "cannot be opened"))
        return registration.Result();
    PelmarImage* bridgeImage = pelmar_assembly_get_image(bridge);
    registration.Import<IFrameObserver>(bridgeImage);
    registration.Import<Image>(bridgeImage);
    registration.Import<IPromiseResolver>(bridgeImage);
    registration.Class<OverridingObserver>()
        .Field(PELMAR_MEMBER(OverridingObserver, lastFrameId))
        .Field(PELMAR_MEMBER(OverridingObserver, notifications))
        .Field(PELMAR_MEMBER(OverridingObserver, lastImage))
        .Field(PELMAR_MEMBER(OverridingObserver, lastResolver))
        .Method<&OverridingObserver::Notify>("Notify", kOverride);
    registration.Class<IntermediateObserver>().Method<&IntermediateObserver::Notify>("Notify", kOverride);
    // Registered without a Notify, so override detection has to find the one of its parent,
    // registered just above.
    registration.Class<LeafObserver>();
    registration.Class<WideIdObserver>().Method<&WideIdObserver::Notify>("Notify", kNewSlot);
    // The parameter types match OverridingObserver's Notify, so only the new-slot flag tells the
    // two apart.
    registration.Class<HidingObserver>().Method<&HidingObserver::Notify>("Notify", kNewSlot);
    registration.Class<NonVirtualObserver>().Method<&NonVirtualObserver::Notify>("Notify", PELMAR_METHOD_ATTR_PUBLIC);
    registration.Class<PlainObserver>();
    return registration.Result();
}
