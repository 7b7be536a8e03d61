// The OpenGL ES draw path: primitive counts and instancing chunks, then
// every draw kind on the real driver into a target of four quadrants.
#include "Runtime/GfxDevice/opengles/DrawGLES.h"
#include "Runtime/GfxDevice/BuiltinShaderParamsNames.h"
#include "Runtime/GfxDevice/GfxBatchHeader.h"
#include "Runtime/GfxDevice/opengles/BufferGLES.h"
#include "Runtime/GfxDevice/opengles/BufferManagerGLES.h"
#include "Runtime/GfxDevice/opengles/ConstantBuffersGLES.h"
#include "Runtime/Graphics/Mesh/DynamicVBO.h"
#include "Runtime/GfxDevice/opengles/Tests/ProgramFixtureGLES.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

// Its own namespace: test files share translation units in unity builds.
namespace DrawGLESTestsFile
{

namespace
{
    TEST(DrawArithmeticGLES, PrimitiveCountsFollowTheTopology)
    {
        struct Case
        {
            GfxPrimitiveType topology;
            uint32_t n;
            uint64_t expected;
        };
        // Incomplete primitives are dropped: 7 / 3 = 2 triangles, 5 / 2 = 2 lines. A strip loses
        // its first vertices, 5 - 2 = 3, and a strip of 1 must give 0 and not wrap below zero.
        // Quads count as two triangles each, so 8 vertices give 4, and 6 hold one whole quad and
        // give 2. An unknown topology gives 0.
        const Case cases[] = {
            {kPrimitiveTriangles, 7, 2},     {kPrimitiveTriangleStrip, 1, 0}, {kPrimitiveTriangleStrip, 5, 3}, {kPrimitiveQuads, 8, 4},
            {kPrimitiveQuads, 6, 2},         {kPrimitiveLines, 5, 2},         {kPrimitiveLineStrip, 0, 0},     {kPrimitiveLineStrip, 4, 3},
            {kPrimitivePoints, 9, 9},        {static_cast<GfxPrimitiveType>(17), 9, 0},
        };
        for (const Case& c : cases)
            EXPECT_EQ(gles::PrimitiveCount(c.topology, c.n), c.expected) << c.topology << " " << c.n;
    }

    TEST(DrawArithmeticGLES, InstancingChunksFitOneConstantBuffer)
    {
        // The first five fields are the inputs in argument order; the rest is the plan expected
        // back. planned is the return value, false when no chunk can hold an instance.
        struct Case
        {
            uint32_t instances, stride, maxBuffer, limit, alignment;
            bool planned;
            uint32_t perChunk, chunks;
            uint64_t chunkBytes, totalBytes;
        };
        // Instances per chunk are the smaller of maxBuffer / stride and limit; a chunk's bytes are
        // rounded up to the alignment. The last chunk is rounded as well: in the row of 5
        // instances it holds one of 48 bytes and still takes 256, giving 3 * 256. In the first row
        // 232 * 64 = 14848 is already 58 * 256, so nothing is added.
        const Case cases[] = {
            // 1000 instances of 64 bytes in 16 KB: 256 per chunk, the last one 232.
            {1000, 64, 16384, 1000, 256, true, 256, 4, 16384, 3 * 16384 + 232 * 64},
            // A lower per-draw limit wins.
            {1000, 64, 16384, 100, 256, true, 100, 10, 6400, 10 * 6400},
            // Chunk sizes rounded up to the alignment.
            {5, 48, 16384, 2, 256, true, 2, 3, 256, 3 * 256},
            // One instance larger than a constant buffer: refused, no chunk of 0.
            {10, 20000, 16384, 1000, 256, false, 0, 0, 0, 0},
            {10, 0, 16384, 1000, 256, false, 0, 0, 0, 0},
            {10, 64, 16384, 0, 256, false, 0, 0, 0, 0},
            // Exactly one instance per buffer still makes progress.
            {3, 16384, 16384, 1000, 256, true, 1, 3, 16384, 3 * 16384},
        };
        for (const Case& c : cases)
        {
            // A fresh plan for each row. The refused rows expect zeros in all four fields, so a
            // refusal must not leave a half-filled plan behind.
            gles::InstancingChunks plan;
            EXPECT_EQ(gles::PlanInstancingChunks(c.instances, c.stride, c.maxBuffer, c.limit, c.alignment, plan), c.planned) << c.stride;
            EXPECT_EQ(plan.chunkInstances, c.perChunk) << c.stride;
            EXPECT_EQ(plan.chunkCount, c.chunks) << c.stride;
            EXPECT_EQ(plan.chunkBytes, c.chunkBytes) << c.stride;
            EXPECT_EQ(plan.totalBytes, c.totalBytes) << c.stride;
        }
    }

    // Draws into a 64x64 colour target that starts opaque black. The tests number its quadrants by
    // bits: bit 0 set is the right half, bit 1 set the top half, so 0 is bottom-left, 1
    // bottom-right, 2 top-left and 3 top-right.
    class DrawGLESTest : public glestest::DeviceFixture
    {
    protected:
        static constexpr int kSize = 64;

        void SetUp() override
        {
            glestest::DeviceFixture::SetUp();
            // A fatal assertion in the base SetUp leaves just that function, so without this check
            // the lines below would go on with a device that may be null.
            if (HasFatalFailure())
                return;
            color = MakeColor(900, kSize);
            device->SetRenderTargetsImpl(Targets({color}));
            device->SetViewport(RectInt(0, 0, kSize, kSize));
            // Alpha is cleared to 1, so an untouched pixel compares equal to the packed {0, 0, 0,
            // 1} the tests expect.
            device->Clear(kGfxClearAll, ColorRGBAf(0, 0, 0, 1), 1.0f, 0);
        }

        void TearDown() override
        {
            // The device is null when the base SetUp failed; the base TearDown must still run
            // then.
            if (device != nullptr)
            {
                // The program is taken off the device before anything it draws from is deleted,
                // and the buffers go while the device that made them still exists.
                device->SetShadersThreadable(nullptr, nullptr, nullptr);
                for (GfxBuffer* buffer : gfxBuffers)
                    device->DeleteBuffer(buffer);
            }
            glestest::DeviceFixture::TearDown();
        }

        // Makes a buffer in two steps, allocation from the description and then the first
        // contents. The buffer goes on the gfxBuffers list, so TearDown deletes it and a test must
        // not.
        GfxBuffer* MakeBuffer(GfxBufferTarget target, const void* data, uint32_t size, uint32_t stride)
        {
            GfxBufferDesc desc;
            desc.target = target;
            desc.size = size;
            desc.stride = stride;
            GfxBuffer* buffer = device->AllocateBufferInternal(desc);
            device->InitializeBufferInternal(buffer, data, GfxUpdateBufferFlags(0));
            gfxBuffers.push_back(buffer);
            return buffer;
        }

        // Makes p the device's active program (as a pass applies it).
        void Activate(glestest::Program& p)
        {
            // The other stages stay null: the GLSL program put in the vertex slot holds both the
            // vertex and the fragment shader. With no prepared streams passed, values come from
            // SetVector.
            GpuProgram* programs[kShaderTypeCount] = {};
            const GpuProgramParameters* params[kShaderTypeCount] = {};
            programs[kShaderVertex] = p.program.get();
            params[kShaderVertex] = p.params.get();
            device->SetShadersThreadable(programs, params, nullptr);
        }

        // A value for the next draw, stamped as the device's next application.
        void SetVector(glestest::Program& p, const char* name, const float (&value)[4])
        {
            // The counter rises with each SetShadersThreadable, so it is read at every call; a
            // stamp kept from before an activation would make the value look older than that
            // application.
            stamp = device->GetApplyCounter();
            Apply(p, name, value, 1);
        }

        VertexDeclaration* PositionDeclaration()
        {
            // Channel records: stream, offset, format (0: float), dimension.
            alignas(4) uint8_t records[14 * 4] = {};
            // Channel 0 becomes two floats at offset 0 of stream 0. The other 13 records keep
            // dimension 0 and so describe no attribute.
            records[3] = 2;
            return device->GetVertexDeclaration(reinterpret_cast<const VertexChannelsInfo&>(records));
        }

        // The target that SetUp binds and clears.
        RenderSurfaceHandle color;
        std::vector<GfxBuffer*> gfxBuffers;
    };

    const float kRed[4] = {1, 0, 0, 1}, kGreen[4] = {0, 1, 0, 1}, kBlue[4] = {0, 0, 1, 1}, kYellow[4] = {1, 1, 0, 1};

    TEST_F(DrawGLESTest, EveryBufferDrawKindFillsItsQuadrant)
    {
        glestest::Program& solid = MakeProgram("Tests/TestSolid.glsl");
        ASSERT_TRUE(solid.program->HasGLProgram());
        // Quadrant q's square, as four corners (bottom-left, counter-clockwise).
        auto corners = [](int q, std::vector<float>& out) {
            // For q = 2 this gives x0 = -1 and y0 = 0, so the corners are (-1,0), (0,0), (0,1) and
            // (-1,1), the top-left quadrant.
            const float x0 = (q & 1) != 0 ? 0.0f : -1.0f, y0 = (q & 2) != 0 ? 0.0f : -1.0f;
            for (float v : {x0, y0, x0 + 1, y0, x0 + 1, y0 + 1, x0, y0 + 1})
                out.push_back(v);
        };
        std::vector<float> vertices;
        std::vector<float> q0;
        corners(0, q0);
        // The first draw has no index buffer, so the quad's two triangles are written out as six
        // vertices; corners 0 and 2 appear twice.
        for (int i : {0, 1, 2, 0, 2, 3}) // vertices 0..5: quadrant 0 unindexed
        {
            vertices.push_back(q0[i * 2]);
            vertices.push_back(q0[i * 2 + 1]);
        }
        // Four corners each: vertices 6..9 for quadrant 1, 10..13 for quadrant 2, 14..17 for
        // quadrant 3.
        for (int q = 1; q < 4; ++q) // vertices 6, 10, 14: quadrants 1..3
            corners(q, vertices);
        // The first six are absolute vertex numbers for quadrant 1. The second six count from 0
        // and need a base vertex to reach a quadrant.
        const uint16_t indices[] = {6, 7, 8, 6, 8, 9, 0, 1, 2, 0, 2, 3};
        GfxBuffer* vertexBuffer = MakeBuffer(kGfxBufferTargetVertex, vertices.data(), static_cast<uint32_t>(vertices.size() * 4), 8);
        GfxBuffer* indexBuffer = MakeBuffer(kGfxBufferTargetIndex, indices, sizeof(indices), 2);
        VertexDeclaration* declaration = PositionDeclaration();
        ASSERT_NE(declaration, nullptr);
        EXPECT_EQ(declaration, PositionDeclaration()); // one per layout

        Activate(solid);
        EXPECT_TRUE(device->IsShaderActive(kShaderVertex));
        SetIdentityTransform(solid);
        GfxBuffer* streams[1] = {vertexBuffer};
        const unsigned int strides[1] = {8};
        // Taken before the first draw because the statistics run on from whatever the device did
        // earlier; the checks below use differences.
        const uint32_t drawsBefore = static_cast<uint32_t>(device->GetFrameStats().GetDraw().drawCalls);
        const uint64_t primitivesBefore = device->GetFrameStats().GetDraw().primitives;

        DrawBuffersRange range;
        range.vertexCount = 6; // non-indexed
        SetVector(solid, "_Color", kRed);
        device->DrawBuffers(nullptr, 0, streams, strides, 1, &range, 1, declaration);

        range = DrawBuffersRange();
        range.indexCount = 6; // indexed, index stride taken from the buffer
        // The highest index of this draw is 9, so the range covers vertices 0..9.
        range.vertexCount = 10;
        SetVector(solid, "_Color", kGreen);
        device->DrawBuffers(indexBuffer, 0, streams, strides, 1, &range, 1, declaration);

        range = DrawBuffersRange();
        // The offset is in bytes: 12 skips the first six 16-bit indices. Base vertex 10 then turns
        // indices 0..3 into vertices 10..13. The draw also names the index stride 2 outright,
        // where the one before gave 0.
        range.firstIndexByte = 12; // indexed with a base vertex
        range.indexCount = 6;
        range.baseVertex = 10;
        range.vertexCount = 4;
        SetVector(solid, "_Color", kBlue);
        device->DrawBuffers(indexBuffer, 2, streams, strides, 1, &range, 1, declaration);

        // The rest of the range carries over from the draw before. The three instances cover the
        // same pixels, so the instance count shows in the primitive statistics, not in the
        // picture.
        range.baseVertex = 14; // instanced
        range.instanceCount = 3;
        SetVector(solid, "_Color", kYellow);
        device->DrawBuffers(indexBuffer, 2, streams, strides, 1, &range, 1, declaration);

        uint32_t pixels[4];
        ReadQuadrants(kSize, pixels);
        const float* expected[4] = {kRed, kGreen, kBlue, kYellow};
        for (int q = 0; q < 4; ++q)
            EXPECT_EQ(pixels[q], glestest::Pack(expected[q])) << "quadrant " << q;
        // One draw call for each DrawBuffers call; the instanced draw counts once here, however
        // many instances it has.
        EXPECT_EQ(device->GetFrameStats().GetDraw().drawCalls - drawsBefore, 4u);
        // 2 + 2 + 2 triangles, then 2 triangles times 3 instances.
        EXPECT_EQ(device->GetFrameStats().GetDraw().primitives - primitivesBefore, 12u);
    }

