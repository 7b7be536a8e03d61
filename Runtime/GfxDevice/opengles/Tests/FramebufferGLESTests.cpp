// Framebuffer objects per render-target set-up, lazy activation with
// emulated load and store actions, and per-context framebuffer maps, on
// the real driver: every pixel check reads the four quadrants of a target
// against a table of distinct colours.
#include "Runtime/GfxDevice/opengles/FramebufferGLES.h"
#include "Runtime/GfxDevice/opengles/Testing/GLCallRecorder.h"
#include "Runtime/GfxDevice/opengles/Tests/ProgramFixtureGLES.h"
#include "Runtime/Math/Color.h"

#include <functional>

// Its own namespace: test files share translation units in unity builds.
namespace FramebufferGLESTestsFile
{

namespace
{
    using glestest::DeviceFixture;
    using glestest::Pack;

    // Channels are only 0 or 1, so they convert to 8 bits exactly and pixels can be compared for
    // equality.
    const float kRed[4] = {1, 0, 0, 1};
    const float kGreen[4] = {0, 1, 0, 1};
    const float kBlue[4] = {0, 0, 1, 1};
    // Four different colours, so a swapped, missing or stretched quadrant shows up as a mismatch.
    const float kQuadrantColors[4][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1}};
    // Alpha in the top byte and no colour below it: what a target reads as once a don't-care load
    // has been carried out as a clear.
    constexpr uint32_t kOpaqueBlack = 0xFF000000u;
    // Quadrants are 4 by 4 pixels at this size.
    constexpr int kSize = 8;

    // ---- the key (no GL) ----------------------------------------------------------------

    TEST(GLESRenderTargetSetupTest, KeysIdentifyAttachmentsOnly)
    {
        // These surfaces stand for attachments only by their fields; no GL object is made, so the
        // test needs no device.
        RenderSurfaceGLES a, b, depth, dummy;
        a.textureID = TextureID(11);
        b.textureID = TextureID(12);
        b.renderbuffer = 7;
        depth.colorSurface = false;
        depth.renderbuffer = 5;
        depth.format = kFormatD24_UNorm_S8_UInt;
        dummy.flags = kSurfaceCreateNeverUsed;

        // Builds a set-up with the given colours in order and everything else at its default; a
        // null depth means no depth surface.
        auto setup = [](std::initializer_list<RenderSurfaceBase*> colors, RenderSurfaceBase* d) {
            GfxRenderTargetSetup s;
            for (RenderSurfaceBase* c : colors)
                s.color[s.colorCount++] = RenderSurfaceHandle(c);
            s.depth = RenderSurfaceHandle(d);
            return s;
        };
        // Has the same attachments as the plain set-up but differs in the fields the key has to
        // ignore. If one of them counted, changing a load action would need another framebuffer
        // object.
        GfxRenderTargetSetup actions = setup({&a}, &depth);
        actions.colorLoadAction[0] = kGfxRTLoadActionDontCare;
        actions.colorStoreAction[0] = kGfxRTStoreActionDontCare;
        actions.depthLoadAction = kGfxRTLoadActionClear;
        actions.flags = 0x10;
        GfxRenderTargetSetup mip = setup({&a}, &depth);
        mip.mipLevel = 1;
        GfxRenderTargetSetup face = setup({&a}, &depth);
        face.cubemapFace = 3;

        struct Case
        {
            const char* name;
            GfxRenderTargetSetup left, right;
            bool equal;
        };
        const Case cases[] = {
            {"load/store actions and flags do not count", setup({&a}, &depth), actions, true},
            {"another colour surface", setup({&a}, &depth), setup({&b}, &depth), false},
            {"without depth", setup({&a}, &depth), setup({&a}, nullptr), false},
            {"another mip", setup({&a}, &depth), mip, false},
            {"another face", setup({&a}, &depth), face, false},
            {"colour order counts", setup({&a, &b}, nullptr), setup({&b, &a}, nullptr), false},
            {"one dummy colour is depth-only", setup({&dummy}, &depth), setup({}, &depth), true},
            {"a dummy depth is no depth", setup({&a}, &dummy), setup({&a}, nullptr), true},
        };
        for (const Case& c : cases)
        {
            // Converting to the key is what drops the actions and the unused surfaces. The sum
            // below also catches unequal keys of which neither is less (0) and keys ordered both
            // ways (2); an ordered map would merge or lose such entries.
            const GLESRenderTargetSetup left(c.left), right(c.right);
            EXPECT_EQ(left == right, c.equal) << c.name;
            // A strict order: exactly one of <, > and == holds.
            EXPECT_EQ(int(left < right) + int(right < left) + int(left == right), 1) << c.name;
        }
        // The set-up passed in has a colorCount of 1; the key must not count the dummy.
        EXPECT_EQ(GLESRenderTargetSetup(setup({&dummy}, &depth)).colorCount, 0u);
        // The lookup has to cover the depth surface and colours after the first, not just colour
        // 0.
        EXPECT_TRUE(GLESRenderTargetSetup(setup({&a}, &depth)).HasAttachment(depth));
        EXPECT_TRUE(GLESRenderTargetSetup(setup({&a, &b}, nullptr)).HasAttachment(b));
        EXPECT_FALSE(GLESRenderTargetSetup(setup({&a}, nullptr)).HasAttachment(b));
    }

