#pragma once
// A graphics device for tests: it draws nothing and records every call a
// back end must implement, so tests of meshes, textures, shaders and the
// threaded device can check what reached the device.
//
// - Each call is logged as {operation, normalised arguments, thread}. Device
//   objects (buffers, state objects, surfaces) are named by stable ids in
//   creation order ("buffer#1", "blend#2", "surface#1"); textures by their
//   texture id ("tex#11"); floats print with %g; threads by the order in
//   which they first called the device (0 is the creating thread).
// - Uploaded bytes are kept (textures per id and mip call, buffers in their
//   storage) so tests can read them back.
// - Capabilities are whatever the options say; they are copied into the
//   process's GraphicsCaps when the device is created.
// - Failures can be injected: device creation, surface creation, state
//   validity.
// - Ownership: every call checks that it runs on the thread that owns the
//   device (the creating thread, or the one named by UpdateDeviceThreadID);
//   a call from another thread is counted and logged as an error.
// - Readback is deterministic: pixels are the colour of the last full-colour
//   Clear, or the pattern (x, y, 0x80, 0xFF) before any clear.
//
// Install it with ScopedRecordingGfxDeviceFactory (the real-device factory
// for a renderer, OpenGL ES 3 by default) and start graphics as the engine
// does (InitializeGfxDevice), or use ScopedRecordingGfxDevice, which does
// both and shuts graphics down at the end of the scope.
//
// Threads: a device is driven by its owner thread; the call log is guarded
// by a mutex so a test may read it from any thread after joining.
#include "Runtime/GfxDevice/AsyncReadbackTypes.h"
#include "Runtime/GfxDevice/DeviceStates.h"
#include "Runtime/GfxDevice/GfxBuffer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/RenderSurface.h"
#include "Runtime/Threads/CurrentThread.h"

#include <cstdint>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct RecordedGfxCall
{
    std::string operation;
    std::string arguments;
    int thread = 0;

    std::string ToString() const { return operation + "(" + arguments + ")"; }
};

struct RecordingGfxDeviceOptions
{
    GfxDeviceRenderer renderer = kGfxRendererOpenGLES3x;
    GraphicsCaps caps;
    // Injected failures.
    bool failDeviceCreation = false;
    bool failColorSurfaceCreation = false;
    bool failDepthSurfaceCreation = false;
    bool validState = true;
    // Whether the device claims to be threadable (driven by a render worker).
    bool threadable = true;
    // Threaded texture creation (RecordingGfxDeviceThreadedTextures.cpp):
    // whether CanCreateTexture2DThreaded answers yes for 2D textures and with
    // which settings, and whether CreateTexture2DThreaded refuses.
    bool threadedTextureCreation = false;
    ThreadedTextureCreationSettings threadedCreationSettings;
    bool failThreadedCreation = false;
};

// A buffer of the recording device: its bytes live in `storage`.
class RecordingGfxBuffer : public GfxBuffer
{
public:
    RecordingGfxBuffer(const GfxBufferDesc& desc, int id);

    int GetID() const { return m_ID; }
    std::vector<uint8_t>& GetStorage() { return m_Storage; }
    const std::vector<uint8_t>& GetStorage() const { return m_Storage; }
    bool IsInitialized() const { return m_Initialized; }
    void SetInitialized() { m_Initialized = true; }

private:
    int m_ID;
    std::vector<uint8_t> m_Storage;
    bool m_Initialized = false;
};

// One texture upload as the device received it.
struct RecordedTextureUpload
{
    std::string operation;
    TextureDimension dimension = kTexDimNone;
    int width = 0;
    int height = 0;
    int depth = 0;
    int mipCount = 0;
    int mipLevel = 0;
    int x = 0;
    int y = 0;
    int32_t format = 0;
    std::vector<uint8_t> bytes;
};

class RecordingGfxDevice : public GfxThreadableDevice
{
public:
    explicit RecordingGfxDevice(const RecordingGfxDeviceOptions& options);
    ~RecordingGfxDevice() override;

    // ---- what the tests read --------------------------------------------------------
    std::vector<RecordedGfxCall> GetCalls() const;
    // The calls as "Operation(arguments)" lines.
    std::vector<std::string> GetCallStrings() const;
    // Only the calls of one operation.
    std::vector<RecordedGfxCall> GetCalls(const std::string& operation) const;
    size_t CountCalls(const std::string& operation) const;
    void ClearCalls();
    // While off, calls are still checked for their thread and counted, but
    // neither logged nor described (no argument text is built), so that the
    // device makes no allocation of its own per call and a test can count
    // the engine's. On at creation. Owning thread.
    void SetCallLogging(bool on) { m_CallLogging = on; }
    // Calls made while logging was off.
    size_t GetUnloggedCallCount() const { return m_UnloggedCalls.load(std::memory_order_relaxed); }

