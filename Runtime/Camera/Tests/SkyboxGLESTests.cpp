// The sky on the OpenGL ES device (Mesa, surfaceless EGL): a camera looking
// in each of the six axis directions draws the packed "Skybox/6 Sided"
// shader, whose six face textures are 2 x 2 texels of distinct colours
// (the face in red, the texel column in green, the texel row in blue). Every
// sampled pixel is checked against a CPU reference that follows the pixel's
// view ray to the cube face it meets, so a face drawn with the wrong pass, a
// mirrored or upside-down face or a sky that is clipped away fails.
#include "Runtime/Shaders/Tests/PackedShaderLoading.h"
#include "Runtime/Shaders/Tests/ScopedSharedPassContext.h"
#include "Runtime/Camera/Skybox.h"
#include "Runtime/Camera/Tests/CameraTestSupport.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Mesh/MeshVertexFormat.h"
#include "Runtime/Graphics/Tests/RenderTextureGLESFixture.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Tests/PackedShaderFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace SkyboxGLESTestsFile
{

using ZezadoDad::FastPropertyName;

const char* const kFaceTextures[6] = {"_FrontTex", "_BackTex", "_LeftTex", "_RightTex", "_UpTex", "_DownTex"};

// Texel (column, row) of face f.
ColorRGBA32 TexelColor(int face, int column, int row)
{
    return ColorRGBA32(uint8_t(30 + 40 * face), uint8_t(column != 0 ? 210 : 40), uint8_t(row != 0 ? 210 : 40), 255);
}

// The face a world direction meets and its texture coordinate there, as the
// cube's table lays the faces out: 0 z+, 1 z-, 2 x+, 3 x-, 4 y+, 5 y-.
// False when the ray runs too close to an edge of a face or of a texel to
// call.
bool FaceAndUV(const Vector3f& d, int& face, float& u, float& v)
{
    const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    if (az >= ax && az >= ay)
    {
        const float x = d.x / az, y = d.y / az;
        face = d.z > 0 ? 0 : 1;
        u = face == 0 ? (x + 1) / 2 : (1 - x) / 2;
        v = (y + 1) / 2;
    }
    else if (ax >= ay)
    {
        const float y = d.y / ax, z = d.z / ax;
        face = d.x > 0 ? 2 : 3;
        u = face == 2 ? (1 - z) / 2 : (z + 1) / 2;
        v = (y + 1) / 2;
    }
    else
    {
        const float x = d.x / ay, z = d.z / ay;
        face = d.y > 0 ? 4 : 5;
        u = (x + 1) / 2;
        v = face == 4 ? (1 - z) / 2 : (z + 1) / 2;
    }
    auto clear = [](float t) { return t > 0.05f && t < 0.95f && std::fabs(t - 0.5f) > 0.06f; };
    return clear(u) && clear(v);
}

bool SameMatrix(const Matrix4x4f& a, const Matrix4x4f& b)
{
    for (int i = 0; i < 16; ++i)
        if (a.GetPtr()[i] != b.GetPtr()[i])
            return false;
    return true;
}

bool SixSidedColor(const Vector3f& direction, int& face, ColorRGBA32& color)
{
    float u = 0, v = 0;
    if (!FaceAndUV(direction, face, u, v))
        return false;
    color = TexelColor(face, u >= 0.5f ? 1 : 0, v >= 0.5f ? 1 : 0);
    return true;
}

// The cubemap's faces in the device's order: +x, -x, +y, -y, +z, -z.
const ColorRGBA32 kCubeFaceColors[6] = {ColorRGBA32(220, 40, 40, 255), ColorRGBA32(40, 200, 60, 255), ColorRGBA32(50, 70, 230, 255),
                                        ColorRGBA32(230, 220, 50, 255), ColorRGBA32(40, 220, 220, 255), ColorRGBA32(210, 60, 210, 255)};

// The cubemap face a direction samples: its largest axis, unless a second
// axis is nearly as large.
bool CubemapColor(const Vector3f& d, int& face, ColorRGBA32& color)
{
    const float a[3] = {std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)};
    const int axis = a[0] >= a[1] && a[0] >= a[2] ? 0 : (a[1] >= a[2] ? 1 : 2);
    const float second = std::max(a[(axis + 1) % 3], a[(axis + 2) % 3]);
    if (a[axis] < 1.1f * second)
        return false;
    const float component = axis == 0 ? d.x : (axis == 1 ? d.y : d.z);
    face = 2 * axis + (component > 0 ? 0 : 1);
    color = kCubeFaceColors[face];
    return true;
}

