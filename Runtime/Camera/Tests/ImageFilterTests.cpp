// Image-filter chains on the recording device: which textures each filter
// reads and writes, the temporaries taken from the pool and given back, the
// LDR flag, the copy that ends a chain reading and writing one texture, and
// the order of filters in their lists.
#include "Runtime/Camera/ImageFilters.h"

#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Camera/GraphicsSettings.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Shaders/SharedPassContext.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace ImageFilterTestsFile
{

// Runs ImageFilters::DoRender with filters that draw nothing and just log the textures they were
// handed, so a chain can be checked as a list of calls. Filter builds such a filter, RecordFilter
// appends a Call through s_Calls, and the fixture points s_Calls at its own vector for the length
// of a test. The fixture also sets up the shared pass context and the temporary buffer pool that
// DoRender draws on. Copies between textures do not appear as calls; the tests recognise them by
// the error logged when no copy shader is loaded. The last test handles the filter lists alone and
// needs no fixture.
struct Call
{
    int filter;
    RenderTexture* source;
    RenderTexture* destination;
};
// A filter's render function is a plain function pointer without room for a test object, so the
// log is reached through this static. It is null outside a fixture test, and RecordFilter must not
// run then.
std::vector<Call>* s_Calls = nullptr;

// The filter's index rides in the component pointer.
void RecordFilter(Object* component, RenderTexture* source, RenderTexture* destination)
{
    s_Calls->push_back(Call{int(reinterpret_cast<intptr_t>(component)), source, destination});
}

// The component is a small number cast to a pointer, not an object. It may be compared and passed
// along, but following it would read an invalid address.
ImageFilter Filter(int index, bool ldr = false, int order = ImageFilter::kAfterTransparent)
{
    ImageFilter filter;
    filter.component = reinterpret_cast<Object*>(intptr_t(index));
    filter.renderFunction = &RecordFilter;
    filter.transformsToLDR = ldr;
    filter.order = order;
    return filter;
}

class ImageFilterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureObjectSystemInitialized();
        // Noted before the initialise call below, so that TearDown removes the pass context only
        // if there was none before this test.
        m_HadPassContext = GetSharedPassContext() != nullptr;
        ShaderPassContextInitialize();
        RenderBufferManager::InitRenderBufferManager();
        s_Calls = &m_Calls;
    }
    void TearDown() override
    {
        s_Calls = nullptr;
        // The pool's temporaries are not in m_Textures; they are dealt with here, and the loop
        // below destroys just the textures that NewTexture made.
        RenderBufferManager::CleanupRenderBufferManager();
        for (RenderTexture* texture : m_Textures)
            DestroySingleObject(texture);
        if (!m_HadPassContext)
            ShaderPassContextCleanup();
    }

    RenderTexture* NewTexture(GraphicsFormat format = kFormatRGBA8_UNorm)
    {
        RenderTextureDesc desc;
        desc.width = desc.height = 32;
        desc.colorFormat = format;
        RenderTexture* texture = Object::Produce<RenderTexture>();
        texture->Reset();
        texture->SetRenderTextureDesc(desc);
        texture->AwakeFromLoad(AwakeFromLoadMode(4));
        // The fixture owns the texture from here on, so a test must not destroy it itself.
        m_Textures.push_back(texture);
        return texture;
    }

    // Declared first, so it is destroyed last among these members. As a member it also outlives
    // TearDown, where the pool and the textures still go.
    ScopedRecordingGfxDevice m_Device;
    std::vector<Call> m_Calls;
    std::vector<RenderTexture*> m_Textures;
    bool m_HadPassContext = false;
};

