#pragma once
// The OpenGL ES device: the engine's GfxDevice over the gateway (ApiGLES),
// on the contexts ContextGLES makes (or on a context the caller made
// current). It owns the gateway, both capability records, the render-state
// cache, the texture records and the buffer maps; the buffer manager is the
// process-wide one (GetBufferManagerGLES), released when the last device
// dies.
//
// Creation: CreateGLESGfxDevice makes and initialises a device, or returns
// null after logging why (no context could be made current, or the context
// answers no version) so the engine can fall back instead of drawing into
// a dead context.
//
// Threads: the thread that holds the context. ReleaseThreadOwnership gives
// the context up, AcquireThreadOwnership takes it on the calling thread
// (the render worker), as the threaded device hands the device over.
//
// Frames: EndFrame and EndBatchModeUpdate (the end of an off-screen batch)
// advance the buffer manager's frame clock, which is what recycles data
// buffers the GPU has finished with, so a renderer that never presents
// keeps a bounded pool.
//
// Constant buffers: the device owns the copies of the engine's constant
// buffers (ConstantBuffersGLES); program applications write uniform-block
// values into them and every draw uploads the changed ones and binds them.
//
// Readback, grabs and resolves (ReadbackGLES.cpp) read colour attachment 0
// of what is bound for drawing, resolving multisampled storage first.
//
// Draws (DrawGLES.cpp): SetShadersThreadable makes a GLSL program and its
// parameters active; BeforeDrawCall binds them, uploads the built-in
// matrices whose change bits are set, uploads and binds the constant
// buffers and runs the stereo hooks; the draw kinds (direct, batch-mode,
// indirect, null-geometry) bind vertex state and issue the GL draw.
#include "Runtime/GfxDevice/ChangePlaneCPU.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/RenderSurface.h"
#include "Runtime/GfxDevice/opengles/ApiGLES.h"
#include "Runtime/GfxDevice/opengles/BlitQuadGLES.h"
#include "Runtime/GfxDevice/opengles/BufferGLES.h"
#include "Runtime/GfxDevice/opengles/ComputeGLES.h"
#include "Runtime/GfxDevice/opengles/DeviceStateGLES.h"
#include "Runtime/GfxDevice/opengles/DrawGLES.h"
#include "Runtime/GfxDevice/opengles/GfxContextGLES.h"
#include "Runtime/GfxDevice/opengles/GraphicsCapsGLES.h"
#include "Runtime/GfxDevice/opengles/RenderSurfacesGLES.h"
#include "Runtime/GfxDevice/opengles/StereoGLES.h"
#include "Runtime/GfxDevice/opengles/TexturesGLES.h"
#include "Runtime/GfxDevice/opengles/VertexDeclarationGLES.h"

#include <memory>

class ConstantBuffersGLES;
class GlslGpuProgramGLES;
class ThreadedTexturesGLES;

// Final: nothing derives from it, so its own calls of the device's virtual
// functions (every draw makes some) are direct.
class GfxDeviceGLES final : public GfxThreadableDevice
{
public:
    // How the device finds its context.
    enum ContextSource
    {
        kMakeContexts,     // ContextGLES::Create (the host's way)
        kUseCurrentContext // the caller's context, current on this thread
    };

    explicit GfxDeviceGLES(MemLabelId label);
    ~GfxDeviceGLES() override;

    // Brings the device up at level (lowered to what the context offers;
    // GetDeviceLevel tells). False, logged, when there is no usable context.
    bool Init(GfxDeviceLevelGL level, ContextSource source = kMakeContexts);

    ApiGLES& GetApi() { return m_Api; }
    DeviceStateGLES& GetState() { return m_State; }
    TexturesGLES& GetTextures() { return m_Textures; }
    RenderSurfacesGLES& GetRenderSurfaces() { return m_Surfaces; }
    // Per-context framebuffers and vertex arrays; the current context's
    // framebuffer map, which activates render targets (valid after Init).
    GfxContextGLES& GetContexts() { return *m_Contexts; }
    GfxFramebufferGLES& GetFramebuffer() { return m_Contexts->GetFramebuffer(); }
    // Makes a context (a gl::ContextHandle; GfxContextGLES::kMasterContext
    // for the thread's current one) the one the device renders with.
    void SetActiveContext(gl::ContextHandle context);

