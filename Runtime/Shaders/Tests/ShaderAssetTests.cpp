/*
 * Tests the shader asset as stored data and as a live object: the serialized tree and its older
 * layouts, the compressed program chunks, the GLES program type table, and the load and fallback
 * steps of a Shader. Helpers at the top build a sample tree, pass values through the binary
 * streams and forge chunk data word by word, so expected sizes and offsets can be worked out by
 * hand. Write and Read need the same field layout on both sides, while SafeRead converts from an
 * older layout through its type tree. Tests on live shaders share a fixture that installs its own
 * build and destroy hooks and puts the previous hooks and default shader back afterwards.
 */
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/GfxDevice/GLESProgramTypes.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Serialize/SafeBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"
#include "Runtime/Shaders/GpuPrograms/GpuProgramBlob.h"
#include "Runtime/Shaders/SerializedShader.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/TestSupport/LogCapture.h"
#include "Tools/ShaderPack/GpuProgramBlobWriter.h"
#include "Tools/ShaderPack/ShaderPack.h"

#include <gtest/gtest.h>
#include <lz4.h>

#include <cstring>
#include <memory>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace ShaderAssetTestsFile
{

using namespace ZezadoDad;

namespace
{
    // Takes a non-const reference because the same Transfer method serves reading and writing, so
    // a temporary cannot be passed. The bytes are copied out before the writer, which owns the
    // buffer, goes out of scope.
    template<class T>
    std::vector<uint8_t> Write(T& value)
    {
        StreamedBinaryWrite w(kNoTransferInstructionFlags);
        w.TransferRoot(value);
        return std::vector<uint8_t>(w.GetBuffer().begin(), w.GetBuffer().end());
    }

    // Reads with no type tree, so the bytes must have exactly the layout that T transfers now.
    // Failure comes back as the result instead of an assertion, which lets the caller stop its own
    // test with ASSERT_TRUE.
    template<class T>
    bool Read(const std::vector<uint8_t>& bytes, T& value)
    {
        StreamedBinaryRead r(bytes.data(), bytes.size(), kNoTransferInstructionFlags);
        r.TransferRoot(value);
        return !r.HasFailed();
    }

    // A safe read of `form`'s bytes, laid out by `form`'s own type tree.
    template<class Form, class T>
    void SafeRead(Form& form, T& value)
    {
        // The tree describes Form, not T: the reader finds each field of T by comparing it with
        // this stored layout, and that is where version conversions run.
        const TypeTree tree = MakeTypeTree<Form>();
        const dynamic_array<uint8_t> bytes = WriteForm(form);
        SafeBinaryRead reader(tree, bytes.data(), bytes.size());
        reader.TransferRoot(value);
        // A failing ASSERT returns from this helper only. The calling test is marked as failed but
        // goes on with whatever value holds by then.
        ASSERT_FALSE(reader.HasFailed());
    }

    // Builds a tree with at least one entry in each list the round trip checks, mostly with values
    // that differ from the defaults, so a skipped field shows up. Keywords go into the given
    // ShaderKeywordData, so the same object must be passed to CreateNamesTable before the tree is
    // written.
    SerializedShader MakeTree(ShaderKeywordData& keywords)
    {
        SerializedShader tree;
        tree.m_Name = "Test/Tree";
        tree.m_FallbackName = "Test/Fallback";
        SerializedProperty& prop = tree.m_PropInfo.m_Props.emplace_back();
        prop.m_Name = "_Color";
        prop.m_Type = SerializedProperty::kColor;
        prop.m_DefValue[0] = 0.5f;
        prop.m_Attributes.emplace_back("HDR");
        SerializedShaderDependency& dep = tree.m_Dependencies.emplace_back();
        dep.from = "Base";
        dep.to = "Test/Base";
        SerializedSubShader& sub = tree.m_SubShaders.emplace_back();
        sub.m_LOD = 200;
        sub.m_Tags.Set("RenderType", "Opaque");
        SerializedPass& pass = sub.m_Passes.emplace_back();
        pass.m_State.m_Name = "MAIN";
        // The tag name is upper case on purpose: the round-trip test looks it up as
        // shadertag::kLightMode, so the lookup must not depend on the case of the name.
        pass.m_State.m_Tags.Set("LIGHTMODE", "ShadowCaster");
        // Only some state values get a property name. zWrite keeps none, and the round trip checks
        // that its name is still invalid after reading.
        pass.m_State.zTest.name = FastPropertyName("_AssetTestZTest");
        pass.m_State.rtBlend[3].srcBlend.val = 7.0f;
        pass.m_State.fogColor.name = FastPropertyName("_AssetTestFog");
        // One bit per index in m_Programs: bits 1 and 2 give a mask of 6, matching the two
        // programs filled below.
        pass.m_ProgramMask = (1u << 1) | (1u << 2);
        pass.m_HasInstancingVariant = true;
        SerializedSubProgram& vs = pass.m_Programs[1].m_SubPrograms.emplace_back();
        vs.m_BlobIndex = 4;
        vs.m_GpuProgramType = 3;
        vs.m_ShaderHardwareTier = 1;
        vs.m_ShaderRequirements = 0x21;
        // Three channels of two bytes each make 6 bytes, an amount that needs padding to reach a
        // multiple of four. An even count would not exercise the alignment.
        vs.m_Channels.Bind(0, 0, 0, nullptr);
        vs.m_Channels.Bind(3, 3, 0, nullptr);
        vs.m_Channels.Bind(5, 4, 0, nullptr);
        // The buffer is declared before its matrix is added, and the matrix then lands inside it:
        // the round trip finds zelto_ObjectToWorld in m_ConstantBuffers[0], not in a list of loose
        // parameters.
        vs.SetConstBuffer("PerDraw", 64);
        vs.AddMatrixParam("zelto_ObjectToWorld", 0, 1, 0, 4);
        vs.BindCB("PerDraw", 0);
        keywords.GetKeywordSet("ASSETTEST_ON", vs.m_KeywordSet);
        SerializedSubProgram& fs = pass.m_Programs[2].m_SubPrograms.emplace_back();
        fs.AddTextureParam("_MainTex", 0, 0, false, 2);
        fs.AddSamplerParam(3, 1);
        // This keyword exists only in the local map of the given keyword data, whereas
        // ASSETTEST_ON above goes to the shared global map. A reader with its own
        // ShaderKeywordData can therefore learn the local name from the stored names table alone.
        fs.m_KeywordSet.Enable(uint32_t(keywords.GetLocalMap().Create("ASSETTEST_LOCAL", 1)));
        SerializedPass& grab = sub.m_Passes.emplace_back();
        grab.m_Type = SerializedPass::kPassGrab;
        grab.m_Name = "GRAB";
        grab.m_TextureName = "_Grabbed";
        return tree;
    }

    // Old forms for the reader that follows stored type trees.
    struct StateV1Form
    {
        // The values 5 and 10 differ from the current defaults of 1 and 0, so the conversion test
        // can tell a converted value from an untouched one.
        SerializedShaderFloatValue srcBlend{ 5.0f }, destBlend{ 10.0f };
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.SetVersion(1);
            transfer.Transfer(srcBlend, "srcBlend");
            transfer.Transfer(destBlend, "destBlend");
        }
        // Returns the name of the current class, so the type tree made from this form describes an
        // older SerializedShaderState and not some unrelated type. The other forms do the same for
        // their classes.
        static const char* GetTypeString() { return "SerializedShaderState"; }
    };

    // Version 2 of the sub-program, which had a single list of keyword indices. The field name and
    // the version number are what the conversion goes by, so both must stay as they are.
    struct SubProgramV2Form
    {
        dynamic_array<uint16_t> indices{ kMemTempAlloc };
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.SetVersion(2);
            transfer.Transfer(indices, "m_KeywordIndices");
            transfer.Align();
        }
        static const char* GetTypeString() { return "SerializedSubProgram"; }
    };

    // A pass with or without the procedural-instancing field.
    template<bool WithProcedural>
    struct PassForm
    {
        SerializedProgram vertex;
        // Bit 1 is set, the bit of m_Programs[1], which is where the field progVertex ends up when
        // the pass is read.
        uint32_t mask = 2;
        bool procedural = false;
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(mask, "m_ProgramMask");
            transfer.Transfer(vertex, "progVertex");
            // The condition is a template constant, so each instantiation has one fixed layout.
            // With false the field is absent from the type tree as well as from the bytes, which
            // is what the reader detects.
            if (WithProcedural)
                transfer.Transfer(procedural, "m_HasProceduralInstancingVariant");
            transfer.Align();
        }
        static const char* GetTypeString() { return "SerializedPass"; }
    };

    // Holds the tags as a plain list of pairs, so the same key can be written twice. The layout
    // has to match SerializedTagMap field for field, because the test reads it back without a type
    // tree.
    struct DuplicateTagsForm
    {
        std::vector<std::pair<core::string, core::string> > tags;
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer) { transfer.Transfer(tags, "tags"); }
        static const char* GetTypeString() { return "SerializedTagMap"; }
    };

    // Chunks of a made-up program data: each chunk is LZ4-compressed as it is.
    ShaderCompressedProgramData Compress(const std::vector<uint32_t>& platforms, const std::vector<std::vector<uint8_t> >& chunks)
    {
        // The outer lists run parallel to platforms and the inner ones parallel to chunks. Each
        // platform gets its own copy of every chunk in the one shared blob, so offsets keep
        // growing across platforms.
        ShaderCompressedProgramData data;
        for (uint32_t p : platforms)
        {
            data.platforms.push_back(p);
            data.offsets.emplace_back();
            data.compressedLengths.emplace_back();
            data.decompressedLengths.emplace_back();
            for (const std::vector<uint8_t>& chunk : chunks)
            {
                // LZ4 may make small or irregular input larger than it was, so the buffer has the
                // worst-case size. Only the n bytes really produced are kept below.
                std::vector<char> packed(size_t(LZ4_compressBound(int(chunk.size()))));
                const int n = LZ4_compress_default(reinterpret_cast<const char*>(chunk.data()), packed.data(), int(chunk.size()), int(packed.size()));
                // The offset is the blob's size before this chunk is appended, so it must be
                // recorded ahead of the insert. If the first chunk packs to 22 bytes, the offsets
                // are 0 and 22.
                data.offsets.back().push_back(uint32_t(data.compressedBlob.size()));
                data.compressedLengths.back().push_back(uint32_t(n));
                data.decompressedLengths.back().push_back(uint32_t(chunk.size()));
                data.compressedBlob.insert(data.compressedBlob.end(), packed.begin(), packed.begin() + n);
            }
        }
        return data;
    }

    // Lays 32-bit words out in the byte order of the machine. Offsets in the chunk tables below
    // follow from that: word i starts at byte 4 * i, so five words make 20 bytes and the last one
    // starts at byte 16.
    std::vector<uint8_t> Words(std::initializer_list<uint32_t> words)
    {
        std::vector<uint8_t> out(words.size() * 4);
        size_t i = 0;
        for (uint32_t w : words)
            std::memcpy(out.data() + 4 * i++, &w, 4);
        return out;
    }
}

