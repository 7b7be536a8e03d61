// The light component and its shared record: reset values, consistency
// repairs, setter clamps, the final colour in both intensity modes, the
// precalculated vertex light and area range, copy-on-write against a holder,
// every stored version's conversion, and the light manager's list,
// listeners and transform tracking.
#include "Runtime/Camera/GraphicsSettings.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/TestSupport/LogCapture.h"
#include "Runtime/Camera/Tests/LightTestSupport.h"
#include "Runtime/NameConversion/AllowNameConversions.h"
#include "Runtime/Shaders/ActiveColorSpace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace LightTestsFile
{

using lighttestsupport::LightForm;
using lighttestsupport::LightMaker;
using lighttestsupport::ScopedLightManager;

// The active colour space for the scope.
class ScopedColorSpace
{
public:
    // The initialiser reads the old space before the body sets the new one, so the destructor can
    // put it back; nested scopes unwind in reverse order. The callers pass 0 for gamma and 1 for
    // linear.
    explicit ScopedColorSpace(int space) : m_Previous(GetActiveColorSpace()) { SetActiveColorSpace(space); }
    ~ScopedColorSpace() { SetActiveColorSpace(m_Previous); }
    ScopedColorSpace(const ScopedColorSpace&) = delete;
    ScopedColorSpace& operator=(const ScopedColorSpace&) = delete;

private:
    int m_Previous;
};

// GoogleTest builds a new fixture for each TEST_F, so a test starts with no lights of its own. The
// members are constructed before SetUp runs and destroyed after the test body has ended, which
// means that lights outlive locals of the body.
class LightTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Objects are produced in the test bodies, so the object system has to be up before they
        // start.
        EnsureObjectSystemInitialized();
        // Other tests may replace the table of former names.
        if (GetAllowNameConversions(GetGlobalAllowNameConversions(), "Light", "m_Color") == nullptr ||
            GetAllowNameConversions(GetGlobalAllowNameConversions(), "Light", "m_BounceIntensity") == nullptr)
        {
            // The former name comes before the current one, while the lookup above asks by the
            // current name. If either entry is missing, both are registered again.
            RegisterAllowNameConversion("Light", "m_IndirectIntensity", "m_BounceIntensity");
            RegisterAllowNameConversion("Light", "m_ColorFilter", "m_Color");
        }
    }

    // Declared before m_Lights on purpose: members are destroyed in reverse order, so the lights
    // go while the manager that lists them still exists. Swapping the two would tear down the
    // manager first.
    ScopedLightManager m_Manager;
    LightMaker m_Lights;
};

TEST_F(LightTest, ResetGivesTheDocumentedDefaults)
{
    Light* light = m_Lights.Make("Reset");
    ASSERT_NE(nullptr, light);
    // Moves the intensity off its default, so that the 1 expected below can only come from Reset
    // and not from the light's creation.
    light->SetIntensity(4.0f);
    light->Reset();
    const SharedLightData& d = light->GetLightData();
    EXPECT_EQ(kLightPoint, d.m_Type);
    EXPECT_EQ(ColorRGBAf(1, 1, 1, 1), d.m_Color);
    EXPECT_EQ(1.0f, d.m_Intensity);
    EXPECT_EQ(10.0f, d.m_Range);
    EXPECT_EQ(30.0f, d.m_SpotAngle);
    EXPECT_NEAR(21.80208f, d.m_InnerSpotAngle, 1e-4f);
    EXPECT_EQ(10.0f, d.m_CookieSize);
    // Both cached values belong to half the default spot angle: cot(15°) = 3.7320507 and 1 /
    // cos(15°) = 1.0352762. Reset must therefore refresh them along with the angle of 30.
    EXPECT_NEAR(3.7320507f, d.m_CotanHalfSpotAngle, 1e-6f);
    EXPECT_NEAR(1.0352762f, d.m_InvCosHalfSpotAngle, 1e-6f);
    EXPECT_EQ(6570.0f, d.m_ColorTemperature);
    EXPECT_FALSE(d.m_UseColorTemperature);
    // Culling starts with all 32 bits set, whereas the rendering layer mask starts with just the
    // lowest bit.
    EXPECT_EQ(0xFFFFFFFFu, d.m_CullingMask);
    EXPECT_EQ(1u, d.m_RenderingLayerMask);
    EXPECT_EQ(kLightmapBakeTypeRealtime, d.m_Lightmapping);
    EXPECT_EQ(1.0f, d.m_BounceIntensity);
    EXPECT_EQ(0, d.m_Shadows.m_Type);
    EXPECT_EQ(1.0f, d.m_Shadows.m_Strength);
    EXPECT_FLOAT_EQ(0.05f, d.m_Shadows.m_Bias);
    EXPECT_FLOAT_EQ(0.4f, d.m_Shadows.m_NormalBias);
    EXPECT_FLOAT_EQ(0.2f, d.m_Shadows.m_NearPlane);
    EXPECT_EQ(-1, d.m_Shadows.m_Resolution);
    EXPECT_EQ(-1, d.m_Shadows.m_CustomResolution);
    // The two handles rest at different values, 0 for the halo and -1 for the flare, so one "no
    // handle" test cannot serve both.
    EXPECT_EQ(0, light->GetHaloHandle());
    EXPECT_EQ(-1, light->GetFlareHandle());
}

