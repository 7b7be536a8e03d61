/*
 * Checks that a SavedProperties sheet writes the same bytes for the same contents, replaces old
 * contents when read, fills fields the stored data lacks with defaults, and merges without losing
 * values already saved. The byte checks pass through Write and Read below, which handle streamed
 * bytes with no description of their layout. The missing-field test instead writes a smaller
 * look-alike sheet, describes it with a type tree and reads it through SafeBinaryRead. The merge
 * test works with a ShaderPropertySheet, and its steps build on each other.
 */
#include "Runtime/Serialize/SafeBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"
#include "Runtime/Serialize/Tests/TransferTestSupport.h"
#include "Runtime/Shaders/SavedProperties.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace SavedPropertiesTestsFile
{

using ZezadoDad::FastPropertyName;
using namespace ZeltoPropertySheet;

namespace
{
    std::vector<uint8_t> Write(SavedProperties& sheet)
    {
        StreamedBinaryWrite w(kNoTransferInstructionFlags);
        w.TransferRoot(sheet);
        return std::vector<uint8_t>(w.GetBuffer().begin(), w.GetBuffer().end());
    }

    bool Read(const std::vector<uint8_t>& bytes, SavedProperties& sheet)
    {
        StreamedBinaryRead r(bytes.data(), bytes.size(), kNoTransferInstructionFlags);
        r.TransferRoot(sheet);
        return !r.HasFailed();
    }

    // Names interned in descending text order, so the interned order is the
    // reverse of the written order.
    struct Names
    {
        // Members are initialised in declaration order, so C is interned first and A last.
        // Reordering these fields would undo the reversed order that the first test asserts.
        FastPropertyName c{ "SavedPropsTest_C" };
        FastPropertyName b{ "SavedPropsTest_B" };
        FastPropertyName a{ "SavedPropsTest_A" };
    };

    // Each map gets a different set of names: floats A, B and C, colours A and B, texture slots A
    // and C. A map written in the wrong place therefore shows up in the stored names.
    SavedProperties MakeSheet(const Names& n)
    {
        SavedProperties sheet;
        sheet.m_Floats[n.c] = 3.0f;
        sheet.m_Floats[n.a] = 1.0f;
        sheet.m_Floats[n.b] = 2.0f;
        sheet.m_Colors[n.b] = ColorRGBAf(0.25f, 0.5f, 0.75f, 1.0f);
        sheet.m_Colors[n.a] = ColorRGBAf(1, 0, 0, 1);
        ZeltoTexEnv env;
        env.m_Scale = Vector2f(2, 3);
        env.m_Offset = Vector2f(0.5f, 0.25f);
        env.m_Texture.instanceID = 7;
        sheet.m_TexEnvs[n.c] = env;
        sheet.m_TexEnvs[n.a] = ZeltoTexEnv();
        return sheet;
    }

    // The names of one stored map, in stored order.
    std::vector<std::string> StoredNames(const std::vector<uint8_t>& bytes, size_t& pos, size_t valueBytes)
    {
        auto u32 = [&](size_t at) { uint32_t v; std::memcpy(&v, bytes.data() + at, 4); return v; };
        std::vector<std::string> names;
        const uint32_t count = u32(pos);
        pos += 4;
        for (uint32_t i = 0; i < count; ++i)
        {
            const uint32_t length = u32(pos);
            names.emplace_back(reinterpret_cast<const char*>(bytes.data() + pos + 4), length);
            // Steps over the length word, the text padded to four bytes and the value. The names
            // used here have 16 characters, so a float entry takes 4 + 16 + 4 = 24 bytes; a
            // 17-character name would need 20 for its text.
            pos += 4 + ((length + 3) & ~3u) + valueBytes;
        }
        return names;
    }
}

TEST(SavedProperties, WrittenInNameTextOrderWhateverTheInternOrder)
{
    Names n;
    ASSERT_LT(n.c.index, n.a.index) << "the test needs the reverse intern order";
    SavedProperties sheet = MakeSheet(n);
    const std::vector<uint8_t> bytes = Write(sheet);
    size_t pos = 0;
    // A slot value is 12 bytes of texture reference and 16 of scale and offset. The calls must
    // follow the stored order of the maps, because each one moves pos on to the next map.
    EXPECT_EQ((std::vector<std::string>{ "SavedPropsTest_A", "SavedPropsTest_C" }), StoredNames(bytes, pos, 12 + 16));
    EXPECT_EQ((std::vector<std::string>{ "SavedPropsTest_A", "SavedPropsTest_B", "SavedPropsTest_C" }), StoredNames(bytes, pos, 4));
    EXPECT_EQ((std::vector<std::string>{ "SavedPropsTest_A", "SavedPropsTest_B" }), StoredNames(bytes, pos, 16));
    // Nothing may follow the third map: 4 + 2 * 48 for the slots, 4 + 3 * 24 for the floats and 4
    // + 2 * 36 for the colours make 252 bytes.
    EXPECT_EQ(bytes.size(), pos);

    // The same contents inserted in another order write the same bytes.
    SavedProperties other;
    other.m_TexEnvs = sheet.m_TexEnvs;
    for (auto it = sheet.m_Floats.rbegin(); it != sheet.m_Floats.rend(); ++it)
        other.m_Floats.emplace(it->first, it->second);
    other.m_Colors = sheet.m_Colors;
    EXPECT_EQ(bytes, Write(other));
}

TEST(SavedProperties, EmptySheetWritesThreeZeroCounts)
{
    SavedProperties empty;
    // Parentheses matter: this is twelve zero bytes, three 4-byte counts, whereas braces would
    // give the two bytes 12 and 0.
    EXPECT_EQ(std::vector<uint8_t>(12, 0), Write(empty));
}

TEST(SavedProperties, RoundTripReplacesWhatTheReaderHeld)
{
    Names n;
    SavedProperties sheet = MakeSheet(n);
    const std::vector<uint8_t> bytes = Write(sheet);
    SavedProperties back;
    // A name the written sheet lacks, so an entry that survived the read would make the comparison
    // fail.
    back.m_Floats[FastPropertyName("SavedPropsTest_Stale")] = 9.0f;
    back.m_Colors[FastPropertyName("SavedPropsTest_Stale")] = ColorRGBAf(9, 9, 9, 9);
    ASSERT_TRUE(Read(bytes, back));
    EXPECT_TRUE(back == sheet);
    EXPECT_EQ(bytes, Write(back));
}

namespace
{
    // Stored forms with fields missing from every entry: texture slots
    // without "m_Scale", colours without "second".
    struct SlotWithoutScale
    {
        ZeltoPropertySheet::TextureReference m_Texture;
        Vector2f m_Offset{ 0, 0 };
        template<class T>
        void Transfer(T& transfer)
        {
            transfer.Transfer(m_Texture, "m_Texture");
            transfer.Transfer(m_Offset, "m_Offset");
        }
        // Gives the name of the type it stands in for, so the type tree describes a ZeltoTexEnv
        // with one field fewer.
        static const char* GetTypeString() { return "ZeltoTexEnv"; }
    };
    struct KeyOnly
    {
        core::string first;
        template<class T>
        void Transfer(T& transfer) { transfer.Transfer(first, "first"); }
        static const char* GetTypeString() { return "pair"; }
    };
    template<class V>
    struct StoredMap
    {
        std::vector<V> entries;
        template<class T>
        void Transfer(T& transfer) { transfer.TransferSTLStyleArray(entries); }
        static const char* GetTypeString() { return "map"; }
    };
    // Has no "m_Floats" at all, unlike the other two maps, which are present with incomplete
    // entries. The end of the test relies on that.
    struct DamagedSheet
    {
        StoredMap<std::pair<core::string, SlotWithoutScale> > texEnvs;
        StoredMap<KeyOnly> colors;
        template<class T>
        void Transfer(T& transfer)
        {
            transfer.SetVersion(3);
            transfer.Transfer(texEnvs, "m_TexEnvs");
            transfer.Transfer(colors, "m_Colors");
        }
        static const char* GetTypeString() { return "ZeltoPropertySheet"; }
    };
}

TEST(SavedProperties, CheckedReadGivesMissingFieldsTheirDefaultsInEveryEntry)
{
    // What the reader held before must not leak into entries whose stored
    // form lacks a field, and no entry may inherit the previous entry's.
    DamagedSheet damaged;
    SlotWithoutScale slot;
    slot.m_Texture.instanceID = 5;
    slot.m_Offset = Vector2f(0.5f, 0.5f);
    damaged.texEnvs.entries.push_back({ core::string("SavedPropsTest_T1"), slot });
    slot.m_Offset = Vector2f(0.25f, 0.75f);
    damaged.texEnvs.entries.push_back({ core::string("SavedPropsTest_T2"), slot });
    damaged.colors.entries.push_back(KeyOnly{ core::string("SavedPropsTest_C1") });
    damaged.colors.entries.push_back(KeyOnly{ core::string("SavedPropsTest_C2") });
    const TypeTree tree = transfertest::Generate(damaged);
    StreamedBinaryWrite w(kNoTransferInstructionFlags);
    w.TransferRoot(damaged);
    const std::vector<uint8_t> bytes(w.GetBuffer().begin(), w.GetBuffer().end());

    SavedProperties back;
    ZeltoTexEnv held;
    // 7 is neither a default nor a stored value, so a trace of it after the read comes from held
    // data. Two held entries face two stored ones, which would expose a reader that reused them
    // one for one.
    held.m_Scale = Vector2f(7, 7);
    back.m_TexEnvs[FastPropertyName("SavedPropsTest_Held1")] = held;
    back.m_TexEnvs[FastPropertyName("SavedPropsTest_Held2")] = held;
    back.m_Colors[FastPropertyName("SavedPropsTest_Held1")] = ColorRGBAf(7, 7, 7, 7);
    back.m_Colors[FastPropertyName("SavedPropsTest_Held2")] = ColorRGBAf(7, 7, 7, 7);
    back.m_Floats[FastPropertyName("SavedPropsTest_Kept")] = 4.0f;
    SafeBinaryRead reader(tree, bytes.data(), bytes.size());
    reader.TransferRoot(back);
    EXPECT_FALSE(reader.HasFailed());

    // The count is checked before indexing, because indexing by an absent name adds an entry,
    // whose default scale would satisfy the checks below.
    ASSERT_EQ(2u, back.m_TexEnvs.size());
    const ZeltoTexEnv& t1 = back.m_TexEnvs[FastPropertyName("SavedPropsTest_T1")];
    const ZeltoTexEnv& t2 = back.m_TexEnvs[FastPropertyName("SavedPropsTest_T2")];
    EXPECT_EQ(Vector2f(1, 1), t1.m_Scale);
    EXPECT_EQ(Vector2f(1, 1), t2.m_Scale);
    EXPECT_EQ(Vector2f(0.25f, 0.75f), t2.m_Offset);
    EXPECT_EQ(5, t2.m_Texture.instanceID);
    ASSERT_EQ(2u, back.m_Colors.size());
    for (const auto& kv : back.m_Colors)
    {
        EXPECT_EQ(0.0f, kv.second.r) << kv.first.GetName();
        EXPECT_EQ(0.0f, kv.second.a) << kv.first.GetName();
    }
    // A map the stored object lacks is left as it was.
    ASSERT_EQ(1u, back.m_Floats.size());
    EXPECT_EQ(4.0f, back.m_Floats.begin()->second);
}

// Three directions are tried in turn: shader defaults into saved, saved into the shader sheet, and
// saved into another saved sheet. The two that add keep values already there; the assignment
// replaces the sheet's values where name and kind both match.
TEST(SavedProperties, MergesNeverOverwriteAndSkipOtherKinds)
{
    ShaderPropertySheet defaults(kMemShader);
    defaults.SetFloat(FastPropertyName("SavedPropsTest_Gloss"), 0.5f, 0);
    defaults.SetVector(FastPropertyName("SavedPropsTest_Tint"), Vector4f(1, 0.5f, 0.25f, 1), 0);
    const FastPropertyName mainTex("SavedPropsTest_MainTex");
    defaults.GetOrCreateTextureProperty(ZezadoDad::FastTexturePropertyName(mainTex));
    // The vector holds scale in x and y and offset in z and w, so the slot created from it below
    // must get scale (2, 3) and offset (0.5, 0.25).
    defaults.SetTextureScaleAndOffset(ZezadoDad::FastTexturePropertyName(mainTex), Vector4f(2, 3, 0.5f, 0.25f));

    SavedProperties saved;
    saved.m_Floats[FastPropertyName("SavedPropsTest_Gloss")] = 0.9f;
    // Saved under another kind: a float of a vector property's name.
    saved.m_Floats[FastPropertyName("SavedPropsTest_Tint")] = 0.1f;
    EXPECT_TRUE(saved.AddNewShaderProps(defaults));
    EXPECT_FALSE(saved.AddNewShaderProps(defaults)) << "nothing is missing the second time";
    EXPECT_EQ(0.9f, saved.m_Floats[FastPropertyName("SavedPropsTest_Gloss")]);
    ASSERT_EQ(1u, saved.m_TexEnvs.size());
    EXPECT_EQ(Vector2f(2, 3), saved.m_TexEnvs.begin()->second.m_Scale);
    EXPECT_EQ(Vector2f(0.5f, 0.25f), saved.m_TexEnvs.begin()->second.m_Offset);
    EXPECT_EQ(0u, saved.m_Colors.count(FastPropertyName("SavedPropsTest_MainTex_ST"))) << "auxiliary vectors are not colours";

    saved.m_Colors[FastPropertyName("SavedPropsTest_Tint")] = ColorRGBAf(0, 1, 0, 1);
    // Only the scale changes. The offset keeps (0.5, 0.25) from the first merge, so the sheet's
    // vector ends up as (4, 4, 0.5, 0.25).
    saved.m_TexEnvs[mainTex].m_Scale = Vector2f(4, 4);
    saved.AssignDefinedPropertiesTo(defaults);
    EXPECT_EQ(0.9f, *defaults.GetValueAt<float>(ShaderPropertySheet::GetDescOffset(defaults.GetDesc(defaults.FindPropertyIndex(FastPropertyName("SavedPropsTest_Gloss"), kShaderPropertyFloat)))));
    const int tint = defaults.FindPropertyIndex(FastPropertyName("SavedPropsTest_Tint"), kShaderPropertyVector);
    EXPECT_EQ(Vector4f(0, 1, 0, 1), *defaults.GetValueAt<Vector4f>(ShaderPropertySheet::GetDescOffset(defaults.GetDesc(tint))));
    EXPECT_LT(defaults.FindPropertyIndex(FastPropertyName("SavedPropsTest_Tint"), kShaderPropertyFloat), 0) << "the float saved under a vector's name is not applied";
    const int st = defaults.FindPropertyIndex(FastPropertyName("SavedPropsTest_MainTex_ST"), kShaderPropertyVector);
    EXPECT_EQ(Vector4f(4, 4, 0.5f, 0.25f), *defaults.GetValueAt<Vector4f>(ShaderPropertySheet::GetDescOffset(defaults.GetDesc(st))));

    SavedProperties copy;
    // Differs from the 0.9 in saved, so an overwrite would be seen. The colours and slots start
    // empty and must end up equal to the source's.
    copy.m_Floats[FastPropertyName("SavedPropsTest_Gloss")] = 0.2f;
    copy.AddNewSerializedProps(saved);
    EXPECT_EQ(0.2f, copy.m_Floats[FastPropertyName("SavedPropsTest_Gloss")]);
    EXPECT_EQ(saved.m_Colors, copy.m_Colors);
    EXPECT_EQ(saved.m_TexEnvs, copy.m_TexEnvs);
}
} // namespace SavedPropertiesTestsFile