TEST(SerializedShaderFormat, TreeRoundTripsByteForByte)
{
    ShaderKeywordData keywords(GetDefaultGlobalKeywordMap());
    SerializedShader tree = MakeTree(keywords);
    // Must come before Write, since the stored tree refers to keywords through this table.
    // ReconstructNamesFromTable does the reverse after reading and fills the keyword sets again.
    tree.CreateNamesTable(keywords);
    const std::vector<uint8_t> first = Write(tree);

    // A fresh keyword set shares the global map with the first one but not its local map, so
    // finding ASSETTEST_LOCAL in it later proves that the name travelled in the bytes.
    ShaderKeywordData readKeywords(GetDefaultGlobalKeywordMap());
    SerializedShader back;
    ASSERT_TRUE(Read(first, back));
    back.ReconstructNamesFromTable(readKeywords);
    EXPECT_STREQ("Test/Tree", back.m_Name.c_str());
    ASSERT_EQ(1u, back.m_SubShaders.size());
    ASSERT_EQ(2u, back.m_SubShaders[0].m_Passes.size());
    const SerializedPass& pass = back.m_SubShaders[0].m_Passes[0];
    EXPECT_STREQ("MAIN", pass.m_State.m_Name.c_str());
    EXPECT_EQ(shadertag::kShadowCaster, pass.m_State.m_Tags.Get(shadertag::kLightMode));
    EXPECT_STREQ("_AssetTestZTest", pass.m_State.zTest.name.GetName());
    EXPECT_FALSE(pass.m_State.zWrite.name.IsValid());
    EXPECT_EQ(7.0f, pass.m_State.rtBlend[3].srcBlend.val);
    EXPECT_TRUE(pass.m_HasInstancingVariant);
    const SerializedSubProgram& vs = pass.m_Programs[1].m_SubPrograms[0];
    EXPECT_EQ(4u, vs.m_BlobIndex);
    EXPECT_EQ(1, vs.m_ShaderHardwareTier);
    EXPECT_EQ(0x21, vs.m_ShaderRequirements);
    EXPECT_EQ(3u, vs.m_Channels.GetChannels().size());
    EXPECT_STREQ("zelto_ObjectToWorld", vs.m_ConstantBuffers[0].m_MatrixParams[0].m_Name.c_str());
    EXPECT_TRUE(vs.m_KeywordSet.IsEnabled(uint32_t(GetDefaultGlobalKeywordMap().Find("ASSETTEST_ON"))));
    const SerializedSubProgram& fs = pass.m_Programs[2].m_SubPrograms[0];
    EXPECT_STREQ("_MainTex", fs.m_TextureParams[0].m_Name.c_str());
    EXPECT_EQ(1, fs.m_Samplers[0].bindPoint);
    EXPECT_TRUE(fs.m_KeywordSet.IsEnabled(uint32_t(readKeywords.GetLocalMap().Find("ASSETTEST_LOCAL"))));
    EXPECT_EQ(SerializedPass::kPassGrab, back.m_SubShaders[0].m_Passes[1].m_Type);
    EXPECT_STREQ("_Grabbed", back.m_SubShaders[0].m_Passes[1].m_TextureName.c_str());

    // The table is rebuilt from the read tree, not reused. Equal bytes therefore also require that
    // names get the same order on every build, even from another ShaderKeywordData.
    back.CreateNamesTable(readKeywords);
    EXPECT_EQ(first, Write(back));
}

