/*
 * Checks materials from the property values they hold to the bytes they hand to the device. The
 * base fixture swaps the global shader hooks, default shader and colour space for test ones,
 * builds shaders from hand-filled parsed forms, and owns the shaders and materials made through
 * its helpers until tear-down. Tests write through a material's setters, then look at the saved
 * properties, the runtime sheet or the shared data behind it. Acquiring that shared data is the
 * step that brings hashes, packed constant bytes and texture list up to date, so tests acquire
 * before inspecting those. A second fixture adds a recording device and buffer pool to follow
 * constant buffers through upload, retirement and reuse.
 */
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Math/ColorSpaceConversion.h"
#include "Runtime/Math/FloatToHalfConverter.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Shaders/ActiveColorSpace.h"
#include "Runtime/Shaders/PerMaterialConstantBuffers.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace MaterialTestsFile
{

using namespace ZezadoDad;

namespace
{
    // The tests build runtime forms without sub-shaders, which the real
    // builder refuses; this one keeps them so materials have a shader.
    IntShader* BuildKeepingEmpty(Shader& shader)
    {
        return IntShader::CreateFromSerializedShader(*shader.GetParsedForm());
    }
    void Destroy(IntShader* form) { ZELTO_DELETE(form, kMemShader); }

    // Use the returned reference before the next AddProp on the same tree, because appending may
    // move the stored properties. MakeStandardShader keeps one for the last property it adds.
    SerializedProperty& AddProp(SerializedShader& tree, const char* name, int type, float x, float y, float z, float w, uint32_t flags = 0)
    {
        SerializedProperty& p = tree.m_PropInfo.m_Props.emplace_back();
        p.m_Name = name;
        p.m_Type = type;
        p.m_Flags = flags;
        p.m_DefValue[0] = x; p.m_DefValue[1] = y; p.m_DefValue[2] = z; p.m_DefValue[3] = w;
        return p;
    }

    class MaterialTest : public ::testing::Test
    {
    protected:
        // The globals are read before anything replaces them, so that TearDown can put back
        // exactly what was there. The test hooks go in before the first MakeShader call, so the
        // error shader is built by them too. That shader also lands in m_Shaders and is destroyed
        // with the rest.
        void SetUp() override
        {
            EnsureObjectSystemInitialized();
            FloatToHalfConverter::InitializePrecomputeTables();
            m_PreviousHooks = Shader::GetRuntimeFormHooks();
            m_PreviousDefault = Shader::GetDefaultOrNull();
            m_PreviousColorSpace = GetActiveColorSpace();
            Shader::RuntimeFormHooks hooks;
            hooks.build = &BuildKeepingEmpty;
            hooks.destroy = &Destroy;
            Shader::SetRuntimeFormHooks(hooks);
            Shader* error = MakeShader("Hidden/TestError", [](SerializedShader&) {});
            Shader::SetDefaultShader(error);
        }
        // Order matters here. Materials go before the shaders they point at, and the previous
        // hooks return after the shaders are cleaned up, so forms made by the test build hook meet
        // the matching destroy hook.
        void TearDown() override
        {
            // Each object is destroyed once through this list, so a test must not itself destroy a
            // material it obtained from Make or pushed here.
            for (Material* m : m_Materials)
            {
                m->MainThreadCleanup();
                DestroySingleObject(m);
            }
            for (Shader* shader : m_Shaders)
            {
                shader->MainThreadCleanup();
                DestroySingleObject(shader);
            }
            Shader::DeleteDefaultIntShader();
            Shader::SetDefaultShader(m_PreviousDefault);
            Shader::SetRuntimeFormHooks(m_PreviousHooks);
            SetActiveColorSpace(m_PreviousColorSpace);
        }

        // The fill callback runs before CreateFromParsedForm, so the runtime form is built from a
        // tree that already has its properties. Properties added to the parsed form afterwards
        // would miss that build.
        template<class Fill>
        Shader* MakeShader(const char* name, Fill fill)
        {
            Shader* shader = Object::Produce<Shader>();
            shader->GetParsedForm()->m_Name = name;
            fill(*shader->GetParsedForm());
            shader->CreateFromParsedForm();
            m_Shaders.push_back(shader);
            return shader;
        }

        // _Color (gamma colour), _HDRColor (HDR), _GammaHDR (HDR, gamma
        // flag), _Vec (vector), _Gloss (float), _MainTex (texture).
        Shader* MakeStandardShader(const char* name = "Test/Standard")
        {
            return MakeShader(name, [](SerializedShader& t) {
                AddProp(t, "_Color", SerializedProperty::kColor, 0.5f, 0.25f, 1.0f, 0.5f);
                AddProp(t, "_HDRColor", SerializedProperty::kColor, 0.5f, 0.5f, 0.5f, 1.0f, SerializedProperty::kFlagHDR);
                AddProp(t, "_GammaHDR", SerializedProperty::kColor, 0.5f, 0.5f, 0.5f, 1.0f, SerializedProperty::kFlagHDR | SerializedProperty::kFlagGammaColor);
                AddProp(t, "_Vec", SerializedProperty::kVector, 0.5f, 0.5f, 0.5f, 0.5f);
                AddProp(t, "_Gloss", SerializedProperty::kFloat, 0.75f, 0, 0, 0);
                SerializedProperty& tex = AddProp(t, "_MainTex", SerializedProperty::kTexture, 0, 0, 0, 0);
                tex.m_DefTexture.m_DefaultName = "white";
                tex.m_DefTexture.m_TexDim = 2;
            });
        }

        // Registers the material for TearDown. Materials obtained any other way have to be pushed
        // to m_Materials or destroyed by the test itself.
        Material* Make(Shader* shader)
        {
            Material* m = Material::CreateMaterial(shader, Object::kHideNone);
            m_Materials.push_back(m);
            return m;
        }

        // Reads the vector as the sheet stores it, without the conversion GetColor applies on the
        // way out. A missing property fails the expectation and yields -1 in each component, so
        // the test carries on without using a negative index.
        static Vector4f Raw(Material& m, const char* name)
        {
            const ShaderPropertySheet& sheet = m.GetProperties();
            const int index = sheet.FindPropertyIndex(FastPropertyName(name), kShaderPropertyVector);
            EXPECT_GE(index, 0) << name;
            if (index < 0)
                return Vector4f(-1, -1, -1, -1);
            return *sheet.GetValueAt<Vector4f>(ShaderPropertySheet::GetDescOffset(sheet.GetDesc(index)));
        }

        std::vector<Material*> m_Materials;
        std::vector<Shader*> m_Shaders;
        Shader::RuntimeFormHooks m_PreviousHooks;
        Shader* m_PreviousDefault = nullptr;
        // Holds -1 until SetUp records the active colour space.
        int m_PreviousColorSpace = -1;
    };
}

// In space 0 nothing is converted. In space 1 a plain colour is converted, an HDR colour is not,
// an HDR colour with the gamma flag is, and a vector is not, even though it is read through the
// same colour getter.
TEST_F(MaterialTest, ColourSpaceTable)
{
    struct Case { int colorSpace; const char* name; bool converted; };
    const Case cases[] = {
        { 0, "_Color", false }, { 0, "_HDRColor", false }, { 0, "_GammaHDR", false }, { 0, "_Vec", false },
        { 1, "_Color", true }, { 1, "_HDRColor", false }, { 1, "_GammaHDR", true }, { 1, "_Vec", false },
    };
    for (const Case& c : cases)
    {
        // The space is set before the shader and material are made, because the declared defaults
        // are converted as they are written to the sheet. Fresh objects per case keep values
        // stored under the other space out of the check.
        SetActiveColorSpace(c.colorSpace);
        Shader* shader = MakeStandardShader();
        Material* m = Make(shader);
        const FastPropertyName name(c.name);
        // The declared default reads back as declared, stored linear when converted.
        const Vector4f raw = Raw(*m, c.name);
        EXPECT_NEAR(raw.x, c.converted ? GammaToLinearSpace(0.5f) : 0.5f, 1e-5f) << c.name << " space " << c.colorSpace;
        EXPECT_NEAR(m->GetColor(name).r, 0.5f, 1e-5f) << c.name;
        // An authored colour: saved as given, stored converted, read back as given.
        const ColorRGBAf given(0.2f, 0.4f, 0.6f, 0.3f);
        m->SetColor(name, given);
        // The exact comparison shows that the saved colour is the given 0.4 itself and not the
        // result of a conversion there and back, which could differ in the last bits.
        EXPECT_EQ(m->GetSavedProperties().m_Colors[name].g, 0.4f);
        const Vector4f stored = Raw(*m, c.name);
        EXPECT_NEAR(stored.y, c.converted ? GammaToLinearSpace(0.4f) : 0.4f, 1e-5f) << c.name;
        EXPECT_EQ(stored.w, 0.3f) << "alpha is never converted";
        const ColorRGBAf back = m->GetColor(name);
        EXPECT_NEAR(back.r, 0.2f, 1e-5f);
        EXPECT_NEAR(back.b, 0.6f, 1e-5f);
        EXPECT_EQ(back.a, 0.3f);
    }
}

TEST_F(MaterialTest, SavedValuesWinOverDefaultsAndSurviveShaderSwitch)
{
    Shader* a = MakeStandardShader("Test/A");
    Shader* b = MakeShader("Test/B", [](SerializedShader& t) {
        AddProp(t, "_Gloss", SerializedProperty::kFloat, 0.1f, 0, 0, 0);
        AddProp(t, "_Other", SerializedProperty::kFloat, 3.0f, 0, 0, 0);
    });
    Material* m = Make(a);
    EXPECT_EQ(m->GetFloat(FastPropertyName("_Gloss")), 0.75f);
    // Creating the material already put the declared default among the saved values. A saved entry
    // therefore does not mean that someone set the property.
    EXPECT_EQ(m->GetSavedProperties().m_Floats.count(FastPropertyName("_Gloss")), 1u);
    m->SetFloat(FastPropertyName("_Gloss"), 0.3f);
    m->SetCustomRenderQueue(3000);
    m->SetOverrideTag("RenderType", "Transparent");
    m->SetOverrideTag("Queue", "Geometry");
    // The switch resets the custom queue from 3000 to -1 and drops the RenderType override but
    // keeps the Queue one. For properties the saved value wins: _Gloss stays 0.3 rather than B's
    // default 0.1, while _Other has nothing saved and starts at 3.0.
    m->SetShader(b);
    EXPECT_EQ(m->GetFloat(FastPropertyName("_Gloss")), 0.3f) << "saved value carried over";
    EXPECT_EQ(m->GetFloat(FastPropertyName("_Other")), 3.0f);
    EXPECT_EQ(m->GetCustomRenderQueue(), -1);
    // Fetched after the switch, since a change to the material may replace its shared data object
    // and leave an earlier pointer stale.
    SharedMaterialData* data = m->GetSharedDataForTests();
    EXPECT_FALSE(data->GetOverrideTag(shadertag::GetShaderTagID("RenderType")).IsValid());
    EXPECT_EQ(data->GetOverrideTag(shadertag::GetShaderTagID("Queue")), shadertag::GetShaderTagID("Geometry"));
    // Back to A: its colour keeps the saved default, the float its saved value.
    m->SetShader(a);
    EXPECT_EQ(m->GetFloat(FastPropertyName("_Gloss")), 0.3f);
}

TEST_F(MaterialTest, UndeclaredPropertyLivesInSheetOnlyUntilRebuild)
{
    Shader* shader = MakeStandardShader();
    Material* m = Make(shader);
    const FastPropertyName extra("_NotDeclared");
    {
        // Setting an undeclared property is accepted silently and reads back as 1. The block ends
        // this capture before the second one below starts.
        ScopedLogCapture log;
        m->SetColor(extra, ColorRGBAf(1, 0, 0, 1));
        EXPECT_EQ(m->GetColor(extra).r, 1.0f);
        EXPECT_TRUE(log.GetLines().empty());
    }
    EXPECT_EQ(m->GetSavedProperties().m_Colors.count(extra), 0u);
    // Setting the same shader again is enough to rebuild the sheet. The undeclared colour was not
    // saved, so nothing restores it, and the getters then return zero and log the missing
    // property.
    m->SetShader(shader);
    ScopedLogCapture log;
    EXPECT_EQ(m->GetColor(extra).r, 0.0f);
    EXPECT_TRUE(log.Contains("Material doesn't have a color property '_NotDeclared'"));
    EXPECT_EQ(m->GetFloat(FastPropertyName("_NoFloat")), 0.0f);
    EXPECT_TRUE(log.Contains("Material doesn't have a float or range property '_NoFloat'"));
}

TEST_F(MaterialTest, OverrideTagEmptyValueRemovesAndNewValueReplaces)
{
    Material* m = Make(MakeStandardShader());
    const ShaderTagID tag = shadertag::GetShaderTagID("TestTag");
    m->SetOverrideTag("TestTag", "One");
    m->SetOverrideTag("TestTag", "Two");
    // This pointer stays good for the rest of the test because nobody else holds a reference, so
    // the tag change below is made in place instead of on a copy.
    SharedMaterialData* data = m->GetSharedDataForTests();
    EXPECT_EQ(data->GetOverrideTag(tag), shadertag::GetShaderTagID("Two"));
    // One entry after two calls: the second value took the place of the first under the same tag.
    EXPECT_EQ(data->tagMap.size(), 1u);
    m->SetOverrideTag("TestTag", "");
    EXPECT_TRUE(data->tagMap.empty());
}

TEST_F(MaterialTest, KeywordSpacingDoesNotMatter)
{
    Shader* shader = MakeStandardShader();
    Material* a = Make(shader);
    Material* b = Make(shader);
    a->SetShaderKeywords("MATTEST_A MATTEST_B");
    // Leading, trailing and repeated spaces as well as the second MATTEST_A must all vanish. The
    // equal CRCs also show that the checksum does not depend on how the keyword string was typed.
    b->SetShaderKeywords("  MATTEST_A   MATTEST_B MATTEST_A ");
    EXPECT_EQ(a->GetSharedDataForTests()->keywords, b->GetSharedDataForTests()->keywords);
    EXPECT_EQ(a->ComputeCRC(), b->ComputeCRC());
}

TEST_F(MaterialTest, CrcFollowsSettingsAndSavedValues)
{
    Shader* shader = MakeStandardShader();
    Material* a = Make(shader);
    Material* b = Make(shader);
    EXPECT_EQ(a->ComputeCRC(), b->ComputeCRC());
    const uint32_t before = a->ComputeCRC();
    a->SetFloat(FastPropertyName("_Gloss"), 0.1f);
    EXPECT_NE(a->ComputeCRC(), before);
    b->SetFloat(FastPropertyName("_Gloss"), 0.1f);
    EXPECT_EQ(a->ComputeCRC(), b->ComputeCRC());
    b->SetOverrideTag("RenderType", "Opaque");
    EXPECT_NE(a->ComputeCRC(), b->ComputeCRC());
    // Brings the tags level again, so that the next inequality can come from the queue value 2001
    // alone.
    a->SetOverrideTag("RenderType", "Opaque");
    a->SetCustomRenderQueue(2001);
    EXPECT_NE(a->ComputeCRC(), b->ComputeCRC());
    // A value only in the runtime sheet is not saved and so not in the CRC.
    b->SetCustomRenderQueue(2001);
    b->SetVector(FastPropertyName("_Vec"), Vector4f(9, 9, 9, 9));
    EXPECT_EQ(a->ComputeCRC(), b->ComputeCRC());
}

TEST_F(MaterialTest, CopyOnWriteWhileAJobHoldsTheData)
{
    Material* m = Make(MakeStandardShader());
    const FastPropertyName color("_Color");
    // Stands in for a job holding the data. The count is 2 because the material keeps its own
    // reference next to this one, and that second reference is what forces the next write to copy.
    SharedMaterialData* held = m->AcquireSharedMaterialData();
    ASSERT_EQ(held, m->GetSharedDataForTests());
    EXPECT_EQ(held->GetRefCount(), 2);
    const Vector4f before = Raw(*m, "_Color");

    // A reader thread keeps checking the snapshot while the main thread
    // writes (run under ThreadSanitizer this checks the sharing itself).
    std::atomic<bool> stop{ false };
    // The reader only counts differences. The expectation on the count runs on the main thread
    // after the join.
    std::atomic<int> mismatches{ 0 };
    std::thread reader([&] {
        // Index and offset are looked up once, before the loop. They remain valid because the held
        // snapshot, including its sheet layout, must not change while the material is written.
        const int index = held->properties.FindPropertyIndex(color, kShaderPropertyVector);
        const uint32_t offset = ShaderPropertySheet::GetDescOffset(held->properties.GetDesc(index));
        while (!stop.load())
        {
            const Vector4f v = *held->properties.GetValueAt<Vector4f>(offset);
            if (std::memcmp(&v, &before, sizeof v) != 0)
                mismatches.fetch_add(1);
        }
    });
    // The first SetColor finds two references and moves the material to a copy. The copy has one
    // reference, so later writes can go straight into it. The last value written is 199/200 =
    // 0.995, which is checked below.
    for (int i = 0; i < 200; ++i)
        m->SetColor(color, ColorRGBAf(float(i) / 200.0f, 0, 0, 1));
    // The flag has to be set before the join, otherwise the reader would loop forever and the join
    // would not return.
    stop.store(true);
    reader.join();

    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_NE(m->GetSharedDataForTests(), held);
    EXPECT_EQ(held->GetRefCount(), 1) << "the material dropped its reference to the old data";
    EXPECT_TRUE(m->GetSharedDataForTests()->GetPerMaterialCB().empty()) << "the copy starts without buffer bytes";
    EXPECT_NEAR(m->GetColor(color).r, 199.0f / 200.0f, 1e-5f);
    // The material has already let go, so this drops the last reference, and held must not be used
    // after it.
    held->Release();
}

// A job may not compute anything on the material. The job-side call returns null while keyword
// hashes or constant bytes are out of date, and a main-thread acquisition is what makes it
// succeed.
TEST_F(MaterialTest, JobAcquisitionWaitsForHashesAndBuffer)
{
    Material* m = Make(MakeStandardShader());
    m->SetShaderKeywords("MATTEST_JOB");
    EXPECT_FALSE(m->CanAcquireSharedMaterialDataFromJob());
    EXPECT_EQ(m->AcquireSharedMaterialDataFromJob(), nullptr);
    // Acquired for its side effect: the hashes are brought up to date here and stay so after the
    // release, which lets the job call below succeed.
    SharedMaterialData* main = m->AcquireSharedMaterialData();
    main->Release();
    SharedMaterialData* job = m->AcquireSharedMaterialDataFromJob();
    ASSERT_NE(job, nullptr);
    job->Release();

    PerMaterialCBLayout layout;
    layout.size = 16;
    layout.members.push_back({ FastPropertyName("_Gloss"), 0, 0, 1, PerMaterialCBLayout::kFloat });
    m->SetPerMaterialCBLayout(&layout);
    EXPECT_EQ(m->AcquireSharedMaterialDataFromJob(), nullptr) << "the buffer is dirty";
    m->AcquireSharedMaterialData()->Release();
    job = m->AcquireSharedMaterialDataFromJob();
    ASSERT_NE(job, nullptr);
    job->Release();
    // One write to a property in the layout makes the packed bytes stale again, so the job path
    // goes back to returning null until the next main-thread acquisition.
    m->SetFloat(FastPropertyName("_Gloss"), 2.0f);
    EXPECT_EQ(m->AcquireSharedMaterialDataFromJob(), nullptr);
    // The layout is a local passed by address, and the material lives on until TearDown, so it is
    // detached before the local goes out of scope.
    m->SetPerMaterialCBLayout(nullptr);
}

TEST_F(MaterialTest, HalfPackingTable)
{
    struct Case { float value; uint16_t half; };
    // The expected values pin the rounding. Subnormals count in steps of 2^-24: 1e-5 is 167.8
    // steps and becomes 168 (0x00A8), while 2.0e-8 is 0.34 of a step and becomes 0. Next to 1.0
    // the step is 4/4096, so 3/4096 rounds up to 0x3C01. 65504 is the largest finite half, and
    // 65520, midway to 65536, already becomes infinity.
    const Case cases[] = {
        { 0.0f, 0x0000 }, { -0.0f, 0x8000 }, { 1.0f, 0x3C00 }, { -1.0f, 0xBC00 }, { 65504.0f, 0x7BFF },
        { 0.5f, 0x3800 }, { 1e-5f, 0x00A8 }, { 6.103515625e-05f, 0x0400 }, { 5.9604645e-08f, 0x0001 },
        { 2.0e-8f, 0x0000 }, { 1.0f + 3.0f / 4096.0f, 0x3C01 }, { 0.333333343f, 0x3555 },
        { 65520.0f, 0x7C00 }, { 131072.0f, 0x7C00 }, { -131072.0f, 0xFC00 }, { INFINITY, 0x7C00 },
    };
    const uint32_t count = uint32_t(sizeof(cases) / sizeof(cases[0]));
    Material* m = Make(MakeStandardShader());
    std::vector<float> values;
    for (const Case& c : cases)
        values.push_back(c.value);
    // The shader does not declare _Halves. The array sits in the runtime sheet, and the layout
    // member finds it there by name.
    m->SetFloatArray(FastPropertyName("_Halves"), values.data(), int(count));
    PerMaterialCBLayout layout;
    // Rounds up to a multiple of 16. Adding 14 is enough because 2 * count is even: 16 cases give
    // 32 + 14 = 46, masked to 32, and 17 would give 34 + 14 = 48.
    layout.size = int32_t(2 * count + 14) & ~15;
    layout.members.push_back({ FastPropertyName("_Halves"), 0, 0, int32_t(count), PerMaterialCBLayout::kHalf });
    m->SetPerMaterialCBLayout(&layout);
    // The halves are packed during this acquisition, so the buffer is inspected after it and
    // before the release.
    SharedMaterialData* data = m->AcquireSharedMaterialData();
    ASSERT_GE(data->GetPerMaterialCB().size(), 2u * count);
    for (uint32_t i = 0; i < count; ++i)
    {
        uint16_t packed;
        // Copying two bytes avoids reading a uint16_t through a pointer into a byte array.
        std::memcpy(&packed, data->GetPerMaterialCB().data() + 2 * i, 2);
        EXPECT_EQ(packed, cases[i].half) << cases[i].value;
    }
    data->Release();
    m->SetPerMaterialCBLayout(nullptr);
}

// Compares the whole 64-byte buffer, so bytes that no member fills are checked as well as the
// packed ones.
TEST_F(MaterialTest, PerMaterialBufferBytes)
{
    Shader* shader = MakeShader("Test/CB", [](SerializedShader& t) {
        AddProp(t, "_F", SerializedProperty::kFloat, 1.5f, 0, 0, 0);
        AddProp(t, "_V", SerializedProperty::kVector, -2.7f, 300.9f, -1.0f, 0.5f);
    });
    Material* m = Make(shader);
    const float arr[3] = { 1.0f, -0.0f, 70000.0f };
    m->SetFloatArray(FastPropertyName("_Arr"), arr, 3);
    PerMaterialCBLayout layout;
    layout.size = 64;
    // The numbers after the name are 0 for a float source or 1 for a vector, then the byte offset,
    // the component count and the type. Thus { _V, 1, 4, 4, kInt } writes four 4-byte values from
    // byte 4.
    layout.members.push_back({ FastPropertyName("_F"), 0, 0, 1, PerMaterialCBLayout::kFloat });
    layout.members.push_back({ FastPropertyName("_V"), 1, 4, 4, PerMaterialCBLayout::kInt });      // 4..19
    layout.members.push_back({ FastPropertyName("_V"), 1, 20, 4, PerMaterialCBLayout::kBool });    // 20..23
    layout.members.push_back({ FastPropertyName("_Arr"), 0, 24, 3, PerMaterialCBLayout::kHalf });  // 24..29
    layout.members.push_back({ FastPropertyName("_V"), 1, 32, 2, PerMaterialCBLayout::kShort });   // 32..35
    layout.members.push_back({ FastPropertyName("_Missing"), 0, 36, 1, PerMaterialCBLayout::kFloat });
    layout.members.push_back({ FastPropertyName("_V"), 1, 40, 4, 9 });                             // unknown type
    layout.members.push_back({ FastPropertyName("_V"), 1, 60, 4, PerMaterialCBLayout::kFloat });   // cut at the end
    m->SetPerMaterialCBLayout(&layout);
    SharedMaterialData* data = m->AcquireSharedMaterialData();
    // A reference into the shared data, so it is used before data is released.
    const dynamic_array<uint8_t, 16>& cb = data->GetPerMaterialCB();
    ASSERT_EQ(cb.size(), 64u);
    // Starting from zeros states the rule for the gaps: bytes 30..31 and 36..59 stay zero. That
    // range covers the missing property at 36 and the unknown type 9 at 40, neither of which
    // writes anything.
    uint8_t expected[64] = {};
    const float f = 1.5f;
    std::memcpy(expected + 0, &f, 4);
    // For kInt negative values become 0 and the rest are truncated: -2.7 gives 0, 300.9 gives 300,
    // -1 gives 0 and 0.5 gives 0.
    const uint32_t ints[4] = { 0, 300, 0, 0 };
    std::memcpy(expected + 4, ints, 16);
    // kBool stores the low byte of the truncated value, not 0 or 1. -2.7 becomes -2, stored as
    // 0xFE, 300 is 0x12C and leaves 0x2C, -1 is 0xFF, and 0.5 is 0.
    const uint8_t bools[4] = { 0xFE, 0x2C, 0xFF, 0x00 };
    std::memcpy(expected + 20, bools, 4);
    const uint16_t halves[3] = { 0x3C00, 0x8000, 0x7C00 };
    std::memcpy(expected + 24, halves, 6);
    // Unlike kInt, kShort keeps the sign: -2.7 is truncated to -2, which is 0xFFFE.
    const uint16_t shorts[2] = { 0xFFFE, 300 };
    std::memcpy(expected + 32, shorts, 4);
    // The member at 60 asks for four floats, but the buffer has room for one. The first component
    // is written and the other three are dropped.
    const float last = -2.7f;
    std::memcpy(expected + 60, &last, 4);
    EXPECT_EQ(std::memcmp(cb.data(), expected, 64), 0);
    data->Release();
    m->SetPerMaterialCBLayout(nullptr);
}

TEST_F(MaterialTest, StoredFormRoundTrip)
{
    Shader* shader = MakeStandardShader();
    Material* source = Make(shader);
    source->SetFloat(FastPropertyName("_Gloss"), 0.125f);
    source->SetColor(FastPropertyName("_Color"), ColorRGBAf(0.1f, 0.2f, 0.3f, 0.4f));
    source->SetTextureScaleAndOffset(FastPropertyName("_MainTex"), Vector2f(2, 3), Vector2f(0.5f, 0.25f));
    source->SetOverrideTag("RenderType", "Transparent");
    source->SetShaderKeywords("MATTEST_STORED");
    source->SetCustomRenderQueue(2500);

    StreamedBinaryWrite w(kNoTransferInstructionFlags);
    w.TransferRoot(*source);
    const std::vector<uint8_t> bytes(w.GetBuffer().begin(), w.GetBuffer().end());

    Material* read = Object::Produce<Material>(0, kMemBaseObject, kObjectCreationLoading);
    // Registered before the ASSERT below, so that TearDown destroys the object even when a failed
    // read ends the test early.
    m_Materials.push_back(read);
    StreamedBinaryRead r(bytes.data(), bytes.size(), kNoTransferInstructionFlags);
    r.TransferRoot(*read);
    ASSERT_FALSE(r.HasFailed());
    // Runs after the transfer, because the shared data and sheet checked below are built from the
    // saved fields that the transfer fills in.
    read->AwakeFromLoad(kDefaultAwakeFromLoad);

    EXPECT_EQ(read->GetShaderKeywords(), "MATTEST_STORED");
    EXPECT_EQ(read->GetCustomRenderQueue(), 2500);
    EXPECT_EQ(read->GetFloat(FastPropertyName("_Gloss")), 0.125f);
    EXPECT_NEAR(read->GetColor(FastPropertyName("_Color")).g, 0.2f, 1e-6f);
    EXPECT_EQ(read->GetSavedProperties().m_TexEnvs[FastPropertyName("_MainTex")].m_Scale.y, 3.0f);
    EXPECT_EQ(read->GetSharedDataForTests()->GetOverrideTag(shadertag::kRenderType), shadertag::GetShaderTagID("Transparent"));
    // The stored form carries the keyword string; this checks that the runtime keyword set was
    // worked out again from it.
    EXPECT_EQ(read->GetSharedDataForTests()->keywords, source->GetSharedDataForTests()->keywords);
    EXPECT_EQ(read->ComputeCRC(), source->ComputeCRC());
}

TEST_F(MaterialTest, ResetCachedDataRepointsMaterialsOfTheShader)
{
    Shader* gone = MakeStandardShader("Test/Gone");
    Shader* kept = MakeStandardShader("Test/Kept");
    Material* a = Make(gone);
    Material* b = Make(kept);
    // The extra reference makes the reset replace the material's data instead of editing it, so
    // both outcomes can be seen: the material points at the default shader and the snapshot still
    // at the old one.
    SharedMaterialData* held = a->AcquireSharedMaterialData();
    Material::ResetAllCachedMaterialData(gone);
    EXPECT_EQ(a->GetSharedDataForTests()->shader, Shader::GetDefaultOrNull());
    EXPECT_EQ(held->shader, gone) << "a job's snapshot is not changed";
    EXPECT_EQ(b->GetSharedDataForTests()->shader, kept);
    held->Release();
}

TEST_F(MaterialTest, InstantiatedMaterialIsMadeOncePerOwner)
{
    Material* shared = Make(MakeStandardShader());
    shared->SetName("Skin");
    shared->SetFloat(FastPropertyName("_Gloss"), 0.2f);
    shared->SetOverrideTag("RenderType", "Opaque");
    TestAsset* owner = Object::Produce<TestAsset>();
    Material* instance = nullptr;
    {
        ScopedLogCapture log;
        instance = Material::GetInstantiatedMaterial(shared, nullptr, *owner, true);
        EXPECT_TRUE(log.GetLines().empty());
    }
    ASSERT_NE(instance, nullptr);
    m_Materials.push_back(instance);
    EXPECT_NE(instance, shared);
    EXPECT_STREQ(instance->GetName(), "Skin (Instance)");
    EXPECT_EQ(instance->GetOwnerInstanceID(), owner->GetInstanceID());
    EXPECT_EQ(instance->GetFloat(FastPropertyName("_Gloss")), 0.2f);
    // Equal although the names differ ("Skin" and "Skin (Instance)"), so neither the name nor the
    // owner goes into the CRC.
    EXPECT_EQ(instance->ComputeCRC(), shared->ComputeCRC());
    // The instance has separate data from the start and does not wait for a first write to part
    // from the original.
    EXPECT_NE(instance->GetSharedDataForTests(), shared->GetSharedDataForTests());
    // An instance that already belongs to this owner is returned unchanged, so repeated calls do
    // not pile up copies.
    EXPECT_EQ(Material::GetInstantiatedMaterial(instance, nullptr, *owner, true), instance);
    instance->SetFloat(FastPropertyName("_Gloss"), 0.9f);
    EXPECT_EQ(shared->GetFloat(FastPropertyName("_Gloss")), 0.2f);
    // The owner is in neither of the fixture's lists, so the test destroys it here.
    DestroySingleObject(owner);
}

namespace
{
    // Materials with a recording device and the temporary buffer pool, so
    // per-material constant buffers are real device buffers.
    class MaterialBufferTest : public MaterialTest
    {
    protected:
        // The device is created before the buffer manager, and TearDown removes them in the
        // opposite order.
        void SetUp() override
        {
            MaterialTest::SetUp();
            RecordingGfxDeviceOptions options;
            options.threadable = false;
            m_Device = std::make_unique<ScopedRecordingGfxDevice>(options);
            RenderBufferManager::InitRenderBufferManager();
        }
        // Cleaning up the materials retires their buffers, Flush then empties the retired list,
        // and after that the pool is shut down. The device goes last because the buffers belong to
        // it.
        void TearDown() override
        {
            MaterialTest::TearDown();
            PerMaterialConstantBuffers::Flush();
            RenderBufferManager::CleanupRenderBufferManager();
            m_Device.reset();
        }

        // A shader whose per-material buffer holds _Gloss at 0 and _Color
        // at 16.
        Shader* MakeBatchedShader()
        {
            Shader* shader = MakeStandardShader("Test/Batched");
            // The layout sits on the shader, so materials made with it pick it up without a
            // SetPerMaterialCBLayout call. The size 32 covers _Gloss at 0..3 and _Color at 16..31.
            PerMaterialCBLayout& layout = shader->GetPerMaterialLayout();
            layout.size = 32;
            layout.members.push_back({ FastPropertyName("_Gloss"), 0, 0, 1, PerMaterialCBLayout::kFloat, 4 });
            layout.members.push_back({ FastPropertyName("_Color"), 1, 16, 4, PerMaterialCBLayout::kFloat, 16 });
            layout.textures.push_back({ FastPropertyName("_MainTex"), kTexDim2D });
            return shader;
        }

        // The cast holds because this fixture's buffers come from the recording device. Storage
        // shorter than four bytes gives -1, a value none of the tests write to _Gloss.
        static float GlossIn(GfxBuffer* buffer)
        {
            const std::vector<uint8_t>& bytes = static_cast<RecordingGfxBuffer*>(buffer)->GetStorage();
            float v = -1.0f;
            if (bytes.size() >= 4)
                std::memcpy(&v, bytes.data(), 4);
            return v;
        }

        // Held by pointer so that it can be created in SetUp and destroyed at a chosen point in
        // TearDown, after the buffer pool.
        std::unique_ptr<ScopedRecordingGfxDevice> m_Device;
    };
}

TEST_F(MaterialBufferTest, AcquisitionUploadsThePackedBytesIntoAPooledBuffer)
{
    Shader* shader = MakeBatchedShader();
    Material* m = Make(shader);
    m->SetFloat(FastPropertyName("_Gloss"), 0.25f);
    SharedMaterialData* data = m->AcquireSharedMaterialData();
    // The address is kept past the release to compare with the buffer of the second acquisition.
    // The material still holds the data, and with it the buffer.
    GfxBuffer* buffer = data->GetPerMaterialBuffer();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->GetBufferSize(), 32u);
    EXPECT_EQ(GlossIn(buffer), 0.25f);
    data->Release();

    // A later change is uploaded into the same buffer (the data is not
    // shared, so it was not copied).
    m->SetFloat(FastPropertyName("_Gloss"), 0.5f);
    data = m->AcquireSharedMaterialData();
    EXPECT_EQ(data->GetPerMaterialBuffer(), buffer);
    EXPECT_EQ(GlossIn(buffer), 0.5f);
    data->Release();
}

