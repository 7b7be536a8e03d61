/*
 * Round-trips GPU program records: a GpuProgramBlobRecord is filled in, serialized with Write,
 * parsed by LoadGpuProgramFromData and compared with what went in. FullRecord supplies the
 * starting record. The tests then change its version, its keywords or single fields, or patch the
 * written bytes, before handing the result to Load. Each of those tests has its own
 * ShaderKeywordData, but the global keyword map behind it is shared and outlives the test, hence
 * the BLOBTEST_ prefix on keyword names. The last test skips records and feeds raw bytes to the
 * string reader.
 */
#include "Runtime/Shaders/GpuPrograms/GpuProgramBlob.h"
#include "Runtime/Shaders/ShaderKeywordMap.h"
#include "Tools/ShaderPack/GpuProgramBlobWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

// Its own namespace: test files share translation units in unity builds.
namespace GpuProgramBlobTestsFile
{

using ZezadoDad::SerializedSubProgram;

namespace
{
    struct SubDeleter
    {
        // The label has to match the kMemShader that Load passes to the loader.
        void operator()(SerializedSubProgram* p) const { ZELTO_DELETE(p, kMemShader); }
    };
    typedef std::unique_ptr<SerializedSubProgram, SubDeleter> SubPtr;

    // Parses the whole vector from offset 0 and hands ownership of the result to the caller. The
    // offset is copied out even when the loader returns null, so a test can check its value after
    // a refusal too.
    SubPtr Load(const std::vector<uint8_t>& bytes, ShaderKeywordData& keywords, uint32_t* codeOffset = nullptr)
    {
        uint32_t offset = 0;
        SubPtr sub(LoadGpuProgramFromData(bytes.data(), bytes.data() + bytes.size(), offset, keywords, kMemShader));
        if (codeOffset != nullptr)
            *codeOffset = offset;
        return sub;
    }

    // Builds a record with at least one entry for each section the tests look at. Tests address
    // its parts by position: blocks[0] is the loose block, blocks[1] is PerDraw, and values[0] and
    // values[1] of PerDraw are the matrix and _Tint. Reordering them would silently change what
    // the refusal cases damage.
    GpuProgramBlobRecord FullRecord(uint32_t version)
    {
        GpuProgramBlobRecord r;
        r.version = version;
        r.programType = 3;
        r.globalKeywords = { "BLOBTEST_GLOBAL" };
        r.localKeywords = { "BLOBTEST_LOCAL" };
        const char code[] = "#version 300 es\nvoid main(){}";
        // Leaves out the terminating zero, which gives 29 bytes. That is not a multiple of four,
        // so the record needs padding after the code.
        r.code.assign(code, code + sizeof(code) - 1);
        r.sourceMask = 1u << 5;
        r.channels = { { 0, 0 }, { 3, 3 } };
        // A block without a name: its values are expected directly on the sub-program, not in a
        // constant buffer.
        GpuProgramBlobRecord::Block loose;
        loose.values.push_back({ "_Loose", 0, 1, 4, false, 0, 0 });
        GpuProgramBlobRecord::Block cb;
        cb.name = "PerDraw";
        // The contents fit with 16 bytes to spare: the matrix takes 0 to 63, _Tint 64 to 79 and
        // Light 80 to 111. The out-of-range cases rely on these numbers.
        cb.size = 128;
        cb.values.push_back({ "zelto_ObjectToWorld", 0, 4, 4, true, 0, 0 });
        cb.values.push_back({ "_Tint", 0, 1, 4, false, 0, 64 });
        GpuProgramBlobRecord::Struct light;
        light.name = "Light";
        light.offset = 80;
        light.arraySize = 1;
        light.size = 32;
        light.members.push_back({ "color", 0, 1, 4, false, 0, 0 });
        cb.structs.push_back(light);
        r.blocks = { loose, cb };
        // Built by a helper that takes the version, because the packing of texture fields differs
        // between versions.
        r.bindings.push_back(GpuProgramBlobRecord::Texture("_MainTex", 2, 1, 4, true, version));
        r.bindings.push_back({ "PerDraw", kGpuProgramBindingConstantBuffer, 0, 0, 0 });
        r.bindings.push_back({ "_Buffer", kGpuProgramBindingBuffer, 5, 0, 0 });
        r.bindings.push_back({ "_Out", kGpuProgramBindingUAV, 1, 7, 0 });
        r.bindings.push_back({ "", kGpuProgramBindingSampler, 3, 9, 0 });
        // Kind 99 matches no known binding. The record must still load, and no binding list may
        // gain an entry from it.
        r.bindings.push_back({ "_Ignored", 99, 0, 0, 0 });
        return r;
    }

