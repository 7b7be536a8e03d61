// The drawing side of halos: culling against the current camera, chunks of
// 64 halos handed to geometry jobs, one strip draw with the halo material.
#include "Runtime/Camera/HaloGeometry.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/GraphicsSettings.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GeometryJobTasks.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Graphics/Mesh/DynamicVBO.h"
#include "Runtime/Graphics/Mesh/MeshVertexFormat.h"
#include "Runtime/Shaders/ActiveColorSpace.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Transform/Transform.h"

#include <new>

namespace
{
    // Null before InitializeHaloManager and after CleanupHaloManager, so callers of GetHaloManager
    // must expect null.
    HaloManager* s_HaloManager = nullptr;

    // The offsets mirror HaloVertex: 12 bytes of position, 4 of colour, then 8 of UV, 24 in all. A
    // change to that struct must be made here too.
    VertexChannelsInfo HaloChannels()
    {
        VertexChannelsInfo channels = {};
        channels.channels[kShaderChannelVertex] = VertexChannelInfo{0, 0, kFormatFloat, 3};
        channels.channels[kShaderChannelColor] = VertexChannelInfo{0, 12, kFormatUNorm8, 4};
        channels.channels[kShaderChannelTexCoord0] = VertexChannelInfo{0, 16, kFormatFloat, 2};
        return channels;
    }

    DefaultMeshVertexFormat s_HaloVertexFormat(HaloChannels());

    // Falls back to asking the format manager for the same layout when the static default has no
    // format to give; the caller still copes with null.
    MeshVertexFormat* HaloFormat()
    {
        if (MeshVertexFormat* format = s_HaloVertexFormat.GetVertexFormat())
            return format;
        return GetMeshVertexFormatManager().GetMeshVertexFormat(HaloChannels());
    }

    // Copies of the halos one geometry job writes; jobs never read the live
    // records.
    struct HaloChunk
    {
        HaloManager::HaloData halos[kHalosPerChunk];
        Vector3f cameraPosition;
        // Only the first `count` entries of `halos` are filled; the rest must not be read.
        int count;
        bool stereo;
        bool linear;
    };

    // The render-time block: this header, then one output per chunk, then
    // the chunks.
    struct HaloJobData : SharedGeometryJobData
    {
        // Points into the same block as this header, so it is never freed by itself.
        HaloChunk* chunks = nullptr;
        // Counts closed chunks, not the capacity. While the halos are gathered it is also the
        // index of the chunk being filled.
        int chunkCount = 0;
    };

    // Rounds v up to a multiple of a, which must not be 0: 50 with 16 gives 65 / 16 * 16 = 64.
    size_t AlignUp(size_t v, size_t a) { return (v + a - 1) / a * a; }
}

HaloManager::HaloManager()
    : m_Halos(kMemRenderer),
      m_TransformWatch("s_HierarchySystemHaloTransformReplacement%d", &HaloManager::HandleHaloTransformReplacement)
{
}

void HaloManager::SetHaloTransform(HaloData& halo, Transform* transform)
{
    // Must run before the assignment, because it needs the old transform to take the watch off it.
    m_TransformWatch.Follow(halo.transform, transform, halo.ownerType == kLight);
    halo.transform = transform;
}

// Being static, it reaches the records through GetHaloManager. It stores the new transform
// directly instead of calling SetHaloTransform, since the watch has already moved and only the
// pointer is out of date.
void HaloManager::HandleHaloTransformReplacement(const TransformAccess* accesses, uint32_t count)
{
    HaloManager* manager = GetHaloManager();
    if (manager == nullptr)
        return;
    for (uint32_t i = 0; i < count; ++i)
    {
        // No halo component is registered in this build: only lights own halos.
        Transform* transform = nullptr;
        const Light* light = TransformReplacementWatch::LightOfReplacedTransform(accesses[i], transform);
        // Handle 0 means the light has no halo, as AddHalo starts at 1.
        if (light == nullptr || light->GetHaloHandle() == 0)
            continue;
        if (HaloData* halo = manager->Find(light->GetHaloHandle()))
            halo->transform = transform;
    }
}

HaloManager::~HaloManager()
{
    // Watched transforms drop their interest first, so a system registered
    // later under the same handle inherits no stale watch.
    for (HaloData& halo : m_Halos)
        SetHaloTransform(halo, nullptr);
    // The material may already be gone when the object system shut down first.
    if (m_Material != nullptr)
        if (Object* material = Object::IDToPointer(m_MaterialID))
            DestroySingleObject(material);
}

bool HaloManager::HasAnyHalos(const CullResults* results) const
{
    // Null results count as having no replacement shader, so the answer then depends on the
    // records alone.
    return !m_Halos.empty() && (results == nullptr || results->GetShaderReplaceData().replacementShader == nullptr);
}

