// The script graphics API on the OpenGL ES device (Mesa through surfaceless
// EGL): script code uploads a texture of four distinct quadrant colours,
// sets a material up by property name and writes a mesh; the engine draws
// the mesh with the material into a render texture; script code reads the
// target back into an existing texture and byte array. The bytes are
// checked against the uploaded ones (a flip, a swapped channel or an
// unbound texture fails), and a filter camera configured by script code
// draws a mesh whose quad count shrinks between frames into its target.
#include "Runtime/Shaders/Tests/PackedShaderLoading.h"
#include "ScriptAPI/CoreModule/Tests/CoreModuleTestFixture.h"

#include "Platform/EAGL/EAGLContext.h"
#include "Runtime/Camera/Tests/CameraTestSupport.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/MeshMaterialDraw.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/RenderTextureMap.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Scripting/Bindings/GraphicsCallWrappers.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/Tests/ShaderTestPrograms.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/TestSupport/LogCapture.h"
#include "Tools/ShaderPack/ShaderPack.h"

#include <array>
#include <tuple>
#include <memory>

// Its own namespace: test files share translation units in unity builds.
namespace ScriptGLESTestsFile
{

using namespace coremoduletest;

namespace
{
using RGBA = std::array<uint8_t, 4>;
// Bottom-left, bottom-right, top-left, top-right (GL's origin is the
// bottom-left corner, and texture rows run from the bottom).
constexpr std::array<RGBA, 4> kQuadrants = {{{230, 40, 40, 255}, {40, 200, 60, 255}, {50, 70, 220, 255}, {240, 220, 50, 255}}};
constexpr RGBA kBackground = {26, 26, 36, 255};

GfxDevice* MakeDeviceOnCurrentContext(GfxDeviceRenderer renderer)
{
    ScopedLogCapture quiet; // the set-up prints the renderer and the extensions
    return CreateGLESGfxDevice(renderer, GfxDeviceGLES::kUseCurrentContext);
}

// Width x height RGBA32 bytes, rows from the bottom, by quadrant.
std::vector<uint8_t> QuadrantBytes(int width, int height)
{
    std::vector<uint8_t> bytes(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const RGBA& c = kQuadrants[(y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0)];
            std::copy(c.begin(), c.end(), bytes.begin() + (ptrdiff_t(y) * width + x) * 4);
        }
    return bytes;
}

class ScriptGLESTest : public CoreModuleTest
{
protected:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 48;

    void SetUp() override
    {
        CoreModuleTest::SetUp();
        MapWrapperClasses();
        const std::pair<const Zelto::Type*, const char*> links[] = {
            {TypeOf<Mesh>(), "Mesh"},     {TypeOf<Texture2D>(), "Texture2D"}, {TypeOf<Material>(), "Material"},
            {TypeOf<Shader>(), "Shader"}, {TypeOf<RenderTexture>(), "RenderTexture"}, {TypeOf<Camera>(), "Camera"}};
        for (const auto& [type, name] : links)
            Scripting::SetScriptingWrapperClassForNativeType(type, CoreClass("ZeltoEngine", name));

        std::string error;
        m_Context = eagl::Context::Create(eagl::RenderingAPI::kOpenGLES3, nullptr, &error);
        ASSERT_NE(m_Context, nullptr) << error;
        ASSERT_TRUE(eagl::Context::SetCurrent(m_Context.get(), &error)) << error;
        Texture::InitializeClass();
        m_PreviousFactory = GetRealGfxDeviceFactory(kGfxRendererOpenGLES3x);
        SetRealGfxDeviceFactory(kGfxRendererOpenGLES3x, &MakeDeviceOnCurrentContext);
        m_Device = InitializeGfxDevice();
        ASSERT_NE(m_Device, nullptr);
        RenderBufferManager::InitRenderBufferManager();
        m_PreviousHooks = Shader::GetRuntimeFormHooks();
        Shader::SetRuntimeFormHooks(GetRuntimeShaderBuilderHooks());
        // Shaders are checked against the engine-wide caps: they list the
        // program types this device runs.
        GraphicsCaps& caps = GetGraphicsCaps();
        if (caps.glesProgramTypeCount == 0)
        {
            const GraphicsCaps& device = static_cast<GfxDeviceGLES*>(m_Device)->GetCaps();
            caps.glesProgramTypeCount = device.glesProgramTypeCount;
            std::copy(std::begin(device.glesProgramTypes), std::end(device.glesProgramTypes), std::begin(caps.glesProgramTypes));
        }
        m_Shader = LoadPacked("Tavrin/Unlit Texture");
        ASSERT_TRUE(m_Shader != nullptr && m_Shader->IsSupported());
    }
    void TearDown() override
    {
        m_Cameras.DestroyAll();
        if (m_Device != nullptr)
            RenderTexture::SetBackbufferActive();
        RenderBufferManager::CleanupRenderBufferManager();
        for (int32_t id : m_Objects)
            if (Object* object = Object::IDToPointer(id))
            {
                object->MainThreadCleanup();
                DestroySingleObject(object);
            }
        for (Shader* shader : m_Shaders)
        {
            shader->MainThreadCleanup();
            DestroySingleObject(shader);
        }
        Shader::SetRuntimeFormHooks(m_PreviousHooks);
        Shader::HandleShadersWithErrors();
        if (m_Device != nullptr)
            DestroyGfxDevice();
        SetRealGfxDeviceFactory(kGfxRendererOpenGLES3x, m_PreviousFactory);
        RenderTextureMap::Cleanup();
        ResetGraphicsCapsForTests();
        eagl::Context::SetCurrent(nullptr, nullptr);
        m_Context.reset();
        CoreModuleTest::TearDown();
    }

