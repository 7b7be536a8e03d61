// The Metal device's plug-in faces: the IZeltoGraphicsMetal table under both
// identifiers and what each function hands out, the plug-in texture update
// (its events in order, the upload only of data the plug-in gave), and the
// frame-timing record made from the present and GPU times.
#include "Runtime/GfxDevice/metal/PluginInterfaceMetal.h"

#include "Platform/Metal/Metal.h"
#include "Runtime/GfxDevice/GfxVersionManager.h"
#include "Runtime/GfxDevice/metal/RenderPassMetal.h"
#include "Runtime/GfxDevice/metal/Tests/MetalTestSurfaces.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/PluginInterface/ZeltoInterfaces.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace PluginInterfaceMetalTestsFile
{
using metaltestsurfaces::SurfaceDevice;

// Each test gets a registry rebuilt with the Metal table registered by hand, and leaves it as
// start-up would. The members are destroyed after the destructor's body, so the device in d is
// still there when the textures are given back.
struct PluginFixture : testing::Test
{
    PluginFixture()
    {
        CleanupZeltoInterfaces();
        InitializeZeltoInterfaces();
        StaticInitializeIZeltoGraphicsMetal();
    }
    ~PluginFixture() override
    {
        // Deleting drops the texture and freeing gives back its identifier, in that order, for
        // each identifier that Texture() recorded.
        for (TextureID id : textures)
        {
            d.device->DeleteTexture(id);
            d.device->FreeTextureID(id);
        }
        // The largest value of the type as the version leaves no version above the limit. It has
        // to follow the deletes, so that what they retired is covered too.
        GfxVersionManager::Instance()->GarbageCollect(std::numeric_limits<unsigned long long>::max());
        // The registry as the runtime's start-up leaves it.
        CleanupZeltoInterfaces();
        InitializeZeltoInterfaces();
        // The constructor does not register this interface, so the restore has to add it besides
        // the Metal one.
        InitializeZeltoGraphicsInterface();
        StaticInitializeIZeltoGraphicsMetal();
    }
    const IZeltoGraphicsMetal& Table() const
    {
        // The registry hands out a general interface pointer, hence the cast. The table must be
        // registered by now, which the constructor has done.
        return *reinterpret_cast<const IZeltoGraphicsMetal*>(GetZeltoInterfaces()->GetInterface(kIZeltoGraphicsMetalGUID));
    }
    TextureID Texture(int width, int height)
    {
        TextureID id = d.device->CreateTextureID();
        // Four bytes a pixel, all 0x11: a 4x2 texture takes 32 bytes. The plug-in below writes
        // 0xC3, so a single pixel tells whose data the texture holds.
        std::vector<uint8_t> bytes(size_t(width * height) * 4, 0x11);
        // EXPECT and not ASSERT, because a fatal gtest assertion returns without a value and
        // cannot stand in a function that returns one.
        EXPECT_TRUE(d.device->GetTextures().UploadTexture2D(id, kTexDim2D, bytes.data(), bytes.size(), width, height, kFormatRGBA8_UNorm, 1,
                                                            d.device->GetResourceVersion()));
        textures.push_back(id);
        return id;
    }

    SurfaceDevice d;
    std::vector<TextureID> textures;
};

TEST_F(PluginFixture, BothIdentifiersGiveTheSameTenFunctions)
{
    const auto* current = reinterpret_cast<const IZeltoGraphicsMetal*>(GetZeltoInterfaces()->GetInterface(kIZeltoGraphicsMetalGUID));
    const auto* first = reinterpret_cast<const IZeltoGraphicsMetal*>(GetZeltoInterfaces()->GetInterface(kIZeltoGraphicsMetalV1GUID));
    ASSERT_NE(current, nullptr);
    ASSERT_NE(first, nullptr);
    // There are two separate table objects, one for each identifier, so sameness is checked on
    // their bytes and not on their addresses.
    EXPECT_NE(current, first);
    EXPECT_EQ(std::memcmp(current, first, sizeof(IZeltoGraphicsMetal)), 0);
    // The table is read as a plain array of pointers, which works because it holds nothing but
    // function pointers of one size.
    const void* const* slots = reinterpret_cast<const void* const*>(current);
    for (size_t i = 0; i < sizeof(IZeltoGraphicsMetal) / sizeof(void*); ++i)
        EXPECT_NE(slots[i], nullptr) << i;
    // Ten slots fix the layout that plug-ins are built against: with 8-byte pointers the table is
    // 80 bytes, and a slot added or removed shows here.
    EXPECT_EQ(sizeof(IZeltoGraphicsMetal), 10 * sizeof(void*));
}

TEST_F(PluginFixture, TheFunctionsHandOutTheRenderersObjects)
{
    const IZeltoGraphicsMetal& t = Table();
    EXPECT_EQ(t.MetalDevice(), d.rig.device.get());
    EXPECT_EQ(t.MetalBundle(), &mtl::Bundle::Framework());
    // Before any target is drawn to, a plug-in can already have the command buffer, while the
    // encoder and the pass descriptor are still null.
    mtl::CommandBuffer* buffer = t.CurrentCommandBuffer();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer, d.device->GetContext().GetCommandBuffer(false).get());
    EXPECT_EQ(t.CurrentCommandEncoder(), nullptr);
    EXPECT_EQ(t.CurrentRenderPassDescriptor(), nullptr);

    RenderSurfaceMetal* color = d.Color(4, 4);
    RenderSurfaceMetal* depth = d.Depth(4, 4);
    d.device->SetRenderTargetsImpl(SurfaceDevice::Setup(color, depth));
    // The draw preparation is what the test relies on to open the render encoder; the checks after
    // it need one open.
    d.device->BeforeDrawCall();
    ASSERT_NE(t.CurrentCommandEncoder(), nullptr);
    EXPECT_EQ(t.CurrentCommandEncoder(), d.device->GetContext().GetRenderEncoder().get());
    mtl::RenderPassDescriptor* copy = t.CurrentRenderPassDescriptor();
    ASSERT_NE(copy, nullptr);
    // The plug-in gets a descriptor object other than the context's own, though its colour
    // attachment names the same texture.
    EXPECT_NE(copy, d.device->GetContext().GetRenderPassDescriptor().get());
    EXPECT_EQ(copy->colorAttachments[0].texture, color->texture);

    EXPECT_EQ(t.RenderBufferFromHandle(color), color);
    EXPECT_EQ(t.TextureFromRenderBuffer(color), color->texture.get());
    EXPECT_EQ(t.AAResolvedTextureFromRenderBuffer(color), nullptr);  // single-sample
    EXPECT_EQ(t.AAResolvedTextureFromRenderBuffer(depth), nullptr);
    EXPECT_EQ(t.StencilTextureFromRenderBuffer(color), nullptr);
    EXPECT_EQ(t.StencilTextureFromRenderBuffer(depth), depth->stencilTexture.get());
    RenderSurfaceMetal* msaa = d.Color(4, 4, 4);
    // Equality alone would also hold if both sides were null, so the next line requires the
    // resolve texture to exist.
    EXPECT_EQ(t.AAResolvedTextureFromRenderBuffer(msaa), msaa->resolveTexture.get());
    EXPECT_NE(msaa->resolveTexture, nullptr);

    // Ending the encoder from a plug-in also resets the device's target setup: the colour surface
    // bound above is replaced by that of the back buffer setup.
    t.EndCurrentCommandEncoder();
    EXPECT_EQ(t.CurrentCommandEncoder(), nullptr);
    const GfxRenderTargetSetup& now = d.device->GetContext().GetDeviceState().renderTargetSetup;
    EXPECT_EQ(now.color[0], metal::CreateBackBufferRTSetup().color[0]);
}

