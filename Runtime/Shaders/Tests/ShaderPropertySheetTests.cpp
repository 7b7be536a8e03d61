/*
 * Builds small property sheets through their setters and checks what is stored: values, grouping
 * by type, colour conversion, the flat byte form and the queue of the dynamic sheet. Most tests
 * run through a fixture that saves the global colour space and constant-buffer capabilities,
 * starts in gamma space and puts both back afterwards. Its static helpers look a value up by name
 * and type and copy it out of the sheet's value buffer, so assertions see the stored bytes and not
 * a converted result. One helper walks a whole sheet and checks its structure; tests call it after
 * operations that insert, copy, queue or load properties. Where a sheet borrows a flat byte
 * buffer, that buffer has to outlive the sheet.
 */
#include "Runtime/Shaders/ShaderPropertySheet.h"

#include "Runtime/Shaders/ActiveColorSpace.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace ShaderPropertySheetTestsFile
{

using ZezadoDad::FastPropertyName;
using ZezadoDad::FastTexturePropertyName;

namespace
{
    FastPropertyName N(const char* name) { return FastPropertyName(name); }

    // Restores the colour space and the constant-buffer capabilities each
    // test may change.
    class ShaderPropertySheetTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Both globals are read before anything is changed, since TearDown writes these copies
            // back for the next test.
            m_ColorSpace = GetActiveColorSpace();
            m_Caps = GetShaderConstantBufferCaps();
            // In gamma space values are stored as given, so tests can compare exact numbers; those
            // about conversion switch to linear themselves.
            SetActiveColorSpace(kGammaColorSpace);
        }
        void TearDown() override
        {
            SetActiveColorSpace(m_ColorSpace);
            SetShaderConstantBufferCaps(m_Caps);
        }

        // A missing property records a failure and yields a zero vector, so the test goes on and
        // reports its remaining checks. The value is copied by bytes because offsets are kept to
        // multiples of 4, which promises no stricter alignment.
        static Vector4f StoredVector(const ShaderPropertySheet& sheet, const char* name)
        {
            const int offset = sheet.FindPropertyOffset(N(name), kShaderPropertyVector);
            EXPECT_GE(offset, 0) << name;
            Vector4f v(0, 0, 0, 0);
            if (offset >= 0)
                std::memcpy(&v, sheet.GetValueAt<Vector4f>(uint32_t(offset)), sizeof(v));
            return v;
        }
        static float StoredFloat(const ShaderPropertySheet& sheet, const char* name)
        {
            const int offset = sheet.FindPropertyOffset(N(name), kShaderPropertyFloat);
            EXPECT_GE(offset, 0) << name;
            // NAN compares unequal to everything, so a missing float also fails the comparison the
            // caller makes with the result.
            return offset >= 0 ? *sheet.GetValueAt<float>(uint32_t(offset)) : NAN;
        }
        // Returns a copy of the record as it is now. Later writes to the sheet do not show in it,
        // so tests fetch it again after a change.
        static ShaderPropertySheet::TextureProperty Record(const ShaderPropertySheet& sheet, const char* name)
        {
            ShaderPropertySheet::TextureProperty record{};
            const int offset = sheet.FindPropertyOffset(N(name), kShaderPropertyTexture);
            EXPECT_GE(offset, 0) << name;
            if (offset >= 0)
                std::memcpy(&record, sheet.GetValueAt<ShaderPropertySheet::TextureProperty>(uint32_t(offset)), sizeof(record));
            return record;
        }
        // The vector an auxiliary index of a texture record points at.
        static Vector4f AuxVector(const ShaderPropertySheet& sheet, int32_t relativeIndex)
        {
            Vector4f v(0, 0, 0, 0);
            // Auxiliary indices count from the start of the vector group, not from the start of
            // the sheet. With two floats in front, relative index 1 is sheet index 3; adding a
            // float moves the group but leaves the stored 1 correct.
            const int index = sheet.GetTypeBegin(kShaderPropertyVector) + relativeIndex;
            EXPECT_LT(index, sheet.GetTypeEnd(kShaderPropertyVector));
            std::memcpy(&v, sheet.GetValueAt<Vector4f>(ShaderPropertySheet::GetDescOffset(sheet.GetDesc(index))), sizeof(v));
            return v;
        }

        // What every sheet must hold after any sequence of operations.
        static void ExpectInvariants(const ShaderPropertySheet& sheet)
        {
            // A failed ASSERT returns from this helper, not from the calling test. A caller that
            // loops has to ask HasFatalFailure() itself if it wants to stop.
            ASSERT_EQ(0, sheet.GetTypeBegin(0));
            std::vector<std::pair<uint32_t, uint32_t> > ranges;
            for (int t = 0; t < kShaderPropertyTypeCount; ++t)
            {
                ASSERT_LE(sheet.GetTypeBegin(t), sheet.GetTypeEnd(t));
                // The set starts afresh for each type: a name may appear once as a float and once
                // as a vector, but not twice within one type.
                std::set<int32_t> names;
                for (int i = sheet.GetTypeBegin(t); i < sheet.GetTypeEnd(t); ++i)
                {
                    EXPECT_TRUE(names.insert(sheet.GetName(i).index).second) << "name twice in type " << t;
                    const uint32_t desc = sheet.GetDesc(i);
                    const uint32_t offset = ShaderPropertySheet::GetDescOffset(desc);
                    // A descriptor packs the value's offset and its element count. A vector array
                    // of 64 elements thus covers 64 * 16 = 1024 bytes from its offset.
                    const uint32_t bytes = ShaderPropertySheet::GetElementSize(t) * ShaderPropertySheet::GetDescArraySize(desc);
                    EXPECT_EQ(0u, offset % 4);
                    // An array size of 0 would give an empty range that owns no bytes, so a
                    // property has at least one element.
                    EXPECT_GT(bytes, 0u);
                    // The end may equal the buffer size, which is the case for a value that closes
                    // the buffer.
                    EXPECT_LE(offset + bytes, sheet.GetValueSize());
                    ranges.emplace_back(offset, offset + bytes);
                    if (t == kShaderPropertyTexture)
                    {
                        ShaderPropertySheet::TextureProperty record;
                        std::memcpy(&record, sheet.GetValueAt<ShaderPropertySheet::TextureProperty>(offset), sizeof(record));
                        const int vectors = sheet.GetTypeEnd(1) - sheet.GetTypeBegin(1);
                        for (int32_t aux : { record.scaleOffsetIndex, record.texelSizeIndex, record.hdrDecodeIndex })
                        {
                            // -1 means the texture has no such vector, as after
                            // SetTextureWithNoAuxiliaryProperties on a new name. Other values must
                            // fall inside the vector group, which is type 1.
                            EXPECT_TRUE(aux == -1 || (aux >= 0 && aux < vectors));
                            if (aux >= 0 && aux < vectors)
                            {
                                // A vector reached from a texture carries the auxiliary mark in
                                // its descriptor, which sets it apart from a plain vector
                                // property.
                                EXPECT_TRUE(ShaderPropertySheet::IsTextureAux(sheet.GetDesc(sheet.GetTypeBegin(1) + aux)));
                            }
                        }
                    }
                }
            }
            // The last group ends at the property count, so no property lies behind the groups
            // where a search by type would miss it.
            ASSERT_EQ(sheet.GetPropertyCount(), sheet.GetTypeEnd(kShaderPropertyTypeCount - 1));
            // No two values share bytes.
            std::sort(ranges.begin(), ranges.end());
            // After sorting by offset it is enough to compare neighbours. Gaps are allowed,
            // overlaps are not, and starting at 1 makes empty and single-value sheets pass without
            // a special case.
            for (size_t i = 1; i < ranges.size(); ++i)
                EXPECT_LE(ranges[i - 1].second, ranges[i].first);
        }

        int m_ColorSpace = kUninitializedColorSpace;
        ShaderConstantBufferCaps m_Caps;
    };

    // Owns the one reference that Create returns and gives it back when the test ends, also when
    // an ASSERT leaves the test early. Pass it by reference: a copied holder would release the
    // same reference a second time.
    struct SheetHolder
    {
        ShaderPropertySheet* sheet = ShaderPropertySheet::Create(kMemShader);
        ~SheetHolder()
        {
            if (sheet != nullptr)
                sheet->Release();
        }
        ShaderPropertySheet* operator->() { return sheet; }
        ShaderPropertySheet& operator*() { return *sheet; }
    };

    // Returns the flat form in a buffer of exactly GetSerializeSize() bytes. The four extra bytes
    // exist just while writing; the resize shrinks the vector, so the data stays where it was
    // written.
    std::vector<uint8_t> Flatten(const ShaderPropertySheet& sheet)
    {
        std::vector<uint8_t> bytes(sheet.GetSerializeSize() + 4);
        sheet.SerializeTo(bytes.data());
        bytes.resize(sheet.GetSerializeSize());
        return bytes;
    }
}

