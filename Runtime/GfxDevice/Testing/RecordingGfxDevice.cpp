/*
 * Implements a graphics device that draws nothing and instead keeps a log of the calls made to it,
 * with enough state to answer queries, readbacks and upload checks. Calls pass through
 * RECORD_CALL, or RECORD_CREATION for buffers and state objects, which check the calling thread
 * where ownership applies and then either log the call or just count it. Objects get a number on
 * creation, and the tables from pointer to number turn later arguments into stable text such as
 * buffer#3. The scoped factory classes at the end install a function that builds this device, and
 * put the earlier factory, threading mode and caps back when they go out of scope. The log is
 * guarded by m_LogMutex, but the object tables are not, so calls that touch them must be ordered
 * by the caller.
 */
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"

#include "Runtime/Logging/LogAssert.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{
    // The attribute makes the compiler check the arguments against the format string, so a wrong
    // specifier in a log line shows up at build time.
    std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
    std::string Format(const char* format, ...)
    {
        // vsnprintf cuts the text to 511 characters plus the terminator instead of overflowing.
        // Callers whose text grows with a count, such as DrawBuffers, append several Format
        // results to a string and so are not bound by this limit as a whole.
        char buffer[512];
        va_list args;
        va_start(args, format);
        std::vsnprintf(buffer, sizeof(buffer), format, args);
        va_end(args);
        return buffer;
    }

    std::string RectText(const RectInt& r)
    {
        return Format("%d,%d,%d,%d", r.x, r.y, r.width, r.height);
    }

    std::string TexText(TextureID texture)
    {
        return Format("tex#%u", texture.m_ID);
    }

    // Guards s_FactoryOptions and s_FactoryCreateCount. They live at file level because
    // CreateRecordingDevice is installed as a plain function and has no object to read its
    // settings from. s_LastCreated is atomic and does not need the lock.
    std::mutex s_FactoryMutex;
    RecordingGfxDeviceOptions s_FactoryOptions;
    int s_FactoryCreateCount = 0;
    std::atomic<RecordingGfxDevice*> s_LastCreated{ nullptr };

    // Runs when the installed factory is asked for a device. It copies the options under the lock
    // and builds the device after releasing it, so the constructor does not run with the mutex
    // held.
    GfxDevice* CreateRecordingDevice(GfxDeviceRenderer renderer)
    {
        RecordingGfxDeviceOptions options;
        {
            std::lock_guard<std::mutex> lock(s_FactoryMutex);
            // Counted before the failure check, so an attempt that returns null through
            // failDeviceCreation also shows in GetCreateCount.
            ++s_FactoryCreateCount;
            options = s_FactoryOptions;
        }
        if (options.failDeviceCreation)
            return nullptr;
        // The renderer that was asked for wins over the one in the options, and the device then
        // reports it through SetRendererType.
        options.renderer = renderer;
        return ZELTO_NEW(RecordingGfxDevice, kMemGfxDevice)(options);
    }
}

// ---- buffer ---------------------------------------------------------------------------------

RecordingGfxBuffer::RecordingGfxBuffer(const GfxBufferDesc& desc, int id)
    : GfxBuffer(desc)
    , m_ID(id)
    , m_Storage(static_cast<size_t>(desc.size), 0)
{
}

// ---- device ---------------------------------------------------------------------------------

RecordingGfxDevice::RecordingGfxDevice(const RecordingGfxDeviceOptions& options)
    : GfxThreadableDevice(kMemGfxDevice)
    , m_Options(options)
    , m_Owner(CurrentThread::GetID())
    , m_ActiveTargets(new GfxRenderTargetSetup())
{
    // The base class has to know the renderer and whether the device is threadable before use:
    // SetShadersMainThread branches on IsThreadable.
    SetRendererType(options.renderer);
    SetThreadable(options.threadable);
    // Overwrites the caps that GetGraphicsCaps hands out by reference, so the change outlives this
    // constructor. ScopedRecordingGfxDevice undoes it with ResetGraphicsCapsForTests.
    GetGraphicsCaps() = options.caps;
    // Gives the constructing thread index 0 in ThreadIndex. A later change of owner does not
    // renumber the threads.
    m_Threads.push_back(m_Owner);
    // Published last, with release order, so a thread that gets the pointer from GetLastCreated
    // also sees the fields set above.
    s_LastCreated.store(this, std::memory_order_release);
}

