// Render states of the Metal device: one object per description, the dirty
// flags of the setters, depth-stencil states from their keys, and many
// threads asking for states at once.
#include "Runtime/GfxDevice/metal/RenderStatesMetal.h"

#include "Platform/Metal/Metal.h"
#include "Runtime/GfxDevice/metal/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/metal/Tests/MetalTestRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace RenderStatesMetalTestsFile
{
// Equal descriptions must give the same pointer, because the setters can then detect a change by
// comparing pointers. Temporaries are passed on purpose: the object has to be found by its
// contents and not by the address of the description.
TEST(MetalRenderStates, EqualDescriptionsGiveOneObject)
{
    GfxDeviceStateCache cache(kMemGfxDevice);
    GfxBlendState blend;
    GfxBlendState otherBlend;
    // The change is in the fourth render target, so a comparison that looked only at the first one
    // would wrongly return the same object.
    otherBlend.renderTarget[3].dstBlend = 5;
    EXPECT_EQ(cache.GetBlend(blend), cache.GetBlend(GfxBlendState()));
    EXPECT_NE(cache.GetBlend(blend), cache.GetBlend(otherBlend));
    EXPECT_EQ(cache.GetBlend(otherBlend)->sourceState.renderTarget[3].dstBlend, 5);
    GfxDepthState depth;
    depth.depthFunc = 2;
    EXPECT_EQ(cache.GetDepth(depth), cache.GetDepth(depth));
    EXPECT_NE(cache.GetDepth(depth), cache.GetDepth(GfxDepthState()));
    GfxStencilState stencil;
    stencil.readMask = 3;
    EXPECT_EQ(cache.GetStencil(stencil), cache.GetStencil(stencil));
    // Raster descriptions with different padding bytes are still equal.
    GfxRasterState a, b;
    // The memset also fills the padding, with different bytes in each description, and the
    // assignments below then make the fields agree. Hashing or comparing raw bytes without
    // removing the padding would give two raster objects here.
    std::memset(static_cast<void*>(&a), 0x11, sizeof(a));
    std::memset(static_cast<void*>(&b), 0x77, sizeof(b));
    for (GfxRasterState* r : {&a, &b})
    {
        r->cullMode = 1;
        r->depthBias = -2;
        r->slopeScaledDepthBias = 0.5f;
        r->depthClip = false;
    }
    EXPECT_EQ(cache.GetRaster(a), cache.GetRaster(b));
    EXPECT_EQ(cache.GetRaster(a)->sourceState.depthBias, -2);
    // Two blend, two depth, one stencil and one raster description make six; the repeated requests
    // must add nothing.
    EXPECT_EQ(cache.Size(), 6u);
}

// The dirty flags decide whether a state is applied again before a draw. A missing flag would
// leave the old state in use, and a needless one costs extra work.
TEST(MetalRenderStates, SettersMarkOnlyChangesDirty)
{
    metaltestrig::MetalHostRig rig;
    GfxDeviceMetal* device = ZELTO_NEW_ALIGNED(GfxDeviceMetal, kMemGfxDevice, 64)(rig.Caps());
    DeviceStateMetal& state = device->GetContext().GetDeviceState();
    DeviceRasterState* raster = device->CreateRasterState(GfxRasterState());
    DeviceDepthState* depth = device->CreateDepthState(GfxDepthState());
    DeviceStencilState* stencil = device->CreateStencilState(GfxStencilState());
    struct Step { const char* what; std::function<void()> act; bool raster; bool depthStencil; };
    // The order of the steps matters, since each one is judged against the state left by those
    // before it. The stencil reference counts as a change even when the stencil object is the
    // same, and a blend change raises neither of the two flags.
    const Step steps[] = {
        {"new raster", [&] { device->SetRasterState(raster); }, true, false},
        {"same raster", [&] { device->SetRasterState(raster); }, false, false},
        {"new depth", [&] { device->SetDepthState(depth); }, false, true},
        {"same depth", [&] { device->SetDepthState(depth); }, false, false},
        {"new stencil", [&] { device->SetStencilState(stencil, 1); }, false, true},
        {"same stencil and reference", [&] { device->SetStencilState(stencil, 1); }, false, false},
        {"new reference", [&] { device->SetStencilState(stencil, 2); }, false, true},
        {"blend", [&] { device->SetBlendState(device->CreateBlendState(GfxBlendState())); }, false, false},
    };
    for (const Step& s : steps)
    {
        // Both flags are cleared before every step, so what is read afterwards was set by that
        // step alone.
        state.rasterStateDirty = state.depthStencilDirty = false;
        s.act();
        EXPECT_EQ(state.rasterStateDirty, s.raster) << s.what;
        EXPECT_EQ(state.depthStencilDirty, s.depthStencil) << s.what;
    }
    EXPECT_EQ(state.stencilRef, 2);
    device->SetSRGBWrite(true);
    EXPECT_TRUE(device->GetSRGBWrite());
    ZELTO_DELETE(device, kMemGfxDevice);
}

// Goes from engine descriptions through the key to the Metal descriptor, and checks that only the
// depth comparison is reversed.
TEST(MetalRenderStates, DepthStencilStateFollowsTheKey)
{
    metaltestrig::MetalHostRig rig;
    metal::g_Device = rig.device;
    GfxDeviceStateCache cache(kMemGfxDevice);
    GfxDepthState lessEqual;
    lessEqual.depthFunc = 4; // engine less-equal
    lessEqual.depthWrite = true;
    GfxStencilState stencil;
    stencil.stencilFuncFront = 3; // equal
    stencil.stencilPassOpFront = 2;
    stencil.stencilFuncBack = 0; // disabled face
    stencil.readMask = 0x0F;
    stencil.writeMask = 0xF0;
    const DeviceDepthState* d = cache.GetDepth(lessEqual);
    const DeviceStencilState* s = cache.GetStencil(stencil);
    // The last two arguments say whether there is a depth target and a stencil target. Both are on
    // here and off in the second state below.
    auto withStencil = metal::CreateDepthStencilState(rig.device.get(), metal::MakeDepthStencilKey(d, s, false, true, true));
    ASSERT_NE(withStencil, nullptr);
    EXPECT_EQ(withStencil->desc.label, "DepthState");
    EXPECT_EQ(withStencil->desc.depthCompareFunction, 6u); // reversed range: greater-equal
    EXPECT_TRUE(withStencil->desc.depthWriteEnabled);
    // Stencil comparisons are not reversed: engine 3, equal, becomes Metal's 2, equal.
    EXPECT_EQ(withStencil->desc.front.compare, 2u);
    EXPECT_EQ(withStencil->desc.front.pass, 2u);
    EXPECT_EQ(withStencil->desc.front.readMask, 0x0Fu);
    EXPECT_EQ(withStencil->desc.front.writeMask, 0xF0u);
    EXPECT_EQ(withStencil->desc.back.compare, 7u); // unused face stays always/keep
    // Without a depth target no depth is written; without stencil no face is used.
    auto noTarget = metal::CreateDepthStencilState(rig.device.get(), metal::MakeDepthStencilKey(d, s, false, false, false));
    EXPECT_FALSE(noTarget->desc.depthWriteEnabled);
    EXPECT_EQ(noTarget->desc.front.compare, 7u);
    // Engine function 0 is the disabled one and maps to 7, always, in both tables. Engine 2 shows
    // the difference between them: less is 1 for stencil but becomes 4, greater, for depth.
    EXPECT_EQ(metal::kCompareFunctionsMetal[0], 7u);
    EXPECT_EQ(metal::kDepthCompareFunctionsMetal[0], 7u);
    EXPECT_EQ(metal::kDepthCompareFunctionsMetal[2], 4u);
    EXPECT_EQ(metal::kCompareFunctionsMetal[2], 1u);
    // The cache keeps one state per key, padding and all.
    metal::DepthStencilCache states(kMemGfxDevice);
    auto first = states.Get(rig.device.get(), metal::MakeDepthStencilKey(d, s, true, true, true));
    EXPECT_EQ(states.Get(rig.device.get(), metal::MakeDepthStencilKey(d, s, true, true, true)), first);
    // The third argument is part of the key, so changing it alone must give a second state.
    EXPECT_NE(states.Get(rig.device.get(), metal::MakeDepthStencilKey(d, s, false, true, true)), first);
    EXPECT_EQ(states.Size(), 2u);
}

TEST(MetalRenderStates, ManyThreadsGetOneObjectPerDescription)
{
    metaltestrig::MetalHostRig rig;
    GfxDeviceStateCache cache(kMemGfxDevice);
    metal::DepthStencilCache depthStencil(kMemGfxDevice);
    constexpr int kThreads = 8, kDescriptions = 64;
    // All rows are sized before the threads start, and each thread writes only to its own row, so
    // the results need no lock.
    std::vector<std::vector<const DeviceDepthState*>> seen(kThreads, std::vector<const DeviceDepthState*>(kDescriptions));
    std::vector<std::vector<const mtl::DepthStencilState*>> seenStates(kThreads, std::vector<const mtl::DepthStencilState*>(kDescriptions));
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // The threads wait for each other here, so that they reach the empty caches at about
            // the same time and compete to create the same objects.
            ++ready;
            while (ready.load() < kThreads)
                std::this_thread::yield();
            for (int round = 0; round < 4; ++round)
                for (int i = 0; i < kDescriptions; ++i)
                {
                    // Since 7 and 64 share no factor, each round visits all 64 values once. Thread
                    // 0 starts with 0, 7, 14 and thread 1 with 13, 20, 27.
                    const int n = (i * 7 + t * 13) % kDescriptions; // each thread walks its own order
                    GfxDepthState d;
                    // Nine functions times two write settings give only 18 depth descriptions. For
                    // example, 5 and 23 both give function 5 with writes on, and so share one
                    // object.
                    d.depthFunc = int8_t(n % 9);
                    d.depthWrite = (n / 9) % 2 == 0;
                    GfxRasterState r;
                    r.depthBias = n;
                    const DeviceDepthState* state = cache.GetDepth(d);
                    cache.GetRaster(r);
                    seen[t][n] = state;
                    // The key holds more than the depth state: 5 and 41 share a depth object but
                    // differ in the third argument, so they need separate Metal states.
                    seenStates[t][n] = depthStencil.Get(rig.device.get(), metal::MakeDepthStencilKey(state, nullptr, n >= 32, true, false)).get();
                }
        });
    // Joining comes before the comparison, as the rows may be read only when no thread writes
    // them, and the threads use locals of this test by reference.
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 1; t < kThreads; ++t)
    {
        EXPECT_EQ(seen[t], seen[0]) << "thread " << t;
        EXPECT_EQ(seenStates[t], seenStates[0]) << "thread " << t;
    }
    // 18 depth descriptions and 64 depth biases make 82 objects; a larger count would mean that
    // two threads both added the same description.
    EXPECT_EQ(cache.Size(), size_t(18 + kDescriptions));
}
} // namespace RenderStatesMetalTestsFile