    // Repeated draws skip setting vertex state that is already set; every
    // change of what the state is made of must still be seen: another
    // buffer, another layout of the same buffer, new contents (and so maybe
    // new storage) of the same buffer, and attributes set by another user of
    // the GL gateway. Each step lights exactly its quadrant.
    TEST_F(DrawGLESTest, RepeatedDrawsFollowEveryChangeOfTheirVertexInputs)
    {
        glestest::Program& solid = MakeProgram("Tests/TestSolid.glsl");
        ASSERT_TRUE(solid.program->HasGLProgram());
        auto corners = [](int q) {
            const float x0 = (q & 1) != 0 ? 0.0f : -1.0f, y0 = (q & 2) != 0 ? 0.0f : -1.0f;
            return std::vector<float>{x0, y0, x0 + 1, y0, x0 + 1, y0 + 1, x0, y0 + 1};
        };
        const std::vector<float> q0 = corners(0), q1 = corners(1), q2 = corners(2), q3 = corners(3);
        // Interleaved: each vertex holds a quadrant-3 corner, then a quadrant-2 corner.
        std::vector<float> interleaved;
        // Each vertex is 16 bytes: bytes 0..7 hold the quadrant 3 corner, bytes 8..15 the quadrant
        // 2 corner. The same buffer thus lights a different quadrant depending on the declaration
        // alone.
        for (int v = 0; v < 4; ++v)
            for (float f : {q3[v * 2], q3[v * 2 + 1], q2[v * 2], q2[v * 2 + 1]})
                interleaved.push_back(f);
        const uint16_t indices[] = {0, 1, 2, 0, 2, 3};
        GfxBuffer* a = MakeBuffer(kGfxBufferTargetVertex, q0.data(), 32, 8);
        GfxBuffer* b = MakeBuffer(kGfxBufferTargetVertex, q1.data(), 32, 8);
        GfxBuffer* c = MakeBuffer(kGfxBufferTargetVertex, interleaved.data(), 64, 16);
        GfxBuffer* indexBuffer = MakeBuffer(kGfxBufferTargetIndex, indices, sizeof(indices), 2);
        VertexDeclaration* first = PositionDeclaration();
        alignas(4) uint8_t records[14 * 4] = {};
        records[1] = 8; // the position 8 bytes into each vertex
        records[3] = 2;
        VertexDeclaration* second = device->GetVertexDeclaration(reinterpret_cast<const VertexChannelsInfo&>(records));
        // Two different layouts must give two declarations; if they were one, the steps on buffer
        // c could not tell the layouts apart.
        ASSERT_NE(first, second);
        Activate(solid);
        SetIdentityTransform(solid);
        SetVector(solid, "_Color", kGreen);
        DrawBuffersRange range;
        range.indexCount = 6;
        range.vertexCount = 4;

        // What happens between the previous step's draw and this one's.
        enum Before { kNothing, kNewContents, kOtherUserOfTheGateway };
        struct Step
        {
            const char* what;
            GfxBuffer* buffer;
            unsigned int stride;
            VertexDeclaration* declaration;
            Before before;
            int quadrant;
        };
        // The steps build on each other. From kNewContents on, buffer a holds quadrant 3's
        // corners, so the last step expects 3 although a began with quadrant 0. Its neighbour b
        // would light quadrant 1, which shows whether the attribute was really set back.
        const Step steps[] = {
            {"buffer a", a, 8, first, kNothing, 0},
            {"buffer a again", a, 8, first, kNothing, 0},
            {"another buffer, same layout", b, 8, first, kNothing, 1},
            {"the interleaved buffer, its second position", c, 16, second, kNothing, 2},
            {"the same buffer, its first position", c, 16, first, kNothing, 3},
            {"buffer a again", a, 8, first, kNothing, 0},
            {"buffer a with new contents", a, 8, first, kNewContents, 3},
            {"buffer a after another user of the gateway set b", a, 8, first, kOtherUserOfTheGateway, 3},
        };
        for (const Step& step : steps)
        {
            SCOPED_TRACE(step.what);
            if (step.before == kNewContents)
                device->UpdateBuffer(a, q3.data(), GfxUpdateBufferFlags(0));
            if (step.before == kOtherUserOfTheGateway)
            {
                // Another draw path (a blit, an immediate draw) points
                // attribute 0 elsewhere through the gateway.
                const uint32_t name = static_cast<BufferGLES*>(b)->GetDataBuffer()->GetBuffer();
                // Attribute 0 now reads b with the stride and format the device itself uses, so
                // the buffer is all that differs. A device that trusted its own record of the last
                // draw would light quadrant 1.
                device->GetApi().SetVertexArrayAttrib(0, name, 0, 2, 8, nullptr);
            }
            // Cleared for each step, so a quadrant lit by an earlier step cannot stand in for this
            // one's.
            device->Clear(kGfxClearAll, ColorRGBAf(0, 0, 0, 1), 1.0f, 0);
            GfxBuffer* streams[1] = {step.buffer};
            const unsigned int strides[1] = {step.stride};
            device->DrawBuffers(indexBuffer, 0, streams, strides, 1, &range, 1, step.declaration);
            uint32_t pixels[4];
            ReadQuadrants(kSize, pixels);
            const std::array<float, 4> black = {0, 0, 0, 1};
            // All four quadrants are checked, the dark ones too: a draw with stale vertex state
            // would light the wrong quadrant as well as miss the right one.
            for (int q = 0; q < 4; ++q)
                EXPECT_EQ(pixels[q], glestest::Pack(q == step.quadrant ? kGreen : black.data())) << "quadrant " << q;
        }
    }