RecordingGfxDevice::~RecordingGfxDevice()
{
    delete m_ActiveTargets;
    // Clears the global pointer only if it still names this device. If A is created, then B, and A
    // is destroyed first, the pointer goes on naming B. The local copy is needed because
    // compare_exchange_strong writes the current value into its first argument when the comparison
    // fails.
    RecordingGfxDevice* self = this;
    s_LastCreated.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

// The caller does not own the result. It is null before the first device and again once the latest
// one is destroyed, even if an older device is still alive.
RecordingGfxDevice* RecordingGfxDevice::GetLastCreated()
{
    return s_LastCreated.load(std::memory_order_acquire);
}

// Numbers threads in the order they are first seen: the constructing thread is 0, the next new one
// 1, and a known thread gets its old number back. It may append to m_Threads although it is const
// and takes no lock itself, so concurrent calls must be serialised by the caller.
int RecordingGfxDevice::ThreadIndex() const
{
    const ThreadId self = CurrentThread::GetID();
    for (size_t i = 0; i < m_Threads.size(); ++i)
        if (CurrentThread::EqualsID(m_Threads[i], self))
            return static_cast<int>(i);
    m_Threads.push_back(self);
    return static_cast<int>(m_Threads.size() - 1);
}

// A call from the wrong thread is counted and reported but not stopped: the caller goes on to
// record it and carry it out. Tests read the count through GetOwnershipViolations.
void RecordingGfxDevice::CheckOwner(const char* operation) const
{
    if (CurrentThread::EqualsID(m_Owner))
        return;
    {
        // The lock covers just the counter. The error is reported after the scope ends, so code
        // reached from the message can take m_LogMutex without deadlocking.
        std::lock_guard<std::mutex> lock(m_LogMutex);
        ++m_OwnershipViolations;
    }
    ErrorStringMsg("RecordingGfxDevice: %s called on a thread that does not own the device", operation);
}

// The path for calls that must come from the owner: the ownership check comes first, then the same
// logging that RecordOffThread does for creations allowed on other threads.
void RecordingGfxDevice::Record(const char* operation, const std::string& arguments) const
{
    CheckOwner(operation);
    RecordOffThread(operation, arguments);
}

// Used when logging is off. Ownership is still checked, so turning the log off does not hide
// violations. The counter is a plain tally that orders no other memory, hence the relaxed
// increment.
void RecordingGfxDevice::CountUnlogged(const char* operation) const
{
    CheckOwner(operation);
    m_UnloggedCalls.fetch_add(1, std::memory_order_relaxed);
}

// A call's argument text is built only while calls are logged.
#define RECORD_CALL(operation, ...)                  \
    do                                               \
    {                                                \
        if (m_CallLogging)                           \
            Record((operation), __VA_ARGS__);        \
        else                                         \
            CountUnlogged(operation);                \
    } while (0)

// Buffer and state creation: with caps that let any thread create them
// (hasThreadSafeResourceCreation) a call off the owning thread is allowed.
// The tests that use them order the creations with the worker's calls
// through the client's queue.
#define RECORD_CREATION(operation, ...)                                       \
    do                                                                        \
    {                                                                         \
        if (!m_Options.caps.hasThreadSafeResourceCreation)                    \
            RECORD_CALL(operation, __VA_ARGS__);                              \
        else if (m_CallLogging)                                               \
            RecordOffThread((operation), __VA_ARGS__);                        \
        else                                                                  \
            m_UnloggedCalls.fetch_add(1, std::memory_order_relaxed);          \
    } while (0)

// Returns a copy made under the lock, so the caller can walk it while other threads go on
// recording.
std::vector<RecordedGfxCall> RecordingGfxDevice::GetCalls() const
{
    std::lock_guard<std::mutex> lock(m_LogMutex);
    return m_Calls;
}

std::vector<std::string> RecordingGfxDevice::GetCallStrings() const
{
    std::vector<std::string> lines;
    // GetCalls takes the lock and hands over a snapshot, so this loop formats the lines without
    // holding the mutex. Locking here as well would deadlock, since std::mutex is not recursive.
    for (const RecordedGfxCall& call : GetCalls())
        lines.push_back(call.ToString());
    return lines;
}

// Matches the operation name exactly and keeps the order of the log. An unknown name gives an
// empty vector, and CountCalls then returns 0.
std::vector<RecordedGfxCall> RecordingGfxDevice::GetCalls(const std::string& operation) const
{
    std::vector<RecordedGfxCall> result;
    for (const RecordedGfxCall& call : GetCalls())
        if (call.operation == operation)
            result.push_back(call);
    return result;
}

size_t RecordingGfxDevice::CountCalls(const std::string& operation) const
{
    return GetCalls(operation).size();
}

// Empties the log alone. Object numbers, ownership violations and the count of unlogged calls
// carry on, so a buffer created after a clear does not reuse an earlier number.
void RecordingGfxDevice::ClearCalls()
{
    std::lock_guard<std::mutex> lock(m_LogMutex);
    m_Calls.clear();
}

int RecordingGfxDevice::GetOwnershipViolations() const
{
    std::lock_guard<std::mutex> lock(m_LogMutex);
    return m_OwnershipViolations;
}

// Gives copies of the uploads in the order they were made. The list is empty for a texture that
// has had no upload or has been deleted since its last one.
std::vector<RecordedTextureUpload> RecordingGfxDevice::GetTextureUploads(TextureID texture) const
{
    auto it = m_Textures.find(texture.m_ID);
    return it != m_Textures.end() ? it->second : std::vector<RecordedTextureUpload>();
}

// True from the first stored upload until DeleteTexture. Copies and blits do not add an entry, so
// a texture that was merely a copy destination is not reported here.
bool RecordingGfxDevice::HasTexture(TextureID texture) const
{
    return m_Textures.count(texture.m_ID) != 0;
}

// Counts buffers allocated and not yet deleted, which lets a test detect a leak by comparing the
// number before and after.
size_t RecordingGfxDevice::GetLiveBufferCount() const
{
    return m_Buffers.size();
}

size_t RecordingGfxDevice::GetLiveSurfaceCount() const
{
    return m_Surfaces.size();
}

// Looks up the address without dereferencing it, so a pointer to a deleted buffer can still be
// logged and comes out as buffer#unknown unless its address is in use again. Null is told apart as
// the text null.
std::string RecordingGfxDevice::NameOf(const GfxBuffer* buffer) const
{
    if (buffer == nullptr)
        return "null";
    auto it = m_Buffers.find(buffer);
    return it != m_Buffers.end() ? Format("buffer#%d", it->second) : std::string("buffer#unknown");
}

std::string RecordingGfxDevice::NameOf(const RenderSurfaceBase* surface) const
{
    if (surface == nullptr)
        return "null";
    auto it = m_Surfaces.find(surface);
    return it != m_Surfaces.end() ? Format("surface#%d", it->second) : std::string("surface#unknown");
}

// One table serves blend, depth, stencil and raster states, keyed by address, which is why the
// parameter is an untyped pointer. The stored name already holds the kind, for example depth#4.
std::string RecordingGfxDevice::NameOfState(const void* state) const
{
    if (state == nullptr)
        return "null";
    auto it = m_StateNames.find(state);
    return it != m_StateNames.end() ? it->second : std::string("state#unknown");
}

// ---- state -------------------------------------------------------------------------------------

void RecordingGfxDevice::Clear(GfxClearFlags clearFlags, const ColorRGBAf& color, float depth, uint32_t stencil)
{
    RECORD_CALL("Clear", Format("%u,%g,%g,%g,%g,%g,%u", static_cast<unsigned>(clearFlags), color.r, color.g, color.b, color.a, depth, stencil));
    // Only a clear that includes the color bit changes the remembered color. A depth or stencil
    // clear leaves it, so a later CaptureScreenshot still returns the previous color.
    if (clearFlags & kGfxClearColor)
    {
        m_LastClearColor = color;
        m_HasClearColor = true;
    }
}

// Makes a new object on each call, even for equal descriptions. The device owns it through a
// unique_ptr, so the returned address stays valid when the vector grows and the caller must not
// delete it. The other three state creators work the same way.
DeviceBlendState* RecordingGfxDevice::CreateBlendState(const GfxBlendState& state)
{
    m_BlendStates.push_back(std::make_unique<DeviceBlendState>(DeviceBlendState{ state }));
    // The counter is shared by states, buffers and surfaces, so numbers do not repeat across
    // kinds. If it stands at 5, a blend state becomes blend#5 and the buffer allocated next
    // becomes buffer#6.
    const std::string name = Format("blend#%d", m_NextObjectID++);
    m_StateNames[m_BlendStates.back().get()] = name;
    RECORD_CREATION("CreateBlendState", name);
    return m_BlendStates.back().get();
}

DeviceDepthState* RecordingGfxDevice::CreateDepthState(const GfxDepthState& state)
{
    m_DepthStates.push_back(std::make_unique<DeviceDepthState>(DeviceDepthState{ state }));
    const std::string name = Format("depth#%d", m_NextObjectID++);
    m_StateNames[m_DepthStates.back().get()] = name;
    // Logged after the name is registered, as the name is part of the text. Later calls such as
    // SetDepthState print the same name, which lets a test match a use with its creation.
    RECORD_CREATION("CreateDepthState", Format("%s,%d,%d", name.c_str(), state.depthWrite ? 1 : 0, state.depthFunc));
    return m_DepthStates.back().get();
}

DeviceStencilState* RecordingGfxDevice::CreateStencilState(const GfxStencilState& state)
{
    m_StencilStates.push_back(std::make_unique<DeviceStencilState>(DeviceStencilState{ state }));
    const std::string name = Format("stencil#%d", m_NextObjectID++);
    m_StateNames[m_StencilStates.back().get()] = name;
    // Enable, read and write masks, then the front face's compare function
    // and its pass, fail and depth-fail operations.
    RECORD_CREATION("CreateStencilState", Format("%s,%d,%u,%u,%u,%u,%u,%u", name.c_str(), state.stencilEnable ? 1 : 0, unsigned(state.readMask),
                                        unsigned(state.writeMask), unsigned(state.stencilFuncFront), unsigned(state.stencilPassOpFront),
                                        unsigned(state.stencilFailOpFront), unsigned(state.stencilZFailOpFront)));
    return m_StencilStates.back().get();
}

DeviceRasterState* RecordingGfxDevice::CreateRasterState(const GfxRasterState& state)
{
    m_RasterStates.push_back(std::make_unique<DeviceRasterState>(DeviceRasterState{ state }));
    const std::string name = Format("raster#%d", m_NextObjectID++);
    m_StateNames[m_RasterStates.back().get()] = name;
    RECORD_CREATION("CreateRasterState", Format("%s,%d", name.c_str(), state.cullMode));
    return m_RasterStates.back().get();
}

void RecordingGfxDevice::SetBlendState(const DeviceBlendState* state) { RECORD_CALL("SetBlendState", NameOfState(state)); }
void RecordingGfxDevice::SetRasterState(const DeviceRasterState* state) { RECORD_CALL("SetRasterState", NameOfState(state)); }
void RecordingGfxDevice::SetDepthState(const DeviceDepthState* state) { RECORD_CALL("SetDepthState", NameOfState(state)); }
// The reference value is passed beside the state and logged after its name, so stencil#3 with
// reference 1 reads stencil#3,1.
void RecordingGfxDevice::SetStencilState(const DeviceStencilState* state, int stencilRef)
{
    RECORD_CALL("SetStencilState", Format("%s,%d", NameOfState(state).c_str(), stencilRef));
}

void RecordingGfxDevice::SetSRGBWrite(bool enable)
{
    RECORD_CALL("SetSRGBWrite", enable ? "1" : "0");
    m_SRGBWrite = enable;
}

// Queries are logged like other calls, so a test that reads state through the device adds an entry
// to the log it is about to compare.
bool RecordingGfxDevice::GetSRGBWrite()
{
    RECORD_CALL("GetSRGBWrite", "");
    return m_SRGBWrite;
}

void RecordingGfxDevice::SetUserBackfaceMode(bool enable)
{
    RECORD_CALL("SetUserBackfaceMode", enable ? "1" : "0");
    // The flag is kept by the base class, whereas SetBackfaceMode below leaves nothing but its log
    // entry.
    SetUserBackfaceFlag(enable);
}

void RecordingGfxDevice::SetForceCullMode(CullMode mode)
{
    RECORD_CALL("SetForceCullMode", Format("%d", static_cast<int>(mode)));
    SetForceCullModeValue(mode);
}

void RecordingGfxDevice::SetWireframe(bool wire)
{
    RECORD_CALL("SetWireframe", wire ? "1" : "0");
    m_Wireframe = wire;
}

// Recording works from a const method because the logging functions are const themselves.
bool RecordingGfxDevice::GetWireframe() const
{
    RECORD_CALL("GetWireframe", "");
    return m_Wireframe;
}

void RecordingGfxDevice::SetBackfaceMode(bool backface)
{
    RECORD_CALL("SetBackfaceMode", backface ? "1" : "0");
}

void RecordingGfxDevice::SetViewport(const RectInt& rect)
{
    RECORD_CALL("SetViewport", RectText(rect));
    m_Viewport = rect;
}

RectInt RecordingGfxDevice::GetViewport() const
{
    RECORD_CALL("GetViewport", "");
    return m_Viewport;
}

// Setting a rectangle also turns scissoring on. There is no separate call here to enable it.
void RecordingGfxDevice::SetScissorRect(const RectInt& rect)
{
    RECORD_CALL("SetScissorRect", RectText(rect));
    m_Scissor = rect;
    m_ScissorEnabled = true;
}

// Keeps the rectangle, so GetScissorRect still returns the last one set. Callers that care whether
// it applies must ask IsScissorEnabled.
void RecordingGfxDevice::DisableScissor()
{
    RECORD_CALL("DisableScissor", "");
    m_ScissorEnabled = false;
}

bool RecordingGfxDevice::IsScissorEnabled() const
{
    RECORD_CALL("IsScissorEnabled", "");
    return m_ScissorEnabled;
}

RectInt RecordingGfxDevice::GetScissorRect() const
{
    RECORD_CALL("GetScissorRect", "");
    return m_Scissor;
}

// Logs the stage and the number of textures but not which ones. A test cannot tell two calls with
// the same count apart from this entry.
void RecordingGfxDevice::SetTextures(ShaderType shaderType, int count, const GfxTextureParam* textures)
{
    (void)textures;
    RECORD_CALL("SetTextures", Format("%d,%d", static_cast<int>(shaderType), count));
}

void RecordingGfxDevice::SetTextureSamplingParams(TextureID texture, const GfxTextureSamplingParams& params)
{
    RECORD_CALL("SetTextureSamplingParams", Format("%s,%d,%d,%d,%d,%d,%d,%g", TexText(texture).c_str(), static_cast<int>(params.dimension), params.filterMode, params.wrapU,
                                              params.wrapV, params.wrapW, params.anisotropy, params.mipBias));
}

void RecordingGfxDevice::SetShaderPropertiesCopied(const ShaderPropertySheet& properties)
{
    (void)properties;
    RECORD_CALL("SetShaderPropertiesCopied", "");
}

// Answers false for each stage, whatever programs were set before.
bool RecordingGfxDevice::IsShaderActive(ShaderType type) const
{
    RECORD_CALL("IsShaderActive", Format("%d", static_cast<int>(type)));
    return false;
}

void RecordingGfxDevice::DestroySubProgram(SubProgram* subProgram)
{
    (void)subProgram;
    RECORD_CALL("DestroySubProgram", "");
}

// ---- buffers -------------------------------------------------------------------------------------

GfxBuffer* RecordingGfxDevice::AllocateBufferInternal(const GfxBufferDesc& desc)
{
    // The number is taken before the buffer is built because the buffer stores it too. The table
    // entry made below is what later calls use to recognise the pointer as one of this device's
    // own.
    const int id = m_NextObjectID++;
    RecordingGfxBuffer* buffer = new RecordingGfxBuffer(desc, id);
    m_Buffers[buffer] = id;
    RECORD_CREATION("AllocateBufferInternal", Format("buffer#%d,%llu,%u,%u,%u,%u,%u", id, static_cast<unsigned long long>(desc.size), desc.stride,
                                            static_cast<unsigned>(desc.target), static_cast<unsigned>(desc.mode), desc.flags, desc.computeBufferID));
    return buffer;
}

// Fills the whole buffer, so data must hold at least as many bytes as the size in the buffer's
// description. With null data the buffer still counts as initialized, but its contents stay as
// they were and no upload is counted.
void RecordingGfxDevice::InitializeBufferInternal(GfxBuffer* buffer, const void* data, GfxUpdateBufferFlags flags)
{
    RECORD_CALL("InitializeBufferInternal", Format("%s,%s,%u", NameOf(buffer).c_str(), data != nullptr ? "data" : "null", static_cast<unsigned>(flags)));
    // The call is logged before this test, so a bad pointer still leaves an entry. The table
    // lookup also justifies the cast below: AllocateBufferInternal is what adds entries, and it
    // creates RecordingGfxBuffer objects.
    if (buffer == nullptr || m_Buffers.count(buffer) == 0)
        return;
    RecordingGfxBuffer* recording = static_cast<RecordingGfxBuffer*>(buffer);
    recording->SetInitialized();
    if (data != nullptr && !recording->GetStorage().empty())
    {
        std::memcpy(recording->GetStorage().data(), data, recording->GetStorage().size());
        m_Stats.AddUpload(buffer->GetTarget() & kGfxBufferTargetIndex, recording->GetStorage().size());
    }
}

void RecordingGfxDevice::UpdateBuffer(GfxBuffer* buffer, const void* data, GfxUpdateBufferFlags flags)
{
    RECORD_CALL("UpdateBuffer", Format("%s,%s,%u", NameOf(buffer).c_str(), data != nullptr ? "data" : "null", static_cast<unsigned>(flags)));
    // Unlike initialization, an update with null data has no effect beyond its log entry. As
    // there, the copy covers the full size of the buffer, not a range.
    if (buffer == nullptr || data == nullptr || m_Buffers.count(buffer) == 0)
        return;
    RecordingGfxBuffer* recording = static_cast<RecordingGfxBuffer*>(buffer);
    if (!recording->GetStorage().empty())
        std::memcpy(recording->GetStorage().data(), data, recording->GetStorage().size());
    // Reached for a zero-sized buffer as well, which then adds an upload of 0 bytes. The first
    // argument says whether the index target bit is set.
    m_Stats.AddUpload(buffer->GetTarget() & kGfxBufferTargetIndex, recording->GetStorage().size());
}

// Hands out a pointer straight into the buffer's storage, so writes take effect at once and
// EndBufferWrite has nothing to copy. The pointer must not be used after DeleteBuffer.
void* RecordingGfxDevice::BeginBufferWrite(GfxBuffer* buffer, size_t offset, size_t size)
{
    RECORD_CALL("BeginBufferWrite", Format("%s,%zu,%zu", NameOf(buffer).c_str(), offset, size));
    if (buffer == nullptr || m_Buffers.count(buffer) == 0)
        return nullptr;
    RecordingGfxBuffer* recording = static_cast<RecordingGfxBuffer*>(buffer);
    std::vector<uint8_t>& storage = recording->GetStorage();
    // Comparing with the remaining space avoids an overflow that offset + size could cause. For a
    // 64-byte buffer, offset 48 with size 32 fails because 32 is more than 16, while offset 48
    // with size 16 is accepted.
    if (offset > storage.size() || size > storage.size() - offset)
        return nullptr;
    return storage.data() + offset;
}

void RecordingGfxDevice::EndBufferWrite(GfxBuffer* buffer, size_t bytesWritten)
{
    RECORD_CALL("EndBufferWrite", Format("%s,%zu", NameOf(buffer).c_str(), bytesWritten));
    // The byte count given by the caller goes into the statistics as it is. It is not compared
    // with the size asked for in BeginBufferWrite.
    if (buffer != nullptr && m_Buffers.count(buffer) != 0)
        m_Stats.AddUpload(buffer->GetTarget() & kGfxBufferTargetIndex, bytesWritten);
}

void RecordingGfxDevice::DeleteBuffer(GfxBuffer* buffer)
{
    // The name has to be taken before the entry is erased, or the log would say buffer#unknown.
    RECORD_CALL("DeleteBuffer", NameOf(buffer));
    // Erasing first means a pointer that is not in the table is left alone rather than deleted.
    if (buffer == nullptr || m_Buffers.erase(buffer) == 0)
        return;
    delete static_cast<RecordingGfxBuffer*>(buffer);
}

// ---- surfaces --------------------------------------------------------------------------------------

void RecordingGfxDevice::ResolveColorSurface(RenderSurfaceHandle source, RenderSurfaceHandle destination)
{
    RECORD_CALL("ResolveColorSurface", NameOf(source.object) + "," + NameOf(destination.object));
}

// Marks the surface's old contents as not needed through its load action. The handle itself stays
// as it is, and an invalid handle is just logged.
void RecordingGfxDevice::DiscardContents(RenderSurfaceHandle& surface)
{
    RECORD_CALL("DiscardContents", NameOf(surface.object));
    if (surface.IsValid())
        surface.object->loadAction = kGfxRTLoadActionDontCare;
}

// Returns an empty handle for an index outside the active set. With two color targets, indices 0
// and 1 give handles and 2 gives an empty one.
RenderSurfaceHandle RecordingGfxDevice::GetActiveRenderColorSurface(int index) const
{
    RECORD_CALL("GetActiveRenderColorSurface", Format("%d", index));
    if (index < 0 || index >= kMaxSupportedRenderTargets || static_cast<uint32_t>(index) >= m_ActiveTargets->colorCount)
        return RenderSurfaceHandle();
    return m_ActiveTargets->color[index];
}

RenderSurfaceHandle RecordingGfxDevice::GetActiveRenderDepthSurface() const
{
    RECORD_CALL("GetActiveRenderDepthSurface", "");
    return m_ActiveTargets->depth;
}

int RecordingGfxDevice::GetActiveRenderTargetCount() const
{
    RECORD_CALL("GetActiveRenderTargetCount", "");
    return static_cast<int>(m_ActiveTargets->colorCount);
}

// Gives the size of the base structure for color and depth alike, since this device uses
// RenderSurfaceBase without fields of its own.
size_t RecordingGfxDevice::RenderSurfaceStructMemorySize(bool colorSurface)
{
    RECORD_CALL("RenderSurfaceStructMemorySize", colorSurface ? "1" : "0");
    return sizeof(RenderSurfaceBase);
}

bool RecordingGfxDevice::CreateColorRenderSurfacePlatform(RenderSurfaceBase* surface, GraphicsFormat format)
{
    const int id = m_NextObjectID++;
    // Registered whatever the outcome, so with failColorSurfaceCreation set the surface still has
    // a number and counts as live until it is destroyed. The last field of the log entry is 1 for
    // success and 0 for failure.
    m_Surfaces[surface] = id;
    RECORD_CALL("CreateColorRenderSurfacePlatform", Format("surface#%d,%s,%dx%d,%d,%d", id, TexText(surface->textureID).c_str(), surface->width, surface->height,
                                                      static_cast<int>(format), m_Options.failColorSurfaceCreation ? 0 : 1));
    return !m_Options.failColorSurfaceCreation;
}

// Follows the color version but has its own failure option, so a test can let the color surface
// succeed and the depth surface fail.
bool RecordingGfxDevice::CreateDepthRenderSurfacePlatform(RenderSurfaceBase* surface, DepthBufferFormat format)
{
    const int id = m_NextObjectID++;
    m_Surfaces[surface] = id;
    RECORD_CALL("CreateDepthRenderSurfacePlatform", Format("surface#%d,%s,%dx%d,%d,%d", id, TexText(surface->textureID).c_str(), surface->width, surface->height,
                                                      static_cast<int>(format), m_Options.failDepthSurfaceCreation ? 0 : 1));
    return !m_Options.failDepthSurfaceCreation;
}

void RecordingGfxDevice::DestroyRenderSurfacePlatform(RenderSurfaceBase* surface)
{
    // Logged while the surface is still in the table, so the entry carries its number.
    RECORD_CALL("DestroyRenderSurfacePlatform", NameOf(surface));
    m_Surfaces.erase(surface);
    // Active handles that point to the surface are emptied so that later queries do not return a
    // dangling pointer. The color count is not reduced: the slot remains and yields an empty
    // handle.
    for (uint32_t i = 0; i < kMaxSupportedRenderTargets; ++i)
        if (m_ActiveTargets->color[i].object == surface)
            m_ActiveTargets->color[i].Reset();
    if (m_ActiveTargets->depth.object == surface)
        m_ActiveTargets->depth.Reset();
}

void RecordingGfxDevice::SetRenderTargetsImpl(const GfxRenderTargetSetup& setup)
{
    // The lambda is a macro argument, so it runs only while calls are logged. One color target
    // surface#3 without depth, at mip, face and slice 0, gives 1,surface#3,null,0,0,0.
    RECORD_CALL("SetRenderTargetsImpl", [&] {
        std::string text = Format("%u", setup.colorCount);
        for (uint32_t i = 0; i < setup.colorCount && i < kMaxSupportedRenderTargets; ++i)
            text.append(",").append(NameOf(setup.color[i].object));
        text.append(",").append(NameOf(setup.depth.object)).append(Format(",%d,%d,%d", setup.mipLevel, setup.cubemapFace, setup.depthSlice));
        return text;
    }());
    *m_ActiveTargets = setup;
    // The order here is face, mip, slice, while the log text above puts the mip first. Swapping
    // two of these integers would compile without complaint.
    SetActiveRenderTargetIndices(setup.cubemapFace, setup.mipLevel, setup.depthSlice);
    m_Stats.AddRenderTargetChange();
}

void RecordingGfxDevice::SetShadersMainThread(const SubPrograms& programs, const ShaderPropertySheet* localProperties,
                                              const ShaderPropertySheet* globalProperties)
{
    // A threadable device leaves the work to the base class and logs nothing at this point. Only a
    // device that is not threadable records SetShadersMainThread.
    if (IsThreadable())
    {
        GfxThreadableDevice::SetShadersMainThread(programs, localProperties, globalProperties);
        return;
    }
    RECORD_CALL("SetShadersMainThread", Format("%s,%s", localProperties != nullptr ? "local" : "null", globalProperties != nullptr ? "global" : "null"));
}

void RecordingGfxDevice::SetShadersThreadable(GpuProgram** programs, const GpuProgramParameters** params, const uint8_t* const* paramsBuffers)
{
    (void)params;
    (void)paramsBuffers;
    RECORD_CALL("SetShadersThreadable", [&] {
        std::string text;
        // Starts at 1, so entry 0 of the array is not read or logged. The array must have
        // kShaderTypeCount entries, but may itself be null, in which case each stage is written as
        // null.
        for (int stage = 1; stage < kShaderTypeCount; ++stage)
        {
            if (stage > 1)
                text += ",";
            text += programs != nullptr && programs[stage] != nullptr ? "program" : "null";
        }
        return text;
    }());
}

// ---- textures -------------------------------------------------------------------------------------------

void RecordingGfxDevice::StoreUpload(TextureID texture, RecordedTextureUpload upload, const uint8_t* data, int dataSize)
{
    if (data != nullptr && dataSize > 0)
        upload.bytes.assign(data, data + dataSize);
    m_Textures[texture.m_ID].push_back(std::move(upload));
}

// Adds to the texture's history instead of replacing it. Uploading the same texture twice leaves
// two records, and a test that wants the current contents should look at the last full upload.
void RecordingGfxDevice::UploadTexture2D(TextureID texture, TextureDimension dim, const uint8_t* data, int dataSize, int width, int height, GraphicsFormat format,
                                         int mipCount, TextureUploadFlags uploadFlags, TextureUsageMode usageMode)
{
    RECORD_CALL("UploadTexture2D", Format("%s,%d,%d,%dx%d,%d,%d,%u,%d", TexText(texture).c_str(), static_cast<int>(dim), dataSize, width, height, static_cast<int>(format),
                                     mipCount, static_cast<unsigned>(uploadFlags), static_cast<int>(usageMode)));
    RecordedTextureUpload upload;
    upload.operation = "UploadTexture2D";
    upload.dimension = dim;
    upload.width = width;
    upload.height = height;
    upload.depth = 1;
    upload.mipCount = mipCount;
    upload.format = static_cast<int32_t>(format);
    StoreUpload(texture, std::move(upload), data, dataSize);
}

// The region is stored as a record of its own and not merged into the bytes of an earlier upload.
// The position and mip level are kept so a test can work out where it belongs.
void RecordingGfxDevice::UploadTextureSubData2D(TextureID texture, const uint8_t* data, int dataSize, int mipLevel, int x, int y, int width, int height,
                                                GraphicsFormat format, TextureUploadFlags uploadFlags)
{
    RECORD_CALL("UploadTextureSubData2D", Format("%s,%d,%d,%d,%d,%dx%d,%d,%u", TexText(texture).c_str(), dataSize, mipLevel, x, y, width, height, static_cast<int>(format),
                                            static_cast<unsigned>(uploadFlags)));
    RecordedTextureUpload upload;
    upload.operation = "UploadTextureSubData2D";
    upload.dimension = kTexDim2D;
    upload.width = width;
    upload.height = height;
    upload.mipLevel = mipLevel;
    upload.x = x;
    upload.y = y;
    upload.format = static_cast<int32_t>(format);
    StoreUpload(texture, std::move(upload), data, dataSize);
}

// The stored bytes cover dataSize as a whole. The size per face goes into the log text but does
// not affect what is copied.
void RecordingGfxDevice::UploadTextureCube(TextureID texture, const uint8_t* data, int dataSize, int faceDataSize, int size, GraphicsFormat format, int mipCount,
                                           TextureUploadFlags uploadFlags)
{
    RECORD_CALL("UploadTextureCube", Format("%s,%d,%d,%d,%d,%d,%u", TexText(texture).c_str(), dataSize, faceDataSize, size, static_cast<int>(format), mipCount,
                                       static_cast<unsigned>(uploadFlags)));
    RecordedTextureUpload upload;
    upload.operation = "UploadTextureCube";
    upload.dimension = kTexDimCUBE;
    upload.width = size;
    upload.height = size;
    upload.depth = 6;
    upload.mipCount = mipCount;
    upload.format = static_cast<int32_t>(format);
    StoreUpload(texture, std::move(upload), data, dataSize);
}

void RecordingGfxDevice::UploadTexture3D(TextureID texture, const uint8_t* data, int dataSize, int width, int height, int depth, GraphicsFormat format, int mipCount,
                                         TextureUploadFlags uploadFlags)
{
    RECORD_CALL("UploadTexture3D", Format("%s,%d,%dx%dx%d,%d,%d,%u", TexText(texture).c_str(), dataSize, width, height, depth, static_cast<int>(format), mipCount,
                                     static_cast<unsigned>(uploadFlags)));
    RecordedTextureUpload upload;
    upload.operation = "UploadTexture3D";
    upload.dimension = kTexDim3D;
    upload.width = width;
    upload.height = height;
    upload.depth = depth;
    upload.mipCount = mipCount;
    upload.format = static_cast<int32_t>(format);
    StoreUpload(texture, std::move(upload), data, dataSize);
}

void RecordingGfxDevice::UploadTexture2DArray(TextureID texture, const uint8_t* data, size_t elementSize, int width, int height, int depth,
                                              GraphicsFormat format, int mipCount, TextureUploadFlags uploadFlags)
{
    RECORD_CALL("UploadTexture2DArray", Format("%s,%zu,%dx%dx%d,%d,%d,%u", TexText(texture).c_str(), elementSize, width, height, depth, static_cast<int>(format),
                                          mipCount, static_cast<unsigned>(uploadFlags)));
    RecordedTextureUpload upload;
    upload.operation = "UploadTexture2DArray";
    upload.dimension = kTexDim2DArray;
    upload.width = width;
    upload.height = height;
    upload.depth = depth;
    upload.mipCount = mipCount;
    upload.format = static_cast<int32_t>(format);
    // The multiplication is done in 64 bits because StoreUpload takes an int. Elements of 1048576
    // bytes with 2048 layers make 2147483648, one above INT32_MAX, so 0 is passed and the record
    // is kept without bytes. A negative layer count is treated as 0.
    const uint64_t total = uint64_t(elementSize) * uint64_t(depth > 0 ? depth : 0);
    StoreUpload(texture, std::move(upload), data, total <= uint64_t(INT32_MAX) ? int(total) : 0);
}

void RecordingGfxDevice::UploadTextureCubeArray(TextureID texture, const uint8_t* data, size_t faceDataSize, int width, int count, GraphicsFormat format,
                                                int mipCount, TextureUploadFlags uploadFlags)
{
    RECORD_CALL("UploadTextureCubeArray", Format("%s,%zu,%dx%d,%d,%d,%u", TexText(texture).c_str(), faceDataSize, width, count, static_cast<int>(format), mipCount,
                                            static_cast<unsigned>(uploadFlags)));
    RecordedTextureUpload upload;
    upload.operation = "UploadTextureCubeArray";
    upload.dimension = kTexDimCubeArray;
    upload.width = width;
    upload.height = width;
    // Holds the number of cubes, not faces, whereas UploadTextureCube stores 6 for its single
    // cube.
    upload.depth = count;
    upload.mipCount = mipCount;
    upload.format = static_cast<int32_t>(format);
    // Six faces per cube: a face size of 256 with 2 cubes gives 256 * 6 * 2 = 3072 bytes to copy.
    // The upper limit is handled as for 2D arrays.
    const uint64_t total = uint64_t(faceDataSize) * 6u * uint64_t(count > 0 ? count : 0);
    StoreUpload(texture, std::move(upload), data, total <= uint64_t(INT32_MAX) ? int(total) : 0);
}

void RecordingGfxDevice::DeleteTexture(TextureID texture)
{
    RECORD_CALL("DeleteTexture", TexText(texture));
    // Drops the upload history together with the texture. A test has to fetch the records before
    // this call if it wants to check them.
    m_Textures.erase(texture.m_ID);
}

// ---- frames, readback, draws -------------------------------------------------------------------------------

int RecordingGfxDevice::GetPresentMode()
{
    RECORD_CALL("GetPresentMode", "");
    return 0;
}

// The inside-frame flag is held by the base class. EndFrame clears it, while PresentFrame does not
// touch it.
void RecordingGfxDevice::BeginFrame()
{
    RECORD_CALL("BeginFrame", "");
    SetInsideFrame(true);
}

void RecordingGfxDevice::EndFrame()
{
    RECORD_CALL("EndFrame", "");
    SetInsideFrame(false);
}

void RecordingGfxDevice::PresentFrame()
{
    RECORD_CALL("PresentFrame", "");
}

// The answer comes from the options, so a test can make the device report an invalid state from
// the start.
bool RecordingGfxDevice::IsValidState()
{
    RECORD_CALL("IsValidState", m_Options.validState ? "1" : "0");
    return m_Options.validState;
}

void RecordingGfxDevice::FinishRendering()
{
    RECORD_CALL("FinishRendering", "");
}

// Produces predictable pixels from no real image: the last clear color everywhere, or a pattern of
// coordinates if no color clear has happened. Draws since the clear make no difference. The buffer
// must hold width * height * 4 bytes with no padding between rows.
void RecordingGfxDevice::FillReadback(int left, int bottom, int width, int height, uint8_t* rgba32) const
{
    auto toByte = [](float v) {
        // Clamps first so the conversion stays within a byte, then adds a half to round to the
        // nearest value: 0.5 gives 127.5 + 0.5 = 128, and 1.0 gives 255.
        v = std::min(1.0f, std::max(0.0f, v));
        return static_cast<uint8_t>(v * 255.0f + 0.5f);
    };
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            // The cast makes the sum run in size_t instead of int. In an image 4 pixels wide, x =
            // 1 and y = 2 gives (8 + 1) * 4, byte 36.
            uint8_t* pixel = rgba32 + (static_cast<size_t>(y) * width + x) * 4;
            if (m_HasClearColor)
            {
                pixel[0] = toByte(m_LastClearColor.r);
                pixel[1] = toByte(m_LastClearColor.g);
                pixel[2] = toByte(m_LastClearColor.b);
                pixel[3] = toByte(m_LastClearColor.a);
            }
            else
            {
                // Red and green hold the absolute position modulo 256, so a test can see whether
                // the right rectangle was read. With left = 250 and x = 10 the red value is 260 -
                // 256 = 4.
                pixel[0] = static_cast<uint8_t>(left + x);
                pixel[1] = static_cast<uint8_t>(bottom + y);
                pixel[2] = 0x80;
                pixel[3] = 0xFF;
            }
        }
    }
}