TEST(SharedLightDataTest, CheckConsistencyRepairsEachField)
{
    struct Case
    {
        const char* what;
        // Plain function pointers are enough because the lambdas in the table capture nothing; a
        // row that needs a local value would have to change this type.
        void (*edit)(SharedLightData&);
        bool (*check)(const SharedLightData&);
    };
    // A row sets only the fields it is about and leans on Reset for the rest: "inner 40" is cut to
    // 30 because the default spot angle is 30. The two near plane rows show a lower limit that
    // follows the range: 10 gives 0.1 and 2 gives 0.02, a hundredth of the range in both.
    const Case cases[] = {
        {"spot 0.5 -> 1", [](SharedLightData& d) { d.m_SpotAngle = 0.5f; }, [](const SharedLightData& d) { return d.m_SpotAngle == 1.0f; }},
        {"spot 200 -> 179", [](SharedLightData& d) { d.m_SpotAngle = 200.0f; }, [](const SharedLightData& d) { return d.m_SpotAngle == 179.0f; }},
        {"inner 40 with spot 30 -> 30", [](SharedLightData& d) { d.m_InnerSpotAngle = 40.0f; },
         [](const SharedLightData& d) { return d.m_InnerSpotAngle == 30.0f; }},
        {"near 0.001 range 10 -> 0.1", [](SharedLightData& d) { d.m_Shadows.m_NearPlane = 0.001f; },
         [](const SharedLightData& d) { return std::fabs(d.m_Shadows.m_NearPlane - 0.1f) < 1e-6f; }},
        {"near 0.001 range 2 -> 0.02", [](SharedLightData& d) { d.m_Range = 2.0f; d.m_Shadows.m_NearPlane = 0.001f; },
         [](const SharedLightData& d) { return std::fabs(d.m_Shadows.m_NearPlane - 0.02f) < 1e-6f; }},
        {"near 20 -> 10", [](SharedLightData& d) { d.m_Shadows.m_NearPlane = 20.0f; }, [](const SharedLightData& d) { return d.m_Shadows.m_NearPlane == 10.0f; }},
        {"lightmapping 3 -> 4", [](SharedLightData& d) { d.m_Lightmapping = 3; }, [](const SharedLightData& d) { return d.m_Lightmapping == 4; }},
        {"disc lightmapping -> 2", [](SharedLightData& d) { d.m_Type = kLightDisc; d.m_Lightmapping = 1; },
         [](const SharedLightData& d) { return d.m_Lightmapping == 2; }},
        {"type 9 -> 4", [](SharedLightData& d) { d.m_Type = 9; }, [](const SharedLightData& d) { return d.m_Type == kLightDisc; }},
        {"negative range, intensity, area", [](SharedLightData& d) { d.m_Range = -1; d.m_Intensity = -2; d.m_AreaSize = Vector2f(-1, -3); },
         [](const SharedLightData& d) { return d.m_Range == 0 && d.m_Intensity == 0 && d.m_AreaSize == Vector2f(0, 0); }},
        {"bias 11 -> 10, normal bias -1 -> 0, strength 2 -> 1",
         [](SharedLightData& d) { d.m_Shadows.m_Bias = 11; d.m_Shadows.m_NormalBias = -1; d.m_Shadows.m_Strength = 2; },
         [](const SharedLightData& d) { return d.m_Shadows.m_Bias == 10 && d.m_Shadows.m_NormalBias == 0 && d.m_Shadows.m_Strength == 1; }},
        {"bounce -1 -> 0", [](SharedLightData& d) { d.m_BounceIntensity = -1; }, [](const SharedLightData& d) { return d.m_BounceIntensity == 0; }},
    };
    for (const Case& c : cases)
    {
        // A new record per row keeps one row's edit from reaching the next.
        SharedLightData d(kMemRenderer);
        d.Reset();
        c.edit(d);
        // Nothing is repaired while fields are written directly; the bad value stays in the record
        // until this call.
        d.CheckConsistency();
        EXPECT_TRUE(c.check(d)) << c.what;
    }
}

