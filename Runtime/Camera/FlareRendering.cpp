// The drawing side of lens flares: the per-camera visibility step in jobs
// of ten entries, then one geometry job per visible flare writing into
// shared vertex and index buffers, drawn one call per run of flares that
// share a texture.
#include "Runtime/Camera/FlareGeometry.h"
#include "Runtime/Camera/Flare.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/GraphicsSettings.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/GfxDevice/GeometryJobTasks.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Graphics/Mesh/DynamicVBO.h"
#include "Runtime/Graphics/Mesh/MeshVertexFormat.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Misc/TimeManager.h"
#include "Runtime/Shaders/ActiveColorSpace.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/SharedPassContext.h"
#include "Runtime/Transform/Transform.h"

#include <cstring>
#include <new>

// One batch of the visibility step.
struct FlareManagerUpdateJobData
{
    static constexpr int kCapacity = 10;
    // These and the visibility pointers lead into the manager's table and the camera's array, so
    // neither may grow until the batch has run. Update keeps to this by waiting for its jobs.
    FlareManager::FlareEntry* entries[kCapacity];
    float* visibility[kCapacity];
    Vector3f viewportPoints[kCapacity];
    int count = 0;
    float farPlane = 0.0f;
    Vector3f cameraPosition;
    float deltaTime = 1.0f;
};

namespace
{
    FlareManager* s_FlareManager = nullptr;
    FlareManager::AssetResolver s_AssetResolver = nullptr;

    VertexChannelsInfo FlareChannels()
    {
        // The offsets 0, 12 and 16 mirror FlareVertex: three floats, four colour bytes, two
        // floats, 24 bytes in all. A change to that struct has to be made here too.
        VertexChannelsInfo channels = {};
        channels.channels[kShaderChannelVertex] = VertexChannelInfo{0, 0, kFormatFloat, 3};
        channels.channels[kShaderChannelColor] = VertexChannelInfo{0, 12, kFormatUNorm8, 4};
        channels.channels[kShaderChannelTexCoord0] = VertexChannelInfo{0, 16, kFormatFloat, 2};
        return channels;
    }

    DefaultMeshVertexFormat s_FlareVertexFormat(FlareChannels());

    MeshVertexFormat* FlareFormat()
    {
        if (MeshVertexFormat* format = s_FlareVertexFormat.GetVertexFormat())
            return format;
        return GetMeshVertexFormatManager().GetMeshVertexFormat(FlareChannels());
    }

    // The render-data block: this header, one output per flare, one offset
    // per flare, then each flare's header followed by its elements.
    struct FlareJobData : SharedGeometryJobData
    {
        int32_t* offsets = nullptr;
        uint8_t* data = nullptr;
        bool linear = false;
    };

    // Indices are 16-bit and relative to a flare's first vertex, so one
    // flare may have at most 65536 / 4 elements.
    constexpr int kMaxElementsPerFlare = 16384;

    // Rounds up to a whole multiple: AlignUp(20, 16) is 35 / 16 * 16 = 32, and 32 stays 32.
    size_t AlignUp(size_t v, size_t a) { return (v + a - 1) / a * a; }

    void RunUpdateJob(void* data) { FlareManager::UpdateJob(static_cast<FlareManagerUpdateJobData*>(data)); }

    const ZezadoDad::FastTexturePropertyName& FlareTextureName()
    {
        static const ZezadoDad::FastTexturePropertyName name(ZezadoDad::FastPropertyName("_FlareTexture"));
        return name;
    }
}

void FlareManager::SetAssetResolver(AssetResolver resolver)
{
    s_AssetResolver = resolver;
}

// Each used entry goes into exactly one batch, so the jobs write separate visibility values and
// need no lock.
void FlareManager::UpdateJob(FlareManagerUpdateJobData* job)
{
    for (int i = 0; i < job->count; ++i)
    {
        const FlareEntry& entry = *job->entries[i];
        const Vector3f& point = job->viewportPoints[i];
        bool visible = point.x > 0.0f && point.x < 1.0f && point.y > 0.0f && point.y < 1.0f;
        // A directional source has no real distance, so the far plane cannot hide it.
        if (!entry.directional && point.z >= job->farPlane)
            visible = false;
        // No raycast interface is registered, so nothing occludes a source.
        *job->visibility[i] = StepFlareVisibility(*job->visibility[i], visible ? 1.0f : 0.0f, entry.fadeSpeed, job->deltaTime);
    }
}