TEST(SerializedShaderFormat, EncodedWidths)
{
    // These sizes pin the stored format. A field added, removed or widened changes the number
    // here, even when a round trip with the same code would still succeed.
    SerializedSubProgram::VectorParameter vector;
    EXPECT_EQ(16u, Write(vector).size());
    SerializedSubProgram::TextureParameter texture;
    EXPECT_EQ(16u, Write(texture).size());
    SerializedSubProgram::SamplerParameter sampler;
    EXPECT_EQ(8u, Write(sampler).size());
    // Three two-byte channels, two bytes of padding, then the source map.
    SerializedBindChannels channels;
    channels.Bind(0, 0, 0, nullptr);
    channels.Bind(3, 3, 0, nullptr);
    channels.Bind(5, 4, 0, nullptr);
    EXPECT_EQ(4u + 6u + 2u + 4u, Write(channels).size());
    // A value with no property stores an empty name.
    SerializedShaderFloatValue value(2.0f);
    // Four bytes for the float and four for the length of the empty name. The length is written
    // even when no characters follow it.
    EXPECT_EQ(8u, Write(value).size());
}

TEST(SerializedShaderFormat, OlderLayoutsConvert)
{
    // A first-layout state: blending at the state level goes to target 0.
    StateV1Form v1;
    SerializedShaderState state;
    // Set to true beforehand so that the check at the end proves the conversion clears it, and
    // does not merely see an untouched default.
    state.rtSeparateBlend = true;
    SafeRead(v1, state);
    // Fields are in the order of got below. Only the first two come from the old data; the alpha
    // factors keep their defaults of 1 and 0 instead of following the colour factors 5 and 10, and
    // the write mask stays 15.
    const float expected0[7] = { 5, 10, 1, 0, 0, 0, 15 };
    const float expectedOther[7] = { 1, 0, 1, 0, 0, 0, 15 };
    for (int rt = 0; rt < 8; ++rt)
    {
        const SerializedShaderRTBlendState& b = state.rtBlend[rt];
        const float got[7] = { b.srcBlend.val, b.destBlend.val, b.srcBlendAlpha.val, b.destBlendAlpha.val, b.blendOp.val,
                               b.blendOpAlpha.val, b.colMask.val };
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(rt == 0 ? expected0[i] : expectedOther[i], got[i]) << "target " << rt << " field " << i;
    }
    EXPECT_FALSE(state.rtSeparateBlend);

    // A second-layout sub-program: one keyword list, read as the global one.
    SubProgramV2Form v2;
    v2.indices.push_back(3);
    v2.indices.push_back(7);
    SerializedSubProgram sub;
    // A leftover local index that the read has to clear. The old layout has no local list, so
    // without that step index 1 would survive beside the converted global ones.
    sub.m_LocalKeywordIndices.push_back(1);
    SafeRead(v2, sub);
    ASSERT_EQ(2u, sub.m_GlobalKeywordIndices.size());
    EXPECT_EQ(3, sub.m_GlobalKeywordIndices[0]);
    EXPECT_EQ(7, sub.m_GlobalKeywordIndices[1]);
    EXPECT_TRUE(sub.m_LocalKeywordIndices.empty());

    // A pass without the procedural-instancing field has its channels in
    // the older numbering; one with the field (even false) has not.
    PassForm<false> old;
    SerializedSubProgram& oldSub = old.vertex.m_SubPrograms.emplace_back();
    // Source 7 and target 3 belong to the older numbering here. The conversion must turn them into
    // 2 and 4, and it marks the sub-program with m_IsPre2018.
    oldSub.m_Channels.Bind(7, 3, 0, nullptr);
    SerializedPass converted;
    SafeRead(old, converted);
    ASSERT_EQ(1u, converted.m_Programs[1].m_SubPrograms.size());
    EXPECT_TRUE(converted.m_Programs[1].m_SubPrograms[0].m_IsPre2018);
    ASSERT_EQ(1u, converted.m_Programs[1].m_SubPrograms[0].m_Channels.GetChannels().size());
    EXPECT_EQ(2, converted.m_Programs[1].m_SubPrograms[0].m_Channels.GetChannels()[0].source);
    EXPECT_EQ(4, converted.m_Programs[1].m_SubPrograms[0].m_Channels.GetChannels()[0].target);

    PassForm<true> current;
    // The same channel as above, but the form now carries the procedural field with the value
    // false. Source 7 must stay 7, so it is the presence of the field, not its value, that
    // decides.
    current.vertex.m_SubPrograms.emplace_back().m_Channels.Bind(7, 3, 0, nullptr);
    SerializedPass kept;
    SafeRead(current, kept);
    EXPECT_FALSE(kept.m_Programs[1].m_SubPrograms[0].m_IsPre2018);
    EXPECT_EQ(7, kept.m_Programs[1].m_SubPrograms[0].m_Channels.GetChannels()[0].source);
}

