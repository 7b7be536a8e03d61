// Metal render surfaces through the device: heaps of dynamically scaled
// surfaces, stencil views, aliases, the aliasing and blitting resolves,
// depth resolves, dummy surfaces, and the back buffer of a frame (frame
// start, the drawable taken by the first pass, scissor on an open pass),
// with pixels read back from our Metal layer.
#include "Runtime/GfxDevice/metal/RenderSurfacesMetal.h"

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/metal/ExternalSurfacesMTL.h"
#include "Runtime/GfxDevice/metal/MetalContext.h"
#include "Runtime/GfxDevice/metal/RenderPassMetal.h"
#include "Runtime/GfxDevice/metal/TexturesMetal.h"
#include "Runtime/GfxDevice/metal/Tests/MetalTestSurfaces.h"
#include "Runtime/Graphics/Format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace RenderSurfacesMetalTestsFile
{
using metaltestsurfaces::SurfaceDevice;
// One pixel of a four-byte RGBA format, in memory order. Tests compare it with a whole pixel read
// back, so it fits 8-bit-per-channel targets only.
const std::vector<uint8_t> kRed = {0xFF, 0x00, 0x00, 0xFF};
// Red in the display's blue-first pixel format.
const std::vector<uint8_t> kRedBGRA = {0x00, 0x00, 0xFF, 0xFF};
// Four different bytes that match neither red nor a zero clear, so a texel that nothing has
// written since the fill can be told apart from one a pass has drawn.
const std::vector<uint8_t> kPrefill = {0x11, 0x22, 0x33, 0x44};

// Builds the whole image on the CPU by repeating one pixel, then uploads it to mip level 0 in a
// single call. The pixel's length must equal the texture's bytes per texel, because both the
// buffer size and the row stride come from it.
void Fill(mtl::Texture& t, const std::vector<uint8_t>& pixel)
{
    std::vector<uint8_t> bytes(size_t(t.width()) * size_t(t.height()) * pixel.size());
    for (size_t i = 0; i < bytes.size(); i += pixel.size())
        std::memcpy(&bytes[i], pixel.data(), pixel.size());
    // The last argument is the byte length of a row: a 4 x 4 texture with a four-byte pixel gives
    // a stride of 16 and a buffer of 64 bytes.
    t.ReplaceRegion(mtl::Region::Make2D(0, 0, uint32_t(t.width()), uint32_t(t.height())), 0, bytes.data(), size_t(t.width()) * pixel.size());
}

// A surface with a texture id of its own (freed with the fixture).
struct IdSurfaces
{
    // Keeps a reference, so the SurfaceDevice must be declared before this object in a test.
    // Locals are destroyed in reverse order, and the destructor here still needs the device.
    explicit IdSurfaces(SurfaceDevice& device) : d(device) {}
    // Its surfaces go (deleting their ids' registrations) before the ids.
    ~IdSurfaces()
    {
        // Surfaces go in the order they were kept. Each gives up its platform objects before its
        // record is freed. A test may already have destroyed a surface's platform side, as the
        // alias test does, so that call has to work a second time on the same surface.
        for (RenderSurfaceBase* s : surfaces)
        {
            d.device->DestroyRenderSurfacePlatform(s);
            d.device->DeallocRenderSurface(s);
        }
        for (TextureID id : ids)
            d.device->FreeTextureID(id);
    }
    // Takes over the freeing of a surface and hands back the same pointer, so a creating call can
    // be wrapped in it. Keep a surface once: a second entry would free its record twice.
    RenderSurfaceBase* Keep(RenderSurfaceBase* s)
    {
        surfaces.push_back(s);
        return s;
    }
    // The id is stored as soon as it is made, so it is freed even when an ASSERT leaves the test
    // early. Ids without a surface of their own, such as those for stencil views, come from here
    // too.
    TextureID NewId()
    {
        ids.push_back(d.device->CreateTextureID());
        return ids.back();
    }
    // The id is set before the platform call, which gets no id argument and registers the texture
    // under the one in the surface. With more than one sample the surface also gets a resolve
    // texture, which the alias and resolve tests rely on.
    RenderSurfaceMetal* Color(int w, int h, int samples = 1, uint32_t flags = 0)
    {
        auto* s = static_cast<RenderSurfaceMetal*>(d.device->AllocRenderSurface(true));
        SurfaceDevice::Fill(*s, w, h, samples, flags, kTexDim2D, 1);
        s->textureID = NewId();
        d.device->CreateColorRenderSurfacePlatform(s, kFormatRGBA8_UNorm);
        Keep(s);
        return s;
    }
    // As for a colour surface, the id has to be in place before the platform call. The sample
    // count is fixed at one; tests that need multisampled depth use the device fixture's own
    // helper.
    RenderSurfaceMetal* Depth(int w, int h, DepthBufferFormat format = kDepthFormatMin24bits_Stencil, uint32_t flags = 0)
    {
        auto* s = static_cast<RenderSurfaceMetal*>(d.device->AllocRenderSurface(false));
        SurfaceDevice::Fill(*s, w, h, 1, flags, kTexDim2D, 1);
        s->textureID = NewId();
        d.device->CreateDepthRenderSurfacePlatform(s, format);
        Keep(s);
        return s;
    }
    // Looks the id up at the device's current resource version. Null means nothing is registered,
    // which is how the tests see that a view or an alias has gone.
    std::shared_ptr<mtl::Texture> Registered(TextureID id) { return TexturesMetal::QueryMetalTexture(id, d.device->GetResourceVersion()); }
    SurfaceDevice& d;
    // Can be longer than the surface list, because stencil views and failed creations take ids
    // without adding a surface.
    std::vector<TextureID> ids;
    std::vector<RenderSurfaceBase*> surfaces;
};

// Turns on the dynamic resolution capability for one scope. Declare it after the device, so that
// its destructor resets the scale while the device still exists.
struct DynamicResolution
{
    // Member initialisers run before the constructor body, so this reads the old value before the
    // body overwrites it.
    bool previous = GetGraphicsCaps().hasDynamicResolution;
    DynamicResolution() { GetGraphicsCaps().hasDynamicResolution = true; }
    ~DynamicResolution()
    {
        // Both the capability and the scale are global state. Left changed, they would carry over
        // into the next test of the same process.
        GetGraphicsCaps().hasDynamicResolution = previous;
        metal::ResetDynamicResolutionScale();
    }
};

// Takes one surface through full size, half size, full size again and then a size beyond its heap,
// checking at each step whether the texture comes from the heap or from the device.
TEST(RenderSurfacesMetal, ADynamicallyScaledSurfaceReusesItsOwnHeapAcrossResizes)
{
    SurfaceDevice d;
    ASSERT_TRUE(metal::g_MetalCaps.heaps);
    DynamicResolution scaling;
    RenderSurfaceMetal* s = d.Color(16, 8, 1, kFormatRGBA8_UNorm, kSurfaceCreateDynamicallyScalable);
    ASSERT_NE(s->texture, nullptr);
    ASSERT_NE(s->heap.heap, nullptr);
    EXPECT_EQ(s->texture->heap(), s->heap.heap);
    EXPECT_EQ(s->heap.heap->size(), d.rig.device->HeapTextureSize(s->texture->desc)) << "exactly one texture's size";
    // The old texture may still be used by work in flight: its memory is
    // aliasable, so the smaller and then the first size fit again.
    const std::shared_ptr<mtl::Texture> first = s->texture;
    // The scale applies to the surface's unscaled width, not to the last result: 16 x 0.5 gives 8
    // here, and the later scale of 1.0 gives 16 again rather than 8.
    d.device->ResizeRenderSurface(s, 0.5f, 0.5f);
    // The old texture is still held by the test, so its address cannot be reused and the pointer
    // comparison really proves that a new object was made.
    ASSERT_NE(s->texture, first);
    EXPECT_EQ(s->texture->width(), 8);
    EXPECT_EQ(s->texture->heap(), s->heap.heap);
    const std::shared_ptr<mtl::Texture> half = s->texture;
    // Two earlier textures are still alive at this point, and the heap has room for just one of
    // full size. The allocation fits only because their memory may be aliased.
    d.device->ResizeRenderSurface(s, 1.0f, 1.0f);
    EXPECT_EQ(s->texture->width(), 16);
    EXPECT_EQ(s->texture->heap(), s->heap.heap);
    // Larger than the heap: made on the device.
    s->width = 32;
    // At 32 x 8 the texture needs about twice the memory the heap was sized for with 16 x 8, so
    // the heap cannot supply it and the texture's heap is null.
    d.device->ResizeRenderSurface(s, 1.0f, 1.0f);
    EXPECT_EQ(s->texture->width(), 32);
    EXPECT_EQ(s->texture->heap(), nullptr);
    // A surface that is not scaled has no heap.
    RenderSurfaceMetal* plain = d.Color(16, 8);
    EXPECT_EQ(plain->heap.heap, nullptr);
    EXPECT_EQ(plain->texture->heap(), nullptr);
}

// Covers two separate reasons for having no heap: a device without heap support, where the surface
// still gets an ordinary texture, and a storage mode that a heap cannot back.
TEST(RenderSurfacesMetal, HeapsNeedHeapSupportAndAStorageWithMemory)
{
    SurfaceDevice d([](metal::MetalCaps& caps) { caps.heaps = false; });
    RenderSurfaceMetal* s = d.Color(8, 8, 1, kFormatRGBA8_UNorm, kSurfaceCreateDynamicallyScalable);
    ASSERT_NE(s->texture, nullptr);
    EXPECT_EQ(s->heap.heap, nullptr);
    // Support is switched back on so that the results below depend on the storage mode alone.
    metal::g_MetalCaps.heaps = true;
    MetalHeapTexture memoryless;
    mtl::TextureDescriptor desc = mtl::TextureDescriptor::Texture2D(mtl::kPixelFormatRGBA8Unorm, 4, 4, false);
    // Memoryless textures have no backing memory of their own, so there is nothing for a heap to
    // reserve and initialising must report failure.
    desc.storage = mtl::kStorageMemoryless;
    EXPECT_FALSE(memoryless.InitializeWithDescriptor(desc));
    desc.storage = mtl::kStoragePrivate;
    // The same object is used again on purpose: a refused initialisation must leave it able to
    // accept a valid descriptor.
    EXPECT_TRUE(memoryless.InitializeWithDescriptor(desc));
}

// Follows a stencil view through creation, a resize of its depth surface and destruction, looking
// at it through its texture id as a shader binding would.
TEST(RenderSurfacesMetal, AStencilViewIsRegisteredUnderItsIdAndFollowsAResize)
{
    SurfaceDevice d;
    IdSurfaces ids(d);
    DynamicResolution scaling;
    RenderSurfaceMetal* depth = ids.Depth(8, 8, kDepthFormatMin24bits_Stencil, kSurfaceCreateDynamicallyScalable);
    const TextureID stencil = ids.NewId();
    ASSERT_NE(d.device->CreateStencilViewPlatform(stencil, depth, kFormatR8_UInt), nullptr);
    std::shared_ptr<mtl::Texture> view = ids.Registered(stencil);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->pixelFormat(), mtl::kPixelFormatX32_Stencil8);
    EXPECT_EQ(view->parentTexture(), depth->texture);
    EXPECT_EQ(depth->stencilTexture, depth->texture) << "the stencil attachment is the depth texture";

    d.device->ResizeRenderSurface(depth, 0.5f, 0.5f);
    // The view has to be looked up again, since the pointer from before the resize refers to the
    // old depth texture. The id stays the same while the object registered under it changes.
    view = ids.Registered(stencil);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->parentTexture(), depth->texture) << "a view over the re-made depth texture";
    EXPECT_EQ(view->width(), 4);

    // Destroying the view must undo both sides of the link, the registration under the id and the
    // id stored in the depth surface. Otherwise a later resize could make the view anew.
    d.device->DestroyStencilViewPlatform(stencil, depth);
    EXPECT_EQ(ids.Registered(stencil), nullptr);
    EXPECT_FALSE(depth->stencilID.IsValid());
}

