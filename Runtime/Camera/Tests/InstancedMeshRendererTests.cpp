// Batch renderer groups drawn: extraction makes a render node for each
// visible batch with at least one visible instance (a count the culling
// never wrote still makes one, a count of 0 or a missing mesh none), waits
// for instance culling left in jobs, and shares the culling record with
// every queue it fills until their resets; and a camera frame on the
// recording device draws exactly the instances the group's culling kept,
// one draw per instance with its own matrix, or one instanced draw whose
// block holds those matrices.
#include "Runtime/Camera/BatchRendererGroup.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/InstancedMeshRenderer.h"
#include "Runtime/Camera/RenderLoops/ForwardShaderRenderLoop.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderNodeQueueExtraction.h"
#include "Runtime/Camera/Tests/CameraTestSupport.h"
#include "Runtime/Camera/Tests/FrameSceneTestSupport.h"
#include "Runtime/Camera/Tests/InstancedShaderSupport.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/GfxDevice/VertexDeclaration.h"
#include "Runtime/Graphics/Batching/InstancingBatcher.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/RenderNode.h"
#include "Runtime/Graphics/Tests/RendererTestSupport.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/SharedPassContext.h"
#include "Runtime/Shaders/Tests/PackedShaderFixture.h"
#include "Runtime/Shaders/Tests/ScopedSharedPassContext.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace InstancedMeshRendererTestsFile
{

using ZezadoDad::FastPropertyName;

// What the culling callback keeps per batch: -2 leaves the count unwritten
// (-1), otherwise the listed instance indices.
struct Keep
{
    bool unwritten = false;
    std::vector<int> indices;
};
std::vector<Keep> g_Keep;
int g_DelayMilliseconds = 0;

void WriteKept(BatchRendererCullingOutput* output)
{
    if (g_DelayMilliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(g_DelayMilliseconds));
    for (int b = 0; b < output->batchVisibilityCount && size_t(b) < g_Keep.size(); ++b)
    {
        if (g_Keep[size_t(b)].unwritten)
            continue;
        BatchVisibility& batch = output->batchVisibility[b];
        int visible = 0;
        for (int index : g_Keep[size_t(b)].indices)
            output->visibleIndices[batch.offset + visible++] = index;
        batch.visibleCount = visible;
    }
}

JobFence CullAtOnce(BatchRendererGroup*, BatchRendererCullingOutput* output, const LODParameters&)
{
    WriteKept(output);
    return JobFence();
}

void CullJob(void* data) { WriteKept(static_cast<BatchRendererCullingOutput*>(data)); }

JobFence CullInJob(BatchRendererGroup*, BatchRendererCullingOutput* output, const LODParameters&)
{
    JobFence fence;
    ScheduleJobInternal(fence, &CullJob, output);
    return fence;
}

// Matrices translating a unit quad to x = -0.8 + 0.4 i (scaled to 0.2).
std::vector<Matrix4x4f> RowOfMatrices(int count, float y = 0.0f)
{
    std::vector<Matrix4x4f> matrices;
    matrices.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        Matrix4x4f scale, translate;
        scale.SetScale(Vector3f(0.2f, 0.2f, 1.0f));
        translate.SetTranslate(Vector3f(-0.8f + 0.4f * float(i), y, 5.0f));
        matrices[size_t(i)] = translate * scale;
    }
    return matrices;
}

// The pool and type-13 callbacks for the test when the runtime's start-up
// has not made them.
class ScopedInstancedRendererPool
{
public:
    ScopedInstancedRendererPool() : m_Owns(!InstancedMeshRenderer::IsPoolCreated())
    {
        if (m_Owns)
            InstancedMeshRenderer::StaticInitialize(nullptr);
    }
    ~ScopedInstancedRendererPool()
    {
        if (m_Owns)
            InstancedMeshRenderer::StaticDestroy(nullptr);
    }
    ScopedInstancedRendererPool(const ScopedInstancedRendererPool&) = delete;
    ScopedInstancedRendererPool& operator=(const ScopedInstancedRendererPool&) = delete;

private:
    bool m_Owns;
};

