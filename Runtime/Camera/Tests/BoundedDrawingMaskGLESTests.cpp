// A camera bounded to a renderer that draws its mask over 0 (marked with
// SetBoundedDrawingByMainTexture) draws only the box of the triangles that
// can sample the mask's non-zero texels at the level the frame picks, and
// its picture equals the whole target's (within 1) on Mesa: a face-wide grid
// under a mip-mapped mask of two small patches, seen large (level 0: the box
// keeps to the patches' rows) and small (coarse levels, where the patches'
// averages reach the whole grid). Another renderer showing the same mesh,
// not marked, keeps its whole box.
#include "Runtime/Camera/BoundedDrawingMask.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/Tests/CameraTestSupport.h"
#include "Runtime/Camera/Tests/FrameSceneTestSupport.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/SharedMeshData.h"
#include "Runtime/Graphics/MeshRenderer.h"
#include "Runtime/Graphics/Tests/RenderTextureGLESFixture.h"
#include "Runtime/Graphics/Tests/RendererTestSupport.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Tests/PackedShaderFixture.h"
#include "Runtime/Shaders/Tests/PackedShaderLoading.h"
#include "Runtime/Shaders/Tests/ScopedSharedPassContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace BoundedDrawingMaskGLESTestsFile
{
using ZezadoDad::FastPropertyName;

constexpr int kSize = 256;
constexpr int kMaskWidth = 128, kMaskHeight = 32;
constexpr int kColumns = 16, kRows = 8;

// Two small patches on one band of rows, as the cheeks lie on the face.
bool InPatch(int x, int y)
{
    return y >= 13 && y <= 17 && ((x >= 20 && x <= 30) || (x >= 98 && x <= 108));
}

class BoundedDrawingMaskGLESTest : public rendertexturegles::RenderTextureGLESTest
{
protected:
    void SetUp() override
    {
        RenderTextureGLESTest::SetUp();
        if (HasFatalFailure())
            return;
        m_Shaders.emplace();
        AdoptDeviceProgramTypes();
        m_PassContext.emplace();
        m_Env = std::make_unique<RendererTestEnvironment>(2);
        m_Loop.emplace(m_Hooks);
        m_Target = NewTexture(kSize, kSize);
        ASSERT_TRUE(m_Target->Create());
    }

    void TearDown() override
    {
        for (MeshRenderer* renderer : m_Scene.Renderers())
            SetBoundedDrawingByMainTexture(renderer->GetInstanceID(), false);
        m_Loop.reset();
        m_Scene.DestroyRenderers();
        m_Cameras.DestroyAll();
        m_Env.reset();
        m_Scene.DestroyObjects();
        m_Shaders.reset();
        m_PassContext.reset();
        RenderTextureGLESTest::TearDown();
    }

    // A grid of kColumns x kRows quads over [-0.5, 0.5]^2 with uv 0..1.
    Mesh* Grid()
    {
        Mesh* mesh = Object::Produce<Mesh>();
        mesh->Reset();
        std::vector<Vector3f> positions;
        std::vector<float> uv;
        for (int j = 0; j <= kRows; ++j)
            for (int i = 0; i <= kColumns; ++i)
            {
                positions.emplace_back(float(i) / kColumns - 0.5f, float(j) / kRows - 0.5f, 0.0f);
                uv.push_back(float(i) / kColumns);
                uv.push_back(float(j) / kRows);
            }
        std::vector<uint32_t> indices;
        for (int j = 0; j < kRows; ++j)
            for (int i = 0; i < kColumns; ++i)
            {
                const uint32_t a = uint32_t(j * (kColumns + 1) + i), b = a + 1, c = a + kColumns + 1, d = c + 1;
                indices.insert(indices.end(), {a, d, b, a, c, d});
            }
        mesh->SetVertices(positions.data(), uint32_t(positions.size()));
        mesh->SetUv(0, uv.data(), 2, uint32_t(positions.size()));
        mesh->SetIndices(indices.data(), uint32_t(indices.size()), 0, kPrimitiveTriangles);
        mesh->RecalculateBounds();
        m_Scene.Own(mesh);
        return mesh;
    }

    // The mask, readable, with its mip chain built from level 0.
    Texture2D* Mask()
    {
        std::vector<ColorRGBA32> pixels(size_t(kMaskWidth) * kMaskHeight, ColorRGBA32(0, 0, 0, 0));
        for (int y = 0; y < kMaskHeight; ++y)
            for (int x = 0; x < kMaskWidth; ++x)
                if (InPatch(x, y))
                    pixels[size_t(y) * kMaskWidth + x] = ColorRGBA32(255, 255, 255, 255);
        Texture2D* texture = Object::Produce<Texture2D>();
        texture->Reset();
        m_Scene.Own(texture);
        EXPECT_TRUE(texture->InitTexture(kMaskWidth, kMaskHeight, kTexFormatRGBA32, kTextureCreationMipChain));
        texture->SetPixels32(0, pixels.data(), int32_t(pixels.size()));
        texture->Apply(true, false);
        return texture;
    }

    // A marked renderer of a fresh grid under the mask (unlit texture),
    // and the projection that shows the grid large on the target, so level
    // 0 decides and the box keeps to the patches' rows. Null on failure.
    MeshRenderer* MarkedGrid(Mesh*& grid, Matrix4x4f& toClip)
    {
        std::optional<ShaderPackShader> description = shadertest::CopyPackedShaderDescription("Tavrin/Unlit Texture");
        Shader* shader = description.has_value() ? m_Shaders->Load(*description) : nullptr;
        EXPECT_TRUE(shader != nullptr && shader->IsSupported());
        if (shader == nullptr || !shader->IsSupported())
            return nullptr;
        Material* material = m_Scene.MakeMaterial(shader, ColorRGBAf(1, 1, 1, 1));
        material->SetTexture(FastPropertyName("_MainTex"), Mask());
        grid = Grid();
        MeshRenderer* renderer = m_Scene.AddRenderer(material, grid, Vector3f(0, 0, 5), Vector3f(1, 1, 1));
        SetBoundedDrawingByMainTexture(renderer->GetInstanceID(), true);
        toClip.SetScale(Vector3f(1.8f, 1.8f, 1.0f));
        return renderer;
    }

    // Renders the camera into the target first filled with 0 (what the
    // whole render clears to, so outside a bounded box the two agree only
    // if the whole render drew 0 there) and reads it back.
    std::vector<uint8_t> RenderFrame()
    {
        RenderTexture::SetActive(m_Target);
        m_Device->Clear(GfxClearFlags(kGfxClearColor | kGfxClearDepthStencil), ColorRGBAf(0, 0, 0, 0), 1.0f, 0);
        GetRenderManager().RenderOffscreenCameras();
        EXPECT_TRUE(m_Frame.ReadBack(*m_Device, m_Target, kSize));
        return m_Frame.Bytes();
    }

    static int LargestDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
    {
        int largest = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            largest = std::max(largest, std::abs(int(a[i]) - int(b[i])));
        return a.size() == b.size() ? largest : 255;
    }

    // The rows of pixels [first, last] holding anything but 0, or -1, -1.
    static std::pair<int, int> DrawnRows(const std::vector<uint8_t>& picture)
    {
        int first = -1, last = -1;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize * 4; ++x)
                if (picture[size_t(y) * kSize * 4 + x] != 0)
                {
                    first = first < 0 ? y : first;
                    last = y;
                    break;
                }
        return {first, last};
    }

    shadertest::ScopedBuiltinParamNames m_Names;
    std::optional<shadertest::ScopedPackedShaders> m_Shaders;
    std::optional<shadertest::ScopedSharedPassContext> m_PassContext;
    cameratestsupport::ScopedCameraEnvironment m_CameraEnvironment;
    cameratestsupport::ScopedRenderManagerHooks m_Hooks;
    cameratestsupport::CameraMaker m_Cameras;
    std::unique_ptr<RendererTestEnvironment> m_Env;
    TransformFactory m_Transforms;
    framescenetestsupport::SceneObjects m_Scene{m_Transforms};
    std::optional<framescenetestsupport::ScopedForwardLoop> m_Loop;
    framescenetestsupport::FramePixels m_Frame;
    RenderTexture* m_Target = nullptr;
};

