#pragma once
// Test fixture for textures: the object system, a recording graphics device
// with chosen capabilities, and clean engine-wide texture state afterwards.
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Math/FloatToHalfConverter.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>

class TextureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureObjectSystemInitialized();
        FloatToHalfConverter::InitializePrecomputeTables();
        Texture::InitializeClass();
    }
    // Starts the recording device with the capabilities a test wants.
    void StartDevice(int npotSupport = 2, int maxTextureSize = 16384)
    {
        RecordingGfxDeviceOptions options;
        options.caps.npotSupport = npotSupport;
        options.caps.maxTextureSize = maxTextureSize;
        options.threadable = false;
        m_Device = std::make_unique<ScopedRecordingGfxDevice>(options);
    }
    void TearDown() override
    {
        Texture::SetMasterTextureLimit(0, false);
        Texture::SetAnisoLimitEnumImpl(Texture::kAnisoEnable, true);
        Texture::SetActiveColorSpace(kGammaColorSpace);
        m_Device.reset();
        ResetGraphicsCapsForTests();
    }
    RecordingGfxDevice& Recorder() { return *m_Device->GetRecordingDevice(); }
    static Texture2D* NewTexture() { return Object::Produce<Texture2D>(); }

    std::unique_ptr<ScopedRecordingGfxDevice> m_Device;
};