TEST(SerializedShaderFormat, DuplicateTagKeepsTheFirstValue)
{
    DuplicateTagsForm form;
    // Both entries use one key with different values. The reader must keep one entry holding
    // First, so a later duplicate neither overwrites it nor adds a second tag.
    form.tags.emplace_back("AssetTestTag", "First");
    form.tags.emplace_back("AssetTestTag", "Second");
    SerializedTagMap tags;
    ASSERT_TRUE(Read(Write(form), tags));
    ASSERT_EQ(1u, tags.tags.size());
    EXPECT_EQ(shadertag::GetShaderTagName(tags.tags[0].value), core::string("First"));
}

TEST(ShaderProgramData, PlatformChoice)
{
    const std::vector<std::vector<uint8_t> > chunks = { Words({ 1, 8, 4, 0, 0xABCD }) };
    {
        // Null renderer (no device): index 0, no message.
        ScopedLogCapture log;
        dynamic_array<uint32_t> platforms(kMemTempAlloc);
        platforms.push_back(9);
        platforms.push_back(14);
        EXPECT_EQ(0u, GetShaderCompilerPlatformForGfxDevice(platforms));
        EXPECT_TRUE(log.GetLines().empty());
    }
    // A real device of the Metal renderer, for this scope only.
    const GraphicsCaps savedCaps = GetGraphicsCaps();
    GfxDevice* const previous = GetUncheckedRealGfxDevice();
    RecordingGfxDeviceOptions options;
    options.renderer = kGfxRendererMetal;
    RecordingGfxDevice device(options);
    SetRealGfxDevice(&device);
    // Declared after device, so it is destroyed first: the global pointer goes back to the
    // previous device while the recording one still exists. A failing ASSERT or an early return
    // would restore it too.
    struct Restore
    {
        GfxDevice* previous;
        GraphicsCaps caps;
        ~Restore()
        {
            SetRealGfxDevice(previous);
            GetGraphicsCaps() = caps;
        }
    } restore{ previous, savedCaps };
    {
        dynamic_array<uint32_t> platforms(kMemTempAlloc);
        platforms.push_back(9);
        platforms.push_back(14);
        // Metal asks for platform 14, which sits at index 1. The result is an index into the list,
        // not the platform number.
        EXPECT_EQ(1u, GetShaderCompilerPlatformForGfxDevice(platforms));
        ScopedLogCapture log;
        // With 14 removed, only 9 remains. The function falls back to index 0 and reports the
        // platform it wanted, unlike the case without a device, which returns 0 silently.
        platforms.pop_back();
        EXPECT_EQ(0u, GetShaderCompilerPlatformForGfxDevice(platforms));
        EXPECT_TRUE(log.Contains("Desired shader compiler platform 14 is not available in shader blob"));
    }
    EXPECT_EQ(9u, ShaderCompilerPlatformFromGfxDeviceRenderer(kGfxRendererOpenGLES3x));
    // A renderer value the mapping does not know yields 21, not an error.
    EXPECT_EQ(21u, ShaderCompilerPlatformFromGfxDeviceRenderer(99));
}

