// Which geometry the sky is drawn with, on the recording device: a six-pass
// sky shader draws face i of the cube with pass i; a six-pass shader that
// also has a pass of a lit path, or any other shader, draws the tessellated
// sphere once per pass whose light mode is Always, Vertex or ForwardBase.
#include "Runtime/Camera/Skybox.h"
#include "Runtime/Camera/Tests/CameraTestSupport.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/SharedPassContext.h"
#include "Runtime/Shaders/Tests/PackedShaderFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace SkyboxDrawTestsFile
{

// A sky shader whose passes have the given light modes, all drawing one face
// source.
std::string SkyShaderJson(const char* name, const std::vector<const char*>& lightModes)
{
    std::string passes;
    for (const char* mode : lightModes)
    {
        if (!passes.empty())
            passes += ", ";
        passes += std::string("{\"tags\": {\"LIGHTMODE\": \"") + mode +
                  "\"}, \"state\": {\"zTest\": 4, \"zWrite\": 0, \"cull\": 0}, \"source\": \"Skybox6SidedFront.glsl\", "
                  "\"channels\": [[0, 0], [3, 3]], \"uniforms\": [{\"name\": \"zelto_MatrixVP\", \"rows\": 4, \"columns\": 4, \"matrix\": 1}, "
                  "{\"name\": \"zelto_ObjectToWorld\", \"rows\": 4, \"columns\": 4, \"matrix\": 1}], "
                  "\"textures\": [{\"name\": \"_FrontTex\", \"unit\": 0, \"dimension\": 2}]}";
    }
    return std::string("{\"shaders\": [{\"name\": \"") + name + "\", \"properties\": [], \"subShaders\": [{\"passes\": [" + passes + "]}]}]}";
}

class SkyboxDrawTest : public shadertest::PackedShaderTest
{
protected:
    void SetUp() override
    {
        PackedShaderTest::SetUp();
        if (HasFatalFailure())
            return;
        m_HadPassContext = GetSharedPassContext() != nullptr;
        ShaderPassContextInitialize();
        m_Camera = m_Cameras.Make("SkyCamera");
        ASSERT_NE(m_Camera, nullptr);
    }
    void TearDown() override
    {
        SkyboxGenerator::ReleaseSkyboxVertexBuffers();
        for (Material* material : m_Materials)
            DestroySingleObject(material);
        m_Cameras.DestroyAll();
        if (!m_HadPassContext)
            ShaderPassContextCleanup();
        PackedShaderTest::TearDown();
    }

    Material* MaterialOf(Shader* shader)
    {
        if (shader == nullptr)
            return nullptr;
        shader->AwakeFromLoad(kDefaultAwakeFromLoad);
        Material* material = Material::CreateMaterial(shader, Object::kHideNone);
        m_Materials.push_back(material);
        return material;
    }

    Material* Custom(const char* name, const std::vector<const char*>& lightModes)
    {
        ShaderPackSource source;
        std::string error;
        EXPECT_TRUE(ShaderPack::ParseSource(SkyShaderJson(name, lightModes), TAVRIN_SOURCE_DIR "/Data/Shaders", source, error)) << error;
        return MaterialOf(shadertest::LoadPackedShader(source, name, m_Shaders, false));
    }

    // The (first vertex, vertex count) of every draw the sky made.
    std::vector<std::pair<unsigned, unsigned>> Draws(Material* material)
    {
        Recorder().ClearCalls();
        Skybox::RenderSkybox(material, *m_Camera);
        std::vector<std::pair<unsigned, unsigned>> out;
        for (const RecordedGfxCall& call : Recorder().GetCalls("DrawBuffers"))
        {
            const size_t open = call.arguments.find('[');
            unsigned topology = 0, firstIndex = 0, indexCount = 0, baseVertex = 0, first = 0, count = 0;
            if (open != std::string::npos &&
                std::sscanf(call.arguments.c_str() + open, "[%u %u %u %u %u %u]", &topology, &firstIndex, &indexCount, &baseVertex, &first, &count) == 6)
                out.emplace_back(first, count);
        }
        return out;
    }

    cameratestsupport::ScopedCameraEnvironment m_Environment;
    cameratestsupport::CameraMaker m_Cameras;
    std::vector<Material*> m_Materials;
    Camera* m_Camera = nullptr;
    bool m_HadPassContext = false;
};

TEST_F(SkyboxDrawTest, SixPassesDrawTheCubeFaceByFace)
{
    Material* material = MaterialOf(Load("Skybox/6 Sided"));
    ASSERT_NE(material, nullptr);
    const std::vector<std::pair<unsigned, unsigned>> expected = {{0, 6}, {6, 6}, {12, 6}, {18, 6}, {24, 6}, {30, 6}};
    EXPECT_EQ(Draws(material), expected);
}

TEST_F(SkyboxDrawTest, OtherShadersDrawTheSphereOncePerDrawablePass)
{
    const unsigned sphere = unsigned(SkyboxGenerator::kCubemapSkyboxVertexCount);
    struct Case
    {
        const char* name;
        std::vector<const char*> modes;
        size_t draws;
    };
    const Case cases[] = {
        // Six passes, one of them for a lit path (the shader's lit-path
        // flag): the sphere with every pass, not the cube.
        {"Test/SixWithVertexLit", {"Always", "Always", "Vertex", "Always", "Always", "Always"}, 6},
        // The light modes that draw: Always, Vertex, ForwardBase.
        {"Test/MixedModes", {"Always", "ForwardAdd", "Vertex", "ForwardBase", "ShadowCaster"}, 3},
    };
    for (const Case& c : cases)
    {
        Material* material = Custom(c.name, c.modes);
        ASSERT_NE(material, nullptr) << c.name;
        const std::vector<std::pair<unsigned, unsigned>> draws = Draws(material);
        const std::vector<std::pair<unsigned, unsigned>> expected(c.draws, std::make_pair(0u, sphere));
        EXPECT_EQ(draws, expected) << c.name;
    }
    EXPECT_TRUE(Draws(nullptr).empty());
}

}
