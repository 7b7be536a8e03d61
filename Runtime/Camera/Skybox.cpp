/*
 * Draws the sky around a camera from one of two static vertex buffers, a cube for six-pass
 * materials and a sphere for the rest. RenderSkybox saves the device matrices, installs a
 * far-reaching projection and a camera-centred world matrix, feeds the sun to the shader, and then
 * hands over to the per-face or whole-sphere path. Both paths look up the material's active
 * sub-shader, set a pass and draw non-indexed triangles through one helper. The buffers, their
 * vertex counts and the sphere's format are module statics filled on first use, so a buffer has to
 * be requested before its count is read.
 */
#include "Runtime/Camera/Skybox.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/ForwardLights.h"
#include "Runtime/Camera/GpuProfileScope.h"
#include "Runtime/Camera/GraphicsHelper.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderLoops/LightProbeSampling.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/GfxDevice/GfxBuffer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Graphics/Mesh/GeometryBuffers.h"
#include "Runtime/Graphics/Mesh/MeshVertexFormat.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/IntShaderTree.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/SharedPassContext.h"
#include "Runtime/Transform/Transform.h"

int Skybox::m_DisableSun = 0;

namespace
{
    profiling::Marker s_RenderSkyboxMarker(0, "Camera.RenderSkybox", 8);

    GfxBuffer* s_SixFaceBuffer = nullptr;
    // Kept apart from the pointer because it survives a release: a null buffer with a true flag
    // means the cube was made once and then given back.
    bool s_SixFaceBufferMade = false;
    GfxBuffer* s_CubemapBuffer = nullptr;
    int s_CubemapVertexCount = 0;
    MeshVertexFormat* s_CubemapFormat = nullptr;

    // Both skybox vertices share one interleaved stream: three position floats at offset 0, a
    // four-byte colour at 12 and the texture coordinate at 16. Two UV floats give the cube's
    // 24-byte vertex, three give the sphere's 28. These offsets must match the vertex structs
    // whose sizes are passed as strides.
    VertexChannelsInfo PositionColorUV(uint8_t uvDimension)
    {
        VertexChannelsInfo channels = {};
        channels.channels[kShaderChannelVertex] = VertexChannelInfo{0, 0, kFormatFloat, 3};
        channels.channels[kShaderChannelColor] = VertexChannelInfo{0, 12, kFormatUNorm8, 4};
        channels.channels[kShaderChannelTexCoord0] = VertexChannelInfo{0, 16, kFormatFloat, uvDimension};
        return channels;
    }

    DefaultMeshVertexFormat s_SixFaceFormat(PositionColorUV(2));

    // Engine shutdown gives the buffers back while the device still exists.
    void ReleaseSkyboxBuffersCallback(void*) { SkyboxGenerator::ReleaseSkyboxVertexBuffers(); }
    RegisterRuntimeInitializeAndCleanup s_SkyboxCleanup(nullptr, &ReleaseSkyboxBuffersCallback);

    // Gives null without a device. The getters store whatever comes back and test for null on each
    // call, so a failed creation is tried again at the next draw. The data is consumed during the
    // call, which matters to the sphere, whose vertices live in a temporary array.
    GfxBuffer* MakeVertexBuffer(const void* data, size_t vertexCount, uint32_t stride, const char* name)
    {
        GfxDevice* device = GetGfxDevice();
        if (device == nullptr)
            return nullptr;
        GfxBufferDesc desc;
        desc.size = uint64_t(vertexCount) * stride;
        desc.stride = stride;
        desc.target = kGfxBufferTargetVertex;
        desc.mode = kGfxBufferModeImmutable;
        GfxBuffer* buffer = nullptr;
        CreateOrUpdateBuffer(*device, buffer, desc, data, kGfxUpdateBufferConsumeNow, name);
        return buffer;
    }