    // ---- activation, load and store ------------------------------------------------------

    class FramebufferGLESTest : public DeviceFixture
    {
    protected:
        // Covers the whole target with the four colours and clears nothing, so any earlier
        // contents are overwritten quadrant by quadrant.
        void DrawPattern(glestest::Program& solid)
        {
            SetIdentityTransform(solid);
            for (int q = 0; q < 4; ++q)
            {
                // The colour changes for each quadrant, so it is applied and the program bound
                // again before each draw.
                Apply(solid, "_Color", kQuadrantColors[q], 1);
                Bind(solid);
                DrawQuadrant(q);
            }
        }

        // Reads whatever framebuffer is bound for reading, so the target must have been carried
        // out by a draw, a clear or BeforeDrawCall first. Mismatches do not stop the test; the
        // step name tells them apart.
        void ExpectQuadrants(const uint32_t (&expected)[4], const char* step)
        {
            uint32_t got[4];
            ReadQuadrants(kSize, got);
            for (int q = 0; q < 4; ++q)
                EXPECT_EQ(got[q], expected[q]) << step << ", quadrant " << q;
        }

        // Asks the device each time, because every context has its own framebuffers. Do not hold
        // the reference across SetActiveContext: it would go on naming the previous context's
        // object.
        GfxFramebufferGLES& Framebuffer() { return device->GetFramebuffer(); }

        // Raster state belongs to the device's current pipeline state, so this has to be repeated
        // after a context switch and before drawing.
        void UseNoCulling()
        {
            GfxRasterState noCull;
            noCull.cullMode = 0;
            device->SetRasterState(device->CreateRasterState(noCull));
        }
    };