    // Overwrites four bytes in native byte order. The caller must keep at + 4 within the vector;
    // memcpy makes any alignment of at acceptable.
    void PutWord(std::vector<uint8_t>& bytes, size_t at, uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); }
}

TEST(GpuProgramBlob, RecordReadsEveryField)
{
    ShaderKeywordData keywords(GetDefaultGlobalKeywordMap());
    // Declared as the shader's own tree declares it when it loads.
    ASSERT_GE(keywords.GetGlobalMap().Create("BLOBTEST_GLOBAL", kShaderKeywordTypeUser), 0);
    const GpuProgramBlobRecord record = FullRecord(0);
    const std::vector<uint8_t> bytes = record.Write();
    EXPECT_EQ(3, GetGpuProgramTypeFromData(bytes.data(), bytes.data() + bytes.size()));
    uint32_t codeOffset = 0;
    SubPtr sub = Load(bytes, keywords, &codeOffset);
    ASSERT_NE(nullptr, sub);
    EXPECT_EQ(3, sub->m_GpuProgramType);
    ASSERT_EQ(record.code.size(), sub->m_Code.size());
    EXPECT_EQ(0, std::memcmp(record.code.data(), sub->m_Code.data(), record.code.size()));
    // The reported offset counts from the start of the record, so the code can also be found in
    // place in the original bytes.
    EXPECT_EQ(0, std::memcmp(bytes.data() + codeOffset, record.code.data(), record.code.size()));

    const int global = keywords.GetGlobalMap().Find("BLOBTEST_GLOBAL");
    const int local = keywords.GetLocalMap().Find("BLOBTEST_LOCAL");
    ASSERT_GE(global, 0);
    // Nothing declared this name beforehand, so loading itself added it to the local map. Local
    // indices start at 256, which lets one keyword set hold global and local keywords without
    // collisions.
    ASSERT_GE(local, 256);
    EXPECT_TRUE(sub->m_KeywordSet.IsEnabled(uint32_t(global)));
    EXPECT_TRUE(sub->m_KeywordSet.IsEnabled(uint32_t(local)));

    EXPECT_EQ(2u, sub->m_Channels.GetChannels().size());
    // The source map joins the sources of the two channels with the record's own mask: 1 + 8 + 32
    // = 41.
    EXPECT_EQ(int32_t((1u << 0) | (1u << 3) | (1u << 5)), sub->m_Channels.GetSourceMap());

    ASSERT_EQ(1u, sub->m_VectorParams.size());
    EXPECT_STREQ("_Loose", sub->m_VectorParams[0].m_Name.c_str());
    ASSERT_EQ(1u, sub->m_ConstantBuffers.size());
    const SerializedSubProgram::ConstantBuffer& cb = sub->m_ConstantBuffers[0];
    EXPECT_STREQ("PerDraw", cb.m_Name.c_str());
    EXPECT_EQ(128, cb.m_Size);
    ASSERT_EQ(1u, cb.m_MatrixParams.size());
    EXPECT_EQ(4, cb.m_MatrixParams[0].m_RowCount);
    ASSERT_EQ(1u, cb.m_VectorParams.size());
    EXPECT_EQ(64, cb.m_VectorParams[0].m_Index);
    ASSERT_EQ(1u, cb.m_StructParams.size());
    ASSERT_EQ(1u, cb.m_StructParams[0].m_VectorMembers.size());
    EXPECT_STREQ("color", cb.m_StructParams[0].m_VectorMembers[0].m_Name.c_str());

    ASSERT_EQ(1u, sub->m_TextureParams.size());
    EXPECT_EQ(2, sub->m_TextureParams[0].m_Index);
    EXPECT_EQ(1, sub->m_TextureParams[0].m_SamplerIndex);
    EXPECT_EQ(4, sub->m_TextureParams[0].m_Dim);
    EXPECT_TRUE(sub->m_TextureParams[0].m_MultiSampled);
    ASSERT_EQ(1u, sub->m_ConstantBufferBindings.size());
    ASSERT_EQ(1u, sub->m_BufferParams.size());
    EXPECT_EQ(5, sub->m_BufferParams[0].m_Index);
    ASSERT_EQ(1u, sub->m_UAVParams.size());
    EXPECT_EQ(7, sub->m_UAVParams[0].m_OriginalIndex);
    ASSERT_EQ(1u, sub->m_Samplers.size());
    EXPECT_EQ(9u, sub->m_Samplers[0].sampler);
    EXPECT_EQ(3, sub->m_Samplers[0].bindPoint);
}