TEST(RenderSurfacesMetal, StencilViewCases)
{
    SurfaceDevice d;
    IdSurfaces ids(d);
    // No stencil in the depth format, or no id: nothing to make, no failure.
    RenderSurfaceMetal* noStencil = ids.Depth(4, 4, kDepthFormatMin16bits_NoStencil);
    const TextureID id = ids.NewId();
    // A non-null result means no failure, not that a view exists. The lookup that follows is what
    // shows that nothing was registered.
    EXPECT_NE(d.device->CreateStencilViewPlatform(id, noStencil, kFormatR8_UInt), nullptr);
    EXPECT_EQ(ids.Registered(id), nullptr);
    RenderSurfaceMetal* withStencil = ids.Depth(4, 4);
    EXPECT_NE(d.device->CreateStencilViewPlatform(TextureID(), withStencil, kFormatR8_UInt), nullptr);
    EXPECT_FALSE(withStencil->stencilID.IsValid());
    // A dummy or missing surface cannot have one.
    RenderSurfaceMetal* dummy = ids.Depth(4, 4, kDepthFormatMin24bits_Stencil, kSurfaceCreateNeverUsed);
    // The never-used flag leaves the depth surface without a texture, which makes it a dummy. Here
    // the call returns null, unlike the harmless cases above.
    EXPECT_EQ(dummy->texture, nullptr);
    EXPECT_EQ(d.device->CreateStencilViewPlatform(id, dummy, kFormatR8_UInt), nullptr);
    EXPECT_EQ(d.device->CreateStencilViewPlatform(id, nullptr, kFormatR8_UInt), nullptr);
    EXPECT_EQ(ids.Registered(id), nullptr);
}