TEST_F(MaterialBufferTest, BufferGivenBackWhileAJobHoldsTheDataIsNotReusedBeforeTheFrameEnds)
{
    Shader* shader = MakeBatchedShader();
    Material* first = Make(shader);
    first->SetFloat(FastPropertyName("_Gloss"), 0.75f);
    SharedMaterialData* job = first->AcquireSharedMaterialData();
    GfxBuffer* jobBuffer = job->GetPerMaterialBuffer();
    ASSERT_NE(jobBuffer, nullptr);

    // The main thread changes the material while the job holds the data:
    // the material gets a copy with a buffer of its own.
    first->SetFloat(FastPropertyName("_Gloss"), 2.0f);
    SharedMaterialData* mine = first->AcquireSharedMaterialData();
    EXPECT_NE(mine, job);
    EXPECT_NE(mine->GetPerMaterialBuffer(), jobBuffer);
    mine->Release();
    EXPECT_EQ(GlossIn(jobBuffer), 0.75f) << "the job's buffer keeps what the job draws";

    // The job lets go within the frame: its buffer waits for the frame end.
    job->Release();
    // Dropping the last reference put the buffer on the retired list instead of handing it
    // straight back to the pool.
    EXPECT_EQ(PerMaterialConstantBuffers::GetRetiredCount(), 1u);
    Material* second = Make(shader);
    second->SetFloat(FastPropertyName("_Gloss"), 3.0f);
    SharedMaterialData* other = second->AcquireSharedMaterialData();
    EXPECT_NE(other->GetPerMaterialBuffer(), jobBuffer) << "reused while the frame that drew with it is open";
    EXPECT_EQ(GlossIn(jobBuffer), 0.75f);
    other->Release();

    // After the frame ends the pool hands it out again.
    PerMaterialConstantBuffers::EndFrame();
    EXPECT_EQ(PerMaterialConstantBuffers::GetRetiredCount(), 0u);
    // The first two materials still hold their own buffers, so the one freed by EndFrame is what
    // the pool has to offer, and its old 0.75 is overwritten with 4.
    Material* third = Make(shader);
    third->SetFloat(FastPropertyName("_Gloss"), 4.0f);
    SharedMaterialData* reused = third->AcquireSharedMaterialData();
    EXPECT_EQ(reused->GetPerMaterialBuffer(), jobBuffer);
    EXPECT_EQ(GlossIn(jobBuffer), 4.0f);
    reused->Release();
}

