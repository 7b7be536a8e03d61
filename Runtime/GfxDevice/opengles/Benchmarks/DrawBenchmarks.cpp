// Draws of tiny meshes on the real driver (Mesa, surfaceless EGL): a batch
// of small indexed quads (4 vertices, 6 indices) into one 64 x 64 target,
// once through the device's draw path (BeforeDrawCall with its program
// bind and matrix checks, vertex state, the draw, statistics, buffer
// render records) and once as a raw glDrawElements loop with the same GL
// program, buffers and attribute set-up bound up front. Both sides end
// each batch with a glFinish so the driver's work is paid inside the loop.
#include "Platform/EAGL/EAGLContext.h"
#include "Runtime/Allocator/Benchmarks/EngineBenchmarkMain.h"
#include "Runtime/GfxDevice/opengles/BufferGLES.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/Benchmarks/BenchmarkDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/GlslGpuProgramGLES.h"
#include "Runtime/GfxDevice/opengles/IncludesGLES.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

namespace
{
    // Number of draws between two glFinish calls, so the cost of one finish is spread over 256
    // draws. Both benchmarks multiply their iterations by it, which makes the reported rate one of
    // draws: 10 iterations count as 2560 items.
    constexpr int kDrawsPerBatch = 256;
    constexpr int kSize = 64;

    // The buffers and the target are plain handles that TearDown gives back to the device;
    // deleting a Scene alone would not release them. The program is owned here, yet it too has to
    // go before the device does.
    struct Scene : BenchmarkDeviceGLES
    {
        std::unique_ptr<GlslGpuProgramGLES> program;
        std::unique_ptr<GpuProgramParameters> params;
        RenderSurfaceHandle target;
        GfxBuffer* vertices = nullptr;
        GfxBuffer* indices = nullptr;
        VertexDeclaration* declaration = nullptr;
    };
    // Set only as the last step of SetUp, so a non-null value means a complete scene. While it is
    // null, both benchmarks skip with an error and TearDown does nothing.
    Scene* s_Scene = nullptr;

    void SetUp()
    {
        Scene* scene = new Scene;
        if (!scene->CreateDevice())
        {
            delete scene;
            return;
        }
        GfxDeviceGLES& device = *scene->device;
        CreateSolidBenchmarkProgram(scene->program, scene->params);

        scene->target = device.CreateRenderColorSurface(TextureID(3100), kSize, kSize, 1, 1, kTexDim2D, kFormatRGBA8_UNorm, kSurfaceCreateFlagNone);
        GfxRenderTargetSetup setup;
        setup.color[setup.colorCount++] = scene->target;
        device.SetRenderTargetsImpl(setup);
        device.SetViewport(RectInt(0, 0, kSize, kSize));
        GfxRasterState noCull;
        noCull.cullMode = 0;
        device.SetRasterState(device.CreateRasterState(noCull));

        // A quad of a few pixels: the driver's per-draw cost, not fill.
        const float quad[8] = {0, 0, 0.05f, 0, 0.05f, 0.05f, 0, 0.05f};
        const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        GfxBufferDesc desc;
        desc.target = kGfxBufferTargetVertex;
        desc.size = sizeof(quad);
        desc.stride = 8;
        scene->vertices = device.AllocateBufferInternal(desc);
        device.InitializeBufferInternal(scene->vertices, quad, GfxUpdateBufferFlags(0));
        desc.target = kGfxBufferTargetIndex;
        desc.size = sizeof(indices);
        desc.stride = 2;
        scene->indices = device.AllocateBufferInternal(desc);
        device.InitializeBufferInternal(scene->indices, indices, GfxUpdateBufferFlags(0));
        // The array is read in place as a VertexChannelsInfo, so its size, alignment and byte
        // order have to match that type. The entries after the first four bytes stay zero.
        alignas(4) uint8_t records[14 * 4] = {};
        records[3] = 2; // position: stream 0, offset 0, float, 2 components
        scene->declaration = device.GetVertexDeclaration(reinterpret_cast<const VertexChannelsInfo&>(records));
        s_Scene = scene;
    }

