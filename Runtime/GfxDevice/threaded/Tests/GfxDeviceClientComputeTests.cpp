// The threaded client's compute operations, per-draw property sheets,
// mapped constant buffers and sparse textures, checked the differential way: one script run directly on a recording
// device (mode 0), through a client that passes calls through (mode 1) and
// through a client whose worker replays the queue (mode 2) must leave the
// same log on the device.
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"

#include "Runtime/GfxDevice/ComputeShaderTypes.h"
#include "Runtime/GfxDevice/Testing/ComputeRecordingGfxDevice.h"
#include "Runtime/GfxDevice/threaded/ClientComputeHolders.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace GfxDeviceClientComputeTestsFile
{

namespace
{
    // Drives the client's compute path from Script, which issues a fixed sequence of calls on
    // whatever GfxDevice it is handed. RunInMode creates the SheetDevice, optionally wraps it in a
    // client, runs Script and returns a Result copied from the device, so the first test can
    // compare plain values once the devices are gone. In threaded mode the device's records may be
    // read only after FinishRendering or after the client is destroyed. The later tests skip
    // Script and call the client directly, to check a refused program and the limit on constant
    // buffers per call.
    enum Mode { kDirect = 0, kPassThrough = 1, kThreaded = 2 };

    // Also logs the per-draw sheets that reach it: property count and the
    // first vector's value.
    class SheetDevice : public ComputeRecordingGfxDevice
    {
    public:
        explicit SheetDevice(const RecordingGfxDeviceOptions& options) : ComputeRecordingGfxDevice(options) {}
        void SetShaderPropertiesCopied(const ShaderPropertySheet& properties) override
        {
            // The client sends no empty sheet; the device itself may get one.
            if (properties.GetPropertyCount() == 0)
                return;
            // A negative offset means the sheet has no _Tint vector; that logs as "none" rather
            // than reading a value.
            const int offset = properties.FindPropertyOffset(ZezadoDad::FastPropertyName("_Tint"), kShaderPropertyVector);
            const Vector4f* v = offset >= 0 ? properties.GetValueAt<Vector4f>(uint32_t(offset)) : nullptr;
            sheets.push_back(std::to_string(properties.GetPropertyCount()) + " " + (v != nullptr ? std::to_string(v->x) + "," + std::to_string(v->w) : "none"));
        }
        // Logs the first and last byte as a cheap check that the whole block arrived, so size must
        // be at least 1. A 16-byte block filled with 0x21 under name index 5 gives "cb 5 16 33
        // 33".
        void UpdateConstantBuffer(CbKey key, const void* data, size_t size) override
        {
            const uint8_t* bytes = static_cast<const uint8_t*>(data);
            sheets.push_back("cb " + std::to_string(GetCbKeyNameIndex(key)) + " " + std::to_string(size) + " " + std::to_string(bytes[0]) + " " +
                             std::to_string(bytes[size - 1]));
        }
        // Answers with a fixed 32x16 tile whatever size is asked for, so a caller that sees those
        // numbers has received this device's reply.
        SparseTextureInfo CreateSparseTexture(TextureID texture, int width, int height, GraphicsFormat, int mipCount) override
        {
            sheets.push_back("sparse " + std::to_string(texture.m_ID) + " " + std::to_string(width) + "x" + std::to_string(height) + " " +
                             std::to_string(mipCount));
            SparseTextureInfo info;
            info.tileWidth = 32;
            info.tileHeight = 16;
            return info;
        }
        // Reads data[dataSize - 1], so an empty tile must not be passed.
        void UploadSparseTextureTile(TextureID texture, int tileX, int tileY, int mip, const uint8_t* data, int dataSize, int rowPitch) override
        {
            sheets.push_back("tile " + std::to_string(texture.m_ID) + " " + std::to_string(tileX) + "," + std::to_string(tileY) + "," +
                             std::to_string(mip) + " " + std::to_string(dataSize) + " " + std::to_string(rowPitch) + " " +
                             std::to_string(data[0]) + " " + std::to_string(data[dataSize - 1]));
        }
        // One list for sheets, constant buffers and sparse calls, so their order relative to each
        // other is compared too. It has no lock: in threaded mode the worker appends to it, and
        // RunInMode reads it only after the client is gone.
        std::vector<std::string> sheets;
    };

    // Stands in for shader reflection: it gives the kernel the program's name and makes two
    // constant buffer entries, which Script then looks for. The parameter list is left as it came.
    void Resolve(const char* name, ComputeShaderKernel& kernel, dynamic_array<ComputeShaderCB>& cbs, dynamic_array<ComputeShaderParam>&)
    {
        kernel.name = ZezadoDad::FastPropertyName(name);
        cbs.resize_initialized(2);
    }

    // What one run leaves behind, held by value because the device is destroyed when RunInMode
    // returns.
    struct Result
    {
        std::vector<std::string> log;
        std::vector<std::string> sheets;
        size_t resolvedCBs = 0;
        bool resolvedName = false;
        // Contents of the first constant buffer, read back before Script destroys it.
        std::vector<uint8_t> cbBytes;
        size_t livePrograms = 0, liveBuffers = 0;
        std::string tileSize;
    };

    // `viaClient`: the handles are the client's holders (else the device's).
    void Script(GfxDevice& d, SheetDevice& device, bool viaClient, Result& result)
    {
        const uint8_t code[40] = { 1, 2, 3 };
        ComputeProgramHandle program = d.CreateComputeProgram(code, sizeof(code), "Blur");
        ASSERT_TRUE(program.IsValid());
        ComputeShaderKernel kernel;
        // Filled on the render worker: not the calling thread's temporary
        // memory.
        dynamic_array<ComputeShaderCB> cbs(kMemGfxDevice);
        dynamic_array<ComputeShaderParam> uniforms(kMemGfxDevice);
        // The outputs are read on the very next lines with no FinishRendering between, so this
        // call has to wait for the worker in threaded mode.
        d.ResolveComputeProgramResources(program, kernel, cbs, uniforms, true);
        result.resolvedCBs = cbs.size();
        result.resolvedName = kernel.name == ZezadoDad::FastPropertyName("Blur");

        const unsigned int sizes[2] = { 16, 32 };
        ConstantBufferHandle buffers[2];
        d.CreateComputeConstantBuffers(2, sizes, buffers);
        // 48 bytes hold both buffers back to back, 16 + 32. The values i * 3 reach at most 141, so
        // none wraps in a byte.
        uint8_t data[48];
        for (int i = 0; i < 48; ++i)
            data[i] = uint8_t(i * 3);
        // Buffer 0 takes bytes 0 to 15 and buffer 1 bytes 16 to 47. The last byte of buffer 0 is
        // therefore 15 * 3 = 45, which the test checks.
        const unsigned int offsets[2] = { 0, 16 };
        const int bindPoints[2] = { 0, -1 };
        d.UpdateComputeConstantBuffers(2, buffers, 0x3, sizeof(data), data, sizes, offsets, bindPoints);

        const TextureID textures[1] = { TextureID(42) };
        const int32_t dims[1] = { 2 }, texBinds[1] = { 3 }, samplerBinds[1] = { 1 };
        const ComputeBufferID inBuffers[2] = { 7, 8 };
        const int32_t inBinds[2] = { 0, 1 };
        const uint64_t inValues[2] = { 0, 0 };
        // The output arrays run in parallel: entry 0 is buffer 9 with no texture, entry 1 is
        // texture 43 with buffer ID 0.
        const ComputeBufferID outBuffers[2] = { 9, 0 };
        const TextureID outTextures[2] = { TextureID(), TextureID(43) };
        const int32_t outDims[2] = { 0, 2 };
        const uint8_t mips[2] = { 0, 1 };
        // The flag bit marks the entry as a texture and is not part of the slot number: 5 with the
        // bit set is logged as "u5=tex#43/2/mip1", while the plain 2 is logged as "u2=9".
        const uint32_t outBinds[2] = { 2, 5 | kComputeBindPointTextureBit };
        const uint64_t outValues[2] = { 0, 0 };
        ComputeShaderResources res;
        res.textureCount = 1;
        res.textureIDs = textures;
        res.textureDimensions = dims;
        res.textureBindPoints = texBinds;
        res.textureSamplerBindPoints = samplerBinds;
        res.inBufferCount = 2;
        res.inBufferIDs = inBuffers;
        res.inBufferBindPoints = inBinds;
        res.inBufferDeviceValues = inValues;
        res.outputCount = 2;
        res.outputBufferIDs = outBuffers;
        res.outputTextureIDs = outTextures;
        res.outputDimensions = outDims;
        res.outputMipLevels = mips;
        res.outputBindPoints = outBinds;
        res.outputDeviceValues = outValues;
        d.UpdateComputeResources(res);
        d.SetComputeProgram(program);
        d.DispatchComputeProgram(program, 8, 4, 1);
        // The other overload, taking a buffer ID and a number in place of three counts. It logs as
        // "program#1,5,12", against "program#1,8,4,1" for the call above.
        d.DispatchComputeProgram(program, ComputeBufferID(5), 12u);

        // Per-draw sheets: an empty one is not sent.
        ShaderPropertySheet sheet(kMemTempAlloc);
        d.SetShaderPropertiesCopied(sheet);
        // With the float below, the sheet holds two properties, so the device logs "2
        // 0.250000,1.000000": the count, then x and w of this vector.
        sheet.SetVector(ZezadoDad::FastPropertyName("_Tint"), Vector4f(0.25f, 0.5f, 0.75f, 1.0f), 0);
        sheet.SetFloat(ZezadoDad::FastPropertyName("_Strength"), 3.0f, 0);
        d.SetShaderPropertiesCopied(sheet);

        // Mapped constant buffers, filled between map and unmap (by jobs in
        // the engine), reach the device at the unmap.
        void* blocks[2] = {};
        const CbKey keys[2] = { MakeCbKey(5, 16), MakeCbKey(6, 8) };
        size_t blockSizes[2] = { 16, 8 };
        d.MapConstantBuffers(blocks, keys, blockSizes, 2);
        ASSERT_NE(blocks[0], nullptr);
        ASSERT_NE(blocks[1], nullptr);
        std::memset(blocks[0], 0x21, 16);
        std::memset(blocks[1], 0x42, 8);
        // Makes the last byte differ from the rest, so the log line "cb 6 8 66 67" shows that the
        // block arrived up to its end.
        static_cast<uint8_t*>(blocks[1])[7] = 0x43;
        // The blocks are written right here and no job is scheduled, so the fence stays as
        // constructed.
        JobFence fence;
        d.UnmapConstantBuffers(fence, blocks, keys, blockSizes, 2);

        // Sparse textures: the tile size is the device's answer.
        const SparseTextureInfo info = d.CreateSparseTexture(TextureID(60), 256, 128, GraphicsFormat(4), 3);
        result.tileSize = std::to_string(info.tileWidth) + "x" + std::to_string(info.tileHeight);
        // 32 bytes at a row pitch of 8 make four rows. The values run from 100 to 131, the two
        // numbers that end the "tile" line.
        uint8_t tile[32];
        for (int i = 0; i < 32; ++i)
            tile[i] = uint8_t(100 + i);
        d.UploadSparseTextureTile(TextureID(60), 1, 2, 0, tile, sizeof(tile), 8);
        // Everything queued must have run before the device is read directly on the next line.
        d.FinishRendering();
        // The device knows only its own handles, so a client handle is unwrapped through its
        // holder first. This has to come before the destroy call, which clears the handles.
        result.cbBytes = device.GetComputeConstantBufferBytes(viaClient ? ConstantBufferHolder(buffers[0])->real : buffers[0]);

        d.DestroyComputeConstantBuffers(2, buffers);
        if (viaClient)
        {
            EXPECT_FALSE(buffers[0].IsValid()) << "the caller's handles are cleared";
        }
        d.DestroyComputeProgram(program);
        EXPECT_FALSE(program.IsValid());
        // Drains the queued destroy calls, so that the live counts read in RunInMode have settled.
        d.FinishRendering();
    }

    // The client lives in an inner scope: it is destroyed before the device it refers to and
    // before the device's logs are copied.
    Result RunInMode(Mode mode)
    {
        SheetDevice device{ RecordingGfxDeviceOptions() };
        device.SetComputeResolver(&Resolve);
        Result result;
        if (mode == kDirect)
            Script(device, device, false, result);
        else
        {
            GfxDeviceClient client(device, mode == kThreaded, 64 * 1024);
            EXPECT_EQ(mode == kThreaded, client.IsThreaded());
            Script(client, device, true, result);
        }
        for (const RecordedGfxCall& call : device.GetComputeLog())
            result.log.push_back(call.ToString());
        result.sheets = device.sheets;
        result.livePrograms = device.GetLiveComputeProgramCount();
        result.liveBuffers = device.GetLiveComputeConstantBufferCount();
        return result;
    }
}

TEST(GfxDeviceClientCompute, ComputeAndPerDrawSheetsReachTheDeviceAlikeInEveryMode)
{
    ScopedLogCapture log;
    const Result direct = RunInMode(kDirect);
    const Result passThrough = RunInMode(kPassThrough);
    const Result threaded = RunInMode(kThreaded);
    // An assertion rather than an expectation, because entries are indexed below. The ten are
    // program creation, resolve, buffer creation, buffer update, resource update, program set, two
    // dispatches and the two destroy calls, which puts the resource update at index 4 and the
    // dispatches at 6 and 7.
    ASSERT_EQ(10u, direct.log.size()) << ::testing::PrintToString(direct.log);
    EXPECT_EQ(direct.log, passThrough.log);
    EXPECT_EQ(direct.log, threaded.log);
    EXPECT_NE(std::string::npos, passThrough.log[0].find("Blur,40")) << passThrough.log[0];
    EXPECT_NE(std::string::npos, threaded.log[4].find("t3=tex#42/2;b0=7;b1=8;u2=9;u5=tex#43/2/mip1;")) << threaded.log[4];
    EXPECT_NE(std::string::npos, threaded.log[6].find("program#1,8,4,1")) << threaded.log[6];
    EXPECT_NE(std::string::npos, threaded.log[7].find("program#1,5,12")) << threaded.log[7];
    for (const Result* r : { &direct, &passThrough, &threaded })
    {
        EXPECT_EQ(2u, r->resolvedCBs) << "the worker resolved before the call returned";
        EXPECT_TRUE(r->resolvedName);
        ASSERT_EQ(16u, r->cbBytes.size());
        EXPECT_EQ(0, r->cbBytes[0]);
        EXPECT_EQ(45, r->cbBytes[15]);
        EXPECT_EQ(0u, r->livePrograms);
        EXPECT_EQ(0u, r->liveBuffers);
        EXPECT_EQ((std::vector<std::string>{ "2 0.250000,1.000000", "cb 5 16 33 33", "cb 6 8 66 67", "sparse 60 256x128 3", "tile 60 1,2,0 32 8 100 131" }),
                  r->sheets);
        EXPECT_EQ("32x16", r->tileSize) << "the worker answered before the call returned";
    }
    // The streamed front() is evaluated only when the expectation fails, which is when there is at
    // least one line.
    EXPECT_TRUE(log.GetLines().empty()) << log.GetLines().front();
}

// Failure is chosen by program name. The client must turn the device's refusal into an invalid
// handle and then keep the later calls on that handle away from the device, so its log stays at
// one entry.
TEST(GfxDeviceClientCompute, AProgramTheDeviceRefusesGivesAnInvalidHandleWhenPassingThrough)
{
    SheetDevice device{ RecordingGfxDeviceOptions() };
    device.SetFailComputeProgramsNamed("Broken");
    GfxDeviceClient client(device, false);
    const uint8_t code[4] = {};
    ComputeProgramHandle program = client.CreateComputeProgram(code, sizeof(code), "Broken");
    EXPECT_FALSE(program.IsValid());
    client.DestroyComputeProgram(program);
    // Operations on a null handle do nothing.
    client.SetComputeProgram(program);
    client.DispatchComputeProgram(program, 1, 1, 1);
    EXPECT_TRUE(device.GetComputeLog().size() == 1u) << "only the refused creation";
}

// The whole call is refused, not cut down to sixteen: the device sees no creation and the first
// handle stays invalid.
TEST(GfxDeviceClientCompute, MoreThanSixteenConstantBuffersInOneCallAreRefused)
{
    SheetDevice device{ RecordingGfxDeviceOptions() };
    GfxDeviceClient client(device, true, 64 * 1024);
    unsigned int sizes[17] = {};
    ConstantBufferHandle handles[17];
    ScopedLogCapture log;
    client.CreateComputeConstantBuffers(17, sizes, handles);
    // Waits for the worker, so a count of zero below means nothing was sent, not that it has yet
    // to arrive.
    client.FinishRendering();
    EXPECT_TRUE(log.Contains("at most 16"));
    EXPECT_EQ(0u, device.CountComputeCalls("CreateComputeConstantBuffers"));
    EXPECT_FALSE(handles[0].IsValid());
    // Sixteen work, in both directions.
    client.CreateComputeConstantBuffers(16, sizes, handles);
    client.DestroyComputeConstantBuffers(16, handles);
    client.FinishRendering();
    // Sixteen buffers travel as a single device call, not one call each.
    EXPECT_EQ(1u, device.CountComputeCalls("CreateComputeConstantBuffers"));
    EXPECT_EQ(1u, device.CountComputeCalls("DestroyComputeConstantBuffers"));
    EXPECT_EQ(0u, device.GetLiveComputeConstantBufferCount());
}
} // namespace GfxDeviceClientComputeTestsFile
