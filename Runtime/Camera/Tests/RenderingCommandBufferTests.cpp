// Rendering command buffers: the stream layout the writer produces and the
// reader accepts, refusal of damaged streams, golden streams replayed on the
// recording device with the device state put back afterwards, reference
// resolution, temporaries, copies and the render events' services.
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Camera/CommandBuffer/RenderingCommandBuffer.h"
#include "Runtime/Camera/CommandBuffer/RenderingCommandBufferWriter.h"
#include "Runtime/Camera/CommandBuffer/RenderingCommandStream.h"
#include "Runtime/Camera/RenderEventsContext.h"
#include "Runtime/Camera/Tests/CameraTestSupport.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/SharedPassContext.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace RenderingCommandBufferTestsFile
{

// Streams are written, read back and replayed, and the outcome is judged from the bytes, the
// recorded device calls, the shared global properties and the log. The first group of tests needs
// no device: it fixes the byte layout and what the writer and the validator refuse. The fixture
// group then replays buffers on a recording device, where state the test changed by hand must be
// put back, since the pass context and the global properties are shared between tests. The log
// checks quote the name "test", which BufferHolder gives its buffer.
int32_t Name(const char* text) { return ZezadoDad::FastPropertyName(text).index; }

Matrix4x4f Translation(float x, float y, float z)
{
    Matrix4x4f matrix = Matrix4x4f::identity;
    matrix.SetTranslate(Vector3f(x, y, z));
    return matrix;
}

// A property that is not in the shared sheet yields T(), so an expectation of a non-zero value
// fails cleanly and no negative offset is used.
template<class T>
T SheetValue(const char* name, int type)
{
    const ShaderPropertySheet* sheet = GetSharedGlobalProperties();
    const int offset = sheet->FindPropertyOffset(ZezadoDad::FastPropertyName(name), type);
    return offset < 0 ? T() : *sheet->template GetValueAt<T>(uint32_t(offset));
}

// The tolerance is zero: a matrix that was saved and put back has to match exactly.
bool Same(const Matrix4x4f& a, const Matrix4x4f& b) { return CompareApproximately(a, b, 0.0f); }

// One owner of a buffer for a test.
struct BufferHolder
{
    BufferHolder() : buffer(RenderingCommandBuffer::Create(kMemRenderer)) { buffer->SetName("test"); }
    // Gives back only the reference from Create. A test that takes another with AddRef must
    // release it itself.
    ~BufferHolder() { buffer->Release(); }
    // A copied holder would release the same single reference a second time.
    BufferHolder(const BufferHolder&) = delete;
    BufferHolder& operator=(const BufferHolder&) = delete;
    RenderingCommandBuffer* buffer;
};

// ---- the stream ---------------------------------------------------------------------------

TEST(RenderingCommandStream, WriterLaysOutAGoldenStreamWithPaddingForEightByteBlocks)
{
    BufferHolder holder;
    RenderingCommandBufferWriter writer(*holder.buffer);
    writer.SetViewport(RectInt(1, 2, 3, 4));
    // The callback itself does not go into the stream. It is kept in the buffer's list of native
    // objects, and the block carries its index there.
    writer.IssuePluginEvent([](int) {}, 7);
    writer.DisableScissor();

    // id 27 + rectangle; id 49 at 20, its block at 24 (8-aligned): native
    // index 0 and event 7; id 29 without a block.
    const int32_t expected[] = {27, 1, 2, 3, 4, 49, 0, 0, 7, 0, 29};
    const dynamic_array<uint8_t, 8>& stream = holder.buffer->GetStream();
    // The sizes must agree before the bytes are compared, or memcmp could read past the shorter
    // one. There are 11 words, 44 bytes; the id at 20 ends at 24, already a multiple of 8, so no
    // gap precedes its block, and the zero after event 7 fills that block up to 16 bytes.
    ASSERT_EQ(stream.size(), sizeof(expected));
    EXPECT_EQ(std::memcmp(stream.data(), expected, sizeof(expected)), 0);
    ASSERT_EQ(holder.buffer->GetNativeObjects().size(), 1u);
    EXPECT_EQ(holder.buffer->GetNativeObjects()[0].kind, kNativePluginCallback);

    RenderCommandStreamReader reader(stream.data(), stream.size());
    RenderCommandView view;
    std::vector<uint32_t> ids;
    std::vector<uint32_t> sizes;
    while (reader.Next(view) == RenderCommandStreamReader::kCommand)
    {
        ids.push_back(view.id);
        sizes.push_back(view.size);
    }
    // Reading back gives the ids in writing order, and the sizes count the block alone, without
    // the id in front of it.
    EXPECT_EQ(ids, (std::vector<uint32_t>{27, 49, 29}));
    EXPECT_EQ(sizes, (std::vector<uint32_t>{16, 16, 0}));
}

TEST(RenderingCommandStream, WriterRefusesBlocksOfTheWrongSize)
{
    BufferHolder holder;
    RenderingCommandBufferWriter writer(*holder.buffer);
    uint8_t block[200] = {};
    // A viewport block is a rectangle of four 32-bit integers, 16 bytes, so 12 is refused.
    EXPECT_FALSE(writer.Append(kRenderCommandSetViewport, block, 12));
    // kRenderCommandCount is the bound on ids and no command itself, so it is refused whatever the
    // size.
    EXPECT_FALSE(writer.Append(kRenderCommandCount, block, 0));
    // A counted command whose count does not match its size.
    uint32_t count = 3;
    // In a counted block the name sits at byte 0, the count at byte 4 and the elements from byte
    // 8. With a count of 3, two floats (16 bytes) are refused and three (20 bytes) are taken.
    std::memcpy(block + 4, &count, 4);
    EXPECT_FALSE(writer.Append(kRenderCommandSetGlobalFloatArray, block, 8 + 4 * 2));
    EXPECT_TRUE(writer.Append(kRenderCommandSetGlobalFloatArray, block, 8 + 4 * 3));
    // A refused block leaves nothing behind, not even its id: the stream holds one 4-byte id and
    // the one accepted block of 20 bytes.
    EXPECT_EQ(holder.buffer->GetStream().size(), 4u + 20u);
}

// Truncations and oversize counts are damaged, never read past the end.
TEST(RenderingCommandStream, DamagedStreamsAreFoundBeforeAnyRead)
{
    // One row is a stream given as 32-bit words, and cutBytes is taken off its end so that a cut
    // can fall inside a word.
    struct Case
    {
        const char* what;
        std::vector<int32_t> words;
        size_t cutBytes;
        RenderCommandStreamReader::Result expected;
    };
    // Damage means that a known command does not fit into the bytes that remain. An unknown id has
    // no known size, so validation stops there and reports a sound end, leaving it to the replay
    // to complain. For the overflow row, even 4 bytes for each of 0x7FFFFFFF elements make
    // 0x1FFFFFFFC, more than 32 bits hold, so a size worked out in 32 bits would come out wrong.
    const Case cases[] = {
        {"whole", {27, 1, 2, 3, 4}, 0, RenderCommandStreamReader::kEnd},
        {"block cut short", {27, 1, 2, 3, 4}, 1, RenderCommandStreamReader::kDamaged},
        {"id cut short", {29, 29}, 2, RenderCommandStreamReader::kDamaged},
        {"count beyond the end", {42, Name("_A"), 1000000, 0}, 0, RenderCommandStreamReader::kDamaged},
        {"count that overflows 32 bits", {44, Name("_A"), int32_t(0x7FFFFFFF), 0}, 0, RenderCommandStreamReader::kDamaged},
        {"unknown id ends a sound stream", {29, 70, 1, 2}, 0, RenderCommandStreamReader::kEnd},
        {"negative id", {-5}, 0, RenderCommandStreamReader::kEnd},
    };
    for (const Case& c : cases)
    {
        // For "id cut short" this gives 2 * 4 - 2 = 6 bytes: one whole id and half of the next.
        const size_t size = c.words.size() * 4 - c.cutBytes;
        std::vector<uint8_t> bytes(size);
        std::memcpy(bytes.data(), c.words.data(), size);
        uint32_t id = 0;
        size_t offset = 0;
        // The last two arguments receive the id and offset of the command where validation
        // stopped; only the result is compared here.
        EXPECT_EQ(RenderCommandStreamReader::Validate(bytes.data(), bytes.size(), id, offset), c.expected) << c.what;
    }
}

// ---- replay on the recording device --------------------------------------------------------------

int s_PluginEvents = 0;

// Fixture for the replay tests. It installs the real command buffer services and a render buffer
// manager around each test, and puts back the services that were there before.
class RenderingCommandBufferTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureObjectSystemInitialized();
        // Read before the initialise call, so that TearDown leaves alone a pass context that was
        // already there.
        m_HadPassContext = GetSharedPassContext() != nullptr;
        ShaderPassContextInitialize();
        RenderBufferManager::InitRenderBufferManager();
        // Must be read before the install call below, which replaces what it returns.
        m_PreviousServices = GetCommandBufferServices();
        InstallRenderingCommandBufferServices();
        // The plugin callbacks are plain functions and cannot reach the fixture, so they add to a
        // file-level total that has to start at zero for each test.
        s_PluginEvents = 0;
    }
    void TearDown() override
    {
        SetCommandBufferServices(m_PreviousServices);
        RenderBufferManager::CleanupRenderBufferManager();
        if (!m_HadPassContext)
            ShaderPassContextCleanup();
        ClearRepeatingLogMessageState();
    }

    // Static because it is called from the initialiser of m_Device, while the fixture is still
    // being built.
    static RecordingGfxDeviceOptions Options()
    {
        RecordingGfxDeviceOptions options;
        options.threadable = false;
        return options;
    }
    RecordingGfxDevice& Recorder() { return *m_Device.GetRecordingDevice(); }
    GfxDevice& Device() { return *m_Device.GetDevice(); }
    ShaderPassContext& Pass() { return *GetSharedPassContext(); }
    // No node queue and no caller's list are passed, so temporaries left over at the end of a
    // replay go back to the pool. The defaults put the state back and run on the graphics queue.
    void Execute(RenderingCommandBuffer& buffer, uint32_t flags = 0, ComputeQueueType queue = kComputeQueueTypeGraphics)
    {
        buffer.ExecuteCommandBuffer(Pass(), nullptr, flags, nullptr, queue, nullptr);
    }

    // Declared ahead of the device, so it is set up first and outlives the device.
    cameratestsupport::ScopedCameraEnvironment m_Environment;
    ScopedRecordingGfxDevice m_Device{Options()};
    CommandBufferServices m_PreviousServices;
    bool m_HadPassContext = false;
};