    void TearDown()
    {
        Scene* scene = s_Scene;
        if (scene == nullptr)
            return;
        GfxDeviceGLES& device = *scene->device;
        // Takes the program set by Activate off the device before the program is destroyed below.
        device.SetShadersThreadable(nullptr, nullptr, nullptr);
        device.DeleteBuffer(scene->vertices);
        device.DeleteBuffer(scene->indices);
        device.DestroyRenderSurface(scene->target);
        // Reset by hand while the device and context still exist; left to the scene's destructor,
        // the program would be destroyed after both were torn down.
        scene->program.reset();
        DestroyGLESGfxDevice(scene->device);
        eagl::Context::SetCurrent(nullptr);
        delete scene;
        s_Scene = nullptr;
    }

    // Puts the same program and uniform values in place for both benchmarks, so that they differ
    // only in how the draws are issued. Only the vertex slot is filled, as the one program object
    // carries the vertex and fragment sources together.
    void Activate(Scene& scene)
    {
        GpuProgram* programs[kShaderTypeCount] = {};
        const GpuProgramParameters* params[kShaderTypeCount] = {};
        programs[kShaderVertex] = scene.program.get();
        params[kShaderVertex] = scene.params.get();
        scene.device->SetShadersThreadable(programs, params, nullptr);
        ApiGLES& api = scene.device->GetApi();
        const uint32_t glProgram = scene.program->GetGLProgram(0).name;
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        const float colour[4] = {1, 0, 0, 1};
        // Has to come before the uniforms: it binds the program, and glUniform4fv writes to
        // whichever program is current.
        scene.device->BeforeDrawCall();
        api.glUniform4fv(api.glGetUniformLocation(glProgram, "hlslcc_mtx4x4_Transform"), 4, identity);
        api.glUniform4fv(api.glGetUniformLocation(glProgram, "_Color"), 1, colour);
    }

    void BM_TinyMeshDraws_Device(benchmark::State& state)
    {
        if (s_Scene == nullptr)
            return state.SkipWithError("no context");
        Scene& scene = *s_Scene;
        // Drops the device's cached state first, so the result does not depend on which benchmark
        // ran before.
        scene.device->InvalidateState();
        Activate(scene);
        GfxBuffer* streams[1] = {scene.vertices};
        DrawBuffersRange range;
        range.indexCount = 6;
        range.vertexCount = 4;
        ApiGLES& api = scene.device->GetApi();
        for (auto _ : state)
        {
            for (int i = 0; i < kDrawsPerBatch; ++i)
                scene.device->DrawBuffers(scene.indices, 0, streams, nullptr, 1, &range, 1, scene.declaration);
            api.glFinish();
        }
        state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kDrawsPerBatch);
    }

    void BM_TinyMeshDraws_RawGL(benchmark::State& state)
    {
        if (s_Scene == nullptr)
            return state.SkipWithError("no context");
        Scene& scene = *s_Scene;
        scene.device->InvalidateState();
        Activate(scene);
        ApiGLES& api = scene.device->GetApi();
        // glVertexAttribPointer records the buffer bound to GL_ARRAY_BUFFER at the time of the
        // call, so this bind must precede it. The stride of 8 bytes is two floats, as in the
        // device's vertex buffer.
        api.glBindBuffer(GL_ARRAY_BUFFER, static_cast<BufferGLES*>(scene.vertices)->GetDataBuffer()->GetBuffer());
        api.glEnableVertexAttribArray(0);
        api.glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
        // With an element buffer bound, the null pointer passed to glDrawElements is a byte offset
        // of 0 into it, not a client address.
        api.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<BufferGLES*>(scene.indices)->GetDataBuffer()->GetBuffer());
        for (auto _ : state)
        {
            for (int i = 0; i < kDrawsPerBatch; ++i)
                api.glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
            api.glFinish();
        }
        state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kDrawsPerBatch);
        // The raw calls went behind the device's caches.
        scene.device->InvalidateState();
    }

    BENCHMARK(BM_TinyMeshDraws_Device);
    BENCHMARK(BM_TinyMeshDraws_RawGL);
}

int main(int argc, char** argv)
{
    EngineBenchmarkHooks hooks;
    hooks.setUp = SetUp;
    hooks.tearDown = TearDown;
    return RunEngineBenchmarks(argc, argv, hooks);
}