    // Repeated draws skip what is already done: binding the program and
    // checking its values when neither changed, and the stereo hooks while
    // stereo is off. Every real change must still be seen: a new value
    // (stamped at the device's current application, as a value set between
    // two draws is), another program, another user of the gateway binding
    // its own program, stereo switched on and off again. Each step lights
    // exactly its quadrants.
    TEST_F(DrawGLESTest, RepeatedDrawsFollowEveryChangeOfProgramValuesAndStereo)
    {
        glestest::Program& first = MakeProgram("Tests/TestSolid.glsl");
        glestest::Program& second = MakeProgram("Tests/TestSolid.glsl");
        ASSERT_TRUE(first.program->HasGLProgram());
        ASSERT_TRUE(second.program->HasGLProgram());
        // The same source is built twice. The two need separate GL programs, or a missed switch
        // between them would go unseen.
        ASSERT_NE(first.program->GetGLProgram(0).name, second.program->GetGLProgram(0).name);
        // Quads 0..3 fill their quadrant, quad 4 the whole target.
        std::vector<float> vertices;
        for (int q = 0; q < 4; ++q)
        {
            const float x0 = (q & 1) != 0 ? 0.0f : -1.0f, y0 = (q & 2) != 0 ? 0.0f : -1.0f;
            for (float v : {x0, y0, x0 + 1, y0, x0 + 1, y0 + 1, x0, y0 + 1})
                vertices.push_back(v);
        }
        for (float v : {-1.0f, -1.0f, 1.0f, -1.0f, 1.0f, 1.0f, -1.0f, 1.0f})
            vertices.push_back(v);
        std::vector<uint16_t> indices;
        // Quad k uses vertices 4k..4k+3 and occupies six 16-bit indices, 12 bytes, in the index
        // buffer. Quad 4, for example, starts at byte 48.
        for (int quad = 0; quad < 5; ++quad)
            for (int i : {0, 1, 2, 0, 2, 3})
                indices.push_back(static_cast<uint16_t>(quad * 4 + i));
        GfxBuffer* vertexBuffer = MakeBuffer(kGfxBufferTargetVertex, vertices.data(), static_cast<uint32_t>(vertices.size() * 4), 8);
        GfxBuffer* indexBuffer = MakeBuffer(kGfxBufferTargetIndex, indices.data(), static_cast<uint32_t>(indices.size() * 2), 2);
        VertexDeclaration* declaration = PositionDeclaration();

        // The second program holds blue, and has sent it once.
        Activate(second);
        SetIdentityTransform(second);
        SetVector(second, "_Color", kBlue);
        // Sends the second program's values without drawing. When a later step activates that
        // program again, blue has to come from what the program already holds.
        device->BeforeDrawCall();

        enum Before { kNothing, kActivateFirst, kActivateSecond, kNewValue, kOtherUserBindsSecond, kStereoOn, kStereoOff };
        struct Step
        {
            const char* what;
            Before before;
            int quad;
            const float* colour;
            int quadrants; // bit q: quadrant q lit
        };
        // The rows run in order and share the programs' values. After kNewValue the first program
        // holds red, so the rows that use it from there on expect red, while the second stays
        // blue. The stereo row draws the full-target quad once per eye into viewports at the
        // bottom left and top right, so quadrants 0 and 3 light up: 1 | 8 = 9.
        const Step steps[] = {
            {"the first program", kActivateFirst, 0, kGreen, 1 << 0},
            {"the same program and values again", kNothing, 1, kGreen, 1 << 1},
            // Applied anew, its values now older than the application.
            {"the first program applied again", kActivateFirst, 2, kGreen, 1 << 2},
            {"nothing changed: nothing to send", kNothing, 3, kGreen, 1 << 3},
            {"a new value for the next draw", kNewValue, 0, kRed, 1 << 0},
            {"the second program", kActivateSecond, 3, kBlue, 1 << 3},
            {"the first program again", kActivateFirst, 0, kRed, 1 << 0},
            {"the first program unchanged", kNothing, 2, kRed, 1 << 2},
            {"after another user of the gateway bound the second program", kOtherUserBindsSecond, 1, kRed, 1 << 1},
            {"double-wide stereo: one draw per eye, each in its viewport", kStereoOn, 4, kRed, (1 << 0) | (1 << 3)},
            {"stereo off again: one draw over the whole target", kStereoOff, 4, kRed, 0xF},
        };
        for (const Step& step : steps)
        {
            SCOPED_TRACE(step.what);
            switch (step.before)
            {
                case kNothing: break;
                case kActivateFirst:
                    Activate(first);
                    // The transform and green are set just on the first activation. Later
                    // activations of this program bring no values, which checks that it keeps
                    // those it has.
                    if (&step == &steps[0])
                    {
                        SetIdentityTransform(first);
                        SetVector(first, "_Color", kGreen);
                    }
                    break;
                case kActivateSecond: Activate(second); break;
                case kNewValue: SetVector(first, "_Color", kRed); break;
                // Goes around the device: the gateway now has the second program bound while the
                // device still regards the first as active. The next draw must bind its own
                // program again or it would come out blue.
                case kOtherUserBindsSecond: device->GetApi().BindProgram(second.program->GetGLProgram(0).name); break;
                case kStereoOn:
                    device->SetSinglePassStereo(kSinglePassStereoSideBySide);
                    // The eye viewports are two opposite quarters of the target, so each eye's
                    // draw can be told from the other by where it lands.
                    device->SetStereoViewport(kStereoscopicEyeLeft, RectInt(0, 0, kSize / 2, kSize / 2));
                    device->SetStereoViewport(kStereoscopicEyeRight, RectInt(kSize / 2, kSize / 2, kSize / 2, kSize / 2));
                    break;
                case kStereoOff:
                    device->SetSinglePassStereo(kSinglePassStereoNone);
                    // The full viewport is set again here so that the following draw is expected
                    // to cover all four quadrants, 0xF.
                    device->SetViewport(RectInt(0, 0, kSize, kSize));
                    break;
            }
            device->Clear(kGfxClearAll, ColorRGBAf(0, 0, 0, 1), 1.0f, 0);
            GfxBuffer* streams[1] = {vertexBuffer};
            DrawBuffersRange range;
            // Six indices of two bytes each make 12 bytes per quad.
            range.firstIndexByte = static_cast<uint32_t>(step.quad * 12);
            range.indexCount = 6;
            range.vertexCount = 20;
            // No strides are passed; the vertices are still read 8 bytes apart, the stride the
            // buffer was created with.
            device->DrawBuffers(indexBuffer, 0, streams, nullptr, 1, &range, 1, declaration);
            uint32_t pixels[4];
            ReadQuadrants(kSize, pixels);
            const std::array<float, 4> black = {0, 0, 0, 1};
            for (int q = 0; q < 4; ++q)
                EXPECT_EQ(pixels[q], glestest::Pack((step.quadrants & (1 << q)) != 0 ? step.colour : black.data())) << "quadrant " << q;
        }

        // With stereo off a draw still binds the mono eye's stereo constants
        // where the program reads them, over whatever another user bound there.
        StereoGLES& stereo = device->GetStereo();
        // Without a real buffer for the mono eye, the comparison below could succeed with 0 on
        // both sides.
        ASSERT_NE(stereo.GetBuffer(0), 0u);
        stereo.SetBinding(0, 4);
        // Some other buffer is put on point 4. The draw has to bind the stereo constants over it,
        // even though nothing about the device's own state changed since the last draw.
        device->GetApi().BindUniformBuffer(4, static_cast<BufferGLES*>(vertexBuffer)->GetDataBuffer()->GetBuffer());
        GfxBuffer* streams[1] = {vertexBuffer};
        DrawBuffersRange range;
        range.indexCount = 6;
        range.vertexCount = 20;
        device->DrawBuffers(indexBuffer, 0, streams, nullptr, 1, &range, 1, declaration);
        EXPECT_EQ(device->GetApi().GetUniformBufferBinding(4), stereo.GetBuffer(0));
        // Takes the binding away again, so no later draw binds stereo constants at point 4.
        stereo.SetBinding(0, -1);
    }

    TEST_F(DrawGLESTest, TwoRangesOfOneDrawUseTheirOwnBaseVertices)
    {
        glestest::Program& solid = MakeProgram("Tests/TestSolid.glsl");
        std::vector<float> vertices;
        for (int q = 0; q < 4; ++q)
        {
            const float x0 = (q & 1) != 0 ? 0.0f : -1.0f, y0 = (q & 2) != 0 ? 0.0f : -1.0f;
            for (float v : {x0, y0, x0 + 1, y0, x0 + 1, y0 + 1, x0, y0 + 1})
                vertices.push_back(v);
        }
        // The indices stay at 0..3, so each range depends on its base vertex to reach a quadrant.
        // These are 32-bit indices, unlike those of the other tests in this fixture.
        const uint32_t indices[] = {0, 1, 2, 0, 2, 3};
        GfxBuffer* vertexBuffer = MakeBuffer(kGfxBufferTargetVertex, vertices.data(), static_cast<uint32_t>(vertices.size() * 4), 8);
        GfxBuffer* indexBuffer = MakeBuffer(kGfxBufferTargetIndex, indices, sizeof(indices), 4);
        Activate(solid);
        SetIdentityTransform(solid);
        // Kept so that the device can be put back to what the driver supports after the loop.
        const bool native = device->GetGlesCaps().engine.hasDrawBaseVertex;
        // With base-vertex draws (where the driver has them) and with the
        // streams offset per base vertex instead.
        for (bool baseVertexDraws : {native, false})
        {
            // The second pass takes base-vertex draws away and must give the same picture. Where
            // the driver has none, both passes run the same way.
            device->SetDrawBaseVertexSupported(baseVertexDraws);
            device->Clear(kGfxClearAll, ColorRGBAf(0, 0, 0, 1), 1.0f, 0);
            SetVector(solid, "_Color", kGreen);
            GfxBuffer* streams[1] = {vertexBuffer};
            DrawBuffersRange ranges[3];
            // All three ranges read the same six indices from byte 0.
            for (int i = 0; i < 3; ++i)
            {
                ranges[i].indexCount = 6;
                ranges[i].vertexCount = 4;
            }
            // Base vertex 4 turns indices 0..3 into vertices 4..7, and 12 turns them into 12..15.
            // If the first range's offset stuck, quadrant 3 would stay black; if the offsets added
            // up, the second range would start at vertex 16, past the 16 there are.
            ranges[0].baseVertex = 4;  // quadrant 1
            ranges[1].baseVertex = 12; // quadrant 3
            ranges[2].baseVertex = 12; // again: the streams stay where they are
            device->DrawBuffers(indexBuffer, 0, streams, nullptr, 1, ranges, 3, PositionDeclaration());
            uint32_t pixels[4];
            ReadQuadrants(kSize, pixels);
            const uint32_t black = glestest::Pack(std::array<float, 4>{0, 0, 0, 1}.data());
            EXPECT_EQ(pixels[0], black) << baseVertexDraws;
            EXPECT_EQ(pixels[1], glestest::Pack(kGreen)) << baseVertexDraws;
            EXPECT_EQ(pixels[2], black) << baseVertexDraws;
            EXPECT_EQ(pixels[3], glestest::Pack(kGreen)) << baseVertexDraws;
        }
        device->SetDrawBaseVertexSupported(native);
    }

    // A range naming more indices than the index buffer holds (a damaged
    // sub-mesh record) is cut to the buffer: the driver is never asked to
    // read past it. The statistics count what was drawn.
    TEST_F(DrawGLESTest, IndexRangesAreCutToTheIndexBuffer)
    {
        glestest::Program& solid = MakeProgram("Tests/TestSolid.glsl");
        std::vector<float> vertices;
        for (float v : {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f})
            vertices.push_back(v);
        const uint16_t indices[] = {0, 1, 2, 0, 2, 3};
        GfxBuffer* vertexBuffer = MakeBuffer(kGfxBufferTargetVertex, vertices.data(), static_cast<uint32_t>(vertices.size() * 4), 8);
        GfxBuffer* indexBuffer = MakeBuffer(kGfxBufferTargetIndex, indices, sizeof(indices), 2);
        Activate(solid);
        SetIdentityTransform(solid);
        SetVector(solid, "_Color", kGreen);
        GfxBuffer* streams[1] = {vertexBuffer};
        const uint64_t primitivesBefore = device->GetFrameStats().GetDraw().primitives;
        DrawBuffersRange ranges[3];
        // The buffer holds 6 indices, 12 bytes. The first range is cut from 600 to 6 indices, 2
        // triangles; the second starts at index 3 and keeps 3, 1 triangle; the third starts past
        // the end and keeps none. That makes the 3 primitives checked below.
        ranges[0].indexCount = 600; // 6 there
        ranges[0].vertexCount = 4;
        ranges[1].firstIndexByte = 6; // 3 of 300 there
        ranges[1].indexCount = 300;
        ranges[1].vertexCount = 4;
        ranges[2].firstIndexByte = 4096; // none there
        ranges[2].indexCount = 3;
        ranges[2].vertexCount = 4;
        device->DrawBuffers(indexBuffer, 0, streams, nullptr, 1, ranges, 3, PositionDeclaration());
        EXPECT_EQ(device->GetFrameStats().GetDraw().primitives - primitivesBefore, 3u);
        uint32_t pixels[4];
        ReadQuadrants(kSize, pixels);
        // The two triangles of the first range still fill quadrant 3: cutting a range must not
        // drop the part that is there.
        EXPECT_EQ(pixels[3], glestest::Pack(kGreen));
    }

    TEST_F(DrawGLESTest, NullGeometryMultipliesItsInstances)
    {
        glestest::Program& quad = MakeProgram("Tests/TestNullQuad.glsl");
        ASSERT_TRUE(quad.program->HasGLProgram());
        Activate(quad);
        // The shader's quad sits in quadrant 3 before the offset, so -1 in x moves it to quadrant
        // 2. Its second instance lands one quadrant to the right of that and takes _Color2.
        const float topLeft[4] = {-1, 0, 0, 0};
        SetVector(quad, "_Offset", topLeft);
        SetVector(quad, "_Color", kBlue);
        SetVector(quad, "_Color2", kYellow);
        // One instance asked for, two drawn (a stereo draw's multiplier):
        // the second lands one quadrant to the right.
        device->SetInstanceCountMultiplier(2);
        device->DrawNullGeometry(kPrimitiveTriangles, 6, 1);
        // Back to 1 before the next draw, which must be a single instance: the multiplier stays on
        // the device until it is changed.
        device->SetInstanceCountMultiplier(1);
        // An offset of -1 in y moves the quad from quadrant 3 down to quadrant 1.
        const float bottomRight[4] = {0, -1, 0, 0};
        SetVector(quad, "_Offset", bottomRight);
        SetVector(quad, "_Color", kRed);
        device->DrawNullGeometry(kPrimitiveTriangles, 6, 1);
        uint32_t pixels[4];
        ReadQuadrants(kSize, pixels);
        const uint32_t black = glestest::Pack(std::array<float, 4>{0, 0, 0, 1}.data());
        EXPECT_EQ(pixels[0], black);
        EXPECT_EQ(pixels[1], glestest::Pack(kRed));
        EXPECT_EQ(pixels[2], glestest::Pack(kBlue));
        EXPECT_EQ(pixels[3], glestest::Pack(kYellow));
    }