TEST_F(MaterialBufferTest, CleanupAndShaderResetRetireTheBuffer)
{
    Shader* shader = MakeBatchedShader();
    Material* m = Make(shader);
    // Acquiring creates the buffer. It stays with the material's data after the release.
    m->AcquireSharedMaterialData()->Release();
    ASSERT_NE(m->GetSharedDataForTests()->GetPerMaterialBuffer(), nullptr);
    Material::ResetAllCachedMaterialData(shader);
    EXPECT_EQ(m->GetSharedDataForTests()->GetPerMaterialBuffer(), nullptr);
    EXPECT_EQ(PerMaterialConstantBuffers::GetRetiredCount(), 1u);
    // The reset left the material on the default shader. Setting the shader again brings back the
    // layout, without which no new buffer would be made.
    m->SetShader(shader);
    m->AcquireSharedMaterialData()->Release();
    ASSERT_NE(m->GetSharedDataForTests()->GetPerMaterialBuffer(), nullptr);
    m->MainThreadCleanup();
    // Two, because no frame has ended since the reset: the buffer retired then is still waiting
    // when the cleanup adds the second.
    EXPECT_EQ(PerMaterialConstantBuffers::GetRetiredCount(), 2u);
    PerMaterialConstantBuffers::EndFrame();
    EXPECT_EQ(PerMaterialConstantBuffers::GetRetiredCount(), 0u);
}