// Runs once per chunk index and writes only through that chunk's output, so the jobs share nothing
// they modify. Halo i starts at vertex i x 21, for example halo 3 at vertex 63.
void HaloManager::RenderGeometryJob(SharedGeometryJobData* data, unsigned int chunkIndex)
{
    HaloJobData* job = static_cast<HaloJobData*>(data);
    const SharedGeometryJobOutput& output = job->outputs[chunkIndex];
    HaloVertex* vertices = static_cast<HaloVertex*>(output.vertexWrite);
    // Without mapped vertex memory there is nowhere to write, and the chunk is skipped.
    if (vertices == nullptr)
        return;
    const HaloChunk& chunk = job->chunks[chunkIndex];
    for (int i = 0; i < chunk.count; ++i)
        WriteHaloVertices(vertices + size_t(i) * kHaloVertexCount, chunk.halos[i], chunk.stereo, chunk.cameraPosition, chunk.linear);
}

void HaloManager::ReleaseGeometryJobMem(SharedGeometryJobData* data)
{
    HaloJobData* job = static_cast<HaloJobData*>(data);
    // The header was built with placement new at the start of the block, so it is destroyed by
    // hand and its address is the one to free. The outputs and chunks go with it.
    job->~HaloJobData();
    ZELTO_FREE(kMemTempJobAlloc, job);
}