TEST_F(ShaderPropertySheetTest, EmptySheetFindsNothingAndFlattensTo36Bytes)
{
    SheetHolder sheet;
    // A failed lookup gives -1 from both the offset and the index search. 0 cannot serve as the
    // miss value because it is a valid offset and a valid index.
    EXPECT_EQ(-1, sheet->FindPropertyOffset(N("_Color"), kShaderPropertyVector));
    EXPECT_EQ(-1, sheet->FindPropertyIndex(N(""), kShaderPropertyFloat));
    EXPECT_FALSE(sheet->HasProperty(N("_Color")));
    sheet->ComputeHash();
    // With no properties both hashes are 0, even after ComputeHash has run.
    EXPECT_EQ(0u, sheet->GetHash());
    EXPECT_EQ(0u, sheet->GetLayoutHash());
    // The fixed part is 28 bytes of type starts and property count in front and 8 bytes at the
    // end. Names, descriptors and values add nothing here.
    EXPECT_EQ(36u, sheet->GetSerializeSize());
    std::vector<uint8_t> bytes = Flatten(*sheet);
    // The sheet reads from bytes without copying, so bytes is declared first and is therefore
    // destroyed last.
    ShaderPropertySheet external(kMemShader);
    ASSERT_TRUE(external.SerializeFromExternal(bytes.data(), bytes.size()));
    EXPECT_EQ(0, external.GetPropertyCount());
}

TEST_F(ShaderPropertySheetTest, PropertiesStayGroupedByTypeAndTexturesKeepTheirAuxiliaries)
{
    SheetHolder sheet;
    sheet->SetVector(N("_Color"), Vector4f(1, 0, 0, 1), 0);
    const FastTexturePropertyName tex(N("_MainTex"));
    // Setting scale and offset on a new texture creates its record and three vectors: scale and
    // offset as given, texel size and HDR decode with defaults.
    sheet->SetTextureScaleAndOffset(tex, Vector4f(2, 3, 0.5f, 0.25f));
    sheet->SetMatrix(N("_Matrix"), Matrix4x4f().SetIdentity(), 0);
    sheet->SetComputeBuffer(N("_Buffer"), 77, 0);
    // Inserting floats before everything moves every later index up...
    sheet->SetFloat(N("_Glossiness"), 0.5f, 0);
    sheet->SetFloat(N("_Metallic"), 0.25f, 0);
    sheet->SetVector(N("_Tint"), Vector4f(0, 1, 0, 1), 0);
    ExpectInvariants(*sheet);
    // Two floats fill indices 0 and 1, so the vector group now starts at 2, although _Color was
    // the first property added.
    EXPECT_EQ(2, sheet->GetTypeEnd(kShaderPropertyFloat));
    EXPECT_EQ(sheet->GetTypeBegin(kShaderPropertyVector) + 0, sheet->FindPropertyIndex(N("_Color"), kShaderPropertyVector));
    // A new property goes to the end of its group, so _Tint comes after _Color and the three
    // texture vectors, and the earlier ones keep their relative places.
    EXPECT_EQ(sheet->GetTypeEnd(kShaderPropertyVector) - 1, sheet->FindPropertyIndex(N("_Tint"), kShaderPropertyVector));
    // ...and the texture still reaches its vectors through the stored indices.
    const ShaderPropertySheet::TextureProperty record = Record(*sheet, "_MainTex");
    EXPECT_EQ(Vector4f(2, 3, 0.5f, 0.25f), AuxVector(*sheet, record.scaleOffsetIndex));
    EXPECT_EQ(Vector4f(1, 1, 1, 1), AuxVector(*sheet, record.texelSizeIndex));
    EXPECT_EQ(Vector4f(1, 1, 0, 0), AuxVector(*sheet, record.hdrDecodeIndex));
    // Without explicit auxiliary names the vectors are named after the texture with the suffixes
    // _ST, _TexelSize and _HDR.
    EXPECT_EQ(N("_MainTex_ST"), sheet->GetName(sheet->GetTypeBegin(1) + record.scaleOffsetIndex));
    EXPECT_EQ(N("_MainTex_TexelSize"), sheet->GetName(sheet->GetTypeBegin(1) + record.texelSizeIndex));
    EXPECT_EQ(N("_MainTex_HDR"), sheet->GetName(sheet->GetTypeBegin(1) + record.hdrDecodeIndex));
    EXPECT_EQ(1, record.texEnv.m_RequiredTexDim);
    // No default texture was declared for this record, so the name holds -1, the index that reads
    // back as "<noninit>".
    EXPECT_EQ(-1, record.texEnv.m_DefaultTextureName.index);
    // A name may exist under several types; HasProperty sees any.
    sheet->SetFloat(N("_Color"), 3.0f, 0);
    // The float _Color stands beside the vector of the same name, since a lookup matches name and
    // type together.
    EXPECT_GE(sheet->FindPropertyIndex(N("_Color"), kShaderPropertyFloat), 0);
    EXPECT_TRUE(sheet->HasProperty(N("_Buffer")));
    ExpectInvariants(*sheet);
}