TEST_F(RenderingCommandBufferTest, EmptyStreamTouchesNothing)
{
    BufferHolder holder;
    Recorder().ClearCalls();
    Execute(*holder.buffer);
    // Even saving and restoring the state must not show up as device calls when there are no
    // commands.
    EXPECT_TRUE(Recorder().GetCalls().empty());
}

// Golden stream 1: view, scissor, depth bias, matrices, culling and
// globals; afterwards the device is as before, the globals stay.
TEST_F(RenderingCommandBufferTest, StateStreamRunsAndTheDeviceStateIsPutBack)
{
    const Matrix4x4f view = Translation(1, 2, 3);
    const Matrix4x4f projection = Translation(0, 0, -5);
    const Matrix4x4f world = Translation(9, 9, 9);
    // These starting values differ from the ones the stream sets, so a value that is not put back
    // cannot pass unnoticed.
    Device().SetViewMatrix(Translation(-1, 0, 0));
    Device().SetProjectionMatrix(Matrix4x4f::identity);
    Device().SetWorldMatrix(world);
    Device().SetGlobalDepthBias(0.5f, 0.25f);
    Device().DisableScissor();
    // Read back from the device, so that the later comparison is between two results of the same
    // getter.
    const Matrix4x4f viewBefore = Device().GetViewMatrix();
    Pass().setStencilState = false;

    BufferHolder holder;
    RenderingCommandBufferWriter writer(*holder.buffer);
    writer.SetViewport(RectInt(0, 0, 64, 32));
    writer.EnableScissor(RectInt(4, 4, 8, 8));
    writer.SetGlobalDepthBias(2.0f, 3.0f);
    writer.SetViewProjectionMatrices(&view, &projection);
    writer.SetInvertCulling(true);
    writer.SetGlobalFloat(Name("_CmdFloat"), 0.75f);
    writer.SetShaderKeyword(70, true);
    writer.IssuePluginEvent([](int id) { s_PluginEvents += id; }, 5);
    Recorder().ClearCalls();
    Execute(*holder.buffer);

    // The counts are exact: putting the state back must not record a second call of any of these
    // three kinds.
    EXPECT_EQ(Recorder().GetCalls("SetViewport").size(), 1u);
    EXPECT_EQ(Recorder().GetCalls("SetScissorRect").size(), 1u);
    EXPECT_EQ(Recorder().GetCalls("SetUserBackfaceMode").size(), 1u);
    EXPECT_EQ(s_PluginEvents, 5);
    EXPECT_FLOAT_EQ(SheetValue<float>("_CmdFloat", kShaderPropertyFloat), 0.75f);
    EXPECT_TRUE(Pass().keywords.IsEnabled(70)) << "keywords are the buffer's to leave";

    float bias = 0, slope = 0;
    Device().GetGlobalDepthBias(bias, slope);
    EXPECT_EQ(bias, 0.5f);
    EXPECT_EQ(slope, 0.25f);
    EXPECT_FALSE(Device().IsScissorEnabled()) << "scissor back off";
    EXPECT_TRUE(Same(Device().GetViewMatrix(), viewBefore));
    EXPECT_TRUE(Same(Device().GetProjectionMatrix(), Matrix4x4f::identity));
    // The stream has no command for the world matrix; this checks that changing and restoring the
    // view and projection leaves it alone.
    EXPECT_TRUE(Same(Device().GetWorldMatrix(), world));
    EXPECT_FALSE(Pass().setStencilState) << "the pass context's stencil flag is put back";
    // The pass context may outlive this test, so the flag and the keyword are set by hand for
    // whoever comes next.
    Pass().setStencilState = true;
    Pass().keywords.Disable(70);
}

