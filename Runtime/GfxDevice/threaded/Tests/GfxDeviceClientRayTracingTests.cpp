// The threaded client's ray-tracing operations, checked the differential
// way: one script run directly on a recording device (mode 0), through a
// client that passes calls through (mode 1) and through a client whose
// worker replays the queue (mode 2) must leave the same log on the device.
// The caller's tables, names, bytes and sheets live on the heap and are
// freed right after each call, so a client that kept pointers to them
// instead of copying would be read after free (the sanitizer run).
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"

#include "Runtime/GfxDevice/RayTracingShaderTypes.h"
#include "Runtime/GfxDevice/Testing/ComputeRecordingGfxDevice.h"
#include "Runtime/GfxDevice/threaded/ClientComputeHolders.h"
#include "Runtime/GfxDevice/threaded/ClientRayTracingHolders.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace GfxDeviceClientRayTracingTestsFile
{

namespace
{
    enum Mode { kDirect = 0, kPassThrough = 1, kThreaded = 2 };

    // What one run leaves behind, copied out so that it can be compared after the device and
    // client are gone. Script fills cbBytes and builtID while the handles are alive; RunInMode
    // fills the rest once the script is over.
    struct Result
    {
        std::vector<std::string> log;
        std::vector<std::string> sheets;
        std::vector<uint8_t> cbBytes;
        ComputeBufferID builtID = 0;
        size_t livePrograms = 0, liveBuffers = 0;
    };

    // One scope's tables, owned by the caller and freed after the call.
    struct Tables
    {
        // textures, dims and texBinds run in parallel. View takes the count from textures alone,
        // so the other two must be at least as long.
        std::vector<TextureID> textures;
        std::vector<int32_t> dims, texBinds;
        std::vector<ComputeBufferID> buffers;
        std::vector<int32_t> bufferBinds;
        // outBinds sets the output count, and the three tables after it need an entry for each
        // output. An output is a buffer or a texture, so the table it does not use still holds a
        // filler to keep the indices aligned.
        std::vector<uint32_t> outBinds;
        std::vector<ComputeBufferID> outBuffers;
        std::vector<TextureID> outTextures;
        std::vector<int32_t> outDims;

        // The view holds raw pointers into the vectors. It is good only while this object lives
        // and its vectors are not resized.
        RayTracingShaderFunctionResources View() const
        {
            RayTracingShaderFunctionResources r;
            r.textureCount = int(textures.size());
            r.textureIDs = textures.data();
            r.textureDimensions = dims.data();
            r.textureBindPoints = texBinds.data();
            r.bufferCount = int(buffers.size());
            r.bufferIDs = buffers.data();
            r.bufferBindPoints = bufferBinds.data();
            r.outputCount = int(outBinds.size());
            r.outputBindPoints = outBinds.data();
            r.outputBufferIDs = outBuffers.data();
            r.outputTextureIDs = outTextures.data();
            r.outputDimensions = outDims.data();
            return r;
        }
    };

    // `viaClient`: the handles are the client's holders (else the device's),
    // and the geometry shader goes in its main-thread form (a threadable
    // device takes the threadable one directly).
    void Script(GfxDevice& d, ComputeRecordingGfxDevice& device, bool viaClient, Result& result)
    {
        // Declared outside the block because the handle is used to the end of the script, while
        // the name and code are freed at the closing brace.
        RayTracingProgramHandle program;
        {
            auto name = std::make_unique<std::string>("Reflect");
            auto code = std::make_unique<std::vector<uint8_t>>(24, uint8_t(7));
            RayTracingShaderDesc desc;
            desc.name = name->c_str();
            desc.code = code->data();
            desc.codeSize = code->size();
            program = d.CreateRayTracingProgram(desc);
        }
        // ASSERT needs a function returning void, which is why Script fills a Result reference. A
        // failure leaves Script only; RunInMode still collects the log.
        ASSERT_TRUE(program.IsValid());

        ConstantBufferHandle buffers[2];
        {
            auto sizes = std::make_unique<std::vector<unsigned int>>(std::vector<unsigned int>{ 16, 32 });
            d.CreateRayTracingConstantBuffers(2, sizes->data(), buffers);
        }
        // Three geometries make index 1, used for the geometry shader further down, a valid one.
        d.SetRayTracingGeometryCount(program, 3);
        {
            auto local = std::make_unique<Tables>();
            local->textures = { TextureID(42) };
            local->dims = { 2 };
            local->texBinds = { 3 };
            local->buffers = { 7, 8 };
            local->bufferBinds = { 0, 1 };
            // The second output carries the texture bit, so it is logged as u5=tex#43/2 from
            // outTextures[1] and outDims[1], and the 0 in outBuffers[1] is filler. The first has
            // no such bit and is logged as u2=9 from outBuffers[0].
            local->outBinds = { 2, 5 | kRayTracingBindPointTextureBit };
            local->outBuffers = { 9, 0 };
            local->outTextures = { TextureID(), TextureID(43) };
            local->outDims = { 0, 2 };
            d.SetRayTracingShaderResources(program, kRayTracingScopeLocal, local->View());
        }
        {
            auto global = std::make_unique<Tables>();
            // Textures and outputs stay empty, so their counts are 0 and the log line holds
            // nothing but b4=11.
            global->buffers = { 11 };
            global->bufferBinds = { 4 };
            d.SetRayTracingShaderResources(program, kRayTracingScopeGlobal, global->View());
        }
        {
            // One block serves both buffers: 16 bytes at offset 0 and 32 at offset 16, 48 in all.
            // The largest value is 47 * 3 = 141, so no byte wraps and each shows its position.
            auto data = std::make_unique<std::vector<uint8_t>>(48);
            for (int i = 0; i < 48; ++i)
                (*data)[i] = uint8_t(i * 3);
            auto sizes = std::make_unique<std::vector<unsigned int>>(std::vector<unsigned int>{ 16, 32 });
            auto offsets = std::make_unique<std::vector<unsigned int>>(std::vector<unsigned int>{ 0, 16 });
            auto binds = std::make_unique<std::vector<int>>(std::vector<int>{ 0, -1 });
            d.SetRayTracingShaderConstantBuffers(program, 2, buffers, 0x3, data->size(), data->data(), sizes->data(), offsets->data(), binds->data());
        }
        {
            auto sheet = std::make_unique<ShaderPropertySheet>(kMemTempAlloc);
            // The call log names just the program for this call, so the values set here are
            // compared through the device's separate list of sheets.
            sheet->SetVector(ZezadoDad::FastPropertyName("_Tint"), Vector4f(0.25f, 0.5f, 0.75f, 1.0f), 0);
            sheet->SetFloat(ZezadoDad::FastPropertyName("_Strength"), 3.0f, 0);
            sheet->SetComputeBuffer(ZezadoDad::FastPropertyName("_Lights"), 12, 0);
            d.SetRayTracingGlobalProperties(program, *sheet);
        }
        // Both branches must end as the same SetGeometryRayTracingShaderThreadable line in the
        // device's log. The cast in the second is unchecked and holds because d is the recording
        // device itself when viaClient is false.
        if (viaClient)
            d.SetGeometryRayTracingShaderMainThread(program, 1, nullptr, nullptr, nullptr);
        else
            static_cast<GfxThreadableDevice&>(d).SetGeometryRayTracingShaderThreadable(program, 1, nullptr, nullptr, nullptr);

        // The device names the structure; the caller reads it at once.
        RayTracingAccelerationStructure structure;
        d.BuildRayTracingAccelerationStructures(structure);
        // Read before any FinishRendering on purpose: a client that merely queued the build would
        // still show the default 0 here.
        result.builtID = structure.bufferID;
        d.UpdateRayTracingAccelerationStructures(structure);
        {
            auto rayGen = std::make_unique<std::string>("MainRayGen");
            d.DispatchRayTracingProgram(program, rayGen->c_str(), 64, 32, 1);
        }
        // The worker must have played the queue before this thread looks into the device.
        // Otherwise the holder's real handle and the buffer's bytes might not be there yet.
        d.FinishRendering();
        // The device knows only its own handles, so a client's handle is first resolved through
        // its holder. This has to come before the destruction below, which clears the handles.
        result.cbBytes = device.GetComputeConstantBufferBytes(viaClient ? ConstantBufferHolder(buffers[0])->real : buffers[0]);

        d.DestroyRayTracingConstantBuffers(2, buffers);
        EXPECT_FALSE(buffers[0].IsValid()) << "the caller's handles are cleared";
        d.DestroyRayTracingProgram(program);
        EXPECT_FALSE(program.IsValid());
        // Lets the worker play the two destructions, so that the live counts read by RunInMode
        // include them.
        d.FinishRendering();
    }

    Result RunInMode(Mode mode)
    {
        // A new device for each run restarts the numbering of its objects, so ids such as cb#2 can
        // be compared between modes as plain text. Declared before the client, it also outlives
        // it.
        ComputeRecordingGfxDevice device{ RecordingGfxDeviceOptions() };
        Result result;
        if (mode == kDirect)
            Script(device, device, false, result);
        else
        {
            GfxDeviceClient client(device, mode == kThreaded, 64 * 1024);
            // Without this check, a client that fell back to passing calls through would make the
            // threaded run a repeat of mode 1 and still match.
            EXPECT_EQ(mode == kThreaded, client.IsThreaded());
            Script(client, device, true, result);
        }
        for (const RecordedGfxCall& call : device.GetComputeLog())
            result.log.push_back(call.ToString());
        result.sheets = device.GetRayTracingGlobalSheets();
        result.livePrograms = device.GetLiveRayTracingProgramCount();
        result.liveBuffers = device.GetLiveComputeConstantBufferCount();
        return result;
    }
}

TEST(GfxDeviceClientRayTracing, EveryRayTracingCallReachesTheDeviceAlikeInEveryMode)
{
    ScopedLogCapture log;
    const Result direct = RunInMode(kDirect);
    const Result passThrough = RunInMode(kPassThrough);
    const Result threaded = RunInMode(kThreaded);
    // Programs, constant buffers and structures draw on one sequence of ids: program 1, buffers 2
    // and 3, structure 4. Adding a creation to the script shifts the ids after it.
    const std::vector<std::string> expected = {
        "CreateRayTracingProgram(Reflect,24,rtprogram#1)",
        "CreateRayTracingConstantBuffers(cb#2:16,cb#3:32)",
        "SetRayTracingGeometryCount(rtprogram#1,3)",
        "SetRayTracingShaderResources(rtprogram#1,0:t3=tex#42/2;b0=7;b1=8;u2=9;u5=tex#43/2;)",
        "SetRayTracingShaderResources(rtprogram#1,1:b4=11;)",
        "SetRayTracingShaderConstantBuffers(rtprogram#1,2,0x3,2@0*,3@-1)",
        "SetRayTracingGlobalProperties(rtprogram#1)",
        "SetGeometryRayTracingShaderThreadable(rtprogram#1,1,null,null,null)",
        "BuildRayTracingAccelerationStructures(as#4)",
        "UpdateRayTracingAccelerationStructures(as#4)",
        "DispatchRayTracingProgram(rtprogram#1,MainRayGen,64,32,1)",
        "DestroyRayTracingConstantBuffers(cb#2,cb#3)",
        "DestroyRayTracingProgram(rtprogram#1)",
    };
    // The literal list pins the direct run, and the other modes are then held against that run.
    // Equal logs alone would also pass if all three were wrong alike.
    EXPECT_EQ(expected, direct.log);
    EXPECT_EQ(direct.log, passThrough.log);
    EXPECT_EQ(direct.log, threaded.log);
    ASSERT_EQ(1u, direct.sheets.size());
    // find returns 0 only if the text starts with "3,"; a match further in gives another position
    // and fails.
    EXPECT_EQ(0u, direct.sheets[0].find("3,")) << direct.sheets[0];
    // The direct run is in the loop too, because most checks below are against fixed values and
    // not against another run.
    for (const Result* r : { &direct, &passThrough, &threaded })
    {
        EXPECT_EQ(direct.sheets, r->sheets) << "the sheet's every value arrived";
        EXPECT_EQ(4u, r->builtID) << "the worker built before the call returned";
        // Stops the test before the indexing below. The size is that of the first buffer, and its
        // last byte is 15 * 3 = 45.
        ASSERT_EQ(16u, r->cbBytes.size());
        EXPECT_EQ(0, r->cbBytes[0]);
        EXPECT_EQ(45, r->cbBytes[15]);
        EXPECT_EQ(0u, r->livePrograms);
        EXPECT_EQ(0u, r->liveBuffers);
    }
    // The streamed front() is evaluated only when the check fails, so it never runs on an empty
    // list.
    EXPECT_TRUE(log.GetLines().empty()) << log.GetLines().front();
}

TEST(GfxDeviceClientRayTracing, AProgramTheDeviceRefusesIsInvalidInEveryMode)
{
    for (const Mode mode : { kDirect, kPassThrough, kThreaded })
    {
        SCOPED_TRACE(int(mode));
        ComputeRecordingGfxDevice device{ RecordingGfxDeviceOptions() };
        // Set before the client exists, so the refusal is in place before a worker can reach the
        // device.
        device.SetFailComputeProgramsNamed("Broken");
        // Declared after the device, so the client is destroyed first and its reference to the
        // device stays valid.
        std::unique_ptr<GfxDeviceClient> client;
        if (mode != kDirect)
            client = std::make_unique<GfxDeviceClient>(device, mode == kThreaded, 64 * 1024);
        GfxDevice& d = client != nullptr ? static_cast<GfxDevice&>(*client) : static_cast<GfxDevice&>(device);
        const uint8_t code[4] = {};
        RayTracingShaderDesc desc;
        desc.name = "Broken";
        desc.code = code;
        desc.codeSize = sizeof(code);
        RayTracingProgramHandle program = d.CreateRayTracingProgram(desc);
        // The holder's real handle is meaningful only after the worker has played the creation.
        d.FinishRendering();
        if (mode == kThreaded)
        {
            // The handle is handed out before the worker runs the creation:
            // what the worker got from the device is what is invalid.
            ASSERT_TRUE(program.IsValid());
            EXPECT_FALSE(RayTracingHolder(program)->real.IsValid());
        }
        else
            EXPECT_FALSE(program.IsValid());
        // Destroying a refused program must be harmless in each mode: the handle ends up invalid,
        // and the log below still holds just the failed creation, with no destroy line.
        d.DestroyRayTracingProgram(program);
        EXPECT_FALSE(program.IsValid());
        d.FinishRendering();
        EXPECT_EQ(std::vector<std::string>{ "CreateRayTracingProgram(Broken,failed)" }, [&] {
            std::vector<std::string> log;
            for (const RecordedGfxCall& call : device.GetComputeLog())
                log.push_back(call.ToString());
            return log;
        }());
        EXPECT_EQ(0u, device.GetLiveRayTracingProgramCount());
    }
}

TEST(GfxDeviceClientRayTracing, AnAccelerationStructureBuildIsRefusedInsideARecording)
{
    ComputeRecordingGfxDevice device{ RecordingGfxDeviceOptions() };
    GfxDeviceClient client(device, true, 64 * 1024);
    ScopedLogCapture log;
    ASSERT_TRUE(client.BeginRecording());
    RayTracingAccelerationStructure structure;
    // A build fills in the structure before it returns, which a call stored for later replay could
    // not do. The client must log an error and leave the structure alone.
    client.BuildRayTracingAccelerationStructures(structure);
    client.UpdateRayTracingAccelerationStructures(structure);
    GfxDisplayList* list = nullptr;
    ShaderPropertySheet properties(kMemTempAlloc);
    client.EndRecording(&list, properties);
    // The list may be null after EndRecording; when there is one, the caller has to release it.
    if (list != nullptr)
        list->Release();
    // Drains the queue first, so that a call which slipped through would be in the device's log
    // when it is counted.
    client.FinishRendering();
    EXPECT_TRUE(log.Contains("BuildRayTracingAccelerationStructures cannot be recorded"));
    EXPECT_TRUE(log.Contains("UpdateRayTracingAccelerationStructures cannot be recorded"));
    EXPECT_EQ(0u, device.GetComputeLog().size());
    // The id keeps its default, so the caller can't mistake a refused build for a finished one.
    EXPECT_EQ(0u, structure.bufferID);
}
} // namespace GfxDeviceClientRayTracingTestsFile
