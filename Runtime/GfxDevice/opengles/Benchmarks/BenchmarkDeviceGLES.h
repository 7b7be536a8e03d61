#pragma once
// What every OpenGL ES device benchmark starts from: a context made current
// on the calling thread (Mesa through surfaceless EGL) and a device on it.
// A benchmark's scene derives from it; the scene's tear-down destroys the
// device and releases the context.
#include "Platform/EAGL/EAGLContext.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"

#include <cstdio>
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
};
