// The compute skinning services against a written data folder: the packed
// skinning and blend-shape shaders are found in the built-in resources by
// their row names (quietly absent before every resource is allowed, and for
// a name without a row), and without kernels for a device they count as no
// shader.
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/SceneManager/Tests/SceneLoadingTest.h"
#include "Runtime/Shaders/BuiltinComputeSkinningServices.h"
#include "Runtime/Shaders/ComputeShader.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

// Its own namespace: test files share translation units in unity builds.
namespace BuiltinComputeSkinningServicesTestsFile
{

namespace
{
    class ExposedServices : public BuiltinComputeSkinningServices
    {
    public:
        using BuiltinComputeSkinningServices::LookUp;
    };

    class BuiltinComputeShadersTest : public SceneLoadingTest
    {
    protected:
        void SetUp() override
        {
            SceneLoadingTest::SetUp();
            DataFolderSource source;
            source.shaders = TAVRIN_SOURCE_DIR "/Data/Shaders/Shaders.json";
            WriteDataFolder(source, "Data");
            AddPathRemapsForBuiltinResources(core::string(m_Root.c_str()));
            m_SavedCaps = GetGraphicsCaps();
        }

        void TearDown() override
        {
            GetGraphicsCaps() = m_SavedCaps;
            ReleaseBuiltinResourceManager();
            SceneLoadingTest::TearDown();
        }

        GraphicsCaps m_SavedCaps;
    };
}

TEST_F(BuiltinComputeShadersTest, TheServicesFindThePackedShadersInTheBuiltinResources)
{
    ExposedServices services;
    {
        ScopedLogCapture log;
        EXPECT_EQ(nullptr, services.LookUp("Internal-Skinning.compute")) << "before every built-in resource is allowed";
        EXPECT_TRUE(log.GetLines().empty());
    }
    GetBuiltinResourceManager().InitializeAllResources();
    const struct { const char* row; const char* name; size_t kernels; } cases[] = {
        { "Internal-Skinning.compute", "Internal-Skinning", 16 },
        { "Internal-BlendShape.compute", "Internal-BlendShape", 3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.row);
        ComputeShader* shader = services.LookUp(c.row);
        ASSERT_NE(nullptr, shader);
        EXPECT_STREQ(c.name, shader->GetName());
        ASSERT_FALSE(shader->GetVariants().empty());
        EXPECT_EQ(c.kernels, shader->GetVariants()[0].kernels.size());
    }

    ScopedLogCapture log;
    EXPECT_EQ(nullptr, services.LookUp("Internal-Nothing.compute"));
    // No device built the kernels here: with compute claimed, still no shader.
    GetGraphicsCaps().hasComputeShaders = true;
    EXPECT_EQ(nullptr, services.FindBuiltinComputeShader("Internal-Skinning.compute"));
    EXPECT_TRUE(log.GetLines().empty()) << log.GetLines().front();
}
} // namespace BuiltinComputeSkinningServicesTestsFile