TEST_F(LightTest, SettersClampRangeAndIntensity)
{
    Light* light = m_Lights.Make("Clamps");
    // Zero is a legal range and stays zero, while -5 is raised to it.
    for (float value : {-5.0f, 0.0f})
    {
        light->SetRange(value);
        EXPECT_EQ(0.0f, light->GetLightData().m_Range) << value;
    }
    light->SetIntensity(-1.0f);
    EXPECT_EQ(0.0f, light->GetLightData().m_Intensity);
    // The setter stops at 179, the same upper limit that CheckConsistency applies to a directly
    // written 200.
    light->SetSpotAngle(500.0f);
    EXPECT_EQ(179.0f, light->GetLightData().m_SpotAngle);
}

TEST(SharedLightDataTest, FinalColourInBothIntensityModes)
{
    struct Case
    {
        bool linearIntensity;
        bool temperature;
        ColorRGBAf expected;
    };
    // With linear intensity the colour is converted before scaling: 0.5 in gamma is about 0.21404
    // in linear, times 2 gives 0.42808. With gamma intensity it is simply 0.5 * 2 = 1. Alpha
    // equals the intensity, 2, in these rows.
    const Case cases[] = {
        {true, false, ColorRGBAf(0.42808f, 0.42808f, 0.42808f, 2.0f)},
        {false, false, ColorRGBAf(1.0f, 1.0f, 1.0f, 2.0f)},
        // Gamma intensity ignores the temperature.
        {false, true, ColorRGBAf(1.0f, 1.0f, 1.0f, 2.0f)},
    };
    for (const Case& c : cases)
    {
        SharedLightData d(kMemRenderer);
        d.Reset();
        d.m_Color = ColorRGBAf(0.5f, 0.5f, 0.5f, 1.0f);
        d.m_Intensity = 2.0f;
        d.m_UseColorTemperature = c.temperature;
        // The temperature is set for all rows, but only the flag on the line above turns it on, so
        // a row without the flag also shows that a stored temperature is ignored.
        d.m_ColorTemperature = 2000.0f;
        d.PrecalcLightColor(c.linearIntensity);
        EXPECT_NEAR(c.expected.r, d.m_FinalColor.r, 1e-4f) << c.linearIntensity;
        EXPECT_NEAR(c.expected.g, d.m_FinalColor.g, 1e-4f);
        EXPECT_NEAR(c.expected.b, d.m_FinalColor.b, 1e-4f);
        EXPECT_NEAR(c.expected.a, d.m_FinalColor.a, 1e-6f);
    }
    // Linear intensity with a warm temperature tints the channels apart.
    SharedLightData warm(kMemRenderer);
    warm.Reset();
    warm.m_UseColorTemperature = true;
    warm.m_ColorTemperature = 2000.0f;
    warm.PrecalcLightColor(true);
    // The reset colour is white and the intensity 1, so the result is the tint alone: at 2000 red
    // stays full and blue falls below green.
    EXPECT_EQ(1.0f, warm.m_FinalColor.r);
    EXPECT_LT(warm.m_FinalColor.b, warm.m_FinalColor.g);
}

TEST(SharedLightDataTest, VertexLightAndAreaRange)
{
    // The scope needs a name to last until the end of the test; an unnamed temporary would restore
    // the old colour space at once.
    const ScopedColorSpace linear(1);
    SharedLightData point(kMemRenderer);
    point.Reset();
    point.m_LightToWorld.SetTranslate(Vector3f(1, 2, 3));
    // Precalc derives the vertex light from the matrix and the settings, so it has to run after
    // the translation is set; a later change to the matrix would not show until the next call.
    point.Precalc();
    EXPECT_FLOAT_EQ(0.25f, point.m_VertexLight.quadAtten);
    // The fourth component tells a place from a direction: 1 for this point light, 0 for the
    // directional light further down. A light that is no spot carries -1 as its spot angle.
    EXPECT_EQ(Vector4f(1, 2, 3, 1), point.m_VertexLight.position);
    EXPECT_EQ(-1.0f, point.m_VertexLight.spotAngle);
    EXPECT_EQ(10.0f, point.m_VertexLight.range);

    SharedLightData rect(kMemRenderer);
    rect.Reset();
    rect.m_Type = kLightRectangle;
    rect.m_AreaSize = Vector2f(2, 1);
    rect.Precalc();
    // The area range is half the diagonal plus the light's own range: sqrt(2*2 + 1*1) / 2 = 1.118,
    // plus the default 10 gives 11.118. GetLightRange and the vertex light both have to use this
    // value for a rectangle instead of the plain 10.
    EXPECT_NEAR(std::sqrt(5.0f) * 0.5f + 10.0f, rect.m_AreaRange, 1e-5f);
    EXPECT_NEAR(11.118f, GetLightRange(rect), 1e-3f);
    EXPECT_NEAR(11.118f, rect.m_VertexLight.range, 1e-3f);

    SharedLightData directional(kMemRenderer);
    directional.Reset();
    directional.m_Type = kLightDirectional;
    directional.m_LightToWorld.SetIdentity();
    directional.Precalc();
    // With an identity matrix the direction is the z axis, and the zero attenuation means that
    // distance does not weaken the light.
    EXPECT_EQ(Vector4f(0, 0, 1, 0), directional.m_VertexLight.position);
    EXPECT_EQ(0.0f, directional.m_VertexLight.quadAtten);
}