// A host surface waiting for its drawable takes it when a plug-in asks for its texture.
TEST_F(PluginFixture, AHostSurfaceWaitingForItsDrawableTakesItOnFirstAsk)
{
    // The lambda below captures nothing, so the drawable and the counter it uses are statics. They
    // outlive a run of the test, which is why both are set again here.
    static std::shared_ptr<mtl::Texture> s_Drawable;
    static int s_Acquired = 0;
    s_Drawable = d.rig.device->NewTexture(mtl::TextureDescriptor::Texture2D(mtl::kPixelFormatBGRA8Unorm, 4, 4, false));
    s_Acquired = 0;
    metal::HostFunctions host = metal::GetMetalHostFunctions();
    host.acquireDrawable = [](void*) { ++s_Acquired; return s_Drawable; };
    metal::SetMetalHostFunctions(host);
    RenderSurfaceMetal* color = d.Color(4, 4);
    // Only the address matters: it gives the surface a non-null display surface, and the lambda
    // ignores its argument.
    int record = 0;
    color->displaySurface = &record;
    color->drawablePending = true;
    // The first ask acquires the drawable and clears the pending flag; the second finds the flag
    // clear and returns the same texture, so the counter stops at 1.
    EXPECT_EQ(Table().TextureFromRenderBuffer(color), s_Drawable.get());
    EXPECT_FALSE(color->drawablePending);
    EXPECT_EQ(Table().TextureFromRenderBuffer(color), s_Drawable.get());
    EXPECT_EQ(s_Acquired, 1);
    // The host functions are set outside the fixture, so the hook is removed before it can reach
    // another test.
    host.acquireDrawable = nullptr;
    metal::SetMetalHostFunctions(host);
    // Drops the static's reference, which would otherwise last beyond the fixture's device.
    s_Drawable.reset();
}