    TEST_F(DrawGLESTest, DestroyingTheActiveProgramLeavesNoneActive)
    {
        CreateGpuProgramOutput output;
        // Made by hand and not through MakeProgram, because DestroyGpuProgram below ends its life;
        // an owner in the fixture would delete it a second time.
        GlslGpuProgramGLES* program = ZELTO_NEW(GlslGpuProgramGLES, kMemGfxDevice)(glestest::Blob(glestest::ReadShaderSource("Tests/TestSolid.glsl")), output);
        ASSERT_NE(output.GetParams(), nullptr);
        GpuProgram* programs[kShaderTypeCount] = {};
        const GpuProgramParameters* params[kShaderTypeCount] = {};
        programs[kShaderVertex] = program;
        params[kShaderVertex] = output.GetParams();
        device->SetShadersThreadable(programs, params, nullptr);
        EXPECT_EQ(device->GetActiveProgram(), program);
        // Just the vertex slot was filled, yet the fragment stage counts as active because the one
        // GL program serves both.
        EXPECT_TRUE(device->IsShaderActive(kShaderFragment));
        device->DestroyGpuProgram(program);
        // The device must forget the pointer when the program goes, or the next draw would reach
        // into freed memory.
        EXPECT_EQ(device->GetActiveProgram(), nullptr);
        EXPECT_FALSE(device->IsShaderActive(kShaderVertex));
        device->BeforeDrawCall(); // binds nothing, touches nothing freed
    }
}

namespace
{
    Matrix4x4f Translation(float x, float y)
    {
        Matrix4x4f m = Matrix4x4f::identity;
        // Row 0 and row 1 of the last column hold the x and y translation.
        m.Get(0, 3) = x;
        m.Get(1, 3) = y;
        return m;
    }

    TEST_F(DrawGLESTest, BuiltinMatricesAreUploadedWhenTheyChange)
    {
        // Reflection recognises the built-in matrices by name.
        struct Names
        {
            // The member initializer runs before the constructor's body, so it records whether the
            // names existed before this test built them. The destructor then removes them just
            // when this test was the one to add them, leaving other users' names alone.
            bool wasBuilt = AreBuiltinShaderParamNamesInitialized();
            Names() { InitializeBuiltinShaderParamNames(); }
            ~Names()
            {
                if (!wasBuilt)
                    CleanupBuiltinShaderParamNames();
            }
        } names;
        // Built after the names object on purpose: the program's reflection looks the matrix names
        // up, so they have to exist by then.
        glestest::Program& p = MakeProgram("Tests/TestBuiltinMatrices.glsl");
        ASSERT_TRUE(p.program->HasGLProgram());
        const std::vector<float> quad = {-1, -1, 0, -1, 0, 0, -1, 0}; // quadrant 0
        const uint16_t indices[] = {0, 1, 2, 0, 2, 3};
        GfxBuffer* vertexBuffer = MakeBuffer(kGfxBufferTargetVertex, quad.data(), static_cast<uint32_t>(quad.size() * 4), 8);
        GfxBuffer* indexBuffer = MakeBuffer(kGfxBufferTargetIndex, indices, sizeof(indices), 2);
        GfxBuffer* streams[1] = {vertexBuffer};
        DrawBuffersRange range;
        range.indexCount = 6;
        range.vertexCount = 4;
        // Each call draws the same quadrant 0 quad. Where it lands depends on the matrices set on
        // the device at that moment.
        auto draw = [&](const float (&colour)[4]) {
            SetVector(p, "_Color", colour);
            device->DrawBuffers(indexBuffer, 0, streams, nullptr, 1, &range, 1, PositionDeclaration());
        };

        // The view-projection: identity view, a projection that moves
        // everything up one quadrant.
        device->SetViewMatrix(Matrix4x4f::identity);
        device->SetProjectionMatrix(Translation(0, 1));
        // Called after the view and projection are set, so that the combined matrix the shader
        // reads follows them.
        device->UpdateViewProjectionMatrix();
        Activate(p);
        device->SetWorldMatrix(Translation(1, 0));
        draw(kRed); // world right, projection up: quadrant 3
        // Counts from here on are compared with this number, since the first draw uploads more
        // than one matrix.
        const uint32_t uploads = device->GetBuiltinMatrixUploadCount();
        EXPECT_GE(uploads, 2u); // world and view-projection
        // The colour is set again but no matrix changes, so the draw must leave the matrix count
        // where it is.
        draw(kRed);
        EXPECT_EQ(device->GetBuiltinMatrixUploadCount(), uploads) << "nothing changed, nothing uploaded";

        // With the world matrix back at identity the projection still moves everything up, so the
        // quad lands in quadrant 2.
        device->SetWorldMatrix(Matrix4x4f::identity);
        draw(kGreen); // quadrant 2
        EXPECT_EQ(device->GetBuiltinMatrixUploadCount(), uploads + 1) << "only the world matrix";

        // The projection's shift goes away and the world's comes back: right but not up, quadrant
        // 1.
        device->SetProjectionMatrix(Matrix4x4f::identity);
        device->UpdateViewProjectionMatrix();
        device->SetWorldMatrix(Translation(1, 0));
        draw(kBlue); // quadrant 1

        uint32_t pixels[4];
        ReadQuadrants(kSize, pixels);
        const uint32_t black = glestest::Pack(std::array<float, 4>{0, 0, 0, 1}.data());
        EXPECT_EQ(pixels[0], black);
        EXPECT_EQ(pixels[1], glestest::Pack(kBlue));
        EXPECT_EQ(pixels[2], glestest::Pack(kGreen));
        EXPECT_EQ(pixels[3], glestest::Pack(kRed));
    }
}

namespace
{
    // Adds clean-up for the dynamic vertex buffer, whose mode and per-thread data are static and
    // would otherwise carry over from one test to the next.
    class DynamicDrawGLESTest : public DrawGLESTest
    {
    protected:
        void SetUp() override
        {
            // Reset before the device is created, so that this device picks the mode for itself
            // instead of taking over one chosen in an earlier test.
            DynamicVBOBufferManager::ResetSharedBufferModeForTests();
            DrawGLESTest::SetUp();
        }
        void TearDown() override
        {
            // The dynamic buffer belongs to the device, so it is cleaned up while the device is
            // alive. The static data is reset after the device has gone.
            if (device != nullptr)
                device->CleanupDynamicVBO();
            DrawGLESTest::TearDown();
            DynamicVBOBufferManager::ResetSharedBufferModeForTests();
            DynamicVBOBufferManager::CleanupThreadLocalDataList();
        }
    };

    TEST_F(DynamicDrawGLESTest, EachChunkOfTheDynamicVertexBufferDrawsItsOwnVertices)
    {
        glestest::Program& solid = MakeProgram("Tests/TestSolid.glsl");
        Activate(solid);
        SetIdentityTransform(solid);
        DynamicVBO* vbo = device->GetDynamicVBO();
        ASSERT_NE(vbo, nullptr);
        // Three chunks one after the other. This device takes the dynamic
        // buffer mode (every chunk at the front of its buffer), so each draw
        // must see the bytes of its own chunk, not the next one's.
        const struct
        {
            // Each chunk has a quadrant and a colour of its own. Had a draw read another chunk's
            // bytes, a quadrant would stay black or show the wrong colour.
            int quadrant;
            const float* colour;
        } chunks[] = {{3, kYellow}, {0, kRed}, {1, kGreen}};
        for (const auto& chunk : chunks)
        {
            DynamicVBOMemory memory;
            // Asks for room for 4 vertices of 8 bytes and 6 indices. memory then points to where
            // both are to be written.
            ASSERT_TRUE(vbo->GetChunk(8, 4, 6, kPrimitiveTriangles, memory));
            const float x0 = (chunk.quadrant & 1) != 0 ? 0.0f : -1.0f, y0 = (chunk.quadrant & 2) != 0 ? 0.0f : -1.0f;
            const float corners[8] = {x0, y0, x0 + 1, y0, x0 + 1, y0 + 1, x0, y0 + 1};
            std::memcpy(memory.vertices, corners, sizeof(corners));
            const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
            std::memcpy(memory.indices, indices, sizeof(indices));
            // The vertices and indices have to be written before this call: it ends the writing
            // and says how many of each were used. DrawChunk then draws that chunk.
            vbo->ReleaseChunk(4, 6);
            // SetVector takes a reference to an array of four floats, so the plain pointer is cast
            // back to the array type it came from.
            SetVector(solid, "_Color", *reinterpret_cast<const float(*)[4]>(chunk.colour));
            vbo->DrawChunk(PositionDeclaration());
        }
        uint32_t pixels[4];
        ReadQuadrants(kSize, pixels);
        EXPECT_EQ(pixels[0], glestest::Pack(kRed));
        EXPECT_EQ(pixels[1], glestest::Pack(kGreen));
        EXPECT_EQ(pixels[2], glestest::Pack(std::array<float, 4>{0, 0, 0, 1}.data()));
        EXPECT_EQ(pixels[3], glestest::Pack(kYellow));
    }
}

namespace
{
    // A prepared value stream holding one vector value (the layout a pass's
    // preparation writes: the loose section, empty constant-buffer sections,
    // then no textures, buffers, samplers or bindings).
    std::vector<uint8_t> OneVectorStream(const GpuProgramParameters& params, int index, const float (&value)[4])
    {
        // Four bytes of header and sixteen for the vector; the tail is appended behind them.
        std::vector<uint8_t> stream(4 + 16);
        // The value's index goes in the low 16 bits and a 1 above it: index 3 gives 0x00010003. A
        // section ends with 0xFFFF.
        const uint32_t header = (1u << 16) | static_cast<uint32_t>(index);
        std::memcpy(stream.data(), &header, 4);
        std::memcpy(stream.data() + 4, value, 16);
        std::vector<uint32_t> tail(1, 0xFFFFu);
        // One empty section for each constant buffer the program declares. The count has to match
        // the parameters, or a reader would take the words that follow for the wrong section.
        tail.insert(tail.end(), params.GetConstantBuffers().size(), 0xFFFFu);
        // In order: no textures, the end mark of the buffers, no samplers, no bindings. For a
        // program without constant buffers the whole stream is 20 + 4 + 16 = 40 bytes.
        for (uint32_t word : {0u, 0xFFFFFFFFu, 0u, 0u})
            tail.push_back(word);
        stream.insert(stream.end(), reinterpret_cast<const uint8_t*>(tail.data()), reinterpret_cast<const uint8_t*>(tail.data() + tail.size()));
        return stream;
    }

