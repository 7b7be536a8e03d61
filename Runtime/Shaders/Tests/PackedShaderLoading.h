#pragma once
// Test support: a packed shader from the shader pack's description, written
// and read back as a data folder's loader reads it (program chunks
// decompressed), then woken unless asked not to. Every shader made (the
// packed one and the one read back) is added to `made`, for the caller to
// destroy. A name the description lacks is a test failure and null. Main
// thread.
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"
#include "Runtime/Shaders/Shader.h"
#include "Tools/ShaderPack/ShaderPack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace shadertest
{
    inline Shader* LoadPackedShader(const ShaderPackSource& source, const char* name, std::vector<Shader*>& made,
                                    bool awake = true)
    {
        for (const ShaderPackShader& description : source.shaders)
        {
            if (description.name != name)
                continue;
            Shader* packed = Object::Produce<Shader>();
            made.push_back(packed);
            std::string error;
            EXPECT_TRUE(ShaderPack::Fill(description, *packed, error, 256)) << error;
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
        ADD_FAILURE() << "no packed shader " << name;
        return nullptr;
    }

    // The same from the shipped description (Data/Shaders/Shaders.json).
    inline Shader* LoadPackedShader(const char* name, std::vector<Shader*>& made, bool awake = true)
    {
        ShaderPackSource source;
        std::string error;
        EXPECT_TRUE(ShaderPack::ParseFile(TAVRIN_SOURCE_DIR "/Data/Shaders/Shaders.json", source, error)) << error;
        return LoadPackedShader(source, name, made, awake);
    }
}