class GroupMaker
{
public:
    explicit GroupMaker(BatchRendererGroup::CullingCallback callback)
    {
        m_Group.m_CullingCallback = callback;
        m_Group.Register();
    }
    ~GroupMaker()
    {
        for (ShaderPropertySheet* sheet : m_Sheets)
            sheet->Release();
    }
    GroupMaker(const GroupMaker&) = delete;
    GroupMaker& operator=(const GroupMaker&) = delete;

    int Add(Mesh* mesh, Material* material, const std::vector<Matrix4x4f>& matrices, const AABB& bounds)
    {
        ShaderPropertySheet* sheet = ShaderPropertySheet::Create(kMemTempAlloc);
        if (!matrices.empty())
            sheet->SetArrayProperty(InstancedMeshRenderer::GetMatrixArrayName(), kShaderPropertyMatrix, matrices.data(), uint32_t(matrices.size()));
        m_Sheets.push_back(sheet);
        return m_Group.AddBatch(mesh, material, sheet, bounds, int(matrices.size()));
    }
    BatchRendererGroup& Group() { return m_Group; }

private:
    BatchRendererGroup m_Group;
    std::vector<ShaderPropertySheet*> m_Sheets;
};

// The white unit quad, destroyed with `objects`.
Mesh* NewQuad(std::vector<Object*>& objects)
{
    Mesh* quad = framescenetestsupport::NewQuad(1.0f, framescenetestsupport::QuadExtras::kWhiteColors);
    objects.push_back(quad);
    return quad;
}

const AABB kInView(Vector3f(0, 0, 5), Vector3f(1, 1, 0.5f));

// ---- extraction ---------------------------------------------------------------------------

// One group's renderer sets and culling output as a camera's cull leaves
// them: sets 7 and on, every batch visible at batch level.
class GroupCull
{
public:
    GroupCull()
    {
        m_Sets.assign(size_t(7 + BatchRendererGroup::GroupCount()), RendererCullData());
        FillBatchRendererGroupSets(m_Sets.data() + 7);
        CreateCullingOutput(m_Sets.data(), int(m_Sets.size()), m_Output);
        for (size_t s = 7; s < m_Sets.size(); ++s)
        {
            for (uint64_t n = 0; n < m_Sets[s].count; ++n)
                m_Output.visible[s].indices[n] = int32_t(n);
            m_Output.visible[s].size = int32_t(m_Sets[s].count);
        }
        SceneCullingParameters parameters;
        CullBatchRendererGroupInstances(parameters, m_Output);
    }
    ~GroupCull() { DestroyCullingOutput(m_Output); }
    GroupCull(const GroupCull&) = delete;
    GroupCull& operator=(const GroupCull&) = delete;

    bool Extract(RenderNodeQueue& queue)
    {
        return ExtractSceneRenderNodeQueue(m_Output, m_Sets.data(), int(m_Sets.size()), nullptr, 0, queue);
    }
    CullingOutput& Output() { return m_Output; }

private:
    std::vector<RendererCullData> m_Sets;
    CullingOutput m_Output;
};

struct NodeSeen
{
    int batch;
    int visibleCount;
    std::vector<int> indices;
    bool operator==(const NodeSeen& o) const { return batch == o.batch && visibleCount == o.visibleCount && indices == o.indices; }
};

std::vector<NodeSeen> NodesOf(const RenderNodeQueue& queue)
{
    std::vector<NodeSeen> seen;
    for (uint32_t i = 0; i < queue.GetNodeCount(); ++i)
    {
        InstancedNodeVisibility v;
        if (!GetInstancedNodeVisibility(queue.GetNode(i), v))
            continue;
        NodeSeen s{v.batchIndex, v.visibleCount, {}};
        for (int k = 0; k < v.visibleCount; ++k)
            s.indices.push_back(v.indices[k]);
        seen.push_back(s);
    }
    std::sort(seen.begin(), seen.end(), [](const NodeSeen& a, const NodeSeen& b) { return a.batch < b.batch; });
    return seen;
}

class InstancedExtractionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureObjectSystemInitialized();
        g_Keep.clear();
        g_DelayMilliseconds = 0;
        ASSERT_EQ(0, BatchRendererGroup::GroupCount()) << "no group left behind by another test";
    }
    void TearDown() override
    {
        g_Keep.clear();
        g_DelayMilliseconds = 0;
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            DestroySingleObject(*it);
    }

    ScopedInstancedRendererPool m_Pool;
    std::vector<Object*> m_Objects;
};

TEST_F(InstancedExtractionTest, VisibleBatchesWithVisibleInstancesBecomeNodesOnJobsAndOnTheMainThread)
{
    for (int workers : {0, 2})
    {
        SCOPED_TRACE(workers);
        RendererTestEnvironment environment(workers);
        Mesh* quad = NewQuad(m_Objects);
        GroupMaker maker(&CullAtOnce);
        ASSERT_EQ(0, maker.Add(quad, nullptr, RowOfMatrices(10), kInView));
        ASSERT_EQ(1, maker.Add(quad, nullptr, RowOfMatrices(3), kInView));
        ASSERT_EQ(2, maker.Add(quad, nullptr, RowOfMatrices(4), kInView));
        ASSERT_EQ(3, maker.Add(quad, nullptr, RowOfMatrices(2), kInView));
        // Batch 3 loses its mesh: no node whatever its instances say.
        maker.Group().GetBatchRenderer(3)->SetMesh(nullptr);
        g_Keep = {Keep{false, {2, 7}}, Keep{false, {}}, Keep{true, {}}, Keep{false, {0, 1}}};

        GroupCull cull;
        RenderNodeQueue queue(kMemTempJobAlloc);
        EXPECT_TRUE(cull.Extract(queue));
        const std::vector<NodeSeen> expected = {
            {0, 2, {2, 7}},  // two of ten
            {2, -1, {}},     // culling never wrote its count: a node that draws nothing
        };
        EXPECT_EQ(expected, NodesOf(queue));
        for (uint32_t i = 0; i < queue.GetNodeCount(); ++i)
        {
            EXPECT_EQ(10u, queue.GetNode(i).batchingFlags);
            EXPECT_EQ(quad->GetMeshID(), queue.GetNode(i).meshID);
        }
    }
}

TEST_F(InstancedExtractionTest, PreparationWaitsForInstanceCullingLeftInJobs)
{
    RendererTestEnvironment environment(2);
    Mesh* quad = NewQuad(m_Objects);
    GroupMaker maker(&CullInJob);
    ASSERT_EQ(0, maker.Add(quad, nullptr, RowOfMatrices(5), kInView));
    g_Keep = {Keep{false, {4, 0, 3}}};
    g_DelayMilliseconds = 30;
    GroupCull cull;
    RenderNodeQueue queue(kMemTempJobAlloc);
    cull.Extract(queue);
    EXPECT_EQ((std::vector<NodeSeen>{{0, 3, {4, 0, 3}}}), NodesOf(queue));
}

TEST_F(InstancedExtractionTest, EveryQueueHoldsTheCullingRecordUntilItsReset)
{
    RendererTestEnvironment environment(0);
    Mesh* quad = NewQuad(m_Objects);
    GroupMaker maker(&CullAtOnce);
    maker.Add(quad, nullptr, RowOfMatrices(2), kInView);
    g_Keep = {Keep{false, {1}}};
    RenderNodeQueue first(kMemTempJobAlloc);
    RenderNodeQueue second(kMemTempJobAlloc);
    {
        GroupCull cull;
        BatchRendererCullingOutputs* record = cull.Output().batchRendererCullingOutputs;
        ASSERT_NE(nullptr, record);
        EXPECT_EQ(1, record->GetRefCount());
        cull.Extract(first);
        EXPECT_EQ(2, record->GetRefCount()) << "one more for the first queue";
        cull.Extract(second);
        EXPECT_EQ(3, record->GetRefCount()) << "and one for the second";
        first.Reset();
        EXPECT_EQ(2, record->GetRefCount()) << "the first queue's reset drops its reference";
        // A second reset finds the slot empty.
        first.Reset();
        EXPECT_EQ(2, record->GetRefCount());
    }
    // The culling output is gone; the second queue's nodes still read the
    // record (freed only by its reset: a use after free shows under the
    // address sanitizer).
    EXPECT_EQ((std::vector<NodeSeen>{{0, 1, {1}}}), NodesOf(second));
    second.Reset();
}