    // The host's back buffer, where back-buffer surfaces render (the host
    // layer owns it; name 0: the context's default framebuffer), and its size.
    void SetBackBufferFramebuffer(gl::FramebufferHandle framebuffer, int width = 0, int height = 0);
    // Where PresentFrame delivers the frame: the back buffer's RGBA8 pixels,
    // bottom row first, valid during the call. Null: presenting only
    // flushes. The sink runs on the device's thread.
    typedef void (*FrameSink)(void* user, int width, int height, const uint8_t* rgba);
    void SetFrameSink(FrameSink sink, void* user);
    // The host layer's presenter where it presents the back buffer itself
    // and can fill its image from a CPU picture: SetPresentBase hands it
    // each base (null: drop the one held) and answers what it answers.
    // Without one, or with a frame sink (which reads the whole back
    // buffer), no base is taken. Every BeginFrame drops the base held, so
    // none outlives its frame.
    // With a change (SetPresentBaseWithChange), `change` holds what the
    // change reads of its two textures, read back by the device: the
    // receiver that takes the base computes the change into its picture
    // over the base's rects and reads none of them back; one that cannot
    // refuses the whole base. Null: the base alone. Both valid during the
    // call only.
    struct PresentBaseChangeBoxes
    {
        int sourceWidth = 0;
        int sourceHeight = 0;
        // One of each per rect of the base, in the base's byte order, rows
        // bottom first; they cover changeplane::SourceBoxFor of the rect.
        changeplane::SourceBox chain[PresentBaseImage::kMaxRects];
        changeplane::SourceBox video[PresentBaseImage::kMaxRects];
    };
    typedef bool (*PresentBaseReceiver)(void* user, const PresentBaseImage* base, const PresentBaseChangeBoxes* change);
    void SetPresentBaseReceiver(PresentBaseReceiver receiver, void* user);
    PresentBaseReceiver GetPresentBaseReceiver(void** user) const
    {
        *user = m_PresentBaseUser;
        return m_PresentBaseReceiver;
    }
    // A colour surface over a texture (under the surface's texture id) or a
    // renderbuffer the host made; the device binds it but never deletes it.
    RenderSurfaceHandle CreateExternalColorSurface(TextureID texture, uint32_t textureName, uint32_t renderbuffer, int width, int height,
                                                   GraphicsFormat format);
    const GraphicsCapsGLES& GetGlesCaps() const { return m_GlesCaps; }
    // Draws as a device without base-vertex draws would (tests: the path
    // that offsets the vertex streams instead).
    void SetDrawBaseVertexSupported(bool supported) { m_GlesCaps.engine.hasDrawBaseVertex = supported; }
    // Offers sparse textures as a context with them would (tests: the
    // commit path over entry points a test supplies).
    void SetSparseTexturesSupported(bool supported) { m_GlesCaps.engine.hasSparseTextures = supported; }
    const GraphicsCaps& GetCaps() const { return m_Caps; }
    // The shared record the set-up filled for this device (published by
    // graphics start-up).
    const GraphicsCaps* GetDeviceCaps() const override { return &m_Caps; }

    // ---- GfxDevice ----------------------------------------------------------
    int GetDeviceLevel() const override { return m_Level; }
    void InvalidateState() override;
    void Clear(GfxClearFlags clearFlags, const ColorRGBAf& color, float depth, uint32_t stencil) override;

