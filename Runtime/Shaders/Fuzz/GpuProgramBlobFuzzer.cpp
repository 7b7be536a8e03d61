// Reads one program record from damaged bytes. A record that reads must
// have its code inside the input; one that does not must leave nothing
// behind. Keywords go to a fresh local map each run.
#include "Runtime/Shaders/GpuPrograms/GpuProgramBlob.h"
#include "Runtime/Shaders/ShaderKeywordMap.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize)
{
    // Exactly sized copy: any read past the end is seen.
    const std::vector<uint8_t> bytes(input, input + inputSize);
    const uint8_t* begin = bytes.data();
    const uint8_t* end = begin + bytes.size();
    GetGpuProgramTypeFromData(begin, end);
    // A map of its own per input: the process-wide one fills up after a few
    // hundred inputs, and every later input would then only exercise the
    // "map full" path.
    ShaderGlobalKeywordMap globalKeywords;
    ShaderKeywordData keywords(globalKeywords);
    uint32_t offset = 0;
    ZezadoDad::SerializedSubProgram* sub = LoadGpuProgramFromData(begin, end, offset, keywords, kMemShader);
    if (sub == nullptr)
    {
        if (offset != 0)
            __builtin_trap();
        return 0;
    }
    if (offset > inputSize || sub->m_Code.size() > inputSize - offset)
        __builtin_trap();
    ZELTO_DELETE(sub, kMemShader);
    return 0;
}