bool RecordingGfxDevice::CaptureScreenshot(int left, int bottom, int width, int height, uint8_t* rgba32)
{
    RECORD_CALL("CaptureScreenshot", Format("%d,%d,%d,%d", left, bottom, width, height));
    // Refuses a null buffer or an empty rectangle before FillReadback, which does not check its
    // arguments. The attempt is in the log either way.
    if (rgba32 == nullptr || width <= 0 || height <= 0)
        return false;
    FillReadback(left, bottom, width, height, rgba32);
    return true;
}

bool RecordingGfxDevice::ReadbackImage(ImageReference& image, int left, int bottom, int width, int height, int destX, int destY)
{
    // The image type belongs to the texture code; the recording device reads
    // back through CaptureScreenshot only.
    (void)image;
    RECORD_CALL("ReadbackImage", Format("%d,%d,%d,%d,%d,%d", left, bottom, width, height, destX, destY));
    return false;
}

void RecordingGfxDevice::GrabIntoRenderTexture(RenderSurfaceHandle color, RenderSurfaceHandle depth, int x, int y, int width, int height)
{
    RECORD_CALL("GrabIntoRenderTexture", Format("%s,%s,%d,%d,%d,%d", NameOf(color.object).c_str(), NameOf(depth.object).c_str(), x, y, width, height));
    // Counts as a render target change in the statistics, although the set of active targets stays
    // the same.
    m_Stats.AddRenderTargetChange();
}

