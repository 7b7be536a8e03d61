#pragma once
// Skinning and blend shapes on devices without a native skinning path: two
// built-in compute shaders ("Internal-Skinning.compute" and
// "Internal-BlendShape.compute") do the work, one thread per vertex in groups
// of 64.
//
// - The layout functions (kernel choice, accepted channels, group count) are
//   pure and callable from any thread.
// - The dispatch functions are what the device base runs for ComputeSkinning,
//   ApplyBlendShape and UpdateComputeSkinPoseBuffer, on the thread that renders
//   with the device. They reach the compute shaders through the
//   ComputeSkinningServices the shader side installs; without it, or while a
//   built-in shader is missing, the work is skipped silently (the mesh keeps
//   its previous vertices) and the shader is looked up again next time.
// - A channel layout other than position (plus normal and tangent) skips the
//   work; a bone count without a kernel, and missing buffers, are refused
//   with an error naming the operation.
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Math/Matrix4x4.h"

#include <atomic>
#include <cstdint>

class ComputeShader;
class GfxBuffer;
class GfxDevice;

// Channel bits of a ShaderChannelMask that compute skinning reads.
enum : ShaderChannelMask
{
    kSkinningChannelPosition = 1u << 0,
    kSkinningChannelNormal = 1u << 1,
    kSkinningChannelTangent = 1u << 2,
};

// Bones per vertex meaning "each vertex names its own count".
constexpr int kVariableBonesPerVertex = 255;
constexpr uint32_t kSkinningThreadGroupSize = 64;

// True when the channels, ignoring normal and tangent, are exactly the
// position: the only layouts the kernels skin.
bool IsComputeSkinningChannelMaskSupported(ShaderChannelMask channels);

// The skinning kernel: a base of 4, 8 or 12 for 1, 2 or 4 bones per vertex
// and 0 for a variable count, plus 1 with normals and 2 with tangents. -1 for
// any other bone count (no kernel exists; the caller skips the work).
int GetSkinningKernelIndex(int bonesPerVertex, ShaderChannelMask channels);

// The blend-shape kernel: 2 with normals and tangents, 1 with normals only,
// else 0.
int GetBlendShapeKernelIndex(ShaderChannelMask channels);

// Groups of kSkinningThreadGroupSize covering the vertices; 0 for none (and
// for a negative count).
uint32_t GetSkinningThreadGroupCount(int vertexCount);

// ---- compute shader services --------------------------------------------------------------

// What the dispatch needs of compute shaders; the shader side implements it.
// Names are interned property names (their index).
class ComputeSkinningServices
{
public:
    virtual ~ComputeSkinningServices() = default;
    // The built-in compute shader of that resource name, loaded if needed;
    // null when the built-in resources have none.
    virtual ComputeShader* FindBuiltinComputeShader(const char* name) = 0;
    virtual void SetValueParam(ComputeShader* shader, int32_t name, int size, const void* data) = 0;
    virtual void SetBufferParam(ComputeShader* shader, unsigned int kernel, int32_t name, ComputeBufferID buffer) = 0;
    virtual void DispatchComputeShader(ComputeShader* shader, unsigned int kernel, int groupsX, int groupsY, int groupsZ) = 0;
};

// Installs the services (null removes them) and forgets the shaders found
// through the previous ones; returns the previous services. Main thread,
// while no skinning runs.
ComputeSkinningServices* SetComputeSkinningServices(ComputeSkinningServices* services);

// ---- skinning matrices --------------------------------------------------------------------

// Skinning matrices a job produces: reference counted, freed under its own
// label by the last Release. The matrices follow the record in one block.
struct MatrixArrayJobOutput
{
    MemLabelId label;
    std::atomic<int32_t> refCount;
    JobFence fence;        // set while the job that fills the matrices may run
    Matrix4x4f* matrices;
    int count;

    // A record with one reference and room for `count` matrices (0 or more).
    static MatrixArrayJobOutput* Create(MemLabelId label, int count);
    void AddRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
    void Release();
};

// ---- dispatch -----------------------------------------------------------------------------

// Skins `vertexCount` vertices of sources[0] with the weights of sources[1]
// and the matrices of `matrixBuffer` into `output`.
void DispatchComputeSkinning(GfxDevice& device, GfxBuffer* const* sources, int sourceCount, GfxBuffer* matrixBuffer, GfxBuffer* output, int vertexCount,
                             int bonesPerVertex, ShaderChannelMask channels);
// Shape vertices [firstVertex, firstVertex + vertexCount) of `shapeVertices`
// each add `weight` times their deltas to the vertex of `vertices` (read and
// written) they name.
void DispatchBlendShape(GfxDevice& device, GfxBuffer* vertices, GfxBuffer* shapeVertices, int firstVertex, int vertexCount, ShaderChannelMask channels,
                        float weight);
// Waits for the matrices' job, uploads them to the start of `buffer` and
// drops one reference of `matrices`.
void UploadComputeSkinPose(GfxDevice& device, GfxBuffer* buffer, MatrixArrayJobOutput* matrices);
