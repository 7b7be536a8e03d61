// Reads a shader object from damaged bytes, streamed and by the reader that
// follows its type tree (see SceneDataFuzzReader.h): tree, program data and
// chunk decompression. Whatever is read, every sub-program's entry lookup
// must stay inside its chunk, every record found must read or be refused
// cleanly, and the tree must write again. Then the shader wakes as a loaded
// one does: the runtime form is built from the read tree and its records
// (on a recording device that runs OpenGL ES 3.0 programs), and freed.
#include "Runtime/GfxDevice/GLESProgramTypes.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/SceneManager/Fuzz/SceneDataFuzzReader.h"
#include "Runtime/Shaders/GpuPrograms/GpuProgramBlob.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/Tests/ShaderTestPrograms.h"

namespace
{
    void Check(Shader& shader)
    {
        ZezadoDad::SerializedShader* tree = shader.GetParsedForm();
        if (tree == nullptr)
            __builtin_trap();
        for (ZezadoDad::SerializedSubShader& sub : tree->m_SubShaders)
            for (ZezadoDad::SerializedPass& pass : sub.m_Passes)
                for (const ZezadoDad::SerializedProgram& program : pass.m_Programs)
                    for (const ZezadoDad::SerializedSubProgram& subProgram : program.m_SubPrograms)
                    {
                        const uint8_t* data = nullptr;
                        uint32_t size = 0;
                        if (!shader.GetBlobData(subProgram.m_BlobIndex, data, size))
                        {
                            if (size != 0 || data != nullptr)
                                __builtin_trap();
                            continue;
                        }
                        GetGpuProgramTypeFromData(data, data + size);
                        uint32_t offset = 0;
                        ZezadoDad::SerializedSubProgram* loaded =
                            LoadGpuProgramFromData(data, data + size, offset, shader.GetKeywordData(), kMemShader);
                        if (loaded != nullptr)
                        {
                            if (offset > size || loaded->m_Code.size() > size - offset)
                                __builtin_trap();
                            ZELTO_DELETE(loaded, kMemShader);
                        }
                    }
        StreamedBinaryWrite writer(kNoTransferInstructionFlags);
        writer.TransferRoot(shader);

        // The runtime build from the read tree, as a load's awake runs it.
        shader.AwakeFromLoadThreaded();
        shader.AwakeFromLoad(kDidLoadFromDisk);
        shader.MainThreadCleanup();
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    EnsureObjectSystemInitialized();
    // Kept for the whole run (destroyed at exit): the device, the built-in
    // names, the test program factory; and the engine's builder.
    RecordingGfxDeviceOptions options;
    options.caps.glesProgramTypes[0] = kGLESProgramTypeGLSLES300;
    options.caps.glesProgramTypeCount = 1;
    static ScopedRecordingGfxDevice s_Device(options);
    static shadertest::ScopedBuiltinParamNames s_Names;
    static shadertest::ScopedTestProgramFactory s_Factory;
    Shader::SetRuntimeFormHooks(GetRuntimeShaderBuilderHooks());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize)
{
    scenefuzz::ReadBothWays<Shader>(input, inputSize, [](Shader& shader) { Check(shader); });
    return 0;
}
