/*
 * Implements the state and default behaviour that device back ends build on. Setters keep
 * matrices, cull, bias, stereo and target indices in members and built-in shader parameters.
 * Resource calls do the common bookkeeping here and hand the native work to platform methods,
 * while several draw and copy calls are empty or only log an error until a back end overrides
 * them. Dynamic vertex memory, GPU program creation, plug-in markers and reloads go through
 * process-wide hooks, which have to be installed before the calls that use them. CleanupDynamicVBO
 * must run while the device still works; the destructor frees only what is left.
 */
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceDestructions.h"

#include <algorithm>
#include <atomic>
#include "Runtime/Graphics/Mesh/SharedMeshData.h"
#include "Runtime/Graphics/SharedTextureData.h"

#include "Runtime/GfxDevice/DrawImmediate.h"
#include "Runtime/GfxDevice/DynamicBatchingState.h"
#include "Runtime/GfxDevice/GeometryJobTasks.h"
#include "Runtime/GfxDevice/GfxBuffer.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GpuSkinningDispatch.h"
#include "Runtime/GfxDevice/GfxResourceIDMap.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/RenderSurface.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/GfxDevice/VertexDeclarationMRUCache.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Threads/Mutex.h"

#include <cstring>

// Starts at 0 and is shared by all devices, so compute buffer IDs are unique across the process
// and the first one handed out is 1.
std::atomic<uint32_t> GfxDevice::ms_ComputeBufferIDGenerator{ 0 };

namespace
{
    // Hooks for the whole process, not for one device. They are plain pointers without a lock, so
    // install them before another thread can reach a call that reads them.
    GfxDevice::GpuProgramFactory s_GpuProgramFactory = nullptr;
    GfxDevice::GpuProgramDeleter s_GpuProgramDeleter = nullptr;
    GfxDevice::CustomMarkerHandler s_CustomMarkerHandler = nullptr;
    GfxDevice::ReloadHook s_ReloadAllTextures = nullptr;
    GfxDevice::ReloadHook s_ReleaseAllRenderTextures = nullptr;

    // Odd negative scale in a transform type: mirrored objects flip their
    // front faces.
    constexpr int kOddNegativeScaleBit = 4;

    // Negating a row of a projection matrix negates one component of the clip position it yields:
    // row 1 flips y, row 2 flips z. A row of (0, 2, 0, 0.5) becomes (0, -2, 0, -0.5), so the
    // offset in the last column flips with the scale.
    void NegateRow(Matrix4x4f& m, int row)
    {
        for (int c = 0; c < 4; ++c)
            m.Get(row, c) = -m.Get(row, c);
    }
}

// Gives every pointer a null and every flag a start value before the body runs, because OnCreate
// tests m_ImmediateDrawer and passes this device to the stereo support. A new per-frame or cached
// state member needs its start value both here and in OnCreate.
GfxDevice::GfxDevice(MemLabelId label)
    : m_MemoryLabel(label)
    , m_WorldViewStale(true)
    , m_InsideFrame(false)
    , m_ActiveCubeFace(-1)
    , m_ActiveMipLevel(0)
    , m_ActiveDepthSlice(0)
    , m_SinglePassStereo(kSinglePassStereoNone)
    , m_StereoEyeMask(kTargetEyeMaskBoth)
    , m_InstanceCountMultiplier(0)
    , m_InvertProjection(false)
    , m_UserBackface(false)
    , m_ForceCullMode(kCullUnknown)
    , m_DepthBiasFactor(0.0f)
    , m_DepthBiasUnits(0.0f)
    , m_StateChanged(true)
    , m_IsRecording(false)
    , m_IsThreadable(false)
    , m_DefaultVertexBuffers{ nullptr, nullptr }
    , m_QuadIndexBuffer16(nullptr)
    , m_QuadIndexBuffer32(nullptr)
    , m_QuadIndexBuffer32Capacity(0)
    , m_StencilRefWhenSkipped(0)
    , m_TransformChanged(0)
    , m_Renderer(kGfxRendererNull)
    , m_IsThreadedClient(false)
    , m_MaxBufferedFrames(0)
    , m_SecondFrameCount(0)
    , m_BackBufferColor(nullptr)
    , m_BackBufferDepth(nullptr)
    , m_ImmediateDrawer(nullptr)
    , m_FrameTimingManager(nullptr)
    , m_HDROutputSettings(nullptr)
    , m_AsyncJobFences(label)
    , m_CurrentSubPass(-1)
    , m_RenderPassDepthAttachment(-1)
    , m_DynamicVBO(nullptr)
    , m_VertexDeclarationMRUCaches(nullptr)
    , m_DynamicBatching(nullptr)
    , m_PresentFrameCallbacks(label)
    , m_PreparedValuesScratch(label)
    , m_LiveBuffers(nullptr)
    , m_AutoFreedTextureIDs(label)
    , m_SubPassActions(label)
    , m_GraphicsJobsSyncPoint(kGfxJobsSyncAfterScriptUpdate)
    , m_DebugSettingsWord(0)
{
    m_WorldMatrix.SetIdentity();
    m_ProjectionMatrix.SetIdentity();
    m_WorldViewMatrix.SetIdentity();
    // The frame-buffer input names are interned by the shader property-name
    // table once it exists; until then they are unset.
    for (int32_t& name : m_FrameBufferInputNames)
        name = -1;
    // Called from a constructor, this runs GfxDevice's own OnCreate even if a derived class has
    // one of the same name. Derived set-up belongs in the derived constructor or in a later call.
    OnCreate();
}

namespace
{
    // Counts destroyed devices over the life of the process and is never lowered.
    std::atomic<uint64_t> s_DeviceDestructions{0};
}

// Lets a cache keyed by device address notice that the address may now belong to another device. A
// cache that noted 3 and now reads 4 must drop its entry even if the pointer compares equal, since
// a new device can be allocated where the old one stood.
uint64_t GetGfxDeviceDestructionCount() { return s_DeviceDestructions.load(std::memory_order_acquire); }

GfxDevice::~GfxDevice()
{
    // What was remembered of this device by its address ends here.
    s_DeviceDestructions.fetch_add(1, std::memory_order_acq_rel);
    // The derived part is already destroyed here, so this too runs the GfxDevice version. Anything
    // that needs a working back end has to be released before the destructor is entered.
    OnDelete();
}

namespace
{
    // One set of hooks for all devices. Each member is tested for null before it is called, so
    // with no hooks installed the dynamic vertex paths do nothing and GetDynamicVBO returns null.
    GfxDevice::DynamicVBOHooks s_DynamicVBOHooks;
}