    // The steps run on one target and build on each other: each starts from the pixels the one
    // before left, so they cannot be reordered or run alone.
    TEST_F(FramebufferGLESTest, ClearLoadAndDontCareLoadByQuadrants)
    {
        glestest::Program& solid = MakeProgram("Tests/TestSolid.glsl");
        ASSERT_TRUE(solid.program->IsSupported());
        RenderSurfaceHandle a = MakeColor(901, kSize), other = MakeColor(902, kSize), depth = MakeDepth(kSize);
        // The two set-ups differ only in load actions, so they share one framebuffer and only the
        // handling of the old contents changes.
        const GfxRenderTargetSetup load = Targets({a}, depth);
        GfxRenderTargetSetup dontCare = load;
        dontCare.colorLoadAction[0] = kGfxRTLoadActionDontCare;
        dontCare.depthLoadAction = kGfxRTLoadActionDontCare;

        const uint32_t red = Pack(kRed), blue = Pack(kBlue);
        const uint32_t pattern[4] = {Pack(kQuadrantColors[0]), Pack(kQuadrantColors[1]), Pack(kQuadrantColors[2]), Pack(kQuadrantColors[3])};
        // The lambdas capture the locals of this test by reference and run within it, in table
        // order.
        struct Step
        {
            const char* name;
            std::function<void()> run;
            uint32_t expected[4];
        };
        const Step steps[] = {
            {"a full clear", [&] { device->SetRenderTargetsImpl(load); device->Clear(kGfxClearAll, ColorRGBAf(1, 0, 0, 1), 1.0f, 0); },
             {red, red, red, red}},
            {"a pattern drawn over it", [&] { DrawPattern(solid); }, {pattern[0], pattern[1], pattern[2], pattern[3]}},
            {"another target and back with load",
             [&] {
                 // The other target is cleared to green, so a read that still came from it would
                 // show green instead of the pattern. The clear also makes the switch real, since
                 // activation alone reaches no GL call.
                 device->SetRenderTargetsImpl(Targets({other}));
                 device->Clear(kGfxClearColor, ColorRGBAf(0, 1, 0, 1), 1.0f, 0);
                 device->SetRenderTargetsImpl(load);
                 // Nothing is drawn in this step, so the pending switch is carried out by hand;
                 // otherwise the read would still see the other target.
                 device->BeforeDrawCall();
             },
             {pattern[0], pattern[1], pattern[2], pattern[3]}},
            {"back with a don't-care load", [&] { device->SetRenderTargetsImpl(dontCare); device->BeforeDrawCall(); },
             {kOpaqueBlack, kOpaqueBlack, kOpaqueBlack, kOpaqueBlack}},
            {"the pattern again", [&] { DrawPattern(solid); }, {pattern[0], pattern[1], pattern[2], pattern[3]}},
            {"a don't-care load followed by a full clear",
             [&] {
                 // Pixels alone cannot tell whether the load action was dropped or run before the
                 // clear, as both end in blue. The call counts after the loop settle that.
                 device->SetRenderTargetsImpl(dontCare);
                 device->Clear(kGfxClearAll, ColorRGBAf(0, 0, 1, 1), 1.0f, 0);
             },
             {blue, blue, blue, blue}},
        };
        for (const Step& step : steps)
        {
            step.run();
            ExpectQuadrants(step.expected, step.name);
        }

        // A full clear after a don't-care load is one clear, not a clear
        // for the load action and another for the request.
        GLCallRecorder recorder(*api);
        // This set-up is already the active one from the last step; setting it again still makes
        // its load action pending.
        device->SetRenderTargetsImpl(dontCare);
        device->Clear(kGfxClearAll, ColorRGBAf(0, 0, 1, 1), 1.0f, 0);
        EXPECT_EQ(recorder.Count(gles::Entry::glClear), 1u);
        EXPECT_EQ(recorder.Count(gles::Entry::glInvalidateFramebuffer), 0u);
        // A partial viewport does not cover the target: the load action is
        // carried out first (a clear to black), then the requested clear.
        recorder.Reset();
        // The viewport covers 4 by 4 of 8 by 8 pixels. Dropping the load action here would leave
        // three quadrants with old contents, hence two clears: one for the load and one for the
        // request.
        device->SetRenderTargetsImpl(dontCare);
        device->SetViewport(RectInt(0, 0, kSize / 2, kSize / 2));
        device->Clear(kGfxClearAll, ColorRGBAf(0, 1, 0, 1), 1.0f, 0);
        EXPECT_EQ(recorder.Count(gles::Entry::glClear), 2u);
        device->SetViewport(RectInt(0, 0, kSize, kSize));
    }

