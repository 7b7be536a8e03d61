// Observers derived from the bridge's IFrameObserver, as another assembly
// would declare them: an override of the overridable Notify (directly, or
// inherited from an intermediate class), and the look-alikes that must not
// count as one. Registered by TestObservers.cpp; the tests read their
// fields through these layouts.
#pragma once

#include "MakeupScripts/LumoraCore/ObserverProxies.h"

namespace lumora
{
namespace bridgetest
{
// Records what its Notify override was given.
struct OverridingObserver
{
    static constexpr const char* kScriptName = "Tavrin.BridgeTests.OverridingObserver";
    using Parent = IFrameObserver;
    IFrameObserver base;
    int32_t lastFrameId;
    int32_t notifications;
    Image* lastImage;
    IPromiseResolver* lastResolver;

    void Notify(int32_t frameId, Image* image, IPromiseResolver* resolver)
    {
        lastFrameId = frameId;
        ++notifications;
        pelmar::StoreReference(&base.header, &lastImage, image);
        pelmar::StoreReference(&base.header, &lastResolver, resolver);
    }
};

struct IntermediateObserver
{
    static constexpr const char* kScriptName = "Tavrin.BridgeTests.IntermediateObserver";
    using Parent = IFrameObserver;
    IFrameObserver base;
    void Notify(int32_t, Image*, IPromiseResolver*) {}
};

// Inherits the intermediate class's override.
struct LeafObserver
{
    static constexpr const char* kScriptName = "Tavrin.BridgeTests.LeafObserver";
    using Parent = IntermediateObserver;
    IntermediateObserver base;
};

// Notify with a 64-bit frame id: another method, not the override.
struct WideIdObserver
{
    static constexpr const char* kScriptName = "Tavrin.BridgeTests.WideIdObserver";
    using Parent = IFrameObserver;
    IFrameObserver base;
    void Notify(int64_t, Image*, IPromiseResolver*) {}
};

// The same signature in a new slot: hides, does not override.
struct HidingObserver
{
    static constexpr const char* kScriptName = "Tavrin.BridgeTests.HidingObserver";
    using Parent = IFrameObserver;
    IFrameObserver base;
    void Notify(int32_t, Image*, IPromiseResolver*) {}
};

// The same signature, not virtual.
struct NonVirtualObserver
{
    static constexpr const char* kScriptName = "Tavrin.BridgeTests.NonVirtualObserver";
    using Parent = IFrameObserver;
    IFrameObserver base;
    void Notify(int32_t, Image*, IPromiseResolver*) {}
};

struct PlainObserver
{
    static constexpr const char* kScriptName = "Tavrin.BridgeTests.PlainObserver";
    using Parent = IFrameObserver;
    IFrameObserver base;
};
} // namespace bridgetest
} // namespace lumora

