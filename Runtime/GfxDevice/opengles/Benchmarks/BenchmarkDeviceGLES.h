#pragma once
// What every OpenGL ES device benchmark starts from: a context made current
// on the calling thread (Mesa through surfaceless EGL) and a device on it.
// A benchmark's scene derives from it (made by CreateBenchmarkScene); the
// scene's tear-down destroys the device and releases the context
// (DestroyDevice).
#include "Platform/EAGL/EAGLContext.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/GlslGpuProgramGLES.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

struct BenchmarkDeviceGLES
{
    std::unique_ptr<eagl::Context> context;
    GfxDeviceGLES* device = nullptr;

    // False (after printing why, when the context fails) when no context or
    // device could be made.
    bool CreateDevice()
    {
        std::string error;
        context = eagl::Context::Create(eagl::RenderingAPI::kOpenGLES3, nullptr, &error);
        if (context == nullptr || !eagl::Context::SetCurrent(context.get(), &error))
        {
            fprintf(stderr, "no context: %s\n", error.c_str());
            return false;
        }
        device = CreateGLESGfxDevice(kGfxRendererOpenGLES3x, GfxDeviceGLES::kUseCurrentContext);
        return device != nullptr;
    }

    // Destroys the device and releases the context (the scene's own
    // objects on the device go first).
    void DestroyDevice()
    {
        if (device != nullptr)
            DestroyGLESGfxDevice(device);
        device = nullptr;
        eagl::Context::SetCurrent(nullptr);
    }

    // Both faces drawn: benchmark quads need not mind their winding.
    void DisableCulling()
    {
        GfxRasterState noCull;
        noCull.cullMode = 0;
        device->SetRasterState(device->CreateRasterState(noCull));
    }
};

// A scene with its device made; null when no context or device could be.
template <class SceneT>
std::unique_ptr<SceneT> CreateBenchmarkScene()
{
    std::unique_ptr<SceneT> scene(new SceneT);
    if (!scene->CreateDevice())
        return nullptr;
    return scene;
}

// A solid-colour program for benchmark draws: `_Color` and a transform given
// as four vectors (`hlslcc_mtx4x4_Transform`), and its parameters.
inline void CreateSolidBenchmarkProgram(std::unique_ptr<GlslGpuProgramGLES>& program, std::unique_ptr<GpuProgramParameters>& params)
{
    static const char kSolid[] =
        "#ifdef VERTEX\n#version 300 es\n"
        "uniform highp vec4 hlslcc_mtx4x4_Transform[4];\n"
        "in highp vec4 in_POSITION0;\n"
        "void main() { gl_Position = hlslcc_mtx4x4_Transform[0] * in_POSITION0.x + hlslcc_mtx4x4_Transform[1] * in_POSITION0.y +\n"
        "  hlslcc_mtx4x4_Transform[2] * in_POSITION0.z + hlslcc_mtx4x4_Transform[3] * in_POSITION0.w; }\n#endif\n"
        "#ifdef FRAGMENT\n#version 300 es\nprecision highp float;\nuniform highp vec4 _Color;\n"
        "layout(location = 0) out highp vec4 SV_Target0;\nvoid main() { SV_Target0 = _Color; }\n#endif\n";
    CreateGpuProgramOutput output;
    dynamic_array<uint8_t> blob(kMemTempAlloc);
    blob.resize_uninitialized(sizeof(kSolid) - 1);
    std::memcpy(blob.data(), kSolid, sizeof(kSolid) - 1);
    program.reset(new GlslGpuProgramGLES(blob, output));
    params.reset(new GpuProgramParameters(*output.GetParams()));
}