    // A store action takes effect when the target is replaced, and only if the target was really
    // bound. The cases vary whether it was carried out and how many activations follow.
    TEST_F(FramebufferGLESTest, DontCareStoreInvalidatesOnlyCarriedOutTargets)
    {
        if (!device->GetGlesCaps().hasInvalidateFramebuffer)
            GTEST_SKIP() << "no framebuffer invalidation on this context";
        RenderSurfaceHandle a = MakeColor(911, kSize), b = MakeColor(912, kSize), depth = MakeDepth(kSize);
        GfxRenderTargetSetup discard = Targets({a}, depth);
        discard.colorStoreAction[0] = kGfxRTStoreActionDontCare;
        discard.depthStoreAction = kGfxRTStoreActionDontCare;
        const GfxRenderTargetSetup store = Targets({a}, depth), next = Targets({b});
        device->SetRenderTargetsImpl(discard); // makes the framebuffers outside the counts
        device->SetRenderTargetsImpl(next);

        // The first set-up is held by pointer, so the set-ups above must outlive the table.
        struct Case
        {
            const char* name;
            const GfxRenderTargetSetup* first;
            bool prepare;
            int activations; // of the next target, without drawing
            uint64_t invalidations;
        };
        const Case cases[] = {
            {"don't-care store, carried out", &discard, true, 1, 1},
            {"don't-care store, never carried out", &discard, false, 1, 0},
            {"store", &store, true, 1, 0},
            // The second activation replaces a set-up never carried out.
            {"don't-care store, then two activations", &discard, true, 2, 1},
        };
        for (const Case& c : cases)
        {
            // The target being left here is the one with store actions, carried out at the end of
            // the previous round, so nothing is due from an earlier case.
            device->SetRenderTargetsImpl(*c.first);
            if (c.prepare)
                device->BeforeDrawCall();
            // Created after the first target has been prepared, so only the calls made by leaving
            // it are counted.
            GLCallRecorder recorder(*api);
            // Counting works without the log, but CallsOf below needs the arguments.
            recorder.SetLogging(true);
            // With two activations the second finds a set-up that was never carried out. The
            // discard must neither be repeated nor lost, so the count stays at 1.
            for (int i = 0; i < c.activations; ++i)
                device->SetRenderTargetsImpl(next);
            EXPECT_EQ(recorder.Count(gles::Entry::glInvalidateFramebuffer), c.invalidations) << c.name;
            // The cases that expect no invalidation have no logged call to look at.
            if (c.invalidations == 1)
            {
                const GLCallRecorder::Call call = recorder.CallsOf(gles::Entry::glInvalidateFramebuffer)[0];
                // Argument 1 is the number of attachments: one colour plus depth and stencil,
                // which are listed separately, makes 3.
                ASSERT_EQ(call.Int(1), 3) << "colour, depth and stencil";
                const GLenum* attachments = static_cast<const GLenum*>(call.Pointer(2));
                (void)attachments; // the list lives on the caller's stack; the count is what is kept
            }
            // Carries out the next target so that every round starts from the same state.
            device->BeforeDrawCall();
        }
    }

    // Each target and quadrant pair has its own colour, so both a wrong output-to-attachment
    // mapping and a wrong quadrant are caught.
    TEST_F(FramebufferGLESTest, MultipleRenderTargetsGetTheirOwnColourPerQuadrant)
    {
        glestest::Program& mrt = MakeProgram("Tests/TestMultipleTargets.glsl");
        ASSERT_TRUE(mrt.program->IsSupported());
        RenderSurfaceHandle targets[4] = {MakeColor(921, kSize), MakeColor(922, kSize), MakeColor(923, kSize), MakeColor(924, kSize)};
        device->SetRenderTargetsImpl(Targets({targets[0], targets[1], targets[2], targets[3]}));
        // Cleared to zero alpha, while every expected colour has alpha 1, so a target that was not
        // written cannot pass.
        device->Clear(kGfxClearColor, ColorRGBAf(0, 0, 0, 0), 1.0f, 0);

        // Target t, quadrant q: channel t at q / 4 + 0.25, alpha 1.
        float expected[4][4][4];
        for (int q = 0; q < 4; ++q)
        {
            float colors[4][4] = {};
            for (int t = 0; t < 4; ++t)
            {
                // Target 1, quadrant 2 gets (0, 0.75, 0, 1). Target 3 would share channel 0 with
                // target 0, so its other channels are 1: in quadrant 0 it is (0.25, 1, 1, 1)
                // against (0.25, 0, 0, 1).
                for (int c = 0; c < 3; ++c)
                    colors[t][c] = c == (t % 3) ? 0.25f * static_cast<float>(q + 1) : (t == 3 ? 1.0f : 0.0f);
                colors[t][3] = 1.0f;
                // Kept by target first, because the colours are rebuilt for each quadrant while
                // the check below goes through one target at a time.
                std::memcpy(expected[t][q], colors[t], sizeof(colors[t]));
            }
            Apply(mrt, "_Colors", &colors[0][0], 4);
            Bind(mrt);
            DrawQuadrant(q);
        }
        for (int t = 0; t < 4; ++t)
        {
            // Reads come from one colour attachment at a time, so each target is selected in turn.
            api->glReadBuffer(GL_COLOR_ATTACHMENT0 + t);
            uint32_t got[4];
            ReadQuadrants(kSize, got);
            for (int q = 0; q < 4; ++q)
                EXPECT_EQ(got[q], Pack(expected[t][q])) << "target " << t << ", quadrant " << q;
        }
        // The read buffer is state of the framebuffer object itself, so later reads through this
        // framebuffer would still take the last target.
        api->glReadBuffer(GL_COLOR_ATTACHMENT0);
    }