    TEST_F(DrawGLESTest, TheVertexStageStreamOfAnAppliedPassReachesTheDraw)
    {
        glestest::Program& solid = MakeProgram("Tests/TestSolid.glsl");
        SetIdentityTransform(solid);
        const float quad[8] = {0, 0, 1, 0, 1, 1, 0, 1}; // quadrant 3
        const uint16_t indices[] = {0, 1, 2, 0, 2, 3};
        GfxBuffer* vertexBuffer = MakeBuffer(kGfxBufferTargetVertex, quad, sizeof(quad), 8);
        GfxBuffer* indexBuffer = MakeBuffer(kGfxBufferTargetIndex, indices, sizeof(indices), 2);
        // The colour is in the stream alone; no SetVector is called for it, so blue pixels prove
        // that the stream was read.
        const std::vector<uint8_t> stream = OneVectorStream(*solid.params, ValueIndex(solid, "_Color"), kBlue);
        GpuProgram* programs[kShaderTypeCount] = {};
        const GpuProgramParameters* params[kShaderTypeCount] = {};
        const uint8_t* buffers[kShaderTypeCount] = {};
        for (ShaderType stage : {kShaderVertex, kShaderFragment})
        {
            programs[stage] = solid.program.get();
            params[stage] = solid.params.get();
            // A raw pointer into stream, which therefore has to outlive the SetShadersThreadable
            // call.
            buffers[stage] = stream.data();
        }
        const uint32_t applied = device->GetApplyCounter();
        device->SetShadersThreadable(programs, params, buffers);
        // One application raises the counter by exactly one, even though two stages were set.
        EXPECT_EQ(device->GetApplyCounter(), applied + 1);
        EXPECT_EQ(device->GetActiveProgram(), solid.program.get());
        GfxBuffer* streams[1] = {vertexBuffer};
        DrawBuffersRange range;
        range.indexCount = 6;
        range.vertexCount = 4;
        device->DrawBuffers(indexBuffer, 0, streams, nullptr, 1, &range, 1, PositionDeclaration());
        // Pixel (48, 48) lies inside quadrant 3, where the quad is, and (16, 16) in quadrant 0,
        // which must still be black.
        EXPECT_EQ(ReadPixel(kSize * 3 / 4, kSize * 3 / 4), glestest::Pack(kBlue));
        EXPECT_EQ(ReadPixel(kSize / 4, kSize / 4), glestest::Pack(std::array<float, 4>{0, 0, 0, 1}.data()));
    }
}

namespace
{
    // A prepared value stream with no values and one texture record (the
    // layout a pass's preparation writes for a stage whose only parameter
    // is a sampler).
    std::vector<uint8_t> OneTextureStream(const GpuProgramParameters& params, TextureID texture)
    {
        // The loose section is empty, so the stream starts straight with its end mark.
        std::vector<uint32_t> words(1, 0xFFFFu);
        words.insert(words.end(), params.GetConstantBuffers().size(), 0xFFFFu);
        words.push_back(1);
        // The texture is the last field. The record is copied into the stream as it lies in
        // memory, four 32-bit words.
        const GfxTextureParam record = {0, -1, 0, texture};
        const uint32_t* recordWords = reinterpret_cast<const uint32_t*>(&record);
        words.insert(words.end(), recordWords, recordWords + 4);
        // After the textures come the buffers' end mark, no samplers and no bindings, the same
        // tail as in OneVectorStream without its texture count.
        for (uint32_t word : {0xFFFFFFFFu, 0u, 0u})
            words.push_back(word);
        return std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(words.data()), reinterpret_cast<const uint8_t*>(words.data() + words.size()));
    }

    // A stream that carries nothing but still has each section in place: the end marks and zero
    // counts have to be there for a reader to walk through it.
    std::vector<uint8_t> EmptyStream(const GpuProgramParameters& params)
    {
        std::vector<uint32_t> words(1, 0xFFFFu);
        words.insert(words.end(), params.GetConstantBuffers().size(), 0xFFFFu);
        for (uint32_t word : {0u, 0xFFFFFFFFu, 0u, 0u})
            words.push_back(word);
        return std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(words.data()), reinterpret_cast<const uint8_t*>(words.data() + words.size()));
    }

    // Samplers live in the fragment stage: a texture that only the
    // fragment stage's prepared values name is the one the draw samples,
    // as are the fragment stage's values.
    TEST_F(DrawGLESTest, TheFragmentStageStreamBindsItsTexturesAndValues)
    {
        const TextureID quadrants(31), black(32);
        // Four texels of four bytes: red and green in the first row, blue and yellow in the
        // second. GL puts the first row at the bottom, so they land in quadrants 0 to 3 in this
        // order.
        const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 0, 255};
        const uint8_t blackTexels[16] = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
        GfxTextureSamplingParams point;
        // Without blending between texels each quadrant keeps one pure colour that can be compared
        // exactly.
        point.filterMode = 0;
        point.wrapU = point.wrapV = 1;
        // Both textures have the same size and sampling, so their contents are all that tells them
        // apart in the picture.
        for (const auto& [id, data] : {std::pair{quadrants, texels}, std::pair{black, blackTexels}})
        {
            device->UploadTexture2D(id, kTexDim2D, data, 16, 2, 2, kFormatRGBA8_UNorm, 1, kUploadTextureDefault, kTexUsageNone);
            device->SetTextureSamplingParams(id, point);
        }
        // Unit 0 holds another texture before the shaders are set.
        const GfxTextureParam blackRecord = {0, -1, 0, black};
        // If the fragment stage's stream were passed over, the draw would sample this texture and
        // all four quadrants would be black.
        device->SetTextures(kShaderFragment, 1, &blackRecord);

        glestest::Program& textured = MakeProgram("Tests/TestTextured.glsl");
        ASSERT_TRUE(textured.program->HasGLProgram());
        const std::vector<uint8_t> vertexStream = EmptyStream(*textured.params);
        const std::vector<uint8_t> fragmentStream = OneTextureStream(*textured.params, quadrants);
        GpuProgram* programs[kShaderTypeCount] = {};
        const GpuProgramParameters* params[kShaderTypeCount] = {};
        const uint8_t* buffers[kShaderTypeCount] = {};
        // Both slots name the same program; the streams are what differs between the stages.
        programs[kShaderVertex] = programs[kShaderFragment] = textured.program.get();
        params[kShaderVertex] = params[kShaderFragment] = textured.params.get();
        buffers[kShaderVertex] = vertexStream.data();
        buffers[kShaderFragment] = fragmentStream.data();
        device->SetShadersThreadable(programs, params, buffers);
        DrawQuad(-1, -1, 1, 1);

        uint32_t pixels[4];
        ReadQuadrants(kSize, pixels);
        const float expected[4][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1}};
        for (int q = 0; q < 4; ++q)
            EXPECT_EQ(pixels[q], glestest::Pack(expected[q])) << "quadrant " << q;
        // These textures are not in a list the fixture clears, so the test deletes them itself.
        device->DeleteTexture(quadrants);
        device->DeleteTexture(black);
    }

    // A value only the fragment stage's stream carries reaches the draw.
    TEST_F(DrawGLESTest, TheFragmentStageStreamsValuesReachTheDraw)
    {
        glestest::Program& solid = MakeProgram("Tests/TestSolid.glsl");
        SetIdentityTransform(solid);
        const float kRedColor[4] = {1, 0, 0, 1};
        // Red is set the ordinary way first. The stream applied afterwards carries green, so red
        // in the picture would mean its value was lost.
        SetVector(solid, "_Color", kRedColor);
        const std::vector<uint8_t> vertexStream = EmptyStream(*solid.params);
        const std::vector<uint8_t> fragmentStream = OneVectorStream(*solid.params, ValueIndex(solid, "_Color"), kGreen);
        GpuProgram* programs[kShaderTypeCount] = {};
        const GpuProgramParameters* params[kShaderTypeCount] = {};
        const uint8_t* buffers[kShaderTypeCount] = {};
        programs[kShaderVertex] = programs[kShaderFragment] = solid.program.get();
        params[kShaderVertex] = params[kShaderFragment] = solid.params.get();
        buffers[kShaderVertex] = vertexStream.data();
        buffers[kShaderFragment] = fragmentStream.data();
        device->SetShadersThreadable(programs, params, buffers);
        DrawQuad(-1, -1, 1, 1);
        // Pixel (32, 32) is enough, because the quad covers the whole target.
        EXPECT_EQ(ReadPixel(kSize / 2, kSize / 2), glestest::Pack(kGreen));
    }
}

namespace drawglestests
{
    const float kPurple[4] = {1, 0, 1, 1};

    // Shaders of the draw-mode tests, as engine program blobs.
    const char kBlockColorShader[] = "#ifdef VERTEX\n#version 300 es\n"
                                     "in highp vec4 in_POSITION0;\n"
                                     "void main() { gl_Position = in_POSITION0; }\n"
                                     "#endif\n#ifdef FRAGMENT\n#version 300 es\nprecision highp float;\n"
                                     // _Color sits 16 bytes into the block, so a
                                     // value written at the wrong offset shows.
                                     "layout(std140) uniform Material { highp vec4 _Alpha; highp vec4 _Color; };\n"
                                     "layout(location = 0) out highp vec4 SV_Target0;\n"
                                     "void main() { SV_Target0 = vec4(_Color.rgb, _Alpha.x); }\n#endif\n";
    // Batch items: a per-draw block (binding 0) and, with instancing, one
    // instance's offset per chunk draw (binding 1).
    const char kBatchShader[] = "#ifdef VERTEX\n#version 310 es\n"
                                "in highp vec4 in_POSITION0;\n"
                                "void main() { gl_Position = in_POSITION0; }\n"
                                "#endif\n#ifdef FRAGMENT\n#version 310 es\nprecision highp float;\n"
                                "layout(std140, binding = 0) uniform PerDraw { highp vec4 _Color; };\n"
                                "layout(location = 0) out highp vec4 SV_Target0;\n"
                                "void main() { SV_Target0 = _Color; }\n#endif\n";
    // The block has room for a single offset, so one draw can place just one position. Several
    // instances need one draw each, with the block bound at another place in the buffer.
    const char kBatchInstancedShader[] = "#ifdef VERTEX\n#version 310 es\n"
                                         "layout(std140, binding = 1) uniform ZeltoInstancingOffsets { highp vec4 _InstanceOffset; };\n"
                                         "in highp vec4 in_POSITION0;\n"
                                         "void main() { gl_Position = in_POSITION0 + vec4(_InstanceOffset.xy, 0.0, 0.0); }\n"
                                         "#endif\n#ifdef FRAGMENT\n#version 310 es\nprecision highp float;\n"
                                         "layout(std140, binding = 0) uniform PerDraw { highp vec4 _Color; };\n"
                                         "layout(location = 0) out highp vec4 SV_Target0;\n"
                                         "void main() { SV_Target0 = _Color; }\n#endif\n";

    // The corners of quadrant q (bottom-left first, counter-clockwise).
    void Corners(int q, std::vector<float>& out)
    {
        // Quadrant 1, for example, gives x0 = 0 and y0 = -1, so the corners are (0,-1), (1,-1),
        // (1,0) and (0,0).
        const float x0 = (q & 1) != 0 ? 0.0f : -1.0f, y0 = (q & 2) != 0 ? 0.0f : -1.0f;
        for (float v : {x0, y0, x0 + 1, y0, x0 + 1, y0 + 1, x0, y0 + 1})
            out.push_back(v);
    }

    // Adds a shared vertex buffer with all four quadrants, a quad's index buffer, and a direct
    // draw that serves as the reference for the indirect and batch paths.
    class DrawModesGLESTest : public DrawGLESTest
    {
    protected:
        // Indirect draws, declared bindings and storage need OpenGL ES 3.1.
        GfxDeviceLevelGL Level() const override { return kGfxLevelES32; }