    DeviceBlendState* CreateBlendState(const GfxBlendState& state) override;
    DeviceDepthState* CreateDepthState(const GfxDepthState& state) override;
    DeviceStencilState* CreateStencilState(const GfxStencilState& state) override;
    DeviceRasterState* CreateRasterState(const GfxRasterState& state) override;
    void SetBlendState(const DeviceBlendState* state) override;
    void SetRasterState(const DeviceRasterState* state) override;
    void SetDepthState(const DeviceDepthState* state) override;
    void SetStencilState(const DeviceStencilState* state, int stencilRef) override;
    // sRGB writes follow the surface's format on this device.
    void SetSRGBWrite(bool) override {}
    bool GetSRGBWrite() override { return false; }
    void SetUserBackfaceMode(bool enable) override;
    void SetForceCullMode(CullMode mode) override;
    void SetWireframe(bool) override {}
    bool GetWireframe() const override { return false; }
    void SetInvertProjectionMatrix(bool) override {}
    void SetBackfaceMode(bool backface) override;
    void SetViewport(const RectInt& rect) override;
    // The viewport last requested, not the one GL last received: a target
    // change sends its viewport lazily, and code that saves and restores the
    // viewport must get back what it asked for.
    RectInt GetViewport() const override { return m_Contexts->GetFramebuffer().GetRequestedViewport(); }
    void SetScissorRect(const RectInt& rect) override;
    void DisableScissor() override;
    bool IsScissorEnabled() const override { return m_State.IsScissorEnabled(); }
    RectInt GetScissorRect() const override { return m_State.GetScissorRect(); }
    void RenderTargetBarrier() override;

    void SetTextures(ShaderType shaderType, int count, const GfxTextureParam* textures) override;
    void SetTextureSamplingParams(TextureID texture, const GfxTextureSamplingParams& params) override;
    void SetShaderPropertiesCopied(const ShaderPropertySheet& properties) override;
    bool IsShaderActive(ShaderType type) const override;
    void DestroySubProgram(SubProgram* subProgram) override;

    GfxBuffer* AllocateBufferInternal(const GfxBufferDesc& desc) override;
    void InitializeBufferInternal(GfxBuffer* buffer, const void* data, GfxUpdateBufferFlags flags) override;
    void UpdateBuffer(GfxBuffer* buffer, const void* data, GfxUpdateBufferFlags flags) override;
    void* BeginBufferWrite(GfxBuffer* buffer, size_t offset, size_t size) override;
    void EndBufferWrite(GfxBuffer* buffer, size_t bytesWritten) override;
    void DeleteBuffer(GfxBuffer* buffer) override;

    void ResolveColorSurface(RenderSurfaceHandle source, RenderSurfaceHandle destination) override;
    void DiscardContents(RenderSurfaceHandle& surface) override;
    RenderSurfaceHandle GetActiveRenderColorSurface(int index) const override;
    RenderSurfaceHandle GetActiveRenderDepthSurface() const override;
    int GetActiveRenderTargetCount() const override;
    size_t RenderSurfaceStructMemorySize(bool colorSurface) override;
    bool CreateColorRenderSurfacePlatform(RenderSurfaceBase* surface, GraphicsFormat format) override;
    bool CreateDepthRenderSurfacePlatform(RenderSurfaceBase* surface, DepthBufferFormat format) override;
    void DestroyRenderSurfacePlatform(RenderSurfaceBase* surface) override;
    void AliasRenderSurfacePlatform(RenderSurfaceBase* surface, TextureID texture) override;
    // Also carries the storage, so an alias shares it (and its count).
    void CopyRenderSurfaceDesc(RenderSurfaceBase* destination, const RenderSurfaceBase* source) override;