// Each call moves the fades on by one step, and RenderFlares makes that call itself; calling this
// as well for the same camera would make its flares fade faster.
void FlareManager::Update()
{
    RenderManager* manager = GetRenderManagerPtr();
    Camera* camera = manager != nullptr ? manager->GetCurrentCameraPtr() : nullptr;
    if (camera == nullptr)
        return;
    dynamic_array<float>* values = FindCameraVisibility(camera->GetInstanceID());
    if (values == nullptr || values->size() < m_Entries.size())
        return;
    const Vector3f cameraPosition = camera->GetPosition();
    const float farPlane = camera->GetFar();
    // Outside play a whole second is passed. With the default fadeSpeed of 3 the steps are 3 in
    // and 1.5 out, so visibility jumps straight to 1 or 0.
    const float deltaTime = IsWorldPlaying() ? GetTimeManager().GetDeltaTime() : 1.0f;

    const int batchCount = int((m_Entries.size() + FlareManagerUpdateJobData::kCapacity - 1) / FlareManagerUpdateJobData::kCapacity);
    if (batchCount == 0)
        return;
    dynamic_array<FlareManagerUpdateJobData> batches(kMemTempAlloc);
    batches.reserve(size_t(batchCount));
    for (size_t i = 0; i < m_Entries.size(); ++i)
    {
        FlareEntry& entry = m_Entries[i];
        if (!entry.used)
            continue;
        // For a directional source `position` holds its world forward direction instead of a
        // place, and the geometry header carries it on in that sense. An entry without a transform
        // keeps its last value.
        if (entry.transform != nullptr)
            entry.position = entry.directional ? entry.transform->TransformDirection(Vector3f(0, 0, 1)) : entry.transform->GetPosition();
        if (batches.empty() || batches.back().count == FlareManagerUpdateJobData::kCapacity)
        {
            batches.emplace_back();
            batches.back().farPlane = farPlane;
            batches.back().cameraPosition = cameraPosition;
            batches.back().deltaTime = deltaTime;
        }
        FlareManagerUpdateJobData& batch = batches.back();
        batch.entries[batch.count] = &entry;
        batch.visibility[batch.count] = &(*values)[i];
        // A directional source sits at the camera plus its direction.
        batch.viewportPoints[batch.count] = camera->WorldToViewportPoint(entry.directional ? cameraPosition + entry.position : entry.position);
        ++batch.count;
    }
    if (batches.empty())
        return;
    dynamic_array<Job> jobs(kMemTempAlloc);
    jobs.resize_uninitialized(batches.size());
    // Batch addresses are taken only now, when the array has stopped growing and can no longer
    // move them.
    for (size_t i = 0; i < batches.size(); ++i)
        jobs[i] = Job{&RunUpdateJob, &batches[i]};
    JobFence fence;
    ScheduleDifferentJobsConcurrent(fence, jobs.data(), int(jobs.size()));
    // The wait has to come before returning: the jobs use the local batches, and RenderFlares
    // reads the visibility values straight afterwards.
    CompleteFenceInternal(fence);
}

void FlareManager::LoadFlareMaterial()
{
    if (m_Material != nullptr)
    {
        // The kept material serves while it lives and its shader does; one
        // whose shader was destroyed (settings given a new flare shader) or
        // that was destroyed itself is made again.
        Object* live = Object::IDToPointer(m_MaterialID);
        // The ID lookup shows whether the kept pointer is still alive, so it is compared first and
        // the material is dereferenced only when both match.
        if (live == m_Material && m_Material->GetShader() != nullptr)
            return;
        if (live == m_Material)
            DestroySingleObject(m_Material);
        m_Material = nullptr;
        m_MaterialID = 0;
    }
    if (const GraphicsSettings* settings = GetGraphicsSettingsPtr())
    {
        settings->GetBuiltinShaderSettings(GraphicsSettings::kLensFlare).CreateMaterialIfNeeded(m_Material, 1);
        m_MaterialID = m_Material != nullptr ? m_Material->GetInstanceID() : 0;
    }
}

