// The meta pass on the OpenGL ES device (Mesa): a quad whose texture has a
// colour per quadrant drawn into a GI atlas, read back synchronously and
// asynchronously, both checked against the CPU's picture of the same
// atlas (a flip or a swapped channel changes quadrants); and the albedo
// reaching the GI kit through the runtime manager's per-frame update.
#include "Platform/GIKit/Tests/GIKitSampleData.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Camera/Tests/FrameSceneTestSupport.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/Skybox.h"
#include "Runtime/GI/AlbedoRendering.h"
#include "Runtime/GI/EnvironmentData.h"
#include "Runtime/Math/ColorSpaceConversion.h"
#include "Runtime/GI/EnlightenRuntimeManager.h"
#include "Runtime/GI/GIHashing.h"
#include "Runtime/GI/Tests/GITestSupport.h"
#include "Runtime/Graphics/AsyncGPUReadback.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/MeshRenderer.h"
#include "Runtime/Graphics/Tests/RenderTextureGLESFixture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Math/FloatToHalfConverter.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Tests/PackedShaderLoading.h"
#include "Runtime/Shaders/Tests/ScopedSharedPassContext.h"
#include "Runtime/Shaders/Tests/ShaderTestPrograms.h"
#include "Runtime/TestSupport/LogCapture.h"
#include "Runtime/Transform/Tests/TransformTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace AlbedoRenderingGLESTestsFile
{
    using ZezadoDad::FastPropertyName;

    // Bottom-left, bottom-right, top-left, top-right of the texture (row 0
    // at v = 0): every channel 0 or 1, so sRGB encoding keeps them.
    const std::array<ColorRGBA32, 4> kQuadrants = {ColorRGBA32(255, 0, 0, 255), ColorRGBA32(0, 255, 0, 255), ColorRGBA32(0, 0, 255, 255),
                                                    ColorRGBA32(255, 255, 255, 255)};
    constexpr int kAtlas = 4;   // the system's albedo size; rendered at twice that

    // What the CPU expects texel (x, y) of a w x w atlas covered by the
    // whole quad to be after one 2 x 2 reduction: its quadrant's colour.
    ColorRGBA32 Expected(int x, int y, int w) { return kQuadrants[(y >= w / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0)]; }

    std::string Dump(const std::vector<ColorRGBA32>& texels)
    {
        std::string text;
        for (int y = kAtlas - 1; y >= 0; --y)
        {
            for (int x = 0; x < kAtlas; ++x)
            {
                const ColorRGBA32& t = texels[size_t(y) * kAtlas + x];
                text += " " + std::to_string(t.r) + "," + std::to_string(t.g) + "," + std::to_string(t.b) + "," + std::to_string(t.a);
            }
            text += "\n";
        }
        return text;
    }

    class AlbedoRenderingGLESTest : public rendertexturegles::RenderTextureGLESTest
    {
    protected:
        void SetUp() override
        {
            RenderTextureGLESTest::SetUp();
            if (HasFatalFailure())
                return;
            FloatToHalfConverter::InitializePrecomputeTables();
            m_Shaders.emplace();
            AdoptDeviceProgramTypes();
            m_PassContext.emplace();
            m_Meta = m_Shaders->LoadTest("Hidden/Test/Meta");
            ASSERT_TRUE(m_Meta != nullptr && m_Meta->IsSupported());
        }

        void TearDown() override
        {
            m_Scene.DestroyRenderers();
            m_Scene.DestroyObjects();
            // The meta pass asked for the engine's default material (made on
            // first use); it goes with this test's shaders.
            if (Material* fallback = Material::GetDefaultDiffuseMaterial())
                DestroySingleObject(fallback);
            m_Shaders.reset();
            m_PassContext.reset();
            RenderTextureGLESTest::TearDown();
        }

        // A 2 x 2 point-sampled texture of the four quadrant colours.
        Texture2D* QuadrantTexture()
        {
            Texture2D* texture = Object::Produce<Texture2D>();
            texture->Reset();
            EXPECT_TRUE(texture->InitTexture(2, 2, kTexFormatRGBA32, kTextureCreationNone, 1, 1));
            std::vector<ColorRGBA32> pixels(kQuadrants.begin(), kQuadrants.end());
            texture->SetPixels32(0, pixels.data(), 4);
            texture->GetSettingsForEdit().m_FilterMode = kTexFilterNearest;
            texture->GetSettingsForEdit().m_WrapU = texture->GetSettingsForEdit().m_WrapV = kTexWrapClamp;
            texture->Apply(false, false);
            m_Scene.Own(texture);
            return texture;
        }

        // A unit quad whose texture UVs and realtime lightmap UVs (set 2)
        // both run 0 to 1 from its bottom-left corner.
        Mesh* AtlasQuad()
        {
            Mesh* quad = m_Scene.MakeQuad();
            const float uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
            quad->SetUv(0, uv, 2, 4);
            quad->SetUv(2, uv, 2, 4);
            return quad;
        }

        // A renderer of the quad with a meta material of `color` over the
        // quadrant texture, emission `emission` used by realtime GI.
        MeshRenderer* AddMetaRenderer(const ColorRGBAf& color, const ColorRGBAf& emission)
        {
            Material* material = m_Scene.MakeMaterial(m_Meta, color);
            material->SetTexture(FastPropertyName("_MainTex"), QuadrantTexture());
            material->SetColor(FastPropertyName("_EmissionColor"), emission);
            material->SetLightmapFlags(1);
            m_Material = material;
            return m_Scene.AddRenderer(material, AtlasQuad(), Vector3f(0, 0, 0), Vector3f(1, 1, 1), "Meta Quad");
        }

        dynamic_array<AlbedoRendererObject> ObjectsOf(MeshRenderer* renderer, const Vector4f& st = Vector4f(1, 1, 0, 0))
        {
            dynamic_array<AlbedoRendererObject> objects(kMemTempAlloc);
            AlbedoRendererObject o;
            o.instanceID = renderer->GetInstanceID();
            o.lightmapST = st;
            objects.push_back(o);
            return objects;
        }

        shadertest::ScopedBuiltinParamNames m_Names;
        std::optional<shadertest::ScopedPackedShaders> m_Shaders;
        std::optional<shadertest::ScopedSharedPassContext> m_PassContext;
        TransformFactory m_Transforms;
        framescenetestsupport::SceneObjects m_Scene{m_Transforms};
        Shader* m_Meta = nullptr;
        Material* m_Material = nullptr;
    };

    TEST_F(AlbedoRenderingGLESTest, SynchronousAndAsynchronousAlbedoMatchTheCpuPictureOfTheAtlas)
    {
        MeshRenderer* renderer = AddMetaRenderer(ColorRGBAf(1, 1, 1, 1), ColorRGBAf(0, 0, 0, 1));
        const dynamic_array<AlbedoRendererObject> objects = ObjectsOf(renderer);

        std::vector<ColorRGBA32> sync(kAtlas * kAtlas, ColorRGBA32(7, 7, 7, 7));
        ASSERT_TRUE(RenderAlbedoAndEmissive(2 * kAtlas, 2 * kAtlas, objects, sync.data(), 1, 1, kGIRenderAlbedo, true, nullptr));

        AsyncReadbackRecord record;
        record.albedo = ZELTO_NEW(AsyncGPUReadbackBuffer, kMemGI)();
        record.albedo->Init(uint64_t(2 * kAtlas) * (2 * kAtlas) * 4, false, nullptr);
        ASSERT_TRUE(RenderAlbedoAsync(2 * kAtlas, 2 * kAtlas, objects, record, kGIRenderAlbedo));
        ASSERT_NE(nullptr, record.target) << "the target stays until the readback is processed";
        ASSERT_EQ(kGfxAsyncReadbackDone, record.albedo->Update(false));
        Image image(kMemTempAlloc);
        ImageFromAsyncReadback(*record.albedo, 2 * kAtlas, 2 * kAtlas, kFormatRGBA8_UNorm, image);
        std::vector<ColorRGBA32> async(kAtlas * kAtlas, ColorRGBA32(7, 7, 7, 7));
        PostprocessAlbedo(image, async.data(), 1, 1, true, nullptr);

        for (int y = 0; y < kAtlas; ++y)
            for (int x = 0; x < kAtlas; ++x)
            {
                const ColorRGBA32 want = Expected(x, y, kAtlas);
                const ColorRGBA32& s = sync[size_t(y) * kAtlas + x];
                const ColorRGBA32& a = async[size_t(y) * kAtlas + x];
                EXPECT_TRUE(s.r == want.r && s.g == want.g && s.b == want.b && s.a == 255)
                    << "sync (" << x << ", " << y << ") = " << int(s.r) << "," << int(s.g) << "," << int(s.b) << "," << int(s.a);
                EXPECT_TRUE(a.r == s.r && a.g == s.g && a.b == s.b && a.a == s.a)
                    << "async (" << x << ", " << y << ") = " << int(a.r) << "," << int(a.g) << "," << int(a.b) << "," << int(a.a);
            }
        EXPECT_EQ(nullptr, RenderTexture::GetActive()) << "no target is left active";
    }

    TEST_F(AlbedoRenderingGLESTest, AnObjectOverHalfTheAtlasLeavesTheOtherHalfForDilation)
    {
        MeshRenderer* renderer = AddMetaRenderer(ColorRGBAf(1, 1, 1, 1), ColorRGBAf(0, 0, 0, 1));
        // The quad over the atlas's right half only.
        std::vector<ColorRGBA32> out(kAtlas * kAtlas, ColorRGBA32(7, 7, 7, 7));
        ASSERT_TRUE(RenderAlbedoAndEmissive(2 * kAtlas, 2 * kAtlas, ObjectsOf(renderer, Vector4f(0.5f, 1, 0.5f, 0)), out.data(), 1, 0,
                                            kGIRenderAlbedo, true, nullptr));
        // Right half: the texture squeezed, its left column (red, blue) in
        // x = 2, its right one (green, white) in x = 3.
        EXPECT_EQ(255, out[0 * kAtlas + 2].r) << Dump(out);
        EXPECT_EQ(0, out[0 * kAtlas + 2].g);
        EXPECT_EQ(255, out[3 * kAtlas + 3].g);
        EXPECT_EQ(255, out[3 * kAtlas + 3].b);
        // Left half: cleared to (0, 0, 0, 0), no dilation pass asked for;
        // the edge lines reach one rendered texel over the quad's edge.
        for (int y = 0; y < kAtlas; ++y)
        {
            EXPECT_EQ(0, out[size_t(y) * kAtlas + 0].a) << Dump(out);
            EXPECT_LE(out[size_t(y) * kAtlas + 1].a, 128) << Dump(out);
        }
    }

    TEST_F(AlbedoRenderingGLESTest, ATriangleThinnerThanATexelStillReachesTheTexelsItCrosses)
    {
        MeshRenderer* renderer = AddMetaRenderer(ColorRGBAf(1, 1, 1, 1), ColorRGBAf(0, 0, 0, 1));
        // x from 0.51 to 0.56 of the atlas: 0.4 of a rendered texel, between
        // two texel centres, so no filled triangle covers a centre.
        std::vector<ColorRGBA32> out(kAtlas * kAtlas, ColorRGBA32(7, 7, 7, 7));
        ASSERT_TRUE(RenderAlbedoAndEmissive(2 * kAtlas, 2 * kAtlas, ObjectsOf(renderer, Vector4f(0.05f, 1, 0.51f, 0)), out.data(), 1, 0,
                                            kGIRenderAlbedo, true, nullptr));
        for (int y = 0; y < kAtlas; ++y)
            EXPECT_GE(out[size_t(y) * kAtlas + 2].a, 127) << "row " << y << "\n" << Dump(out);
        EXPECT_EQ(0, out[0].a);
    }

    TEST_F(AlbedoRenderingGLESTest, EmissionOfRealtimeMaterialsIsHalfFloatsAndUncoveredTexelsKeepTheClear)
    {
        MeshRenderer* renderer = AddMetaRenderer(ColorRGBAf(1, 1, 1, 1), ColorRGBAf(0.5f, 0.25f, 1.0f, 1));
        std::vector<uint16_t> out(kAtlas * kAtlas * 4, 0x7777);
        ASSERT_TRUE(RenderEmissive(2 * kAtlas, 2 * kAtlas, ObjectsOf(renderer, Vector4f(0.5f, 1, 0.5f, 0)), out.data(), 1, 1,
                                   kGIRenderRealtimeEmission, true, nullptr));
        auto texel = [&](int x, int y, int c) { return Enlighten::HalfToFloat(out[(size_t(y) * kAtlas + x) * 4 + size_t(c)]); };
        // (3, 0) shows the texture's bottom-right green times the emission.
        EXPECT_FLOAT_EQ(0.0f, texel(3, 0, 0));
        EXPECT_FLOAT_EQ(0.25f, texel(3, 0, 1));
        EXPECT_FLOAT_EQ(0.0f, texel(3, 0, 2));
        // (2, 3): top-left blue.
        EXPECT_FLOAT_EQ(1.0f, texel(2, 3, 2));
        EXPECT_FLOAT_EQ(0.0f, texel(2, 3, 1));
        // Uncovered: the clear colour (0, 0, 0, 1), kept by the dilation.
        EXPECT_FLOAT_EQ(0.0f, texel(0, 0, 0));
        EXPECT_FLOAT_EQ(1.0f, texel(0, 0, 3));

        // The asynchronous readback of the same emission is the same.
        AsyncReadbackRecord record;
        record.emissive = ZELTO_NEW(AsyncGPUReadbackBuffer, kMemGI)();
        record.emissive->Init(uint64_t(2 * kAtlas) * (2 * kAtlas) * 8, false, nullptr);
        ASSERT_TRUE(RenderEmissiveAsync(2 * kAtlas, 2 * kAtlas, ObjectsOf(renderer, Vector4f(0.5f, 1, 0.5f, 0)), record,
                                        kGIRenderRealtimeEmission));
        ASSERT_EQ(kGfxAsyncReadbackDone, record.emissive->Update(false));
        Image image(kMemTempAlloc);
        ImageFromAsyncReadback(*record.emissive, 2 * kAtlas, 2 * kAtlas, kFormatRGBA16_SFloat, image);
        std::vector<uint16_t> async(kAtlas * kAtlas * 4, 0x7777);
        PostprocessEmissive(image, async.data(), 1, 1, true, nullptr);
        EXPECT_EQ(out, async);
    }

    TEST_F(AlbedoRenderingGLESTest, EmissionDrawsOnlyMaterialsWhoseFlagsAskForIt)
    {
        MeshRenderer* renderer = AddMetaRenderer(ColorRGBAf(1, 1, 1, 1), ColorRGBAf(1, 1, 1, 1));
        struct Case
        {
            uint32_t flags;
            bool drawn;
        };
        const Case cases[] = {{0, false}, {1, true}, {2, false}, {3, true}, {4, false}, {5, false}, {6, false}};
        for (const Case& c : cases)
        {
            m_Material->SetLightmapFlags(c.flags);
            std::vector<uint16_t> out(kAtlas * kAtlas * 4, 0x7777);
            ASSERT_TRUE(RenderEmissive(2 * kAtlas, 2 * kAtlas, ObjectsOf(renderer), out.data(), 1, 0, kGIRenderRealtimeEmission, true, nullptr));
            // Texel (0, 0) shows the red quadrant when drawn, black when not.
            EXPECT_FLOAT_EQ(c.drawn ? 1.0f : 0.0f, Enlighten::HalfToFloat(out[0])) << "GI flags " << c.flags;
        }
    }

    TEST_F(AlbedoRenderingGLESTest, AnInstanceThatNoLongerResolvesIsSkippedAndTheControlsAreReset)
    {
        MeshRenderer* renderer = AddMetaRenderer(ColorRGBAf(1, 1, 1, 1), ColorRGBAf(0, 0, 0, 1));
        const dynamic_array<AlbedoRendererObject> objects = ObjectsOf(renderer);
        dynamic_array<AlbedoRendererObject> gone(kMemTempAlloc);
        AlbedoRendererObject missing;
        missing.instanceID = 0x7FFF0001;   // resolves to nothing: skipped
        gone.push_back(missing);
        std::vector<ColorRGBA32> out(kAtlas * kAtlas, ColorRGBA32(7, 7, 7, 7));
        ASSERT_TRUE(RenderAlbedoAndEmissive(2 * kAtlas, 2 * kAtlas, gone, out.data(), 1, 0, kGIRenderAlbedo, true, nullptr));
        EXPECT_EQ(0, out[0].a) << "nothing drawn for an instance that no longer resolves";
        // The control vectors are back to zero after every render.
        ShaderPropertySheet* globals = GetSharedGlobalProperties();
        ASSERT_NE(nullptr, globals);
        const int index = globals->FindPropertyIndex(FastPropertyName("zelto_MetaFragmentControl"), 1);
        ASSERT_GE(index, 0);
        EXPECT_EQ(Vector4f(0, 0, 0, 0), globals->GetVectorValueInsRGBSpace(index));
        (void)objects;
    }

    // ---- the sky into the environment ---------------------------------------------------

    TEST_F(AlbedoRenderingGLESTest, ASkyboxAmbientIsDrawnIntoEachFaceOfTheEnvironment)
    {
        // "Skybox/6 Sided" with one flat colour per sky face.
        Shader* shader = m_Shaders->Load("Skybox/6 Sided");
        ASSERT_TRUE(shader != nullptr && shader->IsSupported());
        Material* sky = m_Scene.MakeMaterial(shader);
        const char* const faces[6] = {"_FrontTex", "_BackTex", "_LeftTex", "_RightTex", "_UpTex", "_DownTex"};
        for (int f = 0; f < 6; ++f)
        {
            Texture2D* texture = Object::Produce<Texture2D>();
            texture->Reset();
            ASSERT_TRUE(texture->InitTexture(2, 2, kTexFormatRGBA32, kTextureCreationNone, 1, 1));
            const ColorRGBA32 c(uint8_t(30 + 40 * f), 100, 200, 255);
            const ColorRGBA32 pixels[4] = {c, c, c, c};
            texture->SetPixels32(0, pixels, 4);
            texture->Apply(false, false);
            m_Scene.Own(texture);
            sky->SetTexture(FastPropertyName(faces[f]), texture);
        }
        RenderSettings* settings = Object::Produce<RenderSettings>();
        settings->Reset();
        settings->m_AmbientMode = RenderSettings::kAmbientSkybox;
        settings->m_SkyboxMaterial = PPtr<Material>(sky);
        settings->m_AmbientIntensity = 1.0f;
        Object* previous = GetManagerPtrFromContext(ManagerContext::kRenderSettings);
        SetManagerPtrInContext(ManagerContext::kRenderSettings, settings);

        constexpr int kRes = 8;
        std::vector<float> env(size_t(6) * kRes * kRes * 4, -1.0f);
        const bool made = GenerateEnvironmentData(kRes, env.data());
        SetManagerPtrInContext(ManagerContext::kRenderSettings, previous);
        DestroySingleObject(settings);
        SkyboxGenerator::ReleaseSkyboxVertexBuffers();
        ASSERT_TRUE(made);
        // +X, -X, +Y, -Y, +Z, -Z see the sky's left, right, up, down, front
        // and back faces; the colours come linear.
        const int skyFace[6] = {2, 3, 4, 5, 0, 1};
        for (int f = 0; f < 6; ++f)
            for (int t : {0, kRes * kRes / 2 + 3, kRes * kRes - 1})
            {
                const float* texel = &env[(size_t(f) * kRes * kRes + size_t(t)) * 4];
                EXPECT_NEAR(GammaToLinearSpace((30 + 40 * skyFace[f]) / 255.0f), texel[0], 4e-3f) << "face " << f << " texel " << t;
                EXPECT_NEAR(GammaToLinearSpace(100 / 255.0f), texel[1], 4e-3f) << "face " << f;
                EXPECT_EQ(1.0f, texel[3]);
            }
        EXPECT_EQ(nullptr, RenderTexture::GetActive()) << "the camera state it found is back";
    }

    // ---- through the runtime manager ---------------------------------------------------

    // Lightmap settings of the test's own in force, realtime lightmaps on,
    // with the sample system's one renderer in its mapping.
    class ScopedMetaSettings
    {
    public:
        ScopedMetaSettings(const Hash128& system, MeshRenderer* renderer)
        {
            m_Settings = Object::Produce<LightmapSettings>();
            m_Settings->Reset();
            m_Settings->GetWritableGISettings().m_EnableRealtimeLightmaps = true;
            m_Previous = GetManagerPtrFromContext(ManagerContext::kLightmapSettings);
            SetManagerPtrInContext(ManagerContext::kLightmapSettings, m_Settings);
            EnlightenSceneMapping& mapping = m_Settings->GetEnlightenSceneMapping();
            EnlightenSystemAtlasInformation atlas;
            atlas.atlasSize = kAtlas;
            atlas.atlasHash = gitest::HashOf(0xA7, 0x100);
            mapping.m_SystemAtlases.push_back(atlas);
            EnlightenSystemInformation info;
            info.rendererIndex = 0;
            info.rendererSize = 1;
            info.inputSystemHash = gitest::HashOf(0x15, 0x16);
            info.radiositySystemHash = system;
            mapping.m_Systems.push_back(info);
            EnlightenRendererInformation r;
            r.renderer = PPtr<Object>(renderer);
            r.systemId = 0;
            mapping.m_Renderers.push_back(r);
        }
        ~ScopedMetaSettings()
        {
            SetManagerPtrInContext(ManagerContext::kLightmapSettings, m_Previous);
            DestroySingleObject(m_Settings);
        }

    private:
        LightmapSettings* m_Settings;
        Object* m_Previous;
    };

    // A white point light on the +X side of the sample plane, in the
    // scene lights for the scope.
    struct ScopedWhiteLight
    {
        ScopedWhiteLight()
        {
            std::memset(&record, 0, sizeof(record));
            record.instanceID = 77;
            record.type = 1;
            record.indirectColor = {1.0f, 1.0f, 1.0f, 4.0f};
            record.orientation[3] = 1.0f;
            record.position[0] = 5.0f;
            record.position[1] = 1.0f;
            record.range = 100.0f;
            record.falloff = 1;
            EnlightenRuntimeManager::m_SceneLights->ApplyRecords(&record, 1);
        }
        ~ScopedWhiteLight()
        {
            record.mode = 1;
            EnlightenRuntimeManager::m_SceneLights->ApplyRecords(&record, 1);
        }
        Experimental::GlobalIllumination::LightDataGI record;
    };

    class AlbedoToKitGLESTest : public AlbedoRenderingGLESTest, public ::testing::WithParamInterface<bool>
    {
    };

    TEST_P(AlbedoToKitGLESTest, TheMaterialsColourIsTheColourTheKitBounces)
    {
        const bool async = GetParam();
        // A white texture: the material's colour alone decides.
        MeshRenderer* renderer = AddMetaRenderer(ColorRGBAf(1, 0, 0, 1), ColorRGBAf(0, 0, 0, 1));
        Texture2D* white = Object::Produce<Texture2D>();
        white->Reset();
        ASSERT_TRUE(white->InitTexture(1, 1, kTexFormatRGBA32, kTextureCreationNone, 1, 1));
        const ColorRGBA32 one(255, 255, 255, 255);
        white->SetPixels32(0, &one, 1);
        white->Apply(false, false);
        m_Scene.Own(white);
        m_Material->SetTexture(FastPropertyName("_MainTex"), white);

        const Hash128 system = gitest::HashOf(0xA1, 0xB2);
        ScopedMetaSettings settings(system, renderer);
        EnlightenRuntimeManager manager;
        manager.SetAsyncMaterialUpdates(async);
        manager.SetSynchronousMode(true);
        RadiosityDataManager& data = manager.GetDataManager();
        data.AddSystemData(3, gitest::SampleSystemData(system));
        data.AppendPending(3);
        Enlighten::MultithreadCpuUpdateManager* kit = manager.GetUpdateManager();
        ASSERT_NE(nullptr, kit);
        ASSERT_TRUE(manager.HasSystem(system));
        EXPECT_EQ(1, manager.GetScheduledMaterialUpdatesCount()) << "a new system is scheduled for its materials";
        ScopedWhiteLight light;

        // Frames until the material render reached the kit: one frame for
        // the synchronous form; the asynchronous one starts, finishes, then
        // hands over within a few.
        auto bounced = [&](int channel) {
            const Enlighten::BaseSystem* s = kit->GetSystem(HashToGuid(system));
            const Enlighten::SolutionSpace* out = s != nullptr ? s->GetSolutionSpace() : nullptr;
            return out != nullptr ? out->GetIrradiance()[(1 * 4 + 1) * 4 + channel] : -1.0f;   // (1, 1) faces the light
        };
        for (int frame = 0; frame < 8 && (manager.GetScheduledMaterialUpdatesCount() != 0 || !manager.GetPendingAlbedoUpdates().empty() ||
                                          manager.GetUpdateCount() == 0);
             ++frame)
            manager.Update();
        EXPECT_EQ(0, manager.GetScheduledMaterialUpdatesCount());
        EXPECT_TRUE(manager.GetPendingAlbedoUpdates().empty());
        EXPECT_EQ(0u, manager.GetAsyncReadbackCount());
        EXPECT_GT(bounced(0), 0.01f) << "red albedo returns red";
        EXPECT_NEAR(0.0f, bounced(1), 1e-6f) << "and no green (the kit's default albedo is white)";

        m_Material->SetColor(FastPropertyName("_Color"), ColorRGBAf(0, 1, 0, 1));
        manager.UpdateAllMaterials();
        for (int frame = 0; frame < 8 && (manager.GetScheduledMaterialUpdatesCount() != 0 || !manager.GetPendingAlbedoUpdates().empty());
             ++frame)
            manager.Update();
        manager.Update();
        EXPECT_NEAR(0.0f, bounced(0), 1e-6f) << "the red is gone";
        EXPECT_GT(bounced(1), 0.01f) << "green albedo returns green";
        EXPECT_EQ(nullptr, RenderTexture::GetActive());
    }

    INSTANTIATE_TEST_SUITE_P(SyncAndAsync, AlbedoToKitGLESTest, ::testing::Values(false, true));
}
