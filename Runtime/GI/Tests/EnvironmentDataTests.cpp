// The environment the GI kit is lit with, from the render settings'
// ambient, and the hashes that tell the GI manager it changed.
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/GI/EnlightenRuntimeManager.h"
#include "Runtime/GI/EnvironmentData.h"
#include "Runtime/Math/ColorSpaceConversion.h"
#include "Runtime/GI/GIHashing.h"
#include "Runtime/GI/Tests/GITestSupport.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"

#include <gtest/gtest.h>

#include <vector>

namespace EnvironmentDataTestsFile
{
    using ZezadoDad::FastPropertyName;

    // Render settings of the test's own, the active ones for the scope.
    class ScopedRenderSettings
    {
    public:
        // Installs a fresh, reset RenderSettings as the active manager and remembers the one it
        // displaces. The old pointer has to be read before the new one is set, or the destructor
        // would have nothing to put back. Nested scopes must end in reverse order.
        ScopedRenderSettings()
        {
            EnsureObjectSystemInitialized();
            m_Previous = GetManagerPtrFromContext(ManagerContext::kRenderSettings);
            m_Settings = Object::Produce<RenderSettings>();
            m_Settings->Reset();
            SetManagerPtrInContext(ManagerContext::kRenderSettings, m_Settings);
        }
        ~ScopedRenderSettings()
        {
            // The old manager goes back first, so the context never points at a destroyed object.
            SetManagerPtrInContext(ManagerContext::kRenderSettings, m_Previous);
            DestroySingleObject(m_Settings);
        }
        RenderSettings& operator*() { return *m_Settings; }
        RenderSettings* operator->() { return m_Settings; }

    private:
        RenderSettings* m_Settings;
        Object* m_Previous;
    };

    constexpr int kRes = 8;

    std::vector<float> Generate()
    {
        // Filling with -1 makes a texel the generator skipped show up, since no test expects a
        // negative channel. The size is 6 faces * 8 * 8 texels * 4 channels = 1536 floats.
        std::vector<float> out(size_t(6) * kRes * kRes * 4, -1.0f);
        EXPECT_TRUE(GenerateEnvironmentData(kRes, out.data()));
        return out;
    }

    // Texels are stored face by face, then row by row, four floats apiece. Texel(data, 4, 1, 2)
    // starts at ((4 * 8 + 2) * 8 + 1) * 4 = 1092. The pointer refers into the vector, so the
    // vector must outlive it.
    const float* Texel(const std::vector<float>& data, int face, int x, int y)
    {
        return &data[((size_t(face) * kRes + size_t(y)) * kRes + size_t(x)) * 4];
    }

    TEST(EnvironmentData, AFlatGreySkyIsItsLinearValueOnEveryTexel)
    {
        ScopedRenderSettings settings;
        settings->m_AmbientMode = RenderSettings::kAmbientFlat;
        settings->m_AmbientSkyColor = ColorRGBAf(0.5f, 0.5f, 0.5f, 1.0f);
        const std::vector<float> data = Generate();
        for (size_t t = 0; t < data.size() / 4; ++t)
        {
            // The sRGB curve gives ((0.5 + 0.055) / 1.055)^2.4 = 0.21404. Alpha is not converted,
            // hence the exact comparison further down.
            ASSERT_NEAR(0.21404f, data[t * 4 + 0], 1e-5f) << t;
            ASSERT_NEAR(0.21404f, data[t * 4 + 2], 1e-5f) << t;
            ASSERT_EQ(1.0f, data[t * 4 + 3]) << t;
        }
    }