TEST(SharedLightDataTest, VertexColourIsGammaInAGammaColourSpace)
{
    const ScopedColorSpace gamma(0);
    SharedLightData d(kMemRenderer);
    d.Reset();
    d.m_Color = ColorRGBAf(0.5f, 0.25f, 1.0f, 0.5f);
    // PrecalcLightColor fills the vertex light's colour as well as the final one, without a call
    // to Precalc. At the default intensity of 1 in gamma space, the channels and the alpha come
    // through unchanged.
    d.PrecalcLightColor(false);
    EXPECT_NEAR(0.5f, d.m_VertexLight.color.r, 1e-5f);
    EXPECT_NEAR(0.25f, d.m_VertexLight.color.g, 1e-5f);
    EXPECT_EQ(0.5f, d.m_VertexLight.color.a);
}

TEST_F(LightTest, EditingAHeldRecordLeavesTheHolderItsSnapshot)
{
    Light* light = m_Lights.Make("Held", kLightSpot);
    light->SetIntensity(1.5f);
    // Set before the record is shared, so the override can survive the later edit only if the copy
    // carries it over.
    light->SetBoundingSphereOverride(true, Vector4f(1, 2, 3, 4));
    // Adds a reference that the caller must release: one is the light's, one is the holder's,
    // which makes 2.
    SharedLightData* held = light->AcquireLightData();
    ASSERT_EQ(2, held->GetRefCount());
    // The record is shared at this point, so the setter has to copy it, give the light the copy
    // and drop the light's reference to the old one. That leaves the holder with 1.5 and a count
    // of 1.
    light->SetIntensity(3.0f);
    EXPECT_EQ(1.5f, held->m_Intensity) << "the holder keeps the old values";
    EXPECT_EQ(3.0f, light->GetLightData().m_Intensity);
    EXPECT_NE(held, &light->GetLightData());
    EXPECT_EQ(1, held->GetRefCount());
    // The copy is the light's: its settings, the override included, survive.
    EXPECT_TRUE(light->GetLightData().m_UseBoundingSphereOverride);
    EXPECT_EQ(Vector4f(1, 2, 3, 4), light->GetLightData().m_BoundingSphereOverride);
    // The address is kept because equal values alone would not show whether the next setter copied
    // the record or edited it.
    const SharedLightData* own = &light->GetLightData();
    light->SetIntensity(4.0f);
    EXPECT_EQ(own, &light->GetLightData()) << "an unshared record is edited in place";
    // Gives back the reference from AcquireLightData, the last one on the old record.
    held->Release();
}

TEST(SharedLightDataTest, CopyDeepCopiesLayerDistances)
{
    SharedLightData d(kMemRenderer);
    float distances[32];
    for (int i = 0; i < 32; ++i)
        distances[i] = float(i);
    // The values 0 to 31 differ from one another, so an entry in the wrong place would show.
    d.SetLayerShadowCullDistances(distances);
    SharedLightData* copy = SharedLightData::CreateCopy(d, kMemRenderer);
    ASSERT_NE(nullptr, copy->m_LayerShadowCullDistances);
    // Sharing the array would tie the lifetime and later edits of the two records together, so the
    // copy needs its own. Checking the last entry, 31, catches a copy that stops short.
    EXPECT_NE(d.m_LayerShadowCullDistances, copy->m_LayerShadowCullDistances);
    EXPECT_EQ(31.0f, copy->m_LayerShadowCullDistances[31]);
    EXPECT_EQ(1, copy->GetRefCount());
    // The copy starts with a count of 1 that belongs to the caller. The source is a local object
    // and is not released.
    copy->Release();
}

