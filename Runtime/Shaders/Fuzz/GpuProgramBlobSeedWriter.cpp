// Writes the program-record fuzzer's seeds with the shader pack's record
// writer: a full current record and records of each older version step.
#include "cmake/FuzzSeedWriter.h"
#include "Runtime/Shaders/GpuPrograms/GpuProgramBlob.h"
#include "Tools/ShaderPack/GpuProgramBlobWriter.h"

#include <string>

// Writes one record per listed version, named after that version. A failed write does not stop the
// loop; it only turns the exit code to 1, as a wrong argument count does.
int main(int argc, char** argv)
{
    if (argc != 2)
        return 1;
    // Subtracting 1 from a step's constant gives the last version before that step.
    const uint32_t versions[] = { 0, kGpuProgramBlobLocalKeywordsVersion, kGpuProgramBlobTextureFieldsVersion - 1,
                                  kGpuProgramBlobTextureFlagsVersion - 1, kGpuProgramBlobStructsVersion - 1 };
    bool ok = true;
    for (uint32_t version : versions)
    {
        GpuProgramBlobRecord r;
        r.version = version;
        r.programType = 3;
        r.globalKeywords = { "SEED_ON" };
        r.localKeywords = { "SEED_LOCAL" };
        // The text is copied without a terminating zero, so the record's code size is exactly the
        // text's length.
        const std::string code = "#ifdef VERTEX\n#version 300 es\nvoid main(){}\n#endif\n";
        r.code.assign(code.begin(), code.end());
        r.sourceMask = 1;
        r.channels = { { 0, 0 }, { 3, 3 } };
        GpuProgramBlobRecord::Block loose;
        loose.values.push_back({ "_Color", 0, 1, 4, false, 0, 0 });
        GpuProgramBlobRecord::Block cb;
        cb.name = "PerDraw";
        cb.size = 96;
        cb.values.push_back({ "zelto_ObjectToWorld", 0, 4, 4, true, 0, 0 });
        // Version 0 needs its own test, since the comparison alone would leave the struct out of
        // it. The struct starts at 64, right after the 4 by 4 matrix, and its 32 bytes end at the
        // block's size of 96.
        if (version == 0 || version >= kGpuProgramBlobStructsVersion)
            cb.structs.push_back({ "Light", 64, 1, 32, { { "color", 0, 1, 4, false, 0, 0 } } });
        r.blocks = { loose, cb };
        r.bindings.push_back(GpuProgramBlobRecord::Texture("_MainTex", 0, 0, 2, false, version));
        // Carries the same name as the constant buffer block above.
        r.bindings.push_back({ "PerDraw", kGpuProgramBindingConstantBuffer, 0, 0, 0 });
        r.bindings.push_back({ "_Buffer", kGpuProgramBindingBuffer, 1, 0, 0 });
        r.bindings.push_back({ "_Out", kGpuProgramBindingUAV, 1, 2, 0 });
        r.bindings.push_back({ "", kGpuProgramBindingSampler, 0, 3, 0 });
        ok = fuzzseeds::WriteSeed(argv[1], "record-" + std::to_string(version), r.Write()) && ok;
    }
    return ok ? 0 : 1;
}