// Golden stream 2: a temporary made, bound, cleared and released, then the
// camera target (the back buffer); the target from before comes back and
// the temporary is in the pool again.
TEST_F(RenderingCommandBufferTest, TargetStreamRestoresTheBoundTextureAndReturnsTemporaries)
{
    RenderTexture* before = GetRenderBufferManager().GetTempBuffer(32, 32, kDepthFormatNone, kFormatRGBA8_UNorm, kFormatNone);
    ASSERT_NE(before, nullptr);
    ASSERT_TRUE(RenderTexture::SetActive(before));
    // Counted after the texture above was taken, so only what the replay itself takes can change
    // the number.
    const size_t takenBefore = GetRenderBufferManager().GetTakenCount();

    RenderTextureDesc desc;
    desc.width = 16;
    desc.height = 8;
    desc.depthFormat = kDepthFormatNone;
    const int32_t tmp = Name("_CmdTemp");
    BufferHolder holder;
    RenderingCommandBufferWriter writer(*holder.buffer);
    // The stream has no matching release command, so the end of the replay has to give this
    // texture back.
    writer.GetTemporaryRT(tmp, desc, 0);
    writer.SetRenderTarget(RenderCommandTarget::Temporary(tmp));
    writer.ClearRenderTarget(kGfxClearColor, ColorRGBAf(1, 0, 0, 1), 1.0f, 0);
    writer.SetRenderTarget(RenderCommandTarget::Builtin(2));
    Recorder().ClearCalls();
    {
        // The capture spans the replay alone, and any message that mentions a CommandBuffer in
        // that time fails the test.
        ScopedLogCapture log;
        Execute(*holder.buffer);
        EXPECT_FALSE(log.Contains("CommandBuffer")) << "every reference resolves";
    }
    const std::vector<RecordedGfxCall> targets = Recorder().GetCalls("SetRenderTargetsImpl");
    ASSERT_EQ(targets.size(), 3u) << "temporary, back buffer, then the saved target";
    // The temporary and the back buffer must be recorded as different targets; equal arguments
    // would mean that one of the two did not resolve.
    EXPECT_NE(targets[0].arguments, targets[1].arguments);
    EXPECT_EQ(Recorder().GetCalls("Clear").size(), 1u);
    EXPECT_EQ(RenderTexture::GetActive(0), before);
    EXPECT_EQ(GetRenderBufferManager().GetTakenCount(), takenBefore) << "the replay's own temporaries go back to the pool";
    // The texture is unbound before it goes back to the pool, so the device is not left with a
    // released target.
    RenderTexture::SetBackbufferActive();
    GetRenderBufferManager().ReleaseTempBuffer(before);
}