// Checks sharing in both directions: an alias under a new id takes over the source's textures and
// flags, while a copy under the source's own id keeps some of its fields. Destroying the alias
// then has to leave the source intact.
TEST(RenderSurfacesMetal, AnAliasSharesTheTexturesUnderItsOwnIdAndOutlivesNothing)
{
    SurfaceDevice d;
    IdSurfaces ids(d);
    RenderSurfaceMetal* source = ids.Color(4, 4, 4);
    // Set after creation to a non-zero value, so that flags which were copied can be told from
    // flags that were left at zero.
    source->surfaceFlags = 0x4;
    const TextureID aliasId = ids.NewId();
    auto* alias = static_cast<RenderSurfaceMetal*>(d.device->AliasRenderSurface(aliasId, source));
    ASSERT_NE(alias, nullptr);
    ids.Keep(alias);
    EXPECT_EQ(alias->textureID, aliasId);
    EXPECT_EQ(alias->texture, source->texture);
    EXPECT_EQ(alias->resolveTexture, source->resolveTexture);
    EXPECT_EQ(alias->colorFormat, source->colorFormat);
    EXPECT_EQ(alias->surfaceFlags, 0x4u) << "another id: the source's flags";
    EXPECT_EQ(alias->samples, 4);
    EXPECT_EQ(ids.Registered(aliasId), source->texture);

    // The same id and size: the destination keeps its own flags and format.
    auto* copy = static_cast<RenderSurfaceMetal*>(ids.Keep(d.device->AllocRenderSurface(true)));
    // The id, width and height are matched by hand because they decide which way the copy goes.
    // The flags and the format are then made different from the source's, so that an overwrite
    // would show.
    copy->textureID = source->textureID;
    copy->width = source->width;
    copy->height = source->height;
    copy->surfaceFlags = 0;
    copy->colorFormat = kFormatRGBA16_SFloat;
    d.device->CopyRenderSurfaceDesc(copy, source);
    EXPECT_EQ(copy->surfaceFlags, 0u);
    EXPECT_EQ(copy->colorFormat, kFormatRGBA16_SFloat);
    EXPECT_EQ(copy->texture, source->texture);
    copy->textureID = TextureID(); // destroying the copy must not delete the source's registration

    // Destroying the alias leaves the source and its registration alone.
    d.device->DestroyRenderSurfacePlatform(alias);
    EXPECT_EQ(alias->texture, nullptr);
    EXPECT_EQ(ids.Registered(aliasId), nullptr);
    EXPECT_NE(source->texture, nullptr);
    EXPECT_EQ(ids.Registered(source->textureID), source->texture);
}

