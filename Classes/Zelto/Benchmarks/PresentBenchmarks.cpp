// Presenting the main display on Mesa's OpenGL ES: the host layer's
// prepare-and-present (resolve, blit, discard, read the system buffer into
// the layer) with the target at the screen's size and at half of it,
// against the bare GL work each needs (a glReadPixels of the system
// buffer; a blit then that glReadPixels) into a buffer of the same size.
// Screen buffer 720 x 1280 (360 x 640 points at scale 2).
#include "Classes/UI/ZeltoView.h"
#include "Classes/Zelto/DisplayManager.h"
#include "Classes/Zelto/DisplaySurfaceGLES.h"
#include "Classes/Zelto/GLESFunctions.h"
#include "Classes/Zelto/HostLayerState.h"
#include "Platform/EAGL/EAGLContext.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
    constexpr int kSystemWidth = 720, kSystemHeight = 1280;

    struct Scene
    {
        std::shared_ptr<ZeltoView> view;
        std::shared_ptr<DisplayConnection> main;
        std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t(kSystemWidth) * kSystemHeight * 4);

        Scene()
        {
            zelto::HostLayerState::Get().renderingAPI = zelto::apiOpenGLES3;
            ZeltoRenderingView::InitializeForAPI(zelto::apiOpenGLES3);
            view = std::make_shared<ZeltoView>(uikit::Rect{{0, 0}, {kSystemWidth / 2.0, kSystemHeight / 2.0}}, 2.0);
            main = DisplayManager::Instance().mainDisplay();
            main->createWithWindow(nullptr, view);
            main->initRendering();
            InitRenderingGLES();
        }
        ~Scene()
        {
            main->destroySurface();
            DisplayManager::Destroy();
        }
        bool Use(int targetWidth, int targetHeight)
        {
            RenderingSurfaceParams p;
            p.sampleCount = 1;
            p.renderWidth = targetWidth;
            p.renderHeight = targetHeight;
            main->recreateSurface(p);
            return main->surfaceGLES() != nullptr && main->surfaceGLES()->systemFB != 0;
        }
    };

    void PresentAtTarget(benchmark::State& state, int targetWidth, int targetHeight)
    {
        Scene scene;
        if (!scene.Use(targetWidth, targetHeight))
        {
            state.SkipWithError("no OpenGL ES surface");
            return;
        }
        ZeltoDisplaySurfaceGLES* surface = scene.main->surfaceGLES();
        for (auto _ : state)
        {
            PreparePresentGLES(surface);
            PresentGLES(surface);
        }
        state.SetItemsProcessed(state.iterations());
    }

    void BM_PresentSameSize(benchmark::State& state)
    {
        PresentAtTarget(state, kSystemWidth, kSystemHeight);
    }
    BENCHMARK(BM_PresentSameSize)->Unit(benchmark::kMillisecond);

    void BM_PresentHalfSizeTarget(benchmark::State& state)
    {
        PresentAtTarget(state, kSystemWidth / 2, kSystemHeight / 2);
    }
    BENCHMARK(BM_PresentHalfSizeTarget)->Unit(benchmark::kMillisecond);

    // The peers: the same GL work without the host layer around it.
    void BareGL(benchmark::State& state, bool blit)
    {
        Scene scene;
        if (!scene.Use(kSystemWidth / 2, kSystemHeight / 2))
        {
            state.SkipWithError("no OpenGL ES surface");
            return;
        }
        ZeltoDisplaySurfaceGLES* s = scene.main->surfaceGLES();
        EAGLContextSetCurrentAutoRestore scope(s);
        const zelto::GLESFunctions& gl = zelto::GL();
        for (auto _ : state)
        {
            if (blit)
            {
                gl.BindFramebuffer(GL_READ_FRAMEBUFFER, s->targetFB);
                gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, s->systemFB);
                gl.BlitFramebuffer(0, 0, kSystemWidth / 2, kSystemHeight / 2, 0, 0, kSystemWidth, kSystemHeight, GL_COLOR_BUFFER_BIT,
                                   GL_LINEAR);
            }
            gl.BindFramebuffer(GL_READ_FRAMEBUFFER, s->systemFB);
            gl.ReadPixels(0, 0, kSystemWidth, kSystemHeight, GL_RGBA, GL_UNSIGNED_BYTE, scene.pixels.data());
            benchmark::DoNotOptimize(scene.pixels.data());
        }
        state.SetItemsProcessed(state.iterations());
    }

    void BM_BareReadPixels(benchmark::State& state)
    {
        BareGL(state, false);
    }
    BENCHMARK(BM_BareReadPixels)->Unit(benchmark::kMillisecond);

    void BM_BareBlitThenReadPixels(benchmark::State& state)
    {
        BareGL(state, true);
    }
    BENCHMARK(BM_BareBlitThenReadPixels)->Unit(benchmark::kMillisecond);
} // namespace
