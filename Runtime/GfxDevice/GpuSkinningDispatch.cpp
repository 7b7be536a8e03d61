/*
 * Runs vertex skinning and blend shapes as compute dispatches, through a services object that is
 * installed at run time and supplies the shaders. A dispatch loads the services, finds its shader
 * through a cached pointer, checks its input, then binds values and buffers to the kernel picked
 * from the vertex channels and sets the groups going. Until services are installed and the shader
 * is found, dispatches return without doing anything. Bone matrices travel separately in a
 * reference-counted block, which the pose upload waits for, copies to a buffer and releases.
 */
#include "Runtime/GfxDevice/GpuSkinningDispatch.h"

#include "Runtime/GfxDevice/GfxBuffer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Profiler/ProfilerMarker.h"
#include "Runtime/Shaders/FastPropertyName.h"

#include <new>

bool IsComputeSkinningChannelMaskSupported(ShaderChannelMask channels)
{
    // Clearing the two optional bits must leave exactly position: a mask without position fails,
    // and so does one with any channel beyond normal and tangent.
    return (channels & ~(kSkinningChannelNormal | kSkinningChannelTangent)) == kSkinningChannelPosition;
}

// Kernels are laid out in blocks of four, one block per bone count, with the channel combination
// choosing inside the block. Returns -1 for a bone count that has no block.
int GetSkinningKernelIndex(int bonesPerVertex, ShaderChannelMask channels)
{
    int base;
    switch (bonesPerVertex)
    {
        case 1: base = 4; break;
        case 2: base = 8; break;
        case 4: base = 12; break;
        case kVariableBonesPerVertex: base = 0; break;
        default: return -1;
    }
    // Bits 1 and 2 of the mask become the low two bits. The bases are multiples of 4, so the OR
    // acts as an addition: 4 bones with mask value 7 gives 12 | 3 = 15, and with mask value 3
    // gives 12 | 1 = 13.
    return base | int((channels >> 1) & 3);
}

int GetBlendShapeKernelIndex(ShaderChannelMask channels)
{
    const bool normals = (channels & kSkinningChannelNormal) != 0;
    const bool tangents = (channels & kSkinningChannelTangent) != 0;
    if (normals && tangents)
        return 2;
    // Tangents without normals have no kernel of their own here, so that mask gets kernel 0, the
    // same as position alone.
    return normals ? 1 : 0;
}

uint32_t GetSkinningThreadGroupCount(int vertexCount)
{
    if (vertexCount <= 0)
        return 0;
    // Rounds up, so a partly filled last group still runs: one vertex gives one group. The sum is
    // done unsigned so that a count near the int maximum cannot overflow a signed value.
    return (uint32_t(vertexCount) + kSkinningThreadGroupSize - 1) / kSkinningThreadGroupSize;
}

// ---- services and the lazily found shaders ----------------------------------------------------

namespace
{
    // Shared by all dispatching threads; the pointer is not owned here and is swapped as a whole
    // by SetComputeSkinningServices.
    std::atomic<ComputeSkinningServices*> s_Services{nullptr};
    // Found once and kept; a miss is looked up again next time.
    std::atomic<ComputeShader*> s_SkinningShader{nullptr};
    std::atomic<ComputeShader*> s_BlendShapeShader{nullptr};

    profiling::Marker s_ComputeSkinningMarker(0, "ComputeSkinningDispatch", 0);

    const char* const kSkinningShaderName = "Internal-Skinning.compute";
    const char* const kBlendShapeShaderName = "Internal-BlendShape.compute";

    // Interned property indices, built on the first dispatch that gets as far as having a shader,
    // not at program start.
    struct SkinningNames
    {
        int32_t inMatrices = ZezadoDad::FastPropertyName("inMatrices").index;
        int32_t inVertices = ZezadoDad::FastPropertyName("inVertices").index;
        int32_t inSkin = ZezadoDad::FastPropertyName("inSkin").index;
        int32_t outVertices = ZezadoDad::FastPropertyName("outVertices").index;
        int32_t vertCount = ZezadoDad::FastPropertyName("g_VertCount").index;
    };

    struct BlendShapeNames
    {
        int32_t inOutMeshVertices = ZezadoDad::FastPropertyName("inOutMeshVertices").index;
        int32_t inBlendShapeVertices = ZezadoDad::FastPropertyName("inBlendShapeVertices").index;
        int32_t firstVert = ZezadoDad::FastPropertyName("g_FirstVert").index;
        int32_t vertCount = ZezadoDad::FastPropertyName("g_VertCount").index;
        int32_t weight = ZezadoDad::FastPropertyName("g_Weight").index;
    };