// A memoryless multisampled texture loses its samples when the pass ends, so the resolve texture
// is the one place where the result survives. The destination therefore adopts that texture
// instead of receiving a copy.
TEST(RenderSurfacesMetal, AMemorylessSourceIsAliasedByItsResolveDestination)
{
    SurfaceDevice d;
    ASSERT_TRUE(metal::g_MetalCaps.memorylessRenderTextures);
    IdSurfaces ids(d);
    RenderSurfaceMetal* source = ids.Color(4, 4, 4, kSurfaceCreateMemoryless);
    ASSERT_NE(source->texture, nullptr) << "a memoryless target is a render target only";
    ASSERT_EQ(source->texture->storageMode(), mtl::kStorageMemoryless);
    ASSERT_NE(source->resolveTexture, nullptr);
    RenderSurfaceMetal* destination = ids.Color(4, 4);
    // The resolve store action has to be in the setup before the pass opens, because a Metal pass
    // takes its store actions from its descriptor.
    d.device->SetRenderTargetsImpl(SurfaceDevice::Setup(source, nullptr, kGfxRTLoadActionDontCare, kGfxRTStoreActionResolve));
    d.device->Clear(kGfxClearColor, ColorRGBAf(1, 0, 0, 1), 1.0f, 0);
    metal::PrepareRenderTargetIfNeeded(*d.device);
    d.device->ResolveColorSurface(RenderSurfaceHandle(source), RenderSurfaceHandle(destination));
    EXPECT_EQ(destination->texture, source->resolveTexture);
    // The destination's id must move to the adopted texture as well. If only the surface changed,
    // anything sampling by id would still read the old, undrawn texture.
    EXPECT_EQ(ids.Registered(destination->textureID), source->resolveTexture);
    d.Run();
    EXPECT_EQ(SurfaceDevice::Pixel(*destination->texture, 2, 1), kRed);
}

// Contrasts the two ways a colour resolve can go: while the source's pass is open and resolving,
// the destination takes over its resolve texture; after the pass has ended, the pixels are copied
// and the destination keeps its own.
TEST(RenderSurfacesMetal, ASourceThePassResolvesGivesTheDestinationThePasssResolveTexture)
{
    SurfaceDevice d;
    IdSurfaces ids(d);
    RenderSurfaceMetal* source = ids.Color(4, 4, 4);
    RenderSurfaceMetal* destination = ids.Color(4, 4);
    // Gives the destination's original texture known contents, so that reading that one by mistake
    // could not pass for red.
    Fill(*destination->texture, kPrefill);
    d.device->SetRenderTargetsImpl(SurfaceDevice::Setup(source, nullptr, kGfxRTLoadActionDontCare, kGfxRTStoreActionResolve));
    d.device->Clear(kGfxClearColor, ColorRGBAf(1, 0, 0, 1), 1.0f, 0);
    metal::PrepareRenderTargetIfNeeded(*d.device);
    // Holds its own reference to the encoder, so the later comparison shows that the same pass is
    // still open and not a new one in its place.
    const auto encoder = d.device->GetContext().GetRenderEncoder();
    ASSERT_NE(encoder, nullptr);
    EXPECT_TRUE(source->resolvedInPass);
    d.device->ResolveColorSurface(RenderSurfaceHandle(source), RenderSurfaceHandle(destination));
    EXPECT_EQ(d.device->GetContext().GetRenderEncoder(), encoder) << "the pass goes on: it resolves by itself";
    EXPECT_EQ(destination->texture, source->resolveTexture);
    EXPECT_EQ(ids.Registered(destination->textureID), source->resolveTexture);
    d.Run();
    EXPECT_FALSE(source->resolvedInPass) << "only while its pass is open";
    EXPECT_EQ(SurfaceDevice::Pixel(*destination->texture, 3, 3), kRed);

    // Outside a pass the resolve is a copy into the destination's own texture.
    RenderSurfaceMetal* other = ids.Color(4, 4);
    // Remembers the destination's own texture: equal pointers afterwards show that the pixels were
    // copied, while red pixels alone could also come from an adopted texture.
    const std::shared_ptr<mtl::Texture> own = other->texture;
    d.device->ResolveColorSurface(RenderSurfaceHandle(source), RenderSurfaceHandle(other));
    d.Run();
    EXPECT_EQ(other->texture, own);
    EXPECT_EQ(SurfaceDevice::Pixel(*other->texture, 0, 0), kRed);
}

// The depth to copy comes from the bound targets: the colour handle is passed as the source, yet
// the contents compared at the end are those of the active depth surface.
TEST(RenderSurfacesMetal, TheActiveDepthTargetIsCopiedIntoTheDepthTexture)
{
    SurfaceDevice d;
    RenderSurfaceMetal* color = d.Color(4, 4);
    RenderSurfaceMetal* depth = d.Depth(4, 4);
    RenderSurfaceMetal* into = d.Depth(4, 4);
    d.device->SetRenderTargetsImpl(SurfaceDevice::Setup(color, depth));
    d.device->Clear(kGfxClearDepth, ColorRGBAf(0, 0, 0, 0), 0.25f, 0);
    metal::PrepareRenderTargetIfNeeded(*d.device);
    d.device->ResolveDepthIntoTexture(RenderSurfaceHandle(color), RenderSurfaceHandle(into));
    // Metal allows one open encoder on a command buffer at a time, so the render encoder has to
    // end before a copy can be encoded.
    EXPECT_EQ(d.device->GetContext().GetRenderEncoder(), nullptr) << "the pass ends before the copy";
    d.Run();
    const std::vector<uint8_t> stored = SurfaceDevice::Pixel(*depth->texture, 1, 2);
    float value = 0;
    // The first four bytes of the pixel are the float depth. Clearing to 0.25 stores 1 - 0.25 =
    // 0.75, and memcpy reads it without an unaligned or aliasing access.
    std::memcpy(&value, stored.data(), sizeof(value));
    EXPECT_FLOAT_EQ(value, 0.75f) << "depth is stored reversed";
    EXPECT_EQ(SurfaceDevice::Pixel(*into->texture, 1, 2), stored);
}