void RecordingGfxDevice::BeforeDrawCall()
{
    RECORD_CALL("BeforeDrawCall", "");
    // Resets the base class's record of changed transforms ahead of the next draw.
    ClearTransformChangedBits();
}

void RecordingGfxDevice::DrawBuffers(GfxBuffer* indexBuf, unsigned int indexStride, GfxBuffer* const* vertexBufs, const unsigned int* vertexStrides,
                                     int vertexStreamCount, const DrawBuffersRange* drawRanges, int drawRangeCount, VertexDeclaration* vertexDecl)
{
    (void)vertexDecl;
    // Streams are written as name and stride, ranges in brackets. An indexed draw with one vertex
    // stream may read buffer#4,2,1,buffer#5:32,[0 0 6 0 0 4]. The instance count is not part of
    // this text and reaches the statistics alone.
    RECORD_CALL("DrawBuffers", [&] {
        std::string text = NameOf(indexBuf) + Format(",%u,%d", indexStride, vertexStreamCount);
        for (int i = 0; i < vertexStreamCount && vertexBufs != nullptr; ++i)
            text.append(",").append(NameOf(vertexBufs[i])).append(Format(":%u", vertexStrides != nullptr ? vertexStrides[i] : 0u));
        for (int i = 0; i < drawRangeCount && drawRanges != nullptr; ++i)
        {
            const DrawBuffersRange& r = drawRanges[i];
            text += Format(",[%d %u %u %u %u %u]", static_cast<int>(r.topology), r.firstIndexByte, r.indexCount, r.baseVertex, r.firstVertex, r.vertexCount);
        }
        return text;
    }());
    // One draw operation is counted per call, however many ranges it has, and then one draw call
    // per range below.
    m_Stats.AddDrawOperation();
    for (int i = 0; i < drawRangeCount && drawRanges != nullptr; ++i)
    {
        const DrawBuffersRange& r = drawRanges[i];
        // A range without indices is measured by its vertex count.
        const uint32_t count = r.indexCount != 0 ? r.indexCount : r.vertexCount;
        // A strip of 6 yields 4 primitives, and other topologies yield count / 3, so 6 gives 2.
        // The test for at least 2 keeps the unsigned subtraction from wrapping on a shorter strip.
        const uint64_t primitives = r.topology == kPrimitiveTriangleStrip ? (count >= 2 ? count - 2 : 0) : count / 3;
        m_Stats.AddDrawCall(primitives, r.vertexCount, r.instanceCount);
    }
}