// Stands in for a plug-in. The callback is a plain function with no room for state of its own, so
// what it sees is kept in statics, and a test clears the events before each use.
struct UpdateLog
{
    static inline std::vector<int> events;
    static inline std::vector<uint8_t> pixels;
    static inline ZeltoRenderingExtTextureUpdateParamsV2 seenV2{};
    static inline ZeltoRenderingExtTextureUpdateParamsV1 seenV1{};
    static void Plugin(int event, void* data)
    {
        events.push_back(event);
        if (event == kZeltoRenderingExtEventUpdateTextureBeginV2)
        {
            auto* p = static_cast<ZeltoRenderingExtTextureUpdateParamsV2*>(data);
            // Copied before texData is set, so the log shows the parameters as the device filled
            // them in.
            seenV2 = *p;
            // The device reads this memory after the callback has returned, so it must not be a
            // local. For the 4x2 texture it is 4 * 2 * 4 = 32 bytes.
            pixels.assign(size_t(p->width * p->height * p->bpp), 0xC3);
            p->texData = pixels.data();
        }
        // The first layout is only recorded and its data pointer left alone, which makes it the
        // case of a plug-in that gives nothing.
        if (event == kZeltoRenderingExtEventUpdateTextureBegin)
            seenV1 = *static_cast<ZeltoRenderingExtTextureUpdateParamsV1*>(data);
    }
};

TEST_F(PluginFixture, ATextureUpdateBracketsThePluginAndUploadsOnlyWhatItGave)
{
    const TextureID id = Texture(4, 2);
    UpdateLog::events.clear();
    ZeltoRenderingExtTextureUpdateParamsInternal second;
    // The layout chooses which parameter block is used: 1 for v2, 0 for v1.
    second.layout = 1;
    second.v2.textureID = intptr_t(id.m_ID);
    second.v2.userData = 77;
    d.device->InsertPluginTextureUpdateCallback(&UpdateLog::Plugin, second);
    // Comparing the whole vector checks the order and also that no further event was sent. The
    // first layout gets 7 and 8 instead.
    EXPECT_EQ(UpdateLog::events, (std::vector<int>{9, 10}));
    EXPECT_EQ(UpdateLog::seenV2.width, 4u);
    EXPECT_EQ(UpdateLog::seenV2.height, 2u);
    EXPECT_EQ(UpdateLog::seenV2.bpp, 4u);
    EXPECT_EQ(UpdateLog::seenV2.format, uint32_t(kFormatRGBA8_UNorm));
    EXPECT_EQ(UpdateLog::seenV2.userData, 77u);
    std::shared_ptr<mtl::Texture> native = TexturesMetal::QueryMetalTexture(id, d.device->GetResourceVersion());
    // Column 3 of row 1 is the last pixel of the 4x2 texture, so the upload has to reach its end.
    EXPECT_EQ(SurfaceDevice::Pixel(*native, 3, 1), (std::vector<uint8_t>{0xC3, 0xC3, 0xC3, 0xC3}));

    // First layout, and a plug-in that gives no data: both events, no upload.
    const TextureID other = Texture(2, 2);
    UpdateLog::events.clear();
    ZeltoRenderingExtTextureUpdateParamsInternal first;
    first.layout = 0;
    first.v1.textureID = other.m_ID;
    d.device->InsertPluginTextureUpdateCallback(&UpdateLog::Plugin, first);
    EXPECT_EQ(UpdateLog::events, (std::vector<int>{7, 8}));
    EXPECT_EQ(UpdateLog::seenV1.width, 2u);
    EXPECT_EQ(SurfaceDevice::Pixel(*TexturesMetal::QueryMetalTexture(other, d.device->GetResourceVersion()), 1, 1),
              (std::vector<uint8_t>{0x11, 0x11, 0x11, 0x11}));

    // An unknown texture: the plug-in is not called.
    UpdateLog::events.clear();
    // Only the identifier changes; layout and callback are those that worked just before, so the
    // silence is due to the texture.
    first.v1.textureID = 999999;
    d.device->InsertPluginTextureUpdateCallback(&UpdateLog::Plugin, first);
    EXPECT_TRUE(UpdateLog::events.empty());
}