    void UploadTexture2D(TextureID texture, TextureDimension dim, const uint8_t* data, int dataSize, int width, int height, GraphicsFormat format,
                         int mipCount, TextureUploadFlags uploadFlags, TextureUsageMode usageMode) override;
    void UploadTextureSubData2D(TextureID texture, const uint8_t* data, int dataSize, int mipLevel, int x, int y, int width, int height,
                                GraphicsFormat format, TextureUploadFlags uploadFlags) override;
    bool UploadTextureSubRect2D(TextureID texture, const uint8_t* data, size_t dataSize, int rowBytes, int x, int y, int width, int height,
                                GraphicsFormat format) override;
    void UploadTextureCube(TextureID texture, const uint8_t* data, int dataSize, int faceDataSize, int size, GraphicsFormat format, int mipCount,
                           TextureUploadFlags uploadFlags) override;
    void UploadTexture3D(TextureID texture, const uint8_t* data, int dataSize, int width, int height, int depth, GraphicsFormat format,
                         int mipCount, TextureUploadFlags uploadFlags) override;
    void DeleteTexture(TextureID texture) override;
    // The mip-count arguments are not used: one level (or, whole, all) is copied.
    // A 2D texture through the device's plain blit triangle; false for
    // another kind or an unknown texture.
    bool BlitTexture(TextureID source) override;
    // A framebuffer blit of an RGBA8 texture, or a BGRA8 one stored blue
    // first, onto a target of the same stored order (CopyTextureImageGLES.cpp).
    bool CanCopyTextureImage(TextureID source, RenderSurfaceHandle target) override;
    bool CopyTextureImage(TextureID source, bool flipRows) override;
    GraphicsFormat GetBackBufferCopyFormat(int width, int height) override;
    bool SetPresentBase(const PresentBaseImage* base) override;
    // Reads back the two textures' boxes the change reads and hands them
    // to the receiver with the base (PresentChangeGLES.cpp). Refused (and
    // drawn by the caller) for textures that are not RGBA8 2D textures of
    // exactly half the base's size, rects that leave the base, without a
    // receiver or with a frame sink.
    bool SetPresentBaseWithChange(const PresentBaseImage& base, const PresentBaseChange& change) override;
    void CopyTexture(TextureID source, TextureID destination) override;
    void CopyTexture(TextureID source, int sourceElement, int sourceMip, int sourceMipCount, TextureID destination, int destinationElement,
                     int destinationMip, int destinationMipCount) override;
    void CopyTexture(TextureID source, int sourceElement, int sourceMip, int sourceMipCount, int sourceX, int sourceY, int sourceZ, int width,
                     int height, int depth, TextureID destination, int destinationElement, int destinationMip, int destinationMipCount,
                     int destinationX, int destinationY, int destinationZ) override;

    // Present mode 1: the host presents the frame.
    int GetPresentMode() override { return 1; }
    void BeginFrame() override;
    void EndFrame() override;
    void EndBatchModeUpdate() override;
    void PresentFrame() override;
    void FinishRendering() override;
    bool CaptureScreenshot(int left, int bottom, int width, int height, uint8_t* rgba32) override;
    bool ReadbackImage(ImageReference& image, int left, int bottom, int width, int height, int destX, int destY) override;
    // 2D texture readbacks, read at the request and done at the first poll
    // (AsyncReadbackGLES.cpp); rows bottom first.
    void RequestAsyncReadbackData(GfxAsyncReadbackData* data, const GfxAsyncReadbackRequestDesc& desc) override;
    void UpdateAsyncReadbackData(GfxAsyncReadbackData* data, bool wait) override;
    void GrabIntoRenderTexture(RenderSurfaceHandle color, RenderSurfaceHandle depth, int x, int y, int width, int height) override;
    // Carries out the pending render-target set-up.
    void BeforeDrawCall() override;
    void SetActiveContext(void* context) override;
    void SetRenderTargetsImpl(const GfxRenderTargetSetup& setup) override;

    void AcquireThreadOwnership() override;
    void ReleaseThreadOwnership() override;

    // ---- readback, resolves, mips, fences, null draws, recovery ---------------------
    void ResolveDepthIntoTexture(RenderSurfaceHandle color, RenderSurfaceHandle depth) override;
    void UploadTexture2DArray(TextureID texture, const uint8_t* data, size_t elementSize, int width, int height, int depth, GraphicsFormat format,
                              int mipCount, TextureUploadFlags uploadFlags) override;
    void UploadTextureCubeArray(TextureID texture, const uint8_t* data, size_t faceDataSize, int width, int count, GraphicsFormat format,
                                int mipCount, TextureUploadFlags uploadFlags) override;
    void GenerateRenderSurfaceMips(RenderSurfaceBase* surface) override;
    // Surfaces whose mips are generated when a context next becomes active
    // (ProcessPendingMipGens); a surface being destroyed is cancelled.
    void AddPendingMipGen(RenderSurfaceBase* surface);
    void CancelPendingMipGen(RenderSurfaceBase* surface);
    void ProcessPendingMipGens();
    size_t GetPendingMipGenCount() const { return m_PendingMipGens.size(); }
    // A GPU fence's device handle: the buffer manager's frame now. It has
    // passed once that frame is complete on the GPU.
    void* CreateGPUFenceHandle() const;
    bool HasGPUFencePassedImpl(void* fence) const override;
    void ReleaseGPUFenceImpl(void* fence) const override;
    void DrawNullGeometry(GfxPrimitiveType topology, int vertexCount, int instanceCount) override;
    void DrawIndexedNullGeometry(GfxPrimitiveType topology, GfxBuffer* indexBuffer, int indexCount, int instanceCount, int firstIndex) override;
    void BeforePluginRender() override;
    void AfterPluginRender() override;
    bool IsValidState() override;
    bool HandleInvalidState() override;
    // After the context's objects were lost: buffers forgotten, resources
    // uploaded again, caches dropped.
    void ReloadResources();
    // The device's full-screen blit triangle (initialised on first use by
    // its callers).
    BlitQuadGLES& GetBlitQuad() { return m_BlitQuad; }
    // The device's single-pass stereo implementation, installed in the
    // stereo state by Init.
    StereoGLES& GetStereo() { return m_Stereo; }