// Like the three variants after it, this only logs. Unlike DrawBuffers, none of them adds to the
// draw statistics.
void RecordingGfxDevice::DrawNullGeometry(GfxPrimitiveType topology, int vertexCount, int instanceCount)
{
    RECORD_CALL("DrawNullGeometry", Format("%d,%d,%d", static_cast<int>(topology), vertexCount, instanceCount));
}

void RecordingGfxDevice::DrawIndexedNullGeometry(GfxPrimitiveType topology, GfxBuffer* indexBuffer, int indexCount, int instanceCount, int baseVertex)
{
    RECORD_CALL("DrawIndexedNullGeometry",
           Format("%d,", static_cast<int>(topology)) + NameOf(indexBuffer) + Format(",%d,%d,%d", indexCount, instanceCount, baseVertex));
}

void RecordingGfxDevice::DrawNullGeometryIndirect(GfxPrimitiveType topology, ComputeBufferID argsBuffer, unsigned int argsOffset)
{
    // The arguments buffer is identified by its ComputeBufferID, not a pointer, so it is printed
    // as a number and not looked up in the buffer table.
    RECORD_CALL("DrawNullGeometryIndirect", Format("%d,%u,%u", static_cast<int>(topology), argsBuffer, argsOffset));
}

void RecordingGfxDevice::DrawIndexedNullGeometryIndirect(GfxPrimitiveType topology, GfxBuffer* indexBuffer, ComputeBufferID argsBuffer, unsigned int argsOffset)
{
    RECORD_CALL("DrawIndexedNullGeometryIndirect",
           Format("%d,", static_cast<int>(topology)) + NameOf(indexBuffer) + Format(",%u,%u", argsBuffer, argsOffset));
}

