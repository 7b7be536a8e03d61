// The display's change plane drawn as the product draws it in a face frame
// (the camera image laid down first, then the change plane's mesh of
// several quads, each moved onto one of ChangePlaneRects' rectangles) on
// the OpenGL ES device (Mesa), against the whole change plane over the
// same textures: boxes that overlap and boxes far apart give the whole
// plane's picture, and the pixels between far-apart boxes are not shaded
// at all (the camera image's own). The bounded plane is drawn by the
// display material told to bound itself and by the change material, which
// always does and fetches each pixel's own camera texel.
#include "MakeupScripts/Compositing/Endpoints.h"
#include "MakeupScripts/Compositing/Tests/EngineGraphicsPorts.h"
#include "Runtime/GfxDevice/ChangePlaneCPU.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace ChangePlanePixelTestsFile
{
using namespace tavrin::compositing;
using namespace tavrin::compositing::enginetest;

constexpr int kChain = 64;
constexpr int kScreen = 2 * kChain;

// The shaders that draw the bounded change plane.
struct BoundedShader
{
    const char* name;
    bool changeMaterial; // bounds itself and reads the camera texture by index
};
constexpr BoundedShader kBoundedShaders[] = {
    {"Tavrin/Compositing/Display", false},
    {"Tavrin/Compositing/Display Change", true},
};

std::vector<uint8_t> RandomOpaque(size_t pixels, uint32_t seed)
{
    std::vector<uint8_t> bytes(pixels * 4);
    uint32_t state = seed * 2654435761u + 1u;
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        state = state * 1664525u + 1013904223u;
        bytes[i] = i % 4 == 3 ? 255 : static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

// The compositing's mesh port over an engine mesh, so the test draws the
// mesh the display makes.
class EngineMeshWriter : public tavrin::compositing::Mesh
{
public:
    explicit EngineMeshWriter(::Mesh& mesh) : m_Mesh(mesh) {}
    void SetVertices(std::span<const Vector3> vertices) override
    {
        std::vector<Vector3f> positions;
        for (const Vector3& v : vertices)
            positions.emplace_back(v.x, v.y, v.z);
        m_Mesh.SetVertices(positions.data(), uint32_t(positions.size()));
    }
    void SetTriangles(std::span<const int32_t> triangles) override
    {
        const std::vector<uint32_t> indices(triangles.begin(), triangles.end());
        EXPECT_TRUE(m_Mesh.SetIndices(indices.data(), uint32_t(indices.size()), 0, kPrimitiveTriangles));
    }
    void SetUV(std::span<const Vector2> uv) override
    {
        m_UV.assign(uv.begin(), uv.end());
        m_Mesh.SetUv(0, &m_UV.data()->x, 2, uint32_t(m_UV.size()));
    }
    std::vector<Vector2> GetUV() const override { return m_UV; }
    void RecalculateNormals() override {}
    void RecalculateBounds() override { m_Mesh.RecalculateBounds(); }

private:
    ::Mesh& m_Mesh;
    std::vector<Vector2> m_UV;
};

class ChangePlanePixelTest : public EngineCompositingTest
{
protected:
    void SetUp() override
    {
        EngineCompositingTest::SetUp();
        if (HasFatalFailure())
            return;
        m_ChangeMesh = Object::Produce<::Mesh>();
        m_ChangeMesh->Reset();
        EngineMeshWriter writer(*m_ChangeMesh);
        MakeChangePlaneMesh(writer);
    }
    void TearDown() override
    {
        if (m_ChangeMesh != nullptr)
            DestroySingleObject(m_ChangeMesh);
        m_ChangeMesh = nullptr;
        EngineCompositingTest::TearDown();
    }

    // The change plane's mesh over the view as the display camera sees its
    // stretched plane (no clear).
    void DrawChangeMesh(EngineRenderTexture& target, EngineMaterial& material)
    {
        ASSERT_TRUE(::RenderTexture::SetActive(target.Engine()));
        m_Device->SetViewport(RectInt(0, 0, target.GetWidth(), target.GetHeight()));
        Matrix4x4f projection;
        projection.SetOrtho(-1, 1, -1, 1, -1, 1);
        m_Device->SetViewMatrix(Matrix4x4f::identity);
        m_Device->SetProjectionMatrix(projection);
        m_Device->UpdateViewProjectionMatrix();
        ShaderPassContext context;
        EXPECT_TRUE(DrawMeshWithMaterial(*m_ChangeMesh, 0, *material.Engine(), 0, context, Matrix4x4f::identity));
    }

    std::shared_ptr<EngineMaterial> DisplayMaterial(const std::shared_ptr<EngineTexture2D>& chain,
                                                    const std::shared_ptr<EngineTexture2D>& video,
                                                    const std::shared_ptr<EngineTexture2D>& camera,
                                                    const char* shader = "Tavrin/Compositing/Display")
    {
        auto material = Keep(MakeMaterial(shader));
        material->SetTexture(names::kMainTextureProperty, chain);
        material->SetTexture("_VideoTex", video);
        material->SetTexture("_CameraTex", camera);
        material->SetVector("_CameraRect", Vector4{0.0f, 1.0f, 1.0f, -1.0f});
        material->SetFloat("_UseCamera", 1.0f);
        material->SetFloat("_SwapRedBlue", 0.0f);
        return material;
    }

    // The bounded plane's material of `shader`: the display material told to
    // bound itself, or the change material given the camera's size (and
    // left at _ChangeBounded 0: it bounds itself).
    std::shared_ptr<EngineMaterial> BoundedMaterial(const BoundedShader& shader, const std::shared_ptr<EngineTexture2D>& chain,
                                                    const std::shared_ptr<EngineTexture2D>& video,
                                                    const std::shared_ptr<EngineTexture2D>& camera)
    {
        auto material = DisplayMaterial(chain, video, camera, shader.name);
        if (shader.changeMaterial)
            material->SetVector("_CameraSize", Vector4{float(camera->GetWidth()), float(camera->GetHeight()), 0.0f, 0.0f});
        else
            material->SetFloat("_ChangeBounded", 1.0f);
        return material;
    }

    // The change plane's rectangles, the rest of its quads empty.
    static void GiveChangeRects(EngineMaterial& material, std::span<const Vector4> rects)
    {
        const char* const names[] = {"_ChangeRect", "_ChangeRect1", "_ChangeRect2", "_ChangeRect3",
                                     "_ChangeRect4", "_ChangeRect5", "_ChangeRect6", "_ChangeRect7"};
        static_assert(std::size(names) == kChangePlaneRects);
        for (size_t i = 0; i < kChangePlaneRects; ++i)
            material.SetVector(names[i], i < rects.size() ? rects[i] : Vector4{});
    }

    // The chain's output for `boxes` (texels of the chain, x0 y0 x1 y1):
    // the untouched copy with other pixels inside the boxes.
    static std::vector<uint8_t> ChainOver(const std::vector<uint8_t>& video, const std::vector<std::array<int, 4>>& boxes)
    {
        std::vector<uint8_t> chain = video;
        const std::vector<uint8_t> other = RandomOpaque(size_t(kChain) * kChain, 99);
        for (const auto& b : boxes)
            for (int y = b[1]; y < b[3]; ++y)
                for (int x = b[0]; x < b[2]; ++x)
                    for (int c = 0; c < 3; ++c)
                        chain[(size_t(y) * kChain + x) * 4 + c] = other[(size_t(y) * kChain + x) * 4 + c];
        return chain;
    }

    ::Mesh* m_ChangeMesh = nullptr;
};

struct BoxesCase
{
    const char* name;
    std::vector<std::array<int, 4>> boxes;
    size_t rects; // ChangePlaneRects makes this many of them
};

// The camera image, then the change plane over ChangePlaneRects of the
// boxes, draws exactly the whole change plane's picture; over a magenta
// screen instead of the camera image it leaves every pixel outside its
// rectangles magenta and covers fewer pixels than the boxes' union.
TEST_F(ChangePlanePixelTest, TheChangePlaneOverSeveralRectanglesDrawsTheWholeChangePlanesPicture)
{
    const BoxesCase cases[] = {
        {"two overlapping boxes", {{10, 12, 30, 28}, {22, 20, 40, 36}}, 1},
        {"two boxes far apart", {{4, 30, 16, 40}, {44, 30, 58, 42}}, 2},
        {"three boxes, two of them together", {{4, 4, 12, 10}, {11, 8, 20, 16}, {50, 50, 60, 60}}, 2},
    };
    const std::vector<uint8_t> videoBytes = RandomOpaque(size_t(kChain) * kChain, 72);
    auto video = Keep(MakeTexture(kChain, kChain, videoBytes));
    const std::vector<uint8_t> cameraBytes = RandomOpaque(size_t(kScreen) * kScreen, 73);
    auto camera = Keep(MakeTexture(kScreen, kScreen, cameraBytes));
    auto screen = Keep(std::make_shared<EngineRenderTexture>(kScreen, kScreen));
    auto magenta = Keep(MakeTexture(kScreen, kScreen, [] {
        std::vector<uint8_t> m(size_t(kScreen) * kScreen * 4);
        for (size_t i = 0; i < m.size(); i += 4)
        {
            m[i] = 255;
            m[i + 1] = 0;
            m[i + 2] = 255;
            m[i + 3] = 255;
        }
        return m;
    }()));
    auto copy = Keep(MakeMaterial("Tavrin/Compositing/Copy"));
    auto cameraAlone = Keep(MakeMaterial("Tavrin/Compositing/DisplayCamera"));
    cameraAlone->SetTexture("_CameraTex", camera);
    cameraAlone->SetVector("_CameraRect", Vector4{0.0f, 1.0f, 1.0f, -1.0f});
    cameraAlone->SetVector("_CameraSize", Vector4{float(kScreen), float(kScreen), 0.0f, 0.0f});
    cameraAlone->SetFloat("_SwapRedBlue", 0.0f);
    for (const BoxesCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto chain = Keep(MakeTexture(kChain, kChain, ChainOver(videoBytes, c.boxes)));
        std::vector<Vector4> boxes;
        for (const auto& b : c.boxes)
            boxes.push_back(Vector4{float(b[0]) / kChain, float(b[1]) / kChain, float(b[2]) / kChain, float(b[3]) / kChain});
        std::vector<Vector4> rects;
        ChangePlaneRects(boxes, kChain, kChain, kScreen, kScreen, rects);
        ASSERT_EQ(rects.size(), c.rects);

        auto whole = DisplayMaterial(chain, video, camera);
        whole->SetFloat("_ChangeBounded", 0.0f);
        DrawQuad(*screen, *whole);
        const std::vector<uint8_t> want = ReadBack(kScreen, kScreen);
        // The change really is somewhere, and only near the boxes.
        ASSERT_NE(want, cameraBytes);

        for (const BoundedShader& shader : kBoundedShaders)
        {
            SCOPED_TRACE(shader.name);
            auto bounded = BoundedMaterial(shader, chain, video, camera);
            GiveChangeRects(*bounded, rects);
            DrawQuad(*screen, *cameraAlone);
            DrawChangeMesh(*screen, *bounded);
            const std::vector<uint8_t> got = ReadBack(kScreen, kScreen);
            size_t differing = 0, at = 0;
            for (size_t i = 0; i < got.size(); ++i)
                if (got[i] != want[i] && differing++ == 0)
                    at = i / 4;
            EXPECT_EQ(differing, 0u) << "first at x " << at % kScreen << ", y " << at / kScreen;

            // Over magenta: only the rectangles' pixels are drawn, each the
            // whole plane's.
            copy->SetTexture(names::kMainTextureProperty, magenta);
            DrawQuad(*screen, *copy);
            DrawChangeMesh(*screen, *bounded);
            const std::vector<uint8_t> over = ReadBack(kScreen, kScreen);
            size_t shaded = 0, inRects = 0;
            for (int y = 0; y < kScreen; ++y)
                for (int x = 0; x < kScreen; ++x)
                {
                    const size_t i = (size_t(y) * kScreen + x) * 4;
                    const float u = (x + 0.5f) / kScreen, v = (y + 0.5f) / kScreen;
                    const bool inside = std::any_of(rects.begin(), rects.end(), [&](const Vector4& r) {
                        return u > r.x && u < r.z && v > r.y && v < r.w;
                    });
                    inRects += inside ? 1 : 0;
                    const bool isMagenta = over[i] == 255 && over[i + 1] == 0 && over[i + 2] == 255;
                    if (inside)
                    {
                        ++shaded;
                        EXPECT_TRUE(std::equal(over.begin() + i, over.begin() + i + 4, want.begin() + i)) << x << ", " << y;
                    }
                    else
                        ASSERT_TRUE(isMagenta) << "shaded outside the rectangles at " << x << ", " << y;
                }
            const Vector4 all = ChangePlaneRect(boxes, kChain, kChain, kScreen, kScreen);
            const double unionPixels = double(all.z - all.x) * double(all.w - all.y) * kScreen * kScreen;
            EXPECT_EQ(shaded, inRects);
            if (c.rects > 1)
            {
                EXPECT_LT(double(shaded), 0.8 * unionPixels) << "the pixels between the boxes were shaded";
        }
        }
    }
}
// Random colour bytes with every alpha `alpha`, or random too for -1.
std::vector<uint8_t> RandomWithAlpha(size_t pixels, uint32_t seed, int alpha)
{
    std::vector<uint8_t> bytes = RandomOpaque(pixels, seed);
    uint32_t state = seed + 7u;
    for (size_t i = 3; i < bytes.size(); i += 4)
    {
        state = state * 1664525u + 1013904223u;
        bytes[i] = alpha >= 0 ? uint8_t(alpha) : uint8_t(state >> 24);
    }
    return bytes;
}

// The product's textures filter (the engine's default); the test textures
// are made nearest.
template <typename T>
std::shared_ptr<T> Filtered(std::shared_ptr<T> texture)
{
    TextureSettings& settings = texture->Engine()->GetSettingsForEdit();
    settings.m_FilterMode = kTexFilterBilinear;
    texture->Engine()->ApplySettings();
    return texture;
}

struct CameraReadCase
{
    const char* name;
    bool bounded;          // the change plane over its rectangles, pixel for pixel
    int32_t cameraSize;    // the camera texture's width and height (the view is kScreen)
    bool swapRedBlue;
    std::array<int, 4> box; // chain texels the chain changed, x0 y0 x1 y1
};

// How the plane reads the camera image: bounded, the view is the camera
// texture pixel for pixel and each pixel shows its own texel plus the
// change, exactly what the filtered read of the whole plane shows; over a
// scaled camera image (never bounded) the whole plane shows the filtered
// read. The plane covers the whole view, so its edges are read too, and
// every alpha is below one somewhere.
TEST_F(ChangePlanePixelTest, ThePlaneShowsEachCameraTexelPixelForPixelAndTheFilteredReadOfAScaledImage)
{
    const CameraReadCase cases[] = {
        {"bounded, the change reaching every edge", true, kScreen, false, {0, 0, kChain, kChain}},
        {"bounded, red and blue swapped, the change in a corner", true, kScreen, true, {0, 0, 20, 16}},
        {"bounded, no change at all", true, kScreen, false, {0, 0, 0, 0}},
        {"whole plane over a camera image half the view's size", false, kChain, false, {40, 44, kChain, kChain}},
        {"whole plane over a camera image a third larger than the view", false, kScreen + kScreen / 3, true, {8, 8, 24, 20}},
    };
    const std::vector<uint8_t> videoBytes = RandomWithAlpha(size_t(kChain) * kChain, 81, 180);
    auto video = Keep(Filtered(MakeTexture(kChain, kChain, videoBytes)));
    auto screen = Keep(std::make_shared<EngineRenderTexture>(kScreen, kScreen));
    auto copy = Keep(MakeMaterial("Tavrin/Compositing/Copy"));
    for (const CameraReadCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int32_t size = c.cameraSize;
        const std::vector<uint8_t> cameraBytes = RandomWithAlpha(size_t(size) * size, 82, -1);
        auto camera = Keep(Filtered(MakeTexture(size, size, cameraBytes)));
        std::vector<std::array<int, 4>> boxes;
        if (c.box[2] > c.box[0])
            boxes.push_back(c.box);
        auto chain = Keep(Filtered(MakeTexture(kChain, kChain, ChainOver(videoBytes, boxes))));
        // Bounded, the view's rows run bottom first over the texture's top
        // first; the scaled cases read the texture as the copy does.
        const Vector4 cameraRect = c.bounded ? Vector4{0.0f, 1.0f, 1.0f, -1.0f} : Vector4{0.0f, 0.0f, 1.0f, 1.0f};
        const float swap = c.swapRedBlue ? 1.0f : 0.0f;

        // The whole plane, its camera image read filtered.
        auto whole = DisplayMaterial(chain, video, camera);
        whole->SetVector("_CameraRect", cameraRect);
        whole->SetFloat("_SwapRedBlue", swap);
        whole->SetFloat("_ChangeBounded", 0.0f);
        DrawQuad(*screen, *whole);
        const std::vector<uint8_t> filtered = ReadBack(kScreen, kScreen);

        for (const BoundedShader& shader : kBoundedShaders)
        {
            if (!c.bounded && shader.changeMaterial)
                continue; // never drawn over a scaled camera image
            SCOPED_TRACE(shader.name);
            std::vector<uint8_t> got = filtered;
            if (c.bounded)
            {
                auto bounded = BoundedMaterial(shader, chain, video, camera);
                bounded->SetVector("_CameraRect", cameraRect);
                bounded->SetFloat("_SwapRedBlue", swap);
                const Vector4 wholeView[] = {Vector4{0.0f, 0.0f, 1.0f, 1.0f}};
                GiveChangeRects(*bounded, wholeView);
                copy->SetTexture(names::kMainTextureProperty, video);
                copy->SetFloat("_SwapRedBlue", 0.0f);
                DrawQuad(*screen, *copy);
                DrawChangeMesh(*screen, *bounded);
                got = ReadBack(kScreen, kScreen);
                size_t differing = 0, at = 0;
                for (size_t i = 0; i < got.size(); ++i)
                    if (got[i] != filtered[i] && differing++ == 0)
                        at = i / 4;
                EXPECT_EQ(differing, 0u) << "first at x " << at % kScreen << ", y " << at / kScreen;
        }

        // Where the chain changed nothing under the pixel (a chain texel
        // from any box, for the filtered read of the change), the CPU's
        // picture: the camera image's own texel, or the filtered copy of a
        // scaled one, with the chain's alpha.
        std::vector<uint8_t> reference;
        if (!c.bounded)
        {
            copy->SetTexture(names::kMainTextureProperty, camera);
            copy->SetFloat("_SwapRedBlue", swap);
            DrawQuad(*screen, *copy);
            reference = ReadBack(kScreen, kScreen);
        }
        size_t compared = 0;
        for (int y = 0; y < kScreen; ++y)
            for (int x = 0; x < kScreen; ++x)
            {
                const int cx = x / 2, cy = y / 2;
                if (c.box[2] > c.box[0] && cx >= c.box[0] - 1 && cx < c.box[2] + 1 && cy >= c.box[1] - 1 && cy < c.box[3] + 1)
                    continue;
                const uint8_t* pixel = got.data() + (size_t(y) * kScreen + x) * 4;
                uint8_t want[4];
                if (c.bounded)
                {
                    const uint8_t* texel = cameraBytes.data() + (size_t(kScreen - 1 - y) * kScreen + x) * 4;
                    want[0] = texel[c.swapRedBlue ? 2 : 0];
                    want[1] = texel[1];
                    want[2] = texel[c.swapRedBlue ? 0 : 2];
                }
                else
                    std::copy_n(reference.data() + (size_t(y) * kScreen + x) * 4, 3, want);
                want[3] = 180;
                ++compared;
                ASSERT_TRUE(std::equal(pixel, pixel + 4, want))
                    << "at " << x << ", " << y << ": " << int(pixel[0]) << " " << int(pixel[1]) << " " << int(pixel[2]) << " "
                    << int(pixel[3]) << ", want " << int(want[0]) << " " << int(want[1]) << " " << int(want[2]) << " "
                    << int(want[3]);
            }
        // Only the case whose change reaches every edge leaves nothing to
        // compare against the camera image.
        if (c.box[2] - c.box[0] < kChain)
        {
            EXPECT_GT(compared, size_t(kScreen) * kScreen / 2);
        }
        }
    }
}

struct CPUPlaneCase
{
    const char* name;
    int smallW, smallH; // the chain's and the copy's size; the screen is twice it
    std::vector<std::array<int, 4>> rects; // screen pixels, x y width height, rows bottom first
    std::vector<Vector4> boxes;            // else changed boxes of the chain, through ChangePlaneRects
    bool swapRedBlue;
};

// The bytes `rgba` in blue-first order.
std::vector<uint8_t> BlueFirst(std::vector<uint8_t> rgba)
{
    for (size_t i = 0; i < rgba.size(); i += 4)
        std::swap(rgba[i], rgba[i + 2]);
    return rgba;
}

// The change plane computed on the CPU into a picture of the camera image
// gives, byte for byte, what the change material draws over the camera
// image through the device (the chain and the copy filtered as the
// product's are), in either channel order: over random images of odd
// sizes (the small images' last texel reached by the clamp), rects with
// odd edges, rects at every edge of the picture, single pixels, the whole
// picture, and at 720p the rects the display makes of a face's boxes,
// each chain and copy alpha random. The CPU side takes each rect's pixels
// from the fractions the plane is given, as a present would.
TEST_F(ChangePlanePixelTest, TheChangePlaneComputedOnTheCPUIsTheDrawnPlaneByteForByte)
{
    constexpr int kW = 90, kH = 74;
    const CPUPlaneCase cases[] = {
        {"one rect with odd edges", kW / 2, kH / 2, {{3, 5, 61, 47}}, {}, false},
        {"red and blue swapped, rects with odd and even edges", kW / 2, kH / 2, {{1, 2, 7, 9}, {40, 31, 33, 20}}, {}, true},
        {"rects at each edge of the picture", kW / 2, kH / 2, {{0, 11, 5, 40}, {kW - 7, 0, 7, 13}, {20, kH - 3, 31, 3}, {30, 0, 9, 1}},
         {}, false},
        {"single pixels at the corners and inside", kW / 2, kH / 2,
         {{0, 0, 1, 1}, {kW - 1, kH - 1, 1, 1}, {0, kH - 1, 1, 1}, {kW - 1, 0, 1, 1}, {44, 37, 1, 1}, {45, 36, 1, 1}}, {}, false},
        {"the whole picture", kW / 2, kH / 2, {{0, 0, kW, kH}}, {}, true},
        {"720p, a face's boxes as the display makes its rects", 640, 360, {},
         {Vector4{0.31f, 0.22f, 0.69f, 0.87f}, Vector4{0.402f, 0.318f, 0.597f, 0.41f}, Vector4{0.12f, 0.05f, 0.2f, 0.11f}}, true},
    };
    auto cameraAlone = Keep(MakeMaterial("Tavrin/Compositing/DisplayCamera"));
    for (const CPUPlaneCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int w = 2 * c.smallW, h = 2 * c.smallH;
        const std::vector<uint8_t> videoBytes = RandomWithAlpha(size_t(c.smallW) * c.smallH, 91, -1);
        auto video = Keep(Filtered(MakeTexture(c.smallW, c.smallH, videoBytes)));
        const std::vector<uint8_t> chainBytes = RandomWithAlpha(size_t(c.smallW) * c.smallH, 92, -1);
        auto chain = Keep(Filtered(MakeTexture(c.smallW, c.smallH, chainBytes)));
        const std::vector<uint8_t> cameraBytes = RandomWithAlpha(size_t(w) * h, 93, -1);
        auto camera = Keep(Filtered(MakeTexture(w, h, cameraBytes)));
        auto screen = Keep(std::make_shared<EngineRenderTexture>(w, h));
        cameraAlone->SetTexture("_CameraTex", camera);
        cameraAlone->SetVector("_CameraRect", Vector4{0.0f, 1.0f, 1.0f, -1.0f});
        cameraAlone->SetVector("_CameraSize", Vector4{float(w), float(h), 0.0f, 0.0f});
        auto plane = BoundedMaterial(kBoundedShaders[1], chain, video, camera);
        plane->SetFloat("_SwapRedBlue", c.swapRedBlue ? 1.0f : 0.0f);
        cameraAlone->SetFloat("_SwapRedBlue", c.swapRedBlue ? 1.0f : 0.0f);
        std::vector<Vector4> fractions;
        if (c.boxes.empty())
            for (const auto& r : c.rects)
                fractions.push_back(Vector4{float(r[0]) / w, float(r[1]) / h, float(r[0] + r[2]) / w, float(r[1] + r[3]) / h});
        else
            ChangePlaneRects(c.boxes, c.smallW, c.smallH, w, h, fractions);
        ASSERT_FALSE(fractions.empty());
        ASSERT_LE(fractions.size(), kChangePlaneRects);
        GiveChangeRects(*plane, fractions);
        DrawQuad(*screen, *cameraAlone);
        DrawChangeMesh(*screen, *plane);
        const std::vector<uint8_t> drawn = ReadBack(w, h);

        // The camera image as the screen shows it, rows bottom first.
        std::vector<uint8_t> base(drawn.size());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const uint8_t* texel = cameraBytes.data() + (size_t(h - 1 - y) * w + x) * 4;
                uint8_t* pixel = base.data() + (size_t(y) * w + x) * 4;
                pixel[0] = texel[c.swapRedBlue ? 2 : 0];
                pixel[1] = texel[1];
                pixel[2] = texel[c.swapRedBlue ? 0 : 2];
                pixel[3] = texel[3];
            }
        for (const bool blueFirst : {false, true})
        {
            SCOPED_TRACE(blueFirst ? "blue first" : "red first");
            std::vector<uint8_t> picture = blueFirst ? BlueFirst(base) : base;
            const std::vector<uint8_t> chainOrdered = blueFirst ? BlueFirst(chainBytes) : chainBytes;
            const std::vector<uint8_t> videoOrdered = blueFirst ? BlueFirst(videoBytes) : videoBytes;
            std::vector<uint8_t> scratch;
            for (const Vector4& f : fractions)
            {
                // The plane's fractions lie on whole pixels.
                const int x0 = int(std::lround(f.x * w)), y0 = int(std::lround(f.y * h));
                const RectInt rect(x0, y0, int(std::lround(f.z * w)) - x0, int(std::lround(f.w * h)) - y0);
                // Only the box the rect reads, as the present reads it back.
                const RectInt box = changeplane::SourceBoxFor(rect, c.smallW, c.smallH);
                const auto boxOf = [&](const std::vector<uint8_t>& image) {
                    std::vector<uint8_t> bytes;
                    for (int y = box.y; y < box.y + box.height; ++y)
                        bytes.insert(bytes.end(), image.begin() + (size_t(y) * c.smallW + box.x) * 4,
                                     image.begin() + (size_t(y) * c.smallW + box.x + box.width) * 4);
                    return bytes;
                };
                const std::vector<uint8_t> chainBox = boxOf(chainOrdered), videoBox = boxOf(videoOrdered);
                scratch.resize(std::max(scratch.size(), changeplane::ScratchBytesFor(rect)));
                ASSERT_TRUE(changeplane::Compose(picture.data(), w, h, rect,
                                                 changeplane::SourceBox{chainBox.data(), size_t(box.width) * 4, box},
                                                 changeplane::SourceBox{videoBox.data(), size_t(box.width) * 4, box}, c.smallW,
                                                 c.smallH, scratch));
            }
            const std::vector<uint8_t> want = blueFirst ? BlueFirst(drawn) : drawn;
            size_t differing = 0, at = 0;
            for (size_t i = 0; i < want.size(); ++i)
                if (picture[i] != want[i] && differing++ == 0)
                    at = i;
            EXPECT_EQ(differing, 0u) << "first at x " << at / 4 % w << ", y " << at / 4 / w << ", byte " << at % 4 << ": "
                                     << int(picture[at]) << ", drawn " << int(want[at]);
            // The plane did change the picture: the comparison is not of the
            // camera image with itself.
            EXPECT_NE(want, blueFirst ? BlueFirst(base) : base);
        }
    }
}

// What the CPU plane refuses, leaving the picture as it was: sizes not two
// to one, a rect leaving the picture, a box short of what the rect reads,
// a short scratch.
TEST(ChangePlaneCPU, RefusesWhatItCannotComputeExactlyAndLeavesThePictureUntouched)
{
    constexpr int kSmall = 8, kFull = 16;
    std::vector<uint8_t> picture(size_t(kFull) * kFull * 4, 77);
    const std::vector<uint8_t> small(size_t(kSmall) * kSmall * 4, 200);
    const RectInt whole(0, 0, kSmall, kSmall);
    const changeplane::SourceBox source{small.data(), size_t(kSmall) * 4, whole};
    std::vector<uint8_t> scratch(changeplane::ScratchBytesFor(RectInt(0, 0, kFull, kFull)));
    struct Case
    {
        const char* name;
        int width;
        RectInt rect;
        RectInt box;
        size_t scratch;
    };
    const Case cases[] = {
        {"the screen not twice the small images", kFull + 1, RectInt(0, 0, 4, 4), whole, scratch.size()},
        {"a rect past the right edge", kFull, RectInt(10, 0, 7, 4), whole, scratch.size()},
        {"a rect below the first row", kFull, RectInt(0, -1, 4, 4), whole, scratch.size()},
        {"a box one texel short of the rect's reads", kFull, RectInt(4, 4, 6, 6), RectInt(1, 1, 4, 5), scratch.size()},
        {"a short scratch", kFull, RectInt(0, 0, 8, 8), whole, changeplane::ScratchBytesFor(RectInt(0, 0, 8, 8)) - 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const changeplane::SourceBox box{small.data(), size_t(kSmall) * 4, c.box};
        EXPECT_FALSE(changeplane::Compose(picture.data(), c.width, kFull, c.rect, c.box == whole ? source : box, source, kSmall,
                                          kSmall, std::span<uint8_t>(scratch.data(), c.scratch)));
        EXPECT_TRUE(std::all_of(picture.begin(), picture.end(), [](uint8_t b) { return b == 77; }));
    }
    // The same rect the short box refused, given the box it reads.
    EXPECT_EQ(changeplane::SourceBoxFor(RectInt(4, 4, 6, 6), kSmall, kSmall), RectInt(1, 1, 5, 5));
    EXPECT_TRUE(changeplane::Compose(picture.data(), kFull, kFull, RectInt(4, 4, 6, 6), source, source, kSmall, kSmall, scratch));
}
} // namespace ChangePlanePixelTestsFile