    TEST(EnvironmentData, ThreeColoursGoToTheSidesTheTopAndTheBottom)
    {
        ScopedRenderSettings settings;
        settings->m_AmbientMode = RenderSettings::kAmbientTrilight;
        settings->m_AmbientSkyColor = ColorRGBAf(1, 0, 0, 0.5f);
        settings->m_AmbientEquatorColor = ColorRGBAf(0, 1, 0, 0.5f);
        settings->m_AmbientGroundColor = ColorRGBAf(0, 0, 0.5f, 0.5f);
        const std::vector<float> data = Generate();
        struct Face
        {
            int face;
            float r, g, b;
        };
        // A row holds the face index, then the expected linear colour. Face 2 takes the sky, face
        // 3 the ground and the other four the equator. Only the ground's 0.5 shows the gamma
        // conversion, as 0 and 1 map to themselves.
        const Face faces[] = {{0, 0, 1, 0}, {1, 0, 1, 0}, {2, 1, 0, 0}, {3, 0, 0, 0.21404f}, {4, 0, 1, 0}, {5, 0, 1, 0}};
        // The first and last rows are sampled because a blend between sky, equator and ground
        // would show at a face's edges.
        for (const Face& f : faces)
            for (int y : {0, kRes - 1})
            {
                const float* t = Texel(data, f.face, 3, y);
                EXPECT_NEAR(f.r, t[0], 1e-5f) << "face " << f.face;
                EXPECT_NEAR(f.g, t[1], 1e-5f) << "face " << f.face;
                EXPECT_NEAR(f.b, t[2], 1e-5f) << "face " << f.face;
                EXPECT_EQ(1.0f, t[3]) << "face " << f.face << ": a three-colour face is opaque";
            }
    }

    TEST(EnvironmentData, ASkyboxModeWithoutAMaterialIsTheFlatSkyForDataAndHash)
    {
        ScopedRenderSettings settings;
        settings->m_AmbientSkyColor = ColorRGBAf(0.25f, 0.5f, 1.0f, 0.75f);
        settings->m_AmbientMode = RenderSettings::kAmbientSkybox;
        const std::vector<float> skybox = Generate();
        // Taken while the mode is still skybox, so that it can be compared with the flat mode's
        // hash after the switch.
        const Hash128 skyboxHash = ComputeEnvironmentLightingHash();
        EXPECT_NEAR(GammaToLinearSpace(0.25f), Texel(skybox, 4, 1, 2)[0], 1e-6f);
        EXPECT_EQ(0.75f, Texel(skybox, 4, 1, 2)[3]) << "a flat colour keeps its alpha";
        settings->m_AmbientMode = RenderSettings::kAmbientFlat;
        // Exact equality on the whole buffer: the fallback has to yield the very same floats as
        // the flat mode, not merely close ones.
        EXPECT_EQ(skybox, Generate());
        EXPECT_NE(skyboxHash, ComputeEnvironmentLightingHash()) << "the mode itself is part of the hash";
    }

    TEST(EnvironmentData, ABlackFlatSkyHashesAsNoColourFollowedByTheModeAndTheConstant)
    {
        ScopedRenderSettings settings;
        settings->m_AmbientMode = RenderSettings::kAmbientFlat;
        settings->m_AmbientSkyColor = ColorRGBAf(0, 0, 0, 1);
        Hash128 expected;
        // The mode goes into the hash as a float. An integer 3 has different bits, and folding the
        // constant in before the mode would also give another hash.
        const float mode = 3.0f;
        HashValueInto(expected, mode);
        const uint32_t constant = 0x0C02D526u;
        HashValueInto(expected, constant);
        EXPECT_EQ(expected, ComputeEnvironmentLightingHash());
        // A single channel slightly above zero is enough to bring the colour into the hash. The
        // alpha of 1 was not enough for the black sky above.
        settings->m_AmbientSkyColor = ColorRGBAf(0, 0, 0.01f, 1);
        EXPECT_NE(expected, ComputeEnvironmentLightingHash());
    }

    TEST(EnvironmentData, GammaConversionTable)
    {
        struct Case
        {
            float in, linear;
        };
        // 0.04045 is the end of the linear segment, where the value is just divided by 12.92.
        // Inputs above 1 are not clamped and follow a plain 2.2 power: 2^2.2 = 4.5948, whereas the
        // sRGB curve would give about 4.954.
        const Case cases[] = {{0.0f, 0.0f}, {0.04045f, 0.04045f / 12.92f}, {0.5f, 0.21404114f}, {1.0f, 1.0f}, {2.0f, 4.5947938f}};
        for (const Case& c : cases)
        {
            EXPECT_NEAR(c.linear, GammaToLinearSpace(c.in), 1e-5f) << c.in;
            if (c.in > 0.0f)
            {
                EXPECT_NEAR(c.in, LinearToGammaSpace(c.linear), 1e-4f) << c.in;
            }
        }
        // A negative linear value clamps to zero; raising it to a fractional power would give NaN.
        EXPECT_EQ(0.0f, LinearToGammaSpace(-1.0f));
    }