class SkyboxGLESTest : public rendertexturegles::RenderTextureGLESTest
{
protected:
    static constexpr int kSize = 64;

    void SetUp() override
    {
        RenderTextureGLESTest::SetUp();
        if (HasFatalFailure())
            return;
        m_PassContext.emplace();
        m_Shaders.emplace();
        AdoptDeviceProgramTypes();
        m_Target = NewTexture(kSize, kSize);
        ASSERT_TRUE(m_Target->Create());
        ASSERT_TRUE(RenderTexture::SetActive(m_Target));
    }

    void TearDown() override
    {
        SkyboxGenerator::ReleaseSkyboxVertexBuffers();
        m_Maker.DestroyAll();
        for (Object* object : m_Objects)
            DestroySingleObject(object);
        m_Shaders.reset();
        m_PassContext.reset();
        RenderTextureGLESTest::TearDown();
    }

    Texture2D* MakeFaceTexture(int face)
    {
        Texture2D* texture = Object::Produce<Texture2D>();
        texture->Reset();
        EXPECT_TRUE(texture->InitTexture(2, 2, kTexFormatRGBA32, kTextureCreationNone, 1, 1));
        ColorRGBA32 pixels[4];
        for (int row = 0; row < 2; ++row)
            for (int column = 0; column < 2; ++column)
                pixels[row * 2 + column] = TexelColor(face, column, row);
        texture->SetPixels32(0, pixels, 4);
        texture->GetSettingsForEdit().m_FilterMode = kTexFilterNearest;
        texture->GetSettingsForEdit().m_WrapU = texture->GetSettingsForEdit().m_WrapV = kTexWrapClamp;
        texture->Apply(false, false);
        m_Objects.push_back(texture);
        return texture;
    }

    Material* MakeSixSidedMaterial()
    {
        Shader* shader = m_Shaders->Load("Skybox/6 Sided");
        if (shader == nullptr || !shader->IsSupported())
            return nullptr;
        Material* material = Material::CreateMaterial(shader, Object::kHideNone);
        m_Objects.push_back(material);
        for (int face = 0; face < 6; ++face)
            material->SetTexture(FastPropertyName(kFaceTextures[face]), MakeFaceTexture(face));
        return material;
    }

    // Draws the sky for a camera at `position` turned by `rotation` and
    // compares the sampled pixels with the reference; returns how many
    // pixels of each face were checked.
    // `expect` gives the colour of a world view direction and its face, or
    // false for a direction too close to an edge to call.
    typedef bool (*Expectation)(const Vector3f& direction, int& face, ColorRGBA32& color);