TEST_F(InstancedExtractionTest, WithoutGroupsNothingIsAskedOrHeld)
{
    RendererTestEnvironment environment(0);
    GroupCull cull;
    EXPECT_EQ(nullptr, cull.Output().batchRendererCullingOutputs);
    RenderNodeQueue queue(kMemTempJobAlloc);
    EXPECT_FALSE(cull.Extract(queue));
    EXPECT_EQ(0u, queue.GetNodeCount());
}

// A shadowed light's caster culling output: the groups cull with the
// light's caster planes; asking again replaces (and releases) the previous
// result; the light's caster extraction sees the instances kept.
TEST_F(InstancedExtractionTest, AShadowedLightsCullingOutputCarriesTheGroupsCullingForItsCasters)
{
    RendererTestEnvironment environment(2);
    Mesh* quad = NewQuad(m_Objects);
    GroupMaker maker(&CullInJob);
    maker.Add(quad, nullptr, RowOfMatrices(4), kInView);
    g_Keep = {Keep{false, {3, 1}}};
    g_DelayMilliseconds = 10;
    GroupCull cull;  // the light's output, sets and lists as its caster culling leaves them
    const Plane planes[2] = {Plane(0, 0, 1, 0), Plane(1, 0, 0, 2)};
    CullBatchRendererGroupsForShadowCasters(planes, 2, LODParameters(), ~uint64_t(0), cull.Output());
    BatchRendererCullingOutputs* record = cull.Output().batchRendererCullingOutputs;
    ASSERT_NE(nullptr, record);
    SyncBatchRendererCullingOutputs(cull.Output());
    EXPECT_EQ(2, record->m_Outputs[0].cullingPlanesCount);
    EXPECT_EQ(2, record->m_Outputs[0].batchVisibility[0].visibleCount) << "complete after the wait";
    EXPECT_EQ(1, record->GetRefCount());
    RenderNodeQueue queue(kMemTempJobAlloc);
    cull.Extract(queue);
    EXPECT_EQ((std::vector<NodeSeen>{{0, 2, {3, 1}}}), NodesOf(queue));
    EXPECT_EQ(2, record->GetRefCount());
    // Asked again: the output drops its reference on the old record (the
    // queue keeps it alive) and holds the new one.
    CullBatchRendererGroupsForShadowCasters(planes, 1, LODParameters(), ~uint64_t(0), cull.Output());
    EXPECT_NE(record, cull.Output().batchRendererCullingOutputs);
    EXPECT_EQ(1, record->GetRefCount());
    queue.Reset();
}

TEST_F(InstancedExtractionTest, AShadowSplitsRecordIsDroppedByItsQueuesReset)
{
    RendererTestEnvironment environment(2);
    Mesh* quad = NewQuad(m_Objects);
    RenderNodeQueue queue(kMemTempJobAlloc);
    Plane planes[1] = {Plane(0, 0, 1, 0)};
    EXPECT_EQ(nullptr, SetBatchRendererGroupContext(planes, 1, LODParameters(), ~uint64_t(0), queue, 0)) << "no group";
    GroupMaker maker(&CullInJob);
    maker.Add(quad, nullptr, RowOfMatrices(3), kInView);
    g_Keep = {Keep{false, {2}}};
    g_DelayMilliseconds = 10;
    BatchRendererCullingOutputs* record = SetBatchRendererGroupContext(planes, 1, LODParameters(), ~uint64_t(0), queue, 2);
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(1, record->m_Outputs[0].batchVisibility[0].visibleCount) << "the split's culling is complete on return";
    EXPECT_EQ(1, record->m_Outputs[0].cullingPlanesCount);
    EXPECT_EQ(1, record->GetRefCount());
    // An out-of-range split has no slot: nothing is kept.
    EXPECT_EQ(nullptr, SetBatchRendererGroupContext(planes, 1, LODParameters(), ~uint64_t(0), queue, RenderNodeQueue::kCleanupSlotCount));
    queue.Reset();  // frees the record (the sanitizer reports a leak otherwise)
}