    // The packed shader, read back as the loader reads it.
    Shader* LoadPacked(const char* name)
    {
        return shadertest::LoadPackedShader(name, m_Shaders);
    }

    Outcome Script(const char* name, int count, const Arguments& arguments)
    {
        const Outcome outcome = Call(TestClass("GLESCalls"), name, count, nullptr, arguments);
        EXPECT_FALSE(outcome.Raised()) << name << ": " << ClassOf(outcome) << ": " << MessageOf(outcome);
        return outcome;
    }
    // Remembers the engine object behind a script object for tear-down.
    template<class T>
    T* Track(ScriptingObjectPtr wrapper)
    {
        Object* object = Scripting::GetCachedPtrFromScriptingWrapper(wrapper);
        if (object != nullptr)
            m_Objects.push_back(object->GetInstanceID());
        return dynamic_cast<T*>(object);
    }
    ScriptingArrayPtr ByteArray(const std::vector<uint8_t>& bytes)
    {
        ScriptingArrayPtr array = scripting_array_new(scripting_class_from_name(scripting_get_corlib(), "System", "Byte"), 1, bytes.size());
        if (!bytes.empty())
            std::memcpy(scripting_array_element_ptr(array, 0, 1), bytes.data(), bytes.size());
        return array;
    }
    static std::vector<uint8_t> BytesOf(ScriptingArrayPtr array)
    {
        const uint32_t n = scripting_array_length(array);
        const auto* first = static_cast<const uint8_t*>(scripting_array_element_ptr(array, 0, 1));
        return std::vector<uint8_t>(first, first + n);
    }
    // The script texture upload, a script material of the unlit shader
    // with it, white tint.
    ScriptingObjectPtr UploadQuadrants(int width, int height)
    {
        ScriptingArrayPtr bytes = ByteArray(QuadrantBytes(width, height));
        const Outcome uploaded = Script("Upload", 3, [&](ScriptingArguments& a) {
            a.AddInt(width);
            a.AddInt(height);
            a.AddArray(bytes);
        });
        EXPECT_NE(nullptr, Track<Texture2D>(uploaded.result));
        return uploaded.result;
    }
    ScriptingObjectPtr MaterialWith(ScriptingObjectPtr texture)
    {
        const ColorRGBAf white(1, 1, 1, 1);
        const Outcome made = Script("MaterialFor", 3, [&](ScriptingArguments& a) {
            a.AddObject(Scripting::ScriptingWrapperFor(m_Shader));
            a.AddObject(texture);
            a.AddStruct(&white);
        });
        EXPECT_NE(nullptr, Track<Material>(made.result));
        return made.result;
    }
    // Script reads of the active target: a new RGBA32 texture without a
    // mip chain and an array, made once, then read into.
    void ReadBackInto(ScriptingObjectPtr texture, ScriptingArrayPtr bytes)
    {
        const Outcome read = Script("ReadBack", 4, [&](ScriptingArguments& a) {
            a.AddObject(texture);
            a.AddInt(kWidth);
            a.AddInt(kHeight);
            a.AddArray(bytes);
        });
        EXPECT_EQ(kWidth * kHeight * 4, Unboxed<int32_t>(read.result));
    }
    ScriptingObjectPtr NewReadbackTexture()
    {
        const Outcome made = Call(TestClass("GraphicsCalls"), "NewLegacyTexture", 4, nullptr, [](ScriptingArguments& a) {
            a.AddInt(kWidth);
            a.AddInt(kHeight);
            a.AddInt(4);
            a.AddBoolean(false);
        });
        EXPECT_NE(nullptr, Track<Texture2D>(made.result));
        return made.result;
    }
    static RGBA Pixel(const std::vector<uint8_t>& bytes, int x, int y)
    {
        const size_t at = (size_t(y) * kWidth + x) * 4;
        return {bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]};
    }
    // The four quadrant centres of the rectangle [x0, x0 + w) x [0, kHeight)
    // show the texture's quadrants.
    static void ExpectTextureOver(const std::vector<uint8_t>& bytes, int x0, int w, const char* what)
    {
        const int xs[2] = {x0 + w / 4, x0 + w * 3 / 4};
        const int ys[2] = {kHeight / 4, kHeight * 3 / 4};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(kQuadrants[size_t(i)], Pixel(bytes, xs[i % 2], ys[i / 2])) << what << ", quadrant " << i;
    }

