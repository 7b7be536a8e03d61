// Replays outside bytes as a rendering command buffer's stream on the
// recording device. The first byte chooses the replay: bit 0 keeps the
// device state, bit 1 runs on an async compute queue, bit 2 gives the buffer
// the async-compute flag; the rest is the stream. The buffer lists one
// render texture, one texture, one property sheet, a material of the packed
// "Hidden/Internal-Colored" shader (with instancing) and a missing one, a
// quad mesh in a plain and an instanced node resolve info, and plug-in
// callbacks, so draws apply real passes and indices in range and out of
// range both occur.
// Whatever the bytes: no read outside the stream, no temporary render
// texture outlives the replay, and without the keep bit the depth bias,
// scissor, matrices and bound render texture are those from before.
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Camera/CommandBuffer/RenderingCommandBuffer.h"
#include "Runtime/Camera/CommandBuffer/RenderingCommandStream.h"
#include "Runtime/GfxDevice/GLESProgramTypes.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/RenderNode.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/Tests/ShaderTestPrograms.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/SharedPassContext.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Tools/ShaderPack/ShaderPack.h"

namespace commandbufferreplayfuzzer
{
    // These are filled once by LLVMFuzzerInitialize and shared by all inputs, so what one input
    // leaves in them is seen by the next.
    ScopedRecordingGfxDevice* s_Device = nullptr;
    // Assigned almost last in the set-up, which is why a null value here makes
    // LLVMFuzzerTestOneInput return at once.
    RenderTexture* s_Target = nullptr;
    RenderTexture* s_Listed = nullptr;
    // Stays null when the packed shader cannot be loaded; both material entries of the buffer are
    // then missing ones.
    Material* s_Material = nullptr;
    Mesh* s_Quad = nullptr;
    shadertest::ScopedBuiltinParamNames* s_Names = nullptr;
    shadertest::ScopedTestProgramFactory* s_Programs = nullptr;

    // The packed shader read back as the loader reads it.
    Shader* LoadPacked(const char* name)
    {
        ShaderPackSource source;
        std::string error;
        if (!ShaderPack::ParseFile(TAVRIN_SOURCE_DIR "/Data/Shaders/Shaders.json", source, error))
            return nullptr;
        for (const ShaderPackShader& description : source.shaders)
        {
            if (description.name != name)
                continue;
            Shader* packed = Object::Produce<Shader>();
            if (!ShaderPack::Fill(description, *packed, error, 256))
                return nullptr;
            StreamedBinaryWrite w(kNoTransferInstructionFlags);
            w.TransferRoot(*packed);
            const std::vector<uint8_t> bytes(w.GetBuffer().begin(), w.GetBuffer().end());
            Shader* read = Object::Produce<Shader>();
            StreamedBinaryRead r(bytes.data(), bytes.size(), kNoTransferInstructionFlags);
            r.TransferRoot(*read);
            // The second object has only its serialized data so far; the two awake steps run in
            // this order, the threaded one first, before a material may use it.
            read->AwakeFromLoadThreaded();
            read->AwakeFromLoad(kDefaultAwakeFromLoad);
            return read;
        }
        return nullptr;
    }

    // Aborts instead of using assert, so the check also holds in builds with NDEBUG and the
    // fuzzing engine sees a crash for the input.
    void Check(bool condition)
    {
        if (!condition)
            std::abort();
    }

    bool LogNothing(LogType, const char*, va_list) { return false; }

    void OnEvent(int) {}
    void OnEventAndData(int, void*) {}

