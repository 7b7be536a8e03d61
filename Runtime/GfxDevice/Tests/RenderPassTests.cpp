// Render targets and render passes: the checks that refuse unusable setups,
// and the base device's emulation (binds, load/store actions, clears,
// resolves, frame-buffer inputs), observed through the recording device.
#include "Runtime/GfxDevice/RenderPass.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/RenderSurface.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace RenderPassTestsFile
{

namespace
{
    // Keeps every bind whole (the recording log has no load/store actions)
    // and the depth resolves the base device does not record.
    class PassDevice : public RecordingGfxDevice
    {
    public:
        // Default options are enough here, since the tests vary the surfaces and passes rather
        // than the device's capabilities.
        PassDevice() : RecordingGfxDevice(RecordingGfxDeviceOptions()) {}

        // Setups that SetRenderTargets or BeginRenderPass refuse do not get this far, so an empty
        // list of binds proves a refusal. The setup is stored by value, which leaves it unaffected
        // by later changes to the caller's copy. Calling the base keeps the normal recording
        // working.
        void SetRenderTargetsImpl(const GfxRenderTargetSetup& setup) override
        {
            binds.push_back(setup);
            RecordingGfxDevice::SetRenderTargetsImpl(setup);
        }
        // Notes the pair without calling the base. The first pointer is the surface resolved from,
        // the second the one resolved into.
        void ResolveDepthIntoTexture(RenderSurfaceHandle color, RenderSurfaceHandle depth) override
        {
            depthResolves.push_back({ color.object, depth.object });
        }

        // Creates a surface that the device destroys in its destructor; the returned handle is a
        // plain copy that the test must not destroy. The shared default size and sample count let
        // attachments made without arguments pass the matching checks.
        RenderSurfaceHandle Color(uint32_t texture, int w = 64, int h = 32, int samples = 1)
        {
            RenderSurfaceHandle s = CreateRenderColorSurface(TextureID(texture), w, h, samples, 1, kTexDim2D, GraphicsFormat(4), kSurfaceCreateFlagNone);
            m_Owned.push_back(s);
            return s;
        }
        // The depth counterpart of Color, with the same defaults, so that the two can be attached
        // to one pass.
        RenderSurfaceHandle Depth(uint32_t texture, int w = 64, int h = 32, int samples = 1)
        {
            RenderSurfaceHandle s = CreateRenderDepthSurface(TextureID(texture), w, h, samples, 1, kTexDim2D, kDepthFormatMin24bits_Stencil, kSurfaceCreateFlagNone);
            m_Owned.push_back(s);
            return s;
        }
        // A derived destructor runs before its base's, so the recording device is still whole
        // while the surfaces are handed back.
        ~PassDevice() override
        {
            for (RenderSurfaceHandle& s : m_Owned)
                DestroyRenderSurface(s);
        }

        // Returns the argument text of the recorded clears in call order. It reads as mask, red,
        // green, blue, alpha, depth, stencil: "1,0,0,1,1,1,0" is a colour clear to opaque blue
        // with depth 1 and stencil 0.
        std::vector<std::string> Clears() const
        {
            std::vector<std::string> out;
            for (const RecordedGfxCall& c : GetCalls("Clear"))
                out.push_back(c.arguments);
            return out;
        }

        std::vector<GfxRenderTargetSetup> binds;
        std::vector<std::pair<RenderSurfaceBase*, RenderSurfaceBase*>> depthResolves;

    private:
        std::vector<RenderSurfaceHandle> m_Owned;
    };

    // Loading and storing are the defaults because they ask for neither a clear nor a resolve, so
    // a test spells out just the actions it is about.
    RenderPassSetup::Attachment Attach(RenderSurfaceHandle surface, int load = kGfxRTLoadActionLoad, int store = kGfxRTStoreActionStore)
    {
        RenderPassSetup::Attachment a;
        a.surface = surface;
        a.loadAction = load;
        a.storeAction = store;
        return a;
    }

    // The numbers are indices into the setup's attachment list. Depth is a flag and not an index:
    // which attachment it means is set once for the pass in depthAttachment. Nothing is checked
    // here, so the tests can also build subpasses with bad indices or too many entries.
    RenderPassSetup::SubPass Sub(std::vector<int> colors, std::vector<int> inputs = {}, bool depth = false)
    {
        RenderPassSetup::SubPass s;
        for (int c : colors)
            s.colors.push_back(c);
        for (int i : inputs)
            s.inputs.push_back(i);
        s.depth = depth;
        return s;
    }

    class RenderPassTest : public ::testing::Test
    {
    protected:
        // The input binder is static to GfxDevice and would outlive the test's device, so it is
        // taken out here along with the capability changes.
        void TearDown() override
        {
            GfxDevice::SetFrameBufferInputBinder(nullptr);
            ResetGraphicsCapsForTests();
        }
    };
}

TEST_F(RenderPassTest, UnusableSetupsAreRefusedWithTheirMessage)
{
    struct Row
    {
        const char* name;
        // Gets the device as well as the setup, because the surfaces have to be created on the
        // device that the row then runs on.
        std::function<void(PassDevice&, RenderPassSetup&)> build;
        const char* message;
    };
    const std::vector<Row> rows = {
        { "no attachments", [](PassDevice&, RenderPassSetup& s) { s.subPasses.push_back(Sub({})); }, "BeginRenderPass: No attachments specified" },
        { "no subpasses", [](PassDevice& d, RenderPassSetup& s) { s.attachments.push_back(Attach(d.Color(11))); }, "BeginRenderPass: No subpasses specified" },
        { "null surface",
          [](PassDevice& d, RenderPassSetup& s) {
              s.attachments.push_back(Attach(d.Color(11)));
              // The empty handle comes second, after a good one, so a check of the first
              // attachment alone would miss it.
              s.attachments.push_back(Attach(RenderSurfaceHandle()));
              s.subPasses.push_back(Sub({ 0 }));
          },
          "BeginRenderPass: Attachment surface == NULL" },
        { "sizes differ",
          [](PassDevice& d, RenderPassSetup& s) {
              // The message names the first attachment's size, then the size and index of the one
              // that differs.
              s.attachments.push_back(Attach(d.Color(11, 1920, 1080)));
              s.attachments.push_back(Attach(d.Color(12, 1280, 720)));
              s.subPasses.push_back(Sub({ 0, 1 }));
          },
          "BeginRenderPass: Attachment resolutions must match: (1920x1080) vs (1280x720) in attachment 1" },
        { "sample counts differ",
          [](PassDevice& d, RenderPassSetup& s) {
              s.attachments.push_back(Attach(d.Color(11, 64, 32, 1)));
              // The sizes agree, which leaves the sample counts, 1 against 4, as the difference to
              // report.
              s.attachments.push_back(Attach(d.Color(12, 64, 32, 4)));
              s.subPasses.push_back(Sub({ 0, 1 }));
          },
          "BeginRenderPass: Attachment AA sample counts must match" },
        { "colour surface as depth",
          [](PassDevice& d, RenderPassSetup& s) {
              s.attachments.push_back(Attach(d.Color(11)));
              // The subpass does not use depth, yet the attachment is refused: the depth
              // attachment is checked for the pass as a whole.
              s.depthAttachment = 0;
              s.subPasses.push_back(Sub({}));
          },
          "BeginRenderPass: Cannot use color surface as depth attachment" },
        { "depth surface as colour",
          [](PassDevice& d, RenderPassSetup& s) {
              s.attachments.push_back(Attach(d.Depth(11)));
              s.subPasses.push_back(Sub({ 0 }));
          },
          "BeginRenderPass: Cannot use depth surface as color attachment" },
        { "colour index past the end",
          [](PassDevice& d, RenderPassSetup& s) {
              s.attachments.push_back(Attach(d.Color(11)));
              s.subPasses.push_back(Sub({ 0, 5 }));
          },
          "BeginRenderPass: Color attachment index 5 is out of range in subpass 0" },
        { "negative colour index",
          [](PassDevice& d, RenderPassSetup& s) {
              s.attachments.push_back(Attach(d.Color(11)));
              s.subPasses.push_back(Sub({ 0 }));
              // Subpass 0 is valid and the bad index sits in subpass 1, so the check has to go
              // through the later subpasses too and report the right one.
              s.subPasses.push_back(Sub({ -1 }));
          },
          "BeginRenderPass: Color attachment index -1 is out of range in subpass 1" },
        { "input index past the end",
          [](PassDevice& d, RenderPassSetup& s) {
              s.attachments.push_back(Attach(d.Color(11)));
              // With one attachment, the last valid index is 0, so 1 is the first that must be
              // refused.
              s.subPasses.push_back(Sub({ 0 }, { 1 }));
          },
          "BeginRenderPass: Input attachment index 1 is out of range in subpass 0" },
        { "depth index past the end",
          [](PassDevice& d, RenderPassSetup& s) {
              s.attachments.push_back(Attach(d.Color(11)));
              s.depthAttachment = 3;
              s.subPasses.push_back(Sub({ 0 }));
          },
          "BeginRenderPass: Depth attachment index 3 is out of range (1 attachments)" },
        { "nine colour attachments",
          [](PassDevice& d, RenderPassSetup& s) {
              // The nine surfaces differ and their indices are valid, so it is the limit of 8 that
              // refuses them.
              for (int i = 0; i < 9; ++i)
                  s.attachments.push_back(Attach(d.Color(11 + i)));
              s.subPasses.push_back(Sub({ 0, 1, 2, 3, 4, 5, 6, 7, 8 }));
          },
          "BeginRenderPass: Subpass 0 has 9 color attachments (at most 8)" },
        { "nine inputs",
          [](PassDevice& d, RenderPassSetup& s) {
              s.attachments.push_back(Attach(d.Color(11)));
              // Nine valid references to the same attachment: the limit counts entries, not
              // distinct attachments.
              s.subPasses.push_back(Sub({ 0 }, { 0, 0, 0, 0, 0, 0, 0, 0, 0 }));
          },
          "BeginRenderPass: Subpass 0 has 9 input attachments (at most 8)" },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // A new device per row starts with no running pass and no binds, so the checks below speak
        // for this row alone.
        PassDevice device;
        RenderPassSetup setup;
        row.build(device, setup);
        // Capturing starts after the setup is built, so the first line must come from Validate.
        ScopedLogCapture log;
        EXPECT_FALSE(setup.Validate());
        ASSERT_FALSE(log.GetLines().empty());
        // The whole message, then the log's file note.
        const std::string& line = log.GetLines().front();
        // The log puts a space and a line break after the message, hence the two extra characters
        // compared. Anything added to the message's end would show up here, which a plain Contains
        // would not notice.
        EXPECT_EQ(std::string(row.message) + " \n", line.substr(0, std::strlen(row.message) + 2));
        log.Clear();
        // BeginRenderPass does its own validation. It logs the same message, stays outside any
        // pass (-1) and binds nothing. The log was cleared first so that the message from Validate
        // cannot satisfy the check.
        device.BeginRenderPass(setup);
        EXPECT_TRUE(log.Contains(row.message));
        EXPECT_EQ(-1, device.GetCurrentSubPass());
        EXPECT_TRUE(device.binds.empty());
    }
}

TEST_F(RenderPassTest, ARefusedPassLeavesTheRunningPassAlone)
{
    PassDevice device;
    RenderPassSetup good;
    good.attachments.push_back(Attach(device.Color(11)));
    good.subPasses.push_back(Sub({ 0 }));
    good.subPasses.push_back(Sub({ 0 }));
    device.BeginRenderPass(good);
    device.NextSubPass();
    ASSERT_EQ(1, device.GetCurrentSubPass());

    RenderPassSetup bad;
    bad.attachments.push_back(Attach(device.Color(12)));
    // Index 4 with a single attachment makes this pass invalid.
    bad.subPasses.push_back(Sub({ 4 }));
    ScopedLogCapture log;
    device.BeginRenderPass(bad);
    EXPECT_EQ(1, device.GetCurrentSubPass());
    ASSERT_NE(nullptr, device.GetActiveRenderPass());
    // The running pass has two subpasses and the refused one has one, so a count of 2 shows which
    // setup the device still holds.
    EXPECT_EQ(2u, device.GetActiveRenderPass()->subPasses.size());
}

TEST_F(RenderPassTest, AZeroSizedAttachmentIsNotCompared)
{
    PassDevice device;
    RenderPassSetup setup;
    setup.attachments.push_back(Attach(device.Color(11, 64, 32)));
    // A size of 0x0 would differ from 64x32 if it were compared. The third attachment matches the
    // first, so the pass is valid as a whole.
    setup.attachments.push_back(Attach(device.Color(12, 0, 0)));
    setup.attachments.push_back(Attach(device.Color(13, 64, 32)));
    setup.subPasses.push_back(Sub({ 0, 1, 2 }));
    ScopedLogCapture log;
    EXPECT_TRUE(setup.Validate());
    EXPECT_TRUE(log.GetLines().empty());
}

TEST_F(RenderPassTest, AClearedAttachmentIsClearedInItsFirstSubpassAndLoadedAfter)
{
    PassDevice device;
    RenderPassSetup setup;
    setup.attachments.push_back(Attach(device.Color(11), kGfxRTLoadActionClear, kGfxRTStoreActionStore));
    setup.attachments[0].SetClearColor(ColorRGBAf(0, 0, 1, 1));
    setup.subPasses.push_back(Sub({ 0 }));
    setup.subPasses.push_back(Sub({ 0 }));
    device.BeginRenderPass(setup);
    device.NextSubPass();
    device.EndRenderPass();

    // One bind per subpass. The first carries the clear; the second must load, or the output of
    // subpass 0 would be cleared away. A single entry in Clears() confirms that the clear is not
    // repeated.
    ASSERT_EQ(2u, device.binds.size());
    EXPECT_EQ(32u, device.binds[0].flags);
    EXPECT_EQ(kGfxRTLoadActionClear, device.binds[0].colorLoadAction[0]);
    EXPECT_EQ(kGfxRTLoadActionLoad, device.binds[1].colorLoadAction[0]);
    EXPECT_EQ((std::vector<std::string>{ "1,0,0,1,1,1,0" }), device.Clears());
    EXPECT_EQ(-1, device.GetCurrentSubPass());
}

TEST_F(RenderPassTest, DontCareStoresAreKeptForLaterSubpassesAndInputs)
{
    PassDevice device;
    RenderPassSetup setup;
    // 0: don't care, used in both subpasses; 1: don't care, written in 0
    // and read as an input in 1; 2: don't care, used in 1 only.
    setup.attachments.push_back(Attach(device.Color(12), kGfxRTLoadActionDontCare, kGfxRTStoreActionDontCare));
    setup.attachments.push_back(Attach(device.Color(13), kGfxRTLoadActionLoad, kGfxRTStoreActionDontCare));
    setup.attachments.push_back(Attach(device.Color(14), kGfxRTLoadActionDontCare, kGfxRTStoreActionDontCare));
    setup.subPasses.push_back(Sub({ 0, 1 }));
    setup.subPasses.push_back(Sub({ 0, 1, 2 }, { 1 }));
    device.BeginRenderPass(setup);
    device.NextSubPass();

    ASSERT_EQ(2u, device.binds.size());
    // These references point into the device's vector and stay valid only while nothing more is
    // bound, so EndRenderPass waits until after the checks.
    const GfxRenderTargetSetup& first = device.binds[0];
    const GfxRenderTargetSetup& second = device.binds[1];
    EXPECT_EQ(kGfxRTLoadActionDontCare, first.colorLoadAction[0]);
    // Attachment 0 asked for "don't care", but subpass 0 has written it by now, so subpass 1 has
    // to load it.
    EXPECT_EQ(kGfxRTLoadActionLoad, second.colorLoadAction[0]);
    // The same holds for storing: while a later subpass uses the attachment, its contents are
    // stored. In subpass 1, its last use, the requested "don't care" goes through.
    EXPECT_EQ(kGfxRTStoreActionStore, first.colorStoreAction[0]);
    EXPECT_EQ(kGfxRTStoreActionDontCare, second.colorStoreAction[0]);
    EXPECT_EQ(kGfxRTStoreActionStore, first.colorStoreAction[1]);
    // Attachment 1 is also read as an input in this subpass, so it is stored here too, although no
    // later subpass follows.
    EXPECT_EQ(kGfxRTStoreActionStore, second.colorStoreAction[1]);
    // Attachment 2 is first used in subpass 1, so its own load action applies there unchanged.
    EXPECT_EQ(kGfxRTLoadActionDontCare, second.colorLoadAction[2]);
    EXPECT_EQ(kGfxRTStoreActionDontCare, second.colorStoreAction[2]);
    EXPECT_TRUE(device.Clears().empty());
    device.EndRenderPass();
}

// The depth attachment's store action reaches each subpass's binding as the
// colour ones do: kept while a later subpass uses the attachment, then the
// one asked for.
TEST_F(RenderPassTest, TheDepthStoreActionReachesEverySubpass)
{
    PassDevice device;
    RenderPassSetup setup;
    setup.attachments.push_back(Attach(device.Color(11)));
    // Clear and "don't care" differ from the load and store that the device substitutes, so a
    // substitution can be told from the requested action.
    setup.attachments.push_back(Attach(device.Depth(12), kGfxRTLoadActionClear, kGfxRTStoreActionDontCare));
    setup.depthAttachment = 1;
    setup.subPasses.push_back(Sub({ 0 }, {}, true));
    setup.subPasses.push_back(Sub({ 0 }, {}, true));
    device.BeginRenderPass(setup);
    device.NextSubPass();
    device.EndRenderPass();

    ASSERT_EQ(2u, device.binds.size());
    EXPECT_EQ(kGfxRTLoadActionClear, device.binds[0].depthLoadAction);
    // Subpass 1 still uses the depth attachment, so subpass 0 stores it. In subpass 1 the roles
    // turn round: it loads what was stored and may then drop it.
    EXPECT_EQ(kGfxRTStoreActionStore, device.binds[0].depthStoreAction);
    EXPECT_EQ(kGfxRTLoadActionLoad, device.binds[1].depthLoadAction);
    EXPECT_EQ(kGfxRTStoreActionDontCare, device.binds[1].depthStoreAction);
}

TEST_F(RenderPassTest, EachColourAttachmentIsClearedWithItsOwnColour)
{
    PassDevice device;
    RenderSurfaceHandle a = device.Color(11), b = device.Color(12);
    RenderPassSetup setup;
    setup.attachments.push_back(Attach(a, kGfxRTLoadActionClear));
    setup.attachments.push_back(Attach(b, kGfxRTLoadActionClear));
    setup.attachments[0].SetClearColor(ColorRGBAf(1, 0, 0, 1));
    setup.attachments[1].SetClearColor(ColorRGBAf(0, 1, 0, 1));
    setup.subPasses.push_back(Sub({ 0, 1 }));
    device.BeginRenderPass(setup);

    // One clear call carries one colour, so red and green need two calls. The leading 1 in each
    // text is the colour mask; the next four values are the colour.
    EXPECT_EQ((std::vector<std::string>{ "1,1,0,0,1,1,0", "1,0,1,0,1,1,0" }), device.Clears());
    // Each clear ran with only its own target bound; the pass's bind comes
    // last with both targets loading what was cleared.
    ASSERT_EQ(3u, device.binds.size());
    EXPECT_EQ(1u, device.binds[0].colorCount);
    EXPECT_EQ(a, device.binds[0].color[0]);
    EXPECT_EQ(b, device.binds[1].color[0]);
    EXPECT_EQ(2u, device.binds[2].colorCount);
    // If these still said clear, the pass's own bind could wipe the colours just written by the
    // separate clears.
    EXPECT_EQ(kGfxRTLoadActionLoad, device.binds[2].colorLoadAction[0]);
    EXPECT_EQ(kGfxRTLoadActionLoad, device.binds[2].colorLoadAction[1]);
}

TEST_F(RenderPassTest, AClearNeverTouchesAnAttachmentThatLoads)
{
    PassDevice device;
    RenderSurfaceHandle a = device.Color(11), b = device.Color(12);
    RenderSurfaceHandle d = device.Depth(13);
    RenderPassSetup setup;
    setup.attachments.push_back(Attach(a, kGfxRTLoadActionClear));
    // This attachment keeps its contents, so a colour clear with both targets bound would destroy
    // them. That rules out the single clear used when the whole set is cleared alike.
    setup.attachments.push_back(Attach(b, kGfxRTLoadActionLoad));
    setup.attachments.push_back(Attach(d, kGfxRTLoadActionClear));
    setup.attachments[0].SetClearColor(ColorRGBAf(0, 0, 1, 1));
    setup.attachments[2].SetClearDepthStencil(0.5f, 7);
    setup.depthAttachment = 2;
    setup.subPasses.push_back(Sub({ 0, 1 }, {}, true));
    device.BeginRenderPass(setup);

    // Colour cleared alone; depth and stencil cleared with the full bind.
    EXPECT_EQ((std::vector<std::string>{ "1,0,0,1,1,1,0", "6,0,0,0,0,0.5,7" }), device.Clears());
    ASSERT_EQ(2u, device.binds.size());
    EXPECT_EQ(1u, device.binds[0].colorCount);
    EXPECT_EQ(a, device.binds[0].color[0]);
    // Depth is left out of the bind made for the colour clear. It is cleared later, in the pass's
    // own bind, with mask 6, depth 0.5 and stencil 7.
    EXPECT_EQ(nullptr, device.binds[0].depth.object);
    EXPECT_EQ(d, device.binds[1].depth);
    EXPECT_EQ(32u | 64u, device.binds[1].flags);
}

TEST_F(RenderPassTest, SameClearColourOnEveryTargetIsOneClear)
{
    PassDevice device;
    RenderPassSetup setup;
    setup.attachments.push_back(Attach(device.Color(11), kGfxRTLoadActionClear));
    setup.attachments.push_back(Attach(device.Color(12), kGfxRTLoadActionClear));
    // With equal colours, and no target that loads, one clear of the full bind serves both. The
    // separate binds needed for differing colours fall away, leaving one bind in total.
    setup.attachments[0].SetClearColor(ColorRGBAf(0.25f, 0.5f, 0.75f, 1));
    setup.attachments[1].SetClearColor(ColorRGBAf(0.25f, 0.5f, 0.75f, 1));
    setup.subPasses.push_back(Sub({ 0, 1 }));
    device.BeginRenderPass(setup);
    EXPECT_EQ((std::vector<std::string>{ "1,0.25,0.5,0.75,1,1,0" }), device.Clears());
    EXPECT_EQ(1u, device.binds.size());
}

TEST_F(RenderPassTest, ADepthOnlySubpassBindsTheCompanionAndTheDepthTargetIndices)
{
    PassDevice device;
    RenderSurfaceHandle color = device.Color(11), companion = device.Color(12), depth = device.Depth(13);
    RenderPassSetup setup;
    setup.attachments.push_back(Attach(color));
    setup.attachments.push_back(Attach(depth));
    // The companion is a colour surface that travels with the depth attachment. A subpass without
    // colours binds it in slot 0 and does not load it, since nothing in the pass asked for its
    // contents.
    setup.attachments[1].companion = companion;
    // The arguments are depth slice, mip level and cube face. With no colour attachment in the
    // subpass, the bind takes them from the depth attachment: slice 3, mip 2, face -1.
    setup.attachments[1].targetWord = MakeRenderPassTargetWord(3, 2, -1);
    setup.depthAttachment = 1;
    setup.subPasses.push_back(Sub({}, {}, true));
    setup.subPasses.push_back(Sub({ 0 }));
    device.BeginRenderPass(setup);

    // The second subpass is never started, so just the depth-only one has been bound.
    ASSERT_EQ(1u, device.binds.size());
    const GfxRenderTargetSetup& bind = device.binds[0];
    EXPECT_EQ(1u, bind.colorCount);
    EXPECT_EQ(companion, bind.color[0]);
    EXPECT_EQ(kGfxRTLoadActionDontCare, bind.colorLoadAction[0]);
    EXPECT_EQ(depth, bind.depth);
    EXPECT_EQ(2, bind.mipLevel);
    EXPECT_EQ(-1, bind.cubemapFace);
    EXPECT_EQ(3, bind.depthSlice);
    EXPECT_EQ(2, device.GetActiveMipLevel());
}

TEST_F(RenderPassTest, SubpassSequenceIsCheckedAtEveryStep)
{
    PassDevice device;
    ScopedLogCapture log;
    // Outside a pass both calls log an error and return; the device can still begin a pass
    // normally afterwards.
    device.NextSubPass();
    EXPECT_TRUE(log.Contains("NextSubPass: Not inside a renderpass"));
    device.EndRenderPass();
    EXPECT_TRUE(log.Contains("EndRenderPass: Not inside a renderpass"));

    RenderPassSetup setup;
    setup.attachments.push_back(Attach(device.Color(11)));
    setup.subPasses.push_back(Sub({ 0 }));
    setup.subPasses.push_back(Sub({ 0 }));
    device.BeginRenderPass(setup);
    EXPECT_EQ(0, device.GetCurrentSubPass());
    device.NextSubPass();
    EXPECT_EQ(1, device.GetCurrentSubPass());
    log.Clear();
    // At the last subpass the call logs, stays at index 1 and binds nothing, so the binds remain
    // at 2. The log was cleared before it so that the message must come from this call.
    device.NextSubPass();
    EXPECT_TRUE(log.Contains("NextSubPass: Already at the last subpass"));
    EXPECT_EQ(1, device.GetCurrentSubPass());
    EXPECT_EQ(2u, device.binds.size());
    device.EndRenderPass();
    EXPECT_EQ(-1, device.GetCurrentSubPass());
}

TEST_F(RenderPassTest, ResolvesRunAtTheEndOrAreRefused)
{
    PassDevice device;
    RenderSurfaceHandle msaa = device.Color(11, 64, 32, 4), target = device.Color(12, 64, 32, 1);
    RenderSurfaceHandle msaaDepth = device.Depth(13, 64, 32, 4), depthTarget = device.Color(14, 64, 32, 1);
    RenderSurfaceHandle noTarget = device.Color(15, 64, 32, 4);
    // The resolve target is a pointer on the surface itself, not part of the pass setup. The
    // surface noTarget gets none, on purpose.
    msaa.object->resolveSurface = target.object;
    msaaDepth.object->resolveSurface = depthTarget.object;
    RenderPassSetup setup;
    setup.attachments.push_back(Attach(msaa, kGfxRTLoadActionLoad, kGfxRTStoreActionResolve));
    setup.attachments.push_back(Attach(noTarget, kGfxRTLoadActionLoad, kGfxRTStoreActionStoreAndResolve));
    setup.attachments.push_back(Attach(msaaDepth, kGfxRTLoadActionLoad, kGfxRTStoreActionResolve));
    setup.depthAttachment = 2;
    // The subpass leaves depth unused. The depth attachment's resolve still runs, because resolves
    // go by the pass's attachments and not by what a subpass binds.
    setup.subPasses.push_back(Sub({ 0, 1 }));
    device.BeginRenderPass(setup);
    // Resolving actions become plain stores inside the pass.
    EXPECT_EQ(kGfxRTStoreActionStore, device.binds.back().colorStoreAction[0]);
    // No resolve may happen yet: the pass could still be writing to the surfaces.
    EXPECT_EQ(0u, device.CountCalls("ResolveColorSurface"));

    ScopedLogCapture log;
    device.EndRenderPass();
    // Two colour attachments ask for a resolve but one is carried out. The other has no target and
    // is logged, without stopping the depth resolve checked below.
    EXPECT_EQ(1u, device.CountCalls("ResolveColorSurface"));
    EXPECT_TRUE(log.Contains("Error: Attempting to resolve render surface with no resolve target specified."));
    ASSERT_EQ(1u, device.depthResolves.size());
    EXPECT_EQ(msaaDepth.object, device.depthResolves[0].first);
    EXPECT_EQ(depthTarget.object, device.depthResolves[0].second);
}

TEST_F(RenderPassTest, ResolvingASingleSampleSurfaceIsRefused)
{
    PassDevice device;
    RenderSurfaceHandle single = device.Color(11), target = device.Color(12);
    // The surface has a target, so its sample count of 1 is the one reason left to refuse. That
    // happens when the pass ends; beginning it is still allowed.
    single.object->resolveSurface = target.object;
    RenderPassSetup setup;
    setup.attachments.push_back(Attach(single, kGfxRTLoadActionLoad, kGfxRTStoreActionResolve));
    setup.subPasses.push_back(Sub({ 0 }));
    device.BeginRenderPass(setup);
    ScopedLogCapture log;
    device.EndRenderPass();
    EXPECT_TRUE(log.Contains("Error: Attempting to resolve a render surface that isn't antialiased."));
    EXPECT_EQ(0u, device.CountCalls("ResolveColorSurface"));
}

namespace
{
    std::vector<std::string> s_BoundInputs;
    // Stands in for the engine's input binder and writes one entry per bound input, as
    // name:index:texture. It is a free function with no test object to write to, so the entries go
    // into the list above, which the test empties before use.
    void RecordInput(int32_t name, int index, TextureID texture)
    {
        s_BoundInputs.push_back(std::to_string(name) + ":" + std::to_string(index) + ":" + std::to_string(texture.m_ID));
    }
}

TEST_F(RenderPassTest, InputAttachmentsAreBoundAsFrameBufferInputs)
{
    s_BoundInputs.clear();
    // The binder has to be installed before the subpass that reads inputs begins, because the
    // binding happens during NextSubPass.
    GfxDevice::SetFrameBufferInputBinder(RecordInput);
    PassDevice device;
    RenderPassSetup setup;
    setup.attachments.push_back(Attach(device.Color(41)));
    setup.attachments.push_back(Attach(device.Color(42)));
    setup.attachments.push_back(Attach(device.Color(43)));
    setup.subPasses.push_back(Sub({ 0, 1 }));
    // The position in the input list decides the slot, not the attachment index. Slot 0 gets
    // attachment 1, which is texture 42, and slot 1 gets attachment 0, texture 41.
    setup.subPasses.push_back(Sub({ 2 }, { 1, 0 }));
    device.BeginRenderPass(setup);
    EXPECT_TRUE(s_BoundInputs.empty());
    device.NextSubPass();
    // Names are unset (-1) until the property-name table interns them.
    EXPECT_EQ((std::vector<std::string>{ "-1:0:42", "-1:1:41" }), s_BoundInputs);
    device.EndRenderPass();
}

TEST_F(RenderPassTest, SetRenderTargetsRefusesMismatchedSurfaces)
{
    PassDevice device;
    RenderSurfaceHandle color = device.Color(11), depth = device.Depth(12);
    struct Row
    {
        const char* message;
        std::function<void(GfxRenderTargetSetup&)> build;
    };
    // The third row sets just the count and leaves the surfaces empty, so nothing is written past
    // the eight slots of the array.
    const std::vector<Row> rows = {
        { "SetRenderTargets: Cannot set a depth surface as a color render target", [&](GfxRenderTargetSetup& s) { s.colorCount = 1; s.color[0] = depth; } },
        { "SetRenderTargets: Cannot set a color surface as a depth render target", [&](GfxRenderTargetSetup& s) { s.colorCount = 1; s.color[0] = color; s.depth = color; } },
        { "SetRenderTargets: Too many color render targets (9, at most 8)", [&](GfxRenderTargetSetup& s) { s.colorCount = 9; } },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.message);
        GfxRenderTargetSetup setup;
        row.build(setup);
        ScopedLogCapture log;
        device.SetRenderTargets(setup);
        EXPECT_TRUE(log.Contains(row.message));
        // The device is shared by the rows, so this also shows that no earlier row has bound
        // anything.
        EXPECT_TRUE(device.binds.empty());
    }
    GfxRenderTargetSetup ok;
    ok.colorCount = 1;
    ok.color[0] = color;
    ok.depth = depth;
    ok.cubemapFace = 2;
    ok.mipLevel = 1;
    ok.depthSlice = 4;
    // An accepted setup also becomes the device's active state, which the getters below read back:
    // face 2 and slice 4.
    device.SetRenderTargets(ok);
    ASSERT_EQ(1u, device.binds.size());
    EXPECT_EQ(2, device.GetActiveCubeFace());
    EXPECT_EQ(4, device.GetActiveDepthSlice());
}