TEST_F(LightTest, CookiesThatDoNotSuitTheLightAreDropped)
{
    Texture2D* square = Object::Produce<Texture2D>();
    ASSERT_TRUE(square->InitTexture(32, 32, kTexFormatRGBA32));
    Texture2D* wide = Object::Produce<Texture2D>();
    ASSERT_TRUE(wide->InitTexture(64, 32, kTexFormatRGBA32));
    Cubemap* cube = Object::Produce<Cubemap>();
    // A cubemap is created with six images, one for each face.
    ASSERT_TRUE(cube->InitTexture(16, 16, kTexFormatRGBA32, kTextureCreationNone, 6));
    struct Case
    {
        LightType type;
        Texture* cookie;
        bool kept;
        bool error;
    };
    // A point light keeps only the cubemap, while spot and directional lights keep the square
    // texture. A texture of the wrong kind is dropped quietly; the 64 by 32 one on a spot light is
    // of the right kind but not square, and only that row logs an error.
    const Case cases[] = {
        {kLightPoint, square, false, false}, {kLightPoint, cube, true, false}, {kLightSpot, cube, false, false},
        {kLightSpot, wide, false, true},     {kLightSpot, square, true, false}, {kLightDirectional, square, true, false},
    };
    for (const Case& c : cases)
    {
        Light* light = m_Lights.Make("Cookie", c.type);
        // Starts capturing after the light is made and ends with the row, so one row's error
        // cannot satisfy another's check.
        ScopedLogCapture log;
        light->SetCookie(c.cookie);
        EXPECT_EQ(c.kept, light->GetLightData().m_Cookie.GetInstanceID() != 0) << c.type;
        // The flag is stored apart from the cookie reference, so dropping a cookie has to clear
        // both.
        EXPECT_EQ(c.kept, light->GetLightData().m_HasCookie) << c.type;
        EXPECT_EQ(c.error, log.Contains("Spotlight cookies must be square (width and height must be equal)")) << c.type;
    }
    // The lights go first because some still refer to these textures, which the test itself owns
    // and destroys next.
    m_Lights.DestroyAll();
    DestroySingleObject(square);
    DestroySingleObject(wide);
    DestroySingleObject(cube);
}

TEST_F(LightTest, TheSunIsTheSetOneElseTheBrightestDirectionalLight)
{
    RenderSettings* settings = Object::Produce<RenderSettings>();
    Light* dim = m_Lights.Make("Dim", kLightDirectional);
    Light* bright = m_Lights.Make("Bright", kLightDirectional);
    bright->SetIntensity(3.0f);
    // The brightest light of all, at 10, but a point light; it must not beat the directional light
    // at 3.
    m_Lights.Make("Point", kLightPoint)->SetIntensity(10.0f);
    EXPECT_EQ(bright, settings->GetSun(~uint64_t(0)));
    // An assigned sun wins outright, even though this one has intensity 1 against 3.
    settings->m_Sun = PPtr<Light>(dim);
    EXPECT_EQ(dim, settings->GetSun(~uint64_t(0)));
    DestroySingleObject(settings);
}

// ---- stored versions ---------------------------------------------------------------------------

TEST_F(LightTest, CurrentFormReadsEveryField)
{
    Light* light = m_Lights.Make("Current");
    LightForm form;
    // The form stores values unlike the light's defaults, such as a spot against the point light
    // made here, a range of 7 against 10 and an intensity of 1.5 against 1, so a field that was
    // skipped in reading would keep its old value and fail.
    lighttestsupport::ReadInto(*light, form);
    const SharedLightData& d = light->GetLightData();
    EXPECT_EQ(kLightSpot, d.m_Type);
    EXPECT_EQ(form.color, d.m_Color);
    EXPECT_EQ(1.5f, d.m_Intensity);
    EXPECT_EQ(7.0f, d.m_Range);
    EXPECT_EQ(40.0f, d.m_SpotAngle);
    EXPECT_EQ(12.0f, d.m_InnerSpotAngle);
    EXPECT_EQ(3.0f, d.m_CookieSize);
    EXPECT_EQ(kLightRenderModeImportant, d.m_RenderMode);
    EXPECT_EQ(0x0000FF0Fu, d.m_CullingMask);
    EXPECT_EQ(3u, d.m_RenderingLayerMask);
    EXPECT_EQ(kLightmapBakeTypeMixed, d.m_Lightmapping);
    EXPECT_EQ(2, d.m_LightShadowCasterMode);
    EXPECT_EQ(Vector2f(2, 1), d.m_AreaSize);
    EXPECT_EQ(0.75f, d.m_BounceIntensity);
    EXPECT_EQ(5000.0f, d.m_ColorTemperature);
    EXPECT_TRUE(d.m_UseColorTemperature);
    EXPECT_EQ(Vector4f(1, 2, 3, 4), d.m_BoundingSphereOverride);
    EXPECT_TRUE(d.m_UseBoundingSphereOverride);
}