    // ---- programs and draws (DrawGLES.cpp) ---------------------------------------------
    void SetShadersThreadable(GpuProgram** programs, const GpuProgramParameters** params, const uint8_t* const* paramsBuffers) override;
    void DestroyGpuProgram(const GpuProgram* program) override;
    void SetGpuProgramName(GpuProgram* program, const char* name) override;
    VertexDeclaration* GetVertexDeclaration(const VertexChannelsInfo& channels) override;
    void AfterDrawCall() override;
    void DrawBuffers(GfxBuffer* indexBuf, unsigned int indexStride, GfxBuffer* const* vertexBufs, const unsigned int* vertexStrides, int vertexStreamCount,
                     const DrawBuffersRange* drawRanges, int drawRangeCount, VertexDeclaration* vertexDecl) override;
    // The ranges of one draw, each with its instance count times
    // instanceMultiplier (what a stereo draw passes). Vertex state is bound
    // here only without base-vertex draws.
    void DrawBufferRanges(GfxBuffer* indexBuffer, unsigned int indexStride, GfxBuffer* const* vertexBuffers, const unsigned int* vertexStrides,
                          int vertexStreamCount, const DrawBuffersRange* ranges, int rangeCount, VertexDeclaration* vertexDecl, int maxVertexCount,
                          int instanceMultiplier);
    void AdjustInstancingConstantBufferBindings(const CbKey* keys, const CbKey* replacements, size_t count, unsigned int instanceCount) override;
    void UpdateConstantBuffer(CbKey key, const void* data, size_t size) override;
    // The device's constant buffers (valid after Init).
    ConstantBuffersGLES& GetConstantBuffers() { return *m_ConstantBuffers; }
    // Items of one batch drawn with the active program: per-draw blocks and
    // instancing data copied into one buffer each, ranges of them bound per
    // draw. Indexed geometry only.
    void DrawBuffersBatchMode(const GfxBatchHeader& batch) override;
    // Largest instance count one batch-mode draw issues (instancing data is
    // split into chunks of at most this many).
    void SetMaxInstancesPerBatchDraw(uint32_t count) { m_MaxInstancesPerBatchDraw = count; }
    // Draws whose arguments a compute buffer holds; nothing when the id
    // names no compute buffer. No statistics are counted.
    void DrawBuffersIndirect(GfxBuffer* indexBuf, unsigned int indexStride, GfxBuffer* const* vertexBufs, const unsigned int* vertexStrides,
                             int vertexStreamCount, VertexDeclaration* vertexDecl, GfxPrimitiveType topology, ComputeBufferID argsBuffer,
                             unsigned int argsOffset) override;
    void DrawNullGeometryIndirect(GfxPrimitiveType topology, ComputeBufferID argsBuffer, unsigned int argsOffset) override;
    void DrawIndexedNullGeometryIndirect(GfxPrimitiveType topology, GfxBuffer* indexBuffer, ComputeBufferID argsBuffer,
                                         unsigned int argsOffset) override;
    GlslGpuProgramGLES* GetActiveProgram() const { return m_ActiveProgram; }
    const GpuProgramParameters* GetActiveParams() const { return m_ActiveParams; }
    uint32_t GetApplyCounter() const { return m_ApplyCounter; }
    // Built-in matrices uploaded since the device was made (what the
    // change bits saved).
    uint32_t GetBuiltinMatrixUploadCount() const { return m_BuiltinMatrixUploads; }