TEST(ShaderProgramData, LookupAndDamagedChunks)
{
    // Chunk 0: table of 2 entries (entry 1 in chunk 1), then 8 bytes of data.
    const std::vector<uint8_t> chunk0 = Words({ 2, 28, 8, 0, 4, 4, 1, 0x11111111, 0x22222222 });
    const std::vector<uint8_t> chunk1 = Words({ 0x33333333, 0x44444444 });
    ShaderProgramData data;
    data.Decompress(Compress({ 9 }, { chunk0, chunk1 }), 0, false);
    // Shared by all lookups in this test. A refused lookup must reset both, so a caller never
    // keeps the pointer and size of an earlier success.
    const uint8_t* bytes = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(data.GetBlobData(0, bytes, size));
    EXPECT_EQ(8u, size);
    EXPECT_EQ(0, std::memcmp(bytes, chunk0.data() + 28, 8));
    ASSERT_TRUE(data.GetBlobData(1, bytes, size));
    EXPECT_EQ(4u, size);
    EXPECT_EQ(0, std::memcmp(bytes, chunk1.data() + 4, 4));
    // Index beyond the table: fails with size 0.
    EXPECT_FALSE(data.GetBlobData(2, bytes, size));
    EXPECT_EQ(0u, size);
    EXPECT_EQ(nullptr, bytes);

    struct Case
    {
        const char* what;
        std::vector<uint8_t> chunk0;
        uint32_t index;
    };
    // Each case breaks one bound. In the first, a chunk of 20 bytes has an entry ending at 16 + 5
    // = 21. The second starts at the very end, and is refused even with size 0. The fourth claims
    // 5 entries, a table of 64 bytes, but holds only 16, and entry 2 would start at byte 28. In
    // the last, 16 + 0xFFFFFFF8 wraps to 8 in 32 bits and would pass a check made on the sum
    // alone.
    const Case bad[] = {
        { "entry past its chunk", Words({ 1, 16, 5, 0, 0 }), 0 },
        { "offset past its chunk", Words({ 1, 20, 0, 0, 0 }), 0 },
        { "chunk that does not exist", Words({ 1, 0, 4, 3 }), 0 },
        { "table shorter than its count", Words({ 5, 0, 4, 0 }), 2 },
        { "offset plus size wraps", Words({ 1, 16, 0xFFFFFFF8u, 0, 0 }), 0 },
    };
    for (const Case& c : bad)
    {
        ShaderProgramData d;
        d.Decompress(Compress({ 9 }, { c.chunk0 }), 0, false);
        EXPECT_FALSE(d.GetBlobData(c.index, bytes, size)) << c.what;
        EXPECT_EQ(0u, size) << c.what;
    }

    // The first layout: two words per entry, always chunk 0.
    ShaderProgramData old;
    // The last argument selects the first layout. Its table takes 4 + 1 * 8 = 12 bytes, which is
    // why the entry's offset is 12; read as the newer layout, the data word would be taken for a
    // chunk index.
    old.Decompress(Compress({ 9 }, { Words({ 1, 12, 4, 0x55555555 }) }), 0, true);
    ASSERT_TRUE(old.GetBlobData(0, bytes, size));
    EXPECT_EQ(4u, size);
    EXPECT_TRUE(old.HasOldLayout());
}

TEST(ShaderProgramData, CraftedBlobsAreRefusedWithMessages)
{
    // A chunk of 20 bytes whose single entry covers bytes 8 to 12. That range lies within the
    // chunk, so lookups of entry 0 fail below only when the chunk itself was refused.
    const std::vector<uint8_t> chunk = Words({ 1, 8, 4, 0, 0x77777777 });
    const uint8_t* bytes = nullptr;
    uint32_t size = 0;
    {
        // The chunk's bytes reach past the blob.
        ShaderCompressedProgramData data = Compress({ 9 }, { chunk });
        // The only chunk ends exactly where the blob ends, so a single extra byte is enough to
        // cross the limit.
        data.compressedLengths[0][0] += 1;
        ScopedLogCapture log;
        ShaderProgramData d;
        d.Decompress(data, 0, false);
        EXPECT_TRUE(log.Contains("lies outside the program data"));
        EXPECT_FALSE(d.GetBlobData(0, bytes, size));
    }
    {
        // The chunk decompresses to fewer bytes than it claims.
        ShaderCompressedProgramData data = Compress({ 9 }, { chunk });
        // Claims 24 bytes where 20 come out. The claim is still well below 255 times the packed
        // length, so it gets past the ratio check and fails on the decompressed size.
        data.decompressedLengths[0][0] += 4;
        ScopedLogCapture log;
        ShaderProgramData d;
        d.Decompress(data, 0, false);
        EXPECT_TRUE(log.Contains("does not decompress to its"));
        EXPECT_FALSE(d.GetBlobData(0, bytes, size));
    }
    {
        // Lists shorter than the chunk count: nothing is read.
        ShaderCompressedProgramData data = Compress({ 9 }, { chunk, chunk });
        // Leaves one offset for two lengths. The lists no longer agree, so the whole platform is
        // refused and the chunk count is 0, unlike damage to a single chunk.
        data.offsets[0].pop_back();
        ScopedLogCapture log;
        ShaderProgramData d;
        d.Decompress(data, 0, false);
        EXPECT_TRUE(log.Contains("damaged"));
        EXPECT_EQ(0u, d.GetChunkCount());
    }
    {
        // A chunk of compressed length 0 stays empty; the others decode.
        ShaderCompressedProgramData data = Compress({ 9 }, { chunk, chunk });
        data.compressedLengths[0][1] = 0;
        ShaderProgramData d;
        d.Decompress(data, 0, false);
        // The empty chunk still counts. Dropping it would shift the indices of later chunks, and
        // table entries refer to chunks by index.
        ASSERT_EQ(2u, d.GetChunkCount());
        EXPECT_EQ(0u, d.GetChunkByteSize(1));
        EXPECT_TRUE(d.GetBlobData(0, bytes, size));
    }
    {
        // Platform index past the lists: nothing decompressed.
        ShaderProgramData d;
        d.Decompress(Compress({ 9 }, { chunk }), 3, false);
        EXPECT_EQ(0u, d.GetChunkCount());
    }
    {
        // A decompressed length no LZ4 block of its compressed length can
        // reach (up to 4 GiB) is refused before anything is allocated for
        // it; at 255 times the compressed length it is still tried.
        ShaderCompressedProgramData data = Compress({ 9 }, { chunk });
        // The limit depends on what LZ4 produced, so it is computed and not fixed. For a packed
        // length of 22 it would be 5610: a claim of 5611 is refused up front, while 5610 is tried
        // and then fails because only 20 bytes come out.
        const uint32_t packed = data.compressedLengths[0][0];
        for (uint32_t claimed : { 0xFFFFFFF0u, packed * 255 + 1, packed * 255 })
        {
            data.decompressedLengths[0][0] = claimed;
            ScopedLogCapture log;
            ShaderProgramData d;
            d.Decompress(data, 0, false);
            const bool refused = claimed > packed * 255;
            // Exactly one of the two messages must appear for each claim, which shows at which
            // step the chunk was turned down. Either way it ends up empty.
            EXPECT_EQ(refused, log.Contains("more than its")) << claimed;
            EXPECT_EQ(!refused, log.Contains("does not decompress to its")) << claimed;
            EXPECT_EQ(0u, d.GetChunkByteSize(0)) << claimed;
        }
    }
}