TEST_F(LightTest, OldVersionsAreConverted)
{
    struct Case
    {
        const char* what;
        int version;
        // Part of the row because the version 5 conversion gives different results in gamma and
        // linear space.
        int colorSpace;
        void (*edit)(LightForm&);
        void (*check)(const SharedLightData&);
    };
    // Worked values: a version 8 rectangle of intensity 1 gets a range of sqrt(199), about 14.107,
    // in place of the stored 7, and a faint one ends at 0 where the root would have no real value.
    // In version 5, 0.125 doubles to 0.25, which linear space then turns into gamma, about 0.5371.
    // Version 2 takes the cookie size as twice the spot angle, 2 * 40 = 80.
    const Case cases[] = {
        {"v9 keeps all", 9, 0, [](LightForm&) {},
         [](const SharedLightData& d) {
             // Both are the form's own values, so version 9 keeps the fields that versions 8 and 7
             // replace.
             EXPECT_EQ(12.0f, d.m_InnerSpotAngle);
             EXPECT_EQ(5000.0f, d.m_ColorTemperature);
         }},
        {"v8: default inner angle", 8, 0, [](LightForm&) {},
         [](const SharedLightData& d) {
             // The expected angle is worked out from the stored spot angle of 40; the 12 in the
             // form must not be used. The range of 7 stays, as this light is not a rectangle.
             SharedLightData expected(kMemRenderer);
             expected.m_SpotAngle = 40.0f;
             EXPECT_FLOAT_EQ(expected.DefaultInnerSpotAngle(), d.m_InnerSpotAngle);
             EXPECT_EQ(7.0f, d.m_Range);
         }},
        {"v8 rectangle: range from intensity", 8, 0, [](LightForm& f) { f.type = kLightRectangle; f.intensity = 1.0f; },
         [](const SharedLightData& d) { EXPECT_NEAR(std::sqrt(199.0f), d.m_Range, 1e-3f); }},
        {"v8 rectangle, zero intensity: range 0", 8, 0, [](LightForm& f) { f.type = kLightRectangle; f.intensity = 0.0f; },
         [](const SharedLightData& d) { EXPECT_EQ(0.0f, d.m_Range); }},
        {"v8 rectangle, faint: range 0, never NaN", 8, 0, [](LightForm& f) { f.type = kLightRectangle; f.intensity = 0.001f; },
         [](const SharedLightData& d) { EXPECT_EQ(0.0f, d.m_Range); }},
        {"v7: temperature off", 7, 0, [](LightForm&) {},
         [](const SharedLightData& d) {
             // These are the reset defaults, although the form holds 5000 with the flag on.
             EXPECT_EQ(6570.0f, d.m_ColorTemperature);
             EXPECT_FALSE(d.m_UseColorTemperature);
         }},
        {"v6 lightmapped", 6, 0, [](LightForm& f) { f.actuallyLightmapped = true; },
         [](const SharedLightData& d) {
             EXPECT_EQ(kLightmapBakeTypeBaked, d.m_BakingOutput.lightmapBakeMode.lightmapBakeType);
             EXPECT_TRUE(d.m_BakingOutput.isBaked);
             EXPECT_EQ(-1, d.m_BakingOutput.probeOcclusionLightIndex);
         }},
        {"v6 not lightmapped", 6, 0, [](LightForm& f) { f.baking.isBaked = true; f.actuallyLightmapped = false; },
         [](const SharedLightData& d) {
             // The row also stores isBaked as true, so the false expected below shows that the old
             // lightmapped flag overrules the stored baking output.
             EXPECT_EQ(kLightmapBakeTypeRealtime, d.m_BakingOutput.lightmapBakeMode.lightmapBakeType);
             EXPECT_EQ(kMixedLightingModeShadowmask, d.m_BakingOutput.lightmapBakeMode.mixedLightingMode);
             EXPECT_FALSE(d.m_BakingOutput.isBaked);
         }},
        {"v5 gamma: intensity doubled", 5, 0, [](LightForm& f) { f.intensity = 0.125f; },
         [](const SharedLightData& d) { EXPECT_FLOAT_EQ(0.25f, d.m_Intensity); }},
        {"v5 linear: doubled, then to gamma", 5, 1, [](LightForm& f) { f.intensity = 0.125f; },
         [](const SharedLightData& d) { EXPECT_NEAR(0.5371f, d.m_Intensity, 1e-4f); }},
        {"v2: cookie size from spot angle", 2, 0, [](LightForm&) {},
         [](const SharedLightData& d) { EXPECT_EQ(80.0f, d.m_CookieSize); }},
    };
    for (const Case& c : cases)
    {
        // Has to be active before the read, because the conversion takes place while the form is
        // being read.
        const ScopedColorSpace space(c.colorSpace);
        Light* light = m_Lights.Make(c.what);
        LightForm form;
        form.version = c.version;
        c.edit(form);
        lighttestsupport::ReadInto(*light, form);
        // The checks sit in lambdas that do not know their row, so the trace adds its name to
        // their failure messages until the iteration ends.
        SCOPED_TRACE(c.what);
        c.check(light->GetLightData());
    }
}