// Golden stream 3: an unknown id after two commands.
TEST_F(RenderingCommandBufferTest, UnknownIdStopsTheReplayNamingThePreviousCommand)
{
    Device().SetGlobalDepthBias(0.0f, 0.0f);
    BufferHolder holder;
    RenderingCommandBufferWriter writer(*holder.buffer);
    writer.SetGlobalDepthBias(4.0f, 1.0f);
    writer.SetViewport(RectInt(0, 0, 2, 2));
    // Writes a bare id with no block, which Append would refuse. Validation lets it through as the
    // end of a sound stream, so the commands before it still run.
    writer.AppendRawId(70);
    writer.SetInvertCulling(true);
    Recorder().ClearCalls();
    ScopedLogCapture log;
    Execute(*holder.buffer);
    EXPECT_TRUE(log.Contains("Unknown RenderingCommandBuffer command: 70 (previous command: SetViewport) in test"));
    EXPECT_EQ(Recorder().GetCalls("SetViewport").size(), 1u);
    EXPECT_EQ(Recorder().GetCalls("SetUserBackfaceMode").size(), 0u) << "nothing after the unknown id";
    // Both start at 1, so that the zero expected below must have come from the device.
    float bias = 1, slope = 1;
    Device().GetGlobalDepthBias(bias, slope);
    EXPECT_EQ(bias, 0.0f) << "restored after the stop";
}

