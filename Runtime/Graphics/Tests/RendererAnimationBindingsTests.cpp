// The renderer's animation bindings on a real renderer with real materials:
// slot references read and written through the renderer, material
// properties read from the renderer's own sheet before the materials and
// written only into that sheet, and the two animated renderer fields.
#include "Runtime/Graphics/RendererAnimationBindings.h"
#include "Runtime/Graphics/Tests/RendererTestSupport.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/Tests/PackedShaderFixture.h"

#include <gtest/gtest.h>

// Its own namespace: test files share translation units in unity builds.
namespace RendererAnimationBindingsTestsFile
{

using ZezadoDad::FastPropertyName;

// Fixture with one renderer whose two slots hold two materials made from the same shader. The
// materials are held as raw pointers, so TearDown has to destroy them itself.
class RendererAnimationBindingsTest : public shadertest::PackedShaderTest
{
protected:
    void SetUp() override
    {
        PackedShaderTest::SetUp();
        // A fatal failure inside the base SetUp only returns from that function, so it has to be
        // checked for here before the rest of the setup runs.
        if (HasFatalFailure())
            return;
        m_Env = std::make_unique<RendererTestEnvironment>(0);
        Shader* shader = Load("Sprites/Default");
        ASSERT_NE(shader, nullptr);
        shader->AwakeFromLoad(kDefaultAwakeFromLoad);
        for (int i = 0; i < 2; ++i)
        {
            m_Materials[i] = Material::CreateMaterial(shader, Object::kHideNone);
            // Only red differs between the materials, 0.2 in the first and 0.7 in the second, so a
            // red value tells which material it was read from.
            m_Materials[i]->SetColor(FastPropertyName("_Color"), ColorRGBAf(0.2f + 0.5f * float(i), 0.4f, 0.6f, 0.8f));
        }
        m_Renderer = m_Env->Make("Animated");
        ASSERT_NE(m_Renderer, nullptr);
        // The count comes first so that slots 0 and 1 exist when they are filled.
        m_Renderer->SetMaterialCount(2);
        m_Renderer->SetMaterial(PPtr<Material>(m_Materials[0]), 0);
        m_Renderer->SetMaterial(PPtr<Material>(m_Materials[1]), 1);
    }

    void TearDown() override
    {
        // TearDown also runs after a SetUp that stopped early, hence the null checks. The renderer
        // goes first because it is destroyed through the environment and still refers to the
        // materials.
        if (m_Renderer != nullptr)
            m_Env->Destroy(m_Renderer);
        m_Env.reset();
        for (Material* material : m_Materials)
            if (material != nullptr)
                DestroySingleObject(material);
        PackedShaderTest::TearDown();
    }

    // Binds in two steps, from path to attribute and from attribute to a curve on the fixture's
    // renderer. The binding object used here is local, and the tests pass the returned curve to
    // another one. EXPECT is used because ASSERT cannot be used in a function that returns a
    // value.
    RendererBoundCurve BindProperty(const char* path)
    {
        RendererMaterialAnimationBinding binding;
        uint32_t attribute = 0;
        RendererBoundCurve curve;
        EXPECT_TRUE(binding.GenerateBinding(path, false, attribute)) << path;
        EXPECT_TRUE(binding.BindValue(attribute, *m_Renderer, curve)) << path;
        return curve;
    }

