// The gateway's state cache on the real driver (Mesa, surfaceless EGL).
//
// Repeated draws with one material: each draw asks for the material's whole
// state (program, blend, depth, cull, two textures with samplers, a uniform
// buffer, two vertex attributes, the index buffer) and draws. Through the
// cache only the draw reaches GL after the first one; the peer makes the same
// requests straight through the entry-point table. Both draw into a 1x1
// target so the driver's rasteriser costs little.
//
// Constants: 20 vec4 uniforms in one uniform buffer, one of them changed per
// draw. The shadow copy compares and uploads the buffer once per draw when
// something changed; the peer writes all 20 through the table every draw.
//
// The GL calls per draw are counted with the GL-call recorder in an untimed
// pass and reported as counters.
#include "Platform/EAGL/EAGLContext.h"
#include "Runtime/Allocator/Benchmarks/EngineBenchmarkMain.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/ApiGLES.h"
#include "Runtime/GfxDevice/opengles/BufferManagerGLES.h"
#include "Runtime/GfxDevice/opengles/ConstantBuffersGLES.h"
#include "Runtime/GfxDevice/opengles/GraphicsCapsGLES.h"
#include "Runtime/GfxDevice/opengles/Testing/GLCallRecorder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

namespace
{
    // The objects the four benchmarks share, built once by SetUp and released by TearDown. Members
    // are destroyed in reverse order of declaration, so the constant buffers go before the manager
    // they were built on, and the context goes after everything that makes GL calls. Deleting a
    // half-built scene keeps that order too.
    struct Scene
    {
        std::unique_ptr<eagl::Context> context;
        std::unique_ptr<ApiGLES> api;
        GraphicsCaps caps;
        GraphicsCapsGLES glesCaps;
        std::unique_ptr<BufferManagerGLES> manager;
        std::unique_ptr<ConstantBuffersGLES> constants;
        uint32_t program = 0, uniformProgram = 0;
        uint32_t textures[2] = {}, samplers[2] = {};
        uint32_t vertices = 0, indices = 0, uniforms = 0;
        uint32_t fbo = 0, target = 0;
        // Index returned by UpdateCB, which the shadow benchmark uses to address its constant
        // buffer; -1 until SetUp has created it.
        int32_t constantIndex = -1;
    };
    // Null until SetUp has finished completely, so a benchmark sees either a whole scene or none,
    // and skips in the second case.
    Scene* s_Scene = nullptr;

    const char* kVertex =
        "#version 300 es\nin vec4 p; in vec2 uv; out vec2 v; void main() { v = uv; gl_Position = p; }\n";
    // Only tint[0] affects the colour, but std140 fixes the layout of the whole array: 20 vec4 at
    // a stride of 16 bytes, 320 bytes in all. An upload to any element therefore lands at 16 times
    // its index, whether or not the shader reads it.
    const char* kFragment =
        "#version 300 es\nprecision mediump float; uniform sampler2D a; uniform sampler2D b; in vec2 v;\n"
        "layout(std140) uniform Props { vec4 tint[20]; };\n"
        "out vec4 c; void main() { c = texture(a, v) * texture(b, v) * tint[0]; }\n";

    // Builds a program with fixed attribute slots and its Props block on binding point 0, the
    // layout both draw functions assume. Returns 0 when a shader fails to compile or the first
    // link fails.
    uint32_t Link(ApiGLES& api, const char* vertex, const char* fragment)
    {
        uint32_t vs = api.CreateShader(gl::kVertexShaderStage, vertex);
        uint32_t fs = api.CreateShader(gl::kFragmentShaderStage, fragment);
        if (!api.CheckShader(vs) || !api.CheckShader(fs))
            return 0;
        uint32_t program = api.CreateGraphicsProgram(vs, 0, 0, 0, fs);
        api.LinkProgram(program);
        if (!api.CheckProgram(program))
            return 0;
        api.glBindAttribLocation(program, 0, "p");
        api.glBindAttribLocation(program, 1, "uv");
        // Attribute locations take effect only at a link, so the program is linked again after
        // they are bound. The block binding has to follow this link, because linking resets block
        // bindings, as it does uniform values.
        api.LinkProgram(program);
        api.glUniformBlockBinding(program, api.glGetUniformBlockIndex(program, "Props"), 0);
        api.DeleteShader(vs);
        api.DeleteShader(fs);
        return program;
    }