    // Activation only records what is wanted; the GL work waits for the next draw. Switching back
    // and forth without drawing therefore costs nothing.
    TEST_F(FramebufferGLESTest, ActivatingWithoutDrawingIssuesNoGLCall)
    {
        RenderSurfaceHandle a = MakeColor(931, kSize), b = MakeColor(932, kSize);
        const GfxRenderTargetSetup first = Targets({a}), second = Targets({b});
        // Activates both set-ups once before recording, since making their framebuffer objects
        // takes GL calls. The second is left as the one carried out.
        device->SetRenderTargetsImpl(first);
        device->SetRenderTargetsImpl(second);
        device->BeforeDrawCall();

        GLCallRecorder recorder(*api);
        // Ends on the first set-up while the second is still bound, so a switch is owed. The
        // viewport change in between has to wait as well, or the total would not be 0.
        device->SetRenderTargetsImpl(first);
        device->SetViewport(RectInt(0, 0, 4, 4));
        device->SetRenderTargetsImpl(second);
        device->SetRenderTargetsImpl(first);
        EXPECT_EQ(recorder.Total(), 0u) << recorder.Summary();
        EXPECT_TRUE(Framebuffer().IsPrepareNeeded());

        recorder.SetLogging(true);
        device->BeforeDrawCall();
        // The draw and the read binding (reads see what is drawn), both
        // changing: one bind of GL_FRAMEBUFFER sets them.
        ASSERT_EQ(recorder.Count(gles::Entry::glBindFramebuffer), 1u) << recorder.Summary();
        EXPECT_EQ(recorder.CallsOf(gles::Entry::glBindFramebuffer)[0].Uint(0), static_cast<uint32_t>(GL_FRAMEBUFFER));
        // The first two checks look at the binding the entry-point table keeps, the next two ask
        // the driver. Both must agree, since a stale record would make a later bind be skipped
        // wrongly.
        EXPECT_EQ(api->GetFramebufferBinding(gl::kDrawFramebuffer), Framebuffer().GetFramebufferName(first));
        EXPECT_EQ(api->GetFramebufferBinding(gl::kReadFramebuffer), Framebuffer().GetFramebufferName(first));
        EXPECT_EQ(uint32_t(api->Get(GL_DRAW_FRAMEBUFFER_BINDING)), Framebuffer().GetFramebufferName(first).name);
        EXPECT_EQ(uint32_t(api->Get(GL_READ_FRAMEBUFFER_BINDING)), Framebuffer().GetFramebufferName(first).name);
        recorder.SetLogging(false);
        recorder.Reset();
        // No set-up was activated since the last call, so nothing is pending and not even a
        // redundant bind is allowed.
        device->BeforeDrawCall();
        EXPECT_EQ(recorder.Total(), 0u) << "a carried-out target is not carried out again";
    }