    // Draws `vertexCount` triangle vertices from `first` of one static
    // buffer, with default streams for channels the pass reads and the
    // format lacks.
    void DrawStaticBuffer(GfxDevice& device, GfxBuffer* buffer, uint32_t stride, MeshVertexFormat* format, int channels, uint32_t first,
                          uint32_t vertexCount)
    {
        // A buffer that could not be made ends here, so the draw is skipped and the callers need
        // no check of their own.
        if (buffer == nullptr || format == nullptr)
            return;
        DrawBuffersRange range;
        range.topology = kPrimitiveTriangles;
        range.firstVertex = first;
        range.vertexCount = vertexCount;
        MeshBuffers buffers;
        buffers.vertexBuffers[0] = buffer;
        buffers.vertexBufferCount = 1;
        const ShaderChannelMask shaderChannels = ShaderChannelMask(channels);
        // This may append streams and raise vertexBufferCount, so the strides are filled in only
        // afterwards. Slot 0 keeps the caller's stride, and the loop starts at 1 for the added
        // ones.
        AddDefaultStreamsToMeshBuffers(device, buffers, range, shaderChannels, format->GetAvailableChannels());
        unsigned int strides[MeshBuffers::kMaxStreams] = {stride};
        for (int i = 1; i < buffers.vertexBufferCount; ++i)
            strides[i] = buffers.vertexBuffers[i] != nullptr ? buffers.vertexBuffers[i]->GetStride() : 0;
        VertexDeclaration* declaration = format->GetVertexDeclaration(device, shaderChannels);
        device.DrawBuffers(nullptr, 0, buffers.vertexBuffers, strides, buffers.vertexBufferCount, &range, 1, declaration);
    }

    // A non-null result guarantees that both the shader and its IntShader exist, which callers
    // rely on when they dereference them. On null the index must not be used: it is either
    // untouched or out of range.
    ZezadoDad::SubShader* ActiveSubShader(Material* material, Shader*& shader, int& subShaderIndex)
    {
        shader = material != nullptr ? material->GetShader() : nullptr;
        ZezadoDad::IntShader* intShader = shader != nullptr ? shader->GetIntShader() : nullptr;
        if (intShader == nullptr)
            return nullptr;
        subShaderIndex = intShader->GetActiveSubShaderIndex();
        if (subShaderIndex < 0 || subShaderIndex >= intShader->GetSubShaderCount())
            return nullptr;
        return &intShader->GetSubShader(subShaderIndex);
    }
}

namespace SkyboxGenerator
{
GfxBuffer* GetSixFaceSkyboxVB()
{
    if (s_SixFaceBuffer == nullptr)
    {
        s_SixFaceBuffer = MakeVertexBuffer(GetSixFaceSkyboxVertices(), kSixFaceVertexCount, sizeof(SixFaceSkyboxVertex), "SixFaceSkybox");
        if (s_SixFaceBuffer != nullptr)
            s_SixFaceBufferMade = true;
    }
    return s_SixFaceBuffer;
}

int GetSixFaceSkyboxVertexCountPerFace()
{
    return s_SixFaceBufferMade ? kSixFaceVerticesPerFace : 0;
}

MeshVertexFormat* GetSixFaceSkyboxVertexFormat()
{
    if (MeshVertexFormat* format = s_SixFaceFormat.GetVertexFormat())
        return format;
    // Before graphics start-up interned the static formats.
    return GetMeshVertexFormatManager().GetMeshVertexFormat(PositionColorUV(2));
}

GfxBuffer* GetCubemapSkyboxVB()
{
    if (s_CubemapBuffer == nullptr)
    {
        dynamic_array<CubemapSkyboxVertex> vertices(kMemTempAlloc);
        BuildCubemapSkyboxVertices(vertices);
        s_CubemapBuffer = MakeVertexBuffer(vertices.data(), vertices.size(), sizeof(CubemapSkyboxVertex), "CubemapSkybox");
        // The count is recorded only once the buffer exists, so a failed creation leaves it at 0.
        if (s_CubemapBuffer != nullptr)
            s_CubemapVertexCount = int(vertices.size());
    }
    return s_CubemapBuffer;
}

int GetCubemapSkyboxVertexCount()
{
    return s_CubemapVertexCount;
}

MeshVertexFormat* GetCubemapSkyboxVertexFormat()
{
    if (s_CubemapFormat == nullptr)
        s_CubemapFormat = GetMeshVertexFormatManager().GetMeshVertexFormat(PositionColorUV(3));
    return s_CubemapFormat;
}

void ReleaseSkyboxVertexBuffers()
{
    // Cleared ahead of the device test, so the cached format is forgotten even when there is no
    // device left to free buffers on.
    s_CubemapFormat = nullptr;
    if (GetGfxDevice() == nullptr)
        return;
    FreeGfxBuffer(s_SixFaceBuffer);
    FreeGfxBuffer(s_CubemapBuffer);
}
}