void FlareManager::RenderGeometryJob(SharedGeometryJobData* data, unsigned int flare)
{
    FlareJobData* job = static_cast<FlareJobData*>(data);
    const SharedGeometryJobOutput& output = job->outputs[flare];
    const uint8_t* at = job->data + job->offsets[flare];
    const FlareRenderHeader& header = *reinterpret_cast<const FlareRenderHeader*>(at);
    // RenderFlares packs the block with this same rounded header size; if the two ever differ, the
    // elements are read from the wrong place.
    const FlareElement* elements = reinterpret_cast<const FlareElement*>(at + AlignUp(sizeof(FlareRenderHeader), 16));
    // Fewer than six indices means not even one quad, and a null pointer makes WriteFlareGeometry
    // leave the indices out.
    uint16_t* indices = output.indexCount >= 6 ? static_cast<uint16_t*>(output.indexWrite) : nullptr;
    WriteFlareGeometry(header, elements, static_cast<FlareVertex*>(output.vertexWrite), indices, job->linear);
}

void FlareManager::ReleaseGeometryJobMem(SharedGeometryJobData* data)
{
    FlareJobData* job = static_cast<FlareJobData*>(data);
    // The job sits at the start of the block that also holds the outputs, offsets and render data,
    // so one free releases them all. It was built by placement new, hence the explicit destructor
    // call.
    job->~FlareJobData();
    ZELTO_FREE(kMemTempJobAlloc, job);
}