void HaloManager::RenderHalos(const CullResults* results, ShaderPassContext& context, const Matrix4x4f& view)
{
    if (!HasAnyHalos(results))
        return;
    if (m_Material != nullptr)
    {
        // The kept material serves while it lives and its shader does; one
        // whose shader was destroyed (settings given a new halo shader) or
        // that was destroyed itself is made again.
        Object* live = Object::IDToPointer(m_MaterialID);
        // The order of the two tests matters: m_Material is dereferenced only once the ID lookup
        // has shown that it still is the live object.
        if (live != m_Material || m_Material->GetShader() == nullptr)
        {
            if (live == m_Material)
                DestroySingleObject(m_Material);
            m_Material = nullptr;
            m_MaterialID = 0;
        }
    }
    if (m_Material == nullptr)
        if (const GraphicsSettings* settings = GetGraphicsSettingsPtr())
        {
            // Pass 0 is the one drawn, hence the minimum of one pass. If the setting is disabled
            // or its shader does not resolve, m_Material stays null, this call draws nothing and
            // the next one tries again.
            settings->GetBuiltinShaderSettings(GraphicsSettings::kLightHalo).CreateMaterialIfNeeded(m_Material, 1);
            m_MaterialID = m_Material != nullptr ? m_Material->GetInstanceID() : 0;
        }
    GfxDevice* device = GetGfxDevice();
    Shader* shader = m_Material != nullptr ? m_Material->GetShader() : nullptr;
    const ZezadoDad::IntShader* intShader = shader != nullptr ? shader->GetIntShader() : nullptr;
    RenderManager* manager = GetRenderManagerPtr();
    Camera* camera = manager != nullptr ? manager->GetCurrentCameraPtr() : nullptr;
    // All checks come before the block is allocated, so leaving here has nothing to release.
    if (device == nullptr || intShader == nullptr || camera == nullptr)
        return;
    const int subShaderIndex = intShader->GetActiveSubShaderIndex();
    const uint32_t cullingMask = camera->GetCullingMask();
    const bool stereo = camera->GetStereoEnabled();
    const bool linear = GetActiveColorSpace() == 1;

    // One block: header, outputs, chunks (sized for every record surviving).
    const int maxChunks = GetHaloChunkCount(int(m_Halos.size()));
    const size_t outputsAt = AlignUp(sizeof(HaloJobData), 16);
    // Sizing by records rather than survivors means chunkCount cannot pass maxChunks, which the
    // filling loop relies on without checking. 130 records reserve 3 chunks.
    const size_t chunksAt = AlignUp(outputsAt + sizeof(SharedGeometryJobOutput) * size_t(maxChunks), 16);
    const size_t blockSize = chunksAt + sizeof(HaloChunk) * size_t(maxChunks);
    uint8_t* block = static_cast<uint8_t*>(ZELTO_MALLOC_ALIGNED(kMemTempJobAlloc, blockSize, 16));
    if (block == nullptr)
        return;
    HaloJobData* job = new (block) HaloJobData();
    job->outputs = reinterpret_cast<SharedGeometryJobOutput*>(block + outputsAt);
    job->chunks = reinterpret_cast<HaloChunk*>(block + chunksAt);

    const Vector3f cameraPosition = camera->GetPosition();
    int inChunk = 0;
    int vertexTotal = 0;
    // Seals the chunk being filled, builds its output description and moves on to the next. With
    // 65 survivors it runs twice, for 1344 and 21 vertices, and vertexTotal ends at 1365.
    auto closeChunk = [&]() {
        HaloChunk& chunk = job->chunks[job->chunkCount];
        chunk.count = inChunk;
        chunk.cameraPosition = cameraPosition;
        chunk.stereo = stereo;
        chunk.linear = linear;
        SharedGeometryJobOutput* output = new (&job->outputs[job->chunkCount]) SharedGeometryJobOutput();
        output->vertexCount = uint32_t(inChunk * kHaloVertexCount);
        // The strip is drawn without indices, so only vertex space is requested.
        output->indexCount = 0;
        output->vertexStride = sizeof(HaloVertex);
        output->indexStride = 2;
        vertexTotal += inChunk * kHaloVertexCount;
        ++job->chunkCount;
        inChunk = 0;
    };
    for (HaloData& halo : m_Halos)
    {
        // A record without a transform is placed at the world origin. Positions are refreshed
        // before the copy below, so the jobs see this draw's values.
        halo.worldPosition = halo.transform != nullptr ? halo.transform->GetPosition() : Vector3f(0, 0, 0);
        halo.viewPosition = view.MultiplyPoint3(halo.worldPosition);
        // The negated comparison also rejects a NaN depth, which a plain greater-than test would
        // let through.
        if (!(halo.viewPosition.z <= -halo.size) || (halo.layerMask & cullingMask) == 0)
            continue;
        job->chunks[job->chunkCount].halos[inChunk++] = halo;
        // Closing a chunk as soon as it is full keeps inChunk below 64 at the next write.
        if (inChunk == kHalosPerChunk)
            closeChunk();
    }
    // Closes the partly filled last chunk; exactly 64 survivors leave nothing here, so no empty
    // chunk is scheduled.
    if (inChunk > 0)
        closeChunk();
    if (job->chunkCount == 0)
    {
        // No job has been scheduled to release the block, so it is released here.
        ReleaseGeometryJobMem(job);
        return;
    }

    const DynamicVBOBuffer vertexChunk = DynamicVBOBufferManager::AcquireShared(*device, kGfxBufferTargetVertex, size_t(vertexTotal), sizeof(HaloVertex));
    const DynamicVBOBuffer noIndices;
    const GeometryJobFence fence = GfxDevice::s_GeometryJobs.CreateFence(true);
    // The block and its release function are handed over here, so `job` must not be touched
    // afterwards; the draw below uses the local vertexTotal.
    device->ScheduleSharedGeometryJobsInternal(fence, &HaloManager::RenderGeometryJob, &HaloManager::ReleaseGeometryJobMem, nullptr, job,
                                               unsigned(job->chunkCount), &vertexChunk, nullptr);

    const Matrix4x4f savedView = device->GetViewMatrix();
    const Matrix4x4f savedWorld = device->GetWorldMatrix();
    // Mono vertices are already in view space; stereo ones in world space.
    if (!stereo)
        device->SetViewMatrix(Matrix4x4f::identity);
    // Needed in both modes, because the vertices already include each halo's position.
    device->SetWorldMatrix(Matrix4x4f::identity);

    // A result of -1 means the pass could not be set; otherwise it is the mask of vertex channels
    // used to choose the declaration.
    const int channels = m_Material->SetPassSlow(0, context, subShaderIndex);
    if (channels != -1)
    {
        MeshVertexFormat* format = HaloFormat();
        VertexDeclaration* declaration = format != nullptr ? format->GetVertexDeclaration(*device, ShaderChannelMask(channels)) : nullptr;
        DrawBuffersRange range;
        range.topology = kPrimitiveTriangleStrip;
        range.firstVertex = 0;
        // One range covers all chunks. Each halo begins and ends with two copies of its centre, so
        // the triangles bridging two halos have no area.
        range.vertexCount = uint32_t(vertexTotal);
        device->DrawSharedGeometryJobs(vertexChunk, sizeof(HaloVertex), noIndices, 0, fence, &range, 1, declaration);
    }
    else
    {
        // The jobs are already scheduled, so without a draw to take the fence it is given back
        // here, through a copy because `fence` is const.
        GeometryJobFence put = fence;
        device->PutGeometryJobFence(put);
    }

    // The view matrix was replaced only for mono, so only mono restores it.
    if (!stereo)
        device->SetViewMatrix(savedView);
    device->SetWorldMatrix(savedWorld);
}

void InitializeHaloManager()
{
    // A repeated call keeps the existing manager and its records.
    if (s_HaloManager == nullptr)
        s_HaloManager = ZELTO_NEW(HaloManager, kMemRenderer)();
}

void CleanupHaloManager()
{
    if (s_HaloManager == nullptr)
        return;
    ZELTO_DELETE(s_HaloManager, kMemRenderer);
    // Cleared after the delete, so a second clean-up does nothing and a later initialisation makes
    // a new manager.
    s_HaloManager = nullptr;
}

HaloManager* GetHaloManager()
{
    return s_HaloManager;
}