TEST_F(ShaderPropertySheetTest, RandomOperationSequencesKeepTheInvariants)
{
    // A fixed seed lets a failing run be repeated with the same build.
    std::mt19937 rng(12345);
    SheetHolder sheet;
    const char* names[] = { "_A", "_B", "_C", "_D", "_E", "_F", "_G", "_H" };
    for (int step = 0; step < 400; ++step)
    {
        // Eight names shared by seven operations make collisions frequent: the same name gets
        // overwritten, and also turns up under several types.
        const FastPropertyName name = N(names[rng() % 8]);
        switch (rng() % 7)
        {
            case 0: sheet->SetFloat(name, float(step), 0); break;
            case 1: sheet->SetVector(name, Vector4f(float(step), 0, 0, 1), (rng() % 2) ? ShaderPropertySheet::kSetGammaColor : 0); break;
            case 2: sheet->SetMatrix(name, Matrix4x4f().SetIdentity(), 0); break;
            case 3: sheet->SetTextureScaleAndOffset(FastTexturePropertyName(name), Vector4f(1, 1, 0, 0)); break;
            // Picks float, vector or matrix with 1 to 5 elements. A name that already exists may
            // so be asked to hold more or fewer elements than it was created with.
            case 4: sheet->SetArrayProperty(name, int(rng() % 3), nullptr, 1 + rng() % 5); break;
            case 5: sheet->SetComputeBuffer(name, uint32_t(step), 0); break;
            case 6: sheet->SetTextureWithNoAuxiliaryProperties(name, TextureID(uint32_t(step)), kTexDim2D, 0); break;
        }
        ExpectInvariants(*sheet);
        // The helper's ASSERT left the helper alone. Stopping here keeps one broken step from
        // repeating its failure for the rest of the 400.
        if (HasFatalFailure())
            return;
    }
}

TEST_F(ShaderPropertySheetTest, GammaColoursAreStoredLinearOnlyInLinearSpace)
{
    SheetHolder sheet;
    SetActiveColorSpace(kLinearColorSpace);
    sheet->SetVector(N("_Color"), Vector4f(0.5f, 1.0f, 2.0f, 0.5f), ShaderPropertySheet::kSetGammaColor);
    // Reads the raw stored value: gamma 0.5 becomes about 0.214, while the getter further down
    // turns it back into 0.5.
    const Vector4f stored = StoredVector(*sheet, "_Color");
    EXPECT_NEAR(std::pow((0.5f + 0.055f) / 1.055f, 2.4f), stored.x, 1e-6f);
    EXPECT_EQ(1.0f, stored.y);                       // 1 maps to exactly 1
    EXPECT_NEAR(std::pow(2.0f, 2.2f), stored.z, 1e-5f);  // above 1: power 2.2
    EXPECT_EQ(0.5f, stored.w);                       // alpha untouched
    // The sRGB getter undoes the conversion for marked properties in linear space, so callers get
    // back the colour they set, within rounding.
    const Vector4f back = sheet->GetVectorValueInsRGBSpace(sheet->FindPropertyIndex(N("_Color"), kShaderPropertyVector));
    EXPECT_NEAR(0.5f, back.x, 1e-5f);
    EXPECT_EQ(1.0f, back.y);
    EXPECT_NEAR(2.0f, back.z, 1e-4f);
    EXPECT_EQ(0.5f, back.w);

    // The mark stays: a later write without the flag is still converted.
    sheet->SetVector(N("_Color"), Vector4f(0.02f, 0, 0, 1), 0);
    // Inputs up to 0.04045 use the straight piece of the curve: 0.02 / 12.92 is about 0.00155. The
    // flag passed here is 0, so the conversion comes from the mark set earlier.
    EXPECT_NEAR(0.02f / 12.92f, StoredVector(*sheet, "_Color").x, 1e-7f);
    sheet->SetFloat(N("_Gray"), 0.5f, ShaderPropertySheet::kSetGammaColor);
    EXPECT_NEAR(0.5f, sheet->GetFloatValueInsRGBSpace(sheet->FindPropertyIndex(N("_Gray"), kShaderPropertyFloat)), 1e-5f);
    // The round trip above would also succeed if neither direction converted. The stored value of
    // about 0.214 shows that the conversion took place.
    EXPECT_LT(StoredFloat(*sheet, "_Gray"), 0.25f);
    sheet->SetFloat(N("_Gray"), 0.5f, 0);  // still a colour
    EXPECT_NEAR(GammaToLinearSpace(0.5f), StoredFloat(*sheet, "_Gray"), 1e-7f);

    // In gamma space nothing is converted.
    SetActiveColorSpace(kGammaColorSpace);
    sheet->SetVector(N("_Color"), Vector4f(0.5f, 0.5f, 0.5f, 0.5f), 0);
    EXPECT_EQ(Vector4f(0.5f, 0.5f, 0.5f, 0.5f), StoredVector(*sheet, "_Color"));
    // The getter follows the active colour space too: the property is still marked, but in gamma
    // space it comes back as stored.
    EXPECT_EQ(0.5f, sheet->GetVectorValueInsRGBSpace(sheet->FindPropertyIndex(N("_Color"), kShaderPropertyVector)).x);
}

TEST(ShaderColorConversionTest, PiecesOfTheCurvesMeetTheirEnds)
{
    EXPECT_EQ(1.0f, GammaToLinearSpace(1.0f));
    EXPECT_EQ(1.0f, LinearToGammaSpace(1.0f));
    // Negative input is clamped to 0 and never reaches a power, which would give NaN for a
    // negative base.
    EXPECT_EQ(0.0f, LinearToGammaSpace(-2.0f));
    // 0.04045 is the upper end of the straight piece and maps to about 0.00313. The next line
    // checks the straight piece of the opposite curve, where 0.003 becomes about 0.0388.
    EXPECT_FLOAT_EQ(0.04045f / 12.92f, GammaToLinearSpace(0.04045f));
    EXPECT_FLOAT_EQ(12.92f * 0.003f, LinearToGammaSpace(0.003f));
    // Above 1 the curve is a plain power with exponent 1 / 2.2, so 3 becomes about 1.65 and is not
    // cut to 1.
    EXPECT_NEAR(std::pow(3.0f, 0.45454547f), LinearToGammaSpace(3.0f), 1e-6f);
    // 1/64 is exact in binary, so the sum reaches 1.0 without drift and the loop tests 65 values,
    // both ends included.
    for (float v = 0.0f; v <= 1.0f; v += 1.0f / 64)
        EXPECT_NEAR(v, LinearToGammaSpace(GammaToLinearSpace(v)), 2e-4f) << v;
}