// ---- ownership ------------------------------------------------------------------------------------------------

void RecordingGfxDevice::UpdateDeviceThreadID(unsigned long long threadID)
{
    m_Owner = static_cast<ThreadId>(threadID);
}

// Makes the calling thread the owner with no check of who held the device before. The calls of the
// former owner count as violations afterwards.
void RecordingGfxDevice::AcquireThreadOwnership()
{
    m_Owner = CurrentThread::GetID();
}

// Leaves m_Owner alone, so the releasing thread still passes CheckOwner until another thread takes
// over.
void RecordingGfxDevice::ReleaseThreadOwnership()
{
}

// ---- factory hooks ------------------------------------------------------------------------------------------------

ScopedRecordingGfxDeviceFactory::ScopedRecordingGfxDeviceFactory(const RecordingGfxDeviceOptions& options)
    : m_Renderer(options.renderer)
    , m_Previous(GetRealGfxDeviceFactory(options.renderer))
{
    {
        // The options are stored before the factory is installed, so the first device it creates
        // already sees them. The count is shared by the whole file: opening another scope with
        // options sets it back to 0 for an outer one too.
        std::lock_guard<std::mutex> lock(s_FactoryMutex);
        s_FactoryOptions = options;
        s_FactoryCreateCount = 0;
    }
    SetRealGfxDeviceFactory(m_Renderer, CreateRecordingDevice);
}