// Puts statistics, cached state and stereo support back to their start values. It leaves the
// transforms and the texture ID list alone.
void GfxDevice::OnCreate()
{
    m_Stats.ResetFrame();
    m_SavedStats.ResetFrame();
    m_InsideFrame = false;
    m_ActiveCubeFace = -1;
    m_ActiveMipLevel = 0;
    m_ActiveDepthSlice = 0;
    m_SinglePassStereo = kSinglePassStereoNone;
    m_StereoEyeMask = kTargetEyeMaskBoth;
    m_InstanceCountMultiplier = 0;
    m_InvertProjection = false;
    m_UserBackface = false;
    m_ForceCullMode = kCullUnknown;
    m_DepthBiasFactor = 0.0f;
    m_DepthBiasUnits = 0.0f;
    m_StateChanged = true;
    m_LiveBuffers = nullptr;
    m_StereoSupport.InitSinglePassStereoSupport(nullptr, this);
    m_StereoSupport.SetCopyMonoTransformsToStereo(false);
    // An existing drawer is kept, so a repeated call does not leak one.
    if (m_ImmediateDrawer == nullptr)
        m_ImmediateDrawer = ZELTO_NEW(DrawImmediate, m_MemoryLabel)(*this);
}

// Releases what the front end owns: automatic texture IDs, the dynamic vertex front end, the
// immediate drawer, the declaration caches, the batching state and the active render pass. The
// back buffer surfaces are not freed, as the device only borrows those pointers.
void GfxDevice::OnDelete()
{
    CleanupTextureIDs();
    // Only the head of the ring is dropped; buffers still linked in it are not deleted here.
    m_LiveBuffers = nullptr;
    // Only the front end is freed here: the shared buffers need a working
    // device and were released by CleanupDynamicVBO.
    if (m_DynamicVBO != nullptr && s_DynamicVBOHooks.destroy != nullptr)
        s_DynamicVBOHooks.destroy(m_DynamicVBO);
    // CleanupDynamicVBO sets the same null after its own destroy call, which is why the front end
    // is not destroyed twice when both run.
    m_DynamicVBO = nullptr;
    if (m_ImmediateDrawer != nullptr)
        ZELTO_DELETE(m_ImmediateDrawer, m_MemoryLabel);
    if (m_VertexDeclarationMRUCaches != nullptr)
        ZELTO_DELETE(m_VertexDeclarationMRUCaches, m_MemoryLabel);
    if (m_DynamicBatching != nullptr)
        ZELTO_DELETE(m_DynamicBatching, m_MemoryLabel);
    FreeActiveRenderPass();
}

// Returns the IDs made by CreateAutoFreedTextureID to the generator. It frees IDs only and does
// not delete any texture behind them. The list is emptied afterwards, so a second call frees
// nothing twice.
void GfxDevice::CleanupTextureIDs()
{
    for (TextureID id : m_AutoFreedTextureIDs)
        FreeTextureID(id);
    m_AutoFreedTextureIDs.clear_dealloc();
}

// ---- device state --------------------------------------------------------------------

void GfxDevice::InvalidateState()
{
    // Cull overrides go back to their defaults and the drawer is told to forget its state, because
    // foreign rendering code may have changed the native state behind the cached values.
    m_UserBackface = false;
    m_ForceCullMode = kCullUnknown;
    m_StateChanged = true;
    if (m_ImmediateDrawer != nullptr)
        m_ImmediateDrawer->Invalidate();
}

// Paired with AfterPluginRender around plug-in code. Both invalidate: the first so that the
// plug-in does not inherit cached overrides, the second because whatever it set is unknown to this
// device.
void GfxDevice::BeforePluginRender()
{
    InvalidateState();
}

void GfxDevice::AfterPluginRender()
{
    InvalidateState();
}

void GfxDevice::SetActiveTier(GraphicsTier tier)
{
    // No scriptable render pipeline exists in this product, so the tier is
    // always the caps' to keep.
    GetGraphicsCaps().activeTier = tier;
}

// Picks how many graphics jobs to split work into; nodeCount does not affect the result. The
// answer is at least 1, even with no worker threads. With 6 workers, legacy jobs give 6, native
// jobs give 6 or, if the caps limit them, 1, and other modes give 1.
int GfxDevice::GetNumGraphicsJobs(size_t nodeCount)
{
    (void)nodeCount;
    int workers = JobSystem::GetJobQueueWorkerThreadCount();
    if (workers < 1)
        workers = 1;
    switch (g_GfxThreadingMode)
    {
        case kGfxThreadingModeLegacyJobs:
            return workers;
        case kGfxThreadingModeNativeJobs:
        case kGfxThreadingModeNativeJobsWithoutRenderThread:
            return GetGraphicsCaps().limitNativeGraphicsJobsToOne ? 1 : workers;
        default:
            return 1;
    }
}

// ---- transforms ----------------------------------------------------------------------

void GfxDevice::SetWorldMatrixAndType(const Matrix4x4f& matrix, int transformType)
{
    SetWorldMatrix(matrix);
    // Only bit 4 of the type is looked at: type 5 (4 + 1) turns the flipped front faces on, type 3
    // turns them off. It is set on each call, so a mirrored object does not affect the next one.
    SetBackfaceMode((transformType & kOddNegativeScaleBit) != 0);
}

void GfxDevice::SetWorldMatrix(const Matrix4x4f& matrix)
{
    m_WorldMatrix = matrix;
    // The world-view product is not computed here but on the next GetWorldViewMatrix, which saves
    // the multiplication when several world matrices are set and nobody reads the product.
    m_WorldViewStale = true;
}

// Stores the view, its inverse and the view-projection product in the built-in parameters. The
// product uses the device projection held at this moment, so when both change, set the projection
// first or call UpdateViewProjectionMatrix afterwards.
void GfxDevice::SetViewMatrix(const Matrix4x4f& matrix)
{
    m_WorldViewStale = true;
    m_BuiltinParamValues.SetDirty();
    *m_BuiltinParamValues.GetWritableMatrixParam(kShaderMatView) = matrix;
    InvertMatrix4x4_General3D(matrix.GetPtr(), m_BuiltinParamValues.GetWritableMatrixParam(kShaderMatInvView)->GetPtr());
    // A new view also resets the world matrix, so a caller has to set its world matrix after the
    // view; one set before is lost.
    m_WorldMatrix.SetIdentity();
    MultiplyMatrices4x4(m_BuiltinParamValues.GetMatrixParam(kShaderMatProj).GetPtr(), matrix.GetPtr(),
                        m_BuiltinParamValues.GetWritableMatrixParam(kShaderMatViewProj)->GetPtr());
    m_TransformChanged |= kTransformViewChanged;
    // With mono copying on, both eyes get the same view, so stereo shaders see the mono camera.
    if (m_StereoSupport.GetCopyMonoTransformsToStereo())
    {
        SetStereoMatrix(kMonoOrStereoscopicEyeLeft, kShaderMatView, matrix);
        SetStereoMatrix(kMonoOrStereoscopicEyeRight, kShaderMatView, matrix);
    }
}