TEST_F(ShaderPropertySheetTest, IndexedVectorWritesOneComponent)
{
    SheetHolder sheet;
    // _V does not exist yet, so the default supplies the vector and component 2 is then replaced:
    // (1, 2, 3, 4) becomes (1, 2, 7, 4).
    sheet->SetVectorIndexed(N("_V"), 2, 7.0f, Vector4f(1, 2, 3, 4), 0);
    EXPECT_EQ(Vector4f(1, 2, 7, 4), StoredVector(*sheet, "_V"));
    // Now that _V exists the default is ignored. Were it used, the other components would turn to
    // 0.
    sheet->SetVectorIndexed(N("_V"), 0, 9.0f, Vector4f(0, 0, 0, 0), 0);
    EXPECT_EQ(Vector4f(9, 2, 7, 4), StoredVector(*sheet, "_V"));
    sheet->SetVectorIndexed(N("_V"), 4, 9.0f, Vector4f(0, 0, 0, 0), 0);  // no component 4
    EXPECT_EQ(Vector4f(9, 2, 7, 4), StoredVector(*sheet, "_V"));
    SetActiveColorSpace(kLinearColorSpace);
    sheet->SetVectorIndexed(N("_C"), 3, 0.5f, Vector4f(0.5f, 0.5f, 0.5f, 1), ShaderPropertySheet::kSetGammaColor);
    EXPECT_EQ(Vector4f(0.5f, 0.5f, 0.5f, 0.5f), StoredVector(*sheet, "_C"));  // alpha: default not converted either
    sheet->SetVectorIndexed(N("_C"), 0, 1.0f, Vector4f(0, 0, 0, 0), 0);     // marked: converted (1 stays 1)
    EXPECT_EQ(1.0f, StoredVector(*sheet, "_C").x);
}

TEST_F(ShaderPropertySheetTest, ArraysAreCappedByTheirFirstSizeAndAtTheLimit)
{
    SheetHolder sheet;
    std::vector<float> values(2000);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = float(i);
    {
        ScopedLogCapture log;
        const int index = sheet->SetArrayProperty(N("_Big"), kShaderPropertyFloat, values.data(), 2000);
        ASSERT_GE(index, 0);
        // 2000 elements are cut to 1023, and the index of the property is still returned. The last
        // element kept is number 1022, whose value is also 1022.
        EXPECT_EQ(1023u, ShaderPropertySheet::GetDescArraySize(sheet->GetDesc(index)));
        EXPECT_TRUE(log.Contains("Property (_Big) exceeds maximum allowed array size (2000). Cap to (1023)."));
        EXPECT_EQ(1022.0f, sheet->GetValueAt<float>(ShaderPropertySheet::GetDescOffset(sheet->GetDesc(index)))[1022]);
    }
    {
        const float first[3] = { 1, 2, 3 };
        sheet->SetArrayProperty(N("_Small"), kShaderPropertyFloat, first, 3);
        // Capturing starts after the first write, so the message can come only from the second
        // one.
        ScopedLogCapture log;
        // The first size of 3 is kept because the value's room in the buffer was fixed then. Of
        // the five values 10 to 14, just 10, 11 and 12 are stored.
        const int index = sheet->SetArrayProperty(N("_Small"), kShaderPropertyFloat, values.data() + 10, 5);
        EXPECT_TRUE(log.Contains("Property (_Small) exceeds previous array size (5 vs 3). Cap to previous size."));
        const float* stored = sheet->GetValueAt<float>(ShaderPropertySheet::GetDescOffset(sheet->GetDesc(index)));
        EXPECT_EQ(10.0f, stored[0]);
        EXPECT_EQ(12.0f, stored[2]);
        EXPECT_EQ(3u, ShaderPropertySheet::GetDescArraySize(sheet->GetDesc(index)));
    }
    // Null data creates the array filled with zeros; the tests use this to take up room without
    // preparing values.
    const int zeroed = sheet->SetArrayProperty(N("_Zero"), kShaderPropertyVector, nullptr, 2);
    const Vector4f* vectors = sheet->GetValueAt<Vector4f>(ShaderPropertySheet::GetDescOffset(sheet->GetDesc(zeroed)));
    EXPECT_EQ(Vector4f(0, 0, 0, 0), vectors[1]);
    // A count of 0 adds nothing and returns -1, in keeping with the rule that a stored property
    // has at least one element.
    EXPECT_EQ(-1, sheet->SetArrayProperty(N("_None"), kShaderPropertyFloat, values.data(), 0));
    EXPECT_FALSE(sheet->HasProperty(N("_None")));
    // Starting from 99 shows that the call itself writes 0 to the count when the name is not
    // found.
    uint32_t count = 99;
    EXPECT_EQ(nullptr, sheet->GetMatrixArrayFromScript(N("_NoMatrix"), count));
    EXPECT_EQ(0u, count);
    sheet->SetArrayProperty(N("_Mats"), kShaderPropertyMatrix, nullptr, 4);
    EXPECT_NE(nullptr, sheet->GetMatrixArrayFromScript(N("_Mats"), count));
    EXPECT_EQ(4u, count);
    ExpectInvariants(*sheet);
}

TEST_F(ShaderPropertySheetTest, ValuesThatWouldPassTheOffsetFieldAreRefusedNotAliased)
{
    SheetHolder sheet;
    // 16 matrix arrays of 1023 elements: 1,047,552 bytes, 1024 short of 1 MiB.
    for (int i = 0; i < 16; ++i)
    {
        const std::string name = "_Block" + std::to_string(i);
        // ASSERT, because the exact byte counts below hold only if all 16 arrays went in.
        ASSERT_GE(sheet->SetArrayProperty(N(name.c_str()), kShaderPropertyMatrix, nullptr, 1023), 0);
    }
    ASSERT_EQ(ShaderPropertySheet::kMaxValueBytes - 1024, sheet->GetValueSize());
    // 16 vectors fill it exactly; the last value's offset is the field's top.
    const int last = sheet->SetArrayProperty(N("_Tail"), kShaderPropertyVector, nullptr, 64);
    ASSERT_GE(last, 0);
    EXPECT_EQ(ShaderPropertySheet::kMaxValueBytes, sheet->GetValueSize());
    sheet->SetVector(N("_Before"), Vector4f(5, 6, 7, 8), 0);  // also refused: no byte left
    ScopedLogCapture log;
    sheet->SetFloat(N("_Overflow"), 42.0f, 0);
    EXPECT_TRUE(log.Contains("Shader property '_Overflow' is not added"));
    EXPECT_FALSE(sheet->HasProperty(N("_Overflow")));
    EXPECT_FALSE(sheet->HasProperty(N("_Before")));
    // A refused property leaves the buffer size as it was, so no room is taken for a value without
    // an owner.
    EXPECT_EQ(ShaderPropertySheet::kMaxValueBytes, sheet->GetValueSize());
    // Nothing wrapped onto the first value.
    const Matrix4x4f* first = sheet->GetValueAt<Matrix4x4f>(0);
    // Offset 1,048,576 needs 21 bits; cut to the 20 of the offset field it would be 0. The 42
    // would then have landed on this matrix, which was created with zeros.
    EXPECT_EQ(0.0f, first->m_Data[0]);
    // Functions that create a property report a refusal as -1, so callers have to check the index
    // before they use it.
    EXPECT_EQ(-1, sheet->GetOrCreateTextureProperty(FastTexturePropertyName(N("_Late"))));
    EXPECT_EQ(-1, sheet->AddNewPropertyUninitialized(N("_Arr"), kShaderPropertyFloat, 1024));
    EXPECT_EQ(-1, sheet->AddNewPropertyUninitialized(N("_Bad"), 9, 1));
    ExpectInvariants(*sheet);
}

