/*
 * Gives each test an engine state in which render textures can be created, and records the device
 * calls they cause. SetUp prepares only the object system; a test calls StartDevice itself,
 * because the capabilities must be chosen before the device exists. Recorder and Device
 * dereference the device, so they are valid only after that call. Textures from NewTexture belong
 * to the fixture, and TearDown undoes everything in dependency order, so that it can also be
 * called between the cases of a table.
 */
#pragma once
// Test fixture for render textures: the object system, a recording device
// with chosen capabilities and a 640 x 480 back buffer, the temporary pool,
// and clean engine-wide state afterwards (pool, surface map, hooks, caps).
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/RenderTextureMap.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>

class RenderTextureTest : public ::testing::Test
{
protected:
    static constexpr int kScreenWidth = 640;
    static constexpr int kScreenHeight = 480;

    void SetUp() override
    {
        EnsureObjectSystemInitialized();
        Texture::InitializeClass();
    }
    // Starts the recording device; `configure` edits the capabilities first.
    template<class Configure>
    void StartDevice(Configure configure)
    {
        RecordingGfxDeviceOptions options;
        options.threadable = false;
        options.caps.hasMultisampling = true;
        configure(options.caps);
        m_Device = std::make_unique<ScopedRecordingGfxDevice>(options);
        GfxDevice& device = *m_Device->GetDevice();
        // The fixture allocates these two surfaces and frees them itself in TearDown; the device
        // is only told to use them.
        m_BackColor = device.AllocRenderSurface(true);
        m_BackDepth = device.AllocRenderSurface(false);
        for (RenderSurfaceBase* s : {m_BackColor, m_BackDepth})
        {
            s->backBuffer = true;
            s->width = kScreenWidth;
            s->height = kScreenHeight;
        }
        m_BackDepth->colorSurface = false;
        device.SetBackBufferColorDepthSurface(m_BackColor, m_BackDepth);
        RenderTargetEnvironment env;
        env.getScreenSize = [](int& w, int& h) {
            w = kScreenWidth;
            h = kScreenHeight;
        };
        SetRenderTargetEnvironment(env);
        RenderBufferManager::InitRenderBufferManager();
    }
    void StartDevice()
    {
        StartDevice([](GraphicsCaps&) {});
    }
    void TearDown() override
    {
        // Unbinds any test texture first, so that none is the active target while it is being
        // destroyed.
        if (m_Device)
            RenderTexture::SetBackbufferActive();
        RenderBufferManager::CleanupRenderBufferManager();
        for (RenderTexture* texture : m_Textures)
            DestroySingleObject(texture);
        // Emptied because table tests run TearDown once per case: a pointer kept here would be
        // destroyed again the next time.
        m_Textures.clear();
        if (m_Device)
        {
            GfxDevice& device = *m_Device->GetDevice();
            // The device must let go of the back buffer before its surfaces are freed, and they
            // are freed through the device, so it goes last.
            device.SetBackBufferColorDepthSurface(nullptr, nullptr);
            device.DeallocRenderSurface(m_BackColor);
            device.DeallocRenderSurface(m_BackDepth);
        }
        m_Device.reset();
        RenderTextureMap::Cleanup();
        SetRenderTargetEnvironment(RenderTargetEnvironment());
        // Tests may switch to linear; the next one expects gamma.
        Texture::SetActiveColorSpace(kGammaColorSpace);
        ResetGraphicsCapsForTests();
    }

    RecordingGfxDevice& Recorder() { return *m_Device->GetRecordingDevice(); }
    GfxDevice& Device() { return *m_Device->GetDevice(); }

    // A render texture the fixture destroys at the end.
    RenderTexture* NewTexture(const RenderTextureDesc& desc = RenderTextureDesc())
    {
        RenderTexture* texture = Object::Produce<RenderTexture>();
        texture->Reset();
        texture->SetRenderTextureDesc(desc);
        // Runs after the descriptor is set, so the texture wakes with the size and format asked
        // for. No surfaces are made yet.
        texture->AwakeFromLoad(AwakeFromLoadMode(4));
        m_Textures.push_back(texture);
        return texture;
    }
    static RenderTextureDesc Desc(int width, int height, GraphicsFormat format = kFormatRGBA8_UNorm)
    {
        RenderTextureDesc desc;
        desc.width = width;
        desc.height = height;
        desc.colorFormat = format;
        return desc;
    }
    static void Deny(GraphicsCaps& caps, GraphicsFormat format, int usage) { caps.formatUsageDenied[format] |= 1u << usage; }

    std::unique_ptr<ScopedRecordingGfxDevice> m_Device;
    RenderSurfaceBase* m_BackColor = nullptr;
    RenderSurfaceBase* m_BackDepth = nullptr;
    std::vector<RenderTexture*> m_Textures;
};