    // The built-in parameter names the programs bind by (built for the
    // test when the process has not).
    std::unique_ptr<shadertest::ScopedBuiltinParamNames> m_ParamNames = std::make_unique<shadertest::ScopedBuiltinParamNames>();
    std::unique_ptr<eagl::Context> m_Context;
    RealGfxDeviceFactory m_PreviousFactory = nullptr;
    GfxDevice* m_Device = nullptr;
    Shader::RuntimeFormHooks m_PreviousHooks;
    std::vector<Shader*> m_Shaders;
    Shader* m_Shader = nullptr;
    std::vector<int32_t> m_Objects;
    cameratestsupport::ScopedCameraEnvironment m_Environment;
    cameratestsupport::CameraMaker m_Cameras;
};
} // namespace

// Upload, draw, read back: every byte the script reads is the byte it
// uploaded (the quad covers the target texel for texel), through a
// texture's CPU copy and straight into the script's own memory.
TEST_F(ScriptGLESTest, UploadDrawAndReadPixelsRoundTripKeepsEveryQuadrant)
{
    ScriptingObjectPtr texture = UploadQuadrants(kWidth, kHeight);
    ScriptingObjectPtr material = MaterialWith(texture);
    const Outcome madeMesh = Script("NewMesh", 0, nullptr);
    Mesh* mesh = Track<Mesh>(madeMesh.result);
    ASSERT_NE(nullptr, mesh);
    ASSERT_FALSE(Script("WriteQuads", 6, [&](ScriptingArguments& a) {
                     a.AddObject(madeMesh.result);
                     a.AddInt(1);
                     a.AddFloat(-1.0f);
                     a.AddFloat(1.0f);
                     a.AddFloat(1.0f);
                     a.AddFloat(0.0f);
                 }).Raised());

    RenderTextureDesc desc;
    desc.width = kWidth;
    desc.height = kHeight;
    desc.colorFormat = kFormatRGBA8_UNorm;
    RenderTexture* target = Object::Produce<RenderTexture>();
    target->Reset();
    target->SetRenderTextureDesc(desc);
    target->AwakeFromLoad(AwakeFromLoadMode(4));
    m_Objects.push_back(target->GetInstanceID());
    ASSERT_TRUE(target->Create());
    ASSERT_TRUE(RenderTexture::SetActive(target));
    m_Device->SetViewport(RectInt(0, 0, kWidth, kHeight));
    m_Device->Clear(kGfxClearAll, ColorRGBAf(0, 0.5f, 0, 1), 1.0f, 0);
    Matrix4x4f projection;
    projection.SetOrtho(-1, 1, -1, 1, -1, 1);
    m_Device->SetViewMatrix(Matrix4x4f::identity);
    m_Device->SetProjectionMatrix(projection);
    m_Device->UpdateViewProjectionMatrix();
    ShaderPassContext context;
    ASSERT_TRUE(DrawMeshWithMaterial(*mesh, 0, *Track<Material>(material), 0, context, Matrix4x4f::identity));

    ScriptingObjectPtr readback = NewReadbackTexture();
    ScriptingArrayPtr bytes = ByteArray(std::vector<uint8_t>(size_t(kWidth) * kHeight * 4, 0x55));
    ReadBackInto(readback, bytes);
    const std::vector<uint8_t> read = BytesOf(bytes);
    EXPECT_EQ(QuadrantBytes(kWidth, kHeight), read) << "the bytes read are the bytes uploaded";
    ExpectTextureOver(read, 0, kWidth, "round trip");

    // A fractional rectangle is truncated: x 31.9 is column 31, the last of
    // the left quadrants (rounding would read the right ones).
    for (const auto& [x, y, quadrant] : {std::tuple{31.9f, 0.9f, 0}, std::tuple{32.0f, 23.9f, 1}, std::tuple{0.5f, 24.2f, 2}})
    {
        const ScriptingRectf rect{x, y, 1.7f, 1.7f};
        const Outcome corner = Script("ReadCorner", 2, [&](ScriptingArguments& a) {
            a.AddObject(readback);
            a.AddStruct(&rect);
        });
        EXPECT_EQ(kQuadrants[size_t(quadrant)], Unboxed<RGBA>(corner.result)) << x << "," << y;
    }

    // Straight into the script's memory, top row first: the whole target
    // comes back with its rows in reverse; a rect (x, y from the bottom
    // left) lands where the caller's offset and row length put it, the
    // bytes around it untouched.
    const auto readTopFirst = [&](std::array<int32_t, 4> rect, ScriptingArrayPtr into, int32_t offset, int32_t rowBytes) {
        return Call(TestClass("GLESCalls"), "ReadTopFirst", 7, nullptr, [&](ScriptingArguments& a) {
            for (int32_t v : rect)
                a.AddInt(v);
            a.AddArray(into);
            a.AddInt(offset);
            a.AddInt(rowBytes);
        });
    };
    const size_t row = size_t(kWidth) * 4;
    const std::vector<uint8_t> uploaded = QuadrantBytes(kWidth, kHeight);
    std::vector<uint8_t> reversed(uploaded.size());
    for (size_t y = 0; y < size_t(kHeight); ++y)
        std::copy_n(uploaded.begin() + std::ptrdiff_t((size_t(kHeight) - 1 - y) * row), row, reversed.begin() + std::ptrdiff_t(y * row));
    ScriptingArrayPtr image = ByteArray(std::vector<uint8_t>(uploaded.size(), 0x55));
    EXPECT_FALSE(readTopFirst({0, 0, kWidth, kHeight}, image, 0, int32_t(row)).Raised());
    EXPECT_EQ(reversed, BytesOf(image)) << "the whole target, top row first";
    // The top right 8x6 (x 56, rows 42-47 from the bottom) into row 1,
    // column 2 of a 10-pixel-wide image.
    const std::vector<uint8_t> poison(10 * 4 * 8, 0x55);
    ScriptingArrayPtr block = ByteArray(poison);
    EXPECT_FALSE(readTopFirst({kWidth - 8, kHeight - 6, 8, 6}, block, (10 + 2) * 4, 10 * 4).Raised());
    std::vector<uint8_t> want = poison;
    for (size_t r = 0; r < 6; ++r)
        std::copy_n(reversed.begin() + std::ptrdiff_t(r * row + size_t(kWidth - 8) * 4), 8 * 4,
                    want.begin() + std::ptrdiff_t((1 + r) * 10 * 4 + 2 * 4));
    EXPECT_EQ(want, BytesOf(block));
    // No memory raises ArgumentNullException; a rect outside the target or
    // too little memory raises ZeltoException, nothing written.
    const Outcome none = readTopFirst({0, 0, 4, 4}, nullptr, 0, 16);
    EXPECT_TRUE(none.Raised());
    EXPECT_EQ("System.ArgumentNullException", ClassOf(none));
    ScopedLogCapture log;
    for (const auto& [rect, offset] : {std::pair{std::array<int32_t, 4>{kWidth - 3, 0, 4, 4}, 0}, std::pair{std::array<int32_t, 4>{0, 0, 8, 8}, 1}})
    {
        ScriptingArrayPtr small = ByteArray(std::vector<uint8_t>(8 * 8 * 4, 0x55));
        const Outcome refused = readTopFirst(rect, small, offset, 8 * 4);
        EXPECT_TRUE(refused.Raised());
        EXPECT_NE(std::string::npos, MessageOf(refused).find("could not be read")) << MessageOf(refused);
        EXPECT_EQ(std::vector<uint8_t>(8 * 8 * 4, 0x55), BytesOf(small));
    }
}