// Covers a dummy made from nothing and one made from a live surface, then binds both as targets.
// With no texture to attach, preparing the targets must open no encoder, and validation must stay
// silent.
TEST(RenderSurfacesMetal, DummySurfacesOwnNoTexturesAndOpenNoPass)
{
    SurfaceDevice d;
    RenderSurfaceDesc desc;
    desc.width = 32;
    desc.height = 16;
    desc.backBuffer = true;
    RenderSurfaceBase* dummy = metal::CreateDummySurface(*d.device, nullptr, false, desc);
    // Handed to the device fixture's list, because this surface was not made through the fixture's
    // own helpers.
    d.surfaces.push_back(dummy);
    EXPECT_TRUE(metal::IsDummySurface(dummy));
    EXPECT_EQ(dummy->width, 32);
    EXPECT_EQ(dummy->scaledHeight, 16);
    EXPECT_TRUE(dummy->backBuffer);
    EXPECT_EQ(static_cast<RenderSurfaceMetal*>(dummy)->texture, nullptr);

    // A surface with textures turned into a dummy lets them go.
    RenderSurfaceMetal* color = d.Color(4, 4, 4);
    ASSERT_NE(color->texture, nullptr);
    // Converting happens in place and returns the same pointer, so handles to the surface that
    // others hold stay usable.
    EXPECT_EQ(metal::CreateDummySurface(*d.device, color, true, desc), color);
    EXPECT_TRUE(metal::IsDummySurface(color));
    EXPECT_EQ(color->texture, nullptr);
    EXPECT_EQ(color->resolveTexture, nullptr);
    d.device->SetRenderTargetsImpl(SurfaceDevice::Setup(color, static_cast<RenderSurfaceMetal*>(dummy)));
    d.device->Clear(kGfxClearColor, ColorRGBAf(1, 0, 0, 1), 1.0f, 0);
    metal::PrepareRenderTargetIfNeeded(*d.device);
    EXPECT_EQ(d.device->GetContext().GetRenderEncoder(), nullptr);
    d.Run();
    EXPECT_TRUE(d.rig.device->ValidationErrors().empty());
}

// Wraps a texture supplied from outside and checks what the surface derives from it: the sample
// count is adjusted to one the device supports, and the memoryless flag and actions follow from
// the texture's storage.
TEST(RenderSurfacesMetal, HostSurfacesGetSupportedSampleCountsAndMemorylessOnesKeepNothing)
{
    SurfaceDevice d;
    d.rig.device->supportedSampleCounts = {1, 2, 4};
    struct MemorylessCaps
    {
        bool previous = GetGraphicsCaps().hasMemorylessRenderTargets;
        MemorylessCaps() { GetGraphicsCaps().hasMemorylessRenderTargets = true; }
        ~MemorylessCaps() { GetGraphicsCaps().hasMemorylessRenderTargets = previous; }
    } caps;
    IdSurfaces ids(d);
    mtl::TextureDescriptor td = mtl::TextureDescriptor::Texture2D(mtl::kPixelFormatDepth32Float_Stencil8, 4, 4, false);
    td.storage = mtl::kStorageMemoryless;
    td.usage = mtl::kTextureUsageRenderTarget;
    const std::shared_ptr<mtl::Texture> memoryless = d.rig.device->NewTexture(td);
    ASSERT_NE(memoryless, nullptr);
    RenderSurfaceDesc desc;
    desc.width = desc.height = 4;
    // Three is not in the supported list of 1, 2 and 4. The expected result is 4, so the count
    // goes up to the next supported one and not down to 2.
    desc.samples = 3;
    RenderSurfaceBase* s = ids.Keep(metal::CreateUpdateRenderSurface(*d.device, nullptr, false, ids.NewId(), memoryless, &desc));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->samples, 4) << "no three-sample support";
    EXPECT_NE(s->flags & kSurfaceCreateMemoryless, 0u);
    // A memoryless texture keeps nothing between passes, so there is nothing to load at the start
    // of one and nowhere to store at its end.
    EXPECT_EQ(s->loadAction, kGfxRTLoadActionDontCare);
    EXPECT_EQ(s->storeAction, kGfxRTStoreActionDontCare);
}

// Binds one setup, then another that replaces the first colour and the depth but keeps the second
// colour, and compares the surface flags. What counts is whether a surface leaves its place, not
// whether it is a target at all.
TEST(RenderSurfacesMetal, LeavingTargetsStopRenderingThroughTheirResolvedBuffersWhereTheDeviceCannotKeepBoth)
{
    SurfaceDevice d([](metal::MetalCaps& caps) { caps.resolvedBufferResetOnSetTargets = true; });
    RenderSurfaceMetal* color = d.Color(4, 4, 4);
    RenderSurfaceMetal* depth = d.Depth(4, 4, 4);
    RenderSurfaceMetal* stays = d.Color(4, 4, 4);
    RenderSurfaceMetal* other = d.Depth(4, 4, 4);
    GfxRenderTargetSetup both = SurfaceDevice::Setup(color, depth);
    both.colorCount = 2;
    both.color[1] = RenderSurfaceHandle(stays);
    d.device->SetRenderTargetsImpl(both);
    // Flags are set after the first bind, so that any change seen below comes from the second one.
    for (RenderSurfaceMetal* s : {color, depth, stays, other})
        s->surfaceFlags = 0x4;
    GfxRenderTargetSetup next = both;
    next.color[0] = RenderSurfaceHandle(d.Color(4, 4, 4));
    next.depth = RenderSurfaceHandle(other);
    d.device->SetRenderTargetsImpl(next);
    EXPECT_EQ(color->surfaceFlags, 0u);
    EXPECT_EQ(depth->surfaceFlags, 0u) << "the depth target too";
    EXPECT_EQ(stays->surfaceFlags, 0x4u) << "held in the same place";
    EXPECT_EQ(other->surfaceFlags, 0x4u) << "a target that arrives keeps its flags";
    // Old and new setup are the same here, so no target leaves. The reset of the surface that
    // stays therefore comes from the last argument.
    metal::ResetSurfaceUseResolvedBuffer(next, next, true);
    EXPECT_EQ(stays->surfaceFlags, 0u);
    d.Run();
}

