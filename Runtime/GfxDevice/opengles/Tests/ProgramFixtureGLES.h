#pragma once
// A fixture for device tests on the real driver (Mesa through surfaceless
// EGL) that draw with the engine's own GLSL programs: the device on a
// current context, programs made from the fixture shaders in Data/Shaders
// (the sources the shader pack tool packs), values set through the
// program's stamped uniform path, and quads drawn in clip space.
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/RenderSurface.h"
#include "Runtime/GfxDevice/opengles/ErrorGLES.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/GlslGpuProgramGLES.h"
#include "Runtime/GfxDevice/opengles/IncludesGLES.h"
#include "Platform/EAGL/EAGLContext.h"
#include "Runtime/GfxDevice/opengles/Tests/TestContextGLES.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <deque>
#include <vector>

#include <unistd.h>

namespace glestest
{
    // The text of a shader source in Data/Shaders.
    inline std::string ReadShaderSource(const char* file)
    {
        // __FILE__ is absolute or relative to the build folder (the
        // executable's parent's parent).
        std::string path = __FILE__;
        if (path.empty() || path[0] != '/')
        {
            char exe[4096] = {};
            const ssize_t length = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
            std::string build = length > 0 ? std::string(exe, static_cast<size_t>(length)) : std::string();
            for (int up = 0; up < 2 && build.rfind('/') != std::string::npos; ++up)
                build.resize(build.rfind('/'));
            path = build + "/" + path;
        }
        path = path.substr(0, path.rfind("Runtime/GfxDevice/opengles/Tests/")) + "Data/Shaders/" + file;
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    inline dynamic_array<uint8_t> Blob(const std::string& text)
    {
        dynamic_array<uint8_t> blob(kMemTempAlloc);
        blob.resize_uninitialized(text.size());
        if (!text.empty())
            std::memcpy(blob.data(), text.data(), text.size());
        return blob;
    }

    // The interned identifier of a parameter name, as reflection stores it.
    inline int32_t InternedName(const char* name)
    {
        GpuProgramParameters interned(kMemTempAlloc);
        interned.AddBufferParam(name, 0, nullptr, -1, -1);
        return interned.GetBufferParams()[0].name;
    }

    // A program with the parameter set its creation made.
    struct Program
    {
        std::unique_ptr<GlslGpuProgramGLES> program;
        std::unique_ptr<GpuProgramParameters> params;
    };

    // RGBA8 of a colour in [0, 1], as read back into a uint32 (little endian).
    inline uint32_t Pack(const float* c)
    {
        auto byte = [](float v) { return static_cast<uint32_t>(v * 255.0f + 0.5f); };
        return byte(c[0]) | byte(c[1]) << 8 | byte(c[2]) << 16 | byte(c[3]) << 24;
    }

    class DeviceFixture : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_NO_FATAL_FAILURE(testing_gles::MakeCurrentTestContext(eagl::RenderingAPI::kOpenGLES3, context));
            ScopedLogCapture quiet; // the set-up prints the renderer and the extensions
            if (Level() == kGfxLevelES3)
                device.reset(CreateGLESGfxDevice(kGfxRendererOpenGLES3x, GfxDeviceGLES::kUseCurrentContext));
            else
            {
                device.reset(ZELTO_NEW_ALIGNED(GfxDeviceGLES, kMemGfxDevice, 64)(kMemGfxDevice));
                ASSERT_TRUE(device->Init(Level(), GfxDeviceGLES::kUseCurrentContext));
            }
            ASSERT_NE(device, nullptr);
            api = &device->GetApi();
            GfxRasterState noCull;
            noCull.cullMode = 0;
            device->SetRasterState(device->CreateRasterState(noCull));
        }

        // The level the device asks of the context (lowered to what it offers).
        virtual GfxDeviceLevelGL Level() const { return kGfxLevelES3; }

        void TearDown() override
        {
            if (device != nullptr)
            {
                testing_gles::ExpectNoErrorLeft(api);
                programs.clear();
                for (uint32_t& buffer : buffers)
                    api->DeleteBuffer(buffer);
                for (RenderSurfaceHandle& surface : surfaces)
                    if (surface.IsValid())
                        device->DestroyRenderSurface(surface);
                device.reset();
            }
            testing_gles::ReleaseTestContext(context);
        }

        Program& MakeProgram(const char* file)
        {
            CreateGpuProgramOutput output;
            output.sourceName = file;
            Program made;
            const std::string source = ReadShaderSource(file);
            EXPECT_FALSE(source.empty()) << file;
            made.program.reset(new GlslGpuProgramGLES(Blob(source), output));
            made.params.reset(new GpuProgramParameters(output.GetParams() != nullptr ? *output.GetParams() : GpuProgramParameters(kMemGfxDevice)));
            programs.push_back(std::move(made));
            return programs.back();
        }

        // The position of the value parameter reflected at the uniform's
        // GL location (-1: none).
        int ValueIndex(const Program& p, const char* uniform)
        {
            if (!p.program->HasGLProgram())
                return -1;
            const int32_t location = api->glGetUniformLocation(p.program->GetGLProgram(0).name, uniform);
            const auto& values = p.params->GetValueParams();
            for (size_t i = 0; i < values.size(); ++i)
                if (values[i].index == location)
                    return static_cast<int>(i);
            return -1;
        }