TEST(GLESProgramTypes, TableServesToolAndCaps)
{
    int32_t types[8];
    // The result is the number of types written to the array, here in the order ES 1.00, then ES
    // 3.00. The counts below grow with the context version, and the last flag adds one type at
    // 3.1.
    ASSERT_EQ(2, GetGLESProgramTypesForContext(false, 3, 0, false, types));
    EXPECT_EQ(kGLESProgramTypeGLSLES100, types[0]);
    EXPECT_EQ(kGLESProgramTypeGLSLES300, types[1]);
    EXPECT_EQ(3, GetGLESProgramTypesForContext(false, 3, 1, false, types));
    EXPECT_EQ(4, GetGLESProgramTypesForContext(false, 3, 1, true, types));
    EXPECT_EQ(5, GetGLESProgramTypesForContext(false, 3, 2, false, types));
    EXPECT_EQ(1, GetGLESProgramTypesForContext(true, 4, 1, false, types));
    EXPECT_EQ(kGLESProgramTypeGLSL150, types[0]);
    EXPECT_EQ(1, GetGLESProgramTypesForContext(false, 2, 0, false, types));
    const char es3[] = "#version 300 es\nvoid main(){}";
    // The length is passed without the terminating zero, so the function has to stay within the
    // given size.
    EXPECT_EQ(kGLESProgramTypeGLSLES300, GLESProgramTypeFromSource(es3, sizeof(es3) - 1));
    // Begins with a valid version line but has one letter more. The directive must match as a
    // whole word; a plain prefix comparison would take it for ES 3.00. No match gives 0.
    const char none[] = "#version 300 esx\n";
    EXPECT_EQ(0, GLESProgramTypeFromSource(none, sizeof(none) - 1));
    for (const GLESProgramTypeInfo& info : kGLESProgramTypes)
    {
        EXPECT_GE(info.type, kGLESProgramTypeFirst);
        EXPECT_LE(info.type, kGLESProgramTypeLast);
        // Compares addresses, not contents: if two entries had the same type, the lookup could
        // return only one of them and the check would fail for the other.
        EXPECT_EQ(&info, FindGLESProgramType(info.type));
    }
}

namespace
{
    // Stand-in runtime forms: the builder gives one per shader whose parsed
    // form has a sub-shader, and counts what it frees.
    struct FakeRuntimeForm
    {
        int subShaders;
    };

    // Runs Shader's load and fallback logic without real GPU forms. Hooks, default shader and
    // counters are global or static state, so SetUp and TearDown must bracket each test; tests
    // create shaders through Make and leave destroying them to TearDown.
    class ShaderAssetTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            EnsureObjectSystemInitialized();
            // The current hooks and default shader are saved before anything is replaced, since
            // TearDown has no other source for them.
            m_PreviousHooks = Shader::GetRuntimeFormHooks();
            m_PreviousDefault = Shader::GetDefaultOrNull();
            Shader::RuntimeFormHooks hooks;
            hooks.build = &Build;
            hooks.destroy = &Destroy;
            hooks.removeUnsupportedSubShaders = &RemoveUnsupported;
            Shader::SetRuntimeFormHooks(hooks);
            // Static values outlive a single test, so both are reset here; otherwise a test that
            // sets s_KeepAfterRemoval to 0 would affect the next one.
            s_Destroyed = 0;
            s_KeepAfterRemoval = 1;
        }
        void TearDown() override
        {
            // Shaders are cleaned up, and the default form deleted, while the fake hooks are still
            // installed. These forms are FakeRuntimeForm objects, and the previous destroy hook
            // would treat them as real ones, so the hooks are restored only after that.
            for (Shader* shader : m_Shaders)
            {
                shader->MainThreadCleanup();
                DestroySingleObject(shader);
            }
            Shader::DeleteDefaultIntShader();
            Shader::SetDefaultShader(m_PreviousDefault);
            Shader::SetRuntimeFormHooks(m_PreviousHooks);
            Shader::HandleShadersWithErrors();
        }

        // Adds empty sub-shaders to the parsed form; only their number matters, because Build
        // looks at nothing else. The shader is recorded in m_Shaders, so the fixture keeps
        // ownership of the returned pointer.
        Shader* Make(const char* name, int subShaders)
        {
            Shader* shader = Object::Produce<Shader>();
            shader->SetName(name);
            for (int i = 0; i < subShaders; ++i)
                shader->GetParsedForm()->m_SubShaders.emplace_back();
            m_Shaders.push_back(shader);
            return shader;
        }

        // Returns null when there is nothing to run, which makes the shader fall back to the
        // default form. Otherwise the result is a FakeRuntimeForm behind an IntShader pointer:
        // code may compare or pass it on, but must not access IntShader members through it.
        static IntShader* Build(Shader& shader)
        {
            const int count = int(shader.GetParsedForm()->m_SubShaders.size());
            if (count == 0)
                return nullptr;
            return reinterpret_cast<IntShader*>(new FakeRuntimeForm{ count });
        }
        static void Destroy(IntShader* form)
        {
            ++s_Destroyed;
            delete reinterpret_cast<FakeRuntimeForm*>(form);
        }
        // Returns how many sub-shaders remain, as dictated by s_KeepAfterRemoval. A result of 0
        // tells the caller that the form is useless and the shader needs the default one.
        static int RemoveUnsupported(IntShader& form)
        {
            FakeRuntimeForm& fake = reinterpret_cast<FakeRuntimeForm&>(form);
            fake.subShaders = s_KeepAfterRemoval;
            return fake.subShaders;
        }

        // Static because the hooks are plain function pointers and have no fixture object to
        // reach.
        static inline int s_Destroyed = 0;
        static inline int s_KeepAfterRemoval = 1;
        Shader::RuntimeFormHooks m_PreviousHooks;
        Shader* m_PreviousDefault = nullptr;
        std::vector<Shader*> m_Shaders;
    };
}

