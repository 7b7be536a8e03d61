/*
 * Collects rendering commands together with the objects they refer to, then turns those references
 * into live pointers for a run. The Add methods append to side arrays and hand back the index, so
 * those indices hold until ClearCommands empties the arrays. A run goes through PrepareState,
 * ExecuteCommandBufferWithState and CleanupState in that order: the first resolves objects and
 * fills render nodes into a state, the second replays against it, the third gives back what it
 * acquired. The state points back at its buffer, so the buffer has to outlive it. Other engine
 * code reaches the buffer through a table of callbacks installed at runtime initialization.
 */
#include "Runtime/Camera/CommandBuffer/RenderingCommandBuffer.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderEventsContext.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderLoops/LightProbeSampling.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Graphics/GPUFencePool.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/MeshRenderer.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderNode.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/SphericalHarmonicsL2.h"
#include "Runtime/Pools/PageAllocator.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/SharedMaterialData.h"

#include <new>

namespace
{
    constexpr MemLabelId kStateLabel = kMemTempAlloc;

    // Resolves the references slot by slot, so index i in the output matches index i in the input.
    // A reference whose object no longer exists yields null but keeps its place, which is why
    // later code tests entries for null.
    template<class T>
    void ResolveAll(const dynamic_array<PPtr<T> >& references, dynamic_array<T*>& out)
    {
        // Leaving the memory uninitialized is fine here because the loop writes every slot.
        out.resize_uninitialized(references.size());
        for (size_t i = 0; i < references.size(); ++i)
            out[i] = references[i];
    }
}

// ---- the buffer ---------------------------------------------------------------------------

RenderingCommandBuffer::RenderingCommandBuffer(MemLabelId label)
    : m_Label(label), m_Stream(label), m_PropertySheets(label), m_NodeResolveInfos(label), m_Textures(label), m_Materials(label),
      m_RenderTextures(label), m_Fences(label), m_ReadbackCallbacks(label), m_NativeObjects(label)
{
}

// Copies array by array in the source's order, null entries included, so that an index handed out
// by the source means the same thing in the copy. Counted objects go through the Add methods,
// which take a reference for the copy; a plain assign would leave both buffers releasing the same
// one.
RenderingCommandBuffer::RenderingCommandBuffer(MemLabelId label, const RenderingCommandBuffer& source) : RenderingCommandBuffer(label)
{
    m_Stream.assign(source.m_Stream.begin(), source.m_Stream.end());
    for (ShaderPropertySheet* sheet : source.m_PropertySheets)
        AddPropertySheet(sheet);
    m_NodeResolveInfos.assign(source.m_NodeResolveInfos.begin(), source.m_NodeResolveInfos.end());
    m_Textures.assign(source.m_Textures.begin(), source.m_Textures.end());
    m_Materials.assign(source.m_Materials.begin(), source.m_Materials.end());
    m_RenderTextures.assign(source.m_RenderTextures.begin(), source.m_RenderTextures.end());
    m_Cleared = source.m_Cleared;
    m_Name = source.m_Name;
    for (GPUFenceInternals* fence : source.m_Fences)
        AddFence(fence);
    for (const ScriptingGCHandle& handle : source.m_ReadbackCallbacks)
    {
        // The empty handle is pushed first and acquired in place. The copy gets its own strong
        // handle to the callback, because each buffer releases its handles in
        // ReleaseAsyncReadbackScriptingCallbacks and a shared one would be released twice.
        m_ReadbackCallbacks.push_back(ScriptingGCHandle());
        m_ReadbackCallbacks.back().Acquire(handle.Resolve(), GCHANDLE_STRONG);
    }
    // Kind and pointer are copied as they are; no reference is taken on the native objects, and
    // ClearCommands releases none.
    m_NativeObjects.assign(source.m_NativeObjects.begin(), source.m_NativeObjects.end());
    m_ExecutionFlags = source.m_ExecutionFlags;
    // A copy runs on the graphics queue and asks for no stereo target until
    // its owner says otherwise.
    m_QueueType = kComputeQueueTypeGraphics;
    m_StereoTarget = false;
}