    TEST_F(FramebufferGLESTest, DepthOnlyTargetHasNoColourDrawBuffer)
    {
        // One dummy colour surface and a depth surface: a framebuffer with
        // no colour attachment (and no colour list to look into).
        RenderSurfaceBase dummy;
        // The dummy is a plain RenderSurfaceBase without the GLES fields, so it must be recognised
        // by its flag and never read as a RenderSurfaceGLES.
        dummy.flags = kSurfaceCreateNeverUsed;
        dummy.width = dummy.height = kSize;
        RenderSurfaceHandle depth = MakeDepth(kSize);
        GfxRenderTargetSetup setup = Targets({RenderSurfaceHandle(&dummy)}, depth);
        // Don't-care loads make the first preparation act on the contents too, which has to work
        // with no colour attachment.
        setup.colorLoadAction[0] = kGfxRTLoadActionDontCare;
        setup.depthLoadAction = kGfxRTLoadActionDontCare;
        device->SetRenderTargetsImpl(setup);
        device->BeforeDrawCall();
        EXPECT_EQ(GLESRenderTargetSetup(setup).colorCount, 0u);
        EXPECT_EQ(api->glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        // GL_NONE is 0, so starting from -1 keeps a query that wrote nothing from passing.
        GLint drawBuffer = -1;
        api->glGetIntegerv(GL_DRAW_BUFFER0, &drawBuffer);
        EXPECT_EQ(drawBuffer, GL_NONE);
        device->Clear(kGfxClearDepthStencil, ColorRGBAf(0, 0, 0, 0), 0.5f, 1);
        // The dummy is a local, so another target is made active before it goes out of scope.
        device->SetRenderTargetsImpl(Targets({MakeColor(941, kSize)}));
        device->BeforeDrawCall();
    }

    // Framebuffers are found by their attachments, so one surface can belong to several. All of
    // them must go with it, or a later surface could be matched to a stale object.
    TEST_F(FramebufferGLESTest, ReleasingASurfaceDeletesEveryFramebufferUsingIt)
    {
        RenderSurfaceHandle a = MakeColor(951, kSize), b = MakeColor(952, kSize), depth = MakeDepth(kSize);
        const size_t before = Framebuffer().GetFramebufferCount();
        // Four different keys, hence four new framebuffers; activation is enough to make them, and
        // only the last set-up is carried out.
        for (const GfxRenderTargetSetup& setup : {Targets({a}, depth), Targets({a}), Targets({b}), Targets({a, b})})
            device->SetRenderTargetsImpl(setup);
        // Makes b the active target, so that destroying a is the plain case without a switch or a
        // message.
        device->SetRenderTargetsImpl(Targets({b}));
        device->BeforeDrawCall();
        EXPECT_EQ(Framebuffer().GetFramebufferCount(), before + 4);
        const gl::FramebufferHandle kept = Framebuffer().GetFramebufferName(Targets({b}));

        Destroy(a);
        // Depth with a, a alone, and a with b are removed: 4 added less 3 leaves 1.
        EXPECT_EQ(Framebuffer().GetFramebufferCount(), before + 1) << "the three set-ups with a are gone, b's stays";
        // The same handle as before shows that b's framebuffer was kept, not deleted and made
        // again.
        EXPECT_EQ(Framebuffer().GetFramebufferName(Targets({b})), kept);
        EXPECT_TRUE(Framebuffer().IsPendingValid());

        // Destroying the active target switches to the default framebuffer.
        ScopedLogCapture log;
        Destroy(b);
        EXPECT_TRUE(log.Contains("Destroying active render texture"));
        EXPECT_EQ(Framebuffer().GetFramebufferCount(), before);
        // Falling back to the default framebuffer keeps the device from preparing a target whose
        // surface is gone.
        EXPECT_EQ(Framebuffer().GetPendingFramebuffer(), Framebuffer().GetDefaultFramebuffer());
        EXPECT_TRUE(Framebuffer().IsPendingValid());
    }

    // ---- contexts --------------------------------------------------------------------------

    TEST_F(FramebufferGLESTest, TwoContextsShareTexturesButNotFramebuffers)
    {
        glestest::Program& solid = MakeProgram("Tests/TestSolid.glsl");
        RenderSurfaceHandle a = MakeColor(961, kSize), b = MakeColor(962, kSize);
        // Gives b its contents in the master context; they are read back later through the other
        // one.
        device->SetRenderTargetsImpl(Targets({b}));
        device->Clear(kGfxClearColor, ColorRGBAf(0, 1, 0, 1), 1.0f, 0);
        EXPECT_EQ(device->GetContexts().GetInstanceCount(), 1u);
        const gl::ContextHandle master = api->GetContext();

        // The data context: same sharegroup, its own framebuffers.
        std::string error;
        std::unique_ptr<eagl::Context> data = eagl::Context::Create(eagl::RenderingAPI::kOpenGLES3, context.get(), &error);
        ASSERT_NE(data, nullptr) << error;
        ASSERT_TRUE(eagl::Context::SetCurrent(data.get(), &error)) << error;
        // The GL context is made current first and the device told afterwards, because the device
        // looks up its per-context state by the current context. The switches below keep this
        // order.
        device->SetActiveContext(gl::GetCurrentContext());
        UseNoCulling(); // a context switch resets the pipeline states
        EXPECT_EQ(device->GetContexts().GetInstanceCount(), 2u);
        EXPECT_NE(api->GetContext(), master);
        EXPECT_EQ(device->GetContexts().GetMasterHandle(), GfxContextGLES::kMasterContext);
        // Clearing a to black first means that a read still bound to a would give black, not the
        // green expected from b.
        device->SetRenderTargetsImpl(Targets({a}));
        device->Clear(kGfxClearColor, ColorRGBAf(0, 0, 0, 1), 1.0f, 0);
        device->SetRenderTargetsImpl(Targets({b}));
        device->BeforeDrawCall();
        EXPECT_EQ(ReadPixel(1, 1), Pack(kGreen)) << "b's texture, cleared in the master context, is shared";
        device->SetRenderTargetsImpl(Targets({a}));
        DrawPattern(solid); // the program and the vertex buffer are shared too
        // The handle carries its context as well as its name: names are per context, so equal
        // numbers in two contexts can be different framebuffers.
        const gl::FramebufferHandle inData = device->GetFramebuffer().GetFramebufferName(Targets({a}));
        EXPECT_EQ(inData.context, api->GetContext());
        // Waits for the drawing to complete, since another context is about to read the shared
        // texture and GL does not order commands between contexts by itself.
        api->Submit(gl::kSubmitFinish);

        // Back to the master: a's framebuffer there is another object, and
        // sees what the data context drew.
        ASSERT_TRUE(eagl::Context::SetCurrent(context.get(), &error)) << error;
        device->SetActiveContext(GfxContextGLES::kMasterContext);
        EXPECT_EQ(api->GetContext(), master);
        // The same set-up is activated again, but the lookup now goes to the master's map and
        // finds or makes an object of its own.
        device->SetRenderTargetsImpl(Targets({a}));
        device->BeforeDrawCall();
        EXPECT_EQ(Framebuffer().GetFramebufferName(Targets({a})).context, master);
        const uint32_t pattern[4] = {Pack(kQuadrantColors[0]), Pack(kQuadrantColors[1]), Pack(kQuadrantColors[2]), Pack(kQuadrantColors[3])};
        ExpectQuadrants(pattern, "drawn in the data context, read in the master");

        // b is destroyed while the master is current: the data context
        // forgets its framebuffer when it next becomes current.
        device->SetRenderTargetsImpl(Targets({a}));
        // a is the active target here, so this does not fall back to the default framebuffer. The
        // data context's framebuffer cannot be deleted now, as it belongs to a context that is not
        // current.
        Destroy(b);
        ASSERT_TRUE(eagl::Context::SetCurrent(data.get(), &error)) << error;
        const size_t dataCountBefore = 3; // default, a and b
        // The count is checked before any target is activated, so the switch itself has to drop
        // b's framebuffer: 3 becomes 2, the default one and a's.
        device->SetActiveContext(gl::GetCurrentContext());
        EXPECT_EQ(device->GetFramebuffer().GetFramebufferCount(), dataCountBefore - 1);
        device->SetRenderTargetsImpl(Targets({a}));
        device->BeforeDrawCall();

        // The data context ends with this scope, so the test's own context is made current and the
        // device returned to it first.
        ASSERT_TRUE(eagl::Context::SetCurrent(context.get(), &error)) << error;
        device->SetActiveContext(GfxContextGLES::kMasterContext);
    }
}
} // namespace FramebufferGLESTestsFile