    // ---- compute (ComputeDeviceGLES.cpp, ComputeGLES.h) -------------------------------------
    ComputeGLES& GetCompute();
    BufferMapsGLES& GetBufferMaps() { return m_BufferMaps; }
    ComputeProgramHandle CreateComputeProgram(const uint8_t* code, size_t codeSize, const char* name) override;
    void DestroyComputeProgram(ComputeProgramHandle& program) override;
    void ResolveComputeProgramResources(ComputeProgramHandle program, ComputeShaderKernel& kernel, dynamic_array<ComputeShaderCB>& constantBuffers,
                                        dynamic_array<ComputeShaderParam>& uniforms, bool preResolved) override;
    void CreateComputeConstantBuffers(unsigned int count, const unsigned int* sizes, ConstantBufferHandle* outHandles) override;
    void DestroyComputeConstantBuffers(unsigned int count, ConstantBufferHandle* handles) override;
    void SetComputeUniform(ComputeProgramHandle program, ComputeShaderParam& uniform, size_t size, const void* data) override;
    void UpdateComputeConstantBuffers(unsigned int count, ConstantBufferHandle* handles, unsigned int dirtyMask, size_t dataSize, const uint8_t* data,
                                      const unsigned int* sizes, const unsigned int* offsets, const int* bindPoints) override;
    void UpdateComputeResources(const ComputeShaderResources& resources) override;
    void SetComputeProgram(ComputeProgramHandle program) override;
    void DispatchComputeProgram(ComputeProgramHandle program, unsigned int x, unsigned int y, unsigned int z) override;
    void DispatchComputeProgram(ComputeProgramHandle program, ComputeBufferID argsBuffer, unsigned int argsOffset) override;
    void SetComputeBufferData(GfxBuffer* buffer, const void* data, size_t size, size_t offset) override;
    void GetComputeBufferData(GfxBuffer* buffer, void* destination, size_t size, size_t offset) override;
    void SetComputeBufferCounterValue(ComputeBufferID id, unsigned int value) override;
    void CopyComputeBufferCount(ComputeBufferID source, ComputeBufferID destination, unsigned int offset) override;
    void CopyBuffer(GfxBuffer* source, GfxBuffer* destination) override;
    void SetRandomWriteTargetTexture(int index, TextureID texture) override;
    void SetRandomWriteTargetBuffer(int index, ComputeBufferID buffer) override;
    void ClearRandomWriteTargets() override;
    bool HasActiveRandomWriteTarget() const override;
    // Sparse textures: refused unless the context has them (SparseTexturesGLES.cpp).
    SparseTextureInfo CreateSparseTexture(TextureID texture, int width, int height, GraphicsFormat format, int mipCount) override;