// The expected path is a to t1, t1 to t2, t2 to b: n filters need n - 1 steps in between, and here
// that takes two temporaries.
TEST_F(ImageFilterTest, ThreeFiltersChainThroughTwoTemporariesAndGiveThemBack)
{
    RenderTexture* a = NewTexture();
    RenderTexture* b = NewTexture();
    ImageFilterList filters(kMemTempAlloc);
    filters.push_back(Filter(1));
    filters.push_back(Filter(2));
    filters.push_back(Filter(3));
    ImageFilters::DoRender(*GetSharedPassContext(), a, b, filters);

    ASSERT_EQ(m_Calls.size(), 3u);
    // The temporaries are known only from the log. They can still be looked at after DoRender
    // because a released buffer stays in the pool.
    RenderTexture* t1 = m_Calls[0].destination;
    RenderTexture* t2 = m_Calls[1].destination;
    EXPECT_EQ(m_Calls[0].source, a);
    ASSERT_NE(t1, nullptr);
    EXPECT_NE(t1, a);
    EXPECT_NE(t1, b);
    EXPECT_EQ(m_Calls[1].source, t1);
    ASSERT_NE(t2, nullptr);
    // The second filter reads t1 while it writes t2, so the two may not be one texture.
    EXPECT_NE(t2, t1);
    EXPECT_EQ(m_Calls[2].source, t2);
    EXPECT_EQ(m_Calls[2].destination, b);
    EXPECT_STREQ(t1->GetName(), "ImageEffects Temp");

    // Both temporaries are free again: the pool hands them out once more.
    RenderTextureDesc desc = t1->GetRenderTextureDesc();
    // Both are taken before either is released, which forces the pool to hand out two different
    // textures. Had the chain kept one, a new texture would turn up in the set. A set is used
    // because the order of hand-out does not matter.
    std::set<RenderTexture*> again = {GetRenderBufferManager().GetTempBuffer(desc), GetRenderBufferManager().GetTempBuffer(desc)};
    EXPECT_EQ(again, (std::set<RenderTexture*>{t1, t2}));
    for (RenderTexture* texture : again)
        GetRenderBufferManager().ReleaseTempBuffer(texture);
    EXPECT_EQ(a->GetPoolEntry(), nullptr) << "the chain's source never goes to the pool";
}

TEST_F(ImageFilterTest, AnLDRFilterMakesTheFollowingTemporariesLDR)
{
    // Graphics settings whose tiers allow HDR.
    Object* previous = GetManagerPtrFromContext(ManagerContext::kGraphicsSettings);
    GraphicsSettings* settings = Object::Produce<GraphicsSettings>();
    TierGraphicsSettings hdrTier;
    hdrTier.useHDR = true;
    // Every tier gets the HDR setting, so the result does not depend on which tier is active.
    for (int i = 0; i < GraphicsSettings::kTierCount; ++i)
        settings->SetTierSettings(i, hdrTier);
    SetManagerPtrInContext(ManagerContext::kGraphicsSettings, settings);

    RenderTexture* a = NewTexture(kFormatRGBA16_SFloat);
    RenderTexture* b = NewTexture(kFormatRGBA16_SFloat);
    ImageFilterList hdrChain(kMemTempAlloc);
    hdrChain.push_back(Filter(1));
    hdrChain.push_back(Filter(2));
    ImageFilters::DoRender(*GetSharedPassContext(), a, b, hdrChain);
    ImageFilterList ldrChain(kMemTempAlloc);
    // Same textures and filter count as the first chain; the LDR flag on the first filter is the
    // sole difference.
    ldrChain.push_back(Filter(1, true));
    ldrChain.push_back(Filter(2));
    ImageFilters::DoRender(*GetSharedPassContext(), a, b, ldrChain);
    // The earlier manager goes back before the settings are destroyed, so the context is not left
    // pointing at a dead object. Both steps come before the assertions, as a failed ASSERT would
    // return and skip them.
    SetManagerPtrInContext(ManagerContext::kGraphicsSettings, previous);
    DestroySingleObject(settings);

    ASSERT_EQ(m_Calls.size(), 4u);
    // Calls 0 and 1 belong to the HDR chain, 2 and 3 to the LDR one. The even calls write the
    // temporaries; the odd ones write b, whose format is fixed.
    EXPECT_TRUE(IsIEEE754Format(m_Calls[0].destination->GetColorFormat())) << "an HDR source keeps HDR temporaries";
    EXPECT_FALSE(IsIEEE754Format(m_Calls[2].destination->GetColorFormat())) << "after an LDR filter the temporary is LDR";
}

TEST_F(ImageFilterTest, OneFilterReadingAndWritingOneTextureWritesATemporaryThenCopiesBack)
{
    RenderTexture* a = NewTexture();
    ImageFilterList filters(kMemTempAlloc);
    filters.push_back(Filter(1));
    // The capture has to be alive before DoRender, since the refused copy is logged during that
    // call.
    ScopedLogCapture capture;
    ImageFilters::DoRender(*GetSharedPassContext(), a, a, filters);
    ASSERT_EQ(m_Calls.size(), 1u);
    EXPECT_EQ(m_Calls[0].source, a);
    ASSERT_NE(m_Calls[0].destination, nullptr);
    EXPECT_NE(m_Calls[0].destination, a) << "the filter never reads and writes the same texture";
    // No copy shader is loaded here: the copy back is attempted and refused.
    EXPECT_TRUE(capture.Contains("Unable to blit. Shader is not yet initialized!"));
}

