// GUI texture drawing: the plain and nine-slice vertex and index layouts,
// drawing through a packed material on the recording device (draw counts,
// passes, errors), and the rounded-corner and texture values it writes.
#include "Runtime/Camera/RenderLayers/GUITexture.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/SharedPassContext.h"
#include "Runtime/Shaders/Tests/PackedShaderFixture.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace GUITextureTestsFile
{

// Fixture that owns the texture and the materials a test draws with. gtest builds a new instance
// for each test, so the fields start empty, and TearDown still runs when a test stops early at an
// ASSERT.
class GUITextureTest : public shadertest::PackedShaderTest
{
protected:
    void SetUp() override
    {
        PackedShaderTest::SetUp();
        // Remembers whether a shared pass context existed before this test, so that TearDown
        // removes only one that this fixture brought up.
        m_HadPassContext = GetSharedPassContext() != nullptr;
        ShaderPassContextInitialize();
        m_Texture = Object::Produce<Texture2D>();
        m_Texture->Reset();
        // A failure here leaves SetUp at once and gtest skips the test body, so the tests can use
        // the 64 x 64 texture without checking it.
        ASSERT_TRUE(m_Texture->InitTexture(64, 64, kTexFormatRGBA32));
        GUITexture::CleanupGUITexture();
    }
    void TearDown() override
    {
        // Runs before the materials and the texture are destroyed, so the GUI drawing code is
        // cleaned up while the objects it was given still exist.
        GUITexture::CleanupGUITexture();
        for (Material* material : m_Materials)
            DestroySingleObject(material);
        DestroySingleObject(m_Texture);
        if (!m_HadPassContext)
            ShaderPassContextCleanup();
        PackedShaderTest::TearDown();
    }
    // Returns null when the shader does not load, so callers assert on the result. The material
    // goes into m_Materials and is destroyed by TearDown; a test must not destroy it itself.
    Material* MakeMaterial(const char* shaderName)
    {
        Shader* shader = Load(shaderName);
        if (shader == nullptr)
            return nullptr;
        shader->AwakeFromLoad(kDefaultAwakeFromLoad);
        Material* material = Material::CreateMaterial(shader, Object::HideFlags(61));
        m_Materials.push_back(material);
        return material;
    }
    // Index counts of the recorded draws.
    std::vector<unsigned> DrawnIndexCounts()
    {
        std::vector<unsigned> counts;
        for (const RecordedGfxCall& call : Recorder().GetCalls("DrawBuffers"))
        {
            // Topology, first index and index count follow the first bracket, so a text holding
            // "[4 0 54" adds 54. A draw whose text has no bracket, or fewer than three numbers
            // after it, is left out, which makes the list shorter than the number of draws.
            const size_t open = call.arguments.find('[');
            unsigned topology = 0, first = 0, count = 0;
            if (open != std::string::npos && std::sscanf(call.arguments.c_str() + open, "[%u %u %u", &topology, &first, &count) == 3)
                counts.push_back(count);
        }
        return counts;
    }

    Texture2D* m_Texture = nullptr;
    std::vector<Material*> m_Materials;
    bool m_HadPassContext = false;
};

// Sixteen vertices are a 4 x 4 grid; its 3 x 3 cells take two triangles each, which gives 9 * 6 =
// 54 indices.
TEST_F(GUITextureTest, NineSliceGridIsSixteenVerticesAndFiftyFourIndices)
{
    GUIVertex vertices[GUITexture::kSlicedVertexCount];
    uint16_t indices[GUITexture::kSlicedIndexCount];
    int indexCount = 0;
    const ColorRGBA32 white(255, 255, 255, 255);
    // 100 x 50 at (10, 20); borders left 10, right 12, top 5, bottom 8.
    const int vertexCount = GUITexture::FillGUITextureVBOChunkInverted(Rectf(10, 20, 100, 50), *m_Texture, Rectf(0, 0, 1, 1), 10, 12, 5, 8, white,
                                                                       vertices, indices, indexCount);
    ASSERT_EQ(vertexCount, 16);
    ASSERT_EQ(indexCount, 54);
    // The columns are 10, 10 + 10, 110 - 12 and 110. The rows run from the largest y downwards:
    // 70, 70 - 8 for the bottom border, 20 + 5 for the top border, then 20.
    const float xs[4] = {10, 20, 98, 110};
    const float ys[4] = {70, 62, 25, 20};
    // Border sizes are divided by the texture's 64 texels: the left border ends at 10 / 64 =
    // 0.15625 and the right one starts at 1 - 12 / 64 = 0.8125.
    const float us[4] = {0, 10.0f / 64, 1 - 12.0f / 64, 1};
    const float vs[4] = {0, 8.0f / 64, 1 - 5.0f / 64, 1};
    for (int row = 0; row < 4; ++row)
    {
        for (int column = 0; column < 4; ++column)
        {
            const GUIVertex& v = vertices[row * 4 + column];
            EXPECT_FLOAT_EQ(v.x, xs[column]) << row << "," << column;
            EXPECT_FLOAT_EQ(v.y, ys[row]) << row << "," << column;
            EXPECT_FLOAT_EQ(v.u, us[column]) << row << "," << column;
            EXPECT_FLOAT_EQ(v.v, vs[row]) << row << "," << column;
            EXPECT_EQ(v.z, 0.0f);
        }
    }
    // The first cell joins vertices 0 and 1 to 4 and 5 in the next row. The last cell starts at
    // vertex 2 * 4 + 2 = 10, and its indices at 8 * 6 = 48.
    EXPECT_EQ(std::vector<uint16_t>(indices, indices + 6), (std::vector<uint16_t>{0, 4, 1, 1, 4, 5}));
    EXPECT_EQ(std::vector<uint16_t>(indices + 48, indices + 54), (std::vector<uint16_t>{10, 14, 11, 11, 14, 15}));
}

TEST_F(GUITextureTest, PlainRectangleIsFourVerticesWithTheTopRowAtTheSourceBottom)
{
    GUIVertex vertices[GUITexture::kSlicedVertexCount];
    uint16_t indices[GUITexture::kSlicedIndexCount];
    int indexCount = 0;
    const ColorRGBA32 tint(10, 20, 30, 40);
    // Four zero borders select the four-vertex layout. The source rectangle is a position and a
    // size, so u runs from 0.25 to 0.75 and v from 0.5 to 0.75.
    ASSERT_EQ(GUITexture::FillGUITextureVBOChunkInverted(Rectf(0, 0, 8, 4), *m_Texture, Rectf(0.25f, 0.5f, 0.5f, 0.25f), 0, 0, 0, 0, tint, vertices,
                                                         indices, indexCount),
              4);
    ASSERT_EQ(indexCount, 6);
    // Same winding as a grid cell, with two vertices to a row in place of four.
    EXPECT_EQ(std::vector<uint16_t>(indices, indices + 6), (std::vector<uint16_t>{0, 2, 1, 1, 2, 3}));
    // (xMin, yMax) takes (uMin, vMin); (xMax, yMin) takes (uMax, vMax).
    EXPECT_FLOAT_EQ(vertices[0].x, 0);
    EXPECT_FLOAT_EQ(vertices[0].y, 4);
    EXPECT_FLOAT_EQ(vertices[0].u, 0.25f);
    EXPECT_FLOAT_EQ(vertices[0].v, 0.5f);
    EXPECT_FLOAT_EQ(vertices[3].x, 8);
    EXPECT_FLOAT_EQ(vertices[3].y, 0);
    EXPECT_FLOAT_EQ(vertices[3].u, 0.75f);
    EXPECT_FLOAT_EQ(vertices[3].v, 0.75f);
    EXPECT_EQ(vertices[2].color.g, 20);
}

TEST_F(GUITextureTest, DrawsTheGridOncePerPassOfTheMaterial)
{
    Material* material = MakeMaterial("Tavrin/Unlit Texture");
    ASSERT_NE(material, nullptr);
    const ColorRGBA32 white(255, 255, 255, 255);
    // Drops whatever was recorded while the shader and material were set up, so the counts belong
    // to the two draws below.
    Recorder().ClearCalls();
    // Pass -1 asks for every pass. The shader has a single one, so the bordered draw shows up once
    // with 54 indices, and the borderless draw of pass 0 once with 6.
    DrawGUITexture(Rectf(0, 0, 100, 50), m_Texture, 10, 10, 5, 5, white, material, -1);
    DrawGUITexture(Rectf(0, 0, 100, 50), m_Texture, white, material, 0);
    EXPECT_EQ(DrawnIndexCounts(), (std::vector<unsigned>{54, 6}));

    Recorder().ClearCalls();
    ScopedLogCapture log;
    DrawGUITexture(Rectf(0, 0, 100, 50), m_Texture, white, material, 3);
    EXPECT_TRUE(log.Contains("Invalid pass number (3) for Graphics.DrawTexture. Material="));
    EXPECT_TRUE(log.Contains("npasses=1"));
    EXPECT_TRUE(DrawnIndexCounts().empty());
}

TEST_F(GUITextureTest, MissingTextureOrMaterialIsAnError)
{
    const ColorRGBA32 white(255, 255, 255, 255);
    Recorder().ClearCalls();
    ScopedLogCapture log;
    // Texture and material are both null here, and the texture is the one that must be reported.
    DrawGUITexture(Rectf(0, 0, 10, 10), nullptr, white, nullptr, -1);
    EXPECT_TRUE(log.Contains("DrawGUITexture: texture is null"));
    // No GUI shader is loaded here, so there is no plain GUI material.
    DrawGUITexture(Rectf(0, 0, 10, 10), m_Texture, white, nullptr, -1);
    EXPECT_TRUE(log.Contains("DrawGUITexture: material is null"));
    EXPECT_TRUE(DrawnIndexCounts().empty());
}

TEST_F(GUITextureTest, RoundedCornerValuesAreClamped)
{
    struct Case
    {
        const char* what;
        Vector4f widths;
        Vector4f radii;
        float expectedWidths[4];
        float expectedRadii[4];
        bool colors;
    };
    // The radius limit is half the shorter side, 50 / 2 = 25, so 80 becomes 25 and -3 becomes 0.
    // Four zero widths turn into the full side lengths. In the second row 200 is cut to 100 - 10 =
    // 90 and 60 to 50 - 10 = 40, while a lone negative width becomes 0.
    const Case cases[] = {
        // 100 x 50: radii at most 25, borders at most side - radius.
        {"large radius", Vector4f(0, 0, 0, 0), Vector4f(80, -3, 10, 25), {100, 50, 100, 50}, {25, 0, 10, 25}, false},
        {"borders", Vector4f(200, -1, 4, 60), Vector4f(10, 10, 10, 10), {90, 0, 4, 40}, {10, 10, 10, 10}, true},
    };
    // The last alpha is 51 / 255 = 0.2, the value looked for in the fourth colour's w.
    const ColorRGBA32 colors[4] = {ColorRGBA32(255, 0, 0, 255), ColorRGBA32(0, 255, 0, 255), ColorRGBA32(0, 0, 255, 255), ColorRGBA32(0, 0, 0, 51)};
    for (const Case& c : cases)
    {
        // A new sheet for each case keeps the border colours of one case from being found in
        // another.
        ShaderPropertySheet sheet(kMemTempAlloc);
        HandleRoundedCornerProps(sheet, Rectf(5, 6, 100, 50), c.widths, c.radii, colors, false);
        const int radiiAt = sheet.FindPropertyOffset(ZezadoDad::FastPropertyName("_CornerRadiuses"), kShaderPropertyFloat);
        const int widthsAt = sheet.FindPropertyOffset(ZezadoDad::FastPropertyName("_BorderWidths"), kShaderPropertyFloat);
        const int rectAt = sheet.FindPropertyOffset(ZezadoDad::FastPropertyName("_Rect"), kShaderPropertyFloat);
        // An absent property gives a negative offset, which the casts below would turn into a huge
        // one, so the test has to stop here.
        ASSERT_GE(radiiAt, 0);
        ASSERT_GE(widthsAt, 0);
        ASSERT_GE(rectAt, 0);
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_FLOAT_EQ(sheet.GetValueAt<float>(uint32_t(radiiAt))[i], c.expectedRadii[i]) << c.what << " radius " << i;
            EXPECT_FLOAT_EQ(sheet.GetValueAt<float>(uint32_t(widthsAt))[i], c.expectedWidths[i]) << c.what << " border " << i;
        }
        EXPECT_FLOAT_EQ(sheet.GetValueAt<float>(uint32_t(rectAt))[2], 100.0f);
        const int colorsAt = sheet.FindPropertyOffset(ZezadoDad::FastPropertyName("_BorderColors"), kShaderPropertyVector);
        EXPECT_EQ(colorsAt >= 0, c.colors) << c.what;
        if (colorsAt >= 0)
        {
            EXPECT_FLOAT_EQ(sheet.GetValueAt<Vector4f>(uint32_t(colorsAt))[3].w, 0.2f);
        }
        const int smoothAt = sheet.FindPropertyOffset(ZezadoDad::FastPropertyName("_SmoothCorners"), kShaderPropertyFloat);
        ASSERT_GE(smoothAt, 0);
        EXPECT_EQ(*sheet.GetValueAt<float>(uint32_t(smoothAt)), 0.0f);
    }
}

TEST_F(GUITextureTest, PowerOfTwoTextureIsPlacedWhole)
{
    ShaderPropertySheet sheet(kMemTempAlloc);
    HandleGUITextureProps(sheet, m_Texture);
    EXPECT_GE(sheet.FindPropertyIndex(ZezadoDad::FastPropertyName("_MainTex"), kShaderPropertyTexture), 0);
    const int st = sheet.FindPropertyOffset(ZezadoDad::FastPropertyName("_MainTex_ST"), kShaderPropertyVector);
    ASSERT_GE(st, 0);
    EXPECT_EQ(*sheet.GetValueAt<Vector4f>(uint32_t(st)), Vector4f(1, 1, 0, 0));
    const int srgb = sheet.FindPropertyOffset(ZezadoDad::FastPropertyName("_ManualTex2SRGB"), kShaderPropertyFloat);
    ASSERT_GE(srgb, 0);
    // The expected value follows the active colour space, so the test holds in linear and in gamma
    // projects.
    EXPECT_EQ(*sheet.GetValueAt<float>(uint32_t(srgb)), Texture::GetActiveColorSpace() == kLinearColorSpace ? 1.0f : 0.0f);
}

} // namespace GUITextureTestsFile