    // Threaded texture creation (GfxDeviceGLESThreadedTextures.cpp): 2D
    // textures made on a shared context by the calling thread, always on a
    // fresh id (the device's records cannot be read off its thread to know
    // whether the id is live), without a copy step (the creating thread
    // fills the texture itself) and without waiting for earlier creations
    // (each creating thread has a context of its own).
    bool CanCreateTexture2DThreaded(TextureID texture, TextureDimension dim, int width, int height, GraphicsFormat format,
                                    ThreadedTextureCreationSettings& settings) override;
    TextureCreateData* CreateTexture2DThreaded(TextureID texture, TextureDimension dim, const uint8_t* data, int dataSize, int width, int height,
                                               GraphicsFormat format, int mipCount, TextureUploadFlags uploadFlags, TextureUsageMode usageMode) override;
    void IntegrateThreadedTexture(TextureCreateData* createData) override;
    // Moves the source's texture record to the destination, then frees the
    // source id.
    void TransferNativeTexture(TextureDimension dim, TextureID destination, TextureID source) override;
    // Null when threaded creation is not offered.
    ThreadedTexturesGLES* GetThreadedTextures() { return m_ThreadedTextures.get(); }
    // A tile's rows are rowPitch bytes apart (0: packed); too few bytes
    // for the tile are refused (logged) before its page is committed.
    void UploadSparseTextureTile(TextureID texture, int tileX, int tileY, int mip, const uint8_t* data, int dataSize, int rowPitch) override;
    // Forgets the sparse record of a texture (DeleteTexture does it).
    void DeleteSparseTexture(TextureID texture);

private:
    struct BuiltinMatrixRecord
    {
        bool present = false;
        const GpuProgramParameters::BuiltinInstanceMatrix* entry = nullptr;
    };
    void UploadBuiltinMatrix(int slot, const Matrix4x4f& matrix);
    // The prepared values and textures of the stages after the vertex stage.
    void ApplyFurtherStages(GlslGpuProgramGLES& program, const GpuProgramParameters** params, const uint8_t* const* paramsBuffers);
    // The draw being sent, to an installed trace (GfxDrawTrace.h).
    void TraceDraw(class GfxDrawTrace& trace);
    // What the current back buffer takes as a memory copy, asked of GL once
    // per back buffer (CopyTextureImageGLES.cpp); null where no copy can be
    // made at all (no context current, below ES 3).
    const GfxFramebufferGLES::CopySource* BackBufferCopyTarget();
    // Binds the kept copy-source framebuffer as the read framebuffer with
    // `texture` attached (reattached only when it changed); whether it is
    // complete.
    bool BindCopySource(const TexturesGLES::Texture& texture);
    // Whether `base` fits the back buffer and the device presents no frame sink.
    bool PresentBaseFits(const PresentBaseImage& base) const;
    // The GL buffer of a compute buffer id, 0 when the id names none.
    uint32_t IndirectArgumentsBuffer(ComputeBufferID id);
    // Marks the buffers one draw read as drawn from this frame.
    void RecordDrawnBuffers(GfxBuffer* indexBuffer, GfxBuffer* const* vertexBuffers, int vertexStreamCount);
    // Whether the stereo hooks around a draw reduce to binding the active
    // eye's stereo constants and one draw: stereo is off, and the stereo
    // state draws through this device's own StereoGLES.
    bool StereoHooksOff();
    // BeforeDrawCall's work with the stereo question already answered.
    void PrepareDraw(bool stereoHooksOff);
    // DrawBufferRanges without the maximum vertex count it does not use.
    void DrawRanges(GfxBuffer* indexBuffer, unsigned int indexStride, GfxBuffer* const* vertexBuffers, const unsigned int* vertexStrides,
                    int vertexStreamCount, const DrawBuffersRange* ranges, int rangeCount, VertexDeclaration* vertexDecl, int instanceMultiplier);
    void BindVertexState(GfxBuffer* const* vertexBuffers, const unsigned int* vertexStrides, int vertexStreamCount, VertexDeclaration* vertexDecl,
                         int baseVertex);

    // What the last BindVertexState set: a repeated draw with the same
    // program inputs, channels, GL buffers, strides and base vertex, while
    // the gateway's vertex state has not changed since, sets nothing.
    struct BoundVertexState
    {
        enum { kMaxStreams = 8 };
        uint32_t generation = 0;
        uint32_t mask = 0;
        int32_t streamCount = -1;
        int32_t baseVertex = 0;
        uint64_t channels[7] = {}; // the 14 four-byte channel records
        const VertexDeclaration* declaration = nullptr; // the declaration they came from (null: none)
        uint32_t buffers[kMaxStreams] = {};
        uint32_t strides[kMaxStreams] = {}; // buffers and strides: the first streamCount are set
    };

    struct ReadSource
    {
        gl::FramebufferHandle framebuffer;
        RenderSurfaceBase* surface = nullptr; // null: the back buffer or a framebuffer bound behind the device
        GraphicsFormat format = kFormatNone;
        int samples = 1;
        int width = 0;
        int height = 0;
    };
    ReadSource CurrentReadSource();
    gl::FramebufferHandle FramebufferOf(RenderSurfaceBase* color, RenderSurfaceBase* depth);
    RenderSurfaceHandle ResolveToTemporary(const ReadSource& source, int width, int height);
    void ReleaseTemporary(RenderSurfaceHandle& temporary);

