#pragma once
// RenderingCommandBuffer: a recorded list of rendering commands (draws,
// compute dispatches, render-target changes, blits, copies, clears,
// temporary render textures, global shader values, plug-in callbacks,
// fences, readbacks) replayed at a fixed point of a camera's or a light's
// render (RenderEventsContext.h). The commands live in one flat byte stream
// (RenderingCommandStream.h); objects are referred to by small indices into
// the buffer's arrays, resolved once per replay into a
// RenderingCommandBufferState.
//
// Ownership: a buffer is reference counted (atomic) and starts at 1; the
// holder that drops the count to 0 destroys and frees it. The buffer holds a
// reference on each property sheet, fence and material data it lists; a
// copy takes its own references. A replay state lives for one
// ExecuteCommandBuffer call: PrepareState makes it, CleanupState returns
// its own temporary render textures to the pool, drops its material-data
// references and frees it. Render nodes PrepareState adds stay in the
// caller's queue (raw mesh nodes carry their clean-up callback).
//
// Streams are checked before use: a stream whose commands run past its end
// is refused whole with an error (nothing is replayed), an unknown id ends
// the replay where it stands, and every index a command carries is checked
// against its array (an index out of range resolves to nothing).
//
// Threads: recording, preparation and replay run on the thread that renders
// (the main thread); only the reference counts are atomic, because buffers
// and property sheets are shared with the script side. The writer is
// RenderingCommandBufferWriter.h; installing the buffer as the render
// events' command-buffer services is InstallRenderingCommandBufferServices.
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Containers/CoreString.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Mono/ScriptingGCHandle.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <atomic>
#include <cstdint>
#include <utility>

class Material;
class Mesh;
class Renderer;
class RenderNodeQueue;
class RenderTexture;
class Shader;
class ShaderPropertySheet;
class SharedMaterialData;
class Texture;
struct GPUFenceInternals;
struct ShaderPassContext;

// A renderer or a mesh that draw commands refer to.
struct NodeResolveInfo
{
    enum Flags : uint8_t
    {
        kInstancedMeshDraw = 1,
    };
    PPtr<Renderer> renderer;
    PPtr<Mesh> mesh;
    int32_t materialIndex = -1;
    uint8_t flags = 0;
};

// An entry of a buffer's native-object table (RenderingCommandStream.h).
struct RenderCommandNativeObject
{
    uint8_t kind = 0;
    void* pointer = nullptr;
};

// The pairs of temporary render textures a replay made.
typedef dynamic_array<std::pair<ZezadoDad::FastPropertyName, RenderTexture*> > TemporaryRTArray;

class RenderingCommandBuffer;

// The per-replay state: the buffer's object references resolved.
struct RenderingCommandBufferState
{
    static constexpr int kBuiltinSlotCount = 20;

    explicit RenderingCommandBufferState(const RenderingCommandBuffer& owner);
    RenderingCommandBufferState(const RenderingCommandBufferState&) = delete;
    RenderingCommandBufferState& operator=(const RenderingCommandBufferState&) = delete;

    // The render texture a reference (array index, built-in type, name)
    // stands for; `fromTextures` reads the index in the textures instead of
    // the render textures. False (with the warning or error of the case)
    // when it cannot be found; `out` then holds null or the array entry.
    bool GetAndCheckRT(int32_t index, int32_t type, int32_t name, const char* label, Texture*& out, bool fromTextures = false) const;
    bool GetAndCheckRT(int32_t index, int32_t type, int32_t name, const char* label, RenderTexture*& out) const;
    // The first pair of that name in the list in use; null when none (and
    // an error on an unprepared state).
    const std::pair<ZezadoDad::FastPropertyName, RenderTexture*>* FindTempRTPair(ZezadoDad::FastPropertyName name) const;
    // A plug-in blit's texture: the object of the instance id when non-zero,
    // else type and name resolved as above. Null on failure.
    RenderTexture* RetrieveRenderTexture(int32_t type, int32_t name, int32_t instanceID, const char* label) const;

    // Entries out of range give null.
    RenderTexture* GetRenderTexture(int32_t index) const;
    Texture* GetTexture(int32_t index) const;

    const RenderingCommandBuffer* owner;
    bool prepared = false;
    TemporaryRTArray* tempRTs = nullptr;
    TemporaryRTArray ownTempRTs;
    RenderTexture* builtins[kBuiltinSlotCount] = {};
    dynamic_array<RenderTexture*> renderTextures;
    dynamic_array<Texture*> textures;
    dynamic_array<Material*> materials;
    dynamic_array<Shader*> shaders;
    dynamic_array<SharedMaterialData*> materialData;
    dynamic_array<uint32_t> nodeIndices;
};

class RenderingCommandBuffer
{
public:
    static constexpr uint32_t kUnresolvedNode = 0xFFFFFFFFu;
    enum ExecutionFlags : uint32_t
    {
        kExecutionFlagAsyncCompute = 2,
    };
    // ExecuteCommandBufferWithState flag: keep the device state the buffer
    // left.
    enum ExecuteFlags : uint32_t
    {
        kExecuteNoRestore = 1,
    };

    explicit RenderingCommandBuffer(MemLabelId label);
    // The copy of an event table (see the source for what is copied).
    RenderingCommandBuffer(MemLabelId label, const RenderingCommandBuffer& source);
    ~RenderingCommandBuffer();
    RenderingCommandBuffer(const RenderingCommandBuffer&) = delete;
    RenderingCommandBuffer& operator=(const RenderingCommandBuffer&) = delete;