TEST(GpuProgramBlob, VersionsDecideWhichSectionsExist)
{
    ShaderKeywordData keywords(GetDefaultGlobalKeywordMap());
    // Exactly the last version without local keywords: the local list is
    // not written and must not be read.
    GpuProgramBlobRecord old = FullRecord(kGpuProgramBlobLocalKeywordsVersion);
    // This constant is the last version without the section, so it is used as it is; the texture
    // flags and structs constants name the first version with theirs, hence the - 1 further down.
    // This load has to come first: one that reads local keywords would add BLOBTEST_LOCAL to the
    // map and spoil the check for -1.
    SubPtr sub = Load(old.Write(), keywords);
    ASSERT_NE(nullptr, sub);
    EXPECT_EQ(-1, keywords.GetLocalMap().Find("BLOBTEST_LOCAL"));

    // Before the texture flags word: three fields, sampler in b >> 8.
    GpuProgramBlobRecord textures = FullRecord(kGpuProgramBlobTextureFlagsVersion - 1);
    // Sampler 6 is stored in b as 6 << 8 = 0x600. Sampler -1 fills the upper 24 bits, which would
    // read back as 16777215 if it were not turned into -1 again.
    textures.bindings = { GpuProgramBlobRecord::Texture("_A", 1, 6, 3, false, textures.version),
                          GpuProgramBlobRecord::Texture("_B", 2, -1, 2, false, textures.version) };
    sub = Load(textures.Write(), keywords);
    ASSERT_NE(nullptr, sub);
    ASSERT_EQ(2u, sub->m_TextureParams.size());
    EXPECT_EQ(6, sub->m_TextureParams[0].m_SamplerIndex);
    EXPECT_EQ(3, sub->m_TextureParams[0].m_Dim);
    EXPECT_FALSE(sub->m_TextureParams[0].m_MultiSampled);
    // A sampler field of 0xFFFFFF means none.
    EXPECT_EQ(-1, sub->m_TextureParams[1].m_SamplerIndex);

    // From the version with split fields: dimension in bits 1..7 of f.
    GpuProgramBlobRecord split = FullRecord(kGpuProgramBlobTextureFieldsVersion);
    // Dimension 5 is stored as 5 << 1 = 10, so a reader that forgot the shift would report at
    // least 10.
    split.bindings = { GpuProgramBlobRecord::Texture("_C", 0, 2, 5, true, split.version) };
    sub = Load(split.Write(), keywords);
    ASSERT_NE(nullptr, sub);
    ASSERT_EQ(1u, sub->m_TextureParams.size());
    EXPECT_EQ(5, sub->m_TextureParams[0].m_Dim);
    EXPECT_EQ(2, sub->m_TextureParams[0].m_SamplerIndex);
    EXPECT_TRUE(sub->m_TextureParams[0].m_MultiSampled);

    // Before structs: blocks carry no struct count.
    GpuProgramBlobRecord noStructs = FullRecord(kGpuProgramBlobStructsVersion - 1);
    // This layout has no place for structs, so the record must not carry one.
    noStructs.blocks[1].structs.clear();
    sub = Load(noStructs.Write(), keywords);
    ASSERT_NE(nullptr, sub);
    EXPECT_TRUE(sub->m_ConstantBuffers[0].m_StructParams.empty());
}