TEST_F(ShaderAssetTest, UnsupportedShaderIsReplacedByTheErrorShader)
{
    Shader* error = Make("Hidden/InternalErrorShader", 1);
    error->AwakeFromLoadThreaded();
    error->AwakeFromLoad(kDefaultAwakeFromLoad);
    ASSERT_NE(nullptr, error->GetIntShader());
    // Done after the error shader was awakened, so its built form is at hand to become the default
    // form.
    Shader::SetDefaultShader(error);
    EXPECT_EQ(error->GetIntShader(), Shader::GetDefaultIntShader());
    // The error shader runs on the default form itself: not "supported".
    EXPECT_FALSE(error->IsSupported());

    // With no sub-shaders Build returns null. The threaded step only leaves the shader pending;
    // the fallback to the default form happens in AwakeFromLoad, after which the parsed form is
    // gone.
    Shader* unsupported = Make("Test/NothingRuns", 0);
    unsupported->AwakeFromLoadThreaded();
    EXPECT_TRUE(unsupported->IsPendingCreate());
    unsupported->AwakeFromLoad(kDefaultAwakeFromLoad);
    EXPECT_EQ(Shader::GetDefaultIntShader(), unsupported->GetIntShader());
    EXPECT_FALSE(unsupported->IsSupported());
    EXPECT_EQ(nullptr, unsupported->GetParsedForm());

    Shader* fine = Make("Test/Runs", 2);
    fine->AwakeFromLoadThreaded();
    fine->AwakeFromLoad(kDefaultAwakeFromLoad);
    EXPECT_TRUE(fine->IsSupported());
    IntShader* built = fine->GetIntShader();
    // Already built: a second awake does not rebuild.
    fine->AwakeFromLoad(kDefaultAwakeFromLoad);
    EXPECT_EQ(built, fine->GetIntShader());

    // Its states are refused twice; the removal leaves nothing, so the
    // shader falls back to the error shader's form, once.
    s_KeepAfterRemoval = 0;
    Shader::MarkShaderStateNotSupported(fine);
    Shader::MarkShaderStateNotSupported(fine);
    Shader::MarkShaderStateNotSupported(nullptr);
    // Marking neither drops duplicates nor filters null, so all three calls count.
    // HandleShadersWithErrors has to cope with both.
    EXPECT_EQ(3u, Shader::GetShadersWithUnsupportedStatesCount());
    const int destroyedBefore = s_Destroyed;
    Shader::HandleShadersWithErrors();
    EXPECT_EQ(0u, Shader::GetShadersWithUnsupportedStatesCount());
    EXPECT_EQ(Shader::GetDefaultIntShader(), fine->GetIntShader());
    EXPECT_FALSE(fine->IsSupported());
    // Only the form that belonged to this shader is freed. On the second entry the shader already
    // uses the default form, which it does not own, so a second free here would destroy the error
    // shader's form.
    EXPECT_EQ(destroyedBefore + 1, s_Destroyed);

    // Cleaning up a shader on the default form leaves the default alone.
    unsupported->MainThreadCleanup();
    EXPECT_EQ(destroyedBefore + 1, s_Destroyed);
    // The default form belongs to the error shader, so it is freed exactly once, here, and the
    // error shader loses its own pointer along with it.
    Shader::DeleteDefaultIntShader();
    EXPECT_EQ(destroyedBefore + 2, s_Destroyed);
    EXPECT_EQ(nullptr, error->GetIntShader());
}

TEST_F(ShaderAssetTest, ShaderLoadedBeforeTheErrorShaderIsBuiltOnAwake)
{
    // Takes away the default form and the default shader, so there is nothing to fall back to. The
    // shader must still build its own form when it awakes.
    Shader::DeleteDefaultIntShader();
    Shader::SetDefaultShader(nullptr);
    Shader* shader = Make("Test/Early", 1);
    EXPECT_EQ(nullptr, shader->GetIntShader());
    shader->AwakeFromLoadThreaded();
    EXPECT_TRUE(shader->IsPendingCreate());
    shader->AwakeFromLoad(kDefaultAwakeFromLoad);
    EXPECT_NE(nullptr, shader->GetIntShader());
    EXPECT_TRUE(shader->IsRuntimeFormCreated());
}

TEST_F(ShaderAssetTest, NameComesFromTheParsedFormWhenItHasOne)
{
    Shader* shader = Make("Set Name", 1);
    EXPECT_STREQ("Set Name", shader->GetName());
    // Until now the parsed name was empty and the set name won. Once the parsed form has a name,
    // it takes precedence.
    shader->GetParsedForm()->m_Name = "Parsed/Name";
    EXPECT_STREQ("Parsed/Name", shader->GetName());
    // Building discards the parsed form, so its name must have been carried over to the object
    // first. For the second shader the parsed name is empty and must not overwrite the set one.
    shader->CreateAndPostLoad();
    EXPECT_STREQ("Parsed/Name", shader->GetName());

    Shader* unnamed = Make("Only Set", 1);
    unnamed->CreateAndPostLoad();
    EXPECT_STREQ("Only Set", unnamed->GetName());
}