// Golden stream 4: a stream whose last command is cut short is refused
// whole; nothing of it runs.
TEST_F(RenderingCommandBufferTest, TruncatedStreamIsRefusedWhole)
{
    BufferHolder holder;
    RenderingCommandBufferWriter writer(*holder.buffer);
    writer.SetViewport(RectInt(0, 0, 2, 2));
    writer.SetGlobalMatrix(Name("_CmdMatrix"), Translation(1, 1, 1));
    // The viewport takes bytes 0 to 19, so the matrix command starts at 20, and dropping 3 bytes
    // leaves its block short. That is the offset the message names.
    holder.buffer->GetStream().resize_uninitialized(holder.buffer->GetStream().size() - 3);
    Recorder().ClearCalls();
    ScopedLogCapture log;
    Execute(*holder.buffer);
    EXPECT_TRUE(log.Contains("CommandBuffer 'test' is damaged: command 39 at offset 20"));
    // The viewport command is intact, yet it must not run, because the whole stream is checked
    // before the first command is carried out.
    EXPECT_TRUE(Recorder().GetCalls("SetViewport").empty());
}

TEST_F(RenderingCommandBufferTest, KeepFlagLeavesStateButQueueGoesBackToGraphics)
{
    Device().SetGlobalDepthBias(0.0f, 0.0f);
    BufferHolder holder;
    // With this flag the buffer may go to an async queue, so the complaint about a missing flag
    // must not appear; commands are still checked one by one.
    holder.buffer->SetExecutionFlags(RenderingCommandBuffer::kExecutionFlagAsyncCompute);
    RenderingCommandBufferWriter writer(*holder.buffer);
    writer.SetGlobalDepthBias(4.0f, 1.0f);
    ScopedLogCapture log;
    // kExecuteNoRestore leaves the depth bias at 4 after the replay, and queue type 0 is an async
    // compute queue.
    Execute(*holder.buffer, RenderingCommandBuffer::kExecuteNoRestore, ComputeQueueType(0));
    float bias = 0, slope = 0;
    Device().GetGlobalDepthBias(bias, slope);
    EXPECT_EQ(bias, 4.0f);
    // The command is reported but still runs, as the bias of 4 shows. The previous command is
    // blank because this is the first one in the stream.
    EXPECT_TRUE(log.Contains("Command buffer test contains at least one command (command type: SetGlobalDepthBias) that is not suitable to be "
                             "executed in async compute: (previous command: )"));
    EXPECT_FALSE(log.Contains("does not have the CommandBufferExecutionFlag AsyncCompute"));
    // Nothing was restored by the replay, so the test clears the bias itself.
    Device().SetGlobalDepthBias(0.0f, 0.0f);
}