    // Creates the context first, then the gateway on it, then the GL objects, and publishes the
    // scene last. On failure it deletes what exists and leaves s_Scene null.
    void SetUp()
    {
        Scene* scene = new Scene;
        std::string error;
        scene->context = eagl::Context::Create(eagl::RenderingAPI::kOpenGLES3, nullptr, &error);
        if (scene->context == nullptr || !eagl::Context::SetCurrent(scene->context.get(), &error))
        {
            std::fprintf(stderr, "no OpenGL ES context: %s\n", error.c_str());
            delete scene;
            return;
        }
        scene->api = std::make_unique<ApiGLES>();
        GfxDeviceLevelGL level = kGfxLevelES3;
        if (!scene->api->Init(gl::GetCurrentContext(), &level, scene->caps, scene->glesCaps))
        {
            delete scene;
            return;
        }
        ApiGLES& api = *scene->api;
        api.Invalidate();
        scene->program = Link(api, kVertex, kFragment);
        // glUniform1i writes to the program in use, so the program is bound before the samplers a
        // and b are pointed at texture units 0 and 1, the units the draws fill.
        api.BindProgram(scene->program);
        api.glUniform1i(api.glGetUniformLocation(scene->program, "a"), 0);
        api.glUniform1i(api.glGetUniformLocation(scene->program, "b"), 1);
        for (int i = 0; i < 2; ++i)
        {
            scene->textures[i] = api.GenTexture();
            api.CreateTexture(scene->textures[i], GL_TEXTURE_2D, kFormatRGBA8_UNorm, 1, 1, 4, 4, 1);
            scene->samplers[i] = api.CreateSampler(GL_TEXTURE_2D, 1, 1, 1, 1, 1, 0);
        }
        // Four vertices of x, y, u, v, so the stride is 16 bytes and uv starts at byte 8. Both
        // triangles, 0-1-2 and 2-1-3, wind counter-clockwise and survive back-face culling.
        const float quad[16] = {-1, -1, 0, 0, 1, -1, 1, 0, -1, 1, 0, 1, 1, 1, 1, 1};
        const uint16_t index[6] = {0, 1, 2, 2, 1, 3};
        scene->vertices = api.CreateBuffer(gl::kArrayBuffer, sizeof(quad), quad, GL_STATIC_DRAW);
        scene->indices = api.CreateBuffer(gl::kElementArrayBuffer, sizeof(index), index, GL_STATIC_DRAW);
        float tints[80];
        for (float& t : tints)
            t = 1.0f;
        scene->uniforms = api.CreateBuffer(gl::kUniformBuffer, sizeof(tints), tints, GL_DYNAMIC_DRAW);
        scene->target = api.GenTexture();
        api.CreateTexture(scene->target, GL_TEXTURE_2D, kFormatRGBA8_UNorm, 1, 1, 1, 1, 1);
        api.glGenFramebuffers(1, &scene->fbo);
        api.glBindFramebuffer(GL_FRAMEBUFFER, scene->fbo);
        api.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, scene->target, 0);
        api.glViewport(0, 0, 1, 1);
        // The framebuffer and viewport were set straight through the table, behind the cache.
        // Invalidating drops what the cache held and hands it the 1x1 target as the default
        // framebuffer.
        api.Invalidate(gl::ContextDefaults{gl::FramebufferHandle(scene->fbo, api.GetContext()), {}});
        scene->manager = std::make_unique<BufferManagerGLES>(api);
        scene->constants = std::make_unique<ConstantBuffersGLES>(*scene->manager);
        // Starts the shadow copy with the same 320 bytes of ones as the plain uniform buffer, then
        // binds it to slot 0, the binding point of the Props block.
        scene->constantIndex = scene->constants->UpdateCB(MakeCbKey(1, sizeof(tints)), tints, sizeof(tints));
        scene->constants->BindCB(scene->constantIndex, 0);
        s_Scene = scene;
    }

    // Does nothing if SetUp failed. The constant buffers and the manager go first, then the
    // remaining GL objects while the gateway and a current context still exist, then the gateway,
    // and the context last.
    void TearDown()
    {
        Scene* scene = s_Scene;
        if (scene == nullptr)
            return;
        ApiGLES& api = *scene->api;
        scene->constants.reset();
        scene->manager.reset();
        for (int i = 0; i < 2; ++i)
        {
            api.DeleteTexture(scene->textures[i]);
            api.DeleteSampler(scene->samplers[i]);
        }
        api.DeleteTexture(scene->target);
        api.DeleteBuffer(scene->vertices);
        api.DeleteBuffer(scene->indices);
        api.DeleteBuffer(scene->uniforms);
        api.glDeleteFramebuffers(1, &scene->fbo);
        api.DeleteProgram(scene->program);
        scene->api.reset();
        eagl::Context::SetCurrent(nullptr);
        delete scene;
        s_Scene = nullptr;
    }

    // The material's state and one draw, through the cache.
    void CachedDraw(Scene& s, bool bindUniforms = true)
    {
        ApiGLES& api = *s.api;
        api.BindProgram(s.program);
        api.Disable(gl::kBlend);
        api.Enable(gl::kDepthTest);
        api.SetCullMode(2);
        for (int unit = 0; unit < 2; ++unit)
        {
            api.BindTexture(unit, s.textures[unit], GL_TEXTURE_2D);
            api.BindSampler(unit, s.samplers[unit]);
        }
        // With bindUniforms false, slot 0 is left to the constant buffers; binding the plain
        // buffer here would make the draw read that one instead of the shadow copy's upload.
        if (bindUniforms)
            api.BindUniformBuffer(0, s.uniforms);
        api.SetVertexArrayAttrib(0, s.vertices, 0, 2, 16, nullptr);
        // Byte 8 skips x and y, so attribute 1 reads u and v from the same interleaved buffer.
        api.SetVertexArrayAttrib(1, s.vertices, 0, 2, 16, reinterpret_cast<const void*>(8));
        api.BindElementArrayBuffer(s.indices);
        api.DrawElements(0, nullptr, 6, 0, 1, 2);
    }

    // The same requests straight through the table.
    __attribute__((noinline)) void RawDraw(Scene& s)
    {
        ApiGLES& api = *s.api;
        api.glUseProgram(s.program);
        api.glDisable(GL_BLEND);
        api.glEnable(GL_DEPTH_TEST);
        api.glCullFace(GL_BACK);
        api.glEnable(GL_CULL_FACE);
        for (int unit = 0; unit < 2; ++unit)
        {
            // glBindTexture acts on the active unit, so the unit is selected first; glBindSampler
            // takes the unit as an argument and does not depend on it.
            api.glActiveTexture(GL_TEXTURE0 + unit);
            api.glBindTexture(GL_TEXTURE_2D, s.textures[unit]);
            api.glBindSampler(unit, s.samplers[unit]);
        }
        api.glBindBufferBase(GL_UNIFORM_BUFFER, 0, s.uniforms);
        // glVertexAttribPointer captures the buffer bound to GL_ARRAY_BUFFER at the time of the
        // call, so this bind must come before both pointer calls.
        api.glBindBuffer(GL_ARRAY_BUFFER, s.vertices);
        api.glEnableVertexAttribArray(0);
        api.glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
        api.glEnableVertexAttribArray(1);
        api.glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(8));
        // With an element buffer bound, the null pointer in the draw means offset 0 in that
        // buffer. Counting this bind and the draw, the function makes 19 GL calls each time.
        api.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.indices);
        api.glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
    }

    // The calls one draw makes, counted over a few draws after a warm-up.
    template <class Draw>
    double CallsPerDraw(Scene& s, Draw draw, std::string* summary)
    {
        // The first draw runs before the recorder exists, so one-time state changes are left out
        // of the average. The recorder ends with this function, ahead of the caller's timed loop.
        draw(s);
        GLCallRecorder recorder(*s.api);
        constexpr int kDraws = 16;
        for (int i = 0; i < kDraws; ++i)
            draw(s);
        if (summary != nullptr)
            *summary = recorder.Summary();
        // The division is done in double so uneven counts stay visible: 304 calls over 16 draws
        // give 19, while 20 calls would give 1.25.
        return static_cast<double>(recorder.Total()) / kDraws;
    }

    // Runs after the timed loop, so the final wait for the GPU is not measured. Each iteration is
    // one draw, which makes the item rate draws per second.
    void Finish(benchmark::State& state, Scene& s)
    {
        s.manager->AdvanceFrame();
        s.api->Submit(gl::kSubmitFinish);
        state.SetItemsProcessed(state.iterations());
    }

    void BM_MaterialDraw_Cached(benchmark::State& state)
    {
        if (s_Scene == nullptr)
        {
            state.SkipWithError("no OpenGL ES context");
            return;
        }
        Scene& s = *s_Scene;
        // Another benchmark may have changed GL state through the table since the cache last saw
        // it. Without this, the cache could skip a bind that is really needed.
        s.api->Invalidate(gl::ContextDefaults{gl::FramebufferHandle(s.fbo, s.api->GetContext()), {}});
        std::string summary;
        state.counters["gl_calls_per_draw"] = CallsPerDraw(s, [](Scene& scene) { CachedDraw(scene); }, &summary);
        state.SetLabel(summary);
        int n = 0;
        for (auto _ : state)
        {
            CachedDraw(s);
            // Flushes every 256 draws so commands keep reaching the driver during a long run
            // instead of piling up until the end.
            if (++n % 256 == 0)
                s.api->Submit(gl::kSubmitFlush);
        }
        Finish(state, s);
    }

    void BM_MaterialDraw_RawTable(benchmark::State& state)
    {
        if (s_Scene == nullptr)
        {
            state.SkipWithError("no OpenGL ES context");
            return;
        }
        Scene& s = *s_Scene;
        std::string summary;
        state.counters["gl_calls_per_draw"] = CallsPerDraw(s, RawDraw, &summary);
        state.SetLabel(summary);
        int n = 0;
        for (auto _ : state)
        {
            RawDraw(s);
            if (++n % 256 == 0)
                s.api->Submit(gl::kSubmitFlush);
        }
        // RawDraw changed GL state without the cache knowing, so the cache is invalidated before
        // Finish goes back through the manager and the gateway.
        s.api->Invalidate(gl::ContextDefaults{gl::FramebufferHandle(s.fbo, s.api->GetContext()), {}});
        Finish(state, s);
    }

    // One of the 20 uniforms changes per draw.
    void ShadowConstantsDraw(Scene& s, int draw)
    {
        float value[4] = {1.0f, 1.0f, 1.0f, static_cast<float>(draw & 0xFF) / 255.0f};
        // Draw 27 writes vec4 number 7 at byte 112 with w = 27/255. The same vec4 last got 7/255
        // at draw 7; values 20 draws apart always differ modulo 256, so within a run every draw
        // brings a real change to upload.
        s.constants->SetCBConstant(s.constantIndex, 16 * (draw % 20), value, 16);
        // The upload comes after the constant is set and before the draw, so the draw reads the
        // new value.
        s.constants->UpdateBuffers(kMonoOrStereoscopicEyeMono, false);
        CachedDraw(s, false);
        s.constants->RecordRender();
    }

    __attribute__((noinline)) void UploadAllConstantsDraw(Scene& s, int draw, float* all)
    {
        // Changes the w of the same vec4 as the shadow version: draw 27 writes all[31]. The
        // caller's array persists between draws, so earlier changes remain in each full upload.
        all[4 * (draw % 20) + 3] = static_cast<float>(draw & 0xFF) / 255.0f;
        // glBufferSubData writes to the buffer bound to this target. These two calls add to
        // RawDraw's 19, making 21 per draw.
        s.api->glBindBuffer(GL_UNIFORM_BUFFER, s.uniforms);
        s.api->glBufferSubData(GL_UNIFORM_BUFFER, 0, 80 * sizeof(float), all);
        RawDraw(s);
    }

    void BM_TwentyUniformsOneChanged_Shadow(benchmark::State& state)
    {
        if (s_Scene == nullptr)
        {
            state.SkipWithError("no OpenGL ES context");
            return;
        }
        Scene& s = *s_Scene;
        s.api->Invalidate(gl::ContextDefaults{gl::FramebufferHandle(s.fbo, s.api->GetContext()), {}});
        int draw = 0;
        // The counter is captured by reference, so the timed loop continues the sequence after the
        // 17 untimed draws instead of repeating their values.
        state.counters["gl_calls_per_draw"] = CallsPerDraw(s, [&draw](Scene& scene) { ShadowConstantsDraw(scene, draw++); }, nullptr);
        for (auto _ : state)
        {
            ShadowConstantsDraw(s, draw++);
            if (draw % 256 == 0)
            {
                // Every 256 draws count as one frame for the buffer manager. The number of buffers
                // it holds at the end is reported as pooled_buffers.
                s.manager->AdvanceFrame();
                s.api->Submit(gl::kSubmitFlush);
            }
        }
        Finish(state, s);
        state.counters["pooled_buffers"] = static_cast<double>(s.manager->GetLiveBufferCount());
    }

    void BM_TwentyUniformsOneChanged_UploadAll(benchmark::State& state)
    {
        if (s_Scene == nullptr)
        {
            state.SkipWithError("no OpenGL ES context");
            return;
        }
        Scene& s = *s_Scene;
        // Starts from ones, as the shadow copy did in SetUp, and lives for the whole benchmark so
        // changes accumulate across draws.
        float all[80];
        for (float& v : all)
            v = 1.0f;
        int draw = 0;
        state.counters["gl_calls_per_draw"] = CallsPerDraw(s, [&draw, &all](Scene& scene) { UploadAllConstantsDraw(scene, draw++, all); }, nullptr);
        for (auto _ : state)
        {
            UploadAllConstantsDraw(s, draw++, all);
            if (draw % 256 == 0)
                s.api->Submit(gl::kSubmitFlush);
        }
        s.api->Invalidate(gl::ContextDefaults{gl::FramebufferHandle(s.fbo, s.api->GetContext()), {}});
        Finish(state, s);
    }

    // The benchmarks share one scene and one GL context; the invalidations around them let each
    // run alone, repeatedly or in another order.
    BENCHMARK(BM_MaterialDraw_Cached);
    BENCHMARK(BM_MaterialDraw_RawTable);
    BENCHMARK(BM_TwentyUniformsOneChanged_Shadow);
    BENCHMARK(BM_TwentyUniformsOneChanged_UploadAll);
}

int main(int argc, char** argv)
{
    // The scene is set up and torn down through hooks handed to the runner. If no context can be
    // created, the benchmarks report an error and skip.
    EngineBenchmarkHooks hooks;
    hooks.setUp = SetUp;
    hooks.tearDown = TearDown;
    return RunEngineBenchmarks(argc, argv, hooks);
}
