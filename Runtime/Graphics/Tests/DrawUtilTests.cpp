// Immediate draws on the recording device: what reaches the device for
// procedural geometry (quads turned into triangles where the device has no
// quad topology, refusals with their messages) and for meshes (sub-mesh
// clamping, every sub-mesh, the world matrix restored).
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Graphics/Batching/InstancingBatcher.h"
#include "Runtime/Graphics/DrawUtil.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace DrawUtilTestsFile
{

namespace
{
    const VertexInputMasks kPositions = 1;  // the position channel

    RecordingGfxDeviceOptions Options(bool nativeQuads, bool indices32, bool compute)
    {
        RecordingGfxDeviceOptions options;
        options.caps.hasNativeQuads = nativeQuads;
        options.caps.has32BitIndexBuffer = indices32;
        options.caps.hasComputeShaders = compute;
        return options;
    }

    // Keeps the recorded order and drops calls whose name does not begin with "Draw", so state
    // changes never affect the comparisons. Each entry holds the call's arguments too, as in
    // "DrawNullGeometry(0,9,1)".
    std::vector<std::string> Draws(RecordingGfxDevice& device)
    {
        std::vector<std::string> out;
        // rfind with position 0 can only match at the start, so this is a prefix test.
        for (const RecordedGfxCall& call : device.GetCalls())
            if (call.operation.rfind("Draw", 0) == 0)
                out.push_back(call.ToString());
        return out;
    }

    // Keeps the graphics capabilities the device set up and puts them back.
    class ScopedCaps
    {
    public:
        ScopedCaps() : m_Saved(GetGraphicsCaps()) {}
        // GetGraphicsCaps returns a reference to shared state, so the assignment undoes whatever a
        // test changed there, even when an ASSERT leaves the test early.
        ~ScopedCaps() { GetGraphicsCaps() = m_Saved; }
        ScopedCaps(const ScopedCaps&) = delete;
        ScopedCaps& operator=(const ScopedCaps&) = delete;

    private:
        GraphicsCaps m_Saved;
    };
}

TEST(DrawUtil, ProceduralQuadsWithoutQuadTopologyBecomeTriangles)
{
    // Must be declared before the device: destructors run in reverse order, so the device goes
    // away first and the saved capabilities are put back last.
    ScopedCaps caps;
    ScopedRecordingGfxDevice device(Options(false, false, false));
    RecordingGfxDevice& recorder = *device.GetRecordingDevice();
    // The draw calls follow these shared capabilities, which the test flips between draws to move
    // from one path to the other.
    GetGraphicsCaps().hasNativeQuads = false;
    GetGraphicsCaps().has32BitIndexBuffer = false;

    recorder.ClearCalls();
    DrawUtil::DrawProcedural(kPrimitiveQuads, 3, 1);
    EXPECT_TRUE(Draws(recorder).empty()) << "fewer than four vertices make no quad";

    struct Case
    {
        int vertices;
        int indices;
    };
    // Four vertices make a quad and a quad takes six indices; leftover vertices are dropped. So 6
    // vertices still give 6 / 4 = 1 quad and 6 indices. With 65536 vertices the highest index is
    // 65535, the last one that 16 bits can hold.
    for (const Case c : {Case{4, 6}, Case{6, 6}, Case{8, 12}, Case{65536, 16384 * 6}})
    {
        recorder.ClearCalls();
        DrawUtil::DrawProcedural(kPrimitiveQuads, c.vertices, 1);
        const std::vector<std::string> draws = Draws(recorder);
        ASSERT_EQ(draws.size(), 1u) << c.vertices;
        EXPECT_EQ(draws[0].rfind("DrawIndexedNullGeometry(0,", 0), 0u) << draws[0];
        // The leading comma stops a longer number that merely ends in the same digits from
        // matching, and the closing bracket ties the match to the last arguments.
        EXPECT_NE(draws[0].find("," + std::to_string(c.indices) + ",1,0)"), std::string::npos) << draws[0];
    }

    recorder.ClearCalls();
    {
        ScopedLogCapture capture;
        // One quad past the limit: 16385 quads would need index 65539, which does not fit in 16
        // bits. The draw is refused as a whole, not shortened.
        DrawUtil::DrawProcedural(kPrimitiveQuads, 65540, 1);
        EXPECT_TRUE(capture.Contains("Too much quads for DrawProcedural (platform does not support 32bits index buffer)"));
    }
    EXPECT_TRUE(Draws(recorder).empty());
    // No ClearCalls is needed here, because the refused draw recorded nothing; the single call
    // counted below is the new one.
    GetGraphicsCaps().has32BitIndexBuffer = true;
    DrawUtil::DrawProcedural(kPrimitiveQuads, 65540, 1);
    EXPECT_EQ(recorder.CountCalls("DrawIndexedNullGeometry"), 1u) << "32-bit indices lift the limit";

    // Other topologies, and quads on a device that has them, go straight
    // to the device; the frame counters count the vertices.
    recorder.ClearCalls();
    // The counter has been running through the earlier draws, so only the difference is checked: 9
    // + 8 = 17.
    const uint64_t before = device.GetDevice()->GetFrameStats().GetDraw().vertices;
    DrawUtil::DrawProcedural(kPrimitiveTriangles, 9, 1);
    GetGraphicsCaps().hasNativeQuads = true;
    DrawUtil::DrawProcedural(kPrimitiveQuads, 8, 1);
    // The first argument is the topology, 0 for triangles and 2 for quads. The quad draw keeps its
    // 8 vertices, with no conversion to indices.
    EXPECT_EQ(Draws(recorder), (std::vector<std::string>{"DrawNullGeometry(0,9,1)", "DrawNullGeometry(2,8,1)"}));
    EXPECT_EQ(device.GetDevice()->GetFrameStats().GetDraw().vertices - before, 17u);
}

TEST(DrawUtil, ProceduralRefusalsAndIndirectDraws)
{
    ScopedCaps caps;
    ScopedRecordingGfxDevice device(Options(false, true, false));
    RecordingGfxDevice& recorder = *device.GetRecordingDevice();
    Instancing::ResetCapsForTests();
    recorder.ClearCalls();
    {
        ScopedLogCapture capture;
        // Two instances are what gets this draw refused; the same draw with one instance goes
        // through at the end of the test.
        DrawUtil::DrawProcedural(kPrimitiveTriangles, 3, 2);
        EXPECT_TRUE(capture.Contains("Can't do instanced Graphics.DrawProcedural"));
        DrawUtil::DrawProceduralIndirect(kPrimitiveTriangles, 5, 0);
        EXPECT_TRUE(capture.Contains("Can't do indirect Graphics.DrawProcedural"));
        // The overload with an additional pointer argument is refused as well; the empty draw list
        // below covers all three calls.
        DrawUtil::DrawProceduralIndirect(kPrimitiveTriangles, nullptr, 5, 0);
    }
    EXPECT_TRUE(Draws(recorder).empty());
    DrawUtil::DrawProcedural(kPrimitiveTriangles, 3, 1);
    EXPECT_EQ(Draws(recorder), (std::vector<std::string>{"DrawNullGeometry(0,3,1)"})) << "one instance needs no instancing";
}

// ---- meshes ----------------------------------------------------------------------------------------------

class DrawUtilMeshTest : public ::testing::Test
{
protected:
    DrawUtilMeshTest() : m_Device()
    {
        EnsureObjectSystemInitialized();
        m_Mesh = Object::Produce<Mesh>();
        m_Mesh->Reset();
        const Vector3f positions[6] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(1, 1, 0), Vector3f(0, 1, 0), Vector3f(2, 0, 0), Vector3f(2, 1, 0)};
        m_Mesh->SetVertices(positions, 6);
        // The sub-meshes have to exist before SetIndices can fill slots 0 to 2.
        m_Mesh->SetSubMeshCount(3, false);
        // The index counts 3, 6 and 3 serve as the sub-meshes' marks in the recorded draws: a
        // count of 6 can only come from sub-mesh 1.
        const uint32_t a[3] = {0, 1, 2};
        const uint32_t b[6] = {0, 2, 3, 1, 4, 5};
        const uint32_t c[3] = {1, 5, 2};
        m_Mesh->SetIndices(a, 3, 0, kPrimitiveTriangles);
        m_Mesh->SetIndices(b, 6, 1, kPrimitiveTriangles);
        m_Mesh->SetIndices(c, 3, 2, kPrimitiveTriangles);
    }
    // The destructor body runs before the members are destroyed, so the mesh is released while the
    // recording device still exists.
    ~DrawUtilMeshTest() override { DestroySingleObject(m_Mesh); }

    // Reads the index count of each DrawBuffers call back from its recorded text, in draw order.
    // The first bracket holds topology, first index and count, so "[0 3 6" yields 6. A call that
    // does not parse adds nothing, which makes the list too short and fails the comparison.
    std::vector<uint32_t> DrawnIndexCounts()
    {
        std::vector<uint32_t> counts;
        for (const RecordedGfxCall& call : m_Device.GetRecordingDevice()->GetCalls("DrawBuffers"))
        {
            const size_t open = call.arguments.find('[');
            unsigned topology = 0, first = 0, count = 0;
            if (open != std::string::npos && std::sscanf(call.arguments.c_str() + open, "[%u %u %u", &topology, &first, &count) == 3)
                counts.push_back(count);
        }
        return counts;
    }

    // Declared ahead of the mesh so that the device is in place before the constructor body builds
    // it.
    ScopedRecordingGfxDevice m_Device;
    Mesh* m_Mesh = nullptr;
};