TEST_F(ShaderPropertySheetTest, ScaleAndOffsetSnapOnlyWhenBothComponentsAreNear)
{
    SheetHolder sheet;
    const FastTexturePropertyName tex(N("_Tex"));
    // Scale (x, y) and offset (z, w) are judged as pairs, and a pair snaps to 1 or 0 only as a
    // whole. In the second case x is within 0.0000005 of 1 but y is 2, so x keeps its small
    // deviation.
    struct Case
    {
        Vector4f given;
        Vector4f stored;
    };
    const Case cases[] = {
        { Vector4f(1.0000005f, 0.9999995f, 0.0000005f, -0.0000005f), Vector4f(1, 1, 0, 0) },
        { Vector4f(1.0000005f, 2.0f, 0.0000005f, 0.5f), Vector4f(1.0000005f, 2.0f, 0.0000005f, 0.5f) },
        { Vector4f(3, 4, 5, 6), Vector4f(3, 4, 5, 6) },
    };
    for (const Case& c : cases)
    {
        // The name stays the same, so the first case creates the texture and the later ones
        // overwrite its vector.
        sheet->SetTextureScaleAndOffset(tex, c.given);
        EXPECT_EQ(c.stored, StoredVector(*sheet, "_Tex_ST"));
    }
    // Explicit auxiliary names are used instead of the suffixed ones.
    FastTexturePropertyName named(N("_Other"));
    named.scaleOffsetName = N("_OtherScaleOffset");
    sheet->SetTextureScaleAndOffset(named, Vector4f(2, 2, 1, 1));
    EXPECT_EQ(Vector4f(2, 2, 1, 1), StoredVector(*sheet, "_OtherScaleOffset"));
    EXPECT_FALSE(sheet->HasProperty(N("_Other_ST")));
}

TEST_F(ShaderPropertySheetTest, TexturesWithoutIDGetDefaultSizeAndDestroyedTexturesAreCleared)
{
    SheetHolder sheet;
    const FastTexturePropertyName a(N("_A")), b(N("_B"));
    sheet->SetTextureWithExplicitSize(a, TextureID(17), 256, 128, 1.0f / 256, 1.0f / 128);
    // Texel size is stored as 1/width, 1/height, width, height.
    EXPECT_EQ(Vector4f(1.0f / 256, 1.0f / 128, 256, 128), StoredVector(*sheet, "_A_TexelSize"));
    EXPECT_EQ(2, Record(*sheet, "_A").texEnv.m_TexDim);
    // An ID that is not valid makes the setter ignore the given size: the 256, 128 and 0.5 are
    // dropped and the vector is all ones.
    sheet->SetTextureWithExplicitSize(b, TextureID(), 256, 128, 0.5f, 0.5f);
    EXPECT_EQ(Vector4f(1, 1, 1, 1), StoredVector(*sheet, "_B_TexelSize"));
    EXPECT_EQ(Vector4f(1, 1, 0, 0), StoredVector(*sheet, "_B_HDR"));
    EXPECT_FALSE(Record(*sheet, "_B").texEnv.m_TextureID.IsValid());
    EXPECT_EQ(0, Record(*sheet, "_B").texEnv.m_TexDim);
    sheet->SetTextureWithNoAuxiliaryProperties(N("_C"), TextureID(17), kTexDimCUBE, 2);
    EXPECT_FALSE(sheet->HasProperty(N("_C_ST")));
    // This setter adds no vectors for a new texture, so its record keeps -1 where the others hold
    // an index.
    EXPECT_EQ(-1, Record(*sheet, "_C").scaleOffsetIndex);
    EXPECT_EQ(2, Record(*sheet, "_C").texEnv.m_VRUsage);

    // Clears the ID in every record that holds it. Here it sits in _A and _C, which were filled
    // through different setters.
    sheet->SetMatchingTextureIDToNone(TextureID(17));
    EXPECT_FALSE(Record(*sheet, "_A").texEnv.m_TextureID.IsValid());
    EXPECT_FALSE(Record(*sheet, "_C").texEnv.m_TextureID.IsValid());
}

TEST_F(ShaderPropertySheetTest, DeclaredDimensionMismatchIsReportedButAssigned)
{
    SheetHolder sheet;
    const FastTexturePropertyName tex(N("_BumpMap"));
    // Declares the texture as 2D with a default name. Later assignments are compared with this
    // declared dimension.
    ASSERT_GE(sheet->AddTextureFromInfo(tex, kTexDim2D, N("bump")), 0);
    EXPECT_EQ(N("bump"), Record(*sheet, "_BumpMap").texEnv.m_DefaultTextureName);
    ScopedLogCapture log;
    sheet->SetTextureWithNoAuxiliaryProperties(N("_BumpMap"), TextureID(5), kTexDimCUBE, 0);
    EXPECT_TRUE(log.Contains("Error assigning CUBE texture to 2D texture property '_BumpMap': Dimensions must match"));
    // The mismatch is logged but does not block the write; the cube texture is in the record.
    EXPECT_EQ(TextureID(5), Record(*sheet, "_BumpMap").texEnv.m_TextureID);
    // Drops the earlier error, so that an empty log below speaks for the matching 2D assignment
    // alone.
    log.Clear();
    sheet->SetTextureWithNoAuxiliaryProperties(N("_BumpMap"), TextureID(6), kTexDim2D, 0);
    EXPECT_TRUE(log.GetLines().empty());
}