// ---- a camera frame on the recording device ----------------------------------------------

// The recording device that also keeps the world matrix and the instance
// count of every draw and the bytes of every constant-buffer update.
class CapturingDevice : public RecordingGfxDevice
{
public:
    CapturingDevice() : RecordingGfxDevice(shadertest::GLESOptions()) {}
    void DrawBuffers(GfxBuffer* indexBuf, unsigned int indexStride, GfxBuffer* const* vertexBufs, const unsigned int* vertexStrides,
                     int vertexStreamCount, const DrawBuffersRange* drawRanges, int drawRangeCount, VertexDeclaration* vertexDecl) override
    {
        for (int i = 0; i < drawRangeCount; ++i)
        {
            instanceCounts.push_back(drawRanges[i].instanceCount);
            worldMatrices.push_back(GetWorldMatrix());
        }
        RecordingGfxDevice::DrawBuffers(indexBuf, indexStride, vertexBufs, vertexStrides, vertexStreamCount, drawRanges, drawRangeCount, vertexDecl);
    }
    VertexDeclaration* GetVertexDeclaration(const VertexChannelsInfo& channels) override
    {
        m_Declarations.push_back(std::make_unique<VertexDeclaration>(channels));
        return m_Declarations.back().get();
    }
    void UpdateConstantBuffer(CbKey key, const void* data, size_t size) override
    {
        (void)key;
        if (data != nullptr && size != 0)
            uploads.emplace_back(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    }
    void Clear()
    {
        instanceCounts.clear();
        worldMatrices.clear();
        uploads.clear();
    }
    std::vector<uint32_t> instanceCounts;
    std::vector<Matrix4x4f> worldMatrices;
    std::vector<std::vector<uint8_t>> uploads;

private:
    std::vector<std::unique_ptr<VertexDeclaration>> m_Declarations;
};

GfxDevice* MakeCapturingDevice(GfxDeviceRenderer) { return ZELTO_NEW(CapturingDevice, kMemGfxDevice)(); }

class InstancedFrameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureObjectSystemInitialized();
        ASSERT_NE(nullptr, m_Device.GetDevice());
        ASSERT_EQ(0, BatchRendererGroup::GroupCount());
        g_Keep.clear();
        g_DelayMilliseconds = 0;
        m_Shaders.emplace();
        m_Instancing.emplace();
        m_PassContext.emplace();
        m_Env = std::make_unique<RendererTestEnvironment>(2);
        m_Shader = instancedshadertest::LoadInstancedShader(m_Shaders->Made(), true);
        ASSERT_TRUE(m_Shader != nullptr && m_Shader->IsSupported());
        m_Quad = NewQuad(m_Objects);
        m_Target = framescenetestsupport::NewTarget(64, 64);
        m_Objects.push_back(m_Target);
        ASSERT_TRUE(m_Target->Create());
        ASSERT_NE(nullptr, framescenetestsupport::MakeOrthoCamera(m_Cameras, m_Target));
        m_Loop.emplace(m_Hooks);
    }

    void TearDown() override
    {
        g_Keep.clear();
        m_Loop.reset();
        m_Cameras.DestroyAll();
        m_Env.reset();
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            DestroySingleObject(*it);
        m_PassContext.reset();
        m_Instancing.reset();
        m_Shaders.reset();
        ZezadoDad::SetRuntimeShaderDeviceCaps(ZezadoDad::RuntimeShaderDeviceCaps());
    }

    Material* NewMaterial(bool instancing)
    {
        Material* material = Material::CreateMaterial(m_Shader, Object::kHideNone);
        material->SetEnableInstancingVariants(instancing);
        m_Objects.push_back(material);
        return material;
    }

    void RenderFrame()
    {
        Device().Clear();
        GetRenderManager().RenderOffscreenCameras();
    }
    CapturingDevice& Device() { return static_cast<CapturingDevice&>(*m_Device.GetRecordingDevice()); }

    shadertest::ScopedBuiltinParamNames m_Names;
    shadertest::ScopedTestProgramFactory m_Factory;
    ScopedRecordingGfxDevice m_Device{&MakeCapturingDevice};
    ScopedInstancedRendererPool m_Pool;
    std::optional<shadertest::ScopedPackedShaders> m_Shaders;
    std::optional<instancedshadertest::ScopedInstancingCaps> m_Instancing;
    cameratestsupport::ScopedCameraEnvironment m_CameraEnvironment;
    cameratestsupport::ScopedRenderManagerHooks m_Hooks;
    cameratestsupport::CameraMaker m_Cameras;
    std::unique_ptr<RendererTestEnvironment> m_Env;
    Shader* m_Shader = nullptr;
    Mesh* m_Quad = nullptr;
    RenderTexture* m_Target = nullptr;
    std::vector<Object*> m_Objects;
    std::optional<framescenetestsupport::ScopedForwardLoop> m_Loop;
    std::optional<shadertest::ScopedSharedPassContext> m_PassContext;
};