        void SetUp() override
        {
            DrawGLESTest::SetUp();
            if (HasFatalFailure())
                return;
            std::vector<float> vertices;
            // Quadrant q's corners are vertices 4q..4q+3, so with the indices 0..3 of quad a base
            // vertex of 4q selects quadrant q.
            for (int q = 0; q < 4; ++q)
                Corners(q, vertices);
            quadrants = MakeBuffer(kGfxBufferTargetVertex, vertices.data(), static_cast<uint32_t>(vertices.size() * 4), 8);
            const uint16_t indices[] = {0, 1, 2, 0, 2, 3};
            quad = MakeBuffer(kGfxBufferTargetIndex, indices, sizeof(indices), 2);
        }

        glestest::Program& MakeTextProgram(const char* text)
        {
            // Engine parameters come back through output, and may be missing. In that case an
            // empty set is stored, so that p.params can still be dereferenced; the tests check
            // HasGLProgram for themselves.
            CreateGpuProgramOutput output;
            glestest::Program made;
            made.program.reset(new GlslGpuProgramGLES(glestest::Blob(text), output));
            made.params.reset(new GpuProgramParameters(output.GetParams() != nullptr ? *output.GetParams() : GpuProgramParameters(kMemGfxDevice)));
            programs.push_back(std::move(made));
            return programs.back();
        }

        // Makes p active with its vertex-stage stream (every stage shares it).
        void ActivateWithStream(glestest::Program& p, const std::vector<uint8_t>& stream)
        {
            GpuProgram* stagePrograms[kShaderTypeCount] = {};
            const GpuProgramParameters* params[kShaderTypeCount] = {};
            const uint8_t* buffers[kShaderTypeCount] = {};
            for (ShaderType stage : {kShaderVertex, kShaderFragment})
            {
                stagePrograms[stage] = p.program.get();
                params[stage] = p.params.get();
                // Every stage points at the one stream, which has to stay alive for the call
                // below. Callers keep it in a named variable.
                buffers[stage] = stream.data();
            }
            device->SetShadersThreadable(stagePrograms, params, buffers);
        }

        // Quadrant q of the four-quadrant vertex buffer, drawn directly
        // with the solid program.
        void DrawDirect(glestest::Program& solid, int q, const float (&colour)[4])
        {
            SetVector(solid, "_Color", colour);
            GfxBuffer* streams[1] = {quadrants};
            DrawBuffersRange range;
            range.indexCount = 6;
            range.vertexCount = 4;
            // Quadrant 2, for example, starts at vertex 8.
            range.baseVertex = static_cast<uint32_t>(q * 4);
            device->DrawBuffers(quad, 0, streams, nullptr, 1, &range, 1, PositionDeclaration());
        }

        std::vector<uint32_t> ReadAllPixels()
        {
            // One word per pixel, row by row from the bottom: pixel (x, y) is at y * kSize + x.
            // EXPECT is used because a function that returns a value cannot contain gtest's ASSERT
            // macros.
            std::vector<uint32_t> pixels(kSize * kSize);
            EXPECT_TRUE(device->CaptureScreenshot(0, 0, kSize, kSize, reinterpret_cast<uint8_t*>(pixels.data())));
            return pixels;
        }

        void ClearBlack() { device->Clear(kGfxClearAll, ColorRGBAf(0, 0, 0, 1), 1.0f, 0); }

        // Asks for the level the device really got, which may be lower than the one Level()
        // requests. Tests that need OpenGL ES 3.1 skip themselves on this.
        bool HasComputeLevel() const { return device->GetDeviceLevel() >= kGfxLevelES31; }

        GfxBuffer* MakeArgumentsBuffer(const uint32_t* words, uint32_t count)
        {
            GfxBufferDesc desc;
            desc.target = GfxBufferTarget(0x100); // indirect arguments
            desc.size = count * 4;
            desc.stride = 4;
            // Indirect draws name their arguments buffer by this id, not by the GfxBuffer pointer,
            // so each arguments buffer needs one.
            desc.computeBufferID = device->CreateComputeBufferID();
            GfxBuffer* buffer = device->AllocateBufferInternal(desc);
            device->InitializeBufferInternal(buffer, words, kGfxUpdateBufferConsumeNow);
            gfxBuffers.push_back(buffer);
            return buffer;
        }

        // Both are made with MakeBuffer, so the base fixture deletes them.
        GfxBuffer* quadrants = nullptr;
        GfxBuffer* quad = nullptr;
    };

    const uint32_t kBlack = glestest::Pack(std::array<float, 4>{0, 0, 0, 1}.data());

    // ---- constant buffers -------------------------------------------------------------