// A texture only the GPU reads: after Apply(false, true) dropped its CPU
// copy, the script's direct upload replaces what the GPU shows (the first
// bytes, all 0x33, would show otherwise) and keeps no copy; a texture that
// is still readable refuses the direct upload.
TEST_F(ScriptGLESTest, DirectUploadOfANoLongerReadableTextureIsWhatIsDrawn)
{
    ScriptingArrayPtr first = ByteArray(std::vector<uint8_t>(size_t(kWidth) * kHeight * 4, 0x33));
    ScriptingArrayPtr second = ByteArray(QuadrantBytes(kWidth, kHeight));
    const Outcome uploaded = Script("UploadDirect", 4, [&](ScriptingArguments& a) {
        a.AddInt(kWidth);
        a.AddInt(kHeight);
        a.AddArray(first);
        a.AddArray(second);
    });
    Texture2D* engineTexture = Track<Texture2D>(uploaded.result);
    ASSERT_NE(nullptr, engineTexture);
    EXPECT_FALSE(engineTexture->HasCpuPixels());
    ScriptingObjectPtr material = MaterialWith(uploaded.result);
    const Outcome madeMesh = Script("NewMesh", 0, nullptr);
    Mesh* mesh = Track<Mesh>(madeMesh.result);
    ASSERT_NE(nullptr, mesh);
    ASSERT_FALSE(Script("WriteQuads", 6, [&](ScriptingArguments& a) {
                     a.AddObject(madeMesh.result);
                     a.AddInt(1);
                     a.AddFloat(-1.0f);
                     a.AddFloat(1.0f);
                     a.AddFloat(1.0f);
                     a.AddFloat(0.0f);
                 }).Raised());

    RenderTextureDesc desc;
    desc.width = kWidth;
    desc.height = kHeight;
    desc.colorFormat = kFormatRGBA8_UNorm;
    RenderTexture* target = Object::Produce<RenderTexture>();
    target->Reset();
    target->SetRenderTextureDesc(desc);
    target->AwakeFromLoad(AwakeFromLoadMode(4));
    m_Objects.push_back(target->GetInstanceID());
    ASSERT_TRUE(target->Create());
    ASSERT_TRUE(RenderTexture::SetActive(target));
    m_Device->SetViewport(RectInt(0, 0, kWidth, kHeight));
    m_Device->Clear(kGfxClearAll, ColorRGBAf(0, 0.5f, 0, 1), 1.0f, 0);
    Matrix4x4f projection;
    projection.SetOrtho(-1, 1, -1, 1, -1, 1);
    m_Device->SetViewMatrix(Matrix4x4f::identity);
    m_Device->SetProjectionMatrix(projection);
    m_Device->UpdateViewProjectionMatrix();
    ShaderPassContext context;
    ASSERT_TRUE(DrawMeshWithMaterial(*mesh, 0, *Track<Material>(material), 0, context, Matrix4x4f::identity));

    ScriptingObjectPtr readback = NewReadbackTexture();
    ScriptingArrayPtr bytes = ByteArray(std::vector<uint8_t>(size_t(kWidth) * kHeight * 4, 0x55));
    ReadBackInto(readback, bytes);
    EXPECT_EQ(QuadrantBytes(kWidth, kHeight), BytesOf(bytes)) << "the bytes drawn are the bytes sent directly";

    // The readable read-back texture keeps its CPU copy: no direct upload.
    const Outcome refused = Call(TestClass("GLESCalls"), "UploadDirectTimes", 3, nullptr, [&](ScriptingArguments& a) {
        a.AddObject(readback);
        a.AddArray(second);
        a.AddInt(1);
    });
    EXPECT_TRUE(refused.Raised());
    EXPECT_NE(std::string::npos, MessageOf(refused).find("the texture is readable"));
    // Too few bytes for a texture without a CPU copy raise too.
    ScriptingArrayPtr shortBytes = ByteArray(std::vector<uint8_t>(size_t(kWidth) * kHeight * 4 - 1, 0x11));
    ScopedLogCapture log;
    const Outcome tooFew = Call(TestClass("GLESCalls"), "UploadDirectTimes", 3, nullptr, [&](ScriptingArguments& a) {
        a.AddObject(uploaded.result);
        a.AddArray(shortBytes);
        a.AddInt(1);
    });
    EXPECT_TRUE(tooFew.Raised());
    EXPECT_NE(std::string::npos, MessageOf(tooFew).find("could not be uploaded"));
}

