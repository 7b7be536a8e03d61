// Runtime textures of GI data for the debug views: their sizes (lit-point
// layouts and terrain chunk rules), their contents from the loaded data
// and the kit, and the result codes of what cannot be made.
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/GI/EnlightenRuntimeManager.h"
#include "Runtime/GI/GIHashing.h"
#include "Runtime/GI/RuntimeTextures.h"
#include "Runtime/GI/Tests/GITestSupport.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/Texture2D.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

namespace RuntimeTexturesTestsFile
{
    const Hash128 kSystem = gitest::HashOf(0xA1, 0xB2);
    const Hash128 kInput = gitest::HashOf(0x15, 0x16);

    TEST(RuntimeTextures, LitPointLayoutsAndTerrainSizes)
    {
        struct Case
        {
            uint32_t points;
            int width, height;
        };
        const Case cases[] = {{1, 1, 2}, {2, 1, 3}, {3, 1, 4}, {4, 2, 3}, {10, 3, 4}, {16, 4, 5}};
        for (const Case& c : cases)
        {
            int w = 0, h = 0;
            ASSERT_TRUE(InputWorkspaceTextureSize(c.points, w, h)) << c.points;
            EXPECT_EQ(c.width, w) << c.points;
            EXPECT_EQ(c.height, h) << c.points;
            EXPECT_GE(int64_t(w) * h, int64_t(c.points)) << "every point has a texel";
        }
        int w = 0, h = 0;
        EXPECT_FALSE(InputWorkspaceTextureSize(0, w, h));

        int iw = 16, ih = 16, aw = 16, ah = 16;
        TerrainTextureSize(kGITextureIrradiance, 2, 2, iw, ih);
        TerrainTextureSize(kGITextureAlbedo, 2, 2, aw, ah);
        EXPECT_EQ(31, iw) << "neighbouring output chunks share their edge";
        EXPECT_EQ(31, ih);
        EXPECT_EQ(32, aw);
        EXPECT_EQ(32, ah);
    }