// Keeps two forms of the projection: the one passed in, in m_ProjectionMatrix, and the one
// converted to the device's clip space, in the built-in parameters. The view-projection product is
// not refreshed here; SetViewMatrix or UpdateViewProjectionMatrix does that.
void GfxDevice::SetProjectionMatrix(const Matrix4x4f& matrix)
{
    m_BuiltinParamValues.SetDirty();
    Matrix4x4f& deviceProjection = *m_BuiltinParamValues.GetWritableMatrixParam(kShaderMatProj);
    // The conversion works in place, so the parameter has to hold the unconverted matrix first.
    // Converting an already converted one would remap its depth twice.
    deviceProjection = matrix;
    // The real device knows the clip convention; a client forwards to the
    // device behind it. A device not yet published converts itself.
    const GfxDevice* real = GetRealGfxDevice();
    if (real == nullptr)
        real = this;
    // The flip flag is this device's own and goes in as an argument, because the device doing the
    // conversion may be a different one with a different flag.
    real->CalculateDeviceProjectionMatrix(deviceProjection, GetGraphicsCaps().usesMinusOneToOneClipDepth, m_InvertProjection);
    m_ProjectionMatrix = matrix;
    m_TransformChanged |= kTransformProjectionChanged;
    if (m_StereoSupport.GetCopyMonoTransformsToStereo())
    {
        // The eyes receive the matrix as it was passed in, not the converted copy.
        SetStereoMatrix(kMonoOrStereoscopicEyeLeft, kShaderMatProj, matrix);
        SetStereoMatrix(kMonoOrStereoscopicEyeRight, kShaderMatProj, matrix);
    }
}

// Needed after the projection changes without a new view. The order is projection times view, so a
// position is taken through the view first.
void GfxDevice::UpdateViewProjectionMatrix()
{
    MultiplyMatrices4x4(m_BuiltinParamValues.GetMatrixParam(kShaderMatProj).GetPtr(), m_BuiltinParamValues.GetMatrixParam(kShaderMatView).GetPtr(),
                        m_BuiltinParamValues.GetWritableMatrixParam(kShaderMatViewProj)->GetPtr());
    m_BuiltinParamValues.SetDirty();
}

void GfxDevice::UpdateStereoViewProjectionMatrix(MonoOrStereoscopicEye eye)
{
    m_StereoSupport.UpdateStereoViewProjectionMatrix(eye, false);
}

// Hands the matrix to the stereo support twice, first for the per-eye shader parameters and then
// for the common stereo matrix handling. Mono transforms reach the eyes through here as well.
void GfxDevice::SetStereoMatrix(MonoOrStereoscopicEye eye, BuiltinShaderMatrixParam param, const Matrix4x4f& matrix)
{
    m_StereoSupport.SetupStereoMatrixParams(eye, param, matrix);
    m_StereoSupport.SetStereoMatrixCommon(eye, param, matrix);
}

void GfxDevice::GetStereoMatrix(MonoOrStereoscopicEye eye, BuiltinShaderMatrixParam param, Matrix4x4f& out)
{
    m_StereoSupport.GetStereoMatrix(eye, param, out);
}

void GfxDevice::SetStereoViewport(StereoscopicEye eye, const RectInt& rect)
{
    m_StereoSupport.SetStereoViewport(eye, rect, false);
}

void GfxDevice::SetStereoScissorRects(const RectInt* rects)
{
    if (rects != nullptr)
        m_StereoSupport.SetStereoScissorRects(rects);
}

// The base device has no stereo constant buffers and ignores the call.
void GfxDevice::SetStereoConstantBuffers(int leftName, int rightName, int declaredName, size_t size)
{
    (void)leftName;
    (void)rightName;
    (void)declaredName;
    (void)size;
}

void GfxDevice::SetSinglePassStereoEyeMask(TargetEyeMask mask)
{
    m_StereoEyeMask = mask;
    m_StateChanged = true;
}

void GfxDevice::SaveStereoConstants()
{
    m_StereoSupport.SaveStereoConstants();
}

void GfxDevice::RestoreStereoConstants()
{
    m_StereoSupport.RestoreStereoConstants();
}

// Computes view times world only when one of them has changed since the last read. Although const,
// it writes the cached matrix and its flag, so two threads must not call it on one device at once.
// The reference points at the cache: after a later SetWorldMatrix or SetViewMatrix it holds the
// old product until this method is called again.
const Matrix4x4f& GfxDevice::GetWorldViewMatrix() const
{
    if (m_WorldViewStale)
    {
        MultiplyMatrices4x4(m_BuiltinParamValues.GetMatrixParam(kShaderMatView).GetPtr(), m_WorldMatrix.GetPtr(), m_WorldViewMatrix.GetPtr());
        m_WorldViewStale = false;
    }
    return m_WorldViewMatrix;
}

const Matrix4x4f& GfxDevice::GetViewMatrix() const
{
    return m_BuiltinParamValues.GetMatrixParam(kShaderMatView);
}

// Returns the converted projection, with the device's depth range and y flip in it, and not the
// matrix that was given to SetProjectionMatrix.
const Matrix4x4f& GfxDevice::GetDeviceProjectionMatrix() const
{
    return m_BuiltinParamValues.GetMatrixParam(kShaderMatProj);
}

// Converts, in place, a projection whose clip depth runs from -w to w into the form the device
// expects. It depends only on its arguments and the graphics caps.
void GfxDevice::CalculateDeviceProjectionMatrix(Matrix4x4f& m, bool usesMinusOneToOneClipDepth, bool invertY) const
{
    const bool reversed = GetGraphicsCaps().usesReverseZ;
    if (usesMinusOneToOneClipDepth)
    {
        // The depth range is already right, so reversing it is just a change of sign: near at -1
        // becomes 1 and far at 1 becomes -1.
        if (reversed)
            NegateRow(m, 2);
        return;
    }
    if (invertY)
        NegateRow(m, 1);
    // Maps depth from -w..w to 0..w by z' = 0.5 z + 0.5 w. With w = 1, near at -1 gives 0 and far
    // at 1 gives 1. Reversed depth uses -0.5, so near gives 1 and far gives 0. Row 3, which yields
    // w, is only read, so the columns can be handled in any order.
    const float factor = reversed ? -0.5f : 0.5f;
    for (int c = 0; c < 4; ++c)
        m.Get(2, c) = factor * m.Get(2, c) + 0.5f * m.Get(3, c);
}

void GfxDevice::SetInvertProjectionMatrix(bool enable)
{
    // Needed for correctness, not just speed: the row is negated relative to its current sign, so
    // running the rest twice with the same value would undo the flip.
    if (enable == m_InvertProjection)
        return;
    m_InvertProjection = enable;
    m_StateChanged = true;
    m_BuiltinParamValues.GetWritableVectorParam(kShaderVecProjectionParams)->x = enable ? -1.0f : 1.0f;
    // The whole row flips, as CalculateDeviceProjectionMatrix flips it: a
    // projection with a non-zero (1,0) element (an oblique or shifted one)
    // would otherwise come out different depending on whether it was set
    // before or after the flip.
    NegateRow(*m_BuiltinParamValues.GetWritableMatrixParam(kShaderMatProj), 1);
    m_TransformChanged |= kTransformProjectionChanged;
    m_BuiltinParamValues.SetDirty();
    // The projection parameter was changed in place, so the product built from it has to be
    // rebuilt before a shader reads it.
    UpdateViewProjectionMatrix();
}

// ---- shader properties and programs -------------------------------------------------

void GfxDevice::SetShaderPropertiesShared(const ShaderPropertySheet& properties)
{
    SetShaderPropertiesCopied(properties);
}