TEST_F(ShaderPropertySheetTest, ConstantBuffersNeedTheDeviceToBindThem)
{
    SheetHolder sheet;
    struct Case
    {
        ShaderConstantBufferCaps caps;
        int32_t offset;
        const char* warning;
    };
    // The capabilities are a support flag and an offset alignment, where 0 means that just offset
    // 0 can be bound. The rows fail in turn on the flag, on offset 256 with alignment 0, and on
    // 100, which is no multiple of 256.
    const Case refused[] = {
        { { false, 0 }, 0, "The current renderer does not support constant buffers." },
        { { true, 0 }, 256, "does not support binding constant buffers with non-zero offset." },
        { { true, 256 }, 100, "The offset must be a multiple of SystemInfo.minConstantBufferOffsetAlignment." },
    };
    for (const Case& c : refused)
    {
        SetShaderConstantBufferCaps(c.caps);
        ScopedLogCapture log;
        sheet->SetConstantBuffer(N("_CB"), 3, c.offset, 64, 0);
        EXPECT_TRUE(log.Contains(c.warning)) << c.warning;
        // A refusal leaves no property behind, which also lets the next case start with the same
        // unused name.
        EXPECT_FALSE(sheet->HasProperty(N("_CB")));
    }
    SetShaderConstantBufferCaps({ true, 256 });
    // 512 is twice the alignment of 256, so this one is accepted.
    sheet->SetConstantBuffer(N("_CB"), 3, 512, 64, 0);
    const int offset = sheet->FindPropertyOffset(N("_CB"), kShaderPropertyConstantBuffer);
    ASSERT_GE(offset, 0);
    const ShaderPropertySheet::ConstantBufferProperty* cb = sheet->GetValueAt<ShaderPropertySheet::ConstantBufferProperty>(uint32_t(offset));
    EXPECT_EQ(3u, cb->bufferID);
    EXPECT_EQ(512, cb->offset);
    EXPECT_EQ(64, cb->size);
}

TEST_F(ShaderPropertySheetTest, UnshareForWriteCopiesOnlyASharedSheet)
{
    ShaderPropertySheet* none = nullptr;
    // The pointer is passed by reference: a null one is replaced by a new sheet that holds a
    // single reference for the caller.
    ShaderPropertySheet* created = ShaderPropertySheet::UnshareForWrite(none, kMemMaterial);
    ASSERT_NE(nullptr, created);
    EXPECT_EQ(created, none);
    EXPECT_EQ(1, created->GetRefCount());
    // With one reference there is nobody to protect, so the same sheet comes back and no copy is
    // made.
    EXPECT_EQ(created, ShaderPropertySheet::UnshareForWrite(none, kMemMaterial));

    created->SetFloat(N("_F"), 1.0f, 0);
    // The second reference makes the sheet shared, and the next UnshareForWrite has to copy it.
    created->AddRef();
    ShaderPropertySheet* other = created;  // the second holder
    ShaderPropertySheet* mine = created;
    ShaderPropertySheet* copy = ShaderPropertySheet::UnshareForWrite(mine, kMemMaterial);
    EXPECT_NE(other, copy);
    // The caller's reference moves from the shared sheet to the copy, so the old count drops from
    // 2 to 1. Without that step the original would never be freed.
    EXPECT_EQ(1, other->GetRefCount());
    EXPECT_EQ(1, copy->GetRefCount());
    copy->SetFloat(N("_F"), 2.0f, 0);
    EXPECT_EQ(1.0f, StoredFloat(*other, "_F"));
    EXPECT_EQ(2.0f, StoredFloat(*copy, "_F"));
    // No holder is used here, so the single reference left on each sheet is released by hand.
    copy->Release();
    other->Release();
}

TEST_F(ShaderPropertySheetTest, CopiedVectorsAndTexturesKeepTheirMarks)
{
    SheetHolder source, target;
    source->SetVector(N("_Color"), Vector4f(0.5f, 0.5f, 0.5f, 1), ShaderPropertySheet::kSetGammaColor);
    const FastTexturePropertyName tex(N("_Tex"));
    source->SetTextureScaleAndOffset(tex, Vector4f(2, 2, 0.5f, 0.5f));
    source->SetTextureWithNoAuxiliaryProperties(N("_Tex"), TextureID(9), kTexDim2D, 0);
    // The extra float shifts the target's vectors by one: _Color has index 0 in the source and 1
    // in the target. A copy that reused the source's index would show up here.
    target->SetFloat(N("_Pad"), 1.0f, 0);

    target->CopyVectorPropertyFrom(*source, source->FindPropertyIndex(N("_Color"), kShaderPropertyVector));
    EXPECT_TRUE(ShaderPropertySheet::IsGammaColor(target->GetDesc(target->FindPropertyIndex(N("_Color"), kShaderPropertyVector))));
    target->CopyTextureWithAuxiliaryPropertiesFrom(N("_Tex"), *source);
    const ShaderPropertySheet::TextureProperty copied = Record(*target, "_Tex");
    EXPECT_EQ(TextureID(9), copied.texEnv.m_TextureID);
    // The source's index would point into the wrong vector group, so the copy resets it to -1. The
    // vector itself was copied under its own name and is linked again by a later auxiliary write.
    EXPECT_EQ(-1, copied.scaleOffsetIndex);
    EXPECT_EQ(Vector4f(2, 2, 0.5f, 0.5f), StoredVector(*target, "_Tex_ST"));
    EXPECT_TRUE(ShaderPropertySheet::IsTextureAux(target->GetDesc(target->FindPropertyIndex(N("_Tex_ST"), kShaderPropertyVector))));
    // The next auxiliary write finds the copied vector again by name.
    target->SetTextureScaleAndOffset(tex, Vector4f(4, 4, 0, 0));
    EXPECT_EQ(Vector4f(4, 4, 0, 0), StoredVector(*target, "_Tex_ST"));
    // The float group still holds _Pad alone, so the vectors and the texture went into their own
    // groups.
    EXPECT_EQ(1, target->GetTypeEnd(0));
    ExpectInvariants(*target);
}

