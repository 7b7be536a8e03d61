// Custom render textures and textures bound through a material's property
// sheet, drawn on the OpenGL ES device (Mesa through surfaceless EGL) with
// packed shaders, read back by quadrants of distinct colours: the
// initialisation blit of a texture, zone updates in both zone spaces, the
// double buffer's copy, and the texel size a bound (and unbound) texture
// hands its shader.
#include "Runtime/GfxDevice/BuiltinShaderParamsNames.h"
#include "Runtime/Graphics/CustomRenderTextureManager.h"
#include "Runtime/Graphics/Tests/RenderTextureGLESFixture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderRuntime.h"
#include "Tools/ShaderPack/ShaderPack.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace CustomRenderTextureGLESTestsFile
{

using namespace rendertexturegles;
using ZezadoDad::FastPropertyName;

namespace
{
    // The engine backend with the blit material made from the test's
    // packed "Hidden/BlitCopy" (the engine finds it through the shader name
    // map, which these tests do not load).
    class PackedBlitBackend : public EngineCustomRenderTextureBackend
    {
    public:
        // Has to be set before the manager asks for its blit material. While it is null,
        // CreateBlitMaterial returns null.
        Shader* blitShader = nullptr;
        Material* CreateBlitMaterial() override
        {
            return blitShader != nullptr ? Material::CreateMaterial(blitShader, Object::HideFlags(61)) : nullptr;
        }
    };

    // Runs a real CustomRenderTextureManager on the GLES device. Shaders, materials and 2D
    // textures made through its helpers are kept in lists, which TearDown empties in dependency
    // order, so tests don't destroy them.
    class CustomRenderTextureGLESTest : public RenderTextureGLESTest
    {
    protected:
        void SetUp() override
        {
            RenderTextureGLESTest::SetUp();
            // A fatal failure in the base SetUp returns only from that function. Without this
            // check the code below would go on without a usable device.
            if (HasFatalFailure())
                return;
            // The built-in names are process-wide. They are built here only if nobody has done so,
            // and TearDown cleans them up only in that case.
            m_NamesWereBuilt = AreBuiltinShaderParamNamesInitialized();
            if (!m_NamesWereBuilt)
                InitializeBuiltinShaderParamNames();
            // The hooks are process-wide too: the previous ones are kept for TearDown to put back.
            // They must be in place before LoadShader wakes the first shader.
            m_PreviousHooks = Shader::GetRuntimeFormHooks();
            Shader::SetRuntimeFormHooks(GetRuntimeShaderBuilderHooks());
            GraphicsCaps& caps = GetGraphicsCaps();
            // The global capabilities may lack the program types that the device itself knows.
            // They are copied only when the count is zero, so values already present stay.
            if (caps.glesProgramTypeCount == 0)
            {
                const GraphicsCaps& device = static_cast<GfxDeviceGLES*>(m_Device)->GetCaps();
                caps.glesProgramTypeCount = device.glesProgramTypeCount;
                std::copy(std::begin(device.glesProgramTypes), std::end(device.glesProgramTypes), std::begin(caps.glesProgramTypes));
            }
            std::string error;
            ASSERT_TRUE(ShaderPack::ParseFile(TAVRIN_SOURCE_DIR "/Data/Shaders/Shaders.json", m_Source, error)) << error;
            ShaderPackSource tests;
            ASSERT_TRUE(ShaderPack::ParseFile(TAVRIN_SOURCE_DIR "/Data/Shaders/Tests/Shaders.json", tests, error)) << error;
            // Both packs end up in one list, with the test shaders last. LoadShader takes the
            // first match, so the main pack wins if a name occurs in both.
            m_Source.shaders.insert(m_Source.shaders.end(), tests.shaders.begin(), tests.shaders.end());
            // Needs the merged source above, and comes before the manager so that the backend can
            // already make its blit material.
            m_Backend.blitShader = LoadShader("Hidden/BlitCopy");
            m_Backend.SetClock(1, 0.016f);
            m_Manager = std::make_unique<CustomRenderTextureManager>(m_Backend, *m_Device);
        }

        void TearDown() override
        {
            // The manager is null when SetUp stopped early. Textures are unregistered while they
            // are still alive; destroying them is not done here, as they also sit in the base
            // fixture's m_Textures.
            if (m_Manager != nullptr)
                for (CustomRenderTexture* t : m_Custom)
                    m_Manager->Unregister(*t);
            m_Manager.reset();
            // The backend's resources go after the manager that uses them and before the shaders
            // they were made from.
            m_Backend.ReleaseResources();
            if (m_Device != nullptr)
                RenderTexture::SetBackbufferActive();
            // Materials refer to shaders, so they are destroyed first.
            for (Material* m : m_Materials)
                DestroySingleObject(m);
            for (Texture2D* t : m_Texture2Ds)
                DestroySingleObject(t);
            for (Shader* shader : m_Shaders)
            {
                shader->MainThreadCleanup();
                DestroySingleObject(shader);
            }
            Shader::SetRuntimeFormHooks(m_PreviousHooks);
            Shader::HandleShadersWithErrors();
            if (!m_NamesWereBuilt)
                CleanupBuiltinShaderParamNames();
            // Last, because the cleanup above still needs what the base fixture set up.
            RenderTextureGLESTest::TearDown();
        }

        // The packed shader of that name, read back as the loader reads it.
        Shader* LoadShader(const std::string& name)
        {
            // Fills a shader from its description, writes it to bytes and reads those into a
            // second shader, so the tests draw with what survives serialization. Nothing is
            // cached: each call makes a new pair, and both go into m_Shaders for TearDown.
            for (const ShaderPackShader& description : m_Source.shaders)
            {
                if (description.name != name)
                    continue;
                Shader* packed = Object::Produce<Shader>();
                m_Shaders.push_back(packed);
                std::string error;
                EXPECT_TRUE(ShaderPack::Fill(description, *packed, error, 256)) << error;
                StreamedBinaryWrite w(kNoTransferInstructionFlags);
                w.TransferRoot(*packed);
                // The reader is given a pointer into this vector, so the vector must live until
                // TransferRoot is done.
                const std::vector<uint8_t> bytes(w.GetBuffer().begin(), w.GetBuffer().end());
                Shader* read = Object::Produce<Shader>();
                m_Shaders.push_back(read);
                StreamedBinaryRead r(bytes.data(), bytes.size(), kNoTransferInstructionFlags);
                r.TransferRoot(*read);
                EXPECT_FALSE(r.HasFailed());
                // The threaded half of the awakening comes before the main-thread half.
                // IsSupported is asked only after both.
                read->AwakeFromLoadThreaded();
                read->AwakeFromLoad(kDefaultAwakeFromLoad);
                EXPECT_TRUE(read->IsSupported()) << name;
                return read;
            }
            // Records a failure without leaving the test, so callers have to check for null.
            ADD_FAILURE() << "no packed shader " << name;
            return nullptr;
        }

        // Loads a fresh shader for each material. Returns null if the pack has no such shader,
        // hence the ASSERT_NE after the calls.
        Material* NewMaterial(const char* shaderName)
        {
            Shader* shader = LoadShader(shaderName);
            if (shader == nullptr)
                return nullptr;
            Material* m = Material::CreateMaterial(shader, Object::kHideNone);
            m_Materials.push_back(m);
            return m;
        }

        // A width x height RGBA32 texture whose quadrants have the colours
        // of `q` (rows bottom first).
        Texture2D* NewQuadrantTexture(int width, int height, const Quadrants& q)
        {
            std::vector<uint8_t> rgba(size_t(width) * height * 4);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                {
                    // Index 0 is bottom left, 1 bottom right, 2 top left and 3 top right. In a
                    // 64x48 texture, pixel (40, 10) gives 0 + 1 = 1, the bottom right.
                    const ColorRGBAf& c = q.colors[(y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0)];
                    uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
                    // The conversion truncates: 0 and 1 become exactly 0 and 255, while 0.5
                    // becomes 127.
                    p[0] = uint8_t(c.r * 255);
                    p[1] = uint8_t(c.g * 255);
                    p[2] = uint8_t(c.b * 255);
                    p[3] = uint8_t(c.a * 255);
                }
            Texture2D* texture = Object::Produce<Texture2D>();
            m_Texture2Ds.push_back(texture);
            texture->Reset();
            EXPECT_TRUE(texture->InitTexture(width, height, kTexFormatRGBA32, kTextureCreationNone));
            EXPECT_TRUE(texture->LoadRawTextureData(rgba.data(), rgba.size()));
            texture->Apply(false, false);
            return texture;
        }

        // The texture is not registered yet; the test does that once it is configured. Both modes
        // are on demand, so nothing is initialised or drawn until it is triggered.
        CustomRenderTexture& NewCustom(int width, int height)
        {
            RenderTextureDesc desc;
            desc.width = width;
            desc.height = height;
            desc.colorFormat = kFormatRGBA8_UNorm;
            CustomRenderTexture* texture = Object::Produce<CustomRenderTexture>();
            texture->Reset();
            texture->SetRenderTextureDesc(desc);
            texture->AwakeFromLoad(AwakeFromLoadMode(4));
            m_Textures.push_back(texture);
            // Listed twice on purpose: m_Custom is for unregistering, m_Textures for the base
            // fixture.
            m_Custom.push_back(texture);
            texture->SetInitMode(CustomRenderTexture::kInitOnDemand);
            texture->SetUpdateMode(CustomRenderTexture::kUpdateOnDemand);
            return *texture;
        }

        void RunFrame()
        {
            // The clock must move on, because an unforced Update does nothing when called again in
            // the same frame. SetUp used frame 1, so the first call here runs frame 2.
            m_Backend.SetClock(++m_Frame, 0.016f);
            m_Manager->Update(false);
        }

        // The RGBA bytes of one pixel of the active target.
        std::vector<uint8_t> PixelAt(int x, int y)
        {
            // Prefilled with 0x55, so a readback that writes nothing cannot pass for black or for
            // white.
            std::vector<uint8_t> pixel(4, 0x55);
            // The image refers to the vector's own memory, so the readback lands directly in
            // `pixel`.
            ImageReference image(1, 1, 4, kFormatRGBA8_UNorm, pixel.data());
            EXPECT_TRUE(m_Device->ReadbackImage(image, x, y, 1, 1, 0, 0));
            return pixel;
        }

        PackedBlitBackend m_Backend;
        std::unique_ptr<CustomRenderTextureManager> m_Manager;
        ShaderPackSource m_Source;
        std::vector<Shader*> m_Shaders;
        std::vector<Material*> m_Materials;
        std::vector<Texture2D*> m_Texture2Ds;
        std::vector<CustomRenderTexture*> m_Custom;
        Shader::RuntimeFormHooks m_PreviousHooks;
        // True until SetUp has looked, so a SetUp that stops early does not make TearDown clean up
        // names it never built.
        bool m_NamesWereBuilt = true;
        int m_Frame = 1;
    };

    // The two colours share no channel but alpha, so a quadrant that was only initialised cannot
    // be mistaken for one that was drawn.
    const ColorRGBAf kInit(0, 0, 1, 1);
    const ColorRGBAf kZone(0, 1, 0, 1);
}

// The initialisation texture goes through the blit material's property
// sheet and lands in the custom texture unflipped, channel for channel.
TEST_F(CustomRenderTextureGLESTest, InitialisationBlitsTheInitTextureThroughTheBlitMaterial)
{
    // SetUp loads this shader without a fatal check, so a missing one is caught here.
    ASSERT_NE(m_Backend.blitShader, nullptr);
    CustomRenderTexture& t = NewCustom(64, 48);
    // Source and target are both 64x48, so each quadrant maps onto the same pixels and a flip or
    // channel swap would show.
    t.SetInitTexture(NewQuadrantTexture(64, 48, kFirst));
    m_Manager->Register(t);
    m_Manager->TriggerInitialization(t);
    RunFrame();
    // ExpectQuadrants looks at the active target, so the texture has to be made active first.
    ASSERT_TRUE(RenderTexture::SetActive(&t));
    ExpectQuadrants(64, 48, kFirst, "initialised from the texture");
}

TEST_F(CustomRenderTextureGLESTest, ZoneUpdatesDrawOnlyTheirZoneInBothSpaces)
{
    // `expected` lists the quadrants as bottom left, bottom right, top left, top right.
    struct Case
    {
        const char* what;
        CustomRenderTexture::ZoneSpace space;
        float center[2], size[2];
        Quadrants expected;
    };
    // Centre (48, 36) with size (32, 24) covers x 32 to 64 and y 24 to 48, the top right quadrant.
    // The normalised case, centre 0.25 and size 0.5, covers 0 to 0.5 on both axes, which is x 0 to
    // 32 and y 0 to 24.
    const Case cases[] = {
        { "normalised, bottom left", CustomRenderTexture::kZoneSpaceNormalized, { 0.25f, 0.25f }, { 0.5f, 0.5f }, { { kZone, kInit, kInit, kInit } } },
        { "pixels, top right", CustomRenderTexture::kZoneSpacePixel, { 48, 24 + 12 }, { 32, 24 }, { { kInit, kInit, kInit, kZone } } },
        { "pixels, bottom right", CustomRenderTexture::kZoneSpacePixel, { 48, 12 }, { 32, 24 }, { { kInit, kZone, kInit, kInit } } },
    };
    for (const Case& c : cases)
    {
        // Each case gets its own texture. Earlier ones stay registered until TearDown, but being
        // on demand they are not drawn again.
        CustomRenderTexture& t = NewCustom(64, 48);
        t.SetInitColor(kInit);
        Material* material = NewMaterial("Hidden/Test/Custom Texture Zones");
        ASSERT_NE(material, nullptr);
        material->SetColor(FastPropertyName("_Color"), kZone);
        t.SetMaterial(material);
        t.SetZoneSpace(c.space);
        CustomRenderTexture::UpdateZoneInfo zone;
        zone.center[0] = c.center[0];
        zone.center[1] = c.center[1];
        zone.size[0] = c.size[0];
        zone.size[1] = c.size[1];
        t.SetUpdateZones({ zone });
        m_Manager->Register(t);
        // Initialisation and update are requested for the same frame. The expected colours need
        // the clear to come first, or it would wipe the zone.
        m_Manager->TriggerInitialization(t);
        m_Manager->TriggerUpdate(t);
        RunFrame();
        ASSERT_TRUE(RenderTexture::SetActive(&t));
        ExpectQuadrants(64, 48, c.expected, c.what);
        // Initialisation does not count as an update, so the count is 1 and not 2.
        EXPECT_EQ(t.GetUpdateCount(), 1) << c.what;
    }
}

// Double-buffered: each update draws into the second buffer after copying
// it into the texture, so the texture shows the previous update's zone.
TEST_F(CustomRenderTextureGLESTest, DoubleBufferCopiesThePreviousUpdateIntoTheTexture)
{
    CustomRenderTexture& t = NewCustom(64, 48);
    t.SetInitColor(kInit);
    t.SetDoubleBuffered(true);
    Material* material = NewMaterial("Hidden/Test/Custom Texture Zones");
    ASSERT_NE(material, nullptr);
    material->SetColor(FastPropertyName("_Color"), kZone);
    t.SetMaterial(material);
    CustomRenderTexture::UpdateZoneInfo zone;
    // Centre (0.25, 0.75) with size 0.5 covers the top left quadrant, which is index 2 in `drawn`.
    zone.center[0] = 0.25f;
    zone.center[1] = 0.75f;
    zone.size[0] = 0.5f;
    zone.size[1] = 0.5f;
    t.SetUpdateZones({ zone });
    m_Manager->Register(t);
    m_Manager->TriggerInitialization(t);
    m_Manager->TriggerUpdate(t);
    RunFrame();
    const Quadrants initial = { { kInit, kInit, kInit, kInit } };
    const Quadrants drawn = { { kInit, kInit, kZone, kInit } };
    // The second buffer is made in the course of the update, so it is looked up only after the
    // frame has run.
    ASSERT_NE(t.GetDoubleBuffer(), nullptr);
    ASSERT_TRUE(RenderTexture::SetActive(&t));
    ExpectQuadrants(64, 48, initial, "texture after the first update");
    ASSERT_TRUE(RenderTexture::SetActive(t.GetDoubleBuffer()));
    ExpectQuadrants(64, 48, drawn, "second buffer after the first update");
    // Only an update is requested this time. Another initialisation would clear away the zone that
    // the copy is meant to bring over.
    m_Manager->TriggerUpdate(t);
    RunFrame();
    ASSERT_TRUE(RenderTexture::SetActive(&t));
    ExpectQuadrants(64, 48, drawn, "texture after the second update");
}

// A texture set on a material reaches the shader with its texel size;
// unbinding it hands the shader (1, 1, 1, 1).
TEST_F(CustomRenderTextureGLESTest, MaterialTextureBringsItsTexelSizeToTheShaderAndUnbindingResetsIt)
{
    Material* material = NewMaterial("Hidden/Test/Texel Size");
    ASSERT_NE(material, nullptr);
    RenderTexture* target = NewTexture(8, 8);
    ASSERT_TRUE(target->Create());
    ASSERT_TRUE(RenderTexture::SetActive(target));

    struct Case
    {
        Texture2D* texture;
        std::vector<uint8_t> expected;
    };
    // The expected pixel carries the width in red and blue and the height in green, so sizes must
    // stay below 256. The null case sits between two textures: it shows that the first size is not
    // left over, and that binding works again after unbinding.
    const Case cases[] = {
        { NewQuadrantTexture(16, 4, kFirst), { 16, 4, 16, 255 } },
        { nullptr, { 1, 1, 1, 255 } },
        { NewQuadrantTexture(32, 64, kSecond), { 32, 64, 32, 255 } },
    };
    for (const Case& c : cases)
    {
        material->SetTexture(FastPropertyName("_MainTex"), c.texture);
        m_Backend.Blit(*material, *target);
        // Pixel (4, 4) lies well inside the 8x8 target, away from its edges.
        EXPECT_EQ(PixelAt(4, 4), c.expected) << (c.texture != nullptr ? c.texture->GetDataWidth() : 0);
    }
}

// A quadrant texture bound through the unlit material's sheet and blitted.
TEST_F(CustomRenderTextureGLESTest, QuadrantTextureBoundThroughTheSheetDrawsUnflipped)
{
    Material* material = NewMaterial("Tavrin/Unlit Texture");
    ASSERT_NE(material, nullptr);
    material->SetTexture(FastPropertyName("_MainTex"), NewQuadrantTexture(32, 32, kSecond));
    // The sizes differ on purpose: each 16x16 quadrant of the source is stretched to 32x24 pixels
    // of the target.
    RenderTexture* target = NewTexture(64, 48);
    ASSERT_TRUE(target->Create());
    ASSERT_TRUE(RenderTexture::SetActive(target));
    // The unlit pass tests depth: start from a cleared depth buffer.
    m_Device->Clear(kGfxClearAll, ColorRGBAf(0.5f, 0.5f, 0.5f, 1), 1.0f, 0);
    m_Backend.Blit(*material, *target);
    ExpectQuadrants(64, 48, kSecond, "unlit blit");
}
} // namespace CustomRenderTextureGLESTestsFile