// Install both together and before the first program is made. A program is destroyed by whichever
// deleter is installed at that time, so swapping the pair while programs are alive would send them
// to the wrong one.
void GfxDevice::SetGpuProgramFactory(GpuProgramFactory factory, GpuProgramDeleter deleter)
{
    s_GpuProgramFactory = factory;
    s_GpuProgramDeleter = deleter;
}

void GfxDevice::SetCustomMarkerHandler(CustomMarkerHandler handler)
{
    s_CustomMarkerHandler = handler;
}

// The global scope operator in the fallback is required: inside the class the bare name finds this
// method, which would then call itself without end.
GpuProgram* GfxDevice::CreateGpuProgram(ShaderGpuProgramType type, const dynamic_array<uint8_t>& source, CreateGpuProgramOutput& output)
{
    // Without a factory of its own the device creates by program type.
    if (s_GpuProgramFactory == nullptr)
        return ::CreateGpuProgram(type, source, output);
    return s_GpuProgramFactory(type, source, output);
}

// Gives each block its own temporary memory of sizes[i] bytes, aligned to 16, for the caller or
// its jobs to fill. The contents start out undefined. Each block must be passed to
// UnmapConstantBuffers, which uploads and frees it.
void GfxDevice::MapConstantBuffers(void** blocks, const CbKey* keys, size_t* sizes, size_t count)
{
    (void)keys;
    for (size_t i = 0; i < count; ++i)
        blocks[i] = ZELTO_MALLOC_ALIGNED(kMemTempAlloc, sizes[i], 16);
}

void GfxDevice::UnmapConstantBuffers(JobFence& fence, void** blocks, const CbKey* keys, size_t* sizes, size_t count)
{
    // Jobs may still be writing into the blocks, so they have to finish before the upload reads
    // the memory and the free takes it away.
    if (!fence.IsNull())
        CompleteFenceInternal(fence);
    for (size_t i = 0; i < count; ++i)
    {
        UpdateConstantBuffer(keys[i], blocks[i], sizes[i]);
        ZELTO_FREE(kMemTempAlloc, blocks[i]);
        // Cleared so that the caller's array holds no pointer to freed memory.
        blocks[i] = nullptr;
    }
}

// ---- buffers --------------------------------------------------------------------------

GfxBuffer* GfxDevice::CreateDynamicVBOBuffer(DynamicVBOScratchMemory*& scratch, size_t size, GfxBufferTarget target, GfxBufferMode mode)
{
    // The base device writes straight into the buffer and hands out no scratch memory.
    scratch = nullptr;
    GfxBufferDesc desc;
    desc.size = size;
    desc.stride = 0;
    desc.target = target;
    desc.mode = mode;
    desc.flags = 1;
    // CreateComputeBufferID starts at 1, so 0 here marks a buffer that has no compute ID.
    desc.computeBufferID = 0;
    return AllocateBufferInternal(desc);
}

void* GfxDevice::BeginDynamicVBOBufferWrite(GfxBuffer* buffer)
{
    return BeginBufferWrite(buffer, 0, 0);
}

// Maps the span from writeStart to writeEnd once and copies the ranges into it. Range offsets
// count from writeStart, not from the start of the buffer. With a span of 100..200, a range at
// offset 90 with 10 bytes lands at buffer bytes 190..199, while one with 20 bytes (90 + 20 > 100)
// is left out whole rather than cut short.
void GfxDevice::UpdateBufferRanges(GfxBuffer* buffer, const GfxUpdateBufferRange* ranges, int rangeCount, size_t writeStart, size_t writeEnd, GfxUpdateBufferFlags flags)
{
    (void)flags;
    if (buffer == nullptr || writeEnd < writeStart)
        return;
    uint8_t* destination = static_cast<uint8_t*>(BeginBufferWrite(buffer, writeStart, writeEnd - writeStart));
    // Without a mapping there is nothing to close, so EndBufferWrite is skipped too.
    if (destination == nullptr)
        return;
    const size_t span = writeEnd - writeStart;
    for (int i = 0; i < rangeCount; ++i)
    {
        const GfxUpdateBufferRange& range = ranges[i];
        // A range outside the written span would write past the mapping.
        if (static_cast<size_t>(range.offset) + range.size > span || range.data == nullptr)
            continue;
        std::memcpy(destination + range.offset, range.data, range.size);
    }
    EndBufferWrite(buffer, span);
}

// ---- statistics ------------------------------------------------------------------------

void GfxDevice::SaveDrawStats()
{
    m_SavedStats.CopyAllDrawStats(m_Stats);
    m_SavedStats.CopyClientStats(m_Stats);
}

void GfxDevice::RestoreDrawStats()
{
    m_Stats.CopyAllDrawStats(m_SavedStats);
    m_Stats.CopyClientStats(m_SavedStats);
}

void GfxDevice::SetGlobalDepthBias(float factor, float units)
{
    m_DepthBiasFactor = factor;
    m_DepthBiasUnits = units;
    m_StateChanged = true;
}

// ---- render surfaces -------------------------------------------------------------------

int GfxDevice::GetActiveRenderTargets(RenderSurfaceHandle (&colors)[8], RenderSurfaceHandle& depth) const
{
    int count = GetActiveRenderTargetCount();
    if (count > 8)
        count = 8;
    for (int i = 0; i < count; ++i)
        colors[i] = GetActiveRenderColorSurface(i);
    depth = GetActiveRenderDepthSurface();
    return count;
}

int GfxDevice::GetActiveRenderSurfaceWidth() const
{
    RenderSurfaceHandle color = GetActiveRenderColorSurface(0);
    // Colour target 0 stands for the whole set, so the size reads 0 when no colour target is
    // bound, even if a depth surface is.
    return color.IsValid() ? color.object->width : 0;
}

int GfxDevice::GetActiveRenderSurfaceHeight() const
{
    RenderSurfaceHandle color = GetActiveRenderColorSurface(0);
    return color.IsValid() ? color.object->height : 0;
}

bool GfxDevice::IsRenderingToBackBuffer() const
{
    RenderSurfaceHandle color = GetActiveRenderColorSurface(0);
    return color.IsValid() && color.object->backBuffer;
}

// Stores the pointers without taking ownership; the surfaces must outlive their use here or be
// replaced by another call.
void GfxDevice::SetBackBufferColorDepthSurface(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    m_BackBufferColor = color;
    m_BackBufferDepth = depth;
}

// Allocates room for the back end's own surface struct, whose size depends on whether it is colour
// or depth. Only the base part is constructed. The bytes behind it stay zero from the memset, and
// a back end relies on that as the start state of its fields.
RenderSurfaceBase* GfxDevice::AllocRenderSurface(bool colorSurface)
{
    size_t size = RenderSurfaceStructMemorySize(colorSurface);
    if (size < sizeof(RenderSurfaceBase))
        size = sizeof(RenderSurfaceBase);
    void* memory = ZELTO_MALLOC_ALIGNED(m_MemoryLabel, size, alignof(RenderSurfaceBase));
    std::memset(memory, 0, size);
    RenderSurfaceBase* surface = new (memory) RenderSurfaceBase();
    surface->samples = 1;
    surface->colorSurface = colorSurface;
    return surface;
}

