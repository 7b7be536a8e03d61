// The render settings: fog parameters and keywords, consistency repairs,
// the final ambient probe of each ambient mode, the ambient device
// constants, the indirect specular colour, the active-instance rule and the
// conversions of stored versions 1 to 8.
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/Tests/LightFileForms.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Serialize/GenerateTypeTreeTransfer.h"
#include "Runtime/Serialize/SafeBinaryRead.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderKeywordMap.h"
#include "Runtime/Shaders/SharedPassContext.h"

#include <gtest/gtest.h>

#include <cmath>

// Its own namespace: test files share translation units in unity builds.
namespace RenderSettingsTestsFile
{

// Holds one active colour space for a scope. Copying is deleted because each copy would put the
// previous space back in its own destructor, possibly while another scope is still using its
// choice.
class ScopedColorSpace
{
public:
    // The previous space is read in the initialiser list, before the body changes it; read
    // afterwards, the destructor would restore the test's own choice.
    explicit ScopedColorSpace(int space) : m_Previous(GetActiveColorSpace()) { SetActiveColorSpace(space); }
    ~ScopedColorSpace() { SetActiveColorSpace(m_Previous); }
    ScopedColorSpace(const ScopedColorSpace&) = delete;
    ScopedColorSpace& operator=(const ScopedColorSpace&) = delete;

private:
    int m_Previous;
};

// A render settings object in slot 21 for the test, with a recording device
// and the shared pass context; everything is put back afterwards.
class RenderSettingsTest : public ::testing::Test
{
protected:
    // gtest builds the fixture before this runs, so the recording device already stands in when
    // the settings are made. Both the missing pass context and the old slot value are noted before
    // anything replaces them, which lets TearDown undo just what was done here.
    void SetUp() override
    {
        EnsureObjectSystemInitialized();
        m_MadeContext = GetSharedPassContext() == nullptr;
        if (m_MadeContext)
            ShaderPassContextInitialize();
        m_PreviousSlot = GetManagerPtrFromContext(ManagerContext::kRenderSettings);
        m_Settings = Object::Produce<RenderSettings>();
        m_Settings->Reset();
        SetManagerPtrInContext(ManagerContext::kRenderSettings, m_Settings);
    }
    // The slot gets its old pointer back before the settings are destroyed, so it does not point
    // at a dead object in between. A pass context that existed before the test is left alone.
    void TearDown() override
    {
        SetManagerPtrInContext(ManagerContext::kRenderSettings, m_PreviousSlot);
        DestroySingleObject(m_Settings);
        if (m_MadeContext)
            ShaderPassContextCleanup();
    }

    // Reads a built-in vector back from the current device's parameter values, so a test sees what
    // the settings wrote there. The tests pass plain slot numbers, which are cast to the enum
    // without a range check.
    Vector4f DeviceVector(int slot) const { return GetGfxDevice()->GetBuiltinParamValues().GetVectorParam(BuiltinShaderVectorParam(slot)); }
    bool Keyword(keywords::BuiltinKeyword k) const { return GetSharedPassContext()->keywords.IsEnabled(k); }