// Works in stages: step the visibility, gather the flares that can be drawn, copy what they need
// into one block, schedule the jobs, then issue draws by texture. The jobs read only the copied
// block, not the entries or assets.
void FlareManager::RenderFlares(const Matrix4x4f& view)
{
    LoadFlareMaterial();
    Shader* shader = m_Material != nullptr ? m_Material->GetShader() : nullptr;
    const ZezadoDad::IntShader* intShader = shader != nullptr ? shader->GetIntShader() : nullptr;
    RenderManager* manager = GetRenderManagerPtr();
    Camera* camera = manager != nullptr ? manager->GetCurrentCameraPtr() : nullptr;
    GfxDevice* device = GetGfxDevice();
    ShaderPassContext* context = GetSharedPassContext();
    ShaderPropertySheet* globals = GetSharedGlobalProperties();
    if (intShader == nullptr || camera == nullptr || device == nullptr || context == nullptr || globals == nullptr)
        return;
    const int subShaderIndex = intShader->GetActiveSubShaderIndex();

    Matrix4x4f inverseView;
    InvertMatrix4x4_Full(view.GetPtr(), inverseView.GetPtr());
    const RenderSettings* settings = GetRenderSettingsPtr();
    const float fogDensity = settings != nullptr && settings->m_Fog ? settings->m_FogDensity : 0.0f;
    const float nearPlane = camera->GetNear();

    Update();
    dynamic_array<float>* values = FindCameraVisibility(camera->GetInstanceID());
    if (m_Entries.empty() || values == nullptr || values->size() < m_Entries.size())
        return;

    // Gather in array order.
    struct Gathered { size_t entry; FlareAsset asset; };
    dynamic_array<Gathered> gathered(kMemTempAlloc);
    size_t elementTotal = 0;
    for (size_t i = 0; i < m_Entries.size(); ++i)
    {
        const FlareEntry& entry = m_Entries[i];
        FlareAsset asset;
        // Writing the test as !(x > 0) also turns away a NaN visibility. The asset is resolved
        // last, only for used and visible entries; one with no elements passes and adds an empty
        // range.
        if (!entry.used || !((*values)[i] > 0.0f) || !(s_AssetResolver != nullptr ? s_AssetResolver(entry.flare, asset) : Flare::Resolve(entry.flare, asset)) ||
            asset.texture == nullptr || asset.elementCount < 0 || asset.elementCount > kMaxElementsPerFlare ||
            (asset.elementCount > 0 && asset.elements == nullptr))
            continue;
        gathered.push_back(Gathered{i, asset});
        elementTotal += size_t(asset.elementCount);
    }
    if (gathered.empty())
        return;

    const size_t flareCount = gathered.size();
    const size_t headerBytes = AlignUp(sizeof(FlareRenderHeader), 16);
    // One allocation holds the job struct, the outputs, the offsets and the render data, in that
    // order, with each start rounded up to 16 bytes. ReleaseGeometryJobMem thus has a single
    // pointer to free.
    const size_t outputsAt = AlignUp(sizeof(FlareJobData), 16);
    const size_t offsetsAt = AlignUp(outputsAt + sizeof(SharedGeometryJobOutput) * flareCount, 16);
    const size_t dataAt = AlignUp(offsetsAt + sizeof(int32_t) * flareCount, 16);
    size_t dataBytes = 0;
    // This sum must match the way `offset` advances in the fill loop, or the last flares would be
    // written past the end of the block.
    for (const Gathered& g : gathered)
        dataBytes += headerBytes + AlignUp(sizeof(FlareElement) * size_t(g.asset.elementCount), 16);
    uint8_t* block = static_cast<uint8_t*>(ZELTO_MALLOC_ALIGNED(kMemTempJobAlloc, dataAt + dataBytes, 16));
    if (block == nullptr)
        return;
    FlareJobData* job = new (block) FlareJobData();
    job->outputs = reinterpret_cast<SharedGeometryJobOutput*>(block + outputsAt);
    job->offsets = reinterpret_cast<int32_t*>(block + offsetsAt);
    job->data = block + dataAt;
    job->linear = GetActiveColorSpace() == 1;

    const bool stereo = camera->GetStereoEnabled();
    size_t offset = 0;
    for (size_t k = 0; k < flareCount; ++k)
    {
        const Gathered& g = gathered[k];
        const FlareEntry& entry = m_Entries[g.entry];
        const int n = g.asset.elementCount;
        SharedGeometryJobOutput* output = new (&job->outputs[k]) SharedGeometryJobOutput();
        output->vertexCount = uint32_t(4 * n);
        output->indexCount = uint32_t(6 * n);
        output->vertexStride = sizeof(FlareVertex);
        output->indexStride = 2;
        job->offsets[k] = int32_t(offset);
        FlareRenderHeader* header = new (job->data + offset) FlareRenderHeader();
        header->view = view;
        header->inverseView = inverseView;
        // The fade is folded in here, so the writer needs no visibility of its own: brightness 2
        // at visibility 0.25 goes out as 0.5.
        header->brightness = entry.brightness * (*values)[g.entry];
        header->color = entry.color;
        header->textureLayout = g.asset.textureLayout;
        header->fogDensity = fogDensity;
        // Straight ahead, a directional source gets a depth of twice the near distance. The depth
        // falls with the cosine of the angle off the axis, so it stays beyond the near plane up to
        // 60 degrees.
        header->twiceNear = 2.0f * nearPlane;
        header->directional = entry.directional;
        header->useFog = g.asset.useFog;
        header->position = entry.position;
        float texelX = 0.0f, texelY = 0.0f;
        g.asset.texture->GetNpotTexelSize(texelX, texelY);
        // An inset of half a texel keeps bilinear filtering from picking up the neighbouring image
        // in the texture.
        header->halfTexel = Vector2f(0.5f * texelX, 0.5f * texelY);
        header->elementCount = n;
        header->stereo = stereo;
        // An empty flare may come with a null element pointer, which memcpy must not be given.
        if (n > 0)
            std::memcpy(job->data + offset + headerBytes, g.asset.elements, sizeof(FlareElement) * size_t(n));
        offset += headerBytes + AlignUp(sizeof(FlareElement) * size_t(n), 16);
    }

    const DynamicVBOBuffer vertexChunk = DynamicVBOBufferManager::AcquireShared(*device, kGfxBufferTargetVertex, 4 * elementTotal, sizeof(FlareVertex));
    const DynamicVBOBuffer indexChunk = DynamicVBOBufferManager::AcquireShared(*device, kGfxBufferTargetIndex, 6 * elementTotal, 2);
    GeometryJobFence fence = GfxDevice::s_GeometryJobs.CreateFence(true);
    // From here on the block belongs to the geometry jobs, which free it through
    // ReleaseGeometryJobMem. The code below therefore reads `gathered` and never `job`.
    device->ScheduleSharedGeometryJobsInternal(fence, &FlareManager::RenderGeometryJob, &FlareManager::ReleaseGeometryJobMem, nullptr, job,
                                               unsigned(flareCount), &vertexChunk, &indexChunk);

    const Matrix4x4f savedView = device->GetViewMatrix();
    const Matrix4x4f savedWorld = device->GetWorldMatrix();
    // The jobs write vertices already in view space, so an identity view and world keep them from
    // being transformed a second time.
    if (!stereo)
        device->SetViewMatrix(Matrix4x4f::identity);
    device->SetWorldMatrix(Matrix4x4f::identity);

    MeshVertexFormat* format = FlareFormat();
    dynamic_array<DrawBuffersRange> pending(kMemTempAlloc);
    int channels = -1;
    // While `channels` is -1 no pass is ready, and the ranges are dropped undrawn. The list is
    // cleared either way, so that they cannot slip into the next texture's run.
    auto drawPending = [&]() {
        if (!pending.empty() && channels != -1 && format != nullptr)
            device->DrawSharedGeometryJobs(vertexChunk, sizeof(FlareVertex), indexChunk, 2, fence, pending.data(), pending.size(),
                                           format->GetVertexDeclaration(*device, ShaderChannelMask(channels)));
        pending.clear();
    };
    const Texture* previous = nullptr;
    size_t earlier = 0;
    for (size_t k = 0; k < flareCount; ++k)
    {
        const Gathered& g = gathered[k];
        if (k == 0 || g.asset.texture != previous)
        {
            // The waiting ranges belong to the former texture, so they are drawn before the new
            // one is set. Only neighbours are merged: textures A, A, B, A make three runs.
            drawPending();
            globals->SetTexture(FlareTextureName(), g.asset.texture);
            channels = m_Material->SetPassSlow(0, *context, subShaderIndex);
            previous = g.asset.texture;
        }
        DrawBuffersRange range;
        range.topology = kPrimitiveTriangles;
        // An element takes 6 indices of 2 bytes, so 12 bytes, and 4 vertices. After flares of 3
        // and 2 elements `earlier` is 5, and the third starts at byte 60 and vertex 20. The base
        // vertex lets each flare's own indices begin at 0.
        range.firstIndexByte = uint32_t(12 * earlier);
        range.indexCount = uint32_t(6 * g.asset.elementCount);
        range.baseVertex = uint32_t(4 * earlier);
        range.firstVertex = 0;
        range.vertexCount = uint32_t(4 * g.asset.elementCount);
        pending.push_back(range);
        earlier += size_t(g.asset.elementCount);
    }
    drawPending();
    // Ends the writes even when no pass could be set.
    device->PutGeometryJobFence(fence);

    if (!stereo)
        device->SetViewMatrix(savedView);
    device->SetWorldMatrix(savedWorld);
}

void InitializeFlareManager()
{
    // A second call keeps the existing manager, so handles already given out stay valid.
    if (s_FlareManager == nullptr)
        s_FlareManager = ZELTO_NEW(FlareManager, kMemRenderer)();
}

void CleanupFlareManager()
{
    if (s_FlareManager == nullptr)
        return;
    ZELTO_DELETE(s_FlareManager, kMemRenderer);
    // Cleared so that GetFlareManager returns null from now on, which FlareLayer tests for, and a
    // later InitializeFlareManager makes a new manager.
    s_FlareManager = nullptr;
}

FlareManager* GetFlareManager()
{
    return s_FlareManager;
}