TEST_F(RenderPassTest, RectanglesFlipOnBackBuffersOnly)
{
    RenderSurfaceBase surface;
    surface.height = 100;
    RectInt rect(5, 10, 30, 20);
    // An ordinary surface keeps its rectangle as it is.
    GfxDevice::FlipRectForSurface(&surface, rect);
    EXPECT_EQ(RectInt(5, 10, 30, 20), rect);
    surface.backBuffer = true;
    // The new y is the surface height less the rectangle's bottom edge: 100 - (10 + 20) = 70.
    // Position and size along x stay the same.
    GfxDevice::FlipRectForSurface(&surface, rect);
    EXPECT_EQ(RectInt(5, 70, 30, 20), rect);
    surface.backBuffer = false;
    // The flag alone has the same effect as backBuffer, which was switched off again just above.
    surface.flags = kSurfaceCreateBackBufferLike;
    RectInt outside(0, 90, 10, 30);  // runs past the top: clamped at 0
    // Here 100 - (90 + 30) gives -20. The start is moved up to 0 and the 20 rows outside are taken
    // off the height, leaving 10 of 30.
    GfxDevice::FlipRectForSurface(&surface, outside);
    EXPECT_EQ(RectInt(0, 0, 10, 10), outside);
    // Without a surface there is no height to flip by, so the rectangle is left alone.
    GfxDevice::FlipRectForSurface(nullptr, rect);
    EXPECT_EQ(RectInt(5, 70, 30, 20), rect);
}

