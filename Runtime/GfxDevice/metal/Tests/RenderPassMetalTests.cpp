// Render targets and lazy passes on the Metal device: clears and poison
// pixels per load and store action read back from our Metal layer, pending
// clears, setting the same targets again, discards while a pass is open,
// multisample resolve, depth-only passes and the store-action tables.
#include "Runtime/GfxDevice/metal/RenderPassMetal.h"

#include "Runtime/GfxDevice/RenderPass.h"
#include "Runtime/GfxDevice/metal/GpuProgramMetal.h"
#include "Runtime/GfxDevice/metal/MetalContext.h"
#include "Runtime/GfxDevice/metal/RenderSurfacesMetal.h"
#include "Runtime/GfxDevice/metal/Tests/MetalTestSurfaces.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace RenderPassMetalTestsFile
{
using metaltestsurfaces::SurfaceDevice;
// The four bytes read back, in RGBA order, from a pixel whose contents a pass was told it need not
// keep. A don't care action leaves the content undefined in Metal, so a fixed pattern turns a lost
// pixel into something a test can compare.
const std::vector<uint8_t> kPoison = {0xDE, 0xAD, 0xBE, 0xEF};
const std::vector<uint8_t> kRed = {0xFF, 0x00, 0x00, 0xFF};
// Four bytes that differ from each other and from red, poison and zero, so finding them after a
// pass shows that the old contents were really loaded and stored.
const std::vector<uint8_t> kPrefill = {0x11, 0x22, 0x33, 0x44};

// Fills level 0 from the CPU, before any pass uses the texture. It assumes four bytes per pixel:
// an 8x8 target takes 256 bytes at 32 bytes per row. Another format would need another size and
// row pitch.
void Prefill(mtl::Texture& t)
{
    std::vector<uint8_t> bytes(size_t(t.width()) * size_t(t.height()) * 4);
    for (size_t i = 0; i < bytes.size(); i += 4)
        std::memcpy(&bytes[i], kPrefill.data(), 4);
    t.ReplaceRegion(mtl::Region::Make2D(0, 0, uint32_t(t.width()), uint32_t(t.height())), 0, bytes.data(), size_t(t.width()) * 4);
}

// One row of the table: how the pass starts, how it ends, and the pixel that must then be in the
// texture.
struct ActionCase
{
    const char* name;
    bool clear;     // a device clear of the colour before the pass
    uint8_t load;   // the setup's load action
    uint8_t store;  // the setup's store action
    std::vector<uint8_t> expected;
};

class LoadStoreActions : public testing::TestWithParam<ActionCase>
{
};

// Each case prefills the target, runs one pass without draws and reads a pixel back. The target is
// prefilled even when it is cleared, so a clear that did not run would show the prefill instead of
// red.
TEST_P(LoadStoreActions, LeaveTheirPixelsInTheTarget)
{
    const ActionCase& c = GetParam();
    SurfaceDevice d;
    RenderSurfaceMetal* color = d.Color(8, 8);
    ASSERT_NE(color->texture, nullptr);
    Prefill(*color->texture);
    d.device->SetRenderTargetsImpl(SurfaceDevice::Setup(color, nullptr, c.load, c.store));
    // Setting targets opens no pass by itself. A device clear leaves work pending that Run carries
    // out, but without one the pass has to be opened by hand, or the load and store actions would
    // not be applied and the prefill would simply remain.
    if (c.clear)
        d.device->Clear(kGfxClearColor, ColorRGBAf(1, 0, 0, 1), 1.0f, 0);
    else
        metal::PrepareRenderTargetIfNeeded(*d.device);
    d.Run();
    // The two coordinates differ, so the pixel is not on the diagonal and a swap of x and y in the
    // readback would pick another one.
    EXPECT_EQ(SurfaceDevice::Pixel(*color->texture, 3, 5), c.expected) << c.name;
}

// The first two cases ask for a load, yet expect the device clear to win over it. The second loses
// the red again at the store, so poison there comes from the end of the pass, while in the fourth
// case it comes from the start. The names are built from the index because the case texts hold
// spaces and an apostrophe, which gtest does not accept in test names.
INSTANTIATE_TEST_SUITE_P(
    Actions, LoadStoreActions,
    testing::Values(ActionCase{"clear then store", true, kGfxRTLoadActionLoad, kGfxRTStoreActionStore, kRed},
                    ActionCase{"clear then don't care", true, kGfxRTLoadActionLoad, kGfxRTStoreActionDontCare, kPoison},
                    ActionCase{"load then store", false, kGfxRTLoadActionLoad, kGfxRTStoreActionStore, kPrefill},
                    ActionCase{"don't care load then store", false, kGfxRTLoadActionDontCare, kGfxRTStoreActionStore, kPoison},
                    ActionCase{"load action clear", false, kGfxRTLoadActionClear, kGfxRTStoreActionStore, {0, 0, 0, 0}}),
    [](const testing::TestParamInfo<ActionCase>& info) { return "Case" + std::to_string(info.index); });

// A clear is only recorded when it is asked for, and it becomes the load action of the next pass.
// If the frame ends with no draw, that pass must still be opened and closed, or the clear would be
// lost.
TEST(RenderPassMetal, AClearWithNoDrawsStillClearsWhenThePassEnds)
{
    SurfaceDevice d;
    RenderSurfaceMetal* color = d.Color(4, 4);
    Prefill(*color->texture);
    d.device->SetRenderTargetsImpl(SurfaceDevice::Setup(color, nullptr));
    d.device->Clear(kGfxClearColor, ColorRGBAf(1, 0, 0, 1), 1.0f, 0);
    EXPECT_EQ(d.device->GetContext().GetRenderEncoder(), nullptr) << "setting targets and clearing open no pass";
    EXPECT_TRUE(d.device->GetContext().IsClearPending());
    // The pending flag has to drop here as well as the pixel turning red. A flag left set would
    // clear the target a second time in the next pass.
    d.Run();
    EXPECT_FALSE(d.device->GetContext().IsClearPending());
    EXPECT_EQ(SurfaceDevice::Pixel(*color->texture, 0, 0), kRed);
}

// Covers both sides of setting equal targets: with a pass open the call must change nothing, since
// a new encoder would store and load the targets for no gain; with no pass open and a clear
// waiting, the call must open one.
TEST(RenderPassMetal, SettingTheSameTargetsAgainKeepsThePassAndRunsAPendingClear)
{
    SurfaceDevice d;
    RenderSurfaceMetal* color = d.Color(4, 4);
    const GfxRenderTargetSetup setup = SurfaceDevice::Setup(color, nullptr);
    d.device->SetRenderTargetsImpl(setup);
    metal::PrepareRenderTargetIfNeeded(*d.device);
    const auto encoder = d.device->GetContext().GetRenderEncoder();
    ASSERT_NE(encoder, nullptr);
    d.device->SetRenderTargetsImpl(setup);
    EXPECT_EQ(d.device->GetContext().GetRenderEncoder(), encoder) << "no new pass for the same targets";

    // Between passes, a pending clear runs when the same targets are set.
    d.Run();
    // The first call makes the targets current again after Run has ended the pass. The clear is
    // then put straight into the context, without the device's Clear, so that the second call
    // finds equal targets with a clear pending and opens the encoder itself.
    d.device->SetRenderTargetsImpl(setup);
    d.device->GetContext().SetClearStateForCurrentRTSetup(kGfxClearColor, ColorRGBAf(1, 0, 0, 1), 1.0f, 0);
    d.device->SetRenderTargetsImpl(setup);
    EXPECT_NE(d.device->GetContext().GetRenderEncoder(), nullptr);
    d.Run();
    EXPECT_EQ(SurfaceDevice::Pixel(*color->texture, 1, 1), kRed);
}

// The clear makes the target red inside the open pass, and the discard then drops that result.
// Poison at the end proves that the store action was changed after the encoder had been created.
TEST(RenderPassMetal, ADiscardWhileThePassIsOpenBecomesDontCare)
{
    SurfaceDevice d;
    // The test depends on this capability: only with deferred store actions can an encoder still
    // be told at its end what to store. Without it the action is fixed in the descriptor when the
    // pass opens.
    ASSERT_TRUE(metal::g_MetalCaps.deferredStoreActions);
    RenderSurfaceMetal* color = d.Color(4, 4);
    d.device->SetRenderTargetsImpl(SurfaceDevice::Setup(color, nullptr));
    d.device->Clear(kGfxClearColor, ColorRGBAf(1, 0, 0, 1), 1.0f, 0);
    metal::PrepareRenderTargetIfNeeded(*d.device);
    ASSERT_NE(d.device->GetContext().GetRenderEncoder(), nullptr);
    RenderSurfaceHandle handle(color);
    d.device->DiscardContents(handle);
    // Setting the same targets again keeps the discard.
    d.device->SetRenderTargetsImpl(SurfaceDevice::Setup(color, nullptr));
    d.Run();
    EXPECT_EQ(SurfaceDevice::Pixel(*color->texture, 2, 2), kPoison);
    EXPECT_EQ(color->contentsState, 1) << "the pass left nothing";
}

// A surface made with four samples owns two textures, one multisampled and one with a single
// sample. The resolve store action writes the second and does not keep the first, which is why the
// pixel is read from the resolve texture.
TEST(RenderPassMetal, AMultisampledTargetIsResolvedIntoItsResolveTexture)
{
    SurfaceDevice d;
    RenderSurfaceMetal* color = d.Color(4, 4, 4);
    ASSERT_NE(color->resolveTexture, nullptr);
    EXPECT_EQ(color->texture->desc.sampleCount, 4);
    EXPECT_EQ(color->resolveTexture->desc.sampleCount, 1);
    d.device->SetRenderTargetsImpl(SurfaceDevice::Setup(color, nullptr, kGfxRTLoadActionLoad, kGfxRTStoreActionResolve));
    d.device->Clear(kGfxClearColor, ColorRGBAf(1, 0, 0, 1), 1.0f, 0);
    d.Run();
    EXPECT_EQ(SurfaceDevice::Pixel(*color->resolveTexture, 3, 3), kRed);
    EXPECT_EQ(color->contentsState, 2) << "only the resolve holds the contents";
}

TEST(RenderPassMetal, UseResolvedBufferWithoutStoreAndResolveRendersIntoTheResolveTexture)
{
    // Both capabilities are switched off for this device, so a pass can neither keep the samples
    // together with a resolve nor choose its store action late.
    SurfaceDevice d([](metal::MetalCaps& caps) {
        caps.storeAndResolve = false;
        caps.deferredStoreActions = false;
    });
    RenderSurfaceMetal* color = d.Color(4, 4, 4);
    // With this flag and no store-and-resolve, the pass draws straight into the single-sample
    // texture. There is then nothing left to resolve: the attachment has no resolve texture and
    // its action is a plain store, although the setup asked for a resolve.
    d.device->SetSurfaceFlags(RenderSurfaceHandle(color), 0x4);
    d.device->SetRenderTargetsImpl(SurfaceDevice::Setup(color, nullptr, kGfxRTLoadActionLoad, kGfxRTStoreActionResolve));
    metal::PrepareRenderTargetIfNeeded(*d.device);
    const auto& descriptor = d.device->GetContext().GetRenderPassDescriptor();
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(descriptor->colorAttachments[0].texture, color->resolveTexture);
    EXPECT_EQ(descriptor->colorAttachments[0].resolveTexture, nullptr);
    EXPECT_EQ(descriptor->colorAttachments[0].storeAction, mtl::kStoreActionStore);
    // The format description must follow the texture that is really attached and not the four
    // samples the surface was made with, because Metal requires a pipeline's sample count to match
    // its pass.
    EXPECT_EQ(metal::GetRTFormatDesc(d.device->GetContext().GetDeviceState().currentRTFormatIndex).sampleCount, 1);
    d.Run();
}

// With no colour surface to take them from, the size and sample count must come from the depth
// surface. The viewport and the format index are already right after the targets are set, before
// any pass is open.
TEST(RenderPassMetal, ADepthOnlyPassTakesItsSizeAndSamplesFromTheDepthSurface)
{
    SurfaceDevice d;
    RenderSurfaceMetal* depth = d.Depth(16, 8, 2);
    ASSERT_NE(depth->texture, nullptr);
    d.device->SetRenderTargetsImpl(SurfaceDevice::Setup(nullptr, depth));
    const DeviceStateMetal& state = d.device->GetContext().GetDeviceState();
    EXPECT_EQ(state.viewport[2], 16);
    EXPECT_EQ(state.viewport[3], 8);
    const metal::RTFormatDesc desc = metal::GetRTFormatDesc(state.currentRTFormatIndex);
    EXPECT_EQ(desc.colorCount, 0);
    EXPECT_EQ(desc.sampleCount, 2);
    EXPECT_EQ(desc.depthFormat, depth->texture->pixelFormat());
    d.device->Clear(kGfxClearDepth, ColorRGBAf(0, 0, 0, 0), 0.25f, 0);
    metal::PrepareRenderTargetIfNeeded(*d.device);
    const auto& descriptor = d.device->GetContext().GetRenderPassDescriptor();
    ASSERT_NE(descriptor, nullptr);
    // Every colour slot has to be empty, since a texture left over from an earlier setup would
    // make this more than a depth-only pass.
    for (const auto& a : descriptor->colorAttachments)
        EXPECT_EQ(a.texture, nullptr);
    EXPECT_EQ(descriptor->depthAttachment.texture, depth->texture);
    EXPECT_EQ(descriptor->depthAttachment.loadAction, mtl::kLoadActionClear);
    // The device uses a reversed depth range, so the clear value is turned round on its way into
    // the descriptor: 1 - 0.25 = 0.75.
    EXPECT_DOUBLE_EQ(descriptor->depthAttachment.clearDepth, 0.75);
    d.Run();
}

TEST(RenderPassMetal, CubeFacesAndMipLevelsAreClamped)
{
    SurfaceDevice d;
    RenderSurfaceMetal* cube = d.Color(8, 8, 1, kFormatRGBA8_UNorm, kSurfaceCreateMipmap, kTexDimCUBE);
    ASSERT_NE(cube->texture, nullptr);
    // An 8x8 face has the levels 8, 4, 2 and 1, so the valid mips are 0 to 3.
    ASSERT_EQ(cube->texture->levelCount(), 4);
    struct Case { int mip, face, slice, level, expectedSlice; };
    // Mip 9 is clamped to level 3 and face 7 to slice 5, the last of the six faces; mip -2 and
    // face -1 both become 0. An index outside these ranges would name a part of the texture that
    // does not exist.
    const Case cases[] = {{0, 3, 0, 0, 3}, {9, 7, 0, 3, 5}, {-2, -1, 0, 0, 0}};
    for (const Case& c : cases)
    {
        mtl::RenderPassColorAttachmentDescriptor a;
        metal::FillMipSlicePlane(a, *cube, c.mip, c.face, c.slice, cube->texture.get());
        EXPECT_EQ(a.level, c.level) << c.mip;
        EXPECT_EQ(a.slice, c.expectedSlice) << c.face;
    }
    // In a 3D texture the requested slice selects a depth plane, and the array slice stays 0. Here
    // slice 2 of four gives plane 2, and the face of -1 has no effect on it.
    RenderSurfaceMetal* volume = d.Color(4, 4, 1, kFormatRGBA8_UNorm, 0, kTexDim3D, 4);
    mtl::RenderPassColorAttachmentDescriptor a;
    metal::FillMipSlicePlane(a, *volume, 0, -1, 2, volume->texture.get());
    EXPECT_EQ(a.depthPlane, 2);
    EXPECT_EQ(a.slice, 0);
}

TEST(RenderPassMetal, StoreActionTables)
{
    metaltestrig::MetalHostRig rig;
    struct Case { bool storeAndResolve; uint8_t action; uint32_t flags; bool resolve; uint32_t expected; };
    // Without a resolve, actions 0 and 1 both store, while 3 and the out-of-range 9 drop the
    // contents. With a resolve, the resolve happens whatever the action, and the action only
    // decides whether the samples are kept too: 0 keeps them, 3 does not. If the device cannot do
    // both at once, action 2 falls back to the resolve alone.
    const Case cases[] = {
        {true, 0, 0, false, mtl::kStoreActionStore},
        {true, 1, 0, false, mtl::kStoreActionStore},
        {true, 3, 0, false, mtl::kStoreActionDontCare},
        {true, 9, 0, false, mtl::kStoreActionDontCare},
        {true, 1, 0, true, mtl::kStoreActionMultisampleResolve},
        {true, 2, 0, true, mtl::kStoreActionStoreAndMultisampleResolve},
        {false, 2, 0, true, mtl::kStoreActionMultisampleResolve},
        {true, 0, 0, true, mtl::kStoreActionStoreAndMultisampleResolve},
        {true, 3, 0, true, mtl::kStoreActionMultisampleResolve},
        // Use-resolved-buffer without store-and-resolve: stored.
        {false, 3, 0x4, false, mtl::kStoreActionStore},
    };
    for (const Case& c : cases)
    {
        // The capability is a global read by the function under test, so it must be set before
        // each call; otherwise a row would run with the setting of the row before it.
        metal::g_MetalCaps.storeAndResolve = c.storeAndResolve;
        EXPECT_EQ(metal::ColorStoreAction(c.action, c.flags, mtl::kStorageShared, c.resolve, false), c.expected)
            << int(c.action) << " resolve " << c.resolve << " s&r " << c.storeAndResolve;
    }
    // Depth has a capability of its own for resolving, so both are switched on before the resolve
    // rows. In the last two rows no resolve is asked for, and action 2 is then just a store.
    metal::g_MetalCaps.depthMultisampleResolve = true;
    metal::g_MetalCaps.storeAndResolve = true;
    EXPECT_EQ(metal::DepthStoreAction(0, mtl::kStorageShared, true), mtl::kStoreActionStoreAndMultisampleResolve);
    EXPECT_EQ(metal::DepthStoreAction(3, mtl::kStorageShared, true), mtl::kStoreActionMultisampleResolve);
    EXPECT_EQ(metal::DepthStoreAction(2, mtl::kStorageShared, false), mtl::kStoreActionStore);
    EXPECT_EQ(metal::DepthStoreAction(3, mtl::kStorageShared, false), mtl::kStoreActionDontCare);
}

// Two sub-passes share one set of attachments. The pass is begun, stepped once and ended, and
// after each step the remap tells shaders which colour slot stands behind their outputs and
// inputs.
TEST(RenderPassMetal, ANativePassBindsItsAttachmentsAndSetsTheRemapOfEachSubPass)
{
    SurfaceDevice d;
    RenderSurfaceMetal* first = d.Color(4, 4);
    RenderSurfaceMetal* depth = d.Depth(4, 4);
    RenderSurfaceMetal* second = d.Color(4, 4);
    RenderPassSetup pass;
    pass.attachments.resize_initialized(3);
    pass.attachments[0].surface = RenderSurfaceHandle(first);
    pass.attachments[0].loadAction = kGfxRTLoadActionClear;
    pass.attachments[0].SetClearColor(ColorRGBAf(1, 0, 0, 1));
    pass.attachments[1].surface = RenderSurfaceHandle(depth);
    pass.attachments[1].SetClearDepthStencil(0.25f, 3);
    pass.attachments[2].surface = RenderSurfaceHandle(second);
    // The depth attachment is an index into the attachment list, as are the colours and inputs of
    // the sub-passes. It takes no colour slot, so attachment 2 becomes colour 1.
    pass.depthAttachment = 1;
    pass.subPasses.resize_initialized(2);
    pass.subPasses[0].colors.push_back(0);
    pass.subPasses[0].colors.push_back(2);
    pass.subPasses[1].colors.push_back(2);
    pass.subPasses[1].inputs.push_back(0);
    pass.subPasses[1].inputs.push_back(1); // the depth attachment read as input
    d.device->BeginRenderPass(pass);
    ASSERT_EQ(d.device->GetCurrentSubPass(), 0);
    metal::PrepareRenderTargetIfNeeded(*d.device); // as the first draw does
    const DeviceStateMetal& state = d.device->GetContext().GetDeviceState();
    EXPECT_EQ(state.renderTargetSetup.colorCount, 2u);
    EXPECT_EQ(state.renderTargetSetup.color[1].object, second);
    EXPECT_EQ(state.renderTargetSetup.depth.object, depth);
    // The clear depth is kept here as it was given, 0.25, and not in the reversed form that a pass
    // descriptor receives.
    EXPECT_FLOAT_EQ(metal::g_ZeltoFBODepthClear.depth, 0.25f);
    EXPECT_EQ(metal::g_ZeltoFBODepthClear.stencil, 3u);
    // Outputs 0 and 2 are colours 0 and 1; no inputs.
    EXPECT_EQ(state.subPassRemap[0], 0x7654321076543210ull);
    // The remap holds one hex digit per slot, lowest first, with outputs in the upper half and
    // inputs in the lower. The second sub-pass has 0x76543211 above, so output 0 goes to colour 1.
    // Below it has 0x76543260: input 0 reads colour 0, and the depth input gets 7 - 1 = 6. Unused
    // slots keep their own index.
    d.device->NextSubPass();
    // Output 2 is colour 1; input 0 stays, the depth input is computed from 7.
    EXPECT_EQ(state.subPassRemap[0], 0x7654321176543260ull);
    // Ending the pass must put the remap back, or later passes without sub-passes would inherit
    // the slots of the last one.
    d.device->EndRenderPass();
    EXPECT_EQ(state.subPassRemap[0], kMetalNoRemap);
    d.Run();
    EXPECT_EQ(SurfaceDevice::Pixel(*first->texture, 0, 0), kRed) << "the clear load action and colour of the first attachment";
}

TEST(RenderPassMetal, AResolveCopiesTheResolvedContentsAndMipsAreGeneratedFromLevelZero)
{
    SurfaceDevice d;
    RenderSurfaceMetal* msaa = d.Color(4, 4, 4);
    RenderSurfaceMetal* destination = d.Color(4, 4);
    RenderSurfaceMetal* mipped = d.Color(4, 4, 1, kFormatRGBA8_UNorm, kSurfaceCreateMipmap);
    ASSERT_EQ(mipped->texture->levelCount(), 3);
    d.device->SetRenderTargetsImpl(SurfaceDevice::Setup(msaa, nullptr, kGfxRTLoadActionLoad, kGfxRTStoreActionResolve));
    d.device->Clear(kGfxClearColor, ColorRGBAf(1, 0, 0, 1), 1.0f, 0);
    // The clear of the multisampled target is still pending at this point, so the resolve has to
    // let it run first, or the destination would get contents from before the clear.
    d.device->ResolveColorSurface(RenderSurfaceHandle(msaa), RenderSurfaceHandle(destination));
    d.device->SetRenderTargetsImpl(SurfaceDevice::Setup(mipped, nullptr));
    d.device->Clear(kGfxClearColor, ColorRGBAf(1, 0, 0, 1), 1.0f, 0);
    // Only level 0 was cleared. The levels are 4, 2 and 1 pixels wide, so red in the single pixel
    // of level 2 can only have come through the filtering, which again needs the pending clear to
    // run first.
    d.device->GenerateRenderSurfaceMips(mipped);
    d.Run();
    EXPECT_EQ(SurfaceDevice::Pixel(*destination->texture, 3, 3), kRed);
    EXPECT_EQ(SurfaceDevice::Pixel(*mipped->texture, 0, 0, 2), kRed) << "the last level filtered from the first";
}

TEST(RenderPassMetal, NativeTexturesAreRegisteredNamedAndUnregistered)
{
    SurfaceDevice d;
    mtl::TextureDescriptor desc = mtl::TextureDescriptor::Texture2D(mtl::kPixelFormatRGBA8Unorm, 4, 4, false);
    desc.storage = mtl::kStorageShared;
    std::shared_ptr<mtl::Texture> native = d.rig.device->NewTexture(desc);
    const TextureID id = d.device->CreateTextureID();
    // The texture is passed as a bare pointer in an integer, while the shared pointer held by the
    // test keeps it alive until the end.
    d.device->RegisterNativeTexture(id, reinterpret_cast<intptr_t>(native.get()), kTexDim2D);
    EXPECT_EQ(d.device->GetNativeTexturePointer(id), native.get());
    d.device->SetTextureName(id, "Camera");
    EXPECT_EQ(native->label, "Camera");
    // Unregistering only breaks the link from the ID to the texture. The ID itself was created
    // separately and is given back by its own call below.
    d.device->UnregisterNativeTexture(id);
    EXPECT_EQ(d.device->GetNativeTexturePointer(id), nullptr);
    d.device->FreeTextureID(id);
}

TEST(RenderPassMetal, FormatDescriptionsKeepTheirIndex)
{
    metal::RTFormatDesc a = metal::MakeRTFormatDesc();
    a.colorCount = 1;
    a.colorFormats[0] = 80;
    a.sampleCount = 1;
    // The copy differs in the sample count alone, which must be enough for an index of its own.
    // Asking for the first description again must give the old index, since device state stores
    // the index in place of the description.
    metal::RTFormatDesc b = a;
    b.sampleCount = 4;
    const uint16_t ia = metal::QueryRTFormatDescIndex(a);
    const uint16_t ib = metal::QueryRTFormatDescIndex(b);
    EXPECT_NE(ia, ib);
    EXPECT_NE(ia, 0);
    EXPECT_EQ(metal::QueryRTFormatDescIndex(a), ia);
    EXPECT_EQ(metal::GetRTFormatDesc(ib).sampleCount, 4);
    // The value fits in 16 bits but has not been handed out, so the lookup must fall back instead
    // of reading past the stored descriptions.
    EXPECT_EQ(metal::GetRTFormatDesc(60000).colorCount, 0) << "an unknown index is the empty description";
}
} // namespace RenderPassMetalTestsFile