    // Compares bits, not values: 0.0 and -0.0 differ, while a NaN equals its own copy. A restored
    // matrix must therefore be the saved one exactly.
    bool Same(const Matrix4x4f& a, const Matrix4x4f& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    using namespace commandbufferreplayfuzzer;
    EnsureObjectSystemInitialized();
    SetLogEntryHandler(LogNothing);
    // Process-long, as the fuzzer's inputs are.
    s_Names = new shadertest::ScopedBuiltinParamNames();
    s_Programs = new shadertest::ScopedTestProgramFactory();
    // The parameter names, program factory, hooks and device are all in place before LoadPacked
    // wakes a shader below.
    Shader::SetRuntimeFormHooks(GetRuntimeShaderBuilderHooks());
    RecordingGfxDeviceOptions options;
    options.threadable = false;
    options.caps.glesProgramTypes[0] = kGLESProgramTypeGLSLES300;
    options.caps.glesProgramTypeCount = 1;
    s_Device = new ScopedRecordingGfxDevice(options);
    if (Shader* shader = LoadPacked("Hidden/Internal-Colored"))
    {
        s_Material = Material::CreateMaterial(shader, Object::HideFlags(61));
        s_Material->SetEnableInstancingVariants(true);
    }
    s_Quad = Object::Produce<Mesh>();
    s_Quad->Reset();
    const Vector3f positions[4] = {Vector3f(-1, -1, 0), Vector3f(1, -1, 0), Vector3f(1, 1, 0), Vector3f(-1, 1, 0)};
    // Two triangles sharing the diagonal from corner 0 to corner 2, both wound the same way, so
    // culling treats the halves alike.
    const uint32_t triangles[6] = {0, 2, 1, 0, 3, 2};
    s_Quad->SetVertices(positions, 4);
    s_Quad->SetIndices(triangles, 6, 0, kPrimitiveTriangles);
    ShaderPassContextInitialize();
    RenderBufferManager::InitRenderBufferManager();
    // These two buffers are never given back, so they are already part of the taken count that
    // each input reads before its replay.
    s_Target = GetRenderBufferManager().GetTempBuffer(16, 16, kDepthFormatMin24bits_Stencil, kFormatRGBA8_UNorm, kFormatNone);
    s_Listed = GetRenderBufferManager().GetTempBuffer(8, 8, kDepthFormatNone, kFormatRGBA8_UNorm, kFormatNone);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace commandbufferreplayfuzzer;
    // An empty input has no mode byte to read.
    if (size == 0 || s_Target == nullptr)
        return 0;
    GfxDevice& device = *s_Device->GetDevice();
    s_Device->GetRecordingDevice()->ClearCalls();
    ClearRepeatingLogMessageState();
    // An earlier input with the keep bit may have left any of this changed, so each input first
    // sets the state that the checks at the end compare against.
    RenderTexture::SetActive(s_Target);
    device.SetGlobalDepthBias(0.0f, 0.0f);
    device.DisableScissor();
    device.SetViewMatrix(Matrix4x4f::identity);
    device.SetProjectionMatrix(Matrix4x4f::identity);
    device.SetWorldMatrix(Matrix4x4f::identity);
    // Read back from the device instead of reusing the identity, so the final comparison is
    // between two values as the device reports them.
    const Matrix4x4f view = device.GetViewMatrix();
    const Matrix4x4f projection = device.GetProjectionMatrix();
    const size_t taken = GetRenderBufferManager().GetTakenCount();

    // The bits are independent, so queue and flag may disagree: mode 5 (binary 101) keeps the
    // state and sets the async-compute flag, yet replays on the graphics queue.
    const uint8_t mode = data[0];
    RenderingCommandBuffer* buffer = RenderingCommandBuffer::Create(kMemRenderer);
    buffer->SetName("fuzz");
    buffer->AddRenderTexture(s_Listed);
    buffer->AddTexture(s_Listed);
    // The order gives the material indices used by the node infos: 0 is the real material, 1 the
    // missing one.
    buffer->AddMaterial(s_Material);
    buffer->AddMaterial(nullptr);
    NodeResolveInfo info;
    info.mesh = PPtr<Mesh>(s_Quad);
    info.materialIndex = 0;
    buffer->AddNodeResolveInfo(info);
    // The same info is changed and added again, so the instanced flag carries over to the third
    // entry: plain with material 0, instanced with material 0, instanced with material 1.
    info.flags = NodeResolveInfo::kInstancedMeshDraw;
    buffer->AddNodeResolveInfo(info);
    info.materialIndex = 1;
    buffer->AddNodeResolveInfo(info);
    ShaderPropertySheet* sheet = ZELTO_NEW(ShaderPropertySheet, kMemShader)(kMemShader);
    buffer->AddPropertySheet(sheet);
    // Drops the creating reference once the buffer lists the sheet; the pointer is not used after
    // this.
    sheet->Release();
    buffer->AddNativeObject(kNativePluginCallback, reinterpret_cast<void*>(&OnEvent));
    buffer->AddNativeObject(kNativePluginDataCallback, reinterpret_cast<void*>(&OnEventAndData));
    // The callbacks ignore their arguments, so any non-null pointer serves as plug-in data.
    buffer->AddNativeObject(kNativePluginData, buffer);
    if ((mode & 4) != 0)
        buffer->SetExecutionFlags(RenderingCommandBuffer::kExecutionFlagAsyncCompute);
    dynamic_array<uint8_t, 8>& stream = buffer->GetStream();
    // A one-byte input gives an empty stream. The copy also brings the bytes to the array's 8-byte
    // alignment, which data + 1 need not have.
    stream.assign(data + 1, data + size);

    ShaderPassContext& pass = *GetSharedPassContext();
    // The pass context is shared by all inputs, so its keywords are saved here and put back after
    // the replay.
    const ShaderKeywordSet keywords = pass.keywords;
    const uint32_t flags = (mode & 1) != 0 ? uint32_t(RenderingCommandBuffer::kExecuteNoRestore) : 0u;
    RenderNodeQueue nodes(kMemTempJobAlloc);
    nodes.Grow(1);
    buffer->ExecuteCommandBuffer(pass, &nodes, flags, nullptr, (mode & 2) != 0 ? ComputeQueueType(0) : kComputeQueueTypeGraphics, nullptr);
    buffer->Release();
    // One node grown above plus one for each of the three node infos makes 4, whatever the stream
    // contains.
    Check(nodes.GetNodeCount() == 4);
    pass.keywords = keywords;
    pass.setStencilState = true;

    // Checked with the keep bit too: that bit spares the device state, not temporary render
    // textures.
    Check(GetRenderBufferManager().GetTakenCount() == taken);
    if (flags == 0)
    {
        // Starting from 1 rather than 0 means a getter that wrote nothing would fail the check.
        float bias = 1.0f, slope = 1.0f;
        device.GetGlobalDepthBias(bias, slope);
        Check(bias == 0.0f && slope == 0.0f);
        Check(!device.IsScissorEnabled());
        Check(Same(device.GetViewMatrix(), view) && Same(device.GetProjectionMatrix(), projection));
        Check(RenderTexture::GetActive(0) == s_Target);
    }
    // The start of an input does not reset these, so they are cleared here for the next one.
    device.SetSinglePassStereo(kSinglePassStereoNone);
    device.SetInstanceCountMultiplier(1);
    device.SetUserBackfaceMode(false);
    device.ClearRandomWriteTargets();
    return 0;
}
