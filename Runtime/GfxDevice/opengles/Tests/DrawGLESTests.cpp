// The OpenGL ES draw path: primitive counts and instancing chunks, then
// every draw kind on the real driver into a target of four quadrants.
#include "Runtime/GfxDevice/opengles/DrawGLES.h"
#include "Runtime/GfxDevice/BuiltinShaderParamsNames.h"
#include "Runtime/GfxDevice/opengles/BufferGLES.h"
#include "Runtime/Graphics/Mesh/DynamicVBO.h"
#include "Runtime/GfxDevice/opengles/Tests/ProgramFixtureGLES.h"

#include <gtest/gtest.h>

#include <array>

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
        struct Case
        {
            uint32_t instances, stride, maxBuffer, limit, alignment;
            bool planned;
            uint32_t perChunk, chunks;
            uint64_t chunkBytes, totalBytes;
        };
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
            gles::InstancingChunks plan;
            EXPECT_EQ(gles::PlanInstancingChunks(c.instances, c.stride, c.maxBuffer, c.limit, c.alignment, plan), c.planned) << c.stride;
            EXPECT_EQ(plan.chunkInstances, c.perChunk) << c.stride;
            EXPECT_EQ(plan.chunkCount, c.chunks) << c.stride;
            EXPECT_EQ(plan.chunkBytes, c.chunkBytes) << c.stride;
            EXPECT_EQ(plan.totalBytes, c.totalBytes) << c.stride;
        }
    }

    class DrawGLESTest : public glestest::DeviceFixture
    {
    protected:
        static constexpr int kSize = 64;

        void SetUp() override
        {
            glestest::DeviceFixture::SetUp();
            if (HasFatalFailure())
                return;
            color = MakeColor(900, kSize);
            device->SetRenderTargetsImpl(Targets({color}));
            device->SetViewport(RectInt(0, 0, kSize, kSize));
            device->Clear(kGfxClearAll, ColorRGBAf(0, 0, 0, 1), 1.0f, 0);
        }

        void TearDown() override
        {
            if (device != nullptr)
            {
                device->SetShadersThreadable(nullptr, nullptr, nullptr);
                for (GfxBuffer* buffer : gfxBuffers)
                    device->DeleteBuffer(buffer);
            }
            glestest::DeviceFixture::TearDown();
        }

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
            GpuProgram* programs[kShaderTypeCount] = {};
            const GpuProgramParameters* params[kShaderTypeCount] = {};
            programs[kShaderVertex] = p.program.get();
            params[kShaderVertex] = p.params.get();
            device->SetShadersThreadable(programs, params, nullptr);
        }

        // A value for the next draw, stamped as the device's next application.
        void SetVector(glestest::Program& p, const char* name, const float (&value)[4])
        {
            stamp = device->GetApplyCounter();
            Apply(p, name, value, 1);
        }

        VertexDeclaration* PositionDeclaration()
        {
            // Channel records: stream, offset, format (0: float), dimension.
            alignas(4) uint8_t records[14 * 4] = {};
            records[3] = 2;
            return device->GetVertexDeclaration(reinterpret_cast<const VertexChannelsInfo&>(records));
        }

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
            const float x0 = (q & 1) != 0 ? 0.0f : -1.0f, y0 = (q & 2) != 0 ? 0.0f : -1.0f;
            for (float v : {x0, y0, x0 + 1, y0, x0 + 1, y0 + 1, x0, y0 + 1})
                out.push_back(v);
        };
        std::vector<float> vertices;
        std::vector<float> q0;
        corners(0, q0);
        for (int i : {0, 1, 2, 0, 2, 3}) // vertices 0..5: quadrant 0 unindexed
        {
            vertices.push_back(q0[i * 2]);
            vertices.push_back(q0[i * 2 + 1]);
        }
        for (int q = 1; q < 4; ++q) // vertices 6, 10, 14: quadrants 1..3
            corners(q, vertices);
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
        const uint32_t drawsBefore = static_cast<uint32_t>(device->GetFrameStats().GetDraw().drawCalls);
        const uint64_t primitivesBefore = device->GetFrameStats().GetDraw().primitives;

        DrawBuffersRange range;
        range.vertexCount = 6; // non-indexed
        SetVector(solid, "_Color", kRed);
        device->DrawBuffers(nullptr, 0, streams, strides, 1, &range, 1, declaration);

        range = DrawBuffersRange();
        range.indexCount = 6; // indexed, index stride taken from the buffer
        range.vertexCount = 10;
        SetVector(solid, "_Color", kGreen);
        device->DrawBuffers(indexBuffer, 0, streams, strides, 1, &range, 1, declaration);

        range = DrawBuffersRange();
        range.firstIndexByte = 12; // indexed with a base vertex
        range.indexCount = 6;
        range.baseVertex = 10;
        range.vertexCount = 4;
        SetVector(solid, "_Color", kBlue);
        device->DrawBuffers(indexBuffer, 2, streams, strides, 1, &range, 1, declaration);

        range.baseVertex = 14; // instanced
        range.instanceCount = 3;
        SetVector(solid, "_Color", kYellow);
        device->DrawBuffers(indexBuffer, 2, streams, strides, 1, &range, 1, declaration);

        uint32_t pixels[4];
        ReadQuadrants(kSize, pixels);
        const float* expected[4] = {kRed, kGreen, kBlue, kYellow};
        for (int q = 0; q < 4; ++q)
            EXPECT_EQ(pixels[q], glestest::Pack(expected[q])) << "quadrant " << q;
        EXPECT_EQ(device->GetFrameStats().GetDraw().drawCalls - drawsBefore, 4u);
        // 2 + 2 + 2 triangles, then 2 triangles times 3 instances.
        EXPECT_EQ(device->GetFrameStats().GetDraw().primitives - primitivesBefore, 12u);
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
        const uint32_t indices[] = {0, 1, 2, 0, 2, 3};
        GfxBuffer* vertexBuffer = MakeBuffer(kGfxBufferTargetVertex, vertices.data(), static_cast<uint32_t>(vertices.size() * 4), 8);
        GfxBuffer* indexBuffer = MakeBuffer(kGfxBufferTargetIndex, indices, sizeof(indices), 4);
        Activate(solid);
        SetIdentityTransform(solid);
        const bool native = device->GetGlesCaps().engine.hasDrawBaseVertex;
        // With base-vertex draws (where the driver has them) and with the
        // streams offset per base vertex instead.
        for (bool baseVertexDraws : {native, false})
        {
            device->SetDrawBaseVertexSupported(baseVertexDraws);
            device->Clear(kGfxClearAll, ColorRGBAf(0, 0, 0, 1), 1.0f, 0);
            SetVector(solid, "_Color", kGreen);
            GfxBuffer* streams[1] = {vertexBuffer};
            DrawBuffersRange ranges[3];
            for (int i = 0; i < 3; ++i)
            {
                ranges[i].indexCount = 6;
                ranges[i].vertexCount = 4;
            }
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
        EXPECT_EQ(pixels[3], glestest::Pack(kGreen));
    }

    TEST_F(DrawGLESTest, NullGeometryMultipliesItsInstances)
    {
        glestest::Program& quad = MakeProgram("Tests/TestNullQuad.glsl");
        ASSERT_TRUE(quad.program->HasGLProgram());
        Activate(quad);
        const float topLeft[4] = {-1, 0, 0, 0};
        SetVector(quad, "_Offset", topLeft);
        SetVector(quad, "_Color", kBlue);
        SetVector(quad, "_Color2", kYellow);
        // One instance asked for, two drawn (a stereo draw's multiplier):
        // the second lands one quadrant to the right.
        device->SetInstanceCountMultiplier(2);
        device->DrawNullGeometry(kPrimitiveTriangles, 6, 1);
        device->SetInstanceCountMultiplier(1);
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
        GlslGpuProgramGLES* program = ZELTO_NEW(GlslGpuProgramGLES, kMemGfxDevice)(glestest::Blob(glestest::ReadShaderSource("Tests/TestSolid.glsl")), output);
        ASSERT_NE(output.GetParams(), nullptr);
        GpuProgram* programs[kShaderTypeCount] = {};
        const GpuProgramParameters* params[kShaderTypeCount] = {};
        programs[kShaderVertex] = program;
        params[kShaderVertex] = output.GetParams();
        device->SetShadersThreadable(programs, params, nullptr);
        EXPECT_EQ(device->GetActiveProgram(), program);
        EXPECT_TRUE(device->IsShaderActive(kShaderFragment));
        device->DestroyGpuProgram(program);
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
        m.Get(0, 3) = x;
        m.Get(1, 3) = y;
        return m;
    }

    TEST_F(DrawGLESTest, BuiltinMatricesAreUploadedWhenTheyChange)
    {
        // Reflection recognises the built-in matrices by name.
        struct Names
        {
            bool wasBuilt = AreBuiltinShaderParamNamesInitialized();
            Names() { InitializeBuiltinShaderParamNames(); }
            ~Names()
            {
                if (!wasBuilt)
                    CleanupBuiltinShaderParamNames();
            }
        } names;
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
        auto draw = [&](const float (&colour)[4]) {
            SetVector(p, "_Color", colour);
            device->DrawBuffers(indexBuffer, 0, streams, nullptr, 1, &range, 1, PositionDeclaration());
        };

        // The view-projection: identity view, a projection that moves
        // everything up one quadrant.
        device->SetViewMatrix(Matrix4x4f::identity);
        device->SetProjectionMatrix(Translation(0, 1));
        device->UpdateViewProjectionMatrix();
        Activate(p);
        device->SetWorldMatrix(Translation(1, 0));
        draw(kRed); // world right, projection up: quadrant 3
        const uint32_t uploads = device->GetBuiltinMatrixUploadCount();
        EXPECT_GE(uploads, 2u); // world and view-projection
        draw(kRed);
        EXPECT_EQ(device->GetBuiltinMatrixUploadCount(), uploads) << "nothing changed, nothing uploaded";

        device->SetWorldMatrix(Matrix4x4f::identity);
        draw(kGreen); // quadrant 2
        EXPECT_EQ(device->GetBuiltinMatrixUploadCount(), uploads + 1) << "only the world matrix";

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
    class DynamicDrawGLESTest : public DrawGLESTest
    {
    protected:
        void SetUp() override
        {
            DynamicVBOBufferManager::ResetSharedBufferModeForTests();
            DrawGLESTest::SetUp();
        }
        void TearDown() override
        {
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
            int quadrant;
            const float* colour;
        } chunks[] = {{3, kYellow}, {0, kRed}, {1, kGreen}};
        for (const auto& chunk : chunks)
        {
            DynamicVBOMemory memory;
            ASSERT_TRUE(vbo->GetChunk(8, 4, 6, kPrimitiveTriangles, memory));
            const float x0 = (chunk.quadrant & 1) != 0 ? 0.0f : -1.0f, y0 = (chunk.quadrant & 2) != 0 ? 0.0f : -1.0f;
            const float corners[8] = {x0, y0, x0 + 1, y0, x0 + 1, y0 + 1, x0, y0 + 1};
            std::memcpy(memory.vertices, corners, sizeof(corners));
            const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
            std::memcpy(memory.indices, indices, sizeof(indices));
            vbo->ReleaseChunk(4, 6);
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
        std::vector<uint8_t> stream(4 + 16);
        const uint32_t header = (1u << 16) | static_cast<uint32_t>(index);
        std::memcpy(stream.data(), &header, 4);
        std::memcpy(stream.data() + 4, value, 16);
        std::vector<uint32_t> tail(1, 0xFFFFu);
        tail.insert(tail.end(), params.GetConstantBuffers().size(), 0xFFFFu);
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
        const std::vector<uint8_t> stream = OneVectorStream(*solid.params, ValueIndex(solid, "_Color"), kBlue);
        GpuProgram* programs[kShaderTypeCount] = {};
        const GpuProgramParameters* params[kShaderTypeCount] = {};
        const uint8_t* buffers[kShaderTypeCount] = {};
        for (ShaderType stage : {kShaderVertex, kShaderFragment})
        {
            programs[stage] = solid.program.get();
            params[stage] = solid.params.get();
            buffers[stage] = stream.data();
        }
        const uint32_t applied = device->GetApplyCounter();
        device->SetShadersThreadable(programs, params, buffers);
        EXPECT_EQ(device->GetApplyCounter(), applied + 1);
        EXPECT_EQ(device->GetActiveProgram(), solid.program.get());
        GfxBuffer* streams[1] = {vertexBuffer};
        DrawBuffersRange range;
        range.indexCount = 6;
        range.vertexCount = 4;
        device->DrawBuffers(indexBuffer, 0, streams, nullptr, 1, &range, 1, PositionDeclaration());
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
        std::vector<uint32_t> words(1, 0xFFFFu);
        words.insert(words.end(), params.GetConstantBuffers().size(), 0xFFFFu);
        words.push_back(1);
        const GfxTextureParam record = {0, -1, 0, texture};
        const uint32_t* recordWords = reinterpret_cast<const uint32_t*>(&record);
        words.insert(words.end(), recordWords, recordWords + 4);
        for (uint32_t word : {0xFFFFFFFFu, 0u, 0u})
            words.push_back(word);
        return std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(words.data()), reinterpret_cast<const uint8_t*>(words.data() + words.size()));
    }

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
        const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 0, 255};
        const uint8_t blackTexels[16] = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
        GfxTextureSamplingParams point;
        point.filterMode = 0;
        point.wrapU = point.wrapV = 1;
        for (const auto& [id, data] : {std::pair{quadrants, texels}, std::pair{black, blackTexels}})
        {
            device->UploadTexture2D(id, kTexDim2D, data, 16, 2, 2, kFormatRGBA8_UNorm, 1, kUploadTextureDefault, kTexUsageNone);
            device->SetTextureSamplingParams(id, point);
        }
        // Unit 0 holds another texture before the shaders are set.
        const GfxTextureParam blackRecord = {0, -1, 0, black};
        device->SetTextures(kShaderFragment, 1, &blackRecord);

        glestest::Program& textured = MakeProgram("Tests/TestTextured.glsl");
        ASSERT_TRUE(textured.program->HasGLProgram());
        const std::vector<uint8_t> vertexStream = EmptyStream(*textured.params);
        const std::vector<uint8_t> fragmentStream = OneTextureStream(*textured.params, quadrants);
        GpuProgram* programs[kShaderTypeCount] = {};
        const GpuProgramParameters* params[kShaderTypeCount] = {};
        const uint8_t* buffers[kShaderTypeCount] = {};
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
        device->DeleteTexture(quadrants);
        device->DeleteTexture(black);
    }

    // A value only the fragment stage's stream carries reaches the draw.
    TEST_F(DrawGLESTest, TheFragmentStageStreamsValuesReachTheDraw)
    {
        glestest::Program& solid = MakeProgram("Tests/TestSolid.glsl");
        SetIdentityTransform(solid);
        const float kRedColor[4] = {1, 0, 0, 1};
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
        EXPECT_EQ(ReadPixel(kSize / 2, kSize / 2), glestest::Pack(kGreen));
    }
}
