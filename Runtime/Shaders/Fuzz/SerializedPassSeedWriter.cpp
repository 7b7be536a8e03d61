// Writes the pass-and-maps fuzzer's seeds with the records' own writers: a
// pass with two programs, constant buffers, a struct and keywords; one map
// of each kind; bind channels. Each seed starts with its reader's byte.
#include "cmake/FuzzSeedWriter.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"
#include "Runtime/Shaders/SerializedBindChannels.h"
#include "Runtime/Shaders/SerializedPass.h"
#include "Runtime/Shaders/ShaderKeywordMap.h"
#include "Runtime/Shaders/ZeltoPropertySheet.h"

#include <vector>

namespace
{
    // The reader number goes in front of the written bytes because the fuzzer switches on input[0]
    // and hands the rest to that reader. Each number passed below must therefore match the case
    // that reads the same type, as 4 does for bind channels.
    template<class T>
    std::vector<uint8_t> Seed(uint8_t reader, T& value)
    {
        StreamedBinaryWrite writer(kNoTransferInstructionFlags);
        writer.TransferRoot(value);
        std::vector<uint8_t> bytes(1, reader);
        bytes.insert(bytes.end(), writer.GetBuffer().begin(), writer.GetBuffer().end());
        return bytes;
    }
}

int main(int argc, char** argv)
{
    if (argc != 2)
        return 1;
    // The memory manager must be up before the first record is built. The inner scope closes
    // before StaticDestroy, so the pass, maps and keyword data are freed while it still runs.
    MemoryManager::StaticInitialize();
    bool ok = true;
    {
        using ZezadoDad::FastPropertyName;
        ShaderKeywordData keywords(GetDefaultGlobalKeywordMap());
        ZezadoDad::SerializedPass pass;
        // Bits 1 and 2 stand for the two entries of m_Programs filled below, giving a mask of 6.
        pass.m_ProgramMask = (1u << 1) | (1u << 2);
        ZezadoDad::SerializedSubProgram& vs = pass.m_Programs[1].m_SubPrograms.emplace_back();
        // The layout fills the buffer exactly: a 4x4 matrix covers bytes 0 to 63, and one 32-byte
        // struct at 64 ends at 96. The offset of Light.color counts from the start of the struct,
        // not of the buffer.
        vs.SetConstBuffer("ZeltoPerDraw", 96);
        vs.AddMatrixParam("zelto_ObjectToWorld", 0, 1, 0, 4);
        vs.AddStructParam("Light", 64, 1, 32);
        vs.AddVectorParam("Light.color", 0, 1, 0, 4);
        vs.BindCB("ZeltoPerDraw", 0);
        keywords.GetKeywordSet("SEED_GLOBAL_A SEED_GLOBAL_B", vs.m_KeywordSet);
        ZezadoDad::SerializedSubProgram& fs = pass.m_Programs[2].m_SubPrograms.emplace_back();
        fs.AddVectorParam("_Color", 0, 1, 0, 4);
        fs.AddTextureParam("_MainTex", 0, 0, false, 2);
        fs.AddUAVParam("_Out", 1, 1);
        fs.AddSamplerParam(3, 0);
        // The keyword has to exist in the local map first, since the set is given its index and
        // not its name.
        fs.m_KeywordSet.Enable(uint32_t(keywords.GetLocalMap().Create("SEED_LOCAL", 1)));
        // This comes after the last name and keyword is added, because the fuzzer rebuilds the
        // names from this table.
        pass.CreateNamesTable(keywords);
        // WriteSeed stands left of && so that one failed write does not stop the later seeds from
        // being written.
        ok = fuzzseeds::WriteSeed(argv[1], "pass", Seed(0, pass)) && ok;

        ZeltoPropertySheet::TexEnvMap textures;
        ZeltoPropertySheet::ZeltoTexEnv slot;
        slot.m_Texture.instanceID = 5;
        textures[FastPropertyName("_MainTex")] = slot;
        // A second name gives the fuzzer's check of neighbouring entries a pair to compare.
        textures[FastPropertyName("_Mask")] = slot;
        ok = fuzzseeds::WriteSeed(argv[1], "textures", Seed(1, textures)) && ok;
        ZeltoPropertySheet::FloatMap floats;
        floats[FastPropertyName("_Glossiness")] = 0.5f;
        ok = fuzzseeds::WriteSeed(argv[1], "floats", Seed(2, floats)) && ok;
        ZeltoPropertySheet::ColorMap colours;
        colours[FastPropertyName("_Color")] = ColorRGBAf(1, 0.5f, 0.25f, 1);
        ok = fuzzseeds::WriteSeed(argv[1], "colours", Seed(3, colours)) && ok;
        ZezadoDad::SerializedBindChannels channels;
        channels.Bind(0, 0, 0, nullptr);
        channels.Bind(7, 2, 0, nullptr);
        ok = fuzzseeds::WriteSeed(argv[1], "channels", Seed(4, channels)) && ok;
    }
    MemoryManager::StaticDestroy();
    return ok ? 0 : 1;
}