// A record's global keywords are looked up, never added to the map every
// shader shares: a record naming many keywords no shader declared leaves
// the map as it was (and enables nothing for them); a declared one is
// enabled.
TEST(GpuProgramBlob, UndeclaredGlobalKeywordsAreNotInterned)
{
    ShaderKeywordData keywords(GetDefaultGlobalKeywordMap());
    ASSERT_GE(keywords.GetGlobalMap().Create("BLOBTEST_DECLARED", kShaderKeywordTypeUser), 0);
    GpuProgramBlobRecord record = FullRecord(0);
    record.globalKeywords.clear();
    for (int i = 0; i < 300; ++i)
        record.globalKeywords.push_back("BLOBTEST_UNDECLARED_" + std::to_string(i));
    record.globalKeywords.push_back("BLOBTEST_DECLARED");
    // Taken after BLOBTEST_DECLARED was created and before loading, so any growth seen later comes
    // from the load.
    const uint32_t before = GetDefaultGlobalKeywordMap().GetCount();
    SubPtr sub = Load(record.Write(), keywords);
    ASSERT_NE(nullptr, sub);
    EXPECT_EQ(before, GetDefaultGlobalKeywordMap().GetCount());
    EXPECT_EQ(-1, keywords.GetGlobalMap().Find("BLOBTEST_UNDECLARED_0"));
    const int declared = keywords.GetGlobalMap().Find("BLOBTEST_DECLARED");
    // Comparing whole sets also shows that no undeclared name switched on some other keyword. The
    // local keyword belongs here because the record still lists it.
    ShaderKeywordSet expected;
    expected.Enable(uint32_t(declared));
    expected.Enable(uint32_t(keywords.GetLocalMap().Find("BLOBTEST_LOCAL")));
    EXPECT_TRUE(sub->m_KeywordSet == expected);
}