TEST_F(LightTest, VersionOneBakeMasksAreConverted)
{
    struct Case
    {
        int32_t mask;
        int32_t type;
        int32_t mixed;
        bool baked;
    };
    // Bits 0x1, 0x2, 0x4 and 0x8 alone select realtime, baked, mixed subtractive and mixed
    // shadowmask; 0x20000 together with 0x1 turns realtime into mixed with indirect only. A mask
    // of 0 counts as not baked. So does -1, which has all bits set and would pass for a baked
    // light if only its bits were tested.
    const Case cases[] = {
        {0x20001, kLightmapBakeTypeMixed, kMixedLightingModeIndirectOnly, true},
        {0x1, kLightmapBakeTypeRealtime, kMixedLightingModeShadowmask, true},
        {0x2, kLightmapBakeTypeBaked, kMixedLightingModeShadowmask, true},
        {0x4, kLightmapBakeTypeMixed, kMixedLightingModeSubtractive, true},
        {0x8, kLightmapBakeTypeMixed, kMixedLightingModeShadowmask, true},
        {0x0, kLightmapBakeTypeRealtime, kMixedLightingModeShadowmask, false},
        {-1, kLightmapBakeTypeRealtime, kMixedLightingModeShadowmask, false},  // no mask stored
    };
    for (const Case& c : cases)
    {
        Light* light = m_Lights.Make("Baking");
        LightForm form;
        // Switches just the baking output to its first layout; the light's own version stays at
        // the form's default, so the two are versioned separately.
        form.oldBaking = true;
        form.bakingV1.mask = c.mask;
        lighttestsupport::ReadInto(*light, form);
        const LightBakingOutput& b = light->GetLightData().m_BakingOutput;
        EXPECT_EQ(c.type, b.lightmapBakeMode.lightmapBakeType) << c.mask;
        EXPECT_EQ(c.mixed, b.lightmapBakeMode.mixedLightingMode) << c.mask;
        EXPECT_EQ(c.baked, b.isBaked) << c.mask;
        // The index and the channel end at -1 whatever the mask was, baked or not.
        EXPECT_EQ(-1, b.probeOcclusionLightIndex) << c.mask;
        EXPECT_EQ(-1, b.occlusionMaskChannel) << c.mask;
    }
}

TEST_F(LightTest, FormerFieldNamesAreRead)
{
    Light* light = m_Lights.Make("Renamed");
    LightForm form;
    // The form writes its fields under these names, so the type tree holds the old ones and the
    // reader finds the values only through the conversions that SetUp makes sure of.
    form.colorName = "m_ColorFilter";
    form.bounceName = "m_IndirectIntensity";
    lighttestsupport::ReadInto(*light, form);
    EXPECT_EQ(form.color, light->GetLightData().m_Color) << "colour stored as m_ColorFilter";
    // The default is 1, so 0.75 shows that the stored value was found and not passed over.
    EXPECT_EQ(0.75f, light->GetLightData().m_BounceIntensity);
}

TEST_F(LightTest, ReadingUnsharesAHeldRecord)
{
    Light* light = m_Lights.Make("ReadHeld");
    SharedLightData* held = light->AcquireLightData();
    const float before = held->m_Intensity;
    LightForm form;
    // Reading writes to the record just as a setter does, so it must unshare it first; otherwise
    // the holder's snapshot would change under it.
    lighttestsupport::ReadInto(*light, form);
    EXPECT_EQ(before, held->m_Intensity);
    EXPECT_EQ(1.5f, light->GetLightData().m_Intensity);
    held->Release();
}

// ---- the light manager -------------------------------------------------------------------------

class RecordingListener : public LightManager::LightListener
{
public:
    // The first character tells the kind of event: + for added, - for removed, * for dirty. The
    // name is copied into the string, so the entry stays readable after the light is destroyed.
    void LightAdded(Light& light) override { events.push_back("+" + std::string(light.GetName())); }
    void LightRemoved(Light& light) override { events.push_back("-" + std::string(light.GetName())); }
    void LightDirty(Light& light) override { events.push_back("*" + std::string(light.GetName())); }
    std::vector<std::string> events;
};

std::vector<std::string> ListedNames(const LightManager& manager)
{
    std::vector<std::string> names;
    // Follows the manager's own links from the first light until Next returns null, so the names
    // come out in list order.
    for (Light* light = manager.First(); light != nullptr; light = manager.Next(light))
        names.push_back(light->GetName());
    return names;
}