ScopedRecordingGfxDeviceFactory::ScopedRecordingGfxDeviceFactory(RealGfxDeviceFactory factory, GfxDeviceRenderer renderer)
    : m_Renderer(renderer)
    , m_Previous(GetRealGfxDeviceFactory(renderer))
{
    // The count and the stored options are left untouched here, and GetCreateCount does not follow
    // devices made by a custom factory that does not call CreateRecordingDevice.
    SetRealGfxDeviceFactory(m_Renderer, factory);
}

// Puts back the factory that was installed when this scope began, so nested scopes for one
// renderer must end in reverse order. The shared options are not restored.
ScopedRecordingGfxDeviceFactory::~ScopedRecordingGfxDeviceFactory()
{
    SetRealGfxDeviceFactory(m_Renderer, m_Previous);
}

int ScopedRecordingGfxDeviceFactory::GetCreateCount() const
{
    std::lock_guard<std::mutex> lock(s_FactoryMutex);
    return s_FactoryCreateCount;
}

// Members are initialised in the order the class declares them, so m_Factory must be declared
// ahead of m_Device, or InitializeGfxDevice would run before the factory is installed. The
// threading mode must likewise be saved before initialization.
ScopedRecordingGfxDevice::ScopedRecordingGfxDevice(const RecordingGfxDeviceOptions& options)
    : m_Factory(options)
    , m_PreviousMode(g_GfxThreadingMode)
    , m_Device(InitializeGfxDevice())
{
}

