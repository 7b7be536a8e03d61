// A display list's Call against issuing the same commands again, on a
// threaded client: 20 shader set-ups (8 global values each, one local) each
// followed by its world matrix, viewport and a draw. The call refreshes the
// global values from the sheet it is given; re-issuing prepares every value
// again. Timed: the issuing thread; the worker's replay and the recording
// device's log are settled outside the timing.
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"

#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
    using ZezadoDad::FastPropertyName;

    // Holds what the recorded commands point at, so it has to outlive the client's work on them.
    // programs and paramSets store the addresses of its own members standIn and params, so a
    // copied Scene would still point into the first one.
    struct Scene
    {
        Scene() : params(kMemShader)
        {
            // Each global takes 4 floats, 16 bytes, so i * 16 packs the eight at offsets 0 to 112,
            // and the local value starts at 8 * 16 = 128.
            for (int i = 0; i < 8; ++i)
            {
                const std::string name = "bm_Global" + std::to_string(i);
                params.AddVectorParam(name.c_str(), i * 16, 0, kShaderParamFloat, 4, -1, -1, nullptr);
            }
            params.AddVectorParam("bm_Local", 128, 0, kShaderParamFloat, 4, -1, -1, nullptr);
            params.UpdatePrepareValuesMaximumBufferSize();
            local = ShaderPropertySheet::Create(kMemShader);
            local->SetVector(FastPropertyName("bm_Local"), Vector4f(1, 2, 3, 4), 0);
            global = ShaderPropertySheet::Create(kMemShader);
            for (int i = 0; i < 8; ++i)
                global->SetVector(FastPropertyName(("bm_Global" + std::to_string(i)).c_str()), Vector4f(float(i), 0, 0, 1), 0);
            for (int i = 0; i < kShaderTypeCount; ++i)
            {
                programs[i] = nullptr;
                paramSets[i] = nullptr;
            }
            // The address of an int poses as the vertex program. It gives a non-null pointer and
            // must not be used as a real GpuProgram.
            programs[kShaderVertex] = reinterpret_cast<GpuProgram*>(&standIn);
            paramSets[kShaderVertex] = &params;
        }
        ~Scene()
        {
            local->Release();
            global->Release();
        }

        GpuProgramParameters params;
        ShaderPropertySheet* local;
        ShaderPropertySheet* global;
        int standIn = 0;
        GpuProgram* programs[kShaderTypeCount];
        const GpuProgramParameters* paramSets[kShaderTypeCount];
    };

    __attribute__((noinline)) void IssueCommands(GfxDeviceClient& client, Scene& scene)
    {
        Matrix4x4f m;
        m.SetIdentity();
        for (int i = 0; i < 20; ++i)
        {
            client.SetShaders(scene.programs, scene.paramSets, scene.local, scene.global);
            // One matrix element and the viewport width change on each pass, so no two set-ups are
            // equal: i = 3 gives 3.0 and a width of 67.
            m.m_Data[12] = float(i);
            client.SetWorldMatrix(m);
            client.SetViewport(RectInt(0, 0, 64 + i, 64));
            client.DrawNullGeometry(kPrimitiveTriangles, 36, 1);
        }
    }

    __attribute__((noinline)) void CallList(GfxDisplayList& list, const ShaderPropertySheet& sheet)
    {
        list.Call(sheet);
    }

    void Settle(benchmark::State& state, GfxDeviceClient& client, RecordingGfxDevice& device)
    {
        // The worker has to be done before the log is cleared, since its replay is what fills the
        // log.
        state.PauseTiming();
        client.FinishRendering();
        device.ClearCalls();
        state.ResumeTiming();
    }
}

static void BM_ReissueCommands(benchmark::State& state)
{
    RecordingGfxDevice device{ RecordingGfxDeviceOptions() };
    GfxDeviceClient client(device, true);
    // Declared last and so destroyed first; the last Settle has by then let the worker finish with
    // the sheets.
    Scene scene;
    for (auto _ : state)
    {
        IssueCommands(client, scene);
        Settle(state, client, device);
    }
}

static void BM_DisplayListCall(benchmark::State& state)
{
    RecordingGfxDevice device{ RecordingGfxDeviceOptions() };
    GfxDeviceClient client(device, true);
    Scene scene;
    // Recorded once, ahead of the loop, so that only the call is timed.
    client.BeginRecording();
    IssueCommands(client, scene);
    GfxDisplayList* list = nullptr;
    client.EndRecording(&list, *scene.global);
    if (list == nullptr)
    {
        state.SkipWithError("the recording was not reusable");
        return;
    }
    for (auto _ : state)
    {
        CallList(*list, *scene.global);
        Settle(state, client, device);
    }
    // The list is released while the client still lives, and the worker is drained before scene,
    // declared last, is destroyed.
    list->Release();
    client.FinishRendering();
}

BENCHMARK(BM_ReissueCommands);
BENCHMARK(BM_DisplayListCall);
