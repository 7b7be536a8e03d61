// Reads one program record from damaged bytes. A record that reads must
// have its code inside the input; one that does not must leave nothing
// behind. Keywords go to a fresh local map each run. A record that reads is
// then made into a runtime sub-program (its parameters built from the
// record) and its values are prepared once, as a draw would.
#include "Runtime/GfxDevice/BuiltinShaderParamsNames.h"
#include "Runtime/Shaders/GpuPrograms/GpuProgramBlob.h"
#include "Runtime/Shaders/PropertyNamesSet.h"
#include "Runtime/Shaders/ShaderKeywordMap.h"
#include "Runtime/Shaders/ShaderSubProgram.h"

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
    static const bool s_Names = (InitializeBuiltinShaderParamNames(), true);
    (void)s_Names;
    PropertyNamesSet names;
    if (SubProgram* runtime = SubProgram::CreateFromSerializedSubProgram(*sub, &names, nullptr))
    {
        dynamic_array<uint8_t, 4> values(kMemTempAlloc);
        runtime->GetParams().PrepareValues(nullptr, nullptr, values, 0, nullptr, nullptr);
        DestroySubProgram(runtime);
    }
    ZELTO_DELETE(sub, kMemShader);
    return 0;
}