    // Calls made off the owning thread.
    int GetOwnershipViolations() const;
    // Every upload into the texture, oldest first; empty when none.
    std::vector<RecordedTextureUpload> GetTextureUploads(TextureID texture) const;
    bool HasTexture(TextureID texture) const;
    size_t GetLiveBufferCount() const;
    size_t GetLiveSurfaceCount() const;
    ColorRGBAf GetLastClearColor() const { return m_LastClearColor; }

    // Failures and validity may change while the device lives.
    void SetFailColorSurfaceCreation(bool fail) { m_Options.failColorSurfaceCreation = fail; }
    void SetFailDepthSurfaceCreation(bool fail) { m_Options.failDepthSurfaceCreation = fail; }
    void SetValidState(bool valid) { m_Options.validState = valid; }

    // ---- the back-end operations -------------------------------------------------------
    void Clear(GfxClearFlags clearFlags, const ColorRGBAf& color, float depth, uint32_t stencil) override;
    DeviceBlendState* CreateBlendState(const GfxBlendState& state) override;
    DeviceDepthState* CreateDepthState(const GfxDepthState& state) override;
    DeviceStencilState* CreateStencilState(const GfxStencilState& state) override;
    DeviceRasterState* CreateRasterState(const GfxRasterState& state) override;
    void SetBlendState(const DeviceBlendState* state) override;
    void SetRasterState(const DeviceRasterState* state) override;
    void SetDepthState(const DeviceDepthState* state) override;
    void SetStencilState(const DeviceStencilState* state, int stencilRef) override;
    void SetSRGBWrite(bool enable) override;
    bool GetSRGBWrite() override;
    void SetUserBackfaceMode(bool enable) override;
    void SetForceCullMode(CullMode mode) override;
    void SetWireframe(bool wire) override;
    bool GetWireframe() const override;
    void SetBackfaceMode(bool backface) override;
    void SetViewport(const RectInt& rect) override;
    RectInt GetViewport() const override;
    void SetScissorRect(const RectInt& rect) override;
    void DisableScissor() override;
    bool IsScissorEnabled() const override;
    RectInt GetScissorRect() const override;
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
    void UploadTexture2D(TextureID texture, TextureDimension dim, const uint8_t* data, int dataSize, int width, int height, GraphicsFormat format, int mipCount,
                         TextureUploadFlags uploadFlags, TextureUsageMode usageMode) override;
    void UploadTextureSubData2D(TextureID texture, const uint8_t* data, int dataSize, int mipLevel, int x, int y, int width, int height, GraphicsFormat format,
                                TextureUploadFlags uploadFlags) override;
    void UploadTextureCube(TextureID texture, const uint8_t* data, int dataSize, int faceDataSize, int size, GraphicsFormat format, int mipCount,
                           TextureUploadFlags uploadFlags) override;
    void UploadTexture3D(TextureID texture, const uint8_t* data, int dataSize, int width, int height, int depth, GraphicsFormat format, int mipCount,
                         TextureUploadFlags uploadFlags) override;
    void DeleteTexture(TextureID texture) override;
    void UploadTexture2DArray(TextureID texture, const uint8_t* data, size_t elementSize, int width, int height, int depth, GraphicsFormat format,
                              int mipCount, TextureUploadFlags uploadFlags) override;
    void UploadTextureCubeArray(TextureID texture, const uint8_t* data, size_t faceDataSize, int width, int count, GraphicsFormat format, int mipCount,
                                TextureUploadFlags uploadFlags) override;
    int GetPresentMode() override;
    void BeginFrame() override;
    void EndFrame() override;
    void PresentFrame() override;
    bool IsValidState() override;
    void FinishRendering() override;
    bool CaptureScreenshot(int left, int bottom, int width, int height, uint8_t* rgba32) override;
    bool ReadbackImage(ImageReference& image, int left, int bottom, int width, int height, int destX, int destY) override;
    void GrabIntoRenderTexture(RenderSurfaceHandle color, RenderSurfaceHandle depth, int x, int y, int width, int height) override;
    void BeforeDrawCall() override;
    void SetRenderTargetsImpl(const GfxRenderTargetSetup& setup) override;
    // Recorded when the device is not threadable; a threadable device logs
    // the misuse as every threadable device does.
    void SetShadersMainThread(const SubPrograms& programs, const ShaderPropertySheet* localProperties, const ShaderPropertySheet* globalProperties) override;
    void SetShadersThreadable(GpuProgram** programs, const GpuProgramParameters** params, const uint8_t* const* paramsBuffers) override;