// Going through ClearCommands drops the references on sheets, fences and callbacks, which the
// arrays of raw pointers would not do by themselves.
RenderingCommandBuffer::~RenderingCommandBuffer()
{
    ClearCommands();
}

RenderingCommandBuffer* RenderingCommandBuffer::Create(MemLabelId label)
{
    return ZELTO_NEW(RenderingCommandBuffer, label)(label);
}

RenderingCommandBuffer* RenderingCommandBuffer::CreateCopy(MemLabelId label, const RenderingCommandBuffer& source)
{
    return ZELTO_NEW(RenderingCommandBuffer, label)(label, source);
}

// Drops one reference and deletes the buffer when the count was 1 before the subtraction. With two
// holders, the first call sees 2 and returns, the second sees 1 and deletes. The acquire-release
// order makes writes by other holders visible to the thread that runs the destructor.
void RenderingCommandBuffer::Release()
{
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    RenderingCommandBuffer* self = this;
    // The label is read into a local because the member goes away with the object being deleted.
    const MemLabelId label = m_Label;
    ZELTO_DELETE(self, label);
}

// Empties the stream and the side arrays together, since the indices returned by the Add methods
// mean nothing once the arrays are gone. Name, queue type and stereo setting survive, so the
// buffer can be recorded again under the same identity.
void RenderingCommandBuffer::ClearCommands()
{
    m_Stream.clear();
    m_NodeResolveInfos.clear();
    for (ShaderPropertySheet* sheet : m_PropertySheets)
        if (sheet != nullptr)
            sheet->Release();
    m_PropertySheets.clear();
    m_Textures.clear();
    m_Materials.clear();
    m_RenderTextures.clear();
    m_NativeObjects.clear();
    m_ExecutionFlags = 0;
    ReleaseFences();
    ReleaseAsyncReadbackScriptingCallbacks();
    m_Cleared = true;
}

// Gives back the references taken by AddFence. Clearing the array afterwards keeps a second call
// from releasing them again.
void RenderingCommandBuffer::ReleaseFences()
{
    for (GPUFenceInternals* fence : m_Fences)
        if (fence != nullptr)
            fence->Release();
    m_Fences.clear();
}

void RenderingCommandBuffer::ReleaseAsyncReadbackScriptingCallbacks()
{
    for (ScriptingGCHandle& handle : m_ReadbackCallbacks)
        handle.ReleaseAndClear();
    m_ReadbackCallbacks.clear();
}

// Takes a reference that ClearCommands gives back. A null sheet still occupies a slot, so the
// returned index is valid and GetPropertySheet answers null for it.
int32_t RenderingCommandBuffer::AddPropertySheet(ShaderPropertySheet* sheet)
{
    if (sheet != nullptr)
        sheet->AddRef();
    m_PropertySheets.push_back(sheet);
    return int32_t(m_PropertySheets.size() - 1);
}

int32_t RenderingCommandBuffer::AddNodeResolveInfo(const NodeResolveInfo& info)
{
    m_NodeResolveInfos.push_back(info);
    return int32_t(m_NodeResolveInfos.size() - 1);
}

int32_t RenderingCommandBuffer::AddTexture(Texture* texture)
{
    m_Textures.push_back(PPtr<Texture>(texture));
    return int32_t(m_Textures.size() - 1);
}

int32_t RenderingCommandBuffer::AddMaterial(Material* material)
{
    m_Materials.push_back(PPtr<Material>(material));
    return int32_t(m_Materials.size() - 1);
}

int32_t RenderingCommandBuffer::AddRenderTexture(RenderTexture* texture)
{
    m_RenderTextures.push_back(PPtr<RenderTexture>(texture));
    return int32_t(m_RenderTextures.size() - 1);
}