// Gives back the memory only and runs no destructor, so native objects must already be gone, as
// they are when DestroyRenderSurface calls this.
void GfxDevice::DeallocRenderSurface(RenderSurfaceBase* surface)
{
    if (surface != nullptr)
        ZELTO_FREE(m_MemoryLabel, surface);
}

// Copies size, layout and flags. The texture ID and the load and store actions are left as they
// are in the destination, so the two surfaces keep separate identities.
void GfxDevice::CopyRenderSurfaceDesc(RenderSurfaceBase* destination, const RenderSurfaceBase* source)
{
    if (destination == nullptr || source == nullptr)
        return;
    destination->width = source->width;
    destination->height = source->height;
    destination->scaledWidth = source->scaledWidth;
    destination->scaledHeight = source->scaledHeight;
    destination->depth = source->depth;
    destination->samples = source->samples;
    destination->mipCount = source->mipCount;
    destination->flags = source->flags;
    destination->dim = source->dim;
    destination->colorSurface = source->colorSurface;
    destination->backBuffer = source->backBuffer;
}

namespace
{
    RenderSurfaceHandle CreateSurface(GfxDevice& device, bool color, TextureID texture, int width, int height, int samples, int depth, int mipCount,
                                      TextureDimension dim, SurfaceCreateFlags flags)
    {
        RenderSurfaceBase* surface = device.AllocRenderSurface(color);
        surface->textureID = texture;
        // Sizes are stored in 16 bits and sample and mip counts in 8, so width, height and depth
        // must not exceed 65535. Sample counts and depths below 1 are raised to 1.
        surface->width = static_cast<uint16_t>(width);
        surface->height = static_cast<uint16_t>(height);
        surface->scaledWidth = surface->width;
        surface->scaledHeight = surface->height;
        surface->samples = static_cast<uint8_t>(samples < 1 ? 1 : samples);
        surface->depth = static_cast<uint16_t>(depth < 1 ? 1 : depth);
        // A mip-mapped surface asked for "every level" (a count below 1)
        // gets the whole chain down to 1 x 1, not a single level.
        if (mipCount < 1 && (flags & kSurfaceCreateMipmap) != 0)
        {
            mipCount = 1;
            // Counts the halvings of the longer side: 256 x 64 goes 256, 128, 64 and so on to 1,
            // which is 8 halvings and so 9 levels. An odd size rounds down, so 5 gives 5, 2, 1 and
            // 3 levels.
            for (int extent = std::max(width, height); extent > 1; extent >>= 1)
                ++mipCount;
        }
        surface->mipCount = static_cast<uint8_t>(mipCount < 1 ? 1 : mipCount);
        surface->dim = dim;
        surface->flags = flags;
        if (flags & kSurfaceCreateMemoryless)
        {
            // A memoryless surface has no backing store to load from or save to, so both actions
            // are set to don't care.
            surface->loadAction = kGfxRTLoadActionDontCare;
            surface->storeAction = kGfxRTStoreActionDontCare;
        }
        return RenderSurfaceHandle(surface);
    }
}

RenderSurfaceHandle GfxDevice::CreateRenderColorSurface(TextureID texture, int width, int height, int samples, int depth, TextureDimension dim, GraphicsFormat format,
                                                        SurfaceCreateFlags flags)
{
    // Asks for exactly one level. As that is not below 1, even the mipmap flag does not extend it
    // to a full chain here.
    return CreateRenderColorSurface(texture, width, height, samples, depth, 1, dim, format, flags);
}

RenderSurfaceHandle GfxDevice::CreateRenderColorSurface(TextureID texture, int width, int height, int samples, int depth, int mipCount, TextureDimension dim,
                                                        GraphicsFormat format, SurfaceCreateFlags flags)
{
    RenderSurfaceHandle handle = CreateSurface(*this, true, texture, width, height, samples, depth, mipCount, dim, flags);
    // When the platform part fails, the handle is still valid and still has to be destroyed; the
    // failure shows only in the surface's flags. Checking IsValid alone does not reveal it.
    if (!CreateColorRenderSurfacePlatform(handle.object, format))
        handle.object->flags |= kSurfaceCreateNeverUsed;
    return handle;
}

RenderSurfaceHandle GfxDevice::CreateRenderDepthSurface(TextureID texture, int width, int height, int samples, int depth, TextureDimension dim, DepthBufferFormat format,
                                                        SurfaceCreateFlags flags)
{
    RenderSurfaceHandle handle = CreateSurface(*this, false, texture, width, height, samples, depth, 1, dim, flags);
    if (!CreateDepthRenderSurfacePlatform(handle.object, format))
        handle.object->flags |= kSurfaceCreateNeverUsed;
    return handle;
}

// Returns true only if the platform made a view of the stencil part of the depth surface. The view
// pointer itself is not kept here.
bool GfxDevice::CreateStencilTexture(TextureID texture, RenderSurfaceHandle& depthSurface, GraphicsFormat format)
{
    if (!depthSurface.IsValid())
        return false;
    return CreateStencilViewPlatform(texture, depthSurface.object, format) != nullptr;
}

// The native part goes first because it is reached through the struct, then the memory, then the
// handle. Resetting the handle makes a second call with it do nothing, but other copies of the
// handle still point at the freed surface.
void GfxDevice::DestroyRenderSurface(RenderSurfaceHandle& surface)
{
    if (!surface.IsValid())
        return;
    DestroyRenderSurfacePlatform(surface.object);
    DeallocRenderSurface(surface.object);
    surface.Reset();
}

// ---- draws and jobs: base behaviour until the owning code overrides --------------------

void GfxDevice::DrawBuffers(GfxBuffer* indexBuf, unsigned int indexStride, GfxBuffer* const* vertexBufs, const unsigned int* vertexStrides, int vertexStreamCount,
                            const DrawBuffersRange* drawRanges, int drawRangeCount, VertexDeclaration* vertexDecl)
{
    (void)indexBuf; (void)indexStride; (void)vertexBufs; (void)vertexStrides; (void)vertexStreamCount; (void)drawRanges; (void)drawRangeCount; (void)vertexDecl;
}

void GfxDevice::DrawBuffersIndirect(GfxBuffer* indexBuf, unsigned int indexStride, GfxBuffer* const* vertexBufs, const unsigned int* vertexStrides, int vertexStreamCount,
                                    VertexDeclaration* vertexDecl, GfxPrimitiveType topology, ComputeBufferID argsBuffer, unsigned int argsOffset)
{
    (void)indexBuf; (void)indexStride; (void)vertexBufs; (void)vertexStrides; (void)vertexStreamCount; (void)vertexDecl; (void)topology; (void)argsBuffer; (void)argsOffset;
}

void GfxDevice::ReserveDynamicVBOBuffer(DynamicVBOScratchMemory* scratch, GfxBuffer* buffer, unsigned int size)
{
    (void)scratch; (void)buffer; (void)size;
}

void GfxDevice::SetDynamicVBOHooks(const DynamicVBOHooks& hooks)
{
    s_DynamicVBOHooks = hooks;
}