// Each case spoils one thing in a record that is otherwise good, so a refusal can be traced to
// that one check. Byte patches reach what Write would not produce; the other cases change a field
// and write the record again.
TEST(GpuProgramBlob, CraftedRecordsAreRefused)
{
    ShaderKeywordData keywords(GetDefaultGlobalKeywordMap());
    const GpuProgramBlobRecord base = FullRecord(0);
    const std::vector<uint8_t> good = base.Write();
    // Where the code length sits: after 6 header words, the global and local
    // keyword lists.
    const size_t codeLengthAt = 6 * 4 + (4 + 4 + 16) + (4 + 4 + 16);
    uint32_t codeLength = 0;
    std::memcpy(&codeLength, good.data() + codeLengthAt, 4);
    // Confirms the computed position, 24 + 24 + 24 = 72. If the layout ahead of the code changed,
    // the patches below would hit the wrong words and the cases could pass for the wrong reason.
    ASSERT_EQ(base.code.size(), codeLength);

    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({ "empty", {} });
    cases.push_back({ "header only", std::vector<uint8_t>(good.begin(), good.begin() + 8) });
    {
        std::vector<uint8_t> b = good;
        PutWord(b, 0, kGpuProgramBlobMinVersion - 1);
        cases.push_back({ "too old", b });
    }
    {
        // Code one byte longer than the bytes that remain.
        std::vector<uint8_t> b(good.begin(), good.begin() + codeLengthAt + 4 + ((codeLength + 3) & ~3u));
        // 32 bytes remain after the length word, and the patched length claims 33.
        PutWord(b, codeLengthAt, uint32_t(b.size() - codeLengthAt - 4 + 1));
        cases.push_back({ "code past the end", b });
    }
    {
        // Ends inside the padding after the code (29 bytes of code, 3 of padding).
        std::vector<uint8_t> b(good.begin(), good.begin() + codeLengthAt + 4 + codeLength + 1);
        cases.push_back({ "ends in the padding", b });
    }
    {
        std::vector<uint8_t> b = good;
        // The length word of the first global keyword. Rounded up to a multiple of four in 32
        // bits, 0xFFFFFFFE wraps to 0 and would look as if it fitted.
        PutWord(b, 6 * 4 + 4, 0xFFFFFFFEu);
        cases.push_back({ "string length 0xFFFFFFFE", b });
    }
    {
        std::vector<uint8_t> b = good;
        PutWord(b, 6 * 4, 0xFFFFFFFFu);
        cases.push_back({ "keyword count beyond the data", b });
    }
    {
        GpuProgramBlobRecord r = base;
        r.blocks[1].values[1].offset = 120;   // 16 bytes at 120 > 128
        cases.push_back({ "parameter outside its constant buffer", r.Write() });
    }
    {
        GpuProgramBlobRecord r = base;
        // 3 x 64 = 192 bytes; two matrices would exactly fill the buffer.
        r.blocks[1].values[0].arraySize = 3;  // 3 matrices at 0 > 128 bytes
        cases.push_back({ "array outside its constant buffer", r.Write() });
    }
    {
        GpuProgramBlobRecord r = base;
        // 0x7FFFFFF0 + 16 is 0x80000000, negative as a signed 32-bit value and so below 128 in a
        // plain comparison.
        r.blocks[1].values[1].offset = 0x7FFFFFF0; // offset + size wraps in 32 bits
        cases.push_back({ "offset that wraps", r.Write() });
    }
    {
        GpuProgramBlobRecord r = base;
        r.blocks[1].structs[0].arraySize = 2; // 2 x 32 at 80 > 128
        cases.push_back({ "struct outside its constant buffer", r.Write() });
    }
    {
        GpuProgramBlobRecord r = base;
        r.bindings = { GpuProgramBlobRecord::Texture("_T", 0, 0, 9, false, 0) };
        cases.push_back({ "texture dimension out of range", r.Write() });
    }
    {
        GpuProgramBlobRecord r = base;
        r.bindings = { GpuProgramBlobRecord::Texture("_T", 40, 0, 2, false, 0) };
        cases.push_back({ "texture unit out of range", r.Write() });
    }
    {
        GpuProgramBlobRecord r = base;
        r.blocks[0].values[0].columns = 9;
        cases.push_back({ "vector of nine components", r.Write() });
    }
    {
        // The cut falls in the binding of kind 99: an entry that is ignored must still be
        // complete.
        std::vector<uint8_t> b(good.begin(), good.end() - 4);
        cases.push_back({ "last binding cut short", b });
    }
    for (const Case& c : cases)
    {
        // A value the loader would not leave behind, so the 0 expected below must have been
        // written by Load.
        uint32_t offset = 123;
        SubPtr sub = Load(c.bytes, keywords, &offset);
        EXPECT_EQ(nullptr, sub) << c.what;
        EXPECT_EQ(0u, offset) << c.what;
    }
    // Seven bytes are too few for two 32-bit words, so the answer is 0 instead of the 3 the full
    // record gives.
    EXPECT_EQ(0, GetGpuProgramTypeFromData(good.data(), good.data() + 7));
}

TEST(GpuProgramBlob, StringReaderStopsAtTheEnd)
{
    // Two strings, each with its length first: "abc" padded to four bytes, then one that claims
    // five bytes when only one is left.
    const uint8_t bytes[] = { 3, 0, 0, 0, 'a', 'b', 'c', 0, 5, 0, 0, 0, 'x' };
    const uint8_t* cursor = bytes;
    core::string out;
    ASSERT_TRUE(ReadGpuProgramString(cursor, bytes + sizeof(bytes), out));
    EXPECT_STREQ("abc", out.c_str());
    // 4 bytes of length plus 3 of text rounded up to 4: the cursor passes the padding and stands
    // on the next length word.
    EXPECT_EQ(bytes + 8, cursor);
    EXPECT_FALSE(ReadGpuProgramString(cursor, bytes + sizeof(bytes), out));
    // A failed read leaves the cursor where it was, not past the length word.
    EXPECT_EQ(bytes + 8, cursor);
}
} // namespace GpuProgramBlobTestsFile
