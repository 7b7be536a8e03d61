#pragma once
// Test fixture: packed shaders from the shader pack's description, read back
// as the loader reads them (program chunks decompressed) and built with the
// engine's own builder, on a recording device that runs OpenGL ES 3.0
// programs. Every shader loaded is destroyed and the builder hooks restored
// at tear-down.
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/GfxDevice/GLESProgramTypes.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderRuntime.h"
#include "Runtime/Shaders/Tests/PackedShaderLoading.h"
#include "Runtime/Shaders/Tests/ShaderTestPrograms.h"
#include "Tools/ShaderPack/ShaderPack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace shadertest
{
    using namespace ZezadoDad;

    inline RecordingGfxDeviceOptions GLESOptions()
    {
        RecordingGfxDeviceOptions options;
        options.caps.glesProgramTypes[0] = kGLESProgramTypeGLSLES300;
        options.caps.glesProgramTypeCount = 1;
        return options;
    }

    // Packed shaders from the shader pack's description, read back as the
    // loader reads them (program chunks decompressed), built with the
    // engine's own builder.
    class PackedShaderTest : public ::testing::Test
    {
    protected:
        PackedShaderTest() : m_Device(GLESOptions()) {}

        void SetUp() override
        {
            EnsureObjectSystemInitialized();
            m_PreviousHooks = Shader::GetRuntimeFormHooks();
            Shader::SetRuntimeFormHooks(GetRuntimeShaderBuilderHooks());
            std::string error;
            ASSERT_TRUE(ShaderPack::ParseFile(TAVRIN_SOURCE_DIR "/Data/Shaders/Shaders.json", m_Source, error)) << error;
        }
        void TearDown() override
        {
            for (Shader* shader : m_Shaders)
            {
                shader->MainThreadCleanup();
                DestroySingleObject(shader);
            }
            Shader::SetRuntimeFormHooks(m_PreviousHooks);
            Shader::HandleShadersWithErrors();
            SetRuntimeShaderDeviceCaps(RuntimeShaderDeviceCaps());
        }

        // The packed shader of that name, read back and not yet awake.
        Shader* Load(const char* name) { return LoadPackedShader(m_Source, name, m_Shaders, false); }

        // Load reads the tests' description (Data/Shaders/Tests/Shaders.json)
        // from here on; false, a test failure, when it does not parse.
        bool UseTestShaderPack()
        {
            m_Source = ShaderPackSource();
            std::string error;
            const bool parsed = ShaderPack::ParseFile(kTestShaderPack, m_Source, error);
            EXPECT_TRUE(parsed) << error;
            return parsed;
        }

        RecordingGfxDevice& Recorder() { return *m_Device.GetRecordingDevice(); }

        shadertest::ScopedBuiltinParamNames m_Names;
        shadertest::ScopedTestProgramFactory m_Factory;
        ScopedRecordingGfxDevice m_Device;
        ShaderPackSource m_Source;
        Shader::RuntimeFormHooks m_PreviousHooks;
        std::vector<Shader*> m_Shaders;
    };
}
