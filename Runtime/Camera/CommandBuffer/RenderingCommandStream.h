#pragma once
// The byte stream of a rendering command buffer: the 66 command ids, their
// argument blocks and the reader that walks them.
//
// Layout: commands follow each other from offset 0 to the used length. A
// command starts at the next multiple of 4 with its id (int32); its argument
// block follows at +4, or, for the commands that carry native objects, at +4
// rounded up to a multiple of 8. Numbers are little-endian. Block sizes are
// fixed per id except for the value-parameter commands (12 + n bytes, n at
// offset 8) and the global array commands (8 + count * element size, count
// at offset 4).
//
// Native objects (index buffers, plug-in callbacks and their data, profiler
// samplers, acceleration structures, fences, compute buffers and textures
// of readback requests, readback callbacks) are never stored as addresses:
// their 8-byte slots hold an index into a table the buffer owns (its native
// objects, its fences or its readback callbacks), checked against that
// table's length and the object's kind before use. A stream from anywhere
// can therefore name nothing but what its buffer registered.
//
// The reader checks every block and every counted length against the used
// length before handing the block out: a command that would run past the
// end, or a count whose size overflows, is reported as damaged and nothing
// of it is read.
//
// Threads: the reader is a value on the caller's stack; it reads the bytes
// in place and allocates nothing.
#include <cstddef>
#include <cstdint>
#include <cstring>

enum RenderCommandType : int32_t
{
    kRenderCommandDrawRenderer = 0,
    kRenderCommandDrawMesh = 1,
    kRenderCommandDrawProcedural = 2,
    kRenderCommandDrawProceduralIndexed = 3,
    kRenderCommandDrawProceduralIndirect = 4,
    kRenderCommandDrawProceduralIndexedIndirect = 5,
    kRenderCommandDrawMeshInstanced = 6,
    kRenderCommandDrawMeshInstancedProcedural = 7,
    kRenderCommandDrawMeshInstancedIndirect = 8,
    kRenderCommandDrawOcclusionMesh = 9,
    kRenderCommandSetComputeValueParam = 10,
    kRenderCommandSetComputeTextureParam = 11,
    kRenderCommandSetComputeBufferParam = 12,
    kRenderCommandDispatchCompute = 13,
    kRenderCommandBuildRayTracingAccelerationStructure = 14,
    kRenderCommandSetRayTracingTextureParam = 15,
    kRenderCommandSetRayTracingAccelerationStructure = 16,
    kRenderCommandSetRayTracingBufferParam = 17,
    kRenderCommandSetRayTracingValueParam = 18,
    kRenderCommandSetRayTracingShaderPass = 19,
    kRenderCommandDispatchRays = 20,
    kRenderCommandCopyCounterValue = 21,
    kRenderCommandSetRenderTarget = 22,
    kRenderCommandSetRTBuffers = 23,
    kRenderCommandSetRandomWriteTargetTexture = 24,
    kRenderCommandSetRandomWriteTargetBuffer = 25,
    kRenderCommandClearRandomWriteTargets = 26,
    kRenderCommandSetViewport = 27,
    kRenderCommandEnableScissor = 28,
    kRenderCommandDisableScissor = 29,
    kRenderCommandCopyTexture = 30,
    kRenderCommandConvertTexture = 31,
    kRenderCommandBlit = 32,
    kRenderCommandClearRenderTarget = 33,
    kRenderCommandGetTemporaryRT = 34,
    kRenderCommandReleaseTemporaryRT = 35,
    kRenderCommandSetSinglePassStereo = 36,
    kRenderCommandSetGlobalFloat = 37,
    kRenderCommandSetGlobalVector = 38,
    kRenderCommandSetGlobalMatrix = 39,
    kRenderCommandSetGlobalTexture = 40,
    kRenderCommandSetGlobalBuffer = 41,
    kRenderCommandSetGlobalFloatArray = 42,
    kRenderCommandSetGlobalVectorArray = 43,
    kRenderCommandSetGlobalMatrixArray = 44,
    kRenderCommandSetShaderKeyword = 45,
    kRenderCommandSetViewProjectionMatrices = 46,
    kRenderCommandSetGlobalDepthBias = 47,
    kRenderCommandSetShadowSamplingMode = 48,
    kRenderCommandIssuePluginEvent = 49,
    kRenderCommandBeginSample = 50,
    kRenderCommandEndSample = 51,
    kRenderCommandCreateGPUFence = 52,
    kRenderCommandWaitOnGPUFence = 53,
    kRenderCommandGenerateMips = 54,
    kRenderCommandResolveAntiAliasedSurface = 55,
    kRenderCommandIssuePluginEventAndData = 56,
    kRenderCommandIssuePluginCustomBlit = 57,
    kRenderCommandIssuePluginTextureUpdate = 58,
    kRenderCommandSetInvertCulling = 59,
    kRenderCommandWaitAllAsyncReadbackRequests = 60,
    kRenderCommandRequestBufferAsyncReadback = 61,
    kRenderCommandRequestTextureAsyncReadback = 62,
    kRenderCommandSetGlobalConstantBuffer = 63,
    kRenderCommandIncrementUpdateCount = 64,
    kRenderCommandSetInstanceMultiplier = 65,
    kRenderCommandCount = 66,
    // The empty entry of the name table: "no previous command".
    kRenderCommandNone = 66,
};