int32_t RenderingCommandBuffer::AddFence(GPUFenceInternals* fence)
{
    // Relaxed order is enough for the increment, as the caller must already be keeping the fence
    // alive while it is added.
    if (fence != nullptr)
        fence->referenceCount.fetch_add(1, std::memory_order_relaxed);
    m_Fences.push_back(fence);
    return int32_t(m_Fences.size() - 1);
}

int32_t RenderingCommandBuffer::AddNativeObject(uint8_t kind, void* pointer)
{
    RenderCommandNativeObject entry;
    entry.kind = kind;
    entry.pointer = pointer;
    m_NativeObjects.push_back(entry);
    return int32_t(m_NativeObjects.size() - 1);
}

int32_t RenderingCommandBuffer::AddReadbackCallback(ScriptingObjectPtr callback)
{
    m_ReadbackCallbacks.push_back(ScriptingGCHandle());
    m_ReadbackCallbacks.back().Acquire(callback, GCHANDLE_STRONG);
    return int32_t(m_ReadbackCallbacks.size() - 1);
}

// Returns null unless the index is in range and the entry was stored with the same kind, so a
// pointer is not handed out as another type. The index is unsigned, so a negative value converted
// to it becomes huge and fails the range test.
void* RenderingCommandBuffer::GetNativeObject(uint64_t index, uint8_t kind) const
{
    if (index >= m_NativeObjects.size() || m_NativeObjects[size_t(index)].kind != kind)
        return nullptr;
    return m_NativeObjects[size_t(index)].pointer;
}

const ShaderPropertySheet* RenderingCommandBuffer::GetPropertySheet(int32_t index) const
{
    return index >= 0 && size_t(index) < m_PropertySheets.size() ? m_PropertySheets[size_t(index)] : nullptr;
}

// ---- the replay state -------------------------------------------------------------------

RenderingCommandBufferState::RenderingCommandBufferState(const RenderingCommandBuffer& buffer)
    : owner(&buffer), ownTempRTs(kStateLabel), renderTextures(kStateLabel), textures(kStateLabel), materials(kStateLabel), shaders(kStateLabel),
      materialData(kStateLabel), nodeIndices(kStateLabel)
{
}

RenderTexture* RenderingCommandBufferState::GetRenderTexture(int32_t index) const
{
    return index >= 0 && size_t(index) < renderTextures.size() ? renderTextures[size_t(index)] : nullptr;
}

Texture* RenderingCommandBufferState::GetTexture(int32_t index) const
{
    return index >= 0 && size_t(index) < textures.size() ? textures[size_t(index)] : nullptr;
}

// Resolves a target in a fixed order: type first, then name, then index. Type 1 is the active
// target, types from 2 up to kBuiltinSlotCount are built-in slots, and otherwise a name other than
// -1 looks up a temporary. For example, index 4 with type 0 and name -1 gives renderTextures[4].
// The result says whether the lookup succeeded, not whether out is set: a true return can come
// with a null texture.
bool RenderingCommandBufferState::GetAndCheckRT(int32_t index, int32_t type, int32_t name, const char* label, Texture*& out, bool fromTextures) const
{
    // This is the answer for plain index lookups; the branches below overwrite it when type or
    // name selects something else.
    out = fromTextures ? GetTexture(index) : static_cast<Texture*>(GetRenderTexture(index));
    if (!prepared)
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, 0,
                                   "CommandBufferState %s GetAndCheckRT called while command buffer is not setup for execution", owner->GetName().c_str());
        return false;
    }
    if (type == 1)
    {
        // The active target is read at the time of the call, so the answer follows whatever has
        // been made active up to that point.
        out = RenderTexture::GetActive(0);
        return true;
    }
    if (type >= 2 && type < kBuiltinSlotCount)
    {
        out = builtins[type];
        // Slot 2 may legitimately be null and still counts as found; a null in a higher slot is
        // reported as a warning and fails.
        if (out != nullptr || type == 2)
            return true;
        char message[512];
        snprintf(message, sizeof(message), "CommandBuffer: built-in render texture type %i not found while executing %s (%s)", type,
                 owner->GetName().c_str(), label);
        LogRepeatingStringWithFlags(message, kScriptingWarning);
        return false;
    }
    // Without a name the index result stands, even when it is null because the index was out of
    // range or the object is gone.
    if (name == -1)
        return true;
    const std::pair<ZezadoDad::FastPropertyName, RenderTexture*>* pair = FindTempRTPair(ZezadoDad::FastPropertyName(name));
    if (pair != nullptr && pair->second != nullptr)
    {
        out = pair->second;
        return true;
    }
    out = nullptr;
    char message[512];
    snprintf(message, sizeof(message), "CommandBuffer: temporary render texture %s not found while executing %s (%s)",
             ZezadoDad::FastPropertyName(name).GetName(), owner->GetName().c_str(), label);
    LogRepeatingStringWithFlags(message, kScriptingWarning);
    return false;
}

