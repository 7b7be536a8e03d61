#pragma once
// The threaded client's substitutes for device state objects. The client
// hands one out at once when a state is created; the real state does not
// exist until the render worker (or, when the client passes calls through,
// the client itself) creates it from the copy of the description and stores
// it in `real`. Commands carry the substitute's address; the worker reads the
// real state from it when it applies the state. (A device that creates
// states on any thread gets no substitutes: the client hands out its real
// states, GraphicsCaps::hasThreadSafeResourceCreation.)
//
// Ownership: the client keeps every substitute for its whole life (they live
// in its maps and are never removed); the real states belong to the real
// device. `real` is written once, by whichever thread drives the real device
// when the creating command runs, before any command that sets the state.
#include "Runtime/GfxDevice/DeviceStates.h"

#include <cstring>

template<class Desc, class Real>
struct ClientDeviceState
{
    explicit ClientDeviceState(const Desc& d) : desc(d) {}
    Desc desc;
    Real* real = nullptr;
};

typedef ClientDeviceState<GfxBlendState, DeviceBlendState> ClientDeviceBlendState;
typedef ClientDeviceState<GfxDepthState, DeviceDepthState> ClientDeviceDepthState;
typedef ClientDeviceState<GfxStencilState, DeviceStencilState> ClientDeviceStencilState;
typedef ClientDeviceState<GfxRasterState, DeviceRasterState> ClientDeviceRasterState;

// Orders descriptions over their bytes, so equal descriptions share one
// substitute. The blend, depth and stencil descriptions are byte arrays with
// no padding; the raster description has tail padding and is ordered by its
// fields.
template<class Desc>
struct ClientStateDescLess
{
    bool operator()(const Desc& a, const Desc& b) const { return std::memcmp(&a, &b, sizeof(Desc)) < 0; }
};

template<>
struct ClientStateDescLess<GfxRasterState>
{
    bool operator()(const GfxRasterState& a, const GfxRasterState& b) const
    {
        if (a.cullMode != b.cullMode)
            return a.cullMode < b.cullMode;
        if (a.depthBias != b.depthBias)
            return a.depthBias < b.depthBias;
        const int c = std::memcmp(&a.slopeScaledDepthBias, &b.slopeScaledDepthBias, sizeof(float));
        if (c != 0)
            return c < 0;
        return a.depthClip < b.depthClip;
    }
};