    // Two threads may both see an empty cache and both ask the services; each then stores its own
    // result. The release store pairs with the acquire load, so a thread that reads the pointer
    // also sees what was written before it was stored.
    ComputeShader* FindShader(ComputeSkinningServices& services, std::atomic<ComputeShader*>& cache, const char* name)
    {
        ComputeShader* shader = cache.load(std::memory_order_acquire);
        if (shader == nullptr)
        {
            shader = services.FindBuiltinComputeShader(name);
            cache.store(shader, std::memory_order_release);
        }
        return shader;
    }

    // Begin and end of the CPU marker and the device's GPU event around a dispatch.
    class ScopedDispatchMarkers
    {
    public:
        // The CPU marker opens first and closes last, so the GPU event nests inside it. Dispatches
        // create this object only after their checks have passed, so a rejected call records no
        // marker.
        explicit ScopedDispatchMarkers(GfxDevice& device) : m_Device(device)
        {
            profiler_begin(&s_ComputeSkinningMarker);
            m_Device.BeginProfileEvent(&s_ComputeSkinningMarker);
        }
        ~ScopedDispatchMarkers()
        {
            m_Device.EndProfileEvent(&s_ComputeSkinningMarker);
            profiler_end(&s_ComputeSkinningMarker);
        }
        ScopedDispatchMarkers(const ScopedDispatchMarkers&) = delete;
        ScopedDispatchMarkers& operator=(const ScopedDispatchMarkers&) = delete;

    private:
        GfxDevice& m_Device;
    };
}

// Drops the cached shaders, because they came from the services being replaced, and returns the
// previous pointer so that the caller can put it back.
ComputeSkinningServices* SetComputeSkinningServices(ComputeSkinningServices* services)
{
    s_SkinningShader.store(nullptr, std::memory_order_release);
    s_BlendShapeShader.store(nullptr, std::memory_order_release);
    return s_Services.exchange(services, std::memory_order_acq_rel);
}

// ---- skinning matrices ----------------------------------------------------------------------------

MatrixArrayJobOutput* MatrixArrayJobOutput::Create(MemLabelId label, int count)
{
    if (count < 0)
        count = 0;
    // Header and matrices share one allocation. The header size is rounded up to the matrix
    // alignment so the array starts aligned within the block: a 40-byte header with 16-byte
    // alignment would become 48.
    const size_t header = (sizeof(MatrixArrayJobOutput) + alignof(Matrix4x4f) - 1) / alignof(Matrix4x4f) * alignof(Matrix4x4f);
    void* block = ZELTO_MALLOC(label, header + sizeof(Matrix4x4f) * size_t(count));
    MatrixArrayJobOutput* output = static_cast<MatrixArrayJobOutput*>(block);
    output->label = label;
    // The block is raw memory, so the non-trivial members are constructed in place. The count
    // starts at 1, which is the creator's reference; the matrices themselves are left unwritten
    // for the caller to fill.
    new (&output->refCount) std::atomic<int32_t>(1);
    new (&output->fence) JobFence();
    output->matrices = reinterpret_cast<Matrix4x4f*>(static_cast<uint8_t*>(block) + header);
    output->count = count;
    return output;
}

void MatrixArrayJobOutput::Release()
{
    if (refCount.fetch_sub(1, std::memory_order_release) != 1)
        return;
    // Pairs with the release decrements of the other holders, so their writes to the block are
    // visible before it is destroyed.
    std::atomic_thread_fence(std::memory_order_acquire);
    // The label lives inside the block being freed, so it is copied out first.
    const MemLabelId ownLabel = label;
    fence.~JobFence();
    refCount.~atomic();
    ZELTO_FREE(ownLabel, this);
}

// ---- dispatch -------------------------------------------------------------------------------------

