// GI debug drawing on the OpenGL ES device (Mesa) with the shipped debug
// shaders found by name: a system texture of four distinct quadrants laid
// pixel-perfect at (5, 5) inside its orange border (a flip, a swap of
// channels or a misplaced viewport changes the pixels read back), a wire
// box around an object, and the device's state put back afterwards. The
// overlay's size rule and the texture shader's properties are checked on
// the CPU.
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/GI/GIDebugDraw.h"
#include "Runtime/Graphics/Tests/RenderTextureGLESFixture.h"
#include "Runtime/Graphics/FormatCapabilities.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderNameRegistry.h"
#include "Runtime/Shaders/SharedPassContext.h"
#include "Runtime/Shaders/Tests/PackedShaderLoading.h"
#include "Runtime/Shaders/Tests/ScopedSharedPassContext.h"
#include "Runtime/Shaders/Tests/ShaderTestPrograms.h"
#include "Runtime/TestSupport/ScopedScratchScriptMapper.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace GIDebugDrawGLESTestsFile
{
    // Side of the square colour target in pixels. It also serves as the row length when Read and
    // ExpectPixel turn (x, y) into an index, so each coordinate a test uses must stay below 32.
    constexpr int kTarget = 32;
    // SetUp loads each of these and registers it under the same name. A debug material whose
    // shader name is missing from this list cannot be found by the tests.
    const char* const kDebugShaders[] = {"Unlit/Color", "Hidden/GIDebug/TextureUV", "Hidden/GIDebug/UV1sAsPositions"};
    // Bottom-left, bottom-right, top-left, top-right (row 0 at v = 0).
    const std::array<ColorRGBA32, 4> kQuadrants = {ColorRGBA32(255, 0, 0, 255), ColorRGBA32(0, 255, 0, 255), ColorRGBA32(0, 0, 255, 255),
                                                    ColorRGBA32(255, 255, 255, 255)};

    // Adding 0.5 before the truncating cast rounds to the nearest byte: 0.5 becomes 127.5 + 0.5 =
    // 128. There is no clamp, so channels have to lie within 0 to 1.
    ColorRGBA32 ToBytes(const ColorRGBAf& c)
    {
        auto b = [](float v) { return uint8_t(v * 255.0f + 0.5f); };
        return ColorRGBA32(b(c.r), b(c.g), b(c.b), b(c.a));
    }

    class GIDebugDrawGLESTest : public rendertexturegles::RenderTextureGLESTest
    {
    protected:
        // Builds its parts in dependency order: the base fixture's device, the pass context, the
        // shaders, then the mapper that makes them findable by name. The render target comes last
        // and is left active, because the draws and Read work on whatever target is active.
        void SetUp() override
        {
            RenderTextureGLESTest::SetUp();
            // An ASSERT returns only from the function it stands in, so a fatal failure inside the
            // base SetUp has to be noticed here before its device is used.
            if (HasFatalFailure())
                return;
            m_PassContext.emplace();
            m_Shaders.emplace();
            AdoptDeviceProgramTypes();
            // The ASSERTs in this lambda leave only the lambda, which is why the fatal-failure
            // check is repeated straight after it.
            m_Mapper.emplace([this](testsupport::ScopedScratchScriptMapper& mapper) {
                for (const char* name : kDebugShaders)
                {
                    Shader* shader = m_Shaders->Load(name);
                    ASSERT_NE(shader, nullptr) << name;
                    ASSERT_TRUE(shader->IsSupported()) << name;
                    mapper.Add(shader, name);
                }
            });
            if (HasFatalFailure())
                return;
            m_Target = NewTexture(kTarget, kTarget);
            ASSERT_TRUE(m_Target->Create());
            ASSERT_TRUE(RenderTexture::SetActive(m_Target, 0, -1, 0));
            m_Device->SetViewport(RectInt(0, 0, kTarget, kTarget));
            // Clearing to transparent black gives untouched pixels the known value (0, 0, 0, 0),
            // which the tests compare against to show that nothing was drawn there.
            m_Device->Clear(kGfxClearAll, ColorRGBAf(0, 0, 0, 0), 1.0f, 0);
        }

        // Undoes SetUp in reverse. The debug materials go while their shaders still exist, and the
        // base fixture comes last, after the objects made on top of it. After an early return from
        // SetUp the optionals that were not filled are empty, so resetting them does nothing.
        void TearDown() override
        {
            ReleaseGIDebugMaterials();
            for (Texture2D* t : m_Made)
                DestroySingleObject(t);
            m_Mapper.reset();
            m_Shaders.reset();
            m_PassContext.reset();
            RenderTextureGLESTest::TearDown();
        }

        // A w x h system texture (albedo kind: point filtered, sRGB-free
        // colours 0 or 1) with a colour per quadrant.
        Texture2D* QuadrantTexture(int w, int h)
        {
            // EXPECT is used here because gtest's ASSERT macros need a function returning void.
            // Callers therefore have to check the returned pointer themselves.
            Texture2D* texture = BuildSystemTexture(w, h, kGITextureAlbedo);
            EXPECT_NE(nullptr, texture);
            if (texture == nullptr)
                return nullptr;
            // Recorded before the texture is filled, so that TearDown destroys it whatever happens
            // next.
            m_Made.push_back(texture);
            std::vector<ColorRGBA32> pixels(size_t(w) * h);
            // The upper half of the rows adds 2 and the right half of the columns adds 1. In an 8
            // x 6 texture, (1, 4) gives index 2 + 0, blue, and (5, 1) gives index 0 + 1, green.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    pixels[size_t(y) * w + x] = kQuadrants[(y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0)];
            texture->SetPixels32(0, pixels.data(), int(pixels.size()));
            texture->Apply(false, false);
            return texture;
        }

        // Copies the whole active target, four bytes per texel with no row padding, so pixel (x,
        // y) ends up at y * kTarget + x. The tests call it after drawing and compare the copy on
        // the CPU.
        std::vector<ColorRGBA32> Read()
        {
            std::vector<ColorRGBA32> pixels(size_t(kTarget) * kTarget);
            ImageReference image(kTarget, kTarget, kTarget * 4, kFormatRGBA8_UNorm, pixels.data());
            EXPECT_TRUE(m_Device->ReadbackImage(image, 0, 0, kTarget, kTarget, 0, 0));
            return pixels;
        }

        static std::string Text(const ColorRGBA32& c)
        {
            return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a);
        }

        // Allows each channel to be off by one to absorb rounding, so 254 passes for 255. It uses
        // EXPECT so that one run reports every wrong pixel with its position, which shows the
        // shape of a misplaced image.
        static void ExpectPixel(const std::vector<ColorRGBA32>& pixels, int x, int y, const ColorRGBA32& want, const char* what)
        {
            const ColorRGBA32& p = pixels[size_t(y) * kTarget + x];
            EXPECT_TRUE(std::abs(int(p.r) - want.r) <= 1 && std::abs(int(p.g) - want.g) <= 1 && std::abs(int(p.b) - want.b) <= 1 &&
                        std::abs(int(p.a) - want.a) <= 1)
                << what << " at (" << x << ", " << y << "): " << Text(p) << ", want " << Text(want);
        }

        shadertest::ScopedBuiltinParamNames m_Names;
        // These three are optionals so that SetUp can construct them after the base fixture is
        // ready and TearDown can destroy them before it goes. As plain members they would outlive
        // the base TearDown.
        std::optional<shadertest::ScopedSharedPassContext> m_PassContext;
        std::optional<shadertest::ScopedPackedShaders> m_Shaders;
        std::optional<testsupport::ScopedScratchScriptMapper> m_Mapper;
        RenderTexture* m_Target = nullptr;
        // Textures this fixture must destroy; QuadrantTexture adds to the list and TearDown
        // empties the engine of them.
        std::vector<Texture2D*> m_Made;
    };

    TEST_F(GIDebugDrawGLESTest, APixelPerfectOverlayIsTheTextureAtFiveFiveInsideAnOrangeBorder)
    {
        // Width and height differ, so exchanging the two axes would also show up in the pixels.
        Texture2D* texture = QuadrantTexture(8, 6);
        ASSERT_NE(nullptr, texture);
        const Matrix4x4f world = Matrix4x4f().SetTranslate(Vector3f(1, 2, 3));
        m_Device->SetWorldMatrix(world);
        // An off-origin viewport smaller than the target serves two purposes. It is a recognisable
        // value to find restored, and the overlay must still appear at (5, 5) of the whole target,
        // not shifted by (1, 2).
        m_Device->SetViewport(RectInt(1, 2, 20, 21));

        // A scale of 0 asks for the pixel-perfect size, one target pixel per texel, so an 8 x 6
        // texture covers exactly 8 x 6 pixels.
        DoRenderUVOverlay(texture, kGILightmapDynamic, nullptr, kGITextureAlbedo, 0.0f);

        EXPECT_EQ(RectInt(1, 2, 20, 21), m_Device->GetViewport()) << "the viewport is put back";
        EXPECT_EQ(world.Get(0, 3), m_Device->GetWorldMatrix().Get(0, 3)) << "the world matrix is put back";
        EXPECT_EQ(world.Get(2, 3), m_Device->GetWorldMatrix().Get(2, 3));

        const std::vector<ColorRGBA32> pixels = Read();
        const ColorRGBA32 border = ToBytes(kPixelPerfectBoxColor);
        const ColorRGBA32 clear(0, 0, 0, 0);
        // Texture: x 5..12, y 5..10; border one pixel around it (4..13, 4..11).
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x)
                ExpectPixel(pixels, 5 + x, 5 + y, kQuadrants[(y >= 3 ? 2 : 0) + (x >= 4 ? 1 : 0)], "texture");
        // The row loop and the column loop both include the four corner pixels, so a frame left
        // open at a corner fails.
        for (int x = 4; x <= 13; ++x)
        {
            ExpectPixel(pixels, x, 4, border, "bottom border");
            ExpectPixel(pixels, x, 11, border, "top border");
        }
        for (int y = 4; y <= 11; ++y)
        {
            ExpectPixel(pixels, 4, y, border, "left border");
            ExpectPixel(pixels, 13, y, border, "right border");
        }
        // (3, 3) and (14, 12) touch the frame's opposite corners diagonally from outside, which
        // holds the border to a thickness of one pixel there.
        ExpectPixel(pixels, 3, 3, clear, "outside");
        ExpectPixel(pixels, 14, 12, clear, "outside");
        ExpectPixel(pixels, 20, 20, clear, "outside");
    }

    TEST_F(GIDebugDrawGLESTest, WithoutItsShadersNothingIsDrawn)
    {
        Texture2D* texture = QuadrantTexture(4, 4);
        ASSERT_NE(nullptr, texture);
        // Puts back the mapper that was current before SetUp, which does not know the debug
        // shaders. The fixture's own mapper stays alive in m_Mapper and is reinstated below,
        // before the lookups that should succeed.
        SetManagerPtrInContext(ManagerContext::kScriptMapper, m_Mapper->GetPrevious());
        EXPECT_EQ(nullptr, GetMaterial("Unlit/Color"));
        // A pass index of -1 means that no shader was applied. The two draw calls further down
        // have to cope with that by leaving the target untouched.
        EXPECT_EQ(-1, ApplyColoredShader(kBoxColor));
        EXPECT_EQ(-1, ApplyUVsAsPositionsShader(kUVColor, Vector4f(1, 1, 0, 0), kGILightmapDynamic));
        DoRenderUVOverlay(texture, kGILightmapDynamic, nullptr, kGITextureAlbedo, 0.0f);
        DoRenderBoundingBox(AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)));
        SetManagerPtrInContext(ManagerContext::kScriptMapper, &m_Mapper->Get());
        const std::vector<ColorRGBA32> pixels = Read();
        // The OR of the four channels is zero only if each of them is zero. ASSERT stops at the
        // first bad pixel, since a filled target would otherwise report up to 1024 failures.
        for (size_t i = 0; i < pixels.size(); ++i)
            ASSERT_EQ(0u, pixels[i].r | pixels[i].g | pixels[i].b | pixels[i].a) << "pixel " << i;
        // The shaders can be found again at this point, so this -1 comes from the lightmap type
        // and not from a failed lookup.
        EXPECT_EQ(-1, ApplyUVsAsPositionsShader(kUVColor, Vector4f(1, 1, 0, 0), kGILightmapNone)) << "no UVs to draw";
        // The same name gave null earlier in this test, so a failed lookup must not be remembered.
        EXPECT_NE(nullptr, GetMaterial("Unlit/Color")) << "found once the mapper knows it";
        EXPECT_EQ(GetMaterial("Unlit/Color"), GetMaterial("Unlit/Color")) << "made once";
        EXPECT_EQ(nullptr, GetMaterial("Hidden/NotADebugShader"));
    }

    TEST_F(GIDebugDrawGLESTest, ABoundingBoxIsARectangleOfEdgesJustOutsideTheObject)
    {
        // Seen along z through (0, 32) x (0, 32): the box's edges, grown by
        // 1%, land on the centres of columns and rows 8 and 23.
        Matrix4x4f projection;
        // With a 32 x 32 viewport this makes one world unit equal one pixel, so the box's
        // coordinates can be read directly as pixel positions.
        projection.SetOrtho(0.0f, float(kTarget), 0.0f, float(kTarget), -100.0f, 100.0f);
        m_Device->SetProjectionMatrix(projection);
        m_Device->SetViewMatrix(Matrix4x4f::identity);
        // If the box were drawn with this matrix its vertical edges would land on columns 13 and
        // 28. Finding them on 8 and 23 shows that the bounds are taken as world coordinates.
        const Matrix4x4f world = Matrix4x4f().SetTranslate(Vector3f(5, 0, 0));
        m_Device->SetWorldMatrix(world);
        // Dividing by 1.01 cancels the growth: the drawn half size is 7.5, so the edges lie at 16
        // - 7.5 = 8.5 and 16 + 7.5 = 23.5, pixel centres. Edges on a pixel boundary could fall to
        // either neighbour.
        const float e = 7.5f / 1.01f;
        DoRenderBoundingBox(AABB(Vector3f(16, 16, 0), Vector3f(e, e, e)));
        EXPECT_EQ(world.Get(0, 3), m_Device->GetWorldMatrix().Get(0, 3)) << "the world matrix is put back";

        const std::vector<ColorRGBA32> pixels = Read();
        const ColorRGBA32 line = ToBytes(kUVColor);
        const ColorRGBA32 clear(0, 0, 0, 0);
        // The range stops short of the corners at 8 and 23, where the rasterisation of line ends
        // would decide which pixels are lit.
        for (int i = 10; i <= 21; ++i)
        {
            ExpectPixel(pixels, 8, i, line, "left edge");
            ExpectPixel(pixels, 23, i, line, "right edge");
            ExpectPixel(pixels, i, 8, line, "bottom edge");
            ExpectPixel(pixels, i, 23, line, "top edge");
        }
        ExpectPixel(pixels, 16, 16, clear, "inside");
        ExpectPixel(pixels, 6, 16, clear, "outside");
        ExpectPixel(pixels, 25, 16, clear, "outside");
    }

    TEST(GIDebugDraw, OverlaySizes)
    {
        struct Case
        {
            int tw, th, sw, sh;
            float scale;
            int w, h;
        };
        // The numbers follow from a screen 10 pixels smaller on each axis. For 256 x 128 the
        // fitted size is 1014 x 507; half of it gives a height of 253, and the width then follows
        // from the truncated height, 253 x 2 = 506. For 7 x 3 the width of 90 gives 38.57, cut to
        // 38, and 38 x 7 / 3 is cut to 88. A scale of zero or less returns the texture's own size.
        const Case cases[] = {
            {256, 128, 1024, 768, 0.5f, 506, 253},   // fits the width: h = trunc(0.5 x 507)
            {128, 256, 1024, 768, 0.5f, 189, 379},   // fits the height
            {256, 128, 1024, 768, 0.0f, 256, 128},   // pixel-perfect
            {256, 128, 1024, 768, -1.0f, 256, 128},
            {64, 64, 1024, 768, 1.0f, 758, 758},
            {7, 3, 100, 100, 1.0f, 88, 38},
        };
        for (const Case& c : cases)
        {
            // Starting at -1, which no case expects, makes an output that was not written fail.
            int w = -1, h = -1;
            CalcUVOverlaySize(c.tw, c.th, c.sw, c.sh, c.scale, w, h);
            EXPECT_EQ(c.w, w) << c.tw << "x" << c.th << " at " << c.scale;
            EXPECT_EQ(c.h, h) << c.tw << "x" << c.th << " at " << c.scale;
        }
    }

    TEST(GIDebugDraw, TextureShaderPropertiesByType)
    {
        const Vector4f callers(2.0f, 3.0f, 4.0f, 5.0f);
        for (int type = 0; type <= 14; ++type)
        {
            Vector4f decode = callers;
            // Both flags start opposite to what the baked case expects, so that case passes only
            // if the call writes them.
            bool linear = true, staticUV = false;
            CalcTextureUVShaderProps(type, decode, linear, staticUV);
            if (type == kGITextureBaked)
            {
                EXPECT_EQ(callers, decode) << "a baked lightmap keeps the caller's decode values";
                EXPECT_FALSE(linear);
                EXPECT_TRUE(staticUV);
                continue;
            }
            // Irradiance is the one type whose first component depends on the device: 5 where
            // format 73 cannot be sampled, otherwise -1 as for the rest. The test asks the same
            // capability question so that it holds on either kind of device.
            const float x = type == kGITextureIrradiance && !IsFormatSupported(GraphicsFormat(73), kFormatUsageSample, kFormatSupportExact)
                                ? 5.0f
                                : -1.0f;
            EXPECT_EQ(Vector4f(x, 1, 0, 0), decode) << type;
            // Type 7 is the gap between the static-UV types 6 and 8 to 14.
            const bool wantStatic = type == 6 || (type >= 8 && type <= 14);
            EXPECT_EQ(wantStatic, staticUV) << type;
            // For emissive and irradiance textures the linear flag is left unchecked.
            if (type != kGITextureEmissive && type != kGITextureIrradiance)
            {
                EXPECT_FALSE(linear) << type;
            }
        }
    }
}