TEST_F(RenderPassTest, TargetWordsKeepTheirSigns)
{
    // The last two rows are the limits of the packed fields: 20 signed bits for the slice, 8 for
    // the mip level and 4 for the face, 32 in all. Values beyond them do not fit in the word.
    const int cases[][3] = { { 0, 0, -1 }, { 5, 3, 2 }, { -1, -1, -1 }, { 524287, 127, 7 }, { -524288, -128, -8 } };
    for (const auto& c : cases)
    {
        uint32_t word = MakeRenderPassTargetWord(c[0], c[1], c[2]);
        EXPECT_EQ(c[0], GetTargetWordDepthSlice(word));
        EXPECT_EQ(c[1], GetTargetWordMipLevel(word));
        // The fields must be sign-extended on reading; otherwise a face of -1 would come back as
        // 15.
        EXPECT_EQ(c[2], GetTargetWordCubeFace(word));
    }
}

TEST_F(RenderPassTest, AnAliasSharesTheDescriptionUnderItsOwnTexture)
{
    PassDevice device;
    RenderSurfaceHandle source = device.Color(11, 48, 24, 2);
    // The alias is a separate description with the source's size and samples but its own texture
    // ID.
    RenderSurfaceBase* alias = device.AliasRenderSurface(TextureID(99), source.object);
    ASSERT_NE(nullptr, alias);
    EXPECT_EQ(99u, alias->textureID.m_ID);
    EXPECT_EQ(48, alias->width);
    EXPECT_EQ(2, alias->samples);
    EXPECT_TRUE(alias->colorSurface);
    // The alias did not come from Color, so the device's destructor does not know of it and the
    // test has to free it. The source surface is left to the destructor.
    device.DeallocRenderSurface(alias);
    // With no source there is nothing to copy, and the result is null.
    EXPECT_EQ(nullptr, device.AliasRenderSurface(TextureID(5), nullptr));
}
} // namespace RenderPassTestsFile