TEST_F(RenderingCommandBufferTest, AsyncQueueWithoutTheFlagIsReported)
{
    BufferHolder holder;
    RenderingCommandBufferWriter writer(*holder.buffer);
    writer.SetGlobalFloat(Name("_CmdAsync"), 1.0f);
    ScopedLogCapture log;
    // The mirror of the test above: here the queue is async and the flag is missing, while the
    // command itself is allowed there.
    Execute(*holder.buffer, 0, ComputeQueueType(0));
    EXPECT_TRUE(log.Contains("CommandBuffer 'test' is being executed on an async compute queue but does not have the CommandBufferExecutionFlag AsyncCompute."));
    EXPECT_FALSE(log.Contains("not suitable")) << "SetGlobalFloat may run async";
}

TEST_F(RenderingCommandBufferTest, GlobalVectorOnABuiltinIdGoesToTheDevice)
{
    const Vector4f value(1, 2, 3, 4);
    // Bit 30 marks an id as a built-in parameter and the low bits hold the index of the vector,
    // whereas Name returns the index of an ordinary property name.
    const int32_t builtinId = int32_t((1u << 30) | uint32_t(kShaderVecWorldSpaceCameraPos));
    BufferHolder holder;
    RenderingCommandBufferWriter writer(*holder.buffer);
    writer.SetGlobalVector(builtinId, value);
    writer.SetGlobalVector(Name("_CmdVector"), value);
    const int countBefore = GetSharedGlobalProperties()->GetPropertyCount();
    // Cleared just before the replay, so that a dirty flag afterwards can only come from it.
    Device().GetBuiltinParamValues().ClearDirty();
    Execute(*holder.buffer);
    EXPECT_TRUE(Device().GetBuiltinParamValues().IsDirty());
    EXPECT_EQ(Device().GetBuiltinParamValues().GetVectorParam(kShaderVecWorldSpaceCameraPos), value);
    // The difference of one holds only while "_CmdVector" has not been put into the shared sheet
    // earlier.
    EXPECT_EQ(GetSharedGlobalProperties()->GetPropertyCount(), countBefore + 1) << "only the named one reaches the sheet";
    EXPECT_EQ(SheetValue<Vector4f>("_CmdVector", kShaderPropertyVector), value);
}