// ---- the back buffer of a frame ------------------------------------------------------------

// The host's display: its colour and depth surfaces over its own textures,
// and drawables handed out on request.
struct HostBackBuffer
{
    // Builds the display's surfaces over its own textures and installs the callbacks through which
    // the device finds them. With one sample the colour surface renders straight into the proxy;
    // with more it renders into a multisampled texture and the proxy is its resolve target.
    explicit HostBackBuffer(SurfaceDevice& device, int samples = 1) : d(device), ids(device)
    {
        // The callbacks for the colour and depth surfaces take no argument, so they find this
        // object through the static pointer.
        s_Current = this;
        mtl::TextureDescriptor cd = mtl::TextureDescriptor::Texture2D(mtl::kPixelFormatBGRA8Unorm, 4, 4, false);
        cd.storage = mtl::kStorageShared;
        cd.usage = mtl::kTextureUsageRenderTarget | mtl::kTextureUsageShaderRead;
        proxy = d.rig.device->NewTexture(cd);
        std::shared_ptr<mtl::Texture> multisampled;
        if (samples > 1)
        {
            // Copied from the colour descriptor, so the two match in size and pixel format, as a
            // Metal resolve requires.
            mtl::TextureDescriptor md = cd;
            md.type = mtl::kTextureType2DMultisample;
            md.sampleCount = samples;
            multisampled = d.rig.device->NewTexture(md);
        }
        mtl::TextureDescriptor dd = cd;
        dd.format = mtl::kPixelFormatDepth32Float_Stencil8;
        if (samples > 1)
        {
            dd.type = mtl::kTextureType2DMultisample;
            dd.sampleCount = samples;
        }
        depthTexture = d.rig.device->NewTexture(dd);
        RenderSurfaceDesc desc;
        desc.width = desc.height = 4;
        desc.samples = samples;
        desc.backBuffer = true;
        color = metal::RealSurfaceMTL(
            metal::CreateUpdateRenderSurface(*d.device, nullptr, true, ids.NewId(), multisampled != nullptr ? multisampled : proxy, &desc));
        if (multisampled != nullptr)
            color->resolveTexture = proxy;
        // This pointer comes back as the argument of the drawable callback, which casts it to this
        // type. It has to be the address of this very struct.
        color->displaySurface = this;
        depth = metal::RealSurfaceMTL(metal::CreateUpdateRenderSurface(*d.device, nullptr, false, ids.NewId(), depthTexture, &desc));
        depth->stencilTexture = depthTexture;
        ids.Keep(color);
        ids.Keep(depth);
        // Starts from the functions already installed, so the ones not replaced here keep working.
        metal::HostFunctions f = metal::GetMetalHostFunctions();
        f.backbufferColor = [] { return static_cast<RenderSurfaceBase*>(s_Current->color); };
        f.backbufferDepth = [] { return static_cast<RenderSurfaceBase*>(s_Current->depth); };
        f.acquireDrawable = [](void* display) -> std::shared_ptr<mtl::Texture> {
            HostBackBuffer* self = static_cast<HostBackBuffer*>(display);
            // Counted before the availability check, so a refused request counts too. The test
            // without a drawable depends on that.
            ++self->acquisitions;
            if (!self->drawablesAvailable)
                return nullptr;
            mtl::TextureDescriptor dd = self->proxy->desc;
            // Each request makes a new texture with the proxy's description, so two frames never
            // share one, and its prefill shows whether a pass really wrote to it.
            self->drawable = self->d.rig.device->NewTexture(dd);
            Fill(*self->drawable, kPrefill);
            return self->drawable;
        };
        metal::SetMetalHostFunctions(f);
    }
    ~HostBackBuffer()
    {
        // The device's back buffer goes back to its own records before the
        // host's surfaces go.
        d.device->SetBackBufferColorDepthSurface(metal::g_BackBufferColorSurface, metal::g_BackBufferDepthSurface);
        s_Current = nullptr;
    }
    SurfaceDevice& d;
    IdSurfaces ids;
    std::shared_ptr<mtl::Texture> proxy, depthTexture, drawable;
    RenderSurfaceMetal* color = nullptr;
    RenderSurfaceMetal* depth = nullptr;
    int acquisitions = 0;
    bool drawablesAvailable = true;
    // Shared by all instances, so one host can exist at a time: a second would take over the
    // callbacks of the first.
    static inline HostBackBuffer* s_Current = nullptr;
};

