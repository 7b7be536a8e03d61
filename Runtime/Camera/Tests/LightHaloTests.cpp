// Lights own their halos: drawing a halo adds a record to the halo manager
// with the light's colour scaled by the halo strength, a size of strength x
// range and the light's layer; switching the halo off or destroying the
// light removes exactly that record.
#include "Runtime/Camera/HaloGeometry.h"
#include "Runtime/Camera/Tests/LightTestSupport.h"
#include "Runtime/Math/ColorSpaceConversion.h"

#include <gtest/gtest.h>

#include <algorithm>

// Its own namespace: test files share translation units in unity builds.
namespace LightHaloTestsFile
{

// Works with a halo manager that already exists or makes one for the test, and counts records from
// a baseline, so halos left by others do not upset the results.
class LightHaloTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureObjectSystemInitialized();
        // Remembered so that TearDown cleans up only a manager made here.
        m_MadeManager = GetHaloManager() == nullptr;
        if (m_MadeManager)
            InitializeHaloManager();
        m_FirstRecord = GetHaloManager()->GetHalos().size();
    }
    void TearDown() override
    {
        // Lights go first, while the manager that holds their halo records still exists.
        m_Lights.DestroyAll();
        if (m_MadeManager)
            CleanupHaloManager();
    }

    // Finds a record by handle, or gives null when there is none. The pointer leads into the
    // manager's list, so look it up again after halos change.
    const HaloManager::HaloData* Record(int handle) const
    {
        for (const HaloManager::HaloData& halo : GetHaloManager()->GetHalos())
            if (halo.handle == handle)
                return &halo;
        return nullptr;
    }

    // Declared before the lights, so it is constructed before them and destroyed after them.
    lighttestsupport::ScopedLightManager m_LightManager;
    lighttestsupport::LightMaker m_Lights;
    bool m_MadeManager = false;
    size_t m_FirstRecord = 0;
};

TEST_F(LightHaloTest, ADrawnHaloTakesTheLightsColourRangeAndLayer)
{
    Light* light = m_Lights.Make("Lamp", kLightPoint, Vector3f(1, 2, 3));
    ASSERT_NE(light, nullptr);
    light->GetGameObject().SetLayer(3);
    light->SetRange(4.0f);
    light->SetColor(ColorRGBAf(1.0f, 0.5f, 0.25f, 1.0f));
    // Handle 0 means that the light has no halo.
    EXPECT_EQ(light->GetHaloHandle(), 0);
    light->SetDrawHalo(true);
    ASSERT_NE(light->GetHaloHandle(), 0);
    const HaloManager::HaloData* halo = Record(light->GetHaloHandle());
    ASSERT_NE(halo, nullptr);

    // Without render settings the strength is its default, 0.5.
    const float k = LinearToGammaSpace(0.5f);
    // The expected colour starts from the light's computed colour, not from the one passed to
    // SetColor.
    const ColorRGBAf c = light->GetLightData().m_VertexLight.color;
    // Scales, clamps and rounds to the nearest byte: a product of 0.5 gives 127.5 + 0.5 = 128, and
    // one above 1 gives 255.
    auto byte = [k](float v) { return int(std::clamp(v * k, 0.0f, 1.0f) * 255.0f + 0.5f); };
    EXPECT_EQ(int(halo->color.r), byte(c.r));
    EXPECT_EQ(int(halo->color.g), byte(c.g));
    EXPECT_EQ(int(halo->color.b), byte(c.b));
    EXPECT_GT(halo->color.r, halo->color.g);
    // The size uses the plain strength, 0.5 x 4 = 2, while the colour uses the gamma-converted
    // one.
    EXPECT_FLOAT_EQ(halo->size, 0.5f * 4.0f);
    EXPECT_EQ(halo->layerMask, 1u << 3);
    EXPECT_EQ(halo->ownerType, HaloManager::kLight);
    ASSERT_NE(halo->transform, nullptr);
    EXPECT_EQ(halo->transform->GetPosition(), Vector3f(1, 2, 3));
}

TEST_F(LightHaloTest, SwitchingOffOrDestroyingRemovesOnlyThatLightsHalo)
{
    Light* first = m_Lights.Make("First");
    Light* second = m_Lights.Make("Second");
    ASSERT_TRUE(first != nullptr && second != nullptr);
    first->SetDrawHalo(true);
    second->SetDrawHalo(true);
    // Kept now, because the light cannot be asked once it is destroyed.
    const int secondHandle = second->GetHaloHandle();
    ASSERT_EQ(GetHaloManager()->GetHalos().size(), m_FirstRecord + 2);

    first->SetDrawHalo(false);
    EXPECT_EQ(first->GetHaloHandle(), 0);
    EXPECT_EQ(GetHaloManager()->GetHalos().size(), m_FirstRecord + 1);
    // The count alone would also fit if the wrong record had gone; the handle shows that the
    // second light's survived.
    EXPECT_NE(Record(secondHandle), nullptr);

    m_Lights.Destroy(second);
    EXPECT_EQ(GetHaloManager()->GetHalos().size(), m_FirstRecord);
    EXPECT_EQ(Record(secondHandle), nullptr);
}


TEST_F(LightHaloTest, AReplacedTransformCarriesTheLightsHalo)
{
    Light* light = m_Lights.Make("Lamp", kLightPoint, Vector3f(4, 5, 6));
    ASSERT_NE(light, nullptr);
    light->SetDrawHalo(true);
    const int handle = light->GetHaloHandle();
    ASSERT_NE(Record(handle), nullptr);
    Transform* replacement = Object::Produce<Transform>();
    replacement->Reset();
    light->GetGameObject().ReplaceTransformComponentInternal(replacement);
    ASSERT_EQ(light->GetGameObject().QueryComponent<Transform>(), replacement);
    // Looked up afresh by the old handle, which must still be valid after the swap.
    const HaloManager::HaloData* halo = Record(handle);
    ASSERT_NE(halo, nullptr);
    EXPECT_EQ(halo->transform, replacement);
    // The replacement was never given a position here, so this shows that the swap carried the old
    // one over.
    EXPECT_EQ(halo->transform->GetPosition(), Vector3f(4, 5, 6));
}

}