// A camera configured by script code for its render texture; the script
// mesh it shows drops from two quads to one between frames, the one now
// on the right: the right half shows the texture and the left half the
// background, so neither stale vertices nor stale triangles are drawn.
TEST_F(ScriptGLESTest, ScriptMeshShrinkingBetweenFramesDrawsOnlyItsNewGeometryIntoTheCamerasTarget)
{
    Camera* camera = m_Cameras.Make("Filter");
    ASSERT_NE(nullptr, camera);
    const ColorRGBAf background(kBackground[0] / 255.0f, kBackground[1] / 255.0f, kBackground[2] / 255.0f, 1.0f);
    constexpr float kSize = 1.0f;
    const Outcome configured = Script("ConfigureCamera", 5, [&](ScriptingArguments& a) {
        a.AddObject(Scripting::ScriptingWrapperFor(camera));
        a.AddInt(kWidth);
        a.AddInt(kHeight);
        a.AddFloat(kSize);
        a.AddStruct(&background);
    });
    ASSERT_NE(nullptr, Track<RenderTexture>(configured.result));
    RenderTexture* target = camera->GetTargetTexture();
    ASSERT_NE(nullptr, target);
    camera->SetAspect(float(kWidth) / float(kHeight));
    const float halfWidth = kSize * float(kWidth) / float(kHeight);

    ScriptingObjectPtr material = MaterialWith(UploadQuadrants(4, 4));
    const Outcome madeMesh = Script("NewMesh", 0, nullptr);
    Mesh* mesh = Track<Mesh>(madeMesh.result);
    ASSERT_NE(nullptr, mesh);
    ScriptingObjectPtr readback = NewReadbackTexture();
    ScriptingArrayPtr bytes = ByteArray(std::vector<uint8_t>(size_t(kWidth) * kHeight * 4, 0x55));

    // What the camera's render does with its settings, drawing this mesh.
    const auto renderFrame = [&] {
        ASSERT_TRUE(RenderTexture::SetActive(target));
        m_Device->SetViewport(RectInt(0, 0, kWidth, kHeight));
        m_Device->Clear(kGfxClearAll, camera->GetBackgroundColor(), 1.0f, 0);
        m_Device->SetViewMatrix(camera->GetWorldToCameraMatrix());
        m_Device->SetProjectionMatrix(camera->GetProjectionMatrix());
        m_Device->UpdateViewProjectionMatrix();
        ShaderPassContext context;
        ASSERT_TRUE(DrawMeshWithMaterial(*mesh, 0, *Track<Material>(material), 0, context, Matrix4x4f::identity));
        ReadBackInto(readback, bytes);
    };
    const auto writeQuads = [&](int quads, float left) {
        ASSERT_FALSE(Script("WriteQuads", 6, [&](ScriptingArguments& a) {
                         a.AddObject(madeMesh.result);
                         a.AddInt(quads);
                         a.AddFloat(left);
                         a.AddFloat(halfWidth);
                         a.AddFloat(kSize);
                         a.AddFloat(2.0f);
                     }).Raised());
    };

    ScopedLogCapture log;
    writeQuads(2, -halfWidth);
    renderFrame();
    std::vector<uint8_t> frame = BytesOf(bytes);
    ExpectTextureOver(frame, 0, kWidth / 2, "frame 1, left quad");
    ExpectTextureOver(frame, kWidth / 2, kWidth / 2, "frame 1, right quad");

    writeQuads(1, 0.0f);
    EXPECT_EQ(4u, mesh->GetVertexCount());
    EXPECT_EQ(6u, mesh->GetIndexCount());
    renderFrame();
    frame = BytesOf(bytes);
    ExpectTextureOver(frame, kWidth / 2, kWidth / 2, "frame 2, the quad");
    for (int y : {kHeight / 4, kHeight * 3 / 4})
        for (int x : {kWidth / 8, kWidth * 3 / 8})
            EXPECT_EQ(kBackground, Pixel(frame, x, y)) << "frame 2 at " << x << "," << y;
    EXPECT_FALSE(log.Contains("too small")) << log.GetLines()[0];
}
} // namespace ScriptGLESTestsFile