TEST_F(ImageFilterTest, WithoutFiltersOnlyDifferentTexturesAreCopied)
{
    RenderTexture* a = NewTexture();
    RenderTexture* b = NewTexture();
    ImageFilterList none(kMemTempAlloc);
    {
        // The inner scope ends this capture before the second one starts, so each sees the
        // messages of one DoRender.
        ScopedLogCapture capture;
        ImageFilters::DoRender(*GetSharedPassContext(), a, a, none);
        EXPECT_FALSE(capture.Contains("Unable to blit")) << "nothing to do for one texture";
    }
    ScopedLogCapture capture;
    ImageFilters::DoRender(*GetSharedPassContext(), a, b, none);
    EXPECT_TRUE(capture.Contains("Unable to blit. Shader is not yet initialized!")) << "a copy is attempted";
    EXPECT_TRUE(m_Calls.empty());
}

TEST_F(ImageFilterTest, AFirstAfterScaleFilterCopiesADistinctSourceFirst)
{
    RenderTexture* a = NewTexture();
    RenderTexture* b = NewTexture();
    ImageFilterList filters(kMemTempAlloc);
    // With the default order the first filter reads a directly, as in the three-filter test. This
    // order makes the chain copy a first, even though a and b already differ.
    filters.push_back(Filter(1, false, ImageFilter::kAfterTransparentAfterScale));
    ScopedLogCapture capture;
    ImageFilters::DoRender(*GetSharedPassContext(), a, b, filters);
    ASSERT_EQ(m_Calls.size(), 1u);
    EXPECT_NE(m_Calls[0].source, a) << "the filter reads a copy of the source";
    EXPECT_EQ(m_Calls[0].destination, b);
}

TEST(ImageFilterListTest, ListsKeepOrderThenComponentPositionAndCountCommandBufferFilters)
{
    ImageFilters filters;
    ImageFilter opaque = Filter(1, false, ImageFilter::kAfterOpaque);
    // Its position, 1, is lower than the 5 of the next two filters, yet it must end up last: order
    // is compared first, and position decides only between equal orders.
    ImageFilter late = Filter(2, false, ImageFilter::kAfterTransparentAfterScale);
    ImageFilter early = Filter(3);
    early.usesCommandBuffer = true;
    ImageFilter sameKey = Filter(4);
    filters.AddImageFilter(opaque, 0);
    filters.AddImageFilter(late, 1);
    filters.AddImageFilter(early, 5);
    filters.AddImageFilter(sameKey, 5);
    // The opaque filter goes to a list of its own, leaving three in the transparent one.
    ASSERT_EQ(filters.GetAfterOpaqueFilters().size(), 1u);
    ASSERT_EQ(filters.GetAfterTransparentFilters().size(), 3u);
    EXPECT_EQ(filters.GetAfterTransparentFilters()[0].component, early.component) << "order 1 before order 2";
    EXPECT_EQ(filters.GetAfterTransparentFilters()[1].component, sameKey.component) << "equal keys: behind the existing one";
    EXPECT_EQ(filters.GetAfterTransparentFilters()[2].component, late.component);
    EXPECT_EQ(filters.GetCommandBufferFilterCount(), 1);

    filters.AddImageFilter(early, 0);  // re-adding moves it, counted once
    EXPECT_EQ(filters.GetAfterTransparentFilters()[0].component, early.component);
    // Still three, so the old entry was replaced, not joined by a second one; the command buffer
    // count likewise stays at 1.
    EXPECT_EQ(filters.GetAfterTransparentFilters().size(), 3u);
    EXPECT_EQ(filters.GetCommandBufferFilterCount(), 1);
    filters.RemoveImageFilter(early);
    // Early was the one filter using a command buffer, so removing it brings the count to 0 and
    // leaves sameKey and late.
    EXPECT_EQ(filters.GetCommandBufferFilterCount(), 0);
    EXPECT_EQ(filters.GetAfterTransparentFilters().size(), 2u);
}

}