void Skybox::RenderSkybox(Material* material, const Camera& camera)
{
    if (material == nullptr)
        return;
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    GpuProfileScope scope(s_RenderSkyboxMarker);
    DeviceMVPMatricesState savedMatrices(*device);
    // Indexed by eye, then 0 for projection and 1 for view. The stereo matrices are saved by hand
    // here and written back at the end of the function, whichever branch below runs.
    Matrix4x4f savedStereo[2][2];
    for (int eye = 0; eye < 2; ++eye)
    {
        device->GetStereoMatrix(MonoOrStereoscopicEye(eye), kShaderMatProj, savedStereo[eye][0]);
        device->GetStereoMatrix(MonoOrStereoscopicEye(eye), kShaderMatView, savedStereo[eye][1]);
    }

    const Matrix4x4f world = CalculateSkyboxWorldMatrix(camera.GetPosition(), camera.GetFar());
    // A near plane well inside the camera's keeps the sphere from clipping.
    const float skyNear = 0.01f * camera.GetNear();
    const bool singlePassStereo = camera.GetSinglePassStereo() != 0;
    if (!singlePassStereo)
    {
        Matrix4x4f projection;
        // An orthographic camera's own projection is not used for the sky; it starts from identity
        // instead.
        if (camera.GetOrthographic())
            projection.SetIdentity();
        else
            camera.GetSkyboxProjectionMatrix(skyNear, projection);
        MakeSkyboxProjectionInfinite(projection, skyNear, 1.0f);
        device->SetProjectionMatrix(projection);
        // The combined matrix depends on the projection just set, so it is refreshed before
        // anything is drawn.
        device->UpdateViewProjectionMatrix();
        device->SetWorldMatrix(world);
    }
    else
    {
        for (int eye = 0; eye < 2; ++eye)
        {
            // Each eye keeps its own projection and view, while the world matrix below is shared
            // and centred on the camera position.
            Matrix4x4f projection = camera.GetStereoProjectionMatrix(eye);
            MakeSkyboxProjectionInfinite(projection, skyNear, 1.0f);
            device->SetStereoMatrix(MonoOrStereoscopicEye(eye), kShaderMatProj, projection);
            device->SetStereoMatrix(MonoOrStereoscopicEye(eye), kShaderMatView, camera.GetStereoViewMatrix(eye));
        }
        device->SetWorldMatrix(world);
    }

    // Must come before the passes are set and drawn, since they read the sun values written here.
    SetupSun(camera, *device);

    Shader* shader = nullptr;
    int subShaderIndex = 0;
    ZezadoDad::SubShader* subShader = ActiveSubShader(material, shader, subShaderIndex);
    // The shader is dereferenced only after the sub-shader proved non-null. A six-pass shader on
    // the lit path still goes to the sphere, because its passes do not stand for cube faces.
    const bool sixPasses = subShader != nullptr && subShader->GetPassCount() == 6 && !shader->GetIntShader()->IsLitPath();
    if (sixPasses)
    {
        for (int face = 0; face < 6; ++face)
            RenderSingleFace(material, face);
    }
    else
    {
        RenderAllFaces(material);
    }

    for (int eye = 0; eye < 2; ++eye)
    {
        device->SetStereoMatrix(MonoOrStereoscopicEye(eye), kShaderMatProj, savedStereo[eye][0]);
        device->SetStereoMatrix(MonoOrStereoscopicEye(eye), kShaderMatView, savedStereo[eye][1]);
    }
}