TEST_F(RenderingCommandBufferTest, TemporariesOfTheSameNameAreBothKeptAndTheFirstIsReleased)
{
    RenderTextureDesc desc;
    desc.width = 8;
    desc.height = 8;
    desc.depthFormat = kDepthFormatNone;
    const int32_t name = Name("_CmdTwice");
    BufferHolder holder;
    RenderingCommandBufferWriter writer(*holder.buffer);
    writer.GetTemporaryRT(name, desc, 0);
    // The widths 8 and 16 are what tells the two textures apart later, as both share one name.
    desc.width = 16;
    writer.GetTemporaryRT(name, desc, 0);
    writer.ReleaseTemporaryRT(name);

    // With a caller's list the replay does not give leftovers back to the pool; they stay in the
    // list, and the caller must clean it up.
    TemporaryRTArray list(kMemTempAlloc);
    holder.buffer->ExecuteCommandBuffer(Pass(), nullptr, 0, &list, kComputeQueueTypeGraphics, nullptr);
    ASSERT_EQ(list.size(), 1u) << "a caller's list keeps what is left";
    EXPECT_EQ(list[0].second->GetDataWidth(), 16) << "the first one found was released";
    // Taken while the remaining texture is still held, so the cleanup must lower it by exactly
    // one.
    const size_t taken = GetRenderBufferManager().GetTakenCount();
    RenderingCommandBuffer::CleanupTemporaryRTArray(list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(GetRenderBufferManager().GetTakenCount(), taken - 1);
}

// Reference resolution, case by case.
TEST_F(RenderingCommandBufferTest, ReferencesResolveOrWarnByKind)
{
    BufferHolder holder;
    holder.buffer->AddRenderTexture(nullptr);
    // Prepares the state without running the stream, so that references can be resolved one at a
    // time. CleanupState at the end is its counterpart.
    RenderingCommandBufferState* state = holder.buffer->PrepareState(nullptr, nullptr, nullptr);
    ScopedLogCapture log;
    // A made-up address that is not null and is not dereferenced, so the null expected below
    // proves that the call wrote its result.
    RenderTexture* out = reinterpret_cast<RenderTexture*>(1);
    // The arguments are the entry index, the type, the name id and a label that messages quote in
    // brackets. Here entry 0 exists but is empty, which counts as resolved.
    EXPECT_TRUE(state->GetAndCheckRT(0, 0, -1, "label", out));
    EXPECT_EQ(out, nullptr) << "type 0 without a name keeps the (empty) entry";
    EXPECT_TRUE(state->GetAndCheckRT(-1, 2, -1, "label", out)) << "camera target: the back buffer";
    // Type 3 has nothing behind it in this bare state, so it fails with a message that names the
    // type.
    EXPECT_FALSE(state->GetAndCheckRT(-1, 3, -1, "label", out));
    EXPECT_TRUE(log.Contains("CommandBuffer: built-in render texture type 3 not found while executing test (label)"));
    EXPECT_FALSE(state->GetAndCheckRT(0, 0, Name("_Missing"), "other", out));
    EXPECT_TRUE(log.Contains("CommandBuffer: temporary render texture _Missing not found while executing test (other)"));
    EXPECT_FALSE(state->GetAndCheckRT(-1, 25, Name("_Missing"), "other", out)) << "types past 19 are names";

    // Two more made-up addresses: the lookup compares only names and hands the pointer back, so
    // nothing reads through them.
    RenderTexture* first = reinterpret_cast<RenderTexture*>(0x10);
    RenderTexture* second = reinterpret_cast<RenderTexture*>(0x20);
    state->tempRTs->push_back(std::make_pair(ZezadoDad::FastPropertyName(Name("_Dup")), first));
    state->tempRTs->push_back(std::make_pair(ZezadoDad::FastPropertyName(Name("_Dup")), second));
    ASSERT_NE(state->FindTempRTPair(ZezadoDad::FastPropertyName(Name("_Dup"))), nullptr);
    // The search goes from the front, so of two entries with one name the older is found.
    EXPECT_EQ(state->FindTempRTPair(ZezadoDad::FastPropertyName(Name("_Dup")))->second, first);
    // The made-up pointers must be gone before CleanupState, which would otherwise find them in
    // the list of temporaries.
    state->tempRTs->clear();

    // Entry 0 resolved at the start of this test; with the flag cleared the same request must
    // fail, whatever the entry holds.
    state->prepared = false;
    EXPECT_FALSE(state->GetAndCheckRT(0, 0, -1, "label", out));
    EXPECT_TRUE(log.Contains("CommandBufferState test GetAndCheckRT called while command buffer is not setup for execution"));
    RenderingCommandBuffer::CleanupState(state);
}

TEST_F(RenderingCommandBufferTest, CopyHasItsOwnCountGraphicsQueueAndNoStereo)
{
    BufferHolder holder;
    // The queue type and the stereo flag are given values that the copy must not take over, while
    // the execution flags must carry across.
    holder.buffer->SetQueueType(ComputeQueueType(1));
    holder.buffer->SetRequiresStereoTarget(true);
    holder.buffer->SetExecutionFlags(RenderingCommandBuffer::kExecutionFlagAsyncCompute);
    // The sheet's count is traced through the test: 1 when made, 2 once the buffer holds it, 3
    // with the copy, and 2 again when the copy's commands are cleared.
    ShaderPropertySheet* sheet = ZELTO_NEW(ShaderPropertySheet, kMemShader)(kMemShader);
    holder.buffer->AddPropertySheet(sheet);
    RenderingCommandBufferWriter(*holder.buffer).SetViewport(RectInt(0, 0, 1, 1));
    // Raises the original to 2, so that the copy's count of 1 cannot have been carried over from
    // it.
    holder.buffer->AddRef();
    RenderingCommandBuffer* copy = RenderingCommandBuffer::CreateCopy(kMemRenderer, *holder.buffer);
    EXPECT_EQ(copy->GetRefCount(), 1);
    EXPECT_EQ(copy->GetQueueType(), kComputeQueueTypeGraphics);
    EXPECT_FALSE(copy->RequiresStereoTarget());
    EXPECT_EQ(copy->GetExecutionFlags(), uint32_t(RenderingCommandBuffer::kExecutionFlagAsyncCompute));
    EXPECT_EQ(copy->GetStream().size(), holder.buffer->GetStream().size());
    EXPECT_EQ(sheet->GetRefCount(), 3) << "ours, the buffer's and the copy's";
    copy->ClearCommands();
    EXPECT_TRUE(copy->WasCleared());
    EXPECT_EQ(sheet->GetRefCount(), 2);
    copy->Release();
    // Returns the extra reference from the AddRef above; the one that remains belongs to the
    // holder.
    holder.buffer->Release();
    EXPECT_EQ(holder.buffer->GetRefCount(), 1);
    sheet->Release();
}

// The render events replay real buffers once the services are installed,
// and a copied event table holds copies.
TEST_F(RenderingCommandBufferTest, RenderEventsReplayAndCopyRealBuffers)
{
    BufferHolder holder;
    RenderingCommandBufferWriter(*holder.buffer).IssuePluginEvent([](int id) { s_PluginEvents += id; }, 3);
    {
        // The inner scope destroys both event tables before the last count, which must then be
        // back at 1.
        RenderEventsContext events(kMemCamera, kRenderCameraEventCount);
        ASSERT_TRUE(events.AddCommandBuffer(kAfterEverything, holder.buffer, 1u));
        EXPECT_EQ(holder.buffer->GetRefCount(), 2);
        // Copying the table makes new buffers, so the original's count stays at 2: the holder's
        // reference and that of the first table.
        RenderEventsContext copy(events);
        EXPECT_NE(copy.GetCommandBuffers(kAfterEverything)[0], holder.buffer);
        EXPECT_EQ(holder.buffer->GetRefCount(), 2);
        // The copy replays its own buffer and the first table the original; with event 3 each time
        // the total is 6.
        copy.ExecuteCommandBuffers(kAfterEverything, 1u, Pass(), nullptr, kProfilerBlocksForRenderCameraEvents);
        events.ExecuteCommandBuffers(kAfterEverything, 1u, Pass(), nullptr, kProfilerBlocksForRenderCameraEvents);
    }
    EXPECT_EQ(s_PluginEvents, 6);
    EXPECT_EQ(holder.buffer->GetRefCount(), 1);
}

// Native-object slots are checked: an index out of range or of another
// kind calls nothing.
TEST_F(RenderingCommandBufferTest, NativeSlotsOfTheWrongKindOrRangeCallNothing)
{
    BufferHolder holder;
    RenderingCommandBufferWriter writer(*holder.buffer);
    writer.IssuePluginEvent([](int id) { s_PluginEvents += id; }, 1);
    // Takes slot 1, after the callback in slot 0, so the list has two entries of different kinds.
    holder.buffer->AddNativeObject(kNativePluginData, nullptr);
    // The slot index is a 64-bit number at byte 0 and the event id follows at byte 8; the last 4
    // bytes stay zero.
    uint8_t block[16] = {};
    const uint64_t wrongKind = 1;
    const uint64_t outOfRange = 99;
    // Far larger than the valid event's 1, so a callback wrongly run for either bad slot would
    // show plainly in the total.
    const int32_t eventId = 100;
    std::memcpy(block + 8, &eventId, 4);
    std::memcpy(block, &wrongKind, 8);
    // Append accepts the block because its size is right; the slot index is looked at only when
    // the command runs.
    ASSERT_TRUE(writer.Append(kRenderCommandIssuePluginEvent, block, 16));
    std::memcpy(block, &outOfRange, 8);
    ASSERT_TRUE(writer.Append(kRenderCommandIssuePluginEvent, block, 16));
    Execute(*holder.buffer);
    EXPECT_EQ(s_PluginEvents, 1);
}

} // namespace RenderingCommandBufferTestsFile