void DispatchComputeSkinning(GfxDevice& device, GfxBuffer* const* sources, int sourceCount, GfxBuffer* matrixBuffer, GfxBuffer* output, int vertexCount,
                             int bonesPerVertex, ShaderChannelMask channels)
{
    (void)sourceCount; // the kernels read two sources whatever the mesh has
    ComputeSkinningServices* services = s_Services.load(std::memory_order_acquire);
    if (services == nullptr)
        return;
    ComputeShader* shader = FindShader(*services, s_SkinningShader, kSkinningShaderName);
    if (shader == nullptr)
        return;
    static const SkinningNames names;
    if (!IsComputeSkinningChannelMaskSupported(channels))
        return;
    const int kernel = GetSkinningKernelIndex(bonesPerVertex, channels);
    if (kernel < 0)
    {
        ErrorStringMsg("ComputeSkinning: %d bones per vertex is not supported (1, 2, 4 or a variable count)", bonesPerVertex);
        return;
    }
    // Both source entries are read whatever the source count says, so the array must hold at least
    // two. A vertex count of 0 passes and dispatches zero groups.
    if (sources == nullptr || sources[0] == nullptr || sources[1] == nullptr || matrixBuffer == nullptr || output == nullptr || vertexCount < 0)
    {
        ErrorString("ComputeSkinning: missing buffers or a negative vertex count");
        return;
    }

    ScopedDispatchMarkers markers(device);
    const uint32_t count = uint32_t(vertexCount);
    services->SetValueParam(shader, names.vertCount, 4, &count);
    // Buffers are bound per kernel, so these calls must name the same kernel as the dispatch; the
    // vertex count above is set on the shader as a whole.
    services->SetBufferParam(shader, unsigned(kernel), names.inMatrices, matrixBuffer->GetComputeBufferID());
    services->SetBufferParam(shader, unsigned(kernel), names.inVertices, sources[0]->GetComputeBufferID());
    services->SetBufferParam(shader, unsigned(kernel), names.inSkin, sources[1]->GetComputeBufferID());
    services->SetBufferParam(shader, unsigned(kernel), names.outVertices, output->GetComputeBufferID());
    services->DispatchComputeShader(shader, unsigned(kernel), int(GetSkinningThreadGroupCount(vertexCount)), 1, 1);
}

void DispatchBlendShape(GfxDevice& device, GfxBuffer* vertices, GfxBuffer* shapeVertices, int firstVertex, int vertexCount, ShaderChannelMask channels,
                        float weight)
{
    ComputeSkinningServices* services = s_Services.load(std::memory_order_acquire);
    if (services == nullptr)
        return;
    ComputeShader* shader = FindShader(*services, s_BlendShapeShader, kBlendShapeShaderName);
    if (shader == nullptr)
        return;
    static const BlendShapeNames names;
    // Unlike skinning, an empty vertex range ends here silently, before the buffers are checked.
    if (!IsComputeSkinningChannelMaskSupported(channels) || vertexCount == 0)
        return;
    if (vertices == nullptr || shapeVertices == nullptr || vertexCount < 0 || firstVertex < 0)
    {
        ErrorString("ApplyBlendShape: missing buffers or a negative vertex range");
        return;
    }

    ScopedDispatchMarkers markers(device);
    const unsigned kernel = unsigned(GetBlendShapeKernelIndex(channels));
    const uint32_t first = uint32_t(firstVertex);
    const uint32_t count = uint32_t(vertexCount);
    services->SetValueParam(shader, names.firstVert, 4, &first);
    services->SetValueParam(shader, names.vertCount, 4, &count);
    services->SetValueParam(shader, names.weight, 4, &weight);
    services->SetBufferParam(shader, kernel, names.inOutMeshVertices, vertices->GetComputeBufferID());
    services->SetBufferParam(shader, kernel, names.inBlendShapeVertices, shapeVertices->GetComputeBufferID());
    services->DispatchComputeShader(shader, kernel, int(GetSkinningThreadGroupCount(vertexCount)), 1, 1);
}

// Takes over one reference to the matrices: it is released even when there is no buffer, so the
// caller must not use the pointer afterwards unless it holds another reference.
void UploadComputeSkinPose(GfxDevice& device, GfxBuffer* buffer, MatrixArrayJobOutput* matrices)
{
    if (matrices == nullptr)
        return;
    // A set group means a job may still be writing the matrices, so it has to finish before they
    // are read. The fence is then cleared without a second wait.
    if (matrices->fence.group != nullptr)
    {
        CompleteFenceInternal(matrices->fence);
        ClearFenceWithoutSync(matrices->fence);
    }
    if (buffer != nullptr)
        device.SetComputeBufferData(buffer, matrices->matrices, sizeof(Matrix4x4f) * size_t(matrices->count), 0);
    else
        ErrorString("UpdateComputeSkinPoseBuffer: no buffer to upload the matrices into");
    // Must come after the upload, since dropping the last reference frees the memory the matrices
    // sit in.
    matrices->Release();
}