    TEST(EnvironmentData, AMaterialsHashFollowsWrapModesButNotPixels)
    {
        EnsureObjectSystemInitialized();
        Material* material = Material::CreateMaterial(Shader::GetDefault(), Object::kHideNone);
        ASSERT_NE(nullptr, material);
        Texture2D* texture = Object::Produce<Texture2D>();
        texture->Reset();
        ASSERT_TRUE(texture->InitTexture(2, 2, kTexFormatRGBA32, kTextureCreationNone, 1, 1));
        // Saved as a material asset holds it (the default shader declares
        // no texture for SetTexture to keep).
        material->GetSavedProperties().m_TexEnvs[FastPropertyName("_MainTex")].m_Texture.instanceID = texture->GetInstanceID();
        material->GetSavedProperties().m_Floats[FastPropertyName("_Glossiness")] = 0.5f;
        // The reference for the comparisons below. Hashing again at once must give the same value,
        // or the later differences would prove nothing.
        const Hash128 first = gi::ComputeAllPropsHash(material);
        EXPECT_TRUE(first.IsValid());
        EXPECT_EQ(first, gi::ComputeAllPropsHash(material));

        const ColorRGBA32 red[4] = {ColorRGBA32(255, 0, 0, 255), ColorRGBA32(255, 0, 0, 255), ColorRGBA32(255, 0, 0, 255),
                                    ColorRGBA32(255, 0, 0, 255)};
        texture->SetPixels32(0, red, 4);
        EXPECT_EQ(first, gi::ComputeAllPropsHash(material)) << "pixels are not GI state";
        // Picks a mode sure to differ from the current one: 0 becomes 1, anything else becomes 0.
        // The material itself is untouched, so the hash must follow the instance ID to the
        // texture's settings.
        texture->GetSettingsForEdit().m_WrapU = texture->GetSettings().m_WrapU == 0 ? 1 : 0;
        const Hash128 wrapped = gi::ComputeAllPropsHash(material);
        EXPECT_NE(first, wrapped) << "a wrap mode is";
        // Flipping the lowest bit changes the flags whatever they were. The result is compared
        // with the hash taken after the wrap change, so the flags are the only difference.
        material->SetLightmapFlags(material->GetLightmapFlags() ^ 1u);
        EXPECT_NE(wrapped, gi::ComputeAllPropsHash(material)) << "so are the GI flags";
        EXPECT_EQ(Hash128(), gi::ComputeAllPropsHash(nullptr));
        DestroySingleObject(material);
        DestroySingleObject(texture);
    }

    // ---- through the manager ----------------------------------------------------------

    class ScopedRealtimeEnvironment
    {
    public:
        // Swaps in lightmap settings with realtime lightmaps enabled. It does not initialise the
        // object system itself and relies on that having happened, which the test below ensures by
        // constructing ScopedRenderSettings first.
        ScopedRealtimeEnvironment()
        {
            m_Settings = Object::Produce<LightmapSettings>();
            m_Settings->Reset();
            m_Settings->GetWritableGISettings().m_EnableRealtimeLightmaps = true;
            m_Previous = GetManagerPtrFromContext(ManagerContext::kLightmapSettings);
            SetManagerPtrInContext(ManagerContext::kLightmapSettings, m_Settings);
        }
        ~ScopedRealtimeEnvironment()
        {
            SetManagerPtrInContext(ManagerContext::kLightmapSettings, m_Previous);
            DestroySingleObject(m_Settings);
        }
        LightmapSettings& Get() { return *m_Settings; }

    private:
        LightmapSettings* m_Settings;
        Object* m_Previous;
    };

