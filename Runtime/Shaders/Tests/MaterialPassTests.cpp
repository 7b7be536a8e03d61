#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/IntShaderTree.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialPass.h"
#include "Runtime/Shaders/ShaderKeywordMap.h"
#include "Runtime/Shaders/ShaderState.h"
#include "Runtime/Shaders/ShaderSubProgram.h"
#include "Runtime/Shaders/SharedPassContext.h"
#include "Runtime/Shaders/Tests/PackedShaderFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace MaterialPassTestsFile
{

using namespace ZezadoDad;

namespace
{
    class MaterialPassTest : public shadertest::PackedShaderTest
    {
    protected:
        void TearDown() override
        {
            for (Material* material : m_Materials)
                DestroySingleObject(material);
            PackedShaderTest::TearDown();
        }

        Material* MakeMaterial(const char* shaderName)
        {
            Shader* shader = Load(shaderName);
            if (shader == nullptr)
                return nullptr;
            shader->AwakeFromLoad(kDefaultAwakeFromLoad);
            EXPECT_TRUE(shader->IsSupported());
            Material* material = Material::CreateMaterial(shader, Object::kHideNone);
            m_Materials.push_back(material);
            return material;
        }

        // Hashes brought up to date, as a draw's acquisition does.
        SharedMaterialData& Fresh(Material& material)
        {
            SharedMaterialData* data = material.AcquireSharedMaterialData();
            data->Release();
            return *material.GetSharedDataForTests();
        }

        std::vector<std::string> CallsStartingWith(const char* prefix)
        {
            std::vector<std::string> out;
            for (const std::string& call : Recorder().GetCallStrings())
                if (call.rfind(prefix, 0) == 0)
                    out.push_back(call);
            return out;
        }

        std::vector<Material*> m_Materials;
    };
}

// The material's keywords choose the variant for the one set-up; the
// context's own keywords are what they were afterwards.
TEST_F(MaterialPassTest, SetPassAppliesTheMaterialsKeywordsForTheCallOnly)
{
    Material* material = MakeMaterial("Tavrin/Unlit Texture");
    ASSERT_NE(material, nullptr);
    material->SetShaderKeywords("TAVRIN_ALPHA_PREMULTIPLY");
    const int premultiply = GetDefaultGlobalKeywordMap().Find("TAVRIN_ALPHA_PREMULTIPLY");
    ASSERT_GE(premultiply, 0);

    ShaderPassContext context;
    context.keywords.Enable(keywords::kFogLinear);
    const ShaderKeywordSet before = context.keywords;

    Shader* shader = material->GetShader();
    Pass* pass = shader->GetIntShader()->GetSubShader(0).GetPass(0);
    SubPrograms chosen;
    Recorder().ClearCalls();
    EXPECT_EQ(material->SetPassFast(pass, context, shader, 0, 0, false, &chosen), 9);
    ASSERT_NE(chosen.programs[kShaderFragment], nullptr);
    EXPECT_TRUE(chosen.programs[kShaderFragment]->GetKeywords().IsEnabled(uint32_t(premultiply)));
    EXPECT_TRUE(context.keywords == before) << "the material's keywords are taken back after the set-up";
    EXPECT_EQ(CallsStartingWith("SetShadersThreadable(").size(), 1u);

    // The slow form finds the same pass from indices (out of range: the
    // active sub-shader's pass 0).
    Recorder().ClearCalls();
    EXPECT_EQ(material->SetPassSlow(0, context), 9);
    EXPECT_EQ(material->SetPassSlow(7, context, 5), 9);
    EXPECT_EQ(CallsStartingWith("SetShadersThreadable(").size(), 2u);
    EXPECT_TRUE(context.keywords == before);

    material->SetShaderKeywords("");
    EXPECT_EQ(material->SetPassFast(pass, context, shader, 0, 0, false, &chosen), 9);
    EXPECT_FALSE(chosen.programs[kShaderFragment]->GetKeywords().IsEnabled(uint32_t(premultiply)));
}

// Only a property a pass program reads makes the pass-values hash stale; the
// next pass set-up recomputes it.
TEST_F(MaterialPassTest, OnlyPropertiesThePassReadsMakeItsHashStale)
{
    Material* material = MakeMaterial("Tavrin/Unlit Texture");
    ASSERT_NE(material, nullptr);
    SharedMaterialData& data = Fresh(*material);
    EXPECT_FALSE(data.HasFlag(SharedMaterialData::kHashesOutOfDate));
    const uint32_t white = data.passValuesHash;
    EXPECT_NE(white, 0u) << "the unlit pass reads _Color, so its hash is computed";

    material->SetFloat(FastPropertyName("_NothingReadsThis"), 3.0f);
    EXPECT_FALSE(material->GetSharedDataForTests()->HasFlag(SharedMaterialData::kHashesOutOfDate));

    material->SetColor(FastPropertyName("_Color"), ColorRGBAf(1, 0, 0, 1));
    SharedMaterialData* red = material->GetSharedDataForTests();
    EXPECT_TRUE(red->HasFlag(SharedMaterialData::kHashesOutOfDate));
    ShaderPassContext context;
    EXPECT_EQ(material->SetPassSlow(0, context), 9);
    EXPECT_FALSE(red->HasFlag(SharedMaterialData::kHashesOutOfDate));
    EXPECT_NE(red->passValuesHash, white);

    material->SetColor(FastPropertyName("_Color"), ColorRGBAf(1, 1, 1, 1));
    EXPECT_EQ(Fresh(*material).passValuesHash, white) << "the same values give the same hash";
}

// A render state bound to a property keys its device states by the
// property's value: another value is another state key, and the pass then
// sets the state built for it.
TEST_F(MaterialPassTest, PropertyBoundStatesFollowTheMaterialsValues)
{
    Material* material = MakeMaterial("Hidden/InternalClear");
    ASSERT_NE(material, nullptr);
    ShaderPassContext context;

    material->SetFloat(FastPropertyName("_ColorMask"), 15.0f);
    EXPECT_TRUE(material->GetSharedDataForTests()->HasFlag(SharedMaterialData::kHashesOutOfDate));
    const uint32_t all = Fresh(*material).stateKey;
    Recorder().ClearCalls();
    ASSERT_GE(material->SetPassSlow(0, context), 0);
    const std::vector<std::string> allBlend = CallsStartingWith("SetBlendState(");

    material->SetFloat(FastPropertyName("_ColorMask"), 0.0f);
    const uint32_t none = Fresh(*material).stateKey;
    EXPECT_NE(all, none);
    Recorder().ClearCalls();
    ASSERT_GE(material->SetPassSlow(0, context), 0);
    const std::vector<std::string> noneBlend = CallsStartingWith("SetBlendState(");
    ASSERT_EQ(allBlend.size(), 1u);
    ASSERT_EQ(noneBlend.size(), 1u);
    EXPECT_NE(allBlend[0], noneBlend[0]) << "the pass sets the blend state built for the material's mask";
}

// A state property of a pass other than the hash pass (the first normal
// pass) makes the state key stale as well: here the clear pass, whose colour
// mask follows _ColorMask, comes second behind a copy with a fixed mask.
TEST_F(MaterialPassTest, AStatePropertyOfAPassOtherThanTheHashPassRefreshesTheStateKey)
{
    Shader* shader = Load("Hidden/InternalClear");
    ASSERT_NE(shader, nullptr);
    SerializedShader& tree = *shader->GetParsedForm();
    ASSERT_EQ(tree.m_SubShaders.size(), 1u);
    dynamic_array<SerializedPass>& passes = tree.m_SubShaders[0].m_Passes;
    ASSERT_EQ(passes.size(), 1u);
    ASSERT_EQ(passes[0].m_State.rtBlend[0].colMask.name, FastPropertyName("_ColorMask"));
    SerializedPass fixed = passes[0];
    fixed.m_State.m_Name = "FIXED";
    fixed.m_State.rtBlend[0].colMask.name = FastPropertyName();
    fixed.m_State.rtBlend[0].colMask.val = 15.0f;
    passes.push_back(fixed);
    std::swap(passes[0], passes[1]);
    shader->AwakeFromLoad(kDefaultAwakeFromLoad);
    ASSERT_TRUE(shader->IsSupported());
    IntShader* runtime = shader->GetIntShader();
    ASSERT_EQ(runtime->GetSubShader(0).GetPassCount(), 2);
    ASSERT_EQ(GetMaterialHashPass(*runtime), runtime->GetSubShader(0).GetPass(0));

    Material* material = Material::CreateMaterial(shader, Object::kHideNone);
    m_Materials.push_back(material);
    material->SetFloat(FastPropertyName("_ColorMask"), 15.0f);
    const uint32_t all = Fresh(*material).stateKey;
    material->SetFloat(FastPropertyName("_ColorMask"), 0.0f);
    EXPECT_TRUE(material->GetSharedDataForTests()->HasFlag(SharedMaterialData::kHashesOutOfDate));
    EXPECT_NE(Fresh(*material).stateKey, all);
}

// A material without a runnable shader draws nothing and says so by -1.
TEST_F(MaterialPassTest, NoPassGivesMinusOne)
{
    Material* material = MakeMaterial("Tavrin/Unlit Texture");
    ASSERT_NE(material, nullptr);
    ShaderPassContext context;
    EXPECT_EQ(ApplyMaterialPassWithCache(Fresh(*material), context, material->GetShader(), nullptr, 0, 0, false, nullptr, nullptr, nullptr), -1);
}

TEST(SharedPassContext, StartUpCreatesItWithItsGlobalSheetAndCleanUpDestroysIt)
{
    ASSERT_EQ(GetSharedPassContext(), nullptr) << "nothing in the tests starts the shader runtime's registrars";
    {
        RegisterRuntimeInitializeAndCleanup::ScopedStartedRegistrarsKept scope;
        RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
        ShaderPassContext* context = GetSharedPassContext();
        ASSERT_NE(context, nullptr);
        ASSERT_NE(GetSharedGlobalProperties(), nullptr);
        EXPECT_EQ(context->properties, GetSharedGlobalProperties());
        EXPECT_TRUE(context->setStencilState);
        EXPECT_TRUE(context->keywords == ShaderKeywordSet());
        EXPECT_EQ(GetDefaultPassContextSheet(), GetSharedGlobalProperties()) << "default-key states read the same globals";
    }
    EXPECT_EQ(GetSharedPassContext(), nullptr);
    EXPECT_EQ(GetSharedGlobalProperties(), nullptr);
    EXPECT_EQ(GetDefaultPassContextSheet(), nullptr);
}
namespace
{
    Vector4f SheetVector(const ShaderPropertySheet& sheet, const char* name)
    {
        const int offset = sheet.FindPropertyOffset(FastPropertyName(name), kShaderPropertyVector);
        EXPECT_GE(offset, 0) << name;
        Vector4f v(-9, -9, -9, -9);
        if (offset >= 0)
            std::memcpy(&v, sheet.GetValueAt<Vector4f>(uint32_t(offset)), sizeof(v));
        return v;
    }
    TextureID SheetTexture(const ShaderPropertySheet& sheet, const char* name)
    {
        const int offset = sheet.FindPropertyOffset(FastPropertyName(name), kShaderPropertyTexture);
        EXPECT_GE(offset, 0) << name;
        return offset >= 0 ? sheet.GetValueAt<ShaderPropertySheet::TextureProperty>(uint32_t(offset))->texEnv.m_TextureID : TextureID();
    }
}

// The compositing shaders read _MainTex_TexelSize: a material's texture
// brings its size and decode values into the sheet, and unbinding it resets
// the texel size to (1, 1, 1, 1).
TEST_F(MaterialPassTest, SetTextureWritesTexelSizeAndDecodeAndUnbindingResetsThem)
{
    Material* material = MakeMaterial("Tavrin/Unlit Texture");
    ASSERT_NE(material, nullptr);
    Texture2D* texture = Object::Produce<Texture2D>();
    texture->Reset();
    ASSERT_TRUE(texture->InitTexture(16, 4, kTexFormatRGBA32, kTextureCreationNone));
    texture->SetUsageMode(TextureUsageMode(4));
    material->SetTextureScaleAndOffset(FastPropertyName("_MainTex"), Vector2f(2, 2), Vector2f(0.5f, 0));

    material->SetTexture(FastPropertyName("_MainTex"), texture);
    const ShaderPropertySheet& bound = material->GetProperties();
    EXPECT_EQ(SheetTexture(bound, "_MainTex"), texture->GetTextureID());
    const Vector4f texel = SheetVector(bound, "_MainTex_TexelSize");
    EXPECT_FLOAT_EQ(texel.x, 1.0f / 16);
    EXPECT_FLOAT_EQ(texel.y, 1.0f / 4);
    EXPECT_FLOAT_EQ(texel.z, 16);
    EXPECT_FLOAT_EQ(texel.w, 4);
    EXPECT_FLOAT_EQ(SheetVector(bound, "_MainTex_HDR").z, -1.0f) << "decode values of the texture's usage mode";
    EXPECT_FLOAT_EQ(SheetVector(bound, "_MainTex_ST").x, 2.0f);

    material->SetTexture(FastPropertyName("_MainTex"), nullptr);
    const ShaderPropertySheet& unbound = material->GetProperties();
    EXPECT_FALSE(SheetTexture(unbound, "_MainTex").IsValid());
    const Vector4f reset = SheetVector(unbound, "_MainTex_TexelSize");
    EXPECT_EQ(reset.x, 1.0f);
    EXPECT_EQ(reset.y, 1.0f);
    EXPECT_EQ(reset.z, 1.0f);
    EXPECT_EQ(reset.w, 1.0f);
    EXPECT_EQ(SheetVector(unbound, "_MainTex_HDR").z, 0.0f);
    EXPECT_FLOAT_EQ(SheetVector(unbound, "_MainTex_ST").x, 2.0f) << "scale and offset stay";
    DestroySingleObject(texture);
}

// A saved texture slot is applied at build time with its placement, through
// the same setter.
TEST_F(MaterialPassTest, RebuildAppliesSavedTextureWithItsSize)
{
    Material* material = MakeMaterial("Tavrin/Unlit Texture");
    ASSERT_NE(material, nullptr);
    Texture2D* texture = Object::Produce<Texture2D>();
    texture->Reset();
    ASSERT_TRUE(texture->InitTexture(8, 2, kTexFormatRGBA32, kTextureCreationNone));
    material->SetTexture(FastPropertyName("_MainTex"), texture);
    material->ClearProperties();
    const ShaderPropertySheet& rebuilt = material->GetProperties();
    EXPECT_EQ(SheetTexture(rebuilt, "_MainTex"), texture->GetTextureID());
    EXPECT_FLOAT_EQ(SheetVector(rebuilt, "_MainTex_TexelSize").z, 8.0f);
    EXPECT_FLOAT_EQ(SheetVector(rebuilt, "_MainTex_TexelSize").y, 0.5f);
    DestroySingleObject(texture);
}

TEST_F(MaterialPassTest, PassCountAndRuntimeMemorySize)
{
    Material* material = MakeMaterial("Tavrin/Unlit Texture");
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->GetPassCount(), 1);

    // Built: the object plus the sheet object and its flat size.
    const ShaderPropertySheet& sheet = material->GetProperties();
    EXPECT_EQ(material->GetRuntimeMemorySize(), int64_t(sizeof(Material) + sizeof(ShaderPropertySheet) + sheet.GetSerializeSize()));
    const int64_t before = material->GetRuntimeMemorySize();
    material->SetFloat(FastPropertyName("_MemorySizeExtra"), 1.0f);
    EXPECT_EQ(material->GetRuntimeMemorySize(), before + 4 + 8) << "a float value and its name and descriptor";
    // Not built: the object alone.
    material->ClearProperties();
    EXPECT_EQ(material->GetRuntimeMemorySize(), int64_t(sizeof(Material)));
}
} // namespace MaterialPassTestsFile
