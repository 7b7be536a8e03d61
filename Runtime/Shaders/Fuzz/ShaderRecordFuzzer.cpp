// Reads a shader object from damaged bytes, streamed and by the reader that
// follows its type tree (see SceneDataFuzzReader.h): tree, program data and
// chunk decompression. Whatever is read, every sub-program's entry lookup
// must stay inside its chunk, every record found must read or be refused
// cleanly, and the tree must write again.
#include "Runtime/SceneManager/Fuzz/SceneDataFuzzReader.h"
#include "Runtime/Shaders/GpuPrograms/GpuProgramBlob.h"
#include "Runtime/Shaders/Shader.h"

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
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize)
{
    scenefuzz::ReadBothWays<Shader>(input, inputSize, [](Shader& shader) { Check(shader); });
    return 0;
}
