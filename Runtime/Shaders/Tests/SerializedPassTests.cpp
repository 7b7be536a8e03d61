/*
 * Checks how a sub-program sorts its parameters, how vertex channel bindings are validated,
 * patched and stored, and how a pass turns names and keywords into indices and back. For a pass
 * the order matters: fill the programs, call CreateNamesTable, write, read into another pass, then
 * call ReconstructNamesFromTable. Write and Read below carry the bytes for both the channel and
 * the pass tests. The keyword tests share the default global keyword map, while each
 * ShaderKeywordData has local keywords of its own.
 */
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"
#include "Runtime/Shaders/SerializedBindChannels.h"
#include "Runtime/Shaders/SerializedPass.h"
#include "Runtime/Shaders/ShaderErrors.h"
#include "Runtime/Shaders/ShaderKeywordMap.h"

#include <gtest/gtest.h>

#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace SerializedPassTestsFile
{

using namespace ZezadoDad;

namespace
{
    template<class T>
    std::vector<uint8_t> Write(T& value)
    {
        StreamedBinaryWrite w(kNoTransferInstructionFlags);
        w.TransferRoot(value);
        return std::vector<uint8_t>(w.GetBuffer().begin(), w.GetBuffer().end());
    }

    template<class T>
    bool Read(const std::vector<uint8_t>& bytes, T& value)
    {
        StreamedBinaryRead r(bytes.data(), bytes.size(), kNoTransferInstructionFlags);
        r.TransferRoot(value);
        return !r.HasFailed();
    }

    std::string Name(const core::string& s) { return std::string(s.c_str(), s.size()); }
}

// The order of the calls decides where a parameter goes. Before SetConstBuffer it joins the
// sub-program's own list, afterwards the current buffer, and a name with the prefix of a struct
// already added goes into that struct without the prefix.
TEST(SerializedSubProgram, StructMembersGoIntoTheirStruct)
{
    SerializedSubProgram sub;
    sub.AddVectorParam("_Early", 0, 1, 0, 4);
    // No buffer is set yet, so there is nowhere to keep the struct, and it must not turn up in the
    // buffer set next.
    sub.AddStructParam("Dropped", 0, 1, 16);
    sub.SetConstBuffer("CB", 64);
    sub.AddStructParam("S", 16, 1, 32);
    sub.AddVectorParam("S.color", 0, 1, 0, 4);
    sub.AddMatrixParam("S.m", 16, 1, 0, 4);
    // No struct T exists, so the parameter stays a plain member of the buffer and keeps its full
    // name.
    sub.AddVectorParam("T.x", 48, 1, 0, 2);
    sub.AddVectorParam("_Plain", 4, 1, 0, 3);

    ASSERT_EQ(1u, sub.m_VectorParams.size());
    EXPECT_EQ("_Early", Name(sub.m_VectorParams[0].m_Name));
    ASSERT_EQ(1u, sub.m_ConstantBuffers.size());
    const SerializedSubProgram::ConstantBuffer& cb = sub.m_ConstantBuffers[0];
    EXPECT_EQ(64, cb.m_Size);
    ASSERT_EQ(1u, cb.m_StructParams.size());
    ASSERT_EQ(1u, cb.m_StructParams[0].m_VectorMembers.size());
    EXPECT_EQ("color", Name(cb.m_StructParams[0].m_VectorMembers[0].m_Name));
    ASSERT_EQ(1u, cb.m_StructParams[0].m_MatrixMembers.size());
    EXPECT_EQ("m", Name(cb.m_StructParams[0].m_MatrixMembers[0].m_Name));
    ASSERT_EQ(2u, cb.m_VectorParams.size());
    EXPECT_EQ("T.x", Name(cb.m_VectorParams[0].m_Name));
    EXPECT_EQ(2, cb.m_VectorParams[0].m_Dim);
    EXPECT_EQ(-1, cb.m_VectorParams[0].m_NameIndex);
}

TEST(SerializedBindChannels, ValidityTable)
{
    struct Case { int source, target; bool valid; };
    // Equal numbers don't decide: 2 to 2 is valid, 12 to 12 is not. Several cases sit on either
    // side of a limit, such as source 9 with targets 28 and 29, or target 30 with sources 13 and
    // 14.
    const Case cases[] = {
        { 0, 0, true }, { 0, 1, false }, { 5, -1, true }, { 9, 13, true }, { 9, 28, true }, { 9, 29, false },
        { 1, 1, true }, { 2, 2, true }, { 3, 3, true }, { 1, 2, false }, { 5, 4, true }, { 11, 12, true },
        { 12, 12, false }, { 12, 29, true }, { 13, 30, true }, { 14, 30, false },
    };
    for (const Case& c : cases)
    {
        ShaderErrors errors;
        EXPECT_EQ(c.valid, CheckChannelBinding(c.source, c.target, &errors)) << c.source << " to " << c.target;
        EXPECT_EQ(!c.valid, errors.HasErrors());
    }
    ShaderErrors errors;
    CheckChannelBinding(0, 1, &errors);
    ASSERT_EQ(1u, errors.GetEntries().size());
    EXPECT_STREQ("Invalid channel binding (0 to 1)", errors.GetEntries()[0].message.c_str());
}

TEST(SerializedBindChannels, BindReplacesByTargetAndTracksSources)
{
    SerializedBindChannels channels;
    ShaderErrors errors;
    EXPECT_TRUE(channels.Bind(5, -1, SerializedBindChannels::kCheckBinding, &errors));
    // A target of -1 records the source in the map, 1 << 5 = 32, but creates no channel, so the
    // bound channels stay 0.
    EXPECT_TRUE(channels.GetChannels().empty());
    EXPECT_EQ(1 << 5, channels.GetSourceMap());
    EXPECT_EQ(0u, channels.GetBoundChannels());

    EXPECT_TRUE(channels.Bind(4, 4, SerializedBindChannels::kCheckBinding, &errors));
    EXPECT_TRUE(channels.Bind(6, 4, SerializedBindChannels::kCheckBinding, &errors));
    ASSERT_EQ(1u, channels.GetChannels().size());
    // Target 4 was taken by source 4; the later binding replaces it instead of adding a second
    // channel.
    EXPECT_EQ(6, channels.GetChannels()[0].source);
    EXPECT_EQ(uint32_t(1 << 6), channels.GetBoundChannels());

    EXPECT_FALSE(channels.Bind(0, 1, SerializedBindChannels::kCheckBinding, &errors));
    EXPECT_EQ(1u, channels.GetChannels().size());
    // The map remembers source 4 although its channel was replaced, and the refused source 0
    // leaves no bit: 16 + 32 + 64 = 112.
    EXPECT_EQ((1 << 4) | (1 << 5) | (1 << 6), channels.GetSourceMap());
    // Unchecked, the same pair binds.
    EXPECT_TRUE(channels.Bind(0, 1, 0, nullptr));
    EXPECT_EQ(2u, channels.GetChannels().size());
}

TEST(SerializedBindChannels, OlderNumberingIsPatched)
{
    SerializedBindChannels channels;
    // Old and new numbers overlap: source 7 becomes 2 while 2 becomes 3, and target 2 becomes 1
    // while 1 becomes 3. Each number must be translated once from its old value; a second pass
    // would turn 7 into 3. The channels keep their order.
    channels.Bind(7, 2, 0, nullptr);
    channels.Bind(2, 1, 0, nullptr);
    channels.Bind(0, 0, 0, nullptr);
    channels.Bind(8, 5, 0, nullptr);
    PatchPre2018VertexBindChannels(channels);
    const auto& c = channels.GetChannels();
    ASSERT_EQ(4u, c.size());
    EXPECT_EQ((SerializedBindChannel{ 2, 1 }), c[0]);
    EXPECT_EQ((SerializedBindChannel{ 3, 3 }), c[1]);
    EXPECT_EQ((SerializedBindChannel{ 0, 0 }), c[2]);
    EXPECT_EQ((SerializedBindChannel{ 9, 6 }), c[3]);
    // Sources 7, 2, 0, 8 -> bits 2, 3, 0, 9.
    EXPECT_EQ((1 << 0) | (1 << 2) | (1 << 3) | (1 << 9), channels.GetSourceMap());

    // Without channels the map must be patched from its own bits: 0, 2 and 7 become 0, 3 and 2, so
    // 133 turns into 13.
    SerializedBindChannels only;
    only.Bind(0, -1, 0, nullptr);
    only.Bind(2, -1, 0, nullptr);
    only.Bind(7, -1, 0, nullptr);
    PatchPre2018VertexBindChannels(only);
    EXPECT_EQ((1 << 0) | (1 << 2) | (1 << 3), only.GetSourceMap());
}

TEST(SerializedBindChannels, GoldenBytes)
{
    SerializedBindChannels channels;
    // Source 4 sets bit 4 of the map, the 0x10 in the expected bytes.
    channels.Bind(4, 4, 0, nullptr);
    const std::vector<uint8_t> bytes = Write(channels);
    // Count, one (source, target) byte pair, padding to 4, source map.
    EXPECT_EQ((std::vector<uint8_t>{ 1, 0, 0, 0, 4, 4, 0, 0, 0x10, 0, 0, 0 }), bytes);
    SerializedBindChannels back;
    ASSERT_TRUE(Read(bytes, back));
    EXPECT_EQ(channels.GetChannels(), back.GetChannels());
    EXPECT_EQ(channels.GetSourceMap(), back.GetSourceMap());
}

namespace
{
    // A pass with a vertex and a fragment program that share names.
    void FillPass(SerializedPass& pass, ShaderKeywordData& keywords)
    {
        // Bit i stands for m_Programs[i], so the value 6 covers programs 1 and 2.
        pass.m_ProgramMask = (1u << 1) | (1u << 2);
        SerializedSubProgram& vs = pass.m_Programs[1].m_SubPrograms.emplace_back();
        // Set before the parameters so that they land in this buffer; the binding is a separate
        // record that uses the same name.
        vs.SetConstBuffer("ZeltoPerDraw", 64);
        vs.AddMatrixParam("zelto_ObjectToWorld", 0, 1, 0, 4);
        vs.AddVectorParam("_Color", 0, 1, 0, 4);
        vs.BindCB("ZeltoPerDraw", 0);
        keywords.GetKeywordSet("NamesTableTests_GLOBAL", vs.m_KeywordSet);
        SerializedSubProgram& fs = pass.m_Programs[2].m_SubPrograms.emplace_back();
        fs.AddVectorParam("_Color", 0, 1, 0, 4);
        fs.AddTextureParam("_MainTex", 0, 0, false, 2);
        fs.m_KeywordSet.Enable(uint32_t(keywords.GetLocalMap().Create("NamesTableTests_LOCAL", 1)));
        fs.m_KeywordSet.Enable(uint32_t(keywords.GetGlobalMap().Create("NamesTableTests_GLOBAL2", 1)));
    }
}

TEST(SerializedPass, NamesTableOrderAndGoldenBytes)
{
    ShaderKeywordData keywords(GetDefaultGlobalKeywordMap());
    SerializedPass pass;
    FillPass(pass, keywords);
    pass.CreateNamesTable(keywords);

    // Indices in traversal order: vertex program first, its constant buffer
    // names after the sub-program's own lists, keywords last; fragment
    // program names reuse existing indices.
    const std::map<core::string, int32_t> expected = {
        { core::string("ZeltoPerDraw"), 0 }, { core::string("_Color"), 1 }, { core::string("zelto_ObjectToWorld"), 2 },
        { core::string("NamesTableTests_GLOBAL"), 3 }, { core::string("_MainTex"), 4 }, { core::string("NamesTableTests_LOCAL"), 5 },
        { core::string("NamesTableTests_GLOBAL2"), 6 },
    };
    // The matrix was added before the vector, yet _Color gets 1 and zelto_ObjectToWorld 2, because
    // a buffer's vectors are visited before its matrices. The binding comes first and takes 0,
    // which the buffer of the same name then shares.
    EXPECT_EQ(expected, pass.m_NameIndices);
    const SerializedSubProgram& vs = pass.m_Programs[1].m_SubPrograms[0];
    EXPECT_EQ(0, vs.m_ConstantBuffers[0].m_NameIndex);
    EXPECT_EQ(0, vs.m_ConstantBufferBindings[0].m_NameIndex);
    EXPECT_EQ((dynamic_array<uint16_t>{ 3 }), vs.m_GlobalKeywordIndices);
    // A sub-program's local keywords are numbered before its global ones.
    EXPECT_EQ((dynamic_array<uint16_t>{ 5 }), pass.m_Programs[2].m_SubPrograms[0].m_LocalKeywordIndices);
    EXPECT_EQ((dynamic_array<uint16_t>{ 6 }), pass.m_Programs[2].m_SubPrograms[0].m_GlobalKeywordIndices);

    // The table alone: count, then (name, index) pairs sorted by name.
    std::map<core::string, int32_t> table = pass.m_NameIndices;
    const std::vector<uint8_t> bytes = Write(table);
    std::vector<uint8_t> golden = { 7, 0, 0, 0 };
    for (const auto& entry : expected)
    {
        const uint32_t n = uint32_t(entry.first.size());
        // Lengths and indices are spelled out low byte first. Each entry starts on a multiple of
        // 4, so "_Color" takes 4 + 6 + 2 padding + 4 = 16 bytes.
        for (int i = 0; i < 4; ++i) golden.push_back(uint8_t(n >> (8 * i)));
        golden.insert(golden.end(), entry.first.c_str(), entry.first.c_str() + n);
        while (golden.size() % 4 != 0) golden.push_back(0);
        for (int i = 0; i < 4; ++i) golden.push_back(uint8_t(uint32_t(entry.second) >> (8 * i)));
    }
    EXPECT_EQ(golden, bytes);
}

TEST(SerializedPass, WriteReadRestoresNamesAndKeywords)
{
    ShaderKeywordData keywords(GetDefaultGlobalKeywordMap());
    SerializedPass pass;
    FillPass(pass, keywords);
    const ShaderKeywordSet vsKeywords = pass.m_Programs[1].m_SubPrograms[0].m_KeywordSet;
    const ShaderKeywordSet fsKeywords = pass.m_Programs[2].m_SubPrograms[0].m_KeywordSet;
    pass.CreateNamesTable(keywords);
    const std::vector<uint8_t> bytes = Write(pass);

    // The reader starts with no local keywords, so the local one must be created from its name in
    // the table.
    ShaderKeywordData readerKeywords(GetDefaultGlobalKeywordMap());
    SerializedPass back;
    ASSERT_TRUE(Read(bytes, back));
    back.ReconstructNamesFromTable(readerKeywords);
    // The table is not created again: reading and reconstruction must leave the indices as they
    // were stored.
    EXPECT_EQ(bytes, Write(back));

    const SerializedSubProgram& vs = back.m_Programs[1].m_SubPrograms[0];
    EXPECT_EQ("ZeltoPerDraw", Name(vs.m_ConstantBuffers[0].m_Name));
    EXPECT_EQ("zelto_ObjectToWorld", Name(vs.m_ConstantBuffers[0].m_MatrixParams[0].m_Name));
    EXPECT_EQ("_Color", Name(vs.m_ConstantBuffers[0].m_VectorParams[0].m_Name));
    EXPECT_EQ("ZeltoPerDraw", Name(vs.m_ConstantBufferBindings[0].m_Name));
    const SerializedSubProgram& fs = back.m_Programs[2].m_SubPrograms[0];
    EXPECT_EQ("_MainTex", Name(fs.m_TextureParams[0].m_Name));
    EXPECT_EQ(2, fs.m_TextureParams[0].m_Dim);
    EXPECT_EQ(vsKeywords, vs.m_KeywordSet);
    dynamic_array<core::string> globals(kMemTempAlloc), locals(kMemTempAlloc);
    readerKeywords.GetNames(fs.m_KeywordSet, globals, locals);
    ASSERT_EQ(1u, locals.size());
    EXPECT_EQ("NamesTableTests_LOCAL", Name(locals[0]));
    ASSERT_EQ(1u, globals.size());
    EXPECT_EQ("NamesTableTests_GLOBAL2", Name(globals[0]));
    EXPECT_EQ(fsKeywords.Count(), fs.m_KeywordSet.Count());
}

TEST(SerializedPass, MissingIndicesLeaveNamesAndSkipKeywords)
{
    ShaderKeywordData keywords(GetDefaultGlobalKeywordMap());
    SerializedPass pass;
    pass.m_ProgramMask = 1u << 2;
    SerializedSubProgram& sub = pass.m_Programs[2].m_SubPrograms.emplace_back();
    sub.AddVectorParam("_Kept", 0, 1, 0, 4);
    // The table below holds only index 0, so 40 and 41 lead to no name. The parameter keeps the
    // name it had, and the global keyword is skipped.
    sub.m_VectorParams[0].m_NameIndex = 40;
    sub.m_GlobalKeywordIndices.push_back(41);
    sub.m_LocalKeywordIndices.push_back(0);
    pass.m_NameIndices.emplace(core::string("NamesTableTests_L2"), 0);
    pass.ReconstructNamesFromTable(keywords);
    EXPECT_EQ("_Kept", Name(sub.m_VectorParams[0].m_Name));
    EXPECT_EQ(1, sub.m_KeywordSet.Count());
    // 256 is the number of the first local keyword. The local map was empty, so the name found at
    // index 0 gets it.
    EXPECT_TRUE(sub.m_KeywordSet.IsEnabled(256));
}
} // namespace SerializedPassTestsFile