        // Applies one value (count elements of the parameter's stream size)
        // through the program's stamped path, as the device does.
        void Apply(Program& p, const char* uniform, const float* data, uint32_t count)
        {
            const int index = ValueIndex(p, uniform);
            ASSERT_GE(index, 0) << uniform;
            const uint32_t floats = p.params->GetFloatCount(), vectors = p.params->GetVectorCount();
            const uint32_t elementSize = static_cast<uint32_t>(index) < floats ? 4u : (static_cast<uint32_t>(index) < floats + vectors ? 16u : 64u);
            // The loose section with the one value, every constant buffer's
            // section empty, no textures, buffers, samplers or bindings.
            std::vector<uint8_t> stream(4 + count * elementSize);
            const uint32_t header = (count << 16) | static_cast<uint32_t>(index);
            std::memcpy(stream.data(), &header, 4);
            std::memcpy(stream.data() + 4, data, count * elementSize);
            std::vector<uint32_t> tail(1, 0xFFFFu);
            tail.insert(tail.end(), p.params->GetConstantBuffers().size(), 0xFFFFu);
            for (uint32_t word : {0u, 0xFFFFFFFFu, 0u, 0u})
                tail.push_back(word);
            stream.insert(stream.end(), reinterpret_cast<const uint8_t*>(tail.data()), reinterpret_cast<const uint8_t*>(tail.data() + tail.size()));
            const uint8_t* after = p.program->ApplyGpuProgramGLES(stamp, *p.params, stream.data());
            EXPECT_EQ(after, stream.data() + stream.size());
            ++stamp;
        }

        void Bind(Program& p, uint32_t key = 0) { p.program->Bind(stamp, *p.params, key); }

        void SetIdentityTransform(Program& p)
        {
            const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
            Apply(p, "hlslcc_mtx4x4_Transform", identity, 1);
        }

        // A quad in clip space with texture coordinates 0..1 over it.
        void DrawQuad(float x0, float y0, float x1, float y1)
        {
            device->BeforeDrawCall();
            const float vertices[] = {x0, y0, 0, 0, x1, y0, 1, 0, x1, y1, 1, 1, x0, y0, 0, 0, x1, y1, 1, 1, x0, y1, 0, 1};
            if (quadBuffer == 0)
            {
                quadBuffer = api->CreateBuffer(gl::kArrayBuffer, sizeof(vertices), vertices, GL_DYNAMIC_DRAW);
                buffers.push_back(quadBuffer);
            }
            else
                api->UploadBufferSubData(quadBuffer, gl::kArrayBuffer, 0, sizeof(vertices), vertices);
            api->SetVertexArrayAttrib(0, quadBuffer, 0, 2, 16, reinterpret_cast<const void*>(0));
            api->SetVertexArrayAttrib(1, quadBuffer, 0, 2, 16, reinterpret_cast<const void*>(8));
            api->DrawArrays(0, 0, 6, 1);
        }

        // Quadrant q (0 bottom-left, 1 bottom-right, 2 top-left, 3 top-right).
        void DrawQuadrant(int q)
        {
            const float x0 = (q & 1) != 0 ? 0.0f : -1.0f, y0 = (q & 2) != 0 ? 0.0f : -1.0f;
            DrawQuad(x0, y0, x0 + 1.0f, y0 + 1.0f);
        }

        uint32_t ReadPixel(int x, int y)
        {
            uint32_t pixel = 0;
            EXPECT_TRUE(device->CaptureScreenshot(x, y, 1, 1, reinterpret_cast<uint8_t*>(&pixel)));
            return pixel;
        }

        // Reads the centre of each quadrant of a size × size target.
        void ReadQuadrants(int size, uint32_t (&out)[4])
        {
            for (int q = 0; q < 4; ++q)
                out[q] = ReadPixel((q & 1) != 0 ? size * 3 / 4 : size / 4, (q & 2) != 0 ? size * 3 / 4 : size / 4);
        }

        RenderSurfaceHandle MakeColor(uint32_t id, int size)
        {
            surfaces.push_back(device->CreateRenderColorSurface(TextureID(id), size, size, 1, 1, kTexDim2D, kFormatRGBA8_UNorm, kSurfaceCreateFlagNone));
            return surfaces.back();
        }

        RenderSurfaceHandle MakeDepth(int size)
        {
            surfaces.push_back(
                device->CreateRenderDepthSurface(TextureID(), size, size, 1, 1, kTexDim2D, kDepthFormatMin24bits_Stencil, kSurfaceCreateFlagNone));
            return surfaces.back();
        }

        // Destroys a surface MakeColor or MakeDepth made (and forgets it).
        void Destroy(RenderSurfaceHandle surface)
        {
            for (RenderSurfaceHandle& made : surfaces)
                if (made.object == surface.object)
                {
                    device->DestroyRenderSurface(made);
                    made = RenderSurfaceHandle();
                }
        }

        static GfxRenderTargetSetup Targets(std::initializer_list<RenderSurfaceHandle> colors, RenderSurfaceHandle depth = RenderSurfaceHandle())
        {
            GfxRenderTargetSetup setup;
            for (const RenderSurfaceHandle& color : colors)
                setup.color[setup.colorCount++] = color;
            setup.depth = depth;
            return setup;
        }

        std::unique_ptr<eagl::Context> context;
        struct DeviceDeleter
        {
            void operator()(GfxDeviceGLES* device) const { DestroyGLESGfxDevice(device); }
        };
        std::unique_ptr<GfxDeviceGLES, DeviceDeleter> device;
        ApiGLES* api = nullptr;
        std::deque<Program> programs;
        std::vector<uint32_t> buffers;
        std::vector<RenderSurfaceHandle> surfaces;
        uint32_t quadBuffer = 0;
        uint32_t stamp = 1;
    };
}