TEST_F(DrawUtilMeshTest, SubMeshIndicesAreClampedToTheLast)
{
    RecordingGfxDevice& recorder = *m_Device.GetRecordingDevice();
    struct Case
    {
        int subMesh;
        uint32_t indexCount;
    };
    // 7 and -4 lie outside 0 to 2, yet each must still give exactly one draw of 3 indices. A
    // negative index does not mean every sub-mesh here, unlike the -1 passed to DrawMesh in the
    // next test.
    for (const Case c : {Case{0, 3}, Case{1, 6}, Case{2, 3}, Case{7, 3}, Case{-4, 3}})
    {
        recorder.ClearCalls();
        DrawUtil::DrawMeshRaw(kPositions, *m_Mesh, c.subMesh);
        EXPECT_EQ(DrawnIndexCounts(), (std::vector<uint32_t>{c.indexCount})) << "sub-mesh " << c.subMesh;
    }
}

TEST_F(DrawUtilMeshTest, EverySubMeshWithAnObjectMatrixThenTheWorldMatrixIsBack)
{
    GfxDevice& device = *m_Device.GetDevice();
    Matrix4x4f world;
    world.SetTranslate(Vector3f(5, 6, 7));
    // Set before the calls are cleared; this is the state that both DrawMesh calls must leave
    // behind.
    device.SetWorldMatrix(world);
    m_Device.GetRecordingDevice()->ClearCalls();
    Matrix4x4f object;
    object.SetTranslate(Vector3f(-1, 0, 0));
    // -1 selects every sub-mesh, giving three draws in sub-mesh order.
    DrawUtil::DrawMesh(kPositions, *m_Mesh, -1, object, 0);
    EXPECT_EQ(DrawnIndexCounts(), (std::vector<uint32_t>{3, 6, 3}));
    // A matrix left behind by the draw would show here: the object matrix alone has position (-1,
    // 0, 0), and combined with the world matrix it would give (4, 6, 7).
    EXPECT_EQ(device.GetWorldMatrix().GetPosition(), Vector3f(5, 6, 7));

    m_Device.GetRecordingDevice()->ClearCalls();
    // In this overload the sub-mesh comes last, so 1 draws only the one with 6 indices.
    DrawUtil::DrawMesh(kPositions, *m_Mesh, object, 1);
    EXPECT_EQ(DrawnIndexCounts(), (std::vector<uint32_t>{6}));
    EXPECT_EQ(device.GetWorldMatrix().GetPosition(), Vector3f(5, 6, 7));
}

}  // namespace DrawUtilTestsFile