namespace
{
    // Serialises the first creation of a device's dynamic vertex memory;
    // made at static initialisation, before a second thread can ask.
    Mutex s_DynamicVBOMutex;
}

// Creates the dynamic vertex front end on first use. Without a create hook, or if the hook returns
// null, null is stored and the next call tries again. The hook itself must not call this method,
// as the field is still null while it runs.
DynamicVBO* GfxDevice::GetDynamicVBO()
{
    // Checked again under the mutex: a graphics job and the device's thread
    // may ask first at the same moment.
    std::atomic_ref<DynamicVBO*> vbo(m_DynamicVBO);
    // Acquire pairs with the release store below: a thread that sees the pointer also sees the
    // finished object. This path takes no lock, which is what makes repeated calls cheap.
    if (DynamicVBO* existing = vbo.load(std::memory_order_acquire))
        return existing;
    // One mutex serves all devices, so a slow creation on one device holds up a first creation on
    // another, but not the calls that find an existing object.
    Mutex::AutoLock lock(s_DynamicVBOMutex);
    if (DynamicVBO* existing = vbo.load(std::memory_order_acquire))
        return existing;
    DynamicVBO* created = s_DynamicVBOHooks.create != nullptr ? s_DynamicVBOHooks.create(*this) : nullptr;
    vbo.store(created, std::memory_order_release);
    return created;
}

// Closes the frame in a fixed order: dynamic vertex memory moves on, the geometry job frame ends,
// the present callbacks run, and the end-of-frame marker goes in last, behind anything the
// callbacks submitted.
void GfxDevice::EndDynamicVBOFrame()
{
    if (s_DynamicVBOHooks.nextFrame != nullptr)
        s_DynamicVBOHooks.nextFrame();
    EndGeometryJobFrame();
    SubmitPresentFrameCallbacks();
    s_GeometryJobs.InsertEndOfFrameMarker(*this);
}

void GfxDevice::CleanupDynamicVBO()
{
    // The shared buffers need a working device: they go first.
    CleanupSharedBuffers();
    if (s_DynamicVBOHooks.cleanupDevice != nullptr)
        s_DynamicVBOHooks.cleanupDevice(*this);
    if (m_DynamicVBO != nullptr && s_DynamicVBOHooks.destroy != nullptr)
        s_DynamicVBOHooks.destroy(m_DynamicVBO);
    // This is a plain write, unlike the atomic access in GetDynamicVBO, so no other thread may be
    // asking for the front end during the clean-up.
    m_DynamicVBO = nullptr;
}

void GfxDevice::AcquireSharedDynamicVBOChunk(GfxBufferTarget target, size_t count, unsigned int stride)
{
    if (s_DynamicVBOHooks.acquireShared != nullptr)
        s_DynamicVBOHooks.acquireShared(*this, target, count, stride);
}

// The global scope operator picks the free function; the bare name would find this method again.
// The caller must not use the data afterwards unless it holds a reference of its own.
void GfxDevice::ReleaseSharedMeshData(const SharedMeshData* data)
{
    // Drops the reference the upload held; the last one frees the data.
    if (data != nullptr)
        ::ReleaseSharedMeshData(data);
}

void GfxDevice::ReleaseSharedTextureData(const SharedTextureData* data)
{
    // Drops the reference the upload held; the last one frees the pixels.
    if (data != nullptr)
        data->Release();
}

// Allocation and initialisation are separate steps so that the back end's allocation decides the
// buffer type before its fields are set up. The caller receives the initialised buffer.
GPUSkinPoseBuffer* GfxDevice::CreateGPUSkinPoseBuffer()
{
    GPUSkinPoseBuffer* buffer = AllocateGPUSkinPoseBufferInternal();
    InitializeGPUSkinPoseBufferInternal(buffer);
    return buffer;
}

void GfxDevice::ComputeSkinning(GfxBuffer* const* sourceBuffers, int sourceCount, GfxBuffer* poseBuffer, GfxBuffer* destination, int vertexCount, int bonesPerVertex,
                                ShaderChannelMask channels)
{
    DispatchComputeSkinning(*this, sourceBuffers, sourceCount, poseBuffer, destination, vertexCount, bonesPerVertex, channels);
}

void GfxDevice::ApplyBlendShape(GfxBuffer* vertices, GfxBuffer* blendShapeVertices, int firstVertex, int vertexCount, ShaderChannelMask channels, float weight)
{
    DispatchBlendShape(*this, vertices, blendShapeVertices, firstVertex, vertexCount, channels, weight);
}

void GfxDevice::UpdateComputeSkinPoseBuffer(GfxBuffer* buffer, MatrixArrayJobOutput* matrices)
{
    UploadComputeSkinPose(*this, buffer, matrices);
}

void GfxDevice::DestroyGpuProgram(const GpuProgram* program)
{
    // An installed deleter pairs with an installed factory; otherwise the
    // program came from the creation by type.
    if (program == nullptr)
        return;
    if (s_GpuProgramDeleter != nullptr)
        s_GpuProgramDeleter(program);
    else
        DeleteGpuProgram(program);
}

// ---- textures ---------------------------------------------------------------------------

TextureID GfxDevice::CreateTextureID()
{
    return TextureID(GetTextureIDGenerator().CreateID());
}

// ID 0 means no texture and is ignored. Only the number is returned to the generator for use
// again, so the texture behind it should be deleted first.
void GfxDevice::FreeTextureID(TextureID texture)
{
    if (texture.m_ID == 0)
        return;
    GetTextureIDGenerator().FreeID(texture.m_ID);
}

// The ID stays on the list until CleanupTextureIDs. FreeTextureID does not take it off, so a
// caller must not free such an ID itself, or it would be freed a second time when the device goes.
TextureID GfxDevice::CreateAutoFreedTextureID()
{
    TextureID id = CreateTextureID();
    m_AutoFreedTextureIDs.push_back(id);
    return id;
}

void GfxDevice::RegisterNativeTexture(TextureID texture, intptr_t nativeTexture, TextureDimension dim)
{
    (void)dim;
    TextureIdMap::UpdateTexture(texture, nativeTexture);
}

void GfxDevice::UnregisterNativeTexture(TextureID texture)
{
    TextureIdMap::RemoveTexture(texture);
}

// Moves a native texture to another ID. If ID 5 holds A and ID 9 holds B, a transfer from 9 to 5
// leaves 5 with B, and deleting 9 then destroys A. ID 9 is freed and must not be used again. If
// either ID is invalid or both are equal, only an error is logged and the source stays with its
// owner.
void GfxDevice::TransferNativeTexture(TextureDimension dim, TextureID destination, TextureID source)
{
    (void)dim;
    if (!destination.IsValid() || !source.IsValid() || destination == source)
    {
        ErrorStringMsg("TransferNativeTexture: cannot transfer texture %u to texture %u", source.m_ID, destination.m_ID);
        return;
    }
    // The swap must come before the delete: it puts the destination's old texture under the source
    // ID, so the delete removes that one and not the texture being moved.
    TextureIdMap::SwapNativeTextures(destination, source);
    DeleteTexture(source);
    FreeTextureID(source);
}