struct RenderCommandTypeHelpers
{
    // 67 entries: the 66 commands and an empty one.
    static const char* const s_RenderingCommandNames[kRenderCommandCount + 1];

    // "" for ids outside the table.
    static const char* GetName(uint32_t id) { return id <= uint32_t(kRenderCommandNone) ? s_RenderingCommandNames[id] : ""; }
    // 4 or 8; 0 for an unknown id.
    static uint32_t GetAlignment(uint32_t id);
    // The block size of fixed-size commands; for the variable ones the size
    // of the part before the values (12 or 8).
    static uint32_t GetFixedSize(uint32_t id);
    // The element size of the counted part (0: fixed-size command).
    static uint32_t GetElementSize(uint32_t id);
    // Offset of the count in the block of a variable command.
    static uint32_t GetCountOffset(uint32_t id);
    // Whether the command may run on an async compute queue.
    static bool CanRunAsync(uint32_t id);
};

// The kinds of entries of a buffer's native-object table.
enum RenderCommandNativeKind : uint8_t
{
    kNativeIndexBuffer = 1,           // GfxBuffer*
    kNativeRayTracingStructure = 2,   // RayTracingAccelerationStructure*
    kNativePluginCallback = 3,        // void (*)(int)
    kNativePluginDataCallback = 4,    // void (*)(int, void*)
    kNativePluginData = 5,            // void* handed to a plug-in as is
    kNativeProfilerSampler = 6,       // profiling::Marker*
    kNativeComputeBuffer = 7,         // GfxBuffer* of a readback
    kNativeTexture = 8,               // Texture* of a readback
};

// One command as the reader hands it out.
struct RenderCommandView
{
    uint32_t id = 0;
    const uint8_t* block = nullptr;
    uint32_t size = 0;
    // Offset of the command's id in the stream.
    size_t offset = 0;

    // A value of the block; a read past the block's end (a reader bug)
    // gives a value-initialised T instead of touching bytes outside it.
    template<class T>
    T Read(uint32_t at) const
    {
        T value{};
        if (uint64_t(at) + sizeof(T) > size)
            return value;
        std::memcpy(static_cast<void*>(&value), block + at, sizeof(T));
        return value;
    }
};

class RenderCommandStreamReader
{
public:
    enum Result
    {
        kCommand,  // `out` holds the next command
        kEnd,      // the stream is used up
        kUnknown,  // `out.id` is not a command id; nothing after it can be read
        kDamaged,  // the command runs past the end of the stream or its count overflows
    };

    RenderCommandStreamReader(const uint8_t* data, size_t used) : m_Data(data), m_Used(data != nullptr ? used : 0) {}
    Result Next(RenderCommandView& out);
    size_t GetOffset() const { return m_Offset; }

    // Walks the whole stream: kEnd when every command is well formed (or the
    // walk stops at an unknown id, which the replay reports itself),
    // kDamaged with the failing command's id and offset otherwise.
    static Result Validate(const uint8_t* data, size_t used, uint32_t& failingId, size_t& failingOffset);

private:
    const uint8_t* m_Data;
    size_t m_Used;
    size_t m_Offset = 0;
};

// The pass name and ray-generation name stored in place: a length byte and
// up to 39 bytes of text, in 40 bytes.
constexpr uint32_t kRenderCommandInPlaceStringBytes = 40;