TEST_F(LightTest, ManagerListsLightsInOrderOfEnabling)
{
    // The manager may have existed before the test and may list other lights, so the test counts
    // from here instead of from zero.
    const size_t before = m_Manager.Get().GetLightCount();
    Light* a = m_Lights.Make("A");
    Light* b = m_Lights.Make("B");
    Light* c = m_Lights.Make("C");
    ASSERT_EQ(before + 3, m_Manager.Get().GetLightCount());
    a->SetEnabled(false);
    EXPECT_FALSE(a->IsInList());
    a->SetEnabled(true);
    std::vector<std::string> names = ListedNames(m_Manager.Get());
    // New lights are appended, so those from before the test stand at the front and can be cut off
    // by count.
    names.erase(names.begin(), names.begin() + long(before));
    EXPECT_EQ((std::vector<std::string>{"B", "C", "A"}), names) << "a light removed and added again goes to the end";
    (void)b;
    (void)c;
}

TEST_F(LightTest, LateListenerSeesEveryLightOnceAndInOrder)
{
    const size_t before = m_Manager.Get().GetLightCount();
    m_Lights.Make("A");
    m_Lights.Make("B");
    m_Lights.Make("C");
    RecordingListener listener;
    // Registering replays LightAdded for the lights already listed, in list order. The second call
    // must do nothing: a second replay would leave six names after the earlier lights instead of
    // three.
    m_Manager.Get().RegisterLightListener(&listener);
    m_Manager.Get().RegisterLightListener(&listener);
    std::vector<std::string> added(listener.events.begin() + long(before), listener.events.end());
    EXPECT_EQ((std::vector<std::string>{"+A", "+B", "+C"}), added);

    listener.events.clear();
    // Making, colouring and destroying one light covers all three kinds of event.
    Light* d = m_Lights.Make("D");
    d->SetColor(ColorRGBAf(1, 0, 0, 1));
    m_Lights.Destroy(d);
    // Stops the test here if events are missing, since front and back must not be called on an
    // empty vector. More than three are allowed, because setters used while the light is being
    // made may report changes too; only the first, the last and the presence of a dirty event are
    // fixed.
    ASSERT_GE(listener.events.size(), 3u);
    EXPECT_EQ("+D", listener.events.front());
    EXPECT_EQ("-D", listener.events.back());
    EXPECT_NE(std::find(listener.events.begin(), listener.events.end(), "*D"), listener.events.end());

    listener.events.clear();
    // Unregistering reports a removal for each light still listed. It is also needed for lifetime:
    // the listener is a local, while A, B and C are destroyed later with the fixture and would
    // otherwise report to a listener that is gone.
    m_Manager.Get().UnregisterLightListener(&listener);
    EXPECT_EQ(m_Manager.Get().GetLightCount(), listener.events.size()) << "one removal per listed light";
    listener.events.clear();
    m_Manager.Get().UnregisterLightListener(&listener);
    EXPECT_TRUE(listener.events.empty()) << "an unregistered listener hears nothing";
}

TEST_F(LightTest, TransformChangesRefreshTheCachedMatrices)
{
    Light* light = m_Lights.Make("Moved", kLightPoint, Vector3f(0, 0, 0));
    ASSERT_TRUE(light->IsInList());
    light->GetLightData();
    // Brings the cached matrices up to date first, so the stale state below can only come from the
    // moves.
    m_Manager.Get().UpdateAllLightTransformData();
    EXPECT_TRUE(m_Manager.Get().IsLightTransformDataUpToDate(light));
    Transform* transform = light->GetGameObject().QueryComponent<Transform>();
    transform->SetPosition(Vector3f(1, 0, 0));
    // A second move before any refresh checks that the latest position wins and not the first one
    // recorded.
    transform->SetPosition(Vector3f(2, 3, 4));
    EXPECT_FALSE(m_Manager.Get().IsLightTransformDataUpToDate(light));
    // Refreshes the matrices of this light and also what is derived from them: the vertex light's
    // position has to move to (2, 3, 4) with the fourth component still 1.
    light->EnsureLightDataTransformsUpToDate();
    EXPECT_TRUE(m_Manager.Get().IsLightTransformDataUpToDate(light));
    EXPECT_EQ(Vector3f(2, 3, 4), light->GetLightData().GetWorldPosition());
    EXPECT_EQ(Vector4f(2, 3, 4, 1), light->GetLightData().m_VertexLight.position) << "the vertex light follows";
}

TEST_F(LightTest, ALightNeverAddedIsNeverUpToDate)
{
    Light* light = m_Lights.Make("Off");
    // Make has already listed the light and filled its matrices, and disabling takes it out of the
    // list. An unlisted light is reported as not up to date, however recent its matrices are.
    light->SetEnabled(false);
    EXPECT_FALSE(light->IsInList());
    EXPECT_FALSE(m_Manager.Get().IsLightTransformDataUpToDate(light));
}

} // namespace LightTestsFile