    static RenderingCommandBuffer* Create(MemLabelId label);
    static RenderingCommandBuffer* CreateCopy(MemLabelId label, const RenderingCommandBuffer& source);
    void AddRef() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // The last release destroys and frees the buffer.
    void Release();
    int GetRefCount() const { return m_RefCount.load(std::memory_order_acquire); }

    // Empties the stream and every array, drops the references it held and
    // clears the execution flags.
    void ClearCommands();
    void ReleaseFences();
    void ReleaseAsyncReadbackScriptingCallbacks();

    bool RequiresStereoTarget() const { return m_StereoTarget; }
    void SetRequiresStereoTarget(bool stereo) { m_StereoTarget = stereo; }
    const core::string& GetName() const { return m_Name; }
    void SetName(const char* name) { m_Name = name != nullptr ? name : ""; }
    uint32_t GetExecutionFlags() const { return m_ExecutionFlags; }
    void SetExecutionFlags(uint32_t flags) { m_ExecutionFlags = flags; }
    ComputeQueueType GetQueueType() const { return m_QueueType; }
    void SetQueueType(ComputeQueueType type) { m_QueueType = type; }
    bool WasCleared() const { return m_Cleared; }
    MemLabelId GetMemoryLabel() const { return m_Label; }

    // ---- replay ------------------------------------------------------------------------
    // PrepareState, ExecuteCommandBufferWithState, CleanupState.
    void ExecuteCommandBuffer(ShaderPassContext& passContext, RenderNodeQueue* nodes, uint32_t flags, TemporaryRTArray* tempRTs,
                              ComputeQueueType queueType, RenderTexture* texture);
    // `nodes` may be null when the buffer has no node resolve infos.
    RenderingCommandBufferState* PrepareState(RenderNodeQueue* nodes, TemporaryRTArray* tempRTs, RenderTexture* texture) const;
    // The replay (RenderingCommandBufferReplay.cpp).
    void ExecuteCommandBufferWithState(ShaderPassContext& passContext, RenderNodeQueue* nodes, RenderingCommandBufferState& state, uint32_t flags,
                                       ComputeQueueType queueType) const;
    static void CleanupState(RenderingCommandBufferState* state);
    // Returns every texture of the list to the temporary pool and empties it.
    static void CleanupTemporaryRTArray(TemporaryRTArray& list);

    // ---- what the writer fills -------------------------------------------------------------
    dynamic_array<uint8_t, 8>& GetStream() { return m_Stream; }
    const dynamic_array<uint8_t, 8>& GetStream() const { return m_Stream; }
    const dynamic_array<ShaderPropertySheet*>& GetPropertySheets() const { return m_PropertySheets; }
    const dynamic_array<NodeResolveInfo>& GetNodeResolveInfos() const { return m_NodeResolveInfos; }
    const dynamic_array<PPtr<Texture> >& GetTextures() const { return m_Textures; }
    const dynamic_array<PPtr<Material> >& GetMaterials() const { return m_Materials; }
    const dynamic_array<PPtr<RenderTexture> >& GetRenderTextures() const { return m_RenderTextures; }
    const dynamic_array<GPUFenceInternals*>& GetFences() const { return m_Fences; }
    const dynamic_array<RenderCommandNativeObject>& GetNativeObjects() const { return m_NativeObjects; }

    // Each returns the new entry's index; the sheet and the fence gain a
    // reference held by the buffer.
    int32_t AddPropertySheet(ShaderPropertySheet* sheet);
    int32_t AddNodeResolveInfo(const NodeResolveInfo& info);
    int32_t AddTexture(Texture* texture);
    int32_t AddMaterial(Material* material);
    int32_t AddRenderTexture(RenderTexture* texture);
    int32_t AddFence(GPUFenceInternals* fence);
    int32_t AddNativeObject(uint8_t kind, void* pointer);
    int32_t AddReadbackCallback(ScriptingObjectPtr callback);

    // The native object of that index when it is of that kind; else null.
    void* GetNativeObject(uint64_t index, uint8_t kind) const;
    GPUFenceInternals* GetFence(uint64_t index) const { return index < m_Fences.size() ? m_Fences[size_t(index)] : nullptr; }
    const ShaderPropertySheet* GetPropertySheet(int32_t index) const;

private:
    MemLabelId m_Label;
    std::atomic<int32_t> m_RefCount{1};
    dynamic_array<uint8_t, 8> m_Stream;
    dynamic_array<ShaderPropertySheet*> m_PropertySheets;
    dynamic_array<NodeResolveInfo> m_NodeResolveInfos;
    dynamic_array<PPtr<Texture> > m_Textures;
    dynamic_array<PPtr<Material> > m_Materials;
    dynamic_array<PPtr<RenderTexture> > m_RenderTextures;
    bool m_Cleared = false;
    core::string m_Name;
    dynamic_array<GPUFenceInternals*> m_Fences;
    dynamic_array<ScriptingGCHandle> m_ReadbackCallbacks;
    ComputeQueueType m_QueueType = kComputeQueueTypeGraphics;
    uint32_t m_ExecutionFlags = 0;
    bool m_StereoTarget = false;
    dynamic_array<RenderCommandNativeObject> m_NativeObjects;
};

// Makes the render events (RenderEventsContext.h) use real command buffers.
// The runtime's start-up installs them; tests that install stand-ins put
// these back with it.
void InstallRenderingCommandBufferServices();
