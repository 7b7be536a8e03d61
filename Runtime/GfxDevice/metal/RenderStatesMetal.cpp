// Canonical render-state objects and depth-stencil states of the Metal device.
#include "Runtime/GfxDevice/metal/RenderStatesMetal.h"

#include "Platform/Metal/Metal.h"

#include <algorithm>
#include <cstring>

namespace
{
    // Blend, depth and stencil descriptions have no padding: their bytes
    // are the key as they are.
    static_assert(sizeof(GfxBlendState) == 66 && sizeof(GfxDepthState) == 2 && sizeof(GfxStencilState) == 11, "descriptions without padding");
    // The key is hashed and compared as raw bytes, so its fields must fill it: three 4-byte
    // fields, one flag byte and three explicit zero bytes make 16. A field added without adjusting
    // the filler would fail here instead of letting indeterminate bytes split equal states.
    static_assert(sizeof(GfxDeviceStateCache::RasterKey) == 16, "raster key without implicit padding");

    // Shared path of the blend, depth and stencil lookups. The maker runs for a description the
    // cache does not hold yet and copies the key into the new object, so the state can later be
    // read back from the canonical pointer.
    template <class D, class S, class C>
    D* GetState(C& cache, MemLabelId label, const S& key)
    {
        D* made = cache.Get(key, [label](const S& k) {
            D* object = ZELTO_NEW(D, label)();
            object->sourceState = k;
            return object;
        }, nullptr);
        return made;
    }
} // namespace

GfxDeviceStateCache::GfxDeviceStateCache(MemLabelId label)
    : m_Label(label), m_Blend(label, true), m_Depth(label, true), m_Stencil(label, true), m_Raster(label, true)
{
}

GfxDeviceStateCache::~GfxDeviceStateCache()
{
    // The cleanup callbacks take the label by value, and each object is freed under the same label
    // it was allocated with.
    const MemLabelId label = m_Label;
    m_Blend.Cleanup([label](DeviceBlendState* s) { ZELTO_DELETE(s, label); });
    m_Depth.Cleanup([label](DeviceDepthState* s) { ZELTO_DELETE(s, label); });
    m_Stencil.Cleanup([label](DeviceStencilState* s) { ZELTO_DELETE(s, label); });
    m_Raster.Cleanup([label](DeviceRasterState* s) { ZELTO_DELETE(s, label); });
}

DeviceBlendState* GfxDeviceStateCache::GetBlend(const GfxBlendState& state) { return GetState<DeviceBlendState>(m_Blend, m_Label, state); }
DeviceDepthState* GfxDeviceStateCache::GetDepth(const GfxDepthState& state) { return GetState<DeviceDepthState>(m_Depth, m_Label, state); }
DeviceStencilState* GfxDeviceStateCache::GetStencil(const GfxStencilState& state) { return GetState<DeviceStencilState>(m_Stencil, m_Label, state); }
DeviceRasterState* GfxDeviceStateCache::GetRaster(const GfxRasterState& state)
{
    RasterKey key;
    // Clearing the whole key first gives the filler bytes a fixed value; left as stack garbage,
    // they would make equal raster states miss each other in the cache.
    std::memset(&key, 0, sizeof(key));
    key.cullMode = state.cullMode;
    key.depthBias = state.depthBias;
    key.slopeScaledDepthBias = state.slopeScaledDepthBias;
    // The flag is stored as exactly 1 or 0 because the comparison is by bytes. The float bias is
    // compared the same way, so 0.0 and -0.0 count as two descriptions.
    key.depthClip = state.depthClip ? 1 : 0;
    const MemLabelId label = m_Label;
    return m_Raster.Get(key, [label](const RasterKey& k) {
        DeviceRasterState* object = ZELTO_NEW(DeviceRasterState, label)();
        object->sourceState.cullMode = k.cullMode;
        object->sourceState.depthBias = k.depthBias;
        object->sourceState.slopeScaledDepthBias = k.slopeScaledDepthBias;
        object->sourceState.depthClip = k.depthClip != 0;
        return object;
    }, nullptr);
}