    ScopedRecordingGfxDevice m_Device;
    // Owned by the fixture from SetUp to TearDown; m_PreviousSlot is only remembered and put back,
    // never destroyed here.
    RenderSettings* m_Settings = nullptr;
    Object* m_PreviousSlot = nullptr;
    bool m_MadeContext = false;
};

// Fog counts as on only with the flag set and a mode other than 0; otherwise the parameters are
// zero and start, end and density read 10000, 20000 and 0. Mode 7 shows that an unlisted mode
// still passes its values on but turns on none of the three keywords.
TEST_F(RenderSettingsTest, FogParametersAndKeywords)
{
    struct Case
    {
        const char* what;
        bool fog;
        int mode;
        float start, end, density;
        Vector4f params;
        float expectStart, expectEnd, expectDensity;
        int keyword;  // -1 none
    };
    // For the linear case z = -1 / (30 - 10) = -0.05 and w = 30 / 20 = 1.5, so distance * z + w is
    // 1 at the start distance 10 and 0 at the end distance 30. With the end only 0.00001 past the
    // start the same division would give about -100000, so z and w must be 0 there.
    const Case cases[] = {
        {"off", false, 1, 10, 30, 0.5f, Vector4f(0, 0, 0, 0), 10000, 20000, 0, -1},
        {"mode 0", true, 0, 10, 30, 0.5f, Vector4f(0, 0, 0, 0), 10000, 20000, 0, -1},
        {"linear", true, 1, 10, 30, 0.5f, Vector4f(0.5f * 1.2011224f, 0.5f * 1.442695f, -1.0f / 20.0f, 30.0f / 20.0f), 10, 30, 0.5f,
         keywords::kFogLinear},
        {"linear, end at start", true, 1, 10, 10.00001f, 0.5f, Vector4f(0.5f * 1.2011224f, 0.5f * 1.442695f, 0, 0), 10, 10.00001f, 0.5f,
         keywords::kFogLinear},
        {"exp", true, 2, 10, 30, 0.25f, Vector4f(0.25f * 1.2011224f, 0.25f * 1.442695f, 0, 0), 10, 30, 0.25f, keywords::kFogExp},
        {"exp2", true, 3, 10, 30, 0.25f, Vector4f(0.25f * 1.2011224f, 0.25f * 1.442695f, 0, 0), 10, 30, 0.25f, keywords::kFogExp2},
        {"mode 7", true, 7, 10, 30, 0.25f, Vector4f(0.25f * 1.2011224f, 0.25f * 1.442695f, 0, 0), 10, 30, 0.25f, -1},
    };
    // The cases share one settings object and one pass context, so their order adds a check: each
    // case must also switch off the keyword the one before it left on. Mode 7, coming after exp2,
    // has to clear kFogExp2.
    for (const Case& c : cases)
    {
        m_Settings->m_Fog = c.fog;
        m_Settings->m_FogMode = c.mode;
        m_Settings->m_LinearFogStart = c.start;
        m_Settings->m_LinearFogEnd = c.end;
        m_Settings->m_FogDensity = c.density;
        m_Settings->ApplyFogParams();
        SCOPED_TRACE(c.what);
        const Vector4f params = DeviceVector(89);
        EXPECT_NEAR(c.params.x, params.x, 1e-6f);
        EXPECT_NEAR(c.params.y, params.y, 1e-6f);
        EXPECT_NEAR(c.params.z, params.z, 1e-6f);
        EXPECT_NEAR(c.params.w, params.w, 1e-5f);
        // The start distance fills all four components, while the end is looked for in w of slot
        // 86 and the density in y of slot 87.
        EXPECT_EQ(Vector4f(c.expectStart, c.expectStart, c.expectStart, c.expectStart), DeviceVector(85));
        EXPECT_EQ(c.expectEnd, DeviceVector(86).w);
        EXPECT_EQ(c.expectDensity, DeviceVector(87).y);
        for (keywords::BuiltinKeyword k : {keywords::kFogLinear, keywords::kFogExp, keywords::kFogExp2})
            EXPECT_EQ(int(k) == c.keyword, Keyword(k)) << k;
    }
    // The exponent 0.25 is (0.5 * 1.0) squared, giving about 0.221; an unsquared product would
    // give about 0.393.
    EXPECT_FLOAT_EQ(1.0f - std::exp(-0.25f), RenderSettings::CalcFogFactor(0.5f, 1.0f));
}

// Density is held to 0..1, bounces to 1..5, and the fog end to at least 0.01 past the start, so
// start 10 with end 5 becomes 10.01. The resolution goes to the nearest power of two within
// 16..2048: 80 becomes 64, the halfway values 48 and 96 go up to 64 and 128, and 5000 stops at
// 2048.
TEST_F(RenderSettingsTest, CheckConsistencyRepairs)
{
    const struct
    {
        float density;
        int resolution;
        float start, end;
        int bounces;
        float expectDensity;
        int expectResolution;
        float expectEnd;
        int expectBounces;
    } cases[] = {
        {-1, 96, 10, 5, 0, 0, 128, 10.01f, 1},
        {2, 80, 0, 300, 7, 1, 64, 300, 5},
        {0.5f, 128, 0, 300, 3, 0.5f, 128, 300, 3},
        {0.5f, 3, 0, 300, 3, 0.5f, 16, 300, 3},
        {0.5f, 5000, 0, 300, 3, 0.5f, 2048, 300, 3},
        {0.5f, 48, 0, 300, 3, 0.5f, 64, 300, 3},
    };
    for (const auto& c : cases)
    {
        m_Settings->m_FogDensity = c.density;
        m_Settings->m_DefaultReflectionResolution = c.resolution;
        m_Settings->m_LinearFogStart = c.start;
        m_Settings->m_LinearFogEnd = c.end;
        m_Settings->m_ReflectionBounces = c.bounces;
        // Set again for each case, since the previous CheckConsistency has already brought it down
        // to 1.
        m_Settings->m_HaloStrength = 3.0f;
        m_Settings->CheckConsistency();
        EXPECT_EQ(c.expectDensity, m_Settings->m_FogDensity);
        EXPECT_EQ(c.expectResolution, m_Settings->m_DefaultReflectionResolution) << c.resolution;
        EXPECT_FLOAT_EQ(c.expectEnd, m_Settings->m_LinearFogEnd);
        EXPECT_EQ(c.expectBounces, m_Settings->m_ReflectionBounces);
        EXPECT_EQ(1.0f, m_Settings->m_HaloStrength);
    }
}

// Compares all 27 coefficients, nine for each of three colour channels. A tolerance of 0 asks for
// equal values.
void ExpectProbesNear(const SphericalHarmonicsL2& a, const SphericalHarmonicsL2& b, float tolerance, const char* what)
{
    for (int i = 0; i < 27; ++i)
        EXPECT_NEAR(a.sh[i], b.sh[i], tolerance) << what << " coefficient " << i;
}

// The cases build on each other: colours set for one mode stay in the settings for the next, so
// moving a block changes what the later ones test.
TEST_F(RenderSettingsTest, AmbientProbeOfEachMode)
{
    const ScopedColorSpace gamma(0);
    const ColorRGBAf grey(0.5f, 0.5f, 0.5f, 1);
    SphericalHarmonicsL2 flat;
    // The expected probe is built from the linear value of the grey, about 0.214 for 0.5, although
    // the active space is gamma: the final probe holds linear light in either case.
    flat.AddAmbientLight(ColorRGBAf(GammaToLinearSpace(0.5f), GammaToLinearSpace(0.5f), GammaToLinearSpace(0.5f), 1));

    m_Settings->m_AmbientSkyColor = grey;
    m_Settings->m_AmbientMode = RenderSettings::kAmbientSkybox;
    m_Settings->UpdateFinalAmbientProbe();
    ExpectProbesNear(flat, m_Settings->GetFinalAmbientProbe(), 1e-7f, "skybox mode without a skybox is flat");

    m_Settings->m_AmbientEquatorColor = grey;
    m_Settings->m_AmbientGroundColor = grey;
    // With sky, equator and ground equal, the directional parts must cancel, so both ways of
    // building the trilight probe have to end at the same flat probe.
    for (bool radiance : {true, false})
    {
        m_Settings->m_AmbientMode = RenderSettings::kAmbientTrilight;
        m_Settings->m_UseRadianceAmbientProbe = radiance;
        m_Settings->UpdateFinalAmbientProbe();
        ExpectProbesNear(flat, m_Settings->GetFinalAmbientProbe(), 1e-5f, radiance ? "radiance trilight, equal colours" : "baked trilight, equal colours");
    }

    // A bright sky over a dark ground lights from above, in both forms; mode 2 is trilight.
    m_Settings->m_AmbientSkyColor = ColorRGBAf(1, 1, 1, 1);
    // The equator keeps the grey set earlier, so the light falls off from white above through grey
    // to black below.
    m_Settings->m_AmbientGroundColor = ColorRGBAf(0, 0, 0, 1);
    for (bool radiance : {true, false})
    {
        m_Settings->m_AmbientMode = 2;
        m_Settings->m_UseRadianceAmbientProbe = radiance;
        m_Settings->UpdateFinalAmbientProbe();
        const SphericalHarmonicsL2& probe = m_Settings->GetFinalAmbientProbe();
        // Indices 1 to 3 are the linear terms of the first colour channel, and index 1 is the
        // vertical one, positive when more light comes from above. The inputs are all grey, so one
        // channel is enough to look at.
        EXPECT_GT(probe.sh[1], 0.05f) << radiance;
        EXPECT_NEAR(0.0f, probe.sh[3], 1e-6f) << "no sideways term";
        EXPECT_NEAR(0.0f, probe.sh[2], 1e-6f) << "no front-back term";
    }

    m_Settings->m_AmbientMode = RenderSettings::kAmbientCustom;
    m_Settings->m_AmbientProbe.SetZero();
    // One non-zero coefficient in an otherwise zero probe, compared with tolerance 0, shows any
    // scaling or conversion on the way to the final probe.
    m_Settings->m_AmbientProbe.sh[5] = 0.75f;
    m_Settings->UpdateFinalAmbientProbe();
    ExpectProbesNear(m_Settings->m_AmbientProbe, m_Settings->GetFinalAmbientProbe(), 0.0f, "custom copies the probe");

    m_Settings->UpdateIndirectSpecularColor();
    EXPECT_EQ(ColorRGBAf(0, 0, 0, 1), m_Settings->GetIndirectSpecularColor()) << "no skybox, no indirect specular";
}

// Slot 96 receives the sky colour and slot 33 half of it, alpha included. In linear space the
// colour channels are converted first and alpha is not.
TEST_F(RenderSettingsTest, AmbientDeviceColoursFollowTheColourSpace)
{
    m_Settings->m_AmbientSkyColor = ColorRGBAf(0.5f, 0.25f, 1.0f, 0.5f);
    m_Settings->m_SubtractiveShadowColor = ColorRGBAf(0.5f, 0.5f, 0.5f, 1);
    {
        const ScopedColorSpace gamma(0);
        m_Settings->SetupAmbient();
        EXPECT_EQ(Vector4f(0.5f, 0.25f, 1.0f, 0.5f), DeviceVector(96));
        // Half of each component: (0.5, 0.25, 1, 0.5) becomes (0.25, 0.125, 0.5, 0.25).
        EXPECT_EQ(Vector4f(0.25f, 0.125f, 0.5f, 0.25f), DeviceVector(33));
    }
    {
        const ScopedColorSpace linear(1);
        m_Settings->SetupAmbient();
        EXPECT_NEAR(GammaToLinearSpace(0.5f), DeviceVector(96).x, 1e-6f);
        EXPECT_EQ(0.5f, DeviceVector(96).w) << "alpha as stored";
        // Halving comes after the conversion: 0.25 converts to about 0.051 and gives 0.025,
        // whereas converting the halved 0.125 would give about 0.014.
        EXPECT_NEAR(0.5f * GammaToLinearSpace(0.25f), DeviceVector(33).y, 1e-6f);
        EXPECT_NEAR(GammaToLinearSpace(0.5f), DeviceVector(63).x, 1e-6f);
    }
}

TEST_F(RenderSettingsTest, OnlyTheActiveSettingsWriteGlobalState)
{
    RenderSettings* other = Object::Produce<RenderSettings>();
    other->Reset();
    other->m_Fog = true;
    other->m_FogMode = 1;
    // A marker that differs from the 10000 written when fog is off, so a write by the inactive
    // object shows up even if it treats its fog as off.
    GetGfxDevice()->GetBuiltinParamValues().SetVectorParam(BuiltinShaderVectorParam(85), Vector4f(7, 7, 7, 7));
    other->UpdateGlobalState();
    EXPECT_EQ(Vector4f(7, 7, 7, 7), DeviceVector(85));
    // This also needs the keyword to be off on entry; the fog test ends with a mode that leaves
    // all three fog keywords off.
    EXPECT_FALSE(Keyword(keywords::kFogLinear));
    DestroySingleObject(other);

    // The object in the slot does write: its fog is off after Reset, so the marker gives way to
    // 10000.
    m_Settings->UpdateGlobalState();
    EXPECT_EQ(Vector4f(10000, 10000, 10000, 10000), DeviceVector(85));
}

TEST_F(RenderSettingsTest, TheSlotIsBelievedOnlyForALiveRenderSettings)
{
    EXPECT_EQ(m_Settings, GetRenderSettingsPtr());
    // A slot left pointing at something that is not a live render settings
    // (a destroyed one, here another object) answers none.
    RenderSettings* gone = Object::Produce<RenderSettings>();
    // The address is kept as a plain Object pointer so that it can go into the slot after the
    // object is gone.
    Object* address = gone;
    DestroySingleObject(gone);
    Object* other = Object::Produce<Material>();
    // A live object of another class comes first: being alive is not enough, the type has to match
    // as well.
    SetManagerPtrInContext(ManagerContext::kRenderSettings, other);
    EXPECT_EQ(nullptr, GetRenderSettingsPtr());
    SetManagerPtrInContext(ManagerContext::kRenderSettings, address);
    EXPECT_EQ(nullptr, GetRenderSettingsPtr());
    SetManagerPtrInContext(ManagerContext::kRenderSettings, m_Settings);
    DestroySingleObject(other);
}

// ---- stored versions ---------------------------------------------------------------------------

using lightfileforms::RenderSettingsForm;

// Each stored form is written with its version number and read into the settings, whose
// conversions depend on that version and on the active colour space. The version 9 case is the
// baseline: its values arrive unchanged, so the other rows show what each older version alters.
TEST_F(RenderSettingsTest, OldVersionsAreConverted)
{
    struct Case
    {
        const char* what;
        int version;
        int colorSpace;
        int mode;
        ColorRGBAf sky, equator;
        int expectMode;
        float expectIntensity;
        float expectReflection;
        bool expectRadiance;
    };
    const float l2g = LinearToGammaSpace(0.5f);
    // Version 5 in linear space turns the intensity 0.5 into about 0.735 before scaling, so sky
    // 0.5 ends near 0.368, not 0.25; alpha is scaled too, from 1 to 0.735. Version 4 starts from
    // the equator's 0.25 instead and ends near 0.184. In gamma space the ambient intensity stays
    // 0.5, but the reflection intensity 0.25 is still converted, to about 0.537.
    const Case cases[] = {
        {"v9", 9, 1, 1, ColorRGBAf(0.5f, 0.5f, 0.5f, 1), ColorRGBAf(0.25f, 0.25f, 0.25f, 1), 1, 0.5f, 0.25f, true},
        {"v8: no radiance", 8, 1, 1, ColorRGBAf(0.5f, 0.5f, 0.5f, 1), ColorRGBAf(0.25f, 0.25f, 0.25f, 1), 1, 0.5f, 0.25f, false},
        {"v6 trilight: colours scaled", 6, 1, 1, ColorRGBAf(0.25f, 0.25f, 0.25f, 0.5f), ColorRGBAf(0.125f, 0.125f, 0.125f, 0.5f), 1, 0.5f,
         0.25f, false},
        {"v5 flat, linear: intensity to gamma", 5, 1, 3, ColorRGBAf(0.5f * l2g, 0.5f * l2g, 0.5f * l2g, l2g),
         ColorRGBAf(0.25f * l2g, 0.25f * l2g, 0.25f * l2g, l2g), 3, l2g, LinearToGammaSpace(0.25f), false},
        {"v4 flat, linear: the sky takes the equator", 4, 1, 3, ColorRGBAf(0.25f * l2g, 0.25f * l2g, 0.25f * l2g, l2g),
         ColorRGBAf(0.25f * l2g, 0.25f * l2g, 0.25f * l2g, l2g), 3, l2g, LinearToGammaSpace(0.25f), false},
        {"v5 trilight, gamma", 5, 0, 1, ColorRGBAf(0.25f, 0.25f, 0.25f, 0.5f), ColorRGBAf(0.125f, 0.125f, 0.125f, 0.5f), 1, 0.5f,
         LinearToGammaSpace(0.25f), false},
    };
    for (const Case& c : cases)
    {
        // Set before the transfer, because the conversion reads the active space while loading.
        const ScopedColorSpace space(c.colorSpace);
        RenderSettingsForm form;
        form.version = c.version;
        form.mode = c.mode;
        const dynamic_array<uint8_t> bytes = WriteForm(form);
        // The type tree describes the layout of the form as stored, letting the reader match old
        // fields to what the settings ask for. Tree and bytes are declared before the reader, so
        // they outlive it.
        TypeTree tree;
        GenerateTypeTreeTransfer generator(tree);
        generator.TransferRoot(form);
        SafeBinaryRead reader(tree, bytes.data(), bytes.size());
        // The same settings object is loaded again without a Reset, so a field the transfer skips
        // would keep the last case's value. Version 8 follows version 9, which left the radiance
        // flag true, and therefore has to write false itself.
        m_Settings->VirtualRedirectTransfer(reader);
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.expectMode, m_Settings->m_AmbientMode);
        EXPECT_NEAR(c.expectIntensity, m_Settings->m_AmbientIntensity, 1e-6f);
        EXPECT_NEAR(c.expectReflection, m_Settings->m_ReflectionIntensity, 1e-6f);
        EXPECT_NEAR(c.sky.r, m_Settings->m_AmbientSkyColor.r, 1e-6f);
        EXPECT_NEAR(c.sky.a, m_Settings->m_AmbientSkyColor.a, 1e-6f);
        EXPECT_NEAR(c.equator.g, m_Settings->m_AmbientEquatorColor.g, 1e-6f);
        EXPECT_EQ(c.expectRadiance, m_Settings->m_UseRadianceAmbientProbe);
        EXPECT_EQ(0.3f, m_Settings->m_SubtractiveShadowColor.r) << "the shadow colour under either name";
        EXPECT_EQ(2, m_Settings->m_FogMode);
    }

