// A camera frame through the forward loop makes no heap allocation once the
// scene is warm: after a few frames, further frames of an unchanged scene
// (instanced, dynamically batched and lit renderers, a directional and a
// point light) ask the memory manager for nothing under any but the temp
// labels, whose allocators frame maintenance rewinds (the loop's per-frame
// records live there by design), and the job system's pool of group
// records, which grows to a mark set by timing. Under AddressSanitizer every block of the
// process's heap is counted as well, so a plain std::vector or malloc on
// the frame's path shows too. The device is the recording device with its
// call log off (its log allocates per call).
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Allocator/Tests/AllocationCounter.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderLoops/ForwardShaderRenderLoop.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/Tests/CameraTestSupport.h"
#include "Runtime/Camera/Tests/FrameSceneTestSupport.h"
#include "Runtime/Camera/Tests/InstancedShaderSupport.h"
#include "Runtime/Camera/Tests/LightTestSupport.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/VertexDeclaration.h"
#include "Runtime/Graphics/Batching/InstancingBatcher.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/MeshRenderer.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Tests/RendererTestSupport.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Tests/PackedShaderFixture.h"
#include "Runtime/Shaders/Tests/ScopedSharedPassContext.h"
#include "Runtime/Transform/Transform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace ForwardFrameAllocationTestsFile
{

using namespace instancedshadertest;

// The recording device with vertex declarations, which an instanced draw
// needs (the plain recording device keeps none): one per channel layout,
// made once, as a real device caches them.
class DeclaringDevice : public RecordingGfxDevice
{
public:
    DeclaringDevice() : RecordingGfxDevice(shadertest::GLESOptions()) {}
    VertexDeclaration* GetVertexDeclaration(const VertexChannelsInfo& channels) override
    {
        for (size_t i = 0; i < m_Layouts.size(); ++i)
            if (m_Layouts[i] == channels)
                return m_Declarations[i].get();
        m_Layouts.push_back(channels);
        m_Declarations.push_back(std::make_unique<VertexDeclaration>(channels));
        return m_Declarations.back().get();
    }

private:
    std::vector<VertexChannelsInfo> m_Layouts;
    std::vector<std::unique_ptr<VertexDeclaration>> m_Declarations;
};

GfxDevice* MakeDeclaringDevice(GfxDeviceRenderer) { return ZELTO_NEW(DeclaringDevice, kMemGfxDevice)(); }

// A thread makes its wait semaphore the first time it really blocks on a
// job, which in a frame depends on how the workers happen to run: this
// makes the main thread wait for a job a worker holds, so that it has one.
void WaitOnceForAWorker()
{
    if (GetJobQueue() == nullptr)
        return;
    JobFence fence;
    ScheduleJobInternal(fence, [](void*) { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    SyncFences(&fence, 1);
}

class ForwardFrameAllocationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The labelled allocators, as the engine runs with them from start-up
        // (idempotent; the allocator tests switch them on the same way).
        MemoryManager::StaticInitialize();
        EnsureObjectSystemInitialized();
        ASSERT_NE(nullptr, m_Device.GetDevice());
        m_Shaders.emplace();
        m_Instancing.emplace();
        ASSERT_TRUE(Instancing::IsEnabled());
        m_PassContext.emplace();
        m_Env = std::make_unique<RendererTestEnvironment>(2);

        m_Instanced = LoadInstancedShader(m_Shaders->Made(), true);
        ASSERT_TRUE(m_Instanced != nullptr && m_Instanced->IsSupported());
        m_Lit = m_Shaders->LoadTest("Hidden/Test/Forward Lit");
        ASSERT_NE(nullptr, m_Lit);

        m_Quads[0] = m_Scene.MakeQuad(1.0f);
        m_Quads[1] = m_Scene.MakeQuad(0.5f);
        RenderTexture* target = m_Scene.MakeTarget(64, 64);
        ASSERT_NE(nullptr, target);
        ASSERT_NE(nullptr, framescenetestsupport::MakeOrthoCamera(m_Cameras, target));
        m_Loop.emplace(m_Hooks);
    }

    void TearDown() override
    {
        Device().SetCallLogging(true);
        m_Loop.reset();
        m_Scene.DestroyRenderers();
        m_Lights.DestroyAll();
        m_Cameras.DestroyAll();
        m_Env.reset();
        m_Scene.DestroyObjects();
        m_PassContext.reset();
        m_Instancing.reset();
        m_Shaders.reset();
        ZezadoDad::SetRuntimeShaderDeviceCaps(ZezadoDad::RuntimeShaderDeviceCaps());
    }

    Material* NewMaterial(Shader* shader, bool instancing)
    {
        Material* material = m_Scene.MakeMaterial(shader);
        material->SetEnableInstancingVariants(instancing);
        return material;
    }

    MeshRenderer* AddQuad(Material* material, Mesh* mesh, float x, float y, float z)
    {
        return m_Scene.AddRenderer(material, mesh, Vector3f(x, y, z), Vector3f(0.2f, 0.2f, 1));
    }

    // Four instanced quads of one mesh and two of another; three quads of
    // a material without instancing (batched dynamically); two lit quads
    // under a directional and a point light.
    void BuildScene()
    {
        Material* instanced = NewMaterial(m_Instanced, true);
        Material* plain = NewMaterial(m_Instanced, false);
        Material* lit = NewMaterial(m_Lit, false);
        for (int i = 0; i < 6; ++i)
            AddQuad(instanced, m_Quads[i < 4 ? 0 : 1], -0.8f + 0.3f * float(i), 0.6f, 5.0f + 0.01f * float(i));
        for (int i = 0; i < 3; ++i)
            AddQuad(plain, m_Quads[0], -0.6f + 0.4f * float(i), 0.0f, 6.0f);
        AddQuad(lit, m_Quads[0], -0.4f, -0.6f, 4.6f);
        AddQuad(lit, m_Quads[1], 0.4f, -0.6f, 4.7f);
        m_Lights.Make("Sun", kLightDirectional);
        Light* point = m_Lights.Make("Point", kLightPoint, Vector3f(0, -0.6f, 4.2f));
        point->SetRange(2.0f);
        point->SetRenderMode(kLightRenderModeImportant);
    }

    // One frame as the player runs it: the cameras, the device's end of
    // frame (its per-frame geometry records start over), then the memory
    // manager's frame maintenance.
    static void RenderFrame()
    {
        GetRenderManager().RenderOffscreenCameras();
        GetGfxDevice()->EndDynamicVBOFrame();
        MemoryManager::FrameMaintenance(false);
    }

    RecordingGfxDevice& Device() { return *m_Device.GetRecordingDevice(); }

    shadertest::ScopedBuiltinParamNames m_Names;
    shadertest::ScopedTestProgramFactory m_Factory;
    ScopedRecordingGfxDevice m_Device{&MakeDeclaringDevice};
    std::optional<shadertest::ScopedPackedShaders> m_Shaders;
    std::optional<ScopedInstancingCaps> m_Instancing;

    lighttestsupport::ScopedLightManager m_Manager;
    lighttestsupport::LightMaker m_Lights;
    cameratestsupport::ScopedCameraEnvironment m_CameraEnvironment;
    cameratestsupport::ScopedRenderManagerHooks m_Hooks;
    cameratestsupport::CameraMaker m_Cameras;
    std::unique_ptr<RendererTestEnvironment> m_Env;
    TransformFactory m_Transforms;
    framescenetestsupport::SceneObjects m_Scene{m_Transforms};
    std::optional<framescenetestsupport::ScopedForwardLoop> m_Loop;
    Shader* m_Instanced = nullptr;
    Shader* m_Lit = nullptr;
    Mesh* m_Quads[2] = {};
    std::optional<shadertest::ScopedSharedPassContext> m_PassContext;
};

TEST_F(ForwardFrameAllocationTest, WarmFramesAllocateNothingOutsideTheTempAllocators)
{
    BuildScene();
    // The scene draws what it should: instanced runs, a batched draw and
    // the lit quads' base and additive passes.
    RenderFrame();
    const size_t draws = Device().CountCalls("DrawBuffers");
    EXPECT_GE(draws, 5u);
    EXPECT_GE(Device().CountCalls("SetShadersThreadable") + Device().CountCalls("SetShadersMainThread"), 4u);
    Device().SetCallLogging(false);
    // Well past the longest-lived per-frame records (four frames of the job
    // allocator), so the temp allocators have every block they need: the
    // job allocator reuses a block only once it is empty, and small render
    // node extractions now take their pages on the main thread, so how the
    // pages of four frames fall across its blocks settles over more frames
    // than four (eight were seen to fall short on a quiet machine).
    for (int i = 0; i < 32; ++i)
        RenderFrame();
    WaitOnceForAWorker();

    constexpr int kFrames = 8;
    allocationcountertest::AllocationCounter counter;
    const uint64_t jobGroupsBefore = allocation_counts::ForLabel(kMemThread);
    const size_t callsBefore = Device().GetUnloggedCallCount();
    for (int i = 0; i < kFrames; ++i)
        RenderFrame();
    const size_t calls = Device().GetUnloggedCallCount() - callsBefore;
    EXPECT_GT(calls, size_t(kFrames) * draws) << "every frame drew";
    // Left out: the job system's records of job groups ("Thread"). It keeps
    // finished groups for reuse and makes one only when every group it has
    // is alive, so its pool grows to the most groups alive at once, a mark
    // set by how the workers happen to run, which a frame may still reach
    // late. Each such request is one block of the heap in a sanitized build.
    const uint64_t jobGroups = allocation_counts::ForLabel(kMemThread) - jobGroupsBefore;
    EXPECT_EQ(counter.EngineRequests() - jobGroups, 0u) << "requests under non-temp labels over " << kFrames << " frames";
    if (counter.HeapCallsCounted())
    {
        EXPECT_LE(counter.HeapCalls(), jobGroups) << "blocks of the process heap taken by the main thread over " << kFrames << " frames";
    }
    RecordProperty("TempRequestsPerFrame", int(counter.TempRequests() / kFrames));
}

} // namespace ForwardFrameAllocationTestsFile
