#pragma once
// Test support: a packed shader from the shader pack's description, written
// and read back as a data folder's loader reads it (program chunks
// decompressed), then woken unless asked not to. Every shader made (the
// packed one and the one read back) is added to `made`, for the caller to
// destroy. A name the description lacks is a test failure and null. And an
// owner of the packed shaders a test loads, built by the engine's own
// builder for its scope. With Metal tools (ShaderPack::Fill) the shader
// also carries Metal programs, for a test on the Metal device. Main thread.
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Shader.h"
#include "Tools/ShaderPack/ShaderPack.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace shadertest
{
    // The shipped shaders' description and the one of the shaders only tests use.
    inline constexpr const char* kShippedShaderPack = TAVRIN_SOURCE_DIR "/Data/Shaders/Shaders.json";
    inline constexpr const char* kTestShaderPack = TAVRIN_SOURCE_DIR "/Data/Shaders/Tests/Shaders.json";

    // Changes a test makes to the packed shader before it is written (a
    // record the pack does not write, for one).
    using PackedShaderEdit = std::function<void(Shader& packed)>;

    // One description, packed, edited when asked, written and read back.
    inline Shader* LoadPackedShader(const ShaderPackShader& description, std::vector<Shader*>& made, bool awake = true,
                                    const PackedShaderEdit& edit = nullptr, const ShaderPackMetalTools* metal = nullptr)
    {
        Shader* packed = Object::Produce<Shader>();
        made.push_back(packed);
        std::string error;
        EXPECT_TRUE(ShaderPack::Fill(description, *packed, error, 256, metal)) << error;
        if (edit)
            edit(*packed);
        StreamedBinaryWrite w(kNoTransferInstructionFlags);
        w.TransferRoot(*packed);
        const std::vector<uint8_t> bytes(w.GetBuffer().begin(), w.GetBuffer().end());
        Shader* read = Object::Produce<Shader>();
        made.push_back(read);
        StreamedBinaryRead r(bytes.data(), bytes.size(), kNoTransferInstructionFlags);
        r.TransferRoot(*read);
        EXPECT_FALSE(r.HasFailed());
        read->AwakeFromLoadThreaded();
        if (awake)
            read->AwakeFromLoad(kDefaultAwakeFromLoad);
        return read;
    }

    // The description of that name, for a test to alter before loading it.
    inline const ShaderPackShader* FindPackedShader(const ShaderPackSource& source, const char* name)
    {
        for (const ShaderPackShader& description : source.shaders)
            if (description.name == name)
                return &description;
        ADD_FAILURE() << "no packed shader " << name;
        return nullptr;
    }

    inline Shader* LoadPackedShader(const ShaderPackSource& source, const char* name, std::vector<Shader*>& made,
                                    bool awake = true)
    {
        const ShaderPackShader* description = FindPackedShader(source, name);
        return description != nullptr ? LoadPackedShader(*description, made, awake) : nullptr;
    }

    // The description at `path`; one that does not parse is a test failure.
    inline ShaderPackSource ParseShaderPack(const char* path)
    {
        ShaderPackSource source;
        std::string error;
        EXPECT_TRUE(ShaderPack::ParseFile(path, source, error)) << error;
        return source;
    }

    // A copy of the description of that name in the pack at `path`, for a
    // test to alter before loading it; none when the pack lacks it (a test
    // failure).
    inline std::optional<ShaderPackShader> CopyPackedShaderDescription(const char* name, const char* path = kShippedShaderPack)
    {
        const ShaderPackSource source = ParseShaderPack(path);
        const ShaderPackShader* description = FindPackedShader(source, name);
        if (description == nullptr)
            return std::nullopt;
        return *description;
    }

    // The same from the shipped description (Data/Shaders/Shaders.json).
    inline Shader* LoadPackedShader(const char* name, std::vector<Shader*>& made, bool awake = true)
    {
        return LoadPackedShader(ParseShaderPack(kShippedShaderPack), name, made, awake);
    }

    // The same from the tests' description (Data/Shaders/Tests/Shaders.json).
    inline Shader* LoadPackedTestShader(const char* name, std::vector<Shader*>& made, bool awake = true)
    {
        return LoadPackedShader(ParseShaderPack(kTestShaderPack), name, made, awake);
    }

    // The packed shaders of a test, built by the engine's own builder: its
    // runtime-form hooks are installed from construction. Release (or the
    // destructor) cleans up and destroys every shader loaded through it, in
    // the order made, puts the previous hooks back and lets the shader
    // system handle what was left with errors. A fixture releases it where
    // its tear-down needs the shaders gone (before the device, after the
    // materials that use them).
    class ScopedPackedShaders
    {
    public:
        ScopedPackedShaders() : m_PreviousHooks(Shader::GetRuntimeFormHooks())
        {
            Shader::SetRuntimeFormHooks(GetRuntimeShaderBuilderHooks());
        }
        ~ScopedPackedShaders() { Release(); }
        ScopedPackedShaders(const ScopedPackedShaders&) = delete;
        ScopedPackedShaders& operator=(const ScopedPackedShaders&) = delete;

        Shader* Load(const char* name, bool awake = true) { return LoadPackedShader(name, m_Shaders, awake); }
        Shader* LoadTest(const char* name, bool awake = true) { return LoadPackedTestShader(name, m_Shaders, awake); }
        Shader* Load(const ShaderPackSource& source, const char* name, bool awake = true)
        {
            return LoadPackedShader(source, name, m_Shaders, awake);
        }
        Shader* Load(const ShaderPackShader& description, bool awake = true, const PackedShaderEdit& edit = nullptr)
        {
            return LoadPackedShader(description, m_Shaders, awake, edit);
        }

        // For loaders that add what they make to a list of their caller's.
        std::vector<Shader*>& Made() { return m_Shaders; }

        void Release()
        {
            if (m_Released)
                return;
            m_Released = true;
            for (Shader* shader : m_Shaders)
            {
                shader->MainThreadCleanup();
                DestroySingleObject(shader);
            }
            m_Shaders.clear();
            Shader::SetRuntimeFormHooks(m_PreviousHooks);
            Shader::HandleShadersWithErrors();
        }

    private:
        Shader::RuntimeFormHooks m_PreviousHooks;
        std::vector<Shader*> m_Shaders;
        bool m_Released = false;
    };
}