TEST_F(ShaderPropertySheetTest, FlatFormRoundTripsWithoutCopyingAndKeepsTheHashes)
{
    SheetHolder sheet;
    sheet->SetFloat(N("_F"), 0.75f, 0);
    sheet->SetVector(N("_V"), Vector4f(1, 2, 3, 4), ShaderPropertySheet::kSetGammaColor);
    sheet->SetMatrix(N("_M"), Matrix4x4f().SetIdentity(), 0);
    sheet->SetTextureScaleAndOffset(FastTexturePropertyName(N("_T")), Vector4f(2, 2, 0, 0));
    sheet->SetComputeBuffer(N("_B"), 5, 0);
    // The hashes are computed before flattening so that the loaded sheet has something to be
    // compared with.
    sheet->ComputeHash();
    // Two zeros would compare equal and prove nothing about the hash surviving the trip.
    ASSERT_NE(0u, sheet->GetHash());
    // Names and descriptors take 4 bytes each. This sheet has 8 properties, three of them vectors
    // made for _T, so the form is 36 + 64 = 100 bytes plus the values.
    EXPECT_EQ(36u + 8u * sheet->GetPropertyCount() + sheet->GetValueSize(), sheet->GetSerializeSize());

    std::vector<uint8_t> bytes = Flatten(*sheet);
    ShaderPropertySheet external(kMemShader);
    ASSERT_TRUE(external.SerializeFromExternal(bytes.data(), bytes.size()));
    // The loaded sheet's values point straight into the caller's bytes, behind the 28-byte start
    // and the two tables.
    EXPECT_EQ(bytes.data() + 28 + 8 * sheet->GetPropertyCount(), external.GetValueData());  // no copy
    EXPECT_EQ(sheet->GetHash(), external.GetHash());
    EXPECT_EQ(sheet->GetLayoutHash(), external.GetLayoutHash());
    EXPECT_EQ(0.75f, StoredFloat(external, "_F"));
    EXPECT_EQ(Vector4f(2, 2, 0, 0), StoredVector(external, "_T_ST"));
    for (int t = 0; t <= kShaderPropertyTypeCount; ++t)
        EXPECT_EQ(sheet->GetTypeBegin(t), external.GetTypeBegin(t));
    ExpectInvariants(external);
    const uint32_t hash = external.GetHash();
    external.ComputeHash();
    // Hashing the borrowed bytes anew gives the same result, so the hash does not depend on who
    // owns the storage.
    EXPECT_EQ(hash, external.GetHash());
    // Any value change changes the value hash but not the layout hash.
    sheet->SetFloat(N("_F"), 0.5f, 0);
    const uint32_t layout = sheet->GetLayoutHash();
    sheet->ComputeHash();
    EXPECT_NE(hash, sheet->GetHash());
    EXPECT_EQ(layout, sheet->GetLayoutHash());
    // A copy made from the borrowed form owns its storage.
    ShaderPropertySheet copy(external, kMemShader);
    external.Clear(true);
    // The borrowing sheet is cleared and the first sheet now holds 0.5, so 0.75 can come only from
    // the copy's own storage.
    EXPECT_EQ(0.75f, StoredFloat(copy, "_F"));
}

TEST_F(ShaderPropertySheetTest, InconsistentFlatFormsAreRefused)
{
    SheetHolder sheet;
    sheet->SetFloat(N("_F"), 1.0f, 0);
    sheet->SetTextureScaleAndOffset(FastTexturePropertyName(N("_T")), Vector4f(2, 2, 0, 0));
    const std::vector<uint8_t> good = Flatten(*sheet);
    const int n = sheet->GetPropertyCount();
    // The descriptor table follows the 28-byte start and n names, and the values follow both
    // tables. With the 5 properties here, descriptors begin at byte 48 and values at byte 68.
    const size_t descsAt = 28 + 4 * size_t(n);
    const size_t valuesAt = 28 + 8 * size_t(n);
    const int textureIndex = sheet->GetTypeBegin(kShaderPropertyTexture);
    const uint32_t textureOffset = ShaderPropertySheet::GetDescOffset(sheet->GetDesc(textureIndex));

    struct Corruption
    {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> apply;
    };
    // Overwrites four bytes in native byte order. The forms stay in the process that wrote them,
    // so the order matches.
    auto putInt = [](std::vector<uint8_t>& b, size_t at, int32_t v) { std::memcpy(b.data() + at, &v, 4); };
    // Descriptors are written as offset | (count << 20). 0xFFFF0 is a multiple of 4, so that case
    // fails for its range and not its alignment; offset 2 does the reverse. Auxiliary index 9 lies
    // beyond the three vectors present, and -2 differs from the permitted -1.
    const Corruption cases[] = {
        { "shorter than the header", [](std::vector<uint8_t>& b) { b.resize(35); } },
        { "count beyond the bytes", [&](std::vector<uint8_t>& b) { putInt(b, 24, 1000000); } },
        { "negative count", [&](std::vector<uint8_t>& b) { putInt(b, 24, -4); } },
        { "type starts going down", [&](std::vector<uint8_t>& b) { putInt(b, 4, 3); putInt(b, 8, 1); } },
        { "first start not 0", [&](std::vector<uint8_t>& b) { putInt(b, 0, 1); } },
        { "value beyond the values", [&](std::vector<uint8_t>& b) { putInt(b, descsAt, int32_t(0xFFFF0 | (1u << 20))); } },
        { "array size 0", [&](std::vector<uint8_t>& b) { putInt(b, descsAt, 0); } },
        { "unaligned offset", [&](std::vector<uint8_t>& b) { putInt(b, descsAt, int32_t(2 | (1u << 20))); } },
        { "auxiliary index outside the vectors", [&](std::vector<uint8_t>& b) { putInt(b, valuesAt + textureOffset + 24, 9); } },
        { "auxiliary index below -1", [&](std::vector<uint8_t>& b) { putInt(b, valuesAt + textureOffset + 28, -2); } },
    };
    for (const Corruption& c : cases)
    {
        // A fresh copy for each case keeps the changes from piling up, so a refusal belongs to the
        // named corruption.
        std::vector<uint8_t> bad = good;
        c.apply(bad);
        ShaderPropertySheet external(kMemShader);
        EXPECT_FALSE(external.SerializeFromExternal(bad.data(), bad.size())) << c.what;
        // A refused form leaves the sheet empty, so a caller that goes on cannot read half-loaded
        // properties.
        EXPECT_EQ(0, external.GetPropertyCount()) << c.what;
    }
    // The same good bytes, moved by one, differ only in the alignment of their address.
    std::vector<uint8_t> shifted(good.size() + 1);
    std::memcpy(shifted.data() + 1, good.data(), good.size());
    ShaderPropertySheet external(kMemShader);
    EXPECT_FALSE(external.SerializeFromExternal(shifted.data() + 1, good.size()));
    EXPECT_FALSE(external.SerializeFromExternal(nullptr, 64));
    // The unchanged bytes load, and into the very sheet that has just refused twice, so a refusal
    // does not spoil it for later use.
    EXPECT_TRUE(external.SerializeFromExternal(good.data(), good.size()));
}