    // Ownership follows the worker hand-over.
    void UpdateDeviceThreadID(unsigned long long threadID) override;
    void AcquireThreadOwnership() override;
    void ReleaseThreadOwnership() override;
    void DrawBuffers(GfxBuffer* indexBuf, unsigned int indexStride, GfxBuffer* const* vertexBufs, const unsigned int* vertexStrides, int vertexStreamCount,
                     const DrawBuffersRange* drawRanges, int drawRangeCount, VertexDeclaration* vertexDecl) override;
    void DrawNullGeometry(GfxPrimitiveType topology, int vertexCount, int instanceCount) override;
    // Recorded with their arguments; the counters are the caller's.
    void DrawIndexedNullGeometry(GfxPrimitiveType topology, GfxBuffer* indexBuffer, int indexCount, int instanceCount, int baseVertex) override;
    void DrawNullGeometryIndirect(GfxPrimitiveType topology, ComputeBufferID argsBuffer, unsigned int argsOffset) override;
    void DrawIndexedNullGeometryIndirect(GfxPrimitiveType topology, GfxBuffer* indexBuffer, ComputeBufferID argsBuffer, unsigned int argsOffset) override;

    // Copies are recorded with their arguments; nothing is copied.
    // Recorded as "BlitTexture(tex#N)"; always draws.
    bool BlitTexture(TextureID source) override;
    void CopyTexture(TextureID source, TextureID destination) override;
    void CopyTexture(TextureID source, int sourceElement, int sourceMip, int sourceMipCount, TextureID destination, int destinationElement, int destinationMip,
                     int destinationMipCount) override;
    void CopyTexture(TextureID source, int sourceElement, int sourceMip, int sourceMipCount, int sourceX, int sourceY, int sourceZ, int width, int height,
                     int depth, TextureID destination, int destinationElement, int destinationMip, int destinationMipCount, int destinationX, int destinationY,
                     int destinationZ) override;
    // Readbacks stay in progress until an update that waits, or any update
    // once SetCompleteReadbacksWhenPolled(true); completing one writes the
    // pattern uint8_t(i * 7 + 1) into its destination.
    GfxAsyncReadbackData* CreateAsyncReadbackData() override;
    void DeleteAsyncReadbackData(GfxAsyncReadbackData* data) override;
    void RequestAsyncReadbackData(GfxAsyncReadbackData* data, const GfxAsyncReadbackRequestDesc& desc) override;
    void UpdateAsyncReadbackData(GfxAsyncReadbackData* data, bool wait) override;
    void SetCompleteReadbacksWhenPolled(bool complete) { m_CompleteReadbacksWhenPolled = complete; }
    int GetLiveReadbackCount() const { return m_LiveReadbacks; }
    // GPU fences: a fence counts as passed once marked; released ones are counted.
    bool HasGPUFencePassedImpl(void* fence) const override;
    void ReleaseGPUFenceImpl(void* fence) const override;
    void SetGPUFencePassed(void* fence, bool passed);
    int GetReleasedGPUFenceCount() const { return m_ReleasedFences; }

    // The device the test factory made last (null when none lives).
    static RecordingGfxDevice* GetLastCreated();

    // ---- threaded texture creation (RecordingGfxDeviceThreadedTextures.cpp) -----------------
    // Creation and the copy run off the owning thread (recorded with their
    // thread); the rest on it. A created texture's bytes become an upload
    // named "CreateTexture2DThreaded" of its handle when it is integrated.
    bool CanCreateTexture2DThreaded(TextureID texture, TextureDimension dim, int width, int height, GraphicsFormat format,
                                    ThreadedTextureCreationSettings& settings) override;
    TextureCreateData* CreateTexture2DThreaded(TextureID texture, TextureDimension dim, const uint8_t* data, int dataSize, int width, int height,
                                               GraphicsFormat format, int mipCount, TextureUploadFlags uploadFlags, TextureUsageMode usageMode) override;
    bool AcquireTexture2DUploadMemory(TextureCreateData& createData, TextureUploadMemory*& memory) override;
    void CopyToTextureMemory2DThreaded(TextureCreateData* createData, TextureUploadMemory& memory) override;
    void ReleaseTexture2DUploadMemory(TextureUploadMemory*& memory) override;
    void IntegrateThreadedTexture(TextureCreateData* createData) override;
    // Swaps the recorded uploads with the native textures, then does what
    // every device does (the source's texture deleted, its id freed).
    void TransferNativeTexture(TextureDimension dim, TextureID destination, TextureID source) override;
    void SetFailThreadedCreation(bool fail) { m_Options.failThreadedCreation = fail; }
    // Creation records and upload memories handed out and not taken back.
    int GetLiveThreadedCreations() const { return m_LiveThreadedCreations.load(); }
    int GetLiveUploadMemories() const { return m_LiveUploadMemories.load(); }

private:
    // Records without the ownership check (calls made off the owning thread
    // by design).
    void RecordOffThread(const char* operation, const std::string& arguments) const;
    void Record(const char* operation, const std::string& arguments) const;
    // Record's stand-in while logging is off.
    void CountUnlogged(const char* operation) const;
    void CheckOwner(const char* operation) const;
    std::string NameOf(const GfxBuffer* buffer) const;
    std::string NameOf(const RenderSurfaceBase* surface) const;
    std::string NameOfState(const void* state) const;
    int ThreadIndex() const;
    // Keeps the upload with a copy of its bytes (none when data is null or empty).
    void StoreUpload(TextureID texture, RecordedTextureUpload upload, const uint8_t* data, int dataSize);
    void FillReadback(int left, int bottom, int width, int height, uint8_t* rgba32) const;