TEST_F(BoundedDrawingMaskGLESTest, TheBoxKeepsToWhereTheMaskCanBeSampledAndThePictureIsTheWholeTargets)
{
    std::optional<ShaderPackShader> description = shadertest::CopyPackedShaderDescription("Tavrin/Unlit Texture");
    ASSERT_TRUE(description.has_value());
    Shader* shader = m_Shaders->Load(*description);
    ASSERT_TRUE(shader != nullptr && shader->IsSupported());
    Material* material = m_Scene.MakeMaterial(shader, ColorRGBAf(1, 1, 1, 1));
    material->SetTexture(FastPropertyName("_MainTex"), Mask());
    Mesh* grid = Grid();
    Camera* camera = framescenetestsupport::MakeOrthoCamera(m_Cameras, m_Target);
    ASSERT_NE(camera, nullptr);
    camera->SetBackgroundColor(ColorRGBAf(0, 0, 0, 0));

    struct Case
    {
        const char* what;
        float scale;       // of the grid, in the camera's [-1, 1] view
        bool narrower;     // the box is narrower than the grid's
    };
    const Case cases[] = {
        {"large: level 0, the patches' rows", 1.8f, true},
        {"small: coarse levels reach the whole grid", 0.16f, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        MeshRenderer* renderer = m_Scene.AddRenderer(material, grid, Vector3f(0, 0, 5), Vector3f(c.scale, c.scale, 1));
        SetBoundedDrawingByMainTexture(renderer->GetInstanceID(), true);
        camera->SetBoundedDrawing(0, 0, 0);
        const std::vector<uint8_t> whole = RenderFrame();
        camera->SetBoundedDrawing(renderer->GetInstanceID(), 0, 0);
        const std::vector<uint8_t> bounded = RenderFrame();
        EXPECT_LE(LargestDifference(whole, bounded), 1);
        const float gridPixels = c.scale * 0.5f * kSize;
        const Vector4f box = camera->GetLastDrawnBox();
        const float boxPixels = (box.w - box.y) * kSize;
        if (c.narrower)
            EXPECT_LT(boxPixels, 0.5f * gridPixels) << "the box did not narrow to the patches' rows";
        else
        {
            // Coarse levels spread the patches' average over most of the
            // grid's rows: the picture itself needs the larger box.
            const auto [first, last] = DrawnRows(whole);
            ASSERT_GE(first, 0);
            EXPECT_GT(float(last - first + 1), 0.5f * gridPixels) << "the small grid did not sample a coarse level";
            EXPECT_GE(boxPixels, float(last - first + 1));
        }

        // Not marked, the same mesh keeps its whole box.
        SetBoundedDrawingByMainTexture(renderer->GetInstanceID(), false);
        const std::vector<uint8_t> unmarked = RenderFrame();
        EXPECT_LE(LargestDifference(whole, unmarked), 1);
        EXPECT_GE((camera->GetLastDrawnBox().w - camera->GetLastDrawnBox().y) * kSize, gridPixels - 1.0f);
        renderer->GetGameObject().SetSelfActive(false);
    }
    camera->SetBoundedDrawing(0, 0, 0);
}
// The cameras of a pipe ask for a marked renderer's box several times a
// frame, and the generators rewrite its mesh in place between frames (same
// record, same sizes): each rewrite of its texture coordinates, positions or
// triangles must reach the very next answer, which must equal what a newly
// marked renderer finds over the same mesh.
TEST_F(BoundedDrawingMaskGLESTest, AMeshRewrittenInPlaceBetweenAsksGivesTheBoxOfItsNewContents)
{
    Mesh* grid = nullptr;
    Matrix4x4f toClip;
    MeshRenderer* renderer = MarkedGrid(grid, toClip);
    ASSERT_NE(renderer, nullptr);
    const int32_t id = renderer->GetInstanceID();
    const auto ask = [&] { return MaskedDrawingBoxOf(*renderer, *grid, toClip, float(kSize), float(kSize)); };
    const auto fresh = [&] {
        SetBoundedDrawingByMainTexture(id, false);
        SetBoundedDrawingByMainTexture(id, true);
        return ask();
    };
    const auto text = [](const std::optional<MaskedBox>& box) {
        if (!box)
            return std::string("none");
        if (box->empty)
            return std::string("empty");
        return std::to_string(box->minX) + "," + std::to_string(box->minY) + " .. " + std::to_string(box->maxX) + "," +
               std::to_string(box->maxY);
    };

    const int vertexCount = (kColumns + 1) * (kRows + 1);
    std::vector<Vector3f> positions(static_cast<size_t>(vertexCount));
    std::vector<float> uv(static_cast<size_t>(vertexCount) * 2);
    dynamic_array<uint32_t> indices;
    grid->ExtractVertexArray(positions.data());
    grid->ExtractUvArray(0, uv.data(), 2);
    grid->GetTriangles(indices);

    struct Case
    {
        const char* what;
        void (*change)(std::vector<Vector3f>& positions, std::vector<float>& uv, dynamic_array<uint32_t>& indices);
    };
    const Case cases[] = {
        {"texture coordinates moved down a row", [](std::vector<Vector3f>&, std::vector<float>& uv, dynamic_array<uint32_t>&) {
             for (size_t i = 1; i < uv.size(); i += 2)
                 uv[i] += 1.0f / kRows;
         }},
        {"positions moved up", [](std::vector<Vector3f>& positions, std::vector<float>&, dynamic_array<uint32_t>&) {
             for (Vector3f& p : positions)
                 p.y += 0.125f;
         }},
        // The first and last rows stay, so the range of indices in use
        // (and every count) is as before: only the index bytes differ.
        {"the patches' triangles made degenerate, same count and range",
         [](std::vector<Vector3f>&, std::vector<float>&, dynamic_array<uint32_t>& indices) {
             for (size_t t = 0; t + 2 < indices.size(); t += 3)
                 if (const size_t row = t / 6 / kColumns; row >= 2 && row + 1 < size_t(kRows))
                     indices[t] = indices[t + 1] = indices[t + 2] = 0;
         }},
    };
    const std::vector<Vector3f> firstPositions = positions;
    const std::vector<float> firstUv = uv;
    const dynamic_array<uint32_t> firstIndices = indices;
    const auto write = [&] {
        grid->SetVertices(positions.data(), uint32_t(positions.size()));
        grid->SetUv(0, uv.data(), 2, uint32_t(positions.size()));
        ASSERT_TRUE(grid->SetIndices(indices.data(), uint32_t(indices.size()), 0, kPrimitiveTriangles));
        grid->RecalculateBounds();
    };
    // Outside a walk of cameras every ask compares the mesh's bytes; inside
    // one (as between the cameras of a frame) the record compared is held,
    // and a rewrite must still be seen.
    for (const bool walking : {false, true})
    {
        SCOPED_TRACE(walking ? "inside a walk" : "outside a walk");
        positions = firstPositions;
        uv = firstUv;
        indices = firstIndices;
        write();
        std::optional<MaskedDrawingWalk> walk;
        if (walking)
            walk.emplace();
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            const std::optional<MaskedBox> before = ask();
            ASSERT_TRUE(before.has_value() && !before->empty) << "the grid's box did not narrow";
            EXPECT_EQ(text(ask()), text(before)) << "a repeat over the same mesh changed the answer";
            c.change(positions, uv, indices);
            write();
            const std::string after = text(ask());
            EXPECT_NE(after, text(before)) << "the change did not move the box";
            EXPECT_EQ(after, text(ask())) << "a repeat over the changed mesh changed the answer";
            EXPECT_EQ(after, text(fresh())) << "the next ask kept the box of the mesh before the change";
        }
        // Another mesh of other contents put on the renderer in the same
        // walk: its own box, and the grid's again when it comes back.
        Mesh* other = Grid();
        std::vector<Vector3f> moved(positions.size());
        other->ExtractVertexArray(moved.data());
        for (Vector3f& p : moved)
            p.y -= 0.25f;
        other->SetVertices(moved.data(), uint32_t(moved.size()));
        other->RecalculateBounds();
        const std::string ofGrid = text(ask());
        const std::string ofOther = text(MaskedDrawingBoxOf(*renderer, *other, toClip, float(kSize), float(kSize)));
        EXPECT_NE(ofOther, ofGrid) << "the other mesh's ask took the grid's box";
        EXPECT_EQ(ofGrid, text(ask())) << "the grid's ask kept the other mesh's box";
    }
    SetBoundedDrawingByMainTexture(id, false);
}