bool RenderingCommandBufferState::GetAndCheckRT(int32_t index, int32_t type, int32_t name, const char* label, RenderTexture*& out) const
{
    Texture* texture = nullptr;
    const bool found = GetAndCheckRT(index, type, name, label, texture, false);
    // Every way through the render-texture array, the built-in slots and the
    // temporaries yields a render texture (or null).
    out = static_cast<RenderTexture*>(texture);
    return found;
}

// Linear search by name index in which the first match wins. The returned pointer points into the
// list itself, so it must not be kept across changes to that list.
const std::pair<ZezadoDad::FastPropertyName, RenderTexture*>* RenderingCommandBufferState::FindTempRTPair(ZezadoDad::FastPropertyName name) const
{
    if (!prepared)
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, 0,
                                   "CommandBufferState %s FindTempRTPair %s called while command buffer is not setup for execution",
                                   owner->GetName().c_str(), name.GetName());
        return nullptr;
    }
    if (tempRTs == nullptr)
        return nullptr;
    for (const auto& pair : *tempRTs)
        if (pair.first.index == name.index)
            return &pair;
    return nullptr;
}

// A nonzero instance ID wins and is resolved directly, without looking at type, name or the
// prepared flag. Otherwise index -1 is passed, which matches no array slot, so only type or name
// can produce a texture.
RenderTexture* RenderingCommandBufferState::RetrieveRenderTexture(int32_t type, int32_t name, int32_t instanceID, const char* label) const
{
    if (instanceID != 0)
    {
        PPtr<RenderTexture> reference;
        reference.SetInstanceID(instanceID);
        return reference;
    }
    RenderTexture* texture = nullptr;
    return GetAndCheckRT(-1, type, name, label, texture) ? texture : nullptr;
}

// ---- prepare, execute, clean up ---------------------------------------------------------