bool SameMatrix(const Matrix4x4f& a, const Matrix4x4f& b)
{
    for (int i = 0; i < 16; ++i)
        if (std::fabs(a.m_Data[i] - b.m_Data[i]) > 1e-6f)
            return false;
    return true;
}

// Five instances of which the culling keeps 3 and 1 (in that order), a
// batch in view whose culling keeps nothing, and a batch whose bounds lie
// behind the camera although its culling keeps everything: two draws, with
// the matrices of instances 3 and 1.
TEST_F(InstancedFrameTest, TheCameraDrawsExactlyTheInstancesTheGroupsCullingKept)
{
    Material* material = NewMaterial(false);
    GroupMaker maker(&CullAtOnce);
    const std::vector<Matrix4x4f> row = RowOfMatrices(5);
    maker.Add(m_Quad, material, row, kInView);
    maker.Add(m_Quad, material, RowOfMatrices(4, 0.5f), kInView);
    maker.Add(m_Quad, material, RowOfMatrices(2), AABB(Vector3f(0, 0, -50), Vector3f(1, 1, 1)));
    g_Keep = {Keep{false, {3, 1}}, Keep{false, {}}, Keep{false, {0, 1}}};
    RenderFrame();
    ASSERT_EQ(2u, Device().worldMatrices.size());
    EXPECT_TRUE(SameMatrix(row[3], Device().worldMatrices[0])) << "the first kept instance";
    EXPECT_TRUE(SameMatrix(row[1], Device().worldMatrices[1])) << "the second kept instance";

    // The next frame asks the group again: now instance 4 alone.
    g_Keep[0].indices = {4};
    RenderFrame();
    ASSERT_EQ(1u, Device().worldMatrices.size());
    EXPECT_TRUE(SameMatrix(row[4], Device().worldMatrices[0]));
}

// With the instancing variant the kept instances go out as one instanced
// draw; the block holds their matrices in the kept order.
TEST_F(InstancedFrameTest, AnInstancedMaterialDrawsTheKeptInstancesInOneDraw)
{
    ASSERT_TRUE(Instancing::IsEnabled());
    Material* material = NewMaterial(true);
    GroupMaker maker(&CullAtOnce);
    const std::vector<Matrix4x4f> row = RowOfMatrices(5);
    maker.Add(m_Quad, material, row, kInView);
    g_Keep = {Keep{false, {4, 0, 2}}};
    RenderFrame();
    EXPECT_EQ((std::vector<uint32_t>{3}), Device().instanceCounts);
    ASSERT_FALSE(Device().uploads.empty());
    const std::vector<uint8_t>& block = Device().uploads.back();
    ASSERT_GE(block.size(), size_t(3 * instancedshadertest::kInstanceStride));
    const int kept[3] = {4, 0, 2};
    for (int slot = 0; slot < 3; ++slot)
    {
        Matrix4x4f uploaded;
        std::memcpy(uploaded.m_Data, block.data() + slot * instancedshadertest::kInstanceStride, sizeof(float) * 16);
        EXPECT_TRUE(SameMatrix(row[size_t(kept[slot])], uploaded)) << "slot " << slot;
    }
    EXPECT_FALSE(GetSharedPassContext()->keywords.IsEnabled(keywords::kInstancingOn));
}

} // namespace InstancedMeshRendererTestsFile