// A walk's holds end with it: afterwards the generators' in-place rewrite
// of a marked renderer's mesh makes no copy of its record, and the record
// is held by the mesh alone; inside the walk a rewrite makes a copy, which
// is how the held record tells an unchanged mesh.
TEST_F(BoundedDrawingMaskGLESTest, AWalksHoldOnTheMeshRecordEndsWithTheWalk)
{
    Mesh* grid = nullptr;
    Matrix4x4f toClip;
    MeshRenderer* renderer = MarkedGrid(grid, toClip);
    ASSERT_NE(renderer, nullptr);
    const int32_t id = renderer->GetInstanceID();
    std::vector<Vector3f> positions(grid->GetVertexCount());
    grid->ExtractVertexArray(positions.data());
    const auto rewrite = [&] { grid->SetVertices(positions.data(), uint32_t(positions.size())); };
    {
        const MaskedDrawingWalk walk;
        const MaskedDrawingWalk nested;
        ASSERT_TRUE(MaskedDrawingBoxOf(*renderer, *grid, toClip, float(kSize), float(kSize)).has_value());
        EXPECT_EQ(2, grid->GetSharedMeshData().GetRefCount()) << "the walk holds the record it compared";
    }
    EXPECT_EQ(1, grid->GetSharedMeshData().GetRefCount()) << "the walk's end dropped its hold";
    const SharedMeshData* record = &grid->GetSharedMeshData();
    rewrite();
    EXPECT_EQ(record, &grid->GetSharedMeshData()) << "a rewrite after the walk copied the record";
    ASSERT_TRUE(MaskedDrawingBoxOf(*renderer, *grid, toClip, float(kSize), float(kSize)).has_value());
    EXPECT_EQ(1, grid->GetSharedMeshData().GetRefCount()) << "an ask outside a walk holds nothing";
    {
        const MaskedDrawingWalk walk;
        ASSERT_TRUE(MaskedDrawingBoxOf(*renderer, *grid, toClip, float(kSize), float(kSize)).has_value());
        rewrite();
        EXPECT_NE(record, &grid->GetSharedMeshData()) << "a rewrite of the held record changed it in place";
        // Its mark dropped mid-walk, the renderer's hold goes with it.
        SetBoundedDrawingByMainTexture(id, false);
        EXPECT_EQ(1, grid->GetSharedMeshData().GetRefCount());
    }
}
} // namespace BoundedDrawingMaskGLESTestsFile