namespace metal
{
const uint32_t kCompareFunctionsMetal[9] = {7, 0, 1, 2, 3, 4, 5, 6, 7};
// The depth table swaps the ordered tests for the reversed range: engine value 2 (less) gives
// Metal 4 (greater), where the stencil table gives 1 (less). Never, equal, not equal and always
// stay the same in both.
const uint32_t kDepthCompareFunctionsMetal[9] = {7, 0, 4, 2, 6, 1, 5, 3, 7};

DepthStencilKey MakeDepthStencilKey(const DeviceDepthState* depth, const DeviceStencilState* stencil, bool invertProjection, bool hasDepth,
                                    bool hasStencil)
{
    DepthStencilKey key;
    // Must come before the fields are set: it zeroes the trailing bytes that take part in the
    // hash. The two state pointers can stand for their contents because equal descriptions share
    // one object.
    std::memset(static_cast<void*>(&key), 0, sizeof(key));
    key.depth = depth;
    key.stencil = stencil;
    key.invertProjection = invertProjection;
    key.hasDepth = hasDepth;
    key.hasStencil = hasStencil;
    return key;
}

namespace
{
    // A value outside 0 to 8 falls back to 7, Metal's always-pass comparison, so a bad value
    // cannot read past the table.
    uint32_t Table(const uint32_t (&table)[9], int value) { return value >= 0 && value < 9 ? table[value] : 7; }
    // Operations 0 to 7 pass through with their numbers unchanged; anything larger becomes 0,
    // which is keep in Metal.
    uint32_t StencilOp(uint8_t op) { return op < 8 ? op : 0; }
} // namespace

std::shared_ptr<mtl::DepthStencilState> CreateDepthStencilState(mtl::Device* device, const DepthStencilKey& key)
{
    if (device == nullptr)
        return nullptr;
    mtl::DepthStencilDescriptor d;
    // Stencil is set up only when the key has both a state object and a stencil target; otherwise
    // both faces keep the descriptor's defaults.
    if (key.stencil != nullptr && key.hasStencil)
    {
        const GfxStencilState& s = key.stencil->sourceState;
        mtl::StencilDescriptor front, back;
        front.compare = Table(kCompareFunctionsMetal, s.stencilFuncFront);
        front.stencilFail = StencilOp(s.stencilFailOpFront);
        front.depthFail = StencilOp(s.stencilZFailOpFront);
        front.pass = StencilOp(s.stencilPassOpFront);
        back.compare = Table(kCompareFunctionsMetal, s.stencilFuncBack);
        back.stencilFail = StencilOp(s.stencilFailOpBack);
        back.depthFail = StencilOp(s.stencilZFailOpBack);
        back.pass = StencilOp(s.stencilPassOpBack);
        front.readMask = back.readMask = s.readMask;
        front.writeMask = back.writeMask = s.writeMask;
        // Function 0 means disabled for that face, so its description is left out. Front and back
        // are decided separately, which allows a stencil test on one face alone.
        if (s.stencilFuncFront != 0)
            d.front = front;
        if (s.stencilFuncBack != 0)
            d.back = back;
    }
    if (key.depth != nullptr)
    {
        d.depthCompareFunction = Table(kDepthCompareFunctionsMetal, key.depth->sourceState.depthFunc);
        // Depth writes need a depth target as well as the state's wish to write; the comparison
        // function is set either way.
        d.depthWriteEnabled = key.depth->sourceState.depthWrite && key.hasDepth;
    }
    d.label = "DepthState";
    return device->NewDepthStencilState(d);
}

std::shared_ptr<mtl::DepthStencilState> DepthStencilCache::Get(mtl::Device* device, const DepthStencilKey& key)
{
    static const std::shared_ptr<mtl::DepthStencilState> kNone;
    // The device is used just to build a state on the first request for a key; later requests
    // return the stored object.
    return m_Cache.Get(key, [device](const DepthStencilKey& k) { return CreateDepthStencilState(device, k); }, kNone);
}
} // namespace metal