    TEST_F(DrawModesGLESTest, AUniformBlockValueAppliedWithTheProgramReachesThePixels)
    {
        glestest::Program& block = MakeTextProgram(kBlockColorShader);
        ASSERT_TRUE(block.program->HasGLProgram());
        const auto& buffers = block.params->GetConstantBuffers();
        ASSERT_EQ(buffers.size(), 1u);
        const int32_t colorName = glestest::InternedName("_Color"), alphaName = glestest::InternedName("_Alpha");
        int colorIndex = -1, alphaIndex = -1;
        // The position of a value in the block's list is up to reflection, so both are looked up
        // by name. Their index, not their byte offset, goes into the stream.
        for (size_t i = 0; i < buffers[0].valueParams.size(); ++i)
        {
            if (buffers[0].valueParams[i].name == colorName)
                colorIndex = static_cast<int>(i);
            if (buffers[0].valueParams[i].name == alphaName)
                alphaIndex = static_cast<int>(i);
        }
        // A missing name would leave -1, which must not be packed into a header below.
        ASSERT_GE(colorIndex, 0);
        ASSERT_GE(alphaIndex, 0);
        // The block's section: both vectors; every other section empty.
        auto stream = [&](const float (&colour)[4]) {
            // The shader writes _Alpha.x as the pixel's alpha. With 1 there, the result compares
            // equal to the packed opaque colours.
            const float alpha[4] = {1, 0, 0, 0};
            // The leading 0xFFFF is the empty loose section; the block's section follows with one
            // header and four words per vector, and the next 0xFFFF closes it. The last four words
            // are the empty textures, buffers, samplers and bindings.
            std::vector<uint32_t> words = {0xFFFFu, (1u << 16) | static_cast<uint32_t>(colorIndex)};
            words.insert(words.end(), reinterpret_cast<const uint32_t*>(colour), reinterpret_cast<const uint32_t*>(colour) + 4);
            words.push_back((1u << 16) | static_cast<uint32_t>(alphaIndex));
            words.insert(words.end(), reinterpret_cast<const uint32_t*>(alpha), reinterpret_cast<const uint32_t*>(alpha) + 4);
            for (uint32_t word : {0xFFFFu, 0u, 0xFFFFFFFFu, 0u, 0u})
                words.push_back(word);
            return std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(words.data()), reinterpret_cast<const uint8_t*>(words.data() + words.size()));
        };
        GfxBuffer* streams[1] = {quadrants};
        DrawBuffersRange range;
        range.indexCount = 6;
        range.vertexCount = 4;
        range.baseVertex = 4; // quadrant 1
        // Held in a variable because ActivateWithStream passes on a pointer to its bytes; a
        // temporary made inside that function's argument arrays would not do.
        const std::vector<uint8_t> green = stream(kGreen);
        ActivateWithStream(block, green);
        device->DrawBuffers(quad, 0, streams, nullptr, 1, &range, 1, PositionDeclaration());
        // A second application with a new value: the block is uploaded again.
        const std::vector<uint8_t> purple = stream(kPurple);
        // Between the two draws only the block's contents change, and the first quadrant must keep
        // green while the second gets the new colour.
        ActivateWithStream(block, purple);
        range.baseVertex = 8; // quadrant 2
        device->DrawBuffers(quad, 0, streams, nullptr, 1, &range, 1, PositionDeclaration());
        uint32_t pixels[4];
        ReadQuadrants(kSize, pixels);
        EXPECT_EQ(pixels[0], kBlack);
        EXPECT_EQ(pixels[1], glestest::Pack(kGreen));
        EXPECT_EQ(pixels[2], glestest::Pack(kPurple));
        EXPECT_EQ(pixels[3], kBlack);
        // One device copy of the block, bound where the program reads it.
        const int32_t copy = device->GetConstantBuffers().FindCB(buffers[0].GetKey());
        ASSERT_GE(copy, 0);
        // The binding point on the device's copy must be the one reflection found for the block,
        // or the shader would read another buffer.
        EXPECT_EQ(device->GetConstantBuffers().GetBindingPoint(copy), buffers[0].bindIndex);
    }

    // ---- viewport ---------------------------------------------------------------------

    TEST_F(DrawModesGLESTest, DrawsLandInAViewportOffsetFromTheOrigin)
    {
        glestest::Program& solid = MakeProgram("Tests/TestSolid.glsl");
        Activate(solid);
        SetIdentityTransform(solid);
        // The top-right quarter of the target is the viewport; the quadrants
        // of clip space land in its own four quarters.
        device->SetViewport(RectInt(kSize / 2, kSize / 2, kSize / 2, kSize / 2));
        // The viewport covers pixels 32..63 in both directions, so each clip-space quadrant
        // shrinks to 16x16 pixels inside it.
        const float* colours[4] = {kRed, kGreen, kBlue, kYellow};
        for (int q = 0; q < 4; ++q)
            DrawDirect(solid, q, *reinterpret_cast<const float(*)[4]>(colours[q]));
        const std::vector<uint32_t> pixels = ReadAllPixels();
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
            {
                uint32_t expected = kBlack;
                if (x >= kSize / 2 && y >= kSize / 2)
                {
                    // Pixel (50, 40), for example, has x past 48 and y below it, which gives q = 1
                    // and green.
                    const int q = (x >= kSize * 3 / 4 ? 1 : 0) + (y >= kSize * 3 / 4 ? 2 : 0);
                    expected = glestest::Pack(colours[q]);
                }
                // ASSERT stops at the first wrong pixel; a misplaced viewport would otherwise
                // report up to 4096 of them.
                ASSERT_EQ(pixels[static_cast<size_t>(y) * kSize + x], expected) << "pixel (" << x << ", " << y << ")";
            }
        EXPECT_EQ(device->GetViewport(), RectInt(kSize / 2, kSize / 2, kSize / 2, kSize / 2));
    }

    // ---- indirect draws -----------------------------------------------------------------

    TEST_F(DrawModesGLESTest, IndirectDrawsMatchTheirDirectEquivalents)
    {
        if (!HasComputeLevel())
            GTEST_SKIP() << "indirect draws need OpenGL ES 3.1";
        glestest::Program& solid = MakeProgram("Tests/TestSolid.glsl");
        Activate(solid);
        SetIdentityTransform(solid);
        // Quadrants 1 and 3 by first index; quadrant 2 by instance count 0.
        const uint16_t indices[] = {4, 5, 6, 4, 6, 7, 12, 13, 14, 12, 14, 15, 8, 9, 10, 8, 10, 11};
        // Three groups of six indices with absolute vertex numbers: quadrant 1, quadrant 3, then
        // quadrant 2. No base vertex is needed.
        GfxBuffer* indexBuffer = MakeBuffer(kGfxBufferTargetIndex, indices, sizeof(indices), 2);
        // Three records of five words: index count, instance count, first index, base vertex and a
        // last word left at 0. The second starts at index 6, the third at 12 but with no
        // instances. At 20 bytes a record, they lie at offsets 0, 20 and 40.
        const uint32_t arguments[] = {6, 1, 0, 0, 0, 6, 1, 6, 0, 0, 6, 0, 12, 0, 0};
        GfxBuffer* argumentsBuffer = MakeArgumentsBuffer(arguments, 15);
        const ComputeBufferID id = argumentsBuffer->GetDesc().computeBufferID;
        GfxBuffer* streams[1] = {quadrants};

        SetVector(solid, "_Color", kGreen);
        device->DrawBuffersIndirect(indexBuffer, 0, streams, nullptr, 1, PositionDeclaration(), kPrimitiveTriangles, id, 0);
        SetVector(solid, "_Color", kBlue);
        device->DrawBuffersIndirect(indexBuffer, 0, streams, nullptr, 1, PositionDeclaration(), kPrimitiveTriangles, id, 20);
        // Runs with blue still set and zero instances: quadrant 2 would turn blue if the count
        // were ignored.
        device->DrawBuffersIndirect(indexBuffer, 0, streams, nullptr, 1, PositionDeclaration(), kPrimitiveTriangles, id, 40);
        // An id that names no compute buffer draws nothing.
        SetVector(solid, "_Color", kRed);
        // The plain quad indices would fill quadrant 0 with red, so a draw that went ahead in
        // spite of the id would show there.
        device->DrawBuffersIndirect(quad, 0, streams, nullptr, 1, PositionDeclaration(), kPrimitiveTriangles, id + 1000, 0);
        const std::vector<uint32_t> indirect = ReadAllPixels();

        // The reference picture starts from the same black target, so nothing of the indirect
        // draws is left to make the comparison pass.
        ClearBlack();
        DrawDirect(solid, 1, kGreen);
        DrawDirect(solid, 3, kBlue);
        const std::vector<uint32_t> direct = ReadAllPixels();
        // Compares all 4096 pixels, which also catches stray pixels outside the quadrant centres
        // that are checked next.
        EXPECT_TRUE(indirect == direct);
        uint32_t pixels[4];
        ReadQuadrants(kSize, pixels);
        EXPECT_EQ(pixels[0], kBlack);
        EXPECT_EQ(pixels[1], glestest::Pack(kGreen));
        EXPECT_EQ(pixels[2], kBlack);
        EXPECT_EQ(pixels[3], glestest::Pack(kBlue));
        EXPECT_EQ(indirect[static_cast<size_t>(kSize * 3 / 4) * kSize + kSize * 3 / 4], glestest::Pack(kBlue));
    }

    TEST_F(DrawModesGLESTest, IndirectNullGeometryDrawsMatchTheirDirectEquivalents)
    {
        if (!HasComputeLevel())
            GTEST_SKIP() << "indirect draws need OpenGL ES 3.1";
        glestest::Program& nullQuad = MakeProgram("Tests/TestNullQuad.glsl");
        Activate(nullQuad);
        const float topLeft[4] = {-1, 0, 0, 0};
        // With this offset the first instance falls in quadrant 2 and the second in quadrant 3, in
        // _Color2.
        SetVector(nullQuad, "_Offset", topLeft);
        SetVector(nullQuad, "_Color", kBlue);
        SetVector(nullQuad, "_Color2", kYellow);
        // Six vertices, two instances (quadrants 2 and 3), after a record
        // of one instance that must not be the one read.
        const uint32_t arrays[] = {6, 1, 0, 0, 6, 2, 0, 0};
        const uint16_t indices[] = {0, 1, 2, 3, 4, 5};
        GfxBuffer* indexBuffer = MakeBuffer(kGfxBufferTargetIndex, indices, sizeof(indices), 2);
        // Five-word records again, for the indexed draw. The second, at byte 20, asks for 6
        // indices and 1 instance.
        const uint32_t elements[] = {6, 0, 0, 0, 0, 6, 1, 0, 0, 0}; // the first record draws no instance
        const ComputeBufferID arraysId = MakeArgumentsBuffer(arrays, 8)->GetDesc().computeBufferID;
        const ComputeBufferID elementsId = MakeArgumentsBuffer(elements, 10)->GetDesc().computeBufferID;
        // Records of non-indexed draws have four words, so byte 16 is the second one. Reading the
        // first by mistake would draw one instance and leave quadrant 3 black.
        device->DrawNullGeometryIndirect(kPrimitiveTriangles, arraysId, 16);
        const float bottomRight[4] = {0, -1, 0, 0};
        SetVector(nullQuad, "_Offset", bottomRight);
        SetVector(nullQuad, "_Color", kRed);
        // Byte 20 skips the record without instances; had that one been read, quadrant 1 would
        // stay black.
        device->DrawIndexedNullGeometryIndirect(kPrimitiveTriangles, indexBuffer, elementsId, 20);
        device->DrawNullGeometryIndirect(kPrimitiveTriangles, arraysId + 1000, 0); // unknown: nothing
        const std::vector<uint32_t> indirect = ReadAllPixels();

        // The same two draws again with their counts given directly: 6 vertices with 2 instances,
        // then 6 indices with 1 instance.
        ClearBlack();
        SetVector(nullQuad, "_Offset", topLeft);
        SetVector(nullQuad, "_Color", kBlue);
        device->DrawNullGeometry(kPrimitiveTriangles, 6, 2);
        SetVector(nullQuad, "_Offset", bottomRight);
        SetVector(nullQuad, "_Color", kRed);
        device->DrawIndexedNullGeometry(kPrimitiveTriangles, indexBuffer, 6, 1, 0);
        EXPECT_TRUE(indirect == ReadAllPixels());
        uint32_t pixels[4];
        ReadQuadrants(kSize, pixels);
        EXPECT_EQ(pixels[0], kBlack);
        EXPECT_EQ(pixels[1], glestest::Pack(kRed));
        EXPECT_EQ(pixels[2], glestest::Pack(kBlue));
        EXPECT_EQ(pixels[3], glestest::Pack(kYellow));
    }

    // ---- batch mode --------------------------------------------------------------------------

    TEST_F(DrawModesGLESTest, BatchItemsMatchTheirDirectEquivalents)
    {
        if (!HasComputeLevel())
            GTEST_SKIP() << "the batch shaders declare their bindings (OpenGL ES 3.1)";
        glestest::Program& batchProgram = MakeTextProgram(kBatchShader);
        ASSERT_TRUE(batchProgram.program->HasGLProgram());
        Activate(batchProgram);
        // Item 0: quadrant 0 red; item 1 (same geometry): quadrants 1 and 2
        // green, two ranges; item 2: quadrant 3 blue.
        GfxBatchGeometry geometry;
        geometry.vertexDecl = PositionDeclaration();
        geometry.indexBuffer = quad;
        geometry.vertexBufferCount = 1;
        geometry.vertexBuffers[0] = quadrants;
        GfxBatchItem items[3];
        // Just the first item announces a geometry. Items 1 and 2 carry no flag and go on with the
        // one already set.
        items[0].flags = GfxBatchItem::kNewGeometry;
        items[0].rangeCount = 1;
        // Items take their ranges from the shared array one after the other: item 0 takes range 0,
        // item 1 ranges 1 and 2, item 2 range 3.
        items[1].rangeCount = 2;
        items[2].rangeCount = 1;
        DrawBuffersRange ranges[4];
        for (int q = 0; q < 4; ++q)
        {
            ranges[q].indexCount = 6;
            ranges[q].vertexCount = 4;
            ranges[q].baseVertex = static_cast<uint32_t>(q * 4);
        }
        // One 16-byte block per item, in item order. Both ranges of item 1 read the same block,
        // which is why quadrants 1 and 2 are both green.
        float blocks[3][4];
        std::memcpy(blocks[0], kRed, 16);
        std::memcpy(blocks[1], kGreen, 16);
        std::memcpy(blocks[2], kBlue, 16);
        GfxBatchHeader batch;
        batch.itemCount = 3;
        batch.items = items;
        batch.ranges = ranges;
        batch.geometries = &geometry;
        // Binding 0 is where the shader declares its PerDraw block.
        batch.perDrawBlockBinding = GfxBatchHeader::MakeBinding(0);
        batch.blockSize = 16;
        batch.blocks = reinterpret_cast<const uint8_t*>(blocks);
        const uint64_t drawsBefore = device->GetFrameStats().GetDraw().drawCalls;
        device->DrawBuffersBatchMode(batch);
        // One draw per range: 1 + 2 + 1.
        EXPECT_EQ(device->GetFrameStats().GetDraw().drawCalls - drawsBefore, 4u);
        const std::vector<uint32_t> batched = ReadAllPixels();

        ClearBlack();
        glestest::Program& solid = MakeProgram("Tests/TestSolid.glsl");
        Activate(solid);
        SetIdentityTransform(solid);
        DrawDirect(solid, 0, kRed);
        DrawDirect(solid, 1, kGreen);
        DrawDirect(solid, 2, kGreen);
        DrawDirect(solid, 3, kBlue);
        const std::vector<uint32_t> direct = ReadAllPixels();
        // The solid program drew the reference with one call per quadrant, so equality covers the
        // geometry and the colours of the batch alike.
        EXPECT_TRUE(batched == direct);
        const float* expected[4] = {kRed, kGreen, kGreen, kBlue};
        for (int q = 0; q < 4; ++q)
        {
            // The centre of each quadrant: 16 or 48 along each axis.
            const int x = (q & 1) != 0 ? kSize * 3 / 4 : kSize / 4, y = (q & 2) != 0 ? kSize * 3 / 4 : kSize / 4;
            EXPECT_EQ(batched[static_cast<size_t>(y) * kSize + x], glestest::Pack(expected[q])) << "quadrant " << q;
        }
    }

    TEST_F(DrawModesGLESTest, BatchInstancingDataIsDrawnInChunksAtAlignedOffsets)
    {
        if (!HasComputeLevel())
            GTEST_SKIP() << "the batch shaders declare their bindings (OpenGL ES 3.1)";
        glestest::Program& instanced = MakeTextProgram(kBatchInstancedShader);
        ASSERT_TRUE(instanced.program->HasGLProgram());
        Activate(instanced);
        GfxBatchGeometry geometry;
        geometry.vertexDecl = PositionDeclaration();
        geometry.indexBuffer = quad;
        geometry.vertexBufferCount = 1;
        geometry.vertexBuffers[0] = quadrants; // quadrant 0's corners come first
        GfxBatchItem items[2];
        // Item 1 has no flag, so it reuses item 0's geometry. Both ranges draw quadrant 0's
        // corners, and the instance offsets move them.
        items[0].flags = GfxBatchItem::kNewGeometry;
        items[0].rangeCount = 1;
        items[1].rangeCount = 1;
        DrawBuffersRange ranges[2];
        for (DrawBuffersRange& range : ranges)
        {
            range.indexCount = 6;
            range.vertexCount = 4;
        }
        // Item 0: one instance where it is; item 1: three instances moved
        // into quadrants 1, 2 and 3. The shader reads one offset per draw,
        // so every instance must be a chunk of its own.
        BuiltinInstancingData* data[2] = {ZELTO_NEW(BuiltinInstancingData, kMemGfxDevice)(), ZELTO_NEW(BuiltinInstancingData, kMemGfxDevice)()};
        const float offsets0[4] = {0, 0, 0, 0};
        // Three offsets of four floats, of which the shader uses x and y: (1,0), (0,1) and (1,1)
        // move the quad to quadrants 1, 2 and 3.
        const float offsets1[12] = {1, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0};
        data[0]->instanceCount = 1;
        data[1]->instanceCount = 3;
        for (int i = 0; i < 2; ++i)
        {
            data[i]->stride = 16;
            data[i]->refCount = 2; // the test keeps a reference to check the device drops one
        }
        data[0]->data.assign(reinterpret_cast<const uint8_t*>(offsets0), reinterpret_cast<const uint8_t*>(offsets0) + 16);
        // 48 bytes are three instances of stride 16, in line with the instance count set above.
        data[1]->data.assign(reinterpret_cast<const uint8_t*>(offsets1), reinterpret_cast<const uint8_t*>(offsets1) + 48);
        float blocks[2][4];
        std::memcpy(blocks[0], kYellow, 16);
        std::memcpy(blocks[1], kPurple, 16);
        GfxBatchHeader batch;
        batch.itemCount = 2;
        batch.items = items;
        batch.ranges = ranges;
        batch.geometries = &geometry;
        batch.instancingData = data;
        batch.perDrawBlockBinding = GfxBatchHeader::MakeBinding(0);
        // Binding 1 is the offsets block of the instanced vertex shader. Each chunk binds its own
        // part of the data there, at an offset that the driver's alignment allows.
        batch.instancingBinding = GfxBatchHeader::MakeBinding(1);
        batch.blockSize = 16;
        batch.blocks = reinterpret_cast<const uint8_t*>(blocks);
        // One instance per draw makes each a chunk: 1 for item 0 and 3 for item 1, the 4 draws
        // expected below. With larger chunks the shader would read just the first offset of each.
        device->SetMaxInstancesPerBatchDraw(1);
        const uint64_t drawsBefore = device->GetFrameStats().GetDraw().drawCalls;
        device->DrawBuffersBatchMode(batch);
        device->SetMaxInstancesPerBatchDraw(1024);
        EXPECT_EQ(device->GetFrameStats().GetDraw().drawCalls - drawsBefore, 4u) << "one draw per chunk";
        for (BuiltinInstancingData* record : data)
        {
            // Each record began with two references. The device has dropped one during the batch,
            // and the Release below gives up the test's own.
            EXPECT_EQ(record->refCount.load(), 1);
            record->Release();
        }
        const std::vector<uint32_t> batched = ReadAllPixels();

        ClearBlack();
        glestest::Program& solid = MakeProgram("Tests/TestSolid.glsl");
        Activate(solid);
        SetIdentityTransform(solid);
        // Item 0's offset is zero, so it stays in quadrant 0; the three instances of item 1 share
        // one block and so one colour.
        DrawDirect(solid, 0, kYellow);
        for (int q = 1; q < 4; ++q)
            DrawDirect(solid, q, kPurple);
        EXPECT_TRUE(batched == ReadAllPixels());
        const float* expected[4] = {kYellow, kPurple, kPurple, kPurple};
        for (int q = 0; q < 4; ++q)
        {
            const int x = (q & 1) != 0 ? kSize * 3 / 4 : kSize / 4, y = (q & 2) != 0 ? kSize * 3 / 4 : kSize / 4;
            EXPECT_EQ(batched[static_cast<size_t>(y) * kSize + x], glestest::Pack(expected[q])) << "quadrant " << q;
        }
    }

    // ---- the buffer pool through the device ---------------------------------------------------

    TEST_F(DrawModesGLESTest, PoolStaysFlatOverAThousandOffscreenFramesThroughTheDevice)
    {
        glestest::Program& solid = MakeProgram("Tests/TestSolid.glsl");
        Activate(solid);
        SetIdentityTransform(solid);
        SetVector(solid, "_Color", kGreen);
        GfxBufferDesc desc;
        desc.target = kGfxBufferTargetVertex;
        desc.mode = kGfxBufferModeDynamic;
        // Room for one quad: four vertices of two floats.
        desc.size = 4 * 8;
        desc.stride = 8;
        GfxBuffer* dynamic = device->AllocateBufferInternal(desc);
        // Storage without contents; the first update in the loop fills it before anything draws
        // from it.
        device->InitializeBufferInternal(dynamic, nullptr, GfxUpdateBufferFlags(0));
        gfxBuffers.push_back(dynamic);
        BufferManagerGLES* manager = GetBufferManagerGLES();
        // The manager is reached through a global accessor, so its absence is checked before the
        // loop relies on it.
        ASSERT_NE(manager, nullptr);
        size_t maxLive = 0;
        for (int frame = 0; frame < 1000; ++frame)
        {
            // Each off-screen batch streams its quad into the dynamic buffer
            // (which the previous draw may still be reading) and draws it;
            // nothing ever ends a frame or presents.
            for (int batch = 0; batch < 3; ++batch)
            {
                std::vector<float> corners;
                // The quadrant moves on with every batch: frame 0 draws 0, 1, 2 and frame 1 draws
                // 1, 2, 3. The target is not cleared in the loop, so in the end all four are
                // green.
                Corners((frame + batch) % 4, corners);
                device->UpdateBuffer(dynamic, corners.data(), GfxUpdateBufferFlags(0));
                GfxBuffer* streams[1] = {dynamic};
                DrawBuffersRange range;
                range.indexCount = 6;
                range.vertexCount = 4;
                device->DrawBuffers(quad, 0, streams, nullptr, 1, &range, 1, PositionDeclaration());
                // Closes the batch. The loop gives the device no other sign that a piece of work
                // is complete, so recycling the replaced buffers cannot wait for the end of a
                // frame.
                device->EndBatchModeUpdate();
            }
            // Sampled after each frame, so a peak in the middle of the run counts even if the
            // number falls again later. The loop makes 3000 updates, far more than the limit of 32
            // below.
            maxLive = std::max(maxLive, manager->GetLiveBufferCount());
        }
        // A few frames in flight, never one buffer per step.
        EXPECT_LE(maxLive, 32u);
        // Fences must be retired along with the buffers they guard, or they would pile up in the
        // same way.
        EXPECT_LE(manager->GetFenceCount(), 4u);
        uint32_t pixels[4];
        ReadQuadrants(kSize, pixels);
        for (uint32_t pixel : pixels)
            EXPECT_EQ(pixel, glestest::Pack(kGreen));
    }
}