    TEST(EnvironmentData, TheManagerRefreshesTheKitsSkyWhenTheAmbientChanges)
    {
        ScopedRenderSettings render;
        ScopedRealtimeEnvironment gi;
        render->m_AmbientMode = RenderSettings::kAmbientFlat;
        render->m_AmbientSkyColor = ColorRGBAf(0.5f, 0.5f, 0.5f, 1);
        EnlightenSystemAtlasInformation atlas;
        atlas.atlasSize = 4;
        gi.Get().GetEnlightenSceneMapping().m_SystemAtlases.push_back(atlas);
        EnlightenSystemInformation info;
        const Hash128 system = gitest::HashOf(0xA1, 0xB2);
        // This hash ties the parts together: the scene mapping, the sample data and the lookup of
        // the system in the kit all use it.
        info.radiositySystemHash = system;
        info.inputSystemHash = gitest::HashOf(0x15, 0x16);
        gi.Get().GetEnlightenSceneMapping().m_Systems.push_back(info);
        // Declared after both settings scopes, so it is destroyed while they are still installed.
        EnlightenRuntimeManager manager;
        // The checks read the solution straight after Update, so the work must be finished when it
        // returns.
        manager.SetSynchronousMode(true);
        manager.GetDataManager().AddSystemData(3, gitest::SampleSystemData(system));
        manager.GetDataManager().AppendPending(3);
        Enlighten::MultithreadCpuUpdateManager* kit = manager.GetUpdateManager();
        ASSERT_NE(nullptr, kit);
        // Texel (1, 1) of the sample system: lit by the sky alone, it
        // returns the sky's radiance.
        auto sky = [&](int channel) {
            const Enlighten::BaseSystem* s = kit->GetSystem(HashToGuid(system));
            // The atlas is 4 texels wide with four floats per texel, so texel (1, 1) starts at
            // float 20 and its blue is float 22. A system or solution that is not there yields -1,
            // which fails the checks instead of dereferencing null.
            return s != nullptr && s->GetSolutionSpace() != nullptr ? s->GetSolutionSpace()->GetIrradiance()[(1 * 4 + 1) * 4 + channel] : -1.0f;
        };
        manager.Update();
        EXPECT_NEAR(0.21404f, sky(0), 1e-3f);
        EXPECT_NEAR(0.21404f, sky(2), 1e-3f);
        EXPECT_EQ(manager.ComputeHashForEnvironmentLighting(), ComputeEnvironmentLightingHash());

        // Only the setting changes and nothing notifies the manager; Update has to notice by
        // itself. Red must fall from 0.214 to 0, which would fail if the new sky were added to the
        // old one.
        render->m_AmbientSkyColor = ColorRGBAf(0, 0, 1, 1);
        manager.Update();
        EXPECT_NEAR(0.0f, sky(0), 1e-4f) << "the new sky replaced the old";
        EXPECT_NEAR(1.0f, sky(2), 1e-3f);

        // Baked environment lighting: the hash is zero, the sky leaves the kit.
        gi.Get().GetWritableGISettings().m_EnvironmentLightingMode = 1;
        EXPECT_EQ(Hash128(), manager.ComputeHashForEnvironmentLighting());
        // Blue was 1 after the previous update, so reading 0 here shows that the sky was really
        // removed.
        manager.Update();
        EXPECT_NEAR(0.0f, sky(2), 1e-4f);

        dynamic_array<float> wrong(kMemTempAlloc);
        // One float short of the 1536 required. The kit's sky is black at this point, so had the
        // 0.5 values been accepted, the next reading would show them.
        wrong.resize_initialized(1535, 0.5f);
        EXPECT_FALSE(manager.SetEnvironmentData(wrong)) << "resolution 8 needs 1536 floats";
        manager.Update();
        EXPECT_NEAR(0.0f, sky(2), 1e-4f) << "and nothing changed";
        wrong.push_back(0.5f);
        // The added float completes the size. The data is taken as linear: 0.5 comes back as 0.5,
        // not 0.214. It also survives the next Update although environment lighting is still set
        // to baked.
        EXPECT_TRUE(manager.SetEnvironmentData(wrong));
        manager.Update();
        EXPECT_NEAR(0.5f, sky(2), 1e-3f) << "given data reaches the kit";
        EXPECT_TRUE(manager.SetEnvironmentData(dynamic_array<float>(kMemTempAlloc))) << "empty: forget the hash";
    }
}