RenderingCommandBufferState* RenderingCommandBuffer::PrepareState(RenderNodeQueue* nodes, TemporaryRTArray* tempRTs, RenderTexture* texture) const
{
    RenderingCommandBufferState* state = ZELTO_NEW(RenderingCommandBufferState, kStateLabel)(*this);
    ResolveAll(m_RenderTextures, state->renderTextures);
    ResolveAll(m_Textures, state->textures);
    ResolveAll(m_Materials, state->materials);
    const size_t materialCount = state->materials.size();
    state->shaders.resize_initialized(materialCount, nullptr);
    // Shaders and material data run parallel to the materials. Dead materials keep null in both,
    // and the null test in CleanupState relies on that.
    state->materialData.resize_initialized(materialCount, nullptr);
    for (size_t i = 0; i < materialCount; ++i)
    {
        Material* material = state->materials[i];
        if (material == nullptr)
            continue;
        // The reference acquired here is held for the whole run and released in CleanupState.
        state->materialData[i] = material->AcquireSharedMaterialData();
        state->shaders[i] = material->GetShader();
    }
    // With a list from the caller, temporaries outlive this state, because CleanupState releases
    // just the state's own list.
    state->tempRTs = tempRTs != nullptr ? tempRTs : &state->ownTempRTs;

    RenderManager* manager = GetRenderManagerPtr();
    if (Camera* camera = manager != nullptr ? manager->GetCurrentCameraPtr() : nullptr)
        for (int type = 0; type < RenderingCommandBufferState::kBuiltinSlotCount; ++type)
            state->builtins[type] = camera->GetBuiltinRenderTexture(type);
    if (texture != nullptr)
        state->builtins[3] = texture;

    const uint32_t count = uint32_t(m_NodeResolveInfos.size());
    if (count != 0)
    {
        // Everything starts unresolved, so a run without a node queue still finds one entry per
        // resolve info.
        state->nodeIndices.resize_initialized(count, kUnresolvedNode);
        if (nodes != nullptr)
        {
            LightProbeContext probes;
            probes.Init(SphericalHarmonicsL2(), 1.0f, nullptr);
            // The count is taken before growing, so info i owns node first + i. With 10 nodes
            // queued and 3 infos, the slots are 10, 11 and 12; if the second fails, nodeIndices
            // holds 10, kUnresolvedNode, 12.
            const uint32_t first = nodes->GetNodeCount();
            nodes->Grow(count);
            PerThreadPageAllocator pages(nodes->GetPageAllocator());
            for (uint32_t i = 0; i < count; ++i)
            {
                const NodeResolveInfo& info = m_NodeResolveInfos[i];
                const int32_t materialIndex = info.materialIndex;
                // The range test comes first, so a material index of -1 or one past the end counts
                // as not alive instead of reading outside the array.
                const bool materialAlive = materialIndex >= 0 && size_t(materialIndex) < materialCount && state->materials[size_t(materialIndex)] != nullptr;
                Renderer* renderer = info.renderer;
                Mesh* mesh = info.mesh;
                uint32_t resolved = kUnresolvedNode;
                if (renderer != nullptr && materialAlive)
                {
                    renderer->RendererCullingCallback();
                    DeprecatedSourceData source;
                    source.nodeIndex = first + i;
                    source.allocator = &pages;
                    source.lightProbeContext = &probes;
                    // The renderer's return value decides: if it is kUnresolvedNode, the slot is
                    // blanked below like any other failure.
                    resolved = renderer->AddAsRenderNode(*nodes, source);
                }
                else if (renderer == nullptr && materialAlive && mesh != nullptr)
                {
                    const SharedMaterialData* data = state->materialData[size_t(materialIndex)];
                    const bool instancing = data != nullptr && data->HasFlag(SharedMaterialData::kInstancingEnabled);
                    // An instanced draw needs a material with instancing enabled. The error is
                    // logged and the node stays unresolved, while the remaining infos are still
                    // processed.
                    if ((info.flags & NodeResolveInfo::kInstancedMeshDraw) != 0 && !instancing)
                    {
                        Material* material = state->materials[size_t(materialIndex)];
                        DebugStringToFileFormatted(kError, __FILE__, __LINE__, material->GetInstanceID(),
                                                   "CommandBuffer: material '%s' cannot be used with DrawMeshInstanced because it doesn't enable instancing.",
                                                   material->GetName());
                    }
                    else if (void* memory = ReserveNodeScratch(pages, sizeof(MeshRenderingData)))
                    {
                        // The record is built inside page memory, so it is not deleted
                        // individually here; the node carries it in customData along with its
                        // cleanup callback.
                        MeshRenderingData* record = new (memory) MeshRenderingData();
                        record->Init(*mesh, nullptr);
                        RenderNode& node = nodes->GetNode(first + i);
                        // Resets the slot before filling it, so fields not set below hold their
                        // defaults.
                        node = RenderNode();
                        node.customData = record;
                        node.drawCallback = &DrawUtil::DrawMeshRawFromNodeQueue;
                        node.cleanupCallback = &DrawUtil::CleanupDrawMeshRawFromNodeQueue;
                        resolved = first + i;
                    }
                }
                if (resolved == kUnresolvedNode)
                {
                    // The slot already exists in the queue although nothing was resolved, so its
                    // data and callbacks are nulled to leave no stale pointer to call.
                    RenderNode& node = nodes->GetNode(first + i);
                    node.customData = nullptr;
                    node.cleanupCallback = nullptr;
                    node.drawCallback = nullptr;
                    node.drawMultipleCallback = nullptr;
                }
                state->nodeIndices[i] = resolved;
            }
        }
    }
    // Set last, because GetAndCheckRT and FindTempRTPair refuse to answer until the tables are
    // filled.
    state->prepared = true;
    return state;
}