// Follows a back buffer across two frames, keeping binding apart from acquiring: the frame start
// binds the surfaces with clear actions, and the drawable replaces the proxy when the first pass
// is prepared.
TEST(RenderSurfacesMetal, TheFrameStartBindsTheHostsBackBufferClearedAndItsFirstPassTakesTheDrawable)
{
    SurfaceDevice d;
    HostBackBuffer host(d);
    Fill(*host.proxy, kPrefill);
    d.device->BeginFrame();
    EXPECT_EQ(d.device->GetBackBufferColorSurface().object, host.color);
    EXPECT_EQ(d.device->GetActiveRenderColorSurface(0).object, host.color);
    EXPECT_EQ(d.device->GetActiveRenderDepthSurface().object, host.depth);
    const GfxRenderTargetSetup& setup = d.device->GetContext().GetDeviceState().renderTargetSetup;
    // The clear belongs to this frame's bound setup, not to the surface, whose own load action is
    // already back to loading. A second bind in the frame thus does not wipe what was drawn.
    EXPECT_EQ(setup.colorLoadAction[0], kGfxRTLoadActionClear);
    EXPECT_EQ(setup.depthLoadAction, kGfxRTLoadActionClear);
    EXPECT_EQ(host.color->loadAction, kGfxRTLoadActionLoad) << "later binds load what the frame drew";
    EXPECT_EQ(host.acquisitions, 0) << "the drawable is taken only when a pass needs it";

    metal::PrepareRenderTargetIfNeeded(*d.device);
    EXPECT_EQ(host.acquisitions, 1);
    ASSERT_NE(host.drawable, nullptr);
    EXPECT_EQ(host.color->texture, host.drawable);
    EXPECT_EQ(d.device->GetContext().GetRenderEncoder()->pass().colorAttachments[0].texture, host.drawable);
    d.Run();
    EXPECT_EQ(SurfaceDevice::Pixel(*host.drawable, 1, 1), (std::vector<uint8_t>{0, 0, 0, 0})) << "the frame's first pass cleared the drawable";
    EXPECT_EQ(SurfaceDevice::Pixel(*host.proxy, 1, 1), kPrefill) << "the host's own texture is not drawn into";

    // Another pass in the same frame uses the same drawable.
    RenderSurfaceMetal* offscreen = d.Color(4, 4);
    // Binding another target and preparing it ends the back buffer's pass, so the bind after it
    // has to open a new one. That is the moment when a second drawable could wrongly be taken.
    d.device->SetRenderTargetsImpl(SurfaceDevice::Setup(offscreen, nullptr));
    metal::PrepareRenderTargetIfNeeded(*d.device);
    d.device->SetRenderTargetsImpl(SurfaceDevice::Setup(host.color, host.depth));
    metal::PrepareRenderTargetIfNeeded(*d.device);
    EXPECT_EQ(host.acquisitions, 1) << "one drawable a frame";
    d.Run();

    // The next frame takes a new one.
    d.device->PresentFrame();
    d.device->BeginFrame();
    metal::PrepareRenderTargetIfNeeded(*d.device);
    EXPECT_EQ(host.acquisitions, 2);
    d.Run();
}

// A failed request must not stop rendering: the pass goes into the host's own texture, and the
// surface stays marked as pending so that a later pass in the frame tries again.
TEST(RenderSurfacesMetal, WithoutADrawableTheBackBufferKeepsItsTextureAndAsksAgain)
{
    SurfaceDevice d;
    HostBackBuffer host(d);
    host.drawablesAvailable = false;
    d.device->BeginFrame();
    metal::PrepareRenderTargetIfNeeded(*d.device);
    EXPECT_EQ(host.acquisitions, 1);
    EXPECT_EQ(host.color->texture, host.proxy);
    EXPECT_TRUE(host.color->drawablePending);
    d.Run();
    host.drawablesAvailable = true;
    // The surfaces are bound again because the earlier pass has ended with the run; the request is
    // repeated when the next pass opens.
    d.device->SetRenderTargetsImpl(SurfaceDevice::Setup(host.color, host.depth));
    d.device->Clear(kGfxClearColor, ColorRGBAf(1, 0, 0, 1), 1.0f, 0);
    d.Run();
    EXPECT_EQ(host.acquisitions, 2);
    ASSERT_NE(host.drawable, nullptr);
    // The display texture stores blue first, so a red clear reads back as 00 00 FF FF.
    EXPECT_EQ(SurfaceDevice::Pixel(*host.drawable, 0, 3), kRedBGRA);
}

TEST(RenderSurfacesMetal, AMultisampledBackBufferResolvesIntoTheDrawable)
{
    SurfaceDevice d;
    HostBackBuffer host(d, 4);
    d.device->BeginFrame();
    // Has to follow the frame start, which sets up the bound targets, and come before the pass
    // opens. The drawable is the resolve target, so without this action the pass would not write
    // it.
    d.device->GetContext().GetDeviceState().renderTargetSetup.colorStoreAction[0] = kGfxRTStoreActionResolve;
    d.device->Clear(kGfxClearColor, ColorRGBAf(1, 0, 0, 1), 1.0f, 0);
    d.Run();
    ASSERT_EQ(host.acquisitions, 1);
    // For a multisampled surface the drawable takes the place of the resolve texture. The
    // rendering texture cannot be swapped for it, as the drawable has one sample.
    EXPECT_EQ(host.color->resolveTexture, host.drawable);
    EXPECT_TRUE(host.color->texture->IsMultisample()) << "it still renders multisampled";
    EXPECT_EQ(SurfaceDevice::Pixel(*host.drawable, 2, 2), kRedBGRA);
}