void Skybox::SetupSun(const Camera& camera, GfxDevice& device)
{
    const RenderSettings* settings = GetRenderSettingsPtr();
    Light* sun = settings != nullptr ? settings->GetSun(camera.GetSceneCullingMask()) : nullptr;
    ColorRGBAf color(0, 0, 0, 0);
    Vector3f direction(0, 0, -1);
    if (sun != nullptr)
    {
        // Disabling the sun blackens only its colour; the direction below still follows the light.
        if (m_DisableSun == 0)
            color = sun->GetLightData().m_VertexLight.color;
        GameObject* gameObject = sun->GetGameObjectPtr();
        // The vector points from the scene towards the sun, opposite to the light's forward axis.
        // An unrotated light shining along +Z gives (0, 0, -1), the same as the default without a
        // sun.
        if (Transform* transform = gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr)
            direction = transform->TransformDirection(Vector3f(0, 0, -1));
    }
    BuiltinShaderParamValues& values = device.GetBuiltinParamValues();
    // A w of 0 marks a direction rather than a position.
    values.SetVectorParam(BuiltinShaderVectorParam(kBuiltinVecWorldSpaceLightPos0), Vector4f(direction.x, direction.y, direction.z, 0.0f));
    values.SetVectorParam(BuiltinShaderVectorParam(kBuiltinVecLightColor0Forward), Vector4f(color.r, color.g, color.b, color.a));
    ShaderPassContext* context = GetSharedPassContext();
    if (context == nullptr)
        return;
    // Zero vertex lights and black SH replace whatever an earlier draw left in the shared
    // parameters, so scene lighting cannot leak into the sky.
    SetupVertexLightShaderParams(0, nullptr, values, *context);
    const Vector4f black[7] = {};
    SetSHConstants(values, *context, black, false);
}

void Skybox::RenderSingleFace(Material* material, int face)
{
    GfxDevice* device = GetGfxDevice();
    ShaderPassContext* context = GetSharedPassContext();
    if (device == nullptr || context == nullptr || face < 0 || face >= 6)
        return;
    // Fetched before the per-face count is read below, because that count is 0 until the cube has
    // been made.
    GfxBuffer* buffer = SkyboxGenerator::GetSixFaceSkyboxVB();
    Shader* shader = nullptr;
    int subShaderIndex = 0;
    ZezadoDad::SubShader* subShader = ActiveSubShader(material, shader, subShaderIndex);
    if (subShader == nullptr || face >= subShader->GetPassCount())
        return;
    ZezadoDad::Pass* pass = subShader->GetPass(face);
    if (pass == nullptr || pass->GetType() != ZezadoDad::Pass::kNormal)
        return;
    // The result is the set of vertex channels the pass reads, used to pick the declaration and
    // default streams; -1 means the pass could not be set, so nothing is drawn.
    const int channels = material->SetPassFast(pass, *context, shader, subShaderIndex, face, true, nullptr);
    if (channels == -1)
        return;
    const int perFace = SkyboxGenerator::GetSixFaceSkyboxVertexCountPerFace();
    // Faces lie one after another in the buffer. With 6 vertices per face, face 3 starts at vertex
    // 18 and face 5 covers 30 to 35, the last of the 36.
    DrawStaticBuffer(*device, buffer, sizeof(SkyboxGenerator::SixFaceSkyboxVertex), SkyboxGenerator::GetSixFaceSkyboxVertexFormat(), channels,
                     uint32_t(face * perFace), uint32_t(perFace));
}

void Skybox::RenderAllFaces(Material* material)
{
    GfxDevice* device = GetGfxDevice();
    ShaderPassContext* context = GetSharedPassContext();
    if (device == nullptr || context == nullptr)
        return;
    Shader* shader = nullptr;
    int subShaderIndex = 0;
    ZezadoDad::SubShader* subShader = ActiveSubShader(material, shader, subShaderIndex);
    if (subShader == nullptr)
        return;
    GfxBuffer* buffer = SkyboxGenerator::GetCubemapSkyboxVB();
    // Read after the buffer request above, which is what sets the count on first use.
    const uint32_t vertexCount = uint32_t(SkyboxGenerator::GetCubemapSkyboxVertexCount());
    for (int i = 0; i < subShader->GetPassCount(); ++i)
    {
        ZezadoDad::Pass* pass = subShader->GetPass(i);
        if (pass == nullptr || pass->GetType() != ZezadoDad::Pass::kNormal)
            continue;
        const ShaderPassType mode = pass->GetLightMode();
        // Passes with other light modes are skipped. Each one that qualifies draws the whole
        // sphere again, in pass order.
        if (mode != kPassAlways && mode != kPassVertex && mode != kPassForwardBase)
            continue;
        const int channels = material->SetPassFast(pass, *context, shader, subShaderIndex, i, true, nullptr);
        // A pass that cannot be set is passed over without stopping the later ones.
        if (channels == -1)
            continue;
        DrawStaticBuffer(*device, buffer, sizeof(SkyboxGenerator::CubemapSkyboxVertex), SkyboxGenerator::GetCubemapSkyboxVertexFormat(), channels,
                         0, vertexCount);
    }
}