    std::vector<int> DrawAndCheck(Material& material, const Quaternionf& rotation, const Vector3f& position, const char* what,
                                  Expectation expect)
    {
        std::vector<int> checked(6, 0);
        Camera* camera = m_Maker.Make("Sky");
        if (camera == nullptr)
        {
            ADD_FAILURE() << what << ": no camera";
            return checked;
        }
        camera->SetTargetTexture(m_Target);
        camera->SetAspect(1.0f);
        camera->SetVerticalFieldOfView(100.0f);
        Transform* transform = camera->GetGameObject().QueryComponent<Transform>();
        transform->SetPosition(position);
        transform->SetRotation(rotation);

        if (!RenderTexture::SetActive(m_Target))
        {
            ADD_FAILURE() << what << ": target not active";
            return checked;
        }
        m_Device->SetViewport(RectInt(0, 0, kSize, kSize));
        m_Device->Clear(kGfxClearAll, ColorRGBAf(0, 0, 0, 0), 1.0f, 0);
        m_Device->SetViewMatrix(camera->GetWorldToCameraMatrix());
        Skybox::RenderSkybox(&material, *camera);

        std::vector<uint8_t> pixels(size_t(kSize) * kSize * 4, 0x55);
        ImageReference image(kSize, kSize, kSize * 4, kFormatRGBA8_UNorm, pixels.data());
        if (!m_Device->ReadbackImage(image, 0, 0, kSize, kSize, 0, 0))
        {
            ADD_FAILURE() << what << ": no readback";
            return checked;
        }

        Matrix4x4f inverseProjection;
        InvertMatrix4x4_Full(camera->GetProjectionMatrix().GetPtr(), inverseProjection.GetPtr());
        const Matrix4x4f cameraToWorld = camera->GetCameraToWorldMatrix();
        int failures = 0;
        for (int py = 2; py < kSize; py += 4)
            for (int px = 2; px < kSize; px += 4)
            {
                const Vector3f ndc((px + 0.5f) / kSize * 2 - 1, (py + 0.5f) / kSize * 2 - 1, 1.0f);
                const Vector3f viewPoint = inverseProjection.MultiplyPoint3(ndc);
                const Vector3f direction = cameraToWorld.MultiplyVector3(viewPoint);
                int face = 0;
                ColorRGBA32 expected;
                if (!expect(direction, face, expected))
                    continue;
                const uint8_t* got = &pixels[(size_t(py) * kSize + px) * 4];
                const bool same = std::abs(got[0] - expected.r) <= 3 && std::abs(got[1] - expected.g) <= 3 && std::abs(got[2] - expected.b) <= 3;
                if (!same && ++failures <= 5)
                    ADD_FAILURE() << what << ": pixel (" << px << ", " << py << ") on face " << face << " got ("
                                  << int(got[0]) << ", " << int(got[1]) << ", " << int(got[2]) << "), want (" << int(expected.r) << ", "
                                  << int(expected.g) << ", " << int(expected.b) << ")";
                ++checked[size_t(face)];
            }
        EXPECT_EQ(failures, 0) << what;
        m_Maker.Destroy(camera);
        return checked;
    }

    cameratestsupport::ScopedCameraEnvironment m_Environment;
    cameratestsupport::CameraMaker m_Maker;
    shadertest::ScopedBuiltinParamNames m_Names;
    std::optional<shadertest::ScopedPackedShaders> m_Shaders;
    std::vector<Object*> m_Objects;
    RenderTexture* m_Target = nullptr;
    std::optional<shadertest::ScopedSharedPassContext> m_PassContext;
};

TEST_F(SkyboxGLESTest, EachCubeFaceShowsItsOwnTextureUprightAndUnmirrored)
{
    Material* material = MakeSixSidedMaterial();
    ASSERT_NE(material, nullptr);
    const float halfPi = 1.5707963f;
    struct View { const char* what; Vector3f axis; float angle; };
    // A camera's forward is +z: yaw and pitch turn it onto every axis.
    const View views[] = {
        {"looking +z", Vector3f(0, 1, 0), 0.0f},     {"looking -z", Vector3f(0, 1, 0), 2 * halfPi},
        {"looking +x", Vector3f(0, 1, 0), halfPi},   {"looking -x", Vector3f(0, 1, 0), -halfPi},
        {"looking +y", Vector3f(1, 0, 0), -halfPi},  {"looking -y", Vector3f(1, 0, 0), halfPi},
    };
    std::vector<int> total(6, 0);
    for (const View& view : views)
    {
        // Far from the origin: the sky follows the camera.
        const std::vector<int> checked = DrawAndCheck(*material, AxisAngleToQuaternion(view.axis, view.angle), Vector3f(40, -25, 300), view.what, &SixSidedColor);
        for (int f = 0; f < 6; ++f)
            total[size_t(f)] += checked[size_t(f)];
    }
    for (int f = 0; f < 6; ++f)
        EXPECT_GE(total[size_t(f)], 40) << "face " << f << " was barely seen";
    EXPECT_EQ(SkyboxGenerator::GetSixFaceSkyboxVertexCountPerFace(), 6);
}

