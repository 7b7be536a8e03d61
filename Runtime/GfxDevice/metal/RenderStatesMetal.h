#pragma once
// The Metal device's render states: one canonical device state object per
// distinct blend, depth, stencil and raster description (equal descriptions,
// compared by their bytes, always give the same pointer, so states are
// compared by pointer), and the depth-stencil states made from the current
// depth and stencil objects at draw time.
//
// Ownership: the state cache owns every state object it made and frees them
// when it is destroyed (with its device); the depth-stencil cache holds its
// Metal objects by strong reference.
// Threads: any thread may ask for a state at any time (graphics-job workers
// share the main device's caches); lookups take no lock, a first request
// for a description takes the cache's mutex and makes the object once.
#include "Runtime/GfxDevice/DeviceStates.h"
#include "Runtime/Serialize/GfxDoubleCache.h"

#include <cstdint>
#include <memory>

namespace mtl { class Device; class DepthStencilState; }

class GfxDeviceStateCache
{
public:
    explicit GfxDeviceStateCache(MemLabelId label);
    // Frees every state object (blend, depth, stencil, raster, in that order).
    ~GfxDeviceStateCache();
    GfxDeviceStateCache(const GfxDeviceStateCache&) = delete;
    GfxDeviceStateCache& operator=(const GfxDeviceStateCache&) = delete;

    // Never null.
    DeviceBlendState* GetBlend(const GfxBlendState& state);
    DeviceDepthState* GetDepth(const GfxDepthState& state);
    DeviceStencilState* GetStencil(const GfxStencilState& state);
    DeviceRasterState* GetRaster(const GfxRasterState& state);
    size_t Size() const { return m_Blend.Size() + m_Depth.Size() + m_Stencil.Size() + m_Raster.Size(); }

    // The raster description as a key: its fields with explicit zero bytes
    // where the description has padding, so copies keep them.
    struct RasterKey
    {
        int32_t cullMode;
        int32_t depthBias;
        float slopeScaledDepthBias;
        uint8_t depthClip;
        uint8_t zero[3];
    };

private:
    template <class S, class D>
    using Cache = GfxDoubleCache<D*, S, GfxGenericHash<S>, GfxGenericEqual<S>>;
    MemLabelId m_Label;
    Cache<GfxBlendState, DeviceBlendState> m_Blend;
    Cache<GfxDepthState, DeviceDepthState> m_Depth;
    Cache<GfxStencilState, DeviceStencilState> m_Stencil;
    Cache<RasterKey, DeviceRasterState> m_Raster;
};

namespace metal
{
// The depth-stencil state's key, hashed and compared as bytes: made only by
// MakeDepthStencilKey, which zeroes every byte no field covers.
struct DepthStencilKey
{
    const DeviceDepthState* depth;
    const DeviceStencilState* stencil;
    bool invertProjection;
    bool hasDepth;
    bool hasStencil;
    uint8_t unused[5];
};
DepthStencilKey MakeDepthStencilKey(const DeviceDepthState* depth, const DeviceStencilState* stencil, bool invertProjection, bool hasDepth,
                                    bool hasStencil);

// Engine compare function (0 disabled, 1 never ... 8 always) -> Metal compare
// function, for stencil tests and for the reversed depth range.
extern const uint32_t kCompareFunctionsMetal[9];
extern const uint32_t kDepthCompareFunctionsMetal[9];

// The Metal state for a key (labelled "DepthState"); null without a device.
std::shared_ptr<mtl::DepthStencilState> CreateDepthStencilState(mtl::Device* device, const DepthStencilKey& key);

// The cache of depth-stencil states; lookups take no lock.
class DepthStencilCache
{
public:
    explicit DepthStencilCache(MemLabelId label) : m_Cache(label, true) {}
    std::shared_ptr<mtl::DepthStencilState> Get(mtl::Device* device, const DepthStencilKey& key);
    void Clear() { m_Cache.Clear(); }
    size_t Size() const { return m_Cache.Size(); }

private:
    GfxDoubleCache<std::shared_ptr<mtl::DepthStencilState>, DepthStencilKey, GfxGenericHash<DepthStencilKey>, GfxGenericEqual<DepthStencilKey>> m_Cache;
};
} // namespace metal
