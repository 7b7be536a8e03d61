#pragma once
// Test fixture: the engine's graphics started on the OpenGL ES device (Mesa
// through surfaceless EGL, a context made current for the test), the object
// system, the temporary render-texture pool, the device's OpenGL ES program
// types in the caps for the shader builder, and helpers that clear the
// active target by quadrants of distinct colours and read it back. Every
// render texture made through it, the pool, the device and the context go
// at tear-down; the previous device factory and the caps are restored.
#include "Platform/EAGL/EAGLContext.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Testing/ScopedGfxThreadingModeOption.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/Mesh/MeshVertexFormat.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/RenderTextureMap.h"
#include "Runtime/TestSupport/LogCapture.h"
#include "Runtime/ValueTypes/Rect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace rendertexturegles
{
    inline GfxDevice* MakeDeviceOnCurrentContext(GfxDeviceRenderer renderer)
    {
        ScopedLogCapture quiet; // the set-up prints the renderer and the extensions
        return CreateGLESGfxDevice(renderer, GfxDeviceGLES::kUseCurrentContext);
    }

    // A device with contexts of its own, as the product makes it, so the
    // render worker can take its context over (threaded graphics).
    inline GfxDevice* MakeDeviceWithOwnContexts(GfxDeviceRenderer renderer)
    {
        ScopedLogCapture quiet;
        return CreateGLESGfxDevice(renderer);
    }

    struct Quadrants
    {
        // Bottom-left, bottom-right, top-left, top-right (GL's origin is
        // the bottom-left corner).
        ColorRGBAf colors[4];
    };

    inline const Quadrants kFirst = { { ColorRGBAf(1, 0, 0, 1), ColorRGBAf(0, 1, 0, 1), ColorRGBAf(0, 0, 1, 1), ColorRGBAf(1, 1, 1, 1) } };
    inline const Quadrants kSecond = { { ColorRGBAf(1, 1, 0, 1), ColorRGBAf(0, 1, 1, 1), ColorRGBAf(1, 0, 1, 1), ColorRGBAf(0, 0, 0, 1) } };

    class RenderTextureGLESTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            std::string error;
            m_Context = eagl::Context::Create(eagl::RenderingAPI::kOpenGLES3, nullptr, &error);
            ASSERT_NE(m_Context, nullptr) << error;
            ASSERT_TRUE(eagl::Context::SetCurrent(m_Context.get(), &error)) << error;
            EnsureObjectSystemInitialized();
            Texture::InitializeClass();
            m_PreviousFactory = GetRealGfxDeviceFactory(kGfxRendererOpenGLES3x);
            SetRealGfxDeviceFactory(kGfxRendererOpenGLES3x, m_Threaded ? &MakeDeviceWithOwnContexts : &MakeDeviceOnCurrentContext);
            if (m_Threaded)
                m_ThreadedOption = std::make_unique<ScopedGfxThreadingModeOption>(kGfxThreadingModeThreaded);
            // As the engine's start-up does: interned vertex formats keep
            // the device's declarations and must forget them when it goes,
            // or the next test's device is handed freed declarations.
            CallbackArray& destroying = GetGfxDeviceLifetimeCallbacks().deviceDestroying;
            m_RegisteredFormatDrop = !destroying.IsRegistered(&DropMeshVertexFormatDeclarations);
            if (m_RegisteredFormatDrop)
                destroying.Register(&DropMeshVertexFormatDeclarations);
            m_Device = InitializeGfxDevice();
            ASSERT_NE(m_Device, nullptr);
            RenderBufferManager::InitRenderBufferManager();
        }

        void TearDown() override
        {
            if (m_Device != nullptr)
                RenderTexture::SetBackbufferActive();
            RenderBufferManager::CleanupRenderBufferManager();
            for (RenderTexture* texture : m_Textures)
                DestroySingleObject(texture);
            if (m_Device != nullptr)
                DestroyGfxDevice();
            if (m_RegisteredFormatDrop)
                GetGfxDeviceLifetimeCallbacks().deviceDestroying.Unregister(&DropMeshVertexFormatDeclarations);
            SetRealGfxDeviceFactory(kGfxRendererOpenGLES3x, m_PreviousFactory);
            m_ThreadedOption.reset();
            RenderTextureMap::Cleanup();
            ResetGraphicsCapsForTests();
            eagl::Context::SetCurrent(nullptr, nullptr);
            m_Context.reset();
        }

        // The shader builder picks programs by the OpenGL ES program types
        // the caps name. The runtime's start-up shares a device's into them;
        // until then (none named) the real device's are taken.
        static void AdoptDeviceProgramTypes()
        {
            GraphicsCaps& caps = GetGraphicsCaps();
            if (caps.glesProgramTypeCount != 0)
                return;
            const GraphicsCaps& device = static_cast<GfxDeviceGLES*>(GetRealGfxDevice())->GetCaps();
            caps.glesProgramTypeCount = device.glesProgramTypeCount;
            std::copy(std::begin(device.glesProgramTypes), std::end(device.glesProgramTypes), std::begin(caps.glesProgramTypes));
        }

        RenderTexture* NewTexture(int width, int height, GraphicsFormat format = kFormatRGBA8_UNorm,
                                  DepthBufferFormat depth = RenderTextureDesc().depthFormat)
        {
            RenderTextureDesc desc;
            desc.width = width;
            desc.height = height;
            desc.colorFormat = format;
            desc.depthFormat = depth;
            RenderTexture* texture = Object::Produce<RenderTexture>();
            texture->Reset();
            texture->SetRenderTextureDesc(desc);
            texture->AwakeFromLoad(AwakeFromLoadMode(4));
            m_Textures.push_back(texture);
            return texture;
        }

        // Four scissored clears into the active target.
        void ClearQuadrants(int width, int height, const Quadrants& q)
        {
            const int hw = width / 2, hh = height / 2;
            const RectInt rects[4] = { RectInt(0, 0, hw, hh), RectInt(hw, 0, width - hw, hh), RectInt(0, hh, hw, height - hh),
                                       RectInt(hw, hh, width - hw, height - hh) };
            for (int i = 0; i < 4; ++i)
            {
                m_Device->SetScissorRect(rects[i]);
                m_Device->Clear(kGfxClearColor, q.colors[i], 1.0f, 0);
            }
            m_Device->DisableScissor();
        }

        // Reads the active target back and checks the centre texel of each
        // quadrant.
        void ExpectQuadrants(int width, int height, const Quadrants& q, const char* what)
        {
            std::vector<uint8_t> pixels(size_t(width) * height * 4, 0x55);
            ImageReference image(width, height, width * 4, kFormatRGBA8_UNorm, pixels.data());
            ASSERT_TRUE(m_Device->ReadbackImage(image, 0, 0, width, height, 0, 0)) << what;
            const int xs[2] = { width / 4, width * 3 / 4 };
            const int ys[2] = { height / 4, height * 3 / 4 };
            for (int i = 0; i < 4; ++i)
            {
                const uint8_t* p = &pixels[(size_t(ys[i / 2]) * width + xs[i % 2]) * 4];
                const ColorRGBAf& c = q.colors[i];
                EXPECT_EQ(p[0], uint8_t(c.r * 255)) << what << ", quadrant " << i;
                EXPECT_EQ(p[1], uint8_t(c.g * 255)) << what << ", quadrant " << i;
                EXPECT_EQ(p[2], uint8_t(c.b * 255)) << what << ", quadrant " << i;
                EXPECT_EQ(p[3], 255) << what << ", quadrant " << i;
            }
        }

        // Set before SetUp: graphics start in the threaded mode (m_Device is
        // then the client, the real device behind it the worker's).
        bool m_Threaded = false;
        std::unique_ptr<ScopedGfxThreadingModeOption> m_ThreadedOption;
        std::unique_ptr<eagl::Context> m_Context;
        RealGfxDeviceFactory m_PreviousFactory = nullptr;
        GfxDevice* m_Device = nullptr;
        bool m_RegisteredFormatDrop = false;
        std::vector<RenderTexture*> m_Textures;
    };
}