void GfxDevice::CopyTexture(TextureID source, int sourceElement, int sourceMip, int sourceMipCount, int sourceX, int sourceY, int sourceZ, int width, int height, int depth,
                            TextureID destination, int destinationElement, int destinationMip, int destinationMipCount, int destinationX, int destinationY,
                            int destinationZ)
{
    (void)source; (void)sourceElement; (void)sourceMip; (void)sourceMipCount; (void)sourceX; (void)sourceY; (void)sourceZ; (void)width; (void)height; (void)depth;
    (void)destination; (void)destinationElement; (void)destinationMip; (void)destinationMipCount; (void)destinationX; (void)destinationY; (void)destinationZ;
}

// Returns a default-constructed info, as the base device creates nothing.
SparseTextureInfo GfxDevice::CreateSparseTexture(TextureID texture, int width, int height, GraphicsFormat format, int mipCount)
{
    (void)texture; (void)width; (void)height; (void)format; (void)mipCount;
    return SparseTextureInfo();
}

// ---- frames -----------------------------------------------------------------------------

void GfxDevice::ExecuteCallback(PresentFrameCallback callback)
{
    if (callback != nullptr)
        callback(*this, kGfxDeviceCallbackRenderThread);
}

// The base ignores the channel mask and presents as usual.
void GfxDevice::PresentFrame(ShaderChannelMask channels)
{
    (void)channels;
    PresentFrame();
}

// ---- immediate mode: forwarded once the immediate-mode drawer exists ----------------------

void GfxDevice::ImmediateVertex(float x, float y, float z)
{
    if (m_ImmediateDrawer != nullptr)
        m_ImmediateDrawer->Vertex(x, y, z);
}

void GfxDevice::ImmediateNormal(float x, float y, float z)
{
    if (m_ImmediateDrawer != nullptr)
        m_ImmediateDrawer->Normal(x, y, z);
}

void GfxDevice::ImmediateColor(float r, float g, float b, float a)
{
    if (m_ImmediateDrawer != nullptr)
        m_ImmediateDrawer->Color(r, g, b, a);
}

void GfxDevice::ImmediateTexCoordAll(float x, float y, float z)
{
    if (m_ImmediateDrawer != nullptr)
        m_ImmediateDrawer->TexCoordAll(x, y, z);
}

void GfxDevice::ImmediateTexCoord(int unit, float x, float y, float z)
{
    if (m_ImmediateDrawer != nullptr)
        m_ImmediateDrawer->TexCoord(unit, x, y, z);
}

void GfxDevice::ImmediateBegin(GfxPrimitiveType type, VertexInputMasks masks)
{
    if (m_ImmediateDrawer != nullptr)
        m_ImmediateDrawer->Begin(type, masks);
}

void GfxDevice::ImmediateEnd()
{
    if (m_ImmediateDrawer != nullptr)
        m_ImmediateDrawer->End();
}

// ---- plug-in events ------------------------------------------------------------------------

void GfxDevice::InsertCustomMarkerCallbackAndData(void (*callback)(int, void*), int eventId, void* data, size_t size)
{
    (void)size;
    if (callback != nullptr)
        callback(eventId, data);
}

void GfxDevice::InsertCustomBlitCallbackAndData(void (*callback)(int, void*), ZeltoRenderingExtCustomBlitParams& params)
{
    InsertCustomMarkerCallbackAndData(callback, 6, &params, 0);
}

void GfxDevice::InsertPluginTextureUpdateCallback(void (*callback)(int, void*), ZeltoRenderingExtTextureUpdateParamsInternal& params)
{
    (void)callback;
    (void)params;
    ErrorString("IssuePluginCustomTextureUpdate is not supported by this GfxDevice");
}

void GfxDevice::InsertCustomMarker(int eventId)
{
    // The native plug-ins' render-event dispatcher brackets each plug-in's
    // event with the real device's Before/AfterPluginRender itself.
    if (s_CustomMarkerHandler != nullptr)
        s_CustomMarkerHandler(eventId);
}

// Brackets the callback with invalidation itself, because a bare callback does not pass through
// the dispatcher that does this for InsertCustomMarker. The bracket runs even for a null callback.
void GfxDevice::InsertCustomMarkerCallback(void (*callback)(int), int eventId)
{
    BeforePluginRender();
    if (callback != nullptr)
        callback(eventId);
    AfterPluginRender();
}

// ---- compute -------------------------------------------------------------------------------

ComputeBufferID GfxDevice::CreateComputeBufferID()
{
    // The add returns the old value, so the first ID is 0 + 1 = 1. Relaxed order is enough:
    // threads need distinct numbers, and no other data is published through the counter.
    return ms_ComputeBufferIDGenerator.fetch_add(1, std::memory_order_relaxed) + 1;
}

void GfxDevice::CopyBuffer(GfxBuffer* source, GfxBuffer* destination)
{
    (void)source;
    (void)destination;
    ErrorString("CopyBuffer is not supported by this GfxDevice");
}

// ---- stereo, instancing ----------------------------------------------------------------------

void GfxDevice::SetSinglePassStereo(SinglePassStereo mode)
{
    // Skipping an unchanged mode avoids setting up the stereo support again and marking the state
    // as changed for nothing.
    if (mode == m_SinglePassStereo)
        return;
    m_StereoSupport.SetSinglePassStereo(mode);
    m_SinglePassStereo = mode;
    m_StateChanged = true;
}

void GfxDevice::SetInstanceCountMultiplier(int multiplier)
{
    m_InstanceCountMultiplier = multiplier;
    m_StateChanged = true;
}

// Filters draws by eye only in side-by-side stereo; other modes always draw. The left eye is bit 1
// and the right eye bit 2. For the right eye with mask 1 the test is 1 & 2 = 0, so no draw; with
// swapEyes set the bit becomes 1 and the draw goes ahead.
bool GfxDevice::ShouldIssueDrawCall(MonoOrStereoscopicEye eye, TargetEyeMask mask, int swapEyes) const
{
    if (m_SinglePassStereo != kSinglePassStereoSideBySide)
        return true;
    int bit = eye == kMonoOrStereoscopicEyeRight ? 2 : 1;
    if (swapEyes != 0)
        bit = bit == 1 ? 2 : 1;
    return (mask & bit) != 0;
}

// ---- asynchronous upload and context data -------------------------------------------------------

void GfxDevice::AsyncResourceUpload(int timeSliceMS, const AsyncUploadManagerSettings& settings)
{
    GetAsyncUploadManager().AsyncResourceUpload(*this, timeSliceMS, settings);
}

void GfxDevice::SyncAsyncResourceUpload(AsyncFence fence, const AsyncUploadManagerSettings& settings)
{
    GetAsyncUploadManager().AsyncResourceUploadBlocking(*this, fence, settings);
}