// Replaces the back buffer while an offscreen pass is open, with a different size so that the
// viewport check can tell the new target from the old.
TEST(RenderSurfacesMetal, SettingTheBackBufferEndsThePassAndMakesItTheTarget)
{
    SurfaceDevice d;
    RenderSurfaceMetal* offscreen = d.Color(4, 4);
    d.device->SetRenderTargetsImpl(SurfaceDevice::Setup(offscreen, nullptr));
    metal::PrepareRenderTargetIfNeeded(*d.device);
    ASSERT_NE(d.device->GetContext().GetRenderEncoder(), nullptr);
    RenderSurfaceMetal* color = d.Color(8, 8);
    RenderSurfaceMetal* depth = d.Depth(8, 8);
    d.device->SetBackBufferColorDepthSurface(color, depth);
    EXPECT_EQ(d.device->GetContext().GetRenderEncoder(), nullptr);
    const GfxRenderTargetSetup& setup = d.device->GetContext().GetDeviceState().renderTargetSetup;
    EXPECT_EQ(setup.color[0].object, color);
    EXPECT_EQ(setup.depth.object, depth);
    // The new back buffer's old contents are not loaded, but what is drawn is kept.
    EXPECT_EQ(setup.colorLoadAction[0], kGfxRTLoadActionDontCare);
    EXPECT_EQ(setup.colorStoreAction[0], kGfxRTStoreActionStore);
    EXPECT_EQ(d.device->GetViewport(), RectInt(0, 0, 8, 8));
    // Puts the device's own surfaces back before the fixture frees the two test surfaces, so the
    // device is not left bound to them.
    d.device->SetBackBufferColorDepthSurface(metal::g_BackBufferColorSurface, metal::g_BackBufferDepthSurface);
    d.Run();
}

// ---- scissor on an open pass -----------------------------------------------------------------

struct ScissorDraws
{
    // Builds the smallest pipeline that can record a draw: a vertex function and no fragment
    // function. The tests look at recorded scissor state, not at pixels.
    explicit ScissorDraws(SurfaceDevice& d)
    {
        std::string error;
        std::shared_ptr<mtl::Library> library = d.rig.device->NewLibraryWithSource("vertex float4 v() {}", &error);
        mtl::RenderPipelineDescriptor pd;
        pd.vertexFunction = library->NewFunction("v");
        // Must match the pixel format of the colour target, since Metal checks the pipeline
        // against the pass it is used in.
        pd.colorAttachments[0].pixelFormat = mtl::kPixelFormatRGBA8Unorm;
        pipeline = d.rig.device->NewRenderPipelineState(pd, &error);
    }
    // Needs an open pass, because the encoder is used without a check. It is fetched anew for each
    // draw, as it changes when a pass ends.
    void Draw(MetalContext& context)
    {
        const std::shared_ptr<mtl::RenderCommandEncoder>& encoder = context.GetRenderEncoder();
        encoder->SetRenderPipelineState(pipeline);
        encoder->DrawPrimitives(mtl::kPrimitiveTriangle, 0, 3);
    }
    std::shared_ptr<mtl::RenderPipelineState> pipeline;
};

TEST(RenderSurfacesMetal, TheScissorReachesAnOpenPassClampedAndDisablingItStopsTheClipping)
{
    SurfaceDevice d;
    ScissorDraws draws(d);
    ASSERT_NE(draws.pipeline, nullptr);
    RenderSurfaceMetal* color = d.Color(8, 4);
    d.device->SetRenderTargetsImpl(SurfaceDevice::Setup(color, nullptr));
    metal::PrepareRenderTargetIfNeeded(*d.device);
    // Taken before the run and held by the test, so the draws recorded in this buffer can still be
    // read after it is submitted.
    std::shared_ptr<mtl::CommandBuffer> buffer = d.device->GetContext().GetCommandBuffer(false);
    ASSERT_NE(buffer, nullptr);
    d.device->SetScissorRect(RectInt(1, 1, 2, 2));
    draws.Draw(d.device->GetContext());
    // Horizontally 6 to 16 is cut to 6 to 8, giving width 2; vertically -2 to 2 is cut to 0 to 2,
    // giving height 2. Metal rejects a scissor that reaches outside the render target.
    d.device->SetScissorRect(RectInt(6, -2, 10, 4)); // reaches outside the 8 x 4 target
    draws.Draw(d.device->GetContext());
    // A Metal encoder has no call that removes a scissor, so on an open pass disabling has to send
    // a rectangle covering the whole target, here 8 x 4.
    d.device->DisableScissor();
    EXPECT_FALSE(d.device->IsScissorEnabled());
    draws.Draw(d.device->GetContext());
    d.Run();
    const std::vector<mtl::RecordedWork> work = buffer->Work();
    ASSERT_EQ(work.size(), 3u);
    EXPECT_EQ(work[0].scissor, (std::array<uint32_t, 4>{1, 1, 2, 2}));
    EXPECT_EQ(work[1].scissor, (std::array<uint32_t, 4>{6, 0, 2, 2}));
    EXPECT_EQ(work[2].scissor, (std::array<uint32_t, 4>{0, 0, 8, 4})) << "the whole target";
    EXPECT_TRUE(d.rig.device->ValidationErrors().empty());

    // A disabled scissor is not sent to the next pass.
    d.device->SetRenderTargetsImpl(SurfaceDevice::Setup(color, nullptr));
    metal::PrepareRenderTargetIfNeeded(*d.device);
    // The earlier buffer was submitted by the run, so the new pass records into another one, which
    // has to be fetched before it is submitted in turn.
    buffer = d.device->GetContext().GetCommandBuffer(false);
    draws.Draw(d.device->GetContext());
    d.Run();
    ASSERT_EQ(buffer->Work().size(), 1u);
    // A new encoder already starts with the full target as its scissor, so with clipping disabled
    // nothing needs to be sent.
    EXPECT_FALSE(buffer->Work()[0].scissorSet);
}
} // namespace RenderSurfacesMetalTestsFile