TEST_F(MaterialBufferTest, TextureListFollowsTheLayoutSlots)
{
    Shader* shader = MakeBatchedShader();
    Material* m = Make(shader);
    SharedMaterialData* data = m->AcquireSharedMaterialData();
    // No texture bound and no built-in textures yet: slot 0 is empty.
    EXPECT_EQ(data->textureIDs[0], TextureID());
    data->Release();
    // Writing to the sheet directly goes round the material's setters, so the material does not
    // learn that its texture list is out of date. The keyword change below is what triggers the
    // rebuild. The earlier data was released first, so no snapshot is altered by this write.
    ShaderPropertySheet& sheet = const_cast<ShaderPropertySheet&>(m->GetProperties());
    sheet.SetTextureWithNoAuxiliaryProperties(FastPropertyName("_MainTex"), TextureID(77), kTexDim2D, 0);
    m->SetShaderKeywords("MATTEST_TEXLIST");  // marks the texture list dirty
    SharedMaterialData* later = m->AcquireSharedMaterialData();
    EXPECT_EQ(later->textureIDs[0], TextureID(77));
    // The layout names one texture, so the slot after it holds the empty ID.
    EXPECT_EQ(later->textureIDs[1], TextureID());
    later->Release();
}

TEST_F(MaterialTest, DefaultMaterialsAreMadeOnceHiddenAndRemadeWhenDestroyed)
{
    // No shader "Standard" is registered: the default shader stands in.
    Material* diffuse = Material::GetDefaultDiffuseMaterial();
    ASSERT_NE(diffuse, nullptr);
    EXPECT_EQ(diffuse, Material::GetDefaultDiffuseMaterial());
    EXPECT_EQ(uint32_t(diffuse->GetHideFlags()), 61u);
    EXPECT_EQ(diffuse->GetShader(), Shader::GetDefaultOrNull());
    EXPECT_EQ(Material::GetDefaultMaterial(), diffuse);
    Material* pipeline = Make(MakeStandardShader());
    // A material passed in by the caller takes precedence over the built-in diffuse one.
    EXPECT_EQ(Material::GetDefaultMaterial(pipeline), pipeline);
    Material* stencil = Material::GetStencilWriteMaterial();
    ASSERT_NE(stencil, nullptr);
    EXPECT_NE(stencil, diffuse);

    // The ID is copied out first because diffuse dangles after the destruction. IDs are compared
    // instead of pointers, since a new object may be given the old address.
    const int32_t first = diffuse->GetInstanceID();
    diffuse->MainThreadCleanup();
    DestroySingleObject(diffuse);
    Material* again = Material::GetDefaultDiffuseMaterial();
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again->GetInstanceID(), first) << "a destroyed default is made again, never handed out dangling";
    // The built-in materials did not come from Make, so they are destroyed here, ahead of the
    // default shader they use. The pipeline material is left to TearDown.
    for (Material* m : { again, stencil })
    {
        m->MainThreadCleanup();
        DestroySingleObject(m);
    }
}
} // namespace MaterialTestsFile