// Undoes PrepareState: returns the state's own temporaries, releases the material data, then frees
// the state. Null is accepted. The temporaries and references must go before the delete, since the
// arrays that list them belong to the state.
void RenderingCommandBuffer::CleanupState(RenderingCommandBufferState* state)
{
    if (state == nullptr)
        return;
    CleanupTemporaryRTArray(state->ownTempRTs);
    for (SharedMaterialData* data : state->materialData)
        if (data != nullptr)
            data->Release();
    ZELTO_DELETE(state, kStateLabel);
}

// Hands the listed textures back to the render buffer manager, skipping null entries, and empties
// the list so that a later call on it has nothing to release.
void RenderingCommandBuffer::CleanupTemporaryRTArray(TemporaryRTArray& list)
{
    RenderBufferManager* manager = GetRenderBufferManagerPtr();
    for (auto& pair : list)
        if (pair.second != nullptr && manager != nullptr)
            manager->GetTextures().ReleaseTempBuffer(pair.second);
    list.clear();
}

// Runs one complete prepare, replay and cleanup cycle. When tempRTs is null, temporaries left in
// the state's own list at the end are released with it; pass a list to keep them for a later run.
void RenderingCommandBuffer::ExecuteCommandBuffer(ShaderPassContext& passContext, RenderNodeQueue* nodes, uint32_t flags, TemporaryRTArray* tempRTs,
                                                  ComputeQueueType queueType, RenderTexture* texture)
{
    RenderingCommandBufferState* state = PrepareState(nodes, tempRTs, texture);
    ExecuteCommandBufferWithState(passContext, nodes, *state, flags, queueType);
    CleanupState(state);
}

// ---- the render events' services ----------------------------------------------------------

void InstallRenderingCommandBufferServices()
{
    CommandBufferServices services;
    services.addRef = [](RenderingCommandBuffer& buffer) { buffer.AddRef(); };
    services.release = [](RenderingCommandBuffer& buffer) { buffer.Release(); };
    services.deepCopy = [](const RenderingCommandBuffer& buffer, MemLabelId label) {
        // The copy keeps the source buffer's memory label.
        (void)label;
        return RenderingCommandBuffer::CreateCopy(buffer.GetMemoryLabel(), buffer);
    };
    services.getQueueType = [](const RenderingCommandBuffer& buffer) { return int(buffer.GetQueueType()); };
    services.execute = [](RenderingCommandBuffer& buffer, ShaderPassContext& passContext, RenderNodeQueue* nodes, int queueType) {
        // Runs with no flags, no shared temporary list and no texture override, so temporaries do
        // not carry over between events and built-in slot 3 stays what the camera supplied.
        buffer.ExecuteCommandBuffer(passContext, nodes, 0, nullptr, ComputeQueueType(queueType), nullptr);
    };
    services.requiresStereoTarget = [](const RenderingCommandBuffer& buffer) { return buffer.RequiresStereoTarget(); };
    SetCommandBufferServices(services);
}

namespace
{
    // Static registration installs the callbacks at initialization and puts a default-constructed
    // table in their place at cleanup.
    RegisterRuntimeInitializeAndCleanup s_CommandBufferServicesRegistrar([](void*) { InstallRenderingCommandBufferServices(); },
                                                                         [](void*) { SetCommandBufferServices(CommandBufferServices()); });
}