TEST_F(ShaderPropertySheetTest, FlushingTheQueueMergesEachTypeBehindItsExistingProperties)
{
    DynamicPropertySheet sheet(kMemShader);
    sheet.SetFloat(N("_F0"), 1.0f, 0);
    sheet.SetVector(N("_V0"), Vector4f(1, 1, 1, 1), 0);
    sheet.SetMatrix(N("_M0"), Matrix4x4f().SetIdentity(), 0);
    sheet.SetTextureScaleAndOffset(FastTexturePropertyName(N("_T0")), Vector4f(3, 3, 0, 0));
    sheet.SetComputeBuffer(N("_B0"), 1, 0);
    // Plain setters insert straight into the groups; queued writes are what makes the sheet dirty.
    EXPECT_FALSE(sheet.IsDirty());

    int index;
    // Queuing reserves room in the value buffer and returns its offset; the caller fills in the
    // bytes. The index is -1 because the property has no place in a group before the flush.
    const int matrixOffset = sheet.SetValueQueued(N("_MQ"), kShaderPropertyMatrix, 64, 0, 1, index);
    EXPECT_EQ(-1, index);
    Matrix4x4f m;
    m.SetIdentity();
    // The 5 tells this matrix from _M0, which is a plain identity, once the flush has placed both
    // in one group.
    m.m_Data[12] = 5;
    std::memcpy(const_cast<uint8_t*>(sheet.GetValueData()) + matrixOffset, m.GetPtr(), 64);
    // The queue is filled as matrix, float, vector, which is not the order of the groups, so the
    // flush has to sort the entries by type.
    const int floatOffset = sheet.SetValueQueued(N("_FQ"), kShaderPropertyFloat, 4, 0, 1, index);
    const float f = 2.5f;
    std::memcpy(const_cast<uint8_t*>(sheet.GetValueData()) + floatOffset, &f, 4);
    sheet.SetVectorQueued(N("_VQ"), Vector4f(7, 8, 9, 1), 0);
    EXPECT_TRUE(sheet.IsDirty());
    // A queue index counts in order of queuing: _FQ came second, hence 1. The lookup needs the
    // type to match as well as the name.
    EXPECT_EQ(1, sheet.FindQueuedProperty(N("_FQ"), kShaderPropertyFloat));
    EXPECT_EQ(-1, sheet.FindQueuedProperty(N("_FQ"), kShaderPropertyVector));
    // Queuing an existing property finds it instead.
    EXPECT_EQ(sheet.FindPropertyOffset(N("_F0"), kShaderPropertyFloat), sheet.SetValueQueued(N("_F0"), kShaderPropertyFloat, 4, 0, 1, index));
    EXPECT_EQ(0, index);
    // Queuing the same name and type again returns the room already reserved, so the flush cannot
    // produce the name twice.
    EXPECT_EQ(floatOffset, sheet.SetValueQueued(N("_FQ"), kShaderPropertyFloat, 4, 0, 1, index));

    sheet.FlushQueue();
    EXPECT_FALSE(sheet.IsDirty());
    // Flushed entries go behind the existing ones of their type: _F0 stays at 0 and _FQ becomes 1.
    EXPECT_EQ(sheet.GetTypeBegin(0) + 1, sheet.FindPropertyIndex(N("_FQ"), kShaderPropertyFloat));
    EXPECT_EQ(sheet.GetTypeEnd(1) - 1, sheet.FindPropertyIndex(N("_VQ"), kShaderPropertyVector));
    EXPECT_EQ(sheet.GetTypeEnd(2) - 1, sheet.FindPropertyIndex(N("_MQ"), kShaderPropertyMatrix));
    EXPECT_EQ(2.5f, StoredFloat(sheet, "_FQ"));
    EXPECT_EQ(Vector4f(7, 8, 9, 1), StoredVector(sheet, "_VQ"));
    EXPECT_EQ(5.0f, sheet.GetValueAt<Matrix4x4f>(uint32_t(sheet.FindPropertyOffset(N("_MQ"), kShaderPropertyMatrix)))->m_Data[12]);
    // The compute buffer's group had nothing queued but moved up by three places; its value must
    // still be found.
    EXPECT_EQ(1u, *sheet.GetValueAt<uint32_t>(uint32_t(sheet.FindPropertyOffset(N("_B0"), kShaderPropertyComputeBuffer))));
    const ShaderPropertySheet::TextureProperty record = Record(sheet, "_T0");
    // The vector group now starts one place later and has grown at its end, so the texture's
    // relative index still leads to its own vector.
    EXPECT_EQ(Vector4f(3, 3, 0, 0), AuxVector(sheet, record.scaleOffsetIndex));
    ExpectInvariants(sheet);
}

TEST_F(ShaderPropertySheetTest, QueuedGammaColoursAreConvertedInLinearSpace)
{
    SetActiveColorSpace(kLinearColorSpace);
    DynamicPropertySheet sheet(kMemShader);
    sheet.SetVectorQueued(N("_Q"), Vector4f(0.5f, 1, 0, 0.5f), ShaderPropertySheet::kSetGammaColor);
    sheet.FlushQueue();
    const Vector4f stored = StoredVector(sheet, "_Q");
    // The queued path follows the same rules as SetVector: 0.5 is stored as about 0.214, alpha
    // stays as given, and the mark must survive the flush for later writes.
    EXPECT_NEAR(GammaToLinearSpace(0.5f), stored.x, 1e-7f);
    EXPECT_EQ(0.5f, stored.w);
    EXPECT_TRUE(ShaderPropertySheet::IsGammaColor(sheet.GetDesc(sheet.FindPropertyIndex(N("_Q"), kShaderPropertyVector))));
}

TEST_F(ShaderPropertySheetTest, ClearEmptiesTheSheetAndForgetsTheHashes)
{
    SheetHolder sheet;
    // Reserving makes room but adds neither properties nor value bytes.
    sheet->ReservePropertyCount(8);
    sheet->ReserveValueBuffer(256);
    sheet->SetFloat(N("_F"), 1, 0);
    sheet->ComputeHash();
    sheet->Clear(true);
    EXPECT_EQ(0, sheet->GetPropertyCount());
    EXPECT_EQ(0u, sheet->GetHash());
    EXPECT_EQ(0u, sheet->GetValueSize());
    sheet->SetFloat(N("_G"), 2, 0);
    // Offset 0 shows that the value buffer starts over after Clear and does not continue behind
    // the old values.
    EXPECT_EQ(0, sheet->FindPropertyOffset(N("_G"), kShaderPropertyFloat));
    sheet->Clear(false);
    EXPECT_FALSE(sheet->HasProperty(N("_G")));
}

TEST(FastPropertyNameTest, NamesInternOnceAndReadBack)
{
    EXPECT_EQ(0, FastPropertyName("").index);
    const FastPropertyName a("_SomeName"), b("_SomeName");
    EXPECT_EQ(a, b);
    EXPECT_STREQ("_SomeName", a.GetName());
    // This text gives index -1, the one a default-constructed name has, so it reads back like a
    // name that was never set.
    EXPECT_EQ(-1, FastPropertyName("<noninit>").index);
    EXPECT_STREQ("<noninit>", FastPropertyName().GetName());
    // An index that stands for no interned name reads back as the placeholder.
    EXPECT_STREQ("<noninit>", FastPropertyName(0x3FFFFFF).GetName());
}
} // namespace ShaderPropertySheetTestsFile