// A bare function pointer carries no options to take the renderer from, so it is registered for
// kGfxRendererOpenGLES3x.
ScopedRecordingGfxDevice::ScopedRecordingGfxDevice(RealGfxDeviceFactory factory)
    : m_Factory(factory, kGfxRendererOpenGLES3x)
    , m_PreviousMode(g_GfxThreadingMode)
    , m_Device(InitializeGfxDevice())
{
}

ScopedRecordingGfxDevice::~ScopedRecordingGfxDevice()
{
    // The device is destroyed first, while its pointers and threading mode are still in place.
    // Afterwards the global pointers are cleared so they do not name a dead device. The previous
    // factory comes back last, when m_Factory is destroyed after this body.
    DestroyGfxDevice();
    SetRealGfxDevice(nullptr);
    SetThreadedGfxDevice(nullptr);
    SetGfxThreadingMode(m_PreviousMode);
    ResetGraphicsCapsForTests();
}

// ---- copies, readbacks, fences ------------------------------------------------------------------

bool RecordingGfxDevice::BlitTexture(TextureID source)
{
    RECORD_CALL("BlitTexture", TexText(source));
    return true;
}

void RecordingGfxDevice::CopyTexture(TextureID source, TextureID destination)
{
    RECORD_CALL("CopyTexture", Format("%s,%s", TexText(source).c_str(), TexText(destination).c_str()));
}

// The element and region overloads log under names of their own, so GetCalls can tell them from a
// whole-texture copy. None of the three changes the recorded uploads.
void RecordingGfxDevice::CopyTexture(TextureID source, int sourceElement, int sourceMip, int sourceMipCount, TextureID destination, int destinationElement,
                                     int destinationMip, int destinationMipCount)
{
    RECORD_CALL("CopyTextureElement", Format("%s,%d,%d,%d,%s,%d,%d,%d", TexText(source).c_str(), sourceElement, sourceMip, sourceMipCount,
                                        TexText(destination).c_str(), destinationElement, destinationMip, destinationMipCount));
}

void RecordingGfxDevice::CopyTexture(TextureID source, int sourceElement, int sourceMip, int sourceMipCount, int sourceX, int sourceY, int sourceZ, int width,
                                     int height, int depth, TextureID destination, int destinationElement, int destinationMip, int destinationMipCount,
                                     int destinationX, int destinationY, int destinationZ)
{
    RECORD_CALL("CopyTextureRegion", Format("%s,%d,%d,%d,%d,%d,%d,%dx%dx%d,%s,%d,%d,%d,%d,%d,%d", TexText(source).c_str(), sourceElement, sourceMip, sourceMipCount,
                                       sourceX, sourceY, sourceZ, width, height, depth, TexText(destination).c_str(), destinationElement, destinationMip,
                                       destinationMipCount, destinationX, destinationY, destinationZ));
}

// Keeps a count of live objects in place of a log entry, and does not check the owner. The caller
// must return the object through DeleteAsyncReadbackData to keep the count balanced.
GfxAsyncReadbackData* RecordingGfxDevice::CreateAsyncReadbackData()
{
    ++m_LiveReadbacks;
    return new GfxAsyncReadbackData();
}

void RecordingGfxDevice::DeleteAsyncReadbackData(GfxAsyncReadbackData* data)
{
    // Null is ignored before the counter is changed, so it cannot push the count below the real
    // number.
    if (data == nullptr)
        return;
    --m_LiveReadbacks;
    delete data;
}

// Only stores the request and marks it in progress; the bytes are written later by
// UpdateAsyncReadbackData. The data object must not be null, and the destination in the request
// has to stay valid until then.
void RecordingGfxDevice::RequestAsyncReadbackData(GfxAsyncReadbackData* data, const GfxAsyncReadbackRequestDesc& desc)
{
    RECORD_CALL("RequestAsyncReadbackData", Format("%u,%s,%u,%d,%u,%u,%u,%ux%ux%u,%u", desc.kind, TexText(desc.texture).c_str(), desc.buffer, int(desc.format), desc.x,
                                              desc.y, desc.z, desc.width, desc.height, desc.depth, desc.mip));
    data->request = desc;
    data->status.store(kGfxAsyncReadbackInProgress, std::memory_order_release);
}

void RecordingGfxDevice::UpdateAsyncReadbackData(GfxAsyncReadbackData* data, bool wait)
{
    // Completes a request only if it is in progress and the caller either waits or polling is set
    // to complete it. A finished request is therefore not filled a second time, and a test can
    // hold one pending by leaving m_CompleteReadbacksWhenPolled off.
    if (data == nullptr || data->status.load(std::memory_order_acquire) != kGfxAsyncReadbackInProgress || !(wait || m_CompleteReadbacksWhenPolled))
        return;
    const GfxAsyncReadbackRequestDesc& desc = data->request;
    // For a buffer, width is the length in bytes. For a texture the size is worked out from its
    // extent and format, and the destination must have room for all of it.
    const uint64_t size = desc.IsTexture() ? ComputeMipmapSize(int32_t(desc.width), int32_t(desc.height), int32_t(desc.depth), desc.format) : desc.width;
    uint8_t* bytes = static_cast<uint8_t*>(desc.destination);
    // Writes a fixed pattern that a test can recompute: 1, 8, 15 and so on, modulo 256. Byte 36 is
    // 253 and byte 37 is 260 - 256 = 4.
    for (uint64_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(i * 7 + 1);
    // Set after the bytes are written, with release order, so a thread that reads the done status
    // with acquire order also sees the complete data.
    data->status.store(kGfxAsyncReadbackDone, std::memory_order_release);
}

// A fence that SetGPUFencePassed has not mentioned counts as not passed. find is used because
// operator[] would insert an entry and cannot be called on a const map.
bool RecordingGfxDevice::HasGPUFencePassedImpl(void* fence) const
{
    const auto found = m_PassedFences.find(fence);
    return found != m_PassedFences.end() && found->second;
}

// Counts the release but leaves the fence's entry in m_PassedFences, so a later query on the same
// pointer gets the same answer as before.
void RecordingGfxDevice::ReleaseGPUFenceImpl(void* fence) const
{
    (void)fence;
    ++m_ReleasedFences;
}

// Lets the test decide when a fence passes. The value can also be set back to false, and the last
// one set is what counts.
void RecordingGfxDevice::SetGPUFencePassed(void* fence, bool passed)
{
    m_PassedFences[fence] = passed;
}