TEST_F(ShaderAssetTest, CopyingABuiltShaderWritesAnEmptyOne)
{
    Shader* shader = Make("Test/Built", 1);
    // Building consumes the parsed form, so there is no tree left to write. The writer then warns
    // and creates an empty tree, which keeps the output readable but without any sub-shaders.
    shader->CreateAndPostLoad();
    ASSERT_EQ(nullptr, shader->GetParsedForm());
    ScopedLogCapture log;
    StreamedBinaryWrite writer(kNoTransferInstructionFlags);
    writer.TransferRoot(*shader);
    EXPECT_TRUE(log.Contains("Trying to clone shader (Test/Built) at runtime."));
    ASSERT_NE(nullptr, shader->GetParsedForm());
    EXPECT_TRUE(shader->GetParsedForm()->m_SubShaders.empty());
}

TEST_F(ShaderAssetTest, PackedShadersReadBack)
{
    ShaderPackSource source;
    std::string error;
    ASSERT_TRUE(ShaderPack::ParseFile(TAVRIN_SOURCE_DIR "/Data/Shaders/Shaders.json", source, error)) << error;
    ASSERT_FALSE(source.shaders.empty());
    for (const ShaderPackShader& description : source.shaders)
    {
        // Starts with no sub-shaders because Fill supplies the tree, the program data and the name
        // from the description.
        Shader* packed = Make("", 0);
        // Small chunks, so records spread over several.
        ASSERT_TRUE(ShaderPack::Fill(description, *packed, error, 256)) << error;
        const std::vector<uint8_t> bytes = Write(*packed);

        // Read but never awakened, since building would discard the parsed form that the checks
        // below compare.
        Shader* read = Make("", 0);
        ASSERT_TRUE(Read(bytes, *read));
        EXPECT_STREQ(description.name.c_str(), read->GetName());
        EXPECT_TRUE(read->IsBaked());
        ASSERT_NE(nullptr, read->GetParsedForm());
        const SerializedShader& tree = *read->GetParsedForm();
        ASSERT_EQ(description.subShaders.size(), tree.m_SubShaders.size());
        // Confirms that the limit of 256 really split the data, so the lookups below cross chunk
        // borders and do not all end in chunk 0.
        EXPECT_GT(read->GetProgramData().GetChunkCount(), 1u);
        size_t records = 0;
        for (size_t s = 0; s < tree.m_SubShaders.size(); ++s)
            for (size_t p = 0; p < tree.m_SubShaders[s].m_Passes.size(); ++p)
            {
                const ShaderPackPass& passDescription = description.subShaders[s].passes[p];
                const SerializedPass& pass = tree.m_SubShaders[s].m_Passes[p];
                // Stages 1 and 2 are the same indices into m_Programs as in MakeTree. Each has one
                // sub-program per variant, in the order of the description, so v selects the same
                // variant in both lists.
                for (int stage = 1; stage <= 2; ++stage)
                {
                    ASSERT_EQ(passDescription.variants.size(), pass.m_Programs[stage].m_SubPrograms.size());
                    for (size_t v = 0; v < passDescription.variants.size(); ++v)
                    {
                        const SerializedSubProgram& sub = pass.m_Programs[stage].m_SubPrograms[v];
                        const uint8_t* data = nullptr;
                        uint32_t size = 0;
                        // The path a running program takes: the tree gives a blob index, the index
                        // gives a byte range, and the record in that range is decoded into a full
                        // sub-program with its code and parameters.
                        ASSERT_TRUE(read->GetBlobData(sub.m_BlobIndex, data, size));
                        EXPECT_EQ(kGLESProgramTypeGLSLES300, GetGpuProgramTypeFromData(data, data + size));
                        uint32_t codeOffset = 0;
                        SerializedSubProgram* loaded = LoadGpuProgramFromData(data, data + size, codeOffset, read->GetKeywordData(), kMemShader);
                        ASSERT_NE(nullptr, loaded);
                        const std::string code(loaded->m_Code.begin(), loaded->m_Code.end());
                        EXPECT_EQ(ShaderPack::VariantSource(passDescription.source, passDescription.variants[v]), code);
                        // Uniforms are split by kind when packed, so only the sum of vectors and
                        // matrices can be compared with the description.
                        EXPECT_EQ(passDescription.uniforms.size(), loaded->m_VectorParams.size() + loaded->m_MatrixParams.size());
                        EXPECT_EQ(passDescription.textures.size(), loaded->m_TextureParams.size());
                        for (const std::string& keyword : passDescription.variants[v])
                        {
                            const int index = read->GetKeywordData().GetGlobalMap().Find(keyword.c_str());
                            // Find gives a negative index for an unknown keyword. It is tested
                            // first, because the cast would turn it into a huge bit number.
                            EXPECT_TRUE(index >= 0 && loaded->m_KeywordSet.IsEnabled(uint32_t(index))) << keyword;
                            EXPECT_TRUE(sub.m_KeywordSet.IsEnabled(uint32_t(index))) << keyword;
                        }
                        // The caller owns the decoded sub-program and must free it with the same
                        // memory label that was passed to the loader.
                        ZELTO_DELETE(loaded, kMemShader);
                        ++records;
                    }
                }
            }
        // Without this count, a description with no passes or variants would skip the inner loops
        // and pass without checking anything.
        EXPECT_GT(records, 0u);
        // The tree reads back byte for byte, and the tool writes the same
        // bytes every time.
        EXPECT_EQ(Write(*packed->GetParsedForm()), Write(*read->GetParsedForm()));
        // A third shader filled from the same description must serialize to the same bytes,
        // program data included. Anything that depends on addresses, hash order or earlier calls
        // would show up here.
        Shader* again = Make("", 0);
        ASSERT_TRUE(ShaderPack::Fill(description, *again, error, 256)) << error;
        EXPECT_EQ(bytes, Write(*again));
    }
}
} // namespace ShaderAssetTestsFile