    void Shutdown();
    // At start-up, on the device thread with its context current.
    void SetUpThreadedTextures();
    // Maps the current context's default set-up to the host's back buffer.
    void SetupDefaultFramebuffer();
    bool ColorSurfaceIsDummy() const;
    bool DepthSurfaceIsDummy() const;

    ApiGLES m_Api;
    GraphicsCaps m_Caps;
    GraphicsCapsGLES m_GlesCaps;
    DeviceStateGLES m_State;
    TexturesGLES m_Textures;
    RenderSurfacesGLES m_Surfaces;
    std::unique_ptr<GfxContextGLES> m_Contexts;
    BufferMapsGLES m_BufferMaps;
    GfxRenderTargetSetup m_ActiveTargets;
    int m_BackBufferWidth = 0;
    int m_BackBufferHeight = 0;
    FrameSink m_FrameSink = nullptr;
    void* m_FrameSinkUser = nullptr;
    PresentBaseReceiver m_PresentBaseReceiver = nullptr;
    void* m_PresentBaseUser = nullptr;
    dynamic_array<uint8_t> m_PresentPixels{kMemGfxDevice};
    BlitQuadGLES m_BlitQuad;
    // BlitTexture's quad: never converts, whatever the host's quad does.
    BlitQuadGLES m_TextureBlitQuad;
    StereoGLES m_Stereo{*this};
    dynamic_array<RenderSurfaceBase*> m_PendingMipGens{kMemGfxDevice};
    dynamic_array<uint8_t> m_ReadbackScratch{kMemGfxDevice};
    // The change's boxes read back for the present (kept: a frame allocates nothing once it has grown).
    dynamic_array<uint8_t> m_PresentChangePixels{kMemGfxDevice};
    GlslGpuProgramGLES* m_ActiveProgram = nullptr;
    const GpuProgramParameters* m_ActiveParams = nullptr;
    // The id each texture unit was last given (for a draw trace).
    TextureID m_UnitTextureIds[ApiGLES::kMaxTextureUnits];
    uint32_t m_ApplyCounter = 0;
    uint32_t m_InstancingValue = 0;
    uint32_t m_BuiltinMatrixUploads = 0;
    Matrix4x4f m_UploadedWorld = Matrix4x4f::identity;
    BoundVertexState m_BoundVertexState;
    BuiltinMatrixRecord m_BuiltinMatrices[GpuProgramParameters::kInstanceMatrixCount];
    VertexDeclarationCacheGLES m_VertexDeclarations;
    std::unique_ptr<ConstantBuffersGLES> m_ConstantBuffers;
    // Where each batch item's instancing chunks sit in the batch's shared
    // buffer (kept between batches so a batch allocates nothing).
    struct BatchChunks
    {
        gles::InstancingChunks plan;
        uint64_t offset = 0;
        bool planned = false;
    };
    dynamic_array<BatchChunks> m_BatchChunks{kMemGfxDevice};
    uint32_t m_MaxInstancesPerBatchDraw = 1024;
    dynamic_array<uint8_t, 4> m_OverrideScratch{kMemGfxDevice};
    int m_Level = 0;
    bool m_OwnsContexts = false;
    bool m_Initialized = false;
    // The device initialised before this one, while both live: the
    // process-wide buffer pool goes only with the last device.
    GfxDeviceGLES* m_OlderDevice = nullptr;
    std::unique_ptr<ComputeGLES> m_Compute;
    std::unique_ptr<ThreadedTexturesGLES> m_ThreadedTextures;
};

// Makes and initialises the device for an OpenGL ES or OpenGL renderer;
// null (logged) when initialisation fails.
GfxDeviceGLES* CreateGLESGfxDevice(GfxDeviceRenderer renderer, GfxDeviceGLES::ContextSource source = GfxDeviceGLES::kMakeContexts);
// Destroys and frees a device CreateGLESGfxDevice made; null is ignored.
void DestroyGLESGfxDevice(GfxDeviceGLES* device);