// Takes a snapshot of the transform and cached render state for another device. It must list the
// same fields as ApplyContextData: one added to only one of them would be lost or read unset.
// Stereo support, statistics, m_TransformChanged and owned resources are not part of it.
void GfxDevice::StoreContextData(GfxContextData* data) const
{
    if (data == nullptr)
        return;
    data->builtins = m_BuiltinParamValues;
    data->worldMatrix = m_WorldMatrix;
    data->projectionMatrix = m_ProjectionMatrix;
    data->worldViewMatrix = m_WorldViewMatrix;
    // The flag travels with the cached product. Without it the receiver could take an outdated
    // world-view matrix for a current one.
    data->worldViewStale = m_WorldViewStale;
    data->insideFrame = m_InsideFrame;
    data->activeCubeFace = m_ActiveCubeFace;
    data->activeMipLevel = m_ActiveMipLevel;
    data->activeDepthSlice = m_ActiveDepthSlice;
    data->singlePassStereo = m_SinglePassStereo;
    data->stereoEyeMask = m_StereoEyeMask;
    data->instanceCountMultiplier = m_InstanceCountMultiplier;
    data->invertProjection = m_InvertProjection;
    data->userBackface = m_UserBackface;
    data->forceCullMode = m_ForceCullMode;
    data->depthBiasFactor = m_DepthBiasFactor;
    data->depthBiasUnits = m_DepthBiasUnits;
    data->stateChanged = m_StateChanged;
}

// Overwrites the fields directly instead of going through the setters, so nothing is converted or
// multiplied again and matrices already in device form stay as they were. A null snapshot leaves
// the device unchanged.
void GfxDevice::ApplyContextData(const GfxContextData* data)
{
    if (data == nullptr)
        return;
    m_BuiltinParamValues = data->builtins;
    m_WorldMatrix = data->worldMatrix;
    m_ProjectionMatrix = data->projectionMatrix;
    m_WorldViewMatrix = data->worldViewMatrix;
    m_WorldViewStale = data->worldViewStale;
    m_InsideFrame = data->insideFrame;
    m_ActiveCubeFace = data->activeCubeFace;
    m_ActiveMipLevel = data->activeMipLevel;
    m_ActiveDepthSlice = data->activeDepthSlice;
    m_SinglePassStereo = data->singlePassStereo;
    m_StereoEyeMask = data->stereoEyeMask;
    m_InstanceCountMultiplier = data->instanceCountMultiplier;
    m_InvertProjection = data->invertProjection;
    m_UserBackface = data->userBackface;
    m_ForceCullMode = data->forceCullMode;
    m_DepthBiasFactor = data->depthBiasFactor;
    m_DepthBiasUnits = data->depthBiasUnits;
    m_StateChanged = data->stateChanged;
}

// Copies by way of a snapshot on the stack, so the other device is only read and shares no storage
// with this one afterwards. Copying from itself is skipped.
void GfxDevice::CopyContextDataFrom(const GfxDevice* other)
{
    if (other == nullptr || other == this)
        return;
    GfxContextData data;
    other->StoreContextData(&data);
    ApplyContextData(&data);
}

GfxDevice* GfxDevice::GetPreparedThreadedDeviceClient()
{
    ErrorString("GetPreparedThreadedDeviceClient is not supported by this GfxDevice");
    return nullptr;
}

// ---- present callbacks, HDR ------------------------------------------------------------------------

void GfxDevice::AddPresentFrameCallback(PresentFrameCallback callback)
{
    if (callback != nullptr)
        m_PresentFrameCallbacks.push_back(callback);
}

// Removes the first match only, so a callback added twice needs two removals. The order of the
// others is kept, and an unknown callback is ignored.
void GfxDevice::RemovePresentFrameCallback(PresentFrameCallback callback)
{
    for (size_t i = 0; i < m_PresentFrameCallbacks.size(); ++i)
    {
        if (m_PresentFrameCallbacks[i] == callback)
        {
            m_PresentFrameCallbacks.erase(m_PresentFrameCallbacks.begin() + i);
            return;
        }
    }
}

// Runs each callback for the main-thread stage and then for the render-thread stage, both on the
// calling thread, before the next callback gets its turn. The size is read on each round, so a
// callback added by another one still runs in this pass.
void GfxDevice::SubmitPresentFrameCallbacks()
{
    for (size_t i = 0; i < m_PresentFrameCallbacks.size(); ++i)
    {
        m_PresentFrameCallbacks[i](*this, kGfxDeviceCallbackMainThread);
        m_PresentFrameCallbacks[i](*this, kGfxDeviceCallbackRenderThread);
    }
}

void GfxDevice::SetPaperWhiteInNits(float nits)
{
    // No device of this product has HDR output settings.
    (void)nits;
}

// Render passes and their emulation live in RenderPass.cpp.

void GfxDevice::SetActiveRenderTargetIndices(int cubeFace, int mipLevel, int depthSlice)
{
    m_ActiveCubeFace = cubeFace;
    m_ActiveMipLevel = mipLevel;
    m_ActiveDepthSlice = depthSlice;
    m_StateChanged = true;
}

// ---- process-wide -------------------------------------------------------------------------------------

void GfxDevice::SetReloadResourcesHooks(ReloadHook reloadAllTextures, ReloadHook releaseAllRenderTextures)
{
    s_ReloadAllTextures = reloadAllTextures;
    s_ReleaseAllRenderTextures = releaseAllRenderTextures;
}

// Handles each flag bit on its own, in the order 4, 2, 1. Flags of 5 reload the textures and then
// release the render textures; bit 2 only logs an error, and the other bits are still handled. A
// hook that is not installed is passed over.
void GfxDevice::CommonReloadResources(unsigned int flags)
{
    if ((flags & 4) != 0 && s_ReloadAllTextures != nullptr)
        s_ReloadAllTextures();
    if ((flags & 2) != 0)
        ErrorString("Cannot reload shaders on this platform");
    if ((flags & 1) != 0 && s_ReleaseAllRenderTextures != nullptr)
        s_ReleaseAllRenderTextures();
}

// ---- threadable device ----------------------------------------------------------------------------------

GfxThreadableDevice::GfxThreadableDevice(MemLabelId label)
    : GfxDevice(label)
{
    // Runs after the whole GfxDevice constructor, OnCreate included, so code called from there
    // does not yet see the device as threadable.
    SetThreadable(true);
}

// Logs an error and changes nothing: setting shaders with property sheets this way is not open to
// a threadable device, and the caller has to go through GraphicsHelper.
void GfxThreadableDevice::SetShadersMainThread(const SubPrograms& programs, const ShaderPropertySheet* localProperties, const ShaderPropertySheet* globalProperties)
{
    (void)programs;
    (void)localProperties;
    (void)globalProperties;
    ErrorString("Don't call SetShadersMainThread on threadable device! Use GraphicsHelper instead");
}

void GfxThreadableDevice::SetGeometryRayTracingShaderMainThread(RayTracingProgramHandle& program, unsigned int index, const SubProgram* subProgram,
                                                                const ShaderPropertySheet* localProperties, const ShaderPropertySheet* globalProperties)
{
    (void)program;
    (void)index;
    (void)subProgram;
    (void)localProperties;
    (void)globalProperties;
    ErrorString("Don't call SetGeometryRayTracingShaderMainThread on threadable device! Use GraphicsHelper instead");
}