    // Version 1: one ambient colour, flat, scaled by the converted intensity.
    const ScopedColorSpace linear(1);
    // The form's mode is not set here, and the last case left the settings in mode 1, so the flat
    // mode must come from the conversion.
    RenderSettingsForm v1;
    v1.version = 1;
    const dynamic_array<uint8_t> bytes = WriteForm(v1);
    TypeTree tree;
    GenerateTypeTreeTransfer generator(tree);
    generator.TransferRoot(v1);
    SafeBinaryRead reader(tree, bytes.data(), bytes.size());
    m_Settings->VirtualRedirectTransfer(reader);
    EXPECT_EQ(RenderSettings::kAmbientFlat, m_Settings->m_AmbientMode);
    const float s = LinearToGammaSpace(0.5f);
    // All three colours receive the one stored colour times about 0.735: red 0.4 becomes about
    // 0.294 and blue 0.8 about 0.588.
    for (const ColorRGBAf* c : {&m_Settings->m_AmbientSkyColor, &m_Settings->m_AmbientEquatorColor, &m_Settings->m_AmbientGroundColor})
    {
        EXPECT_NEAR(0.4f * s, c->r, 1e-6f);
        EXPECT_NEAR(0.8f * s, c->b, 1e-6f);
    }
}

} // namespace RenderSettingsTestsFile