    RecordingGfxDeviceOptions m_Options;
    mutable std::mutex m_LogMutex;
    mutable std::vector<RecordedGfxCall> m_Calls;
    mutable std::vector<ThreadId> m_Threads;
    mutable int m_OwnershipViolations = 0;
    bool m_CallLogging = true;
    mutable std::atomic<size_t> m_UnloggedCalls{0};
    ThreadId m_Owner;

    int m_NextObjectID = 1;
    std::map<const void*, std::string> m_StateNames;
    std::vector<std::unique_ptr<DeviceBlendState>> m_BlendStates;
    std::vector<std::unique_ptr<DeviceDepthState>> m_DepthStates;
    std::vector<std::unique_ptr<DeviceStencilState>> m_StencilStates;
    std::vector<std::unique_ptr<DeviceRasterState>> m_RasterStates;
    std::map<const GfxBuffer*, int> m_Buffers;
    std::map<const RenderSurfaceBase*, int> m_Surfaces;
    std::map<uint32_t, std::vector<RecordedTextureUpload>> m_Textures;

    RectInt m_Viewport{ 0, 0, 0, 0 };
    RectInt m_Scissor{ 0, 0, 0, 0 };
    bool m_ScissorEnabled = false;
    bool m_SRGBWrite = false;
    bool m_Wireframe = false;
    bool m_HasClearColor = false;
    ColorRGBAf m_LastClearColor{ 0, 0, 0, 0 };
    GfxRenderTargetSetup* m_ActiveTargets;
    bool m_CompleteReadbacksWhenPolled = false;
    int m_LiveReadbacks = 0;
    std::map<const void*, bool> m_PassedFences;
    mutable int m_ReleasedFences = 0;
    std::atomic<int> m_LiveThreadedCreations{ 0 };
    std::atomic<int> m_LiveUploadMemories{ 0 };
};

// Registers the recording device as the real-device factory of a renderer
// for the scope; restores the previous factory afterwards. Devices it makes
// use a copy of the options. Or registers a factory of the test's own (one
// making a subclass of the recording device, say); GetCreateCount then
// counts nothing.
class ScopedRecordingGfxDeviceFactory
{
public:
    explicit ScopedRecordingGfxDeviceFactory(const RecordingGfxDeviceOptions& options = RecordingGfxDeviceOptions());
    ScopedRecordingGfxDeviceFactory(RealGfxDeviceFactory factory, GfxDeviceRenderer renderer);
    ~ScopedRecordingGfxDeviceFactory();
    ScopedRecordingGfxDeviceFactory(const ScopedRecordingGfxDeviceFactory&) = delete;
    ScopedRecordingGfxDeviceFactory& operator=(const ScopedRecordingGfxDeviceFactory&) = delete;

    // How many devices the factory was asked for.
    int GetCreateCount() const;

private:
    GfxDeviceRenderer m_Renderer;
    RealGfxDeviceFactory m_Previous;
};

// Installs the factory and starts graphics (InitializeGfxDevice) for the
// scope; DestroyGfxDevice and the previous threading mode at the end. The
// factory is the recording device's, or one of the test's own for the
// OpenGL ES 3 renderer.
class ScopedRecordingGfxDevice
{
public:
    explicit ScopedRecordingGfxDevice(const RecordingGfxDeviceOptions& options = RecordingGfxDeviceOptions());
    explicit ScopedRecordingGfxDevice(RealGfxDeviceFactory factory);
    ~ScopedRecordingGfxDevice();
    ScopedRecordingGfxDevice(const ScopedRecordingGfxDevice&) = delete;
    ScopedRecordingGfxDevice& operator=(const ScopedRecordingGfxDevice&) = delete;

    // The main device (null when creation failed).
    GfxDevice* GetDevice() const { return m_Device; }
    // The recording device itself (the real device).
    RecordingGfxDevice* GetRecordingDevice() const { return RecordingGfxDevice::GetLastCreated(); }

private:
    ScopedRecordingGfxDeviceFactory m_Factory;
    GfxThreadingMode m_PreviousMode;
    GfxDevice* m_Device;
};
