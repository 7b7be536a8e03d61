#pragma once
// BridgeTrackerFactory: the tracker component's face trackers and snapshots
// over the bridge's script proxies (the LumoraCore assembly, reached through
// the script runtime by class and method name, as script code of another
// assembly reaches it).
//
// - CreateAndSubscribe borrows the host's provider (a non-owning
//   FrameProvider proxy of the address) and makes an owning FaceTracker
//   proxy with FaceTracker.CreateAndSubscribe. Destroying the instance
//   disposes that proxy, which takes the native tracker off its provider,
//   stops and joins its worker and frees it.
// - Get wraps FaceTracker.Get's owning snapshot; destroying the snapshot
//   disposes it (and with it the image it holds).
// - Points are read with one FDP.GetPositions request per call, never one
//   proxy per point; the pairs were checked by the tracker component.
// Script objects held between frames are kept by strong GC handles, freed
// with their holder. Every per-frame read goes through the bridge's forms
// that refresh a proxy the reader keeps: each tracker keeps one proxy (or
// script array) per kind of read and a few snapshot slots (a snapshot
// proxy and its image's proxy; as many as snapshots are alive at once), so
// once warm a frame's snapshot and reads make no script object. An error the proxies raise becomes the factory's
// error text (creation) or an absent result (reads), never an exception
// into the caller.
//
// Threads: script code on the main thread (the runtime must be started
// and the bridge assembly openable from Managed).
#include "MakeupScripts/Makeup/TrackerComponent.h"

#include <string>

namespace tavrin::makeup
{
class BridgeTrackerFactory final : public FaceTrackerFactory
{
public:
    static constexpr const char* kBridgeAssembly = "LumoraCore.dll";

    std::unique_ptr<FaceTrackerInstance> CreateAndSubscribe(std::string_view configFile, int64_t providerAddress,
                                                            std::string& error) override;
};
} // namespace tavrin::makeup