namespace drawglestests
{
    TEST_F(DrawModesGLESTest, ABatchItemWhoseInstanceDoesNotFitAConstantBufferIsSkipped)
    {
        if (!HasComputeLevel())
            GTEST_SKIP() << "the batch shaders declare their bindings (OpenGL ES 3.1)";
        glestest::Program& instanced = MakeTextProgram(kBatchInstancedShader);
        ASSERT_TRUE(instanced.program->HasGLProgram());
        Activate(instanced);
        GfxBatchGeometry geometry;
        geometry.vertexDecl = PositionDeclaration();
        geometry.indexBuffer = quad;
        geometry.vertexBufferCount = 1;
        geometry.vertexBuffers[0] = quadrants;
        GfxBatchItem item;
        item.flags = GfxBatchItem::kNewGeometry;
        item.rangeCount = 1;
        DrawBuffersRange range;
        range.indexCount = 6;
        range.vertexCount = 4;
        BuiltinInstancingData* data = ZELTO_NEW(BuiltinInstancingData, kMemGfxDevice)();
        data->instanceCount = 1;
        // One instance is 16 bytes larger than the largest constant buffer the device reports, so
        // no chunk can hold even one and planning is refused.
        data->stride = device->GetCaps().maxConstantBufferSize + 16;
        data->data.resize_initialized(data->stride, 0);
        // White, so that a draw that went ahead would stand out against the black target.
        const float block[4] = {1, 1, 1, 1};
        GfxBatchHeader batch;
        batch.itemCount = 1;
        batch.items = &item;
        batch.ranges = &range;
        batch.geometries = &geometry;
        batch.instancingData = &data;
        batch.perDrawBlockBinding = GfxBatchHeader::MakeBinding(0);
        batch.instancingBinding = GfxBatchHeader::MakeBinding(1);
        batch.blockSize = 16;
        batch.blocks = reinterpret_cast<const uint8_t*>(block);
        const uint64_t drawsBefore = device->GetFrameStats().GetDraw().drawCalls;
        {
            ScopedLogCapture log;
            device->DrawBuffersBatchMode(batch); // the device drops the only reference
            // The skipped item is reported in the log, not passed over in silence.
            EXPECT_TRUE(log.Contains("does not fit a constant buffer"));
        }
        // Skipped items do not count as draws in the statistics either.
        EXPECT_EQ(device->GetFrameStats().GetDraw().drawCalls, drawsBefore);
        uint32_t pixels[4];
        ReadQuadrants(kSize, pixels);
        for (uint32_t pixel : pixels)
            EXPECT_EQ(pixel, kBlack);
    }
}

namespace drawglestests
{
    TEST_F(DrawModesGLESTest, AConstantBufferGivenAsABufferIsDrawnFromInsteadOfTheDeviceCopy)
    {
        glestest::Program& block = MakeTextProgram(kBlockColorShader);
        ASSERT_TRUE(block.program->HasGLProgram());
        ASSERT_EQ(block.params->GetConstantBuffers().size(), 1u);
        // The block's bytes: _Alpha at 0, _Color at 16.
        const float bytes[8] = {1, 0, 0, 0, kYellow[0], kYellow[1], kYellow[2], kYellow[3]};
        GfxBufferDesc desc;
        desc.target = GfxBufferTarget(0x200); // constant
        desc.size = sizeof(bytes);
        desc.stride = 16;
        // The binding record in the stream names the buffer by this id.
        desc.computeBufferID = device->CreateComputeBufferID();
        GfxBuffer* constants = device->AllocateBufferInternal(desc);
        device->InitializeBufferInternal(constants, bytes, kGfxUpdateBufferConsumeNow);
        gfxBuffers.push_back(constants);
        // No values; one binding record for constant buffer 0.
        std::vector<uint32_t> words = {0xFFFFu, 0xFFFFu, 0u, 0xFFFFFFFFu, 0u, 1u, 0u, static_cast<uint32_t>(desc.computeBufferID), 0u, sizeof(bytes)};
        // The words before this are an empty loose section, an empty section for the block, no
        // textures, the buffers' end mark, no samplers and a count of one binding. Its record
        // holds constant buffer 0, the buffer's id, offset 0 and the size of 32 bytes.
        const std::vector<uint8_t> stream(reinterpret_cast<const uint8_t*>(words.data()), reinterpret_cast<const uint8_t*>(words.data() + words.size()));
        ActivateWithStream(block, stream);
        GfxBuffer* streams[1] = {quadrants};
        DrawBuffersRange range;
        range.indexCount = 6;
        range.vertexCount = 4;
        // Base vertex 0 draws quadrant 0.
        device->DrawBuffers(quad, 0, streams, nullptr, 1, &range, 1, PositionDeclaration());
        uint32_t pixels[4];
        ReadQuadrants(kSize, pixels);
        // No value was set for the block through the stream or otherwise, so yellow can come from
        // the given buffer alone.
        EXPECT_EQ(pixels[0], glestest::Pack(kYellow));
        EXPECT_EQ(pixels[1], kBlack);
    }
}
} // namespace DrawGLESTestsFile