    std::unique_ptr<RendererTestEnvironment> m_Env;
    Material* m_Materials[2] = {};
    TestRenderer* m_Renderer = nullptr;
};

TEST_F(RendererAnimationBindingsTest, MaterialSlotsAreReadAndWrittenWithinTheMaterialCount)
{
    RendererAnimationBinding binding;
    uint32_t slot = 0;
    ASSERT_TRUE(binding.GenerateBinding("m_Materials.Array.data[1]", true, slot));
    RendererBoundCurve curve;
    binding.BindValue(slot, *m_Renderer, curve);
    EXPECT_EQ(binding.GetPPtrValue(curve), m_Materials[1]->GetInstanceID());

    binding.BindValue(0, *m_Renderer, curve);
    // Object references travel as instance IDs. After this write both slots hold the second
    // material.
    binding.SetPPtrValue(curve, m_Materials[1]->GetInstanceID());
    EXPECT_EQ(m_Renderer->GetMaterial(0).GetInstanceID(), m_Materials[1]->GetInstanceID());

    // Slot 2 is one past the last of the two slots. Reading it gives 0, and writing to it is
    // ignored and does not enlarge the material array.
    binding.BindValue(2, *m_Renderer, curve);
    EXPECT_EQ(binding.GetPPtrValue(curve), 0);
    binding.SetPPtrValue(curve, m_Materials[0]->GetInstanceID());
    EXPECT_EQ(m_Renderer->GetMaterialCount(), 2);
    EXPECT_EQ(binding.GetFloatValue(curve), 0.0f);
}

TEST_F(RendererAnimationBindingsTest, PropertiesReadTheRendererSheetBeforeTheMaterialsAndWriteOnlyTheSheet)
{
    RendererMaterialAnimationBinding binding;
    // Before any write: the first material's colour component.
    const RendererBoundCurve alpha = BindProperty("material._Color.a");
    // This curve is bound before the renderer has been written to and is read again after the
    // write to green. The source of the value is therefore looked up at each read, not fixed when
    // the curve is bound.
    const RendererBoundCurve red = BindProperty("material._Color.r");
    EXPECT_FLOAT_EQ(binding.GetFloatValue(alpha), 0.8f);
    EXPECT_FLOAT_EQ(binding.GetFloatValue(red), 0.2f);

    const RendererBoundCurve green = BindProperty("material._Color.g");
    // Writing one component stores a whole vector in the sheet, here (0, 0.25, 0, 0). From then on
    // the sheet hides the material's colour for all four components, so red drops from 0.2 to 0.
    binding.SetFloatValue(green, 0.25f);
    EXPECT_FLOAT_EQ(binding.GetFloatValue(green), 0.25f);
    // The sheet's vector started at zero: its other components now read 0,
    // and the materials keep their colours.
    EXPECT_FLOAT_EQ(binding.GetFloatValue(red), 0.0f);
    EXPECT_FLOAT_EQ(m_Materials[0]->GetColor(FastPropertyName("_Color")).g, 0.4f);
    ASSERT_NE(m_Renderer->GetCustomProperties(), nullptr);

    // A float property no material has reads 0 until written.
    const RendererBoundCurve glow = BindProperty("material._Glow");
    EXPECT_EQ(binding.GetFloatValue(glow), 0.0f);
    binding.SetFloatValue(glow, 2.5f);
    EXPECT_EQ(binding.GetFloatValue(glow), 2.5f);
}

TEST_F(RendererAnimationBindingsTest, ReceiveShadowsAndSortingOrderThroughTheGenericTable)
{
    GenericPropertyBindingT<16> table;
    RegisterRendererGenericProperties(table);
    uint32_t attribute = 0;
    // Starts as true so that the false expected for m_ReceiveShadows must have been written by
    // GenerateBinding.
    bool discrete = true;
    ASSERT_TRUE(table.GenerateBinding("m_ReceiveShadows", false, attribute, discrete));
    EXPECT_FALSE(discrete);
    // The index has to be taken now, because the next GenerateBinding call overwrites the
    // attribute.
    const int shadows = table.BindValue(attribute);
    ASSERT_TRUE(table.GenerateBinding("m_SortingOrder", false, attribute, discrete));
    EXPECT_TRUE(discrete);
    const int order = table.BindValue(attribute);
    ASSERT_TRUE(shadows >= 0 && order >= 0);

    struct Case { float written; bool receive; };
    // Each row after the first flips the state left by the row before, so a write that did nothing
    // would be noticed. Both 0.0005 and -0.0005 fall within the tolerance and count as false.
    const Case cases[] = {{0.0005f, false}, {-2.0f, true}, {-0.0005f, false}, {0.5f, true}};
    for (const Case& c : cases)
    {
        table.SetFloatValue(shadows, m_Renderer, c.written);
        EXPECT_EQ(m_Renderer->GetReceiveShadows(), c.receive) << c.written;
        // Reading gives the stored flag and not the number written: after -2 it returns 1, and
        // after 0.0005 it returns 0.
        EXPECT_EQ(table.GetFloatValue(shadows, m_Renderer), c.receive ? 1.0f : 0.0f) << c.written;
    }

    table.SetFloatValue(order, m_Renderer, 2.5f);
    EXPECT_EQ(m_Renderer->GetSortingOrder(), 3);
    table.SetFloatValue(order, m_Renderer, -2.5f);
    EXPECT_EQ(m_Renderer->GetSortingOrder(), -2);
    // The value read back is the rounded integer held by the renderer, so -2.5 returns as -2.
    EXPECT_EQ(table.GetFloatValue(order, m_Renderer), -2.0f);
}

}
