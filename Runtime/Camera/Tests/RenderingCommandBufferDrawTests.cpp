// Command-buffer draws on the recording device with a packed shader: mesh
// draws through raw mesh nodes made at preparation, procedural draws, pass
// checks, and an instanced draw whose material does not enable instancing.
#include "Runtime/Camera/CommandBuffer/RenderingCommandBuffer.h"
#include "Runtime/Camera/CommandBuffer/RenderingCommandBufferWriter.h"
#include "Runtime/Camera/CommandBuffer/RenderingCommandStream.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderNode.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/SharedPassContext.h"
#include "Runtime/Shaders/Tests/PackedShaderFixture.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace RenderingCommandBufferDrawTestsFile
{

// Draw commands are written into a buffer, replayed on the recording device, and judged by the
// calls it captured and by what was logged. A test first registers materials, property sheets and
// resolve infos with the buffer, because the commands refer to them only by index. It then clears
// the recorder, so that setup calls are not counted, and runs Execute, which also hands over the
// fixture's node queue. Mesh draws need a resolve info, which becomes a node at the end of that
// queue, while procedural draws need none.
class CommandBufferDrawTest : public shadertest::PackedShaderTest
{
protected:
    void SetUp() override
    {
        PackedShaderTest::SetUp();
        // Noted before the initialise call, so that TearDown cleans up the pass context only when
        // none existed before this test.
        m_HadPassContext = GetSharedPassContext() != nullptr;
        ShaderPassContextInitialize();
        Shader* shader = Load("Hidden/Internal-Colored");
        ASSERT_NE(shader, nullptr);
        shader->AwakeFromLoad(kDefaultAwakeFromLoad);
        m_Material = Material::CreateMaterial(shader, Object::HideFlags(61));
        m_Quad = Object::Produce<Mesh>();
        m_Quad->Reset();
        const Vector3f positions[4] = {Vector3f(-1, -1, 0), Vector3f(1, -1, 0), Vector3f(1, 1, 0), Vector3f(-1, 1, 0)};
        // Both triangles share the diagonal from corner 0 to corner 2 and wind clockwise when x
        // points right and y up.
        const uint32_t triangles[6] = {0, 2, 1, 0, 3, 2};
        m_Quad->SetVertices(positions, 4);
        m_Quad->SetIndices(triangles, 6, 0, kPrimitiveTriangles);
        m_Buffer = RenderingCommandBuffer::Create(kMemRenderer);
        m_Buffer->SetName("draws");
    }
    void TearDown() override
    {
        // The buffer and the node queue were filled from the mesh and the material, so they let go
        // before those two are destroyed.
        m_Buffer->Release();
        m_Nodes.Reset();
        DestroySingleObject(m_Quad);
        DestroySingleObject(m_Material);
        if (!m_HadPassContext)
            ShaderPassContextCleanup();
        PackedShaderTest::TearDown();
    }
    // Flags of 0 ask for the device state to be put back, and the null list leaves any temporaries
    // to the replay itself.
    void Execute() { m_Buffer->ExecuteCommandBuffer(*GetSharedPassContext(), &m_Nodes, 0, nullptr, kComputeQueueTypeGraphics, nullptr); }
    size_t Draws() { return Recorder().GetCalls("DrawBuffers").size(); }

    Material* m_Material = nullptr;
    Mesh* m_Quad = nullptr;
    RenderingCommandBuffer* m_Buffer = nullptr;
    RenderNodeQueue m_Nodes{kMemTempJobAlloc};
    bool m_HadPassContext = false;
};

TEST_F(CommandBufferDrawTest, MeshDrawBecomesARawMeshNodeAfterTheCallersNodes)
{
    // The caller's two nodes take indexes 0 and 1, so the node for the single resolve info lands
    // at 2 and the count becomes 3.
    m_Nodes.Grow(2);
    NodeResolveInfo info;
    info.mesh = PPtr<Mesh>(m_Quad);
    info.materialIndex = m_Buffer->AddMaterial(m_Material);
    const int32_t resolve = m_Buffer->AddNodeResolveInfo(info);
    Matrix4x4f matrix = Matrix4x4f::identity;
    matrix.SetTranslate(Vector3f(0, 0, 2));
    RenderingCommandBufferWriter writer(*m_Buffer);
    // Both commands share one resolve info and differ only in the pass, -1 against 0. Each comes
    // to one DrawBuffers call, so two draws need only one added node.
    writer.DrawMesh(matrix, 0, 0, -1, -1, resolve);
    writer.DrawMesh(matrix, 0, 0, 0, -1, resolve);
    Recorder().ClearCalls();
    Execute();
    EXPECT_EQ(m_Nodes.GetNodeCount(), 3u);
    EXPECT_NE(m_Nodes.GetNode(2).customData, nullptr) << "node c + i";
    EXPECT_EQ(Draws(), 2u);
}

TEST_F(CommandBufferDrawTest, NoResolveInfosLeaveTheQueueAlone)
{
    m_Nodes.Grow(1);
    m_Buffer->AddMaterial(m_Material);
    // Three vertices and two instances still make a single DrawNullGeometry call, as the instance
    // count travels inside the call.
    RenderingCommandBufferWriter(*m_Buffer).DrawProcedural(Matrix4x4f::identity, 0, 0, kPrimitiveTriangles, 3, 2, -1);
    Recorder().ClearCalls();
    Execute();
    EXPECT_EQ(m_Nodes.GetNodeCount(), 1u);
    const std::vector<RecordedGfxCall> draws = Recorder().GetCalls("DrawNullGeometry");
    EXPECT_EQ(draws.size(), 1u);
}

TEST_F(CommandBufferDrawTest, InvalidPassOrMissingMaterialDrawsNothing)
{
    // Indexes follow the order of adding: 0 is the real material, 1 is an empty entry, and 7, used
    // below, was not added at all.
    m_Buffer->AddMaterial(m_Material);
    m_Buffer->AddMaterial(nullptr);
    RenderingCommandBufferWriter writer(*m_Buffer);
    // Each command fails for its own reason: material 0 has no pass 4, entry 1 holds no material,
    // and index 7 lies past the two entries. Only the first has its message checked, but none may
    // reach the device.
    writer.DrawProcedural(Matrix4x4f::identity, 0, 4, kPrimitiveTriangles, 3, 1, -1);
    writer.DrawProcedural(Matrix4x4f::identity, 1, 0, kPrimitiveTriangles, 3, 1, -1);
    writer.DrawProcedural(Matrix4x4f::identity, 7, 0, kPrimitiveTriangles, 3, 1, -1);
    Recorder().ClearCalls();
    ScopedLogCapture log;
    Execute();
    EXPECT_TRUE(log.Contains("RenderingCommandBuffer: invalid pass index 4 in DrawProcedural"));
    EXPECT_TRUE(Recorder().GetCalls("DrawNullGeometry").empty());
    ClearRepeatingLogMessageState();
}

TEST_F(CommandBufferDrawTest, InstancedInfoWithoutInstancingIsUnresolvedAndOtherCommandsRun)
{
    NodeResolveInfo info;
    info.mesh = PPtr<Mesh>(m_Quad);
    info.materialIndex = m_Buffer->AddMaterial(m_Material);
    // The info asks for an instanced draw while the material has not had instancing enabled, so it
    // stays unresolved and the command that names it draws nothing.
    info.flags = NodeResolveInfo::kInstancedMeshDraw;
    const int32_t resolve = m_Buffer->AddNodeResolveInfo(info);
    RenderingCommandBufferWriter writer(*m_Buffer);
    writer.DrawMesh(Matrix4x4f::identity, 0, 0, -1, -1, resolve);
    // Placed after the refused draw, so that its recorded call proves the replay carries on.
    writer.SetViewport(RectInt(0, 0, 4, 4));
    Recorder().ClearCalls();
    ScopedLogCapture log;
    Execute();
    EXPECT_TRUE(log.Contains("cannot be used with DrawMeshInstanced because it doesn't enable instancing."));
    EXPECT_EQ(Draws(), 0u);
    EXPECT_EQ(Recorder().GetCalls("SetViewport").size(), 1u);
    ClearRepeatingLogMessageState();
}

TEST_F(CommandBufferDrawTest, InstancedDrawOfAPropertyBlockDrawsThroughTheBatcher)
{
    // Enabling instancing on the material is what lets the same kind of resolve info succeed here,
    // unlike in the test above.
    m_Material->SetEnableInstancingVariants(true);
    NodeResolveInfo info;
    info.mesh = PPtr<Mesh>(m_Quad);
    info.materialIndex = m_Buffer->AddMaterial(m_Material);
    info.flags = NodeResolveInfo::kInstancedMeshDraw;
    const int32_t resolve = m_Buffer->AddNodeResolveInfo(info);
    ShaderPropertySheet* block = ZELTO_NEW(ShaderPropertySheet, kMemShader)(kMemShader);
    const Vector4f colors[3] = {Vector4f(1, 0, 0, 1), Vector4f(0, 1, 0, 1), Vector4f(0, 0, 1, 1)};
    block->SetArrayProperty(ZezadoDad::FastPropertyName("_Color"), kShaderPropertyVector, colors, 3);
    const int32_t sheet = m_Buffer->AddPropertySheet(block);
    // The buffer keeps its own reference to the sheet, so the local one can go before the replay
    // reads the colours.
    block->Release();
    // The block is packed by hand: material index at byte 0, sub-mesh at 4, pass at 6, sheet index
    // at 8 and resolve index at 12, 16 bytes in all. It has no field for an instance count; the
    // three colours are in the sheet.
    uint8_t command[16] = {};
    // The first material added to a fresh buffer has index 0.
    const int32_t material = 0;
    const int16_t subMesh = 0;
    const int16_t pass = -1;
    std::memcpy(command, &material, 4);
    std::memcpy(command + 4, &subMesh, 2);
    std::memcpy(command + 6, &pass, 2);
    std::memcpy(command + 8, &sheet, 4);
    std::memcpy(command + 12, &resolve, 4);
    ASSERT_TRUE(RenderingCommandBufferWriter(*m_Buffer).Append(kRenderCommandDrawMeshInstanced, command, sizeof(command)));
    Recorder().ClearCalls();
    ScopedLogCapture log;
    Execute();
    EXPECT_FALSE(log.Contains("cannot be used with DrawMeshInstanced"));
    // How many calls the instances are spread over is left open; only drawing nothing would be
    // wrong.
    EXPECT_GE(Draws(), 1u);
    EXPECT_FALSE(GetSharedPassContext()->keywords.IsEnabled(keywords::kInstancingOn)) << "the instancing keyword is the command's own";
}

} // namespace RenderingCommandBufferDrawTestsFile