TEST_F(SkyboxGLESTest, ANullMaterialDrawsNothingAndLeavesTheMatricesAlone)
{
    Camera* camera = m_Maker.Make("Sky");
    ASSERT_NE(camera, nullptr);
    Matrix4x4f world, view, projection;
    world.SetTranslate(Vector3f(1, 2, 3));
    view.SetScale(Vector3f(2, 2, 2));
    projection.SetOrtho(-1, 1, -1, 1, -1, 1);
    m_Device->SetProjectionMatrix(projection);
    m_Device->SetViewMatrix(view);
    m_Device->SetWorldMatrix(world);
    Skybox::RenderSkybox(nullptr, *camera);
    EXPECT_TRUE(SameMatrix(m_Device->GetWorldMatrix(), world)) << "World";
    EXPECT_TRUE(SameMatrix(m_Device->GetViewMatrix(), view)) << "View";
    EXPECT_TRUE(SameMatrix(m_Device->GetProjectionMatrix(), projection)) << "Projection";

    // A real draw puts every matrix back too.
    Material* material = MakeSixSidedMaterial();
    ASSERT_NE(material, nullptr);
    Skybox::RenderSkybox(material, *camera);
    EXPECT_TRUE(SameMatrix(m_Device->GetWorldMatrix(), world)) << "World";
    EXPECT_TRUE(SameMatrix(m_Device->GetViewMatrix(), view)) << "View";
    EXPECT_TRUE(SameMatrix(m_Device->GetProjectionMatrix(), projection)) << "Projection";
}


TEST_F(SkyboxGLESTest, TheCubemapSkySamplesAlongEachPixelsViewDirection)
{
    Shader* shader = m_Shaders->Load("Skybox/Cubemap");
    ASSERT_TRUE(shader != nullptr && shader->IsSupported());
    Material* material = Material::CreateMaterial(shader, Object::kHideNone);
    m_Objects.push_back(material);
    Cubemap* cube = Object::Produce<Cubemap>();
    cube->Reset();
    m_Objects.push_back(cube);
    ASSERT_TRUE(cube->InitCubemapTexture(2, 2, kFormatRGBA8_UNorm, 0, 6, 1, 0));
    for (int face = 0; face < 6; ++face)
    {
        const ColorRGBA32& c = kCubeFaceColors[face];
        const ColorRGBAf f(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f);
        const ColorRGBAf pixels[4] = {f, f, f, f};
        cube->SetPixels(0, 0, 2, 2, 4, pixels, 0, face);
    }
    cube->GetSettingsForEdit().m_FilterMode = kTexFilterNearest;
    cube->Apply(false, false);
    material->SetTexture(FastPropertyName("_Tex"), cube);

    const float halfPi = 1.5707963f;
    const Vector3f yAxis(0, 1, 0), xAxis(1, 0, 0);
    std::vector<int> total(6, 0);
    const std::pair<Vector3f, float> turns[] = {{yAxis, 0.0f}, {yAxis, 2 * halfPi}, {yAxis, halfPi}, {yAxis, -halfPi}, {xAxis, -halfPi}, {xAxis, halfPi}};
    for (const auto& turn : turns)
    {
        const std::vector<int> checked = DrawAndCheck(*material, AxisAngleToQuaternion(turn.first, turn.second), Vector3f(-7, 3, 12), "cubemap sky",
                                                      &CubemapColor);
        for (int f = 0; f < 6; ++f)
            total[size_t(f)] += checked[size_t(f)];
    }
    for (int f = 0; f < 6; ++f)
        EXPECT_GE(total[size_t(f)], 40) << "face " << f << " was barely seen";
    EXPECT_EQ(SkyboxGenerator::GetCubemapSkyboxVertexCount(), SkyboxGenerator::kCubemapSkyboxVertexCount);
}

}