    // The sample system loaded and placed at (0, 0) of a 4 x 4 atlas of the
    // settings in force, realtime lightmaps on.
    class RuntimeTexturesTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            EnsureObjectSystemInitialized();
            m_Settings = Object::Produce<LightmapSettings>();
            m_Settings->Reset();
            m_Settings->GetWritableGISettings().m_EnableRealtimeLightmaps = true;
            m_Previous = GetManagerPtrFromContext(ManagerContext::kLightmapSettings);
            SetManagerPtrInContext(ManagerContext::kLightmapSettings, m_Settings);
            EnlightenSceneMapping& mapping = m_Settings->GetEnlightenSceneMapping();
            EnlightenSystemAtlasInformation atlas;
            atlas.atlasSize = 4;
            atlas.atlasHash = gitest::HashOf(0xA7, 0x100);
            mapping.m_SystemAtlases.push_back(atlas);
            EnlightenSystemInformation info;
            info.inputSystemHash = kInput;
            info.radiositySystemHash = kSystem;
            mapping.m_Systems.push_back(info);
            m_Manager.emplace();
            m_Manager->GetDataManager().AddSystemData(1, gitest::SampleSystemData(kSystem));
            m_Manager->GetDataManager().AppendPending(1);
            ASSERT_NE(nullptr, m_Manager->GetUpdateManager());
        }
        void TearDown() override
        {
            for (Texture2D* t : m_Made)
                DestroySingleObject(t);
            m_Manager.reset();
            SetManagerPtrInContext(ManagerContext::kLightmapSettings, m_Previous);
            DestroySingleObject(m_Settings);
        }
        Texture2D* Make(const Hash128& input, int type)
        {
            Texture2D* t = m_Manager->CreateRuntimeTexture(input, type);
            if (t != nullptr)
                m_Made.push_back(t);
            return t;
        }
        int Code(const Hash128& input, int type)
        {
            CreateEnlightenRuntimeTextureJob job(*m_Manager, m_Settings->GetEnlightenSceneMapping(), type, Hash128(), input);
            job.Prepare();
            return job.CreateRuntimeTexture();
        }

        LightmapSettings* m_Settings = nullptr;
        Object* m_Previous = nullptr;
        std::optional<EnlightenRuntimeManager> m_Manager;
        std::vector<Texture2D*> m_Made;
    };

    TEST_F(RuntimeTexturesTest, AlbedoShowsTheSystemsAlbedoTexelsInTheirPlaces)
    {
        SystemCoreData* data = m_Manager->GetDataManager().GetSystemData(kSystem);
        ASSERT_NE(nullptr, data);
        ColorRGBA32* albedo = data->GetAlbedoTextureData();
        ASSERT_NE(nullptr, albedo);
        for (int i = 0; i < 16; ++i)
            albedo[i] = ColorRGBA32(uint8_t(i * 10), uint8_t(255 - i), 7, 255);
        Texture2D* texture = Make(kInput, kGITextureAlbedo);
        ASSERT_NE(nullptr, texture);
        EXPECT_EQ(4, texture->GetDataWidth());
        EXPECT_EQ(4, texture->GetDataHeight());
        ColorRGBA32 texel;
        ASSERT_TRUE(texture->GetPixels(3, 1, 1, 1, 0, &texel));
        EXPECT_EQ(70, texel.r) << "texel (3, 1) is index 7";
        EXPECT_EQ(248, texel.g);
    }

    TEST_F(RuntimeTexturesTest, TheInputWorkspaceShowsEachPointsLight)
    {
        // Nothing lit yet: every point black but present.
        Texture2D* dark = Make(kInput, kGITextureInputWorkspace);
        ASSERT_NE(nullptr, dark);
        EXPECT_EQ(4, dark->GetDataWidth());
        EXPECT_EQ(5, dark->GetDataHeight()) << "16 points: 4 x 5, the last row empty";
        ColorRGBA32 first, past;
        ASSERT_TRUE(dark->GetPixels(0, 0, 1, 1, 0, &first));
        ASSERT_TRUE(dark->GetPixels(0, 4, 1, 1, 0, &past));
        EXPECT_EQ(255, first.a);
        EXPECT_EQ(0, past.a) << "texels after the last point are zero";

        // A light towards -X reaches the points facing +X (the two left
        // columns), in its colour.
        Enlighten::MultithreadCpuUpdateManager* kit = m_Manager->GetUpdateManager();
        Enlighten::DirectionalLight light;
        light.guid = Geo::GeoGuid::Create(0x5151, 1);
        const float direction[3] = {-1, 0, 0}, colour[3] = {1, 0.5f, 0};
        std::memcpy(light.direction, direction, sizeof(direction));
        std::memcpy(light.colour, colour, sizeof(colour));
        kit->EnqueueUpdateLight(light);
        kit->Update();
        Texture2D* lit = Make(kInput, kGITextureInputWorkspace);
        ASSERT_NE(nullptr, lit);
        ColorRGBA32 facing, away;
        ASSERT_TRUE(lit->GetPixels(1, 0, 1, 1, 0, &facing));   // point 1: (1, 0), faces +X
        ASSERT_TRUE(lit->GetPixels(2, 0, 1, 1, 0, &away));     // point 2: (2, 0), faces -X
        EXPECT_EQ(255, facing.r);
        EXPECT_EQ(128, facing.g);
        EXPECT_EQ(0, away.r);
    }

    TEST_F(RuntimeTexturesTest, WhatCannotBeMadeSaysWhy)
    {
        EXPECT_EQ(kRuntimeTextureNoSystem, Code(gitest::HashOf(9, 9), kGITextureAlbedo)) << "a hash no system of the mapping has";
        EXPECT_EQ(kRuntimeTextureNoData, Code(kInput, kGITextureCharting)) << "charting has a size but no data";
        EXPECT_EQ(nullptr, Make(kInput, kGITextureCharting));
        EXPECT_EQ(kRuntimeTextureNoSize, Code(kInput, kGITextureBaked));
    }

    TEST_F(RuntimeTexturesTest, IrradianceIsReadFromTheSystemsPlaceInItsOutputAtlas)
    {
        Texture2D* atlas = m_Manager->GetSystemTexture(kSystem, 0);
        ASSERT_NE(nullptr, atlas) << "the system's output textures exist once it is added";
        Texture2D* texture = Make(kInput, kGITextureIrradiance);
        ASSERT_NE(nullptr, texture);
        EXPECT_EQ(4, texture->GetDataWidth());
        EXPECT_EQ(4, texture->GetDataHeight());
    }
}