TEST_F(PluginFixture, FrameTimesComeFromThePresentAndGpuTimesOfEachFrame)
{
    auto* timing = dynamic_cast<FrameTimingManagerMetal*>(d.device->GetFrameTimingManager());
    ASSERT_NE(timing, nullptr);
    timing->SetFrameData(0.5f, 0.75f, 2);
    // GPU times go in as seconds and come out as milliseconds, summed over the two slots: 0.004 +
    // 0.001 gives 5.0 for the first frame.
    d.device->StoreGpuTime(0, 0.004);
    d.device->StoreGpuTime(1, 0.001);
    timing->PresentedFrame(1000000, 1021000);
    // Slot 0 keeps its 0.004 from before, so with slot 1 at zero the second frame comes to 4.0.
    d.device->StoreGpuTime(1, 0.0);
    timing->PresentedFrame(1100000, 1115000);
    timing->CaptureFrameTimings();
    // Must be fatal, as the two lines below index both records; the newest comes first.
    ASSERT_EQ(timing->GetCapturedCount(), 2u);
    const FrameTiming& newest = timing->GetCaptured()[0];
    const FrameTiming& oldest = timing->GetCaptured()[1];
    // The first frame runs from its own present start; later ones from the
    // end of the present before.
    EXPECT_DOUBLE_EQ(oldest.cpuFrameTime, 2.1);
    // There are 10000 ticks to a millisecond: 94000 ticks make 9.4, and the first frame's 21000
    // make 2.1.
    EXPECT_DOUBLE_EQ(newest.cpuFrameTime, (1115000.0 - 1021000.0) / 10000.0);
    EXPECT_EQ(oldest.cpuTimePresentCalled, 1000000u);
    EXPECT_EQ(oldest.cpuTimeFrameComplete, 1021000u);
    EXPECT_DOUBLE_EQ(oldest.gpuFrameTime, 5.0);
    EXPECT_DOUBLE_EQ(newest.gpuFrameTime, 4.0);
    EXPECT_FLOAT_EQ(newest.widthScale, 0.5f);
    EXPECT_FLOAT_EQ(newest.heightScale, 0.75f);
    EXPECT_EQ(newest.syncInterval, 2u);

    // Without a host function for the refresh rate the answer is 60; once one is set, its value is
    // used at the next call.
    EXPECT_EQ(timing->GetVSyncsPerSecond(), 60u);
    metal::HostFunctions host = metal::GetMetalHostFunctions();
    host.primaryDisplayRefreshRate = [] { return 120; };
    metal::SetMetalHostFunctions(host);
    EXPECT_EQ(timing->GetVSyncsPerSecond(), 120u);
    host.primaryDisplayRefreshRate = nullptr;
    metal::SetMetalHostFunctions(host);
}
} // namespace PluginInterfaceMetalTestsFile
