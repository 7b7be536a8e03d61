// Script code of the OpenGL ES tests: a texture uploaded from raw bytes
// (through its CPU copy, or straight to the GPU once it is no longer
// readable), a
// material set up by property name, a mesh of quads side by side written
// as a generator writes it (vertices, texture coordinates, triangles, bounds)
// whose quad count may change between frames, a filter camera configured
// for a render texture, and the read-back of the active target into an
// existing texture and an existing byte array.
#pragma once

#include "ScriptAPI/CoreModule/CameraClasses.h"

namespace coremoduletest
{
struct GLESCalls
{
    static constexpr const char* kScriptName = "Tavrin.Tests.GLESCalls";
    PelmarObject header;

    static ZeltoEngine::Texture2D* Upload(int32_t width, int32_t height, pelmar::ArrayRef<uint8_t> bytes)
    {
        using namespace ZeltoEngine;
        auto* texture = reinterpret_cast<Texture2D*>(pelmar_object_new(pelmar::RegisteredClass<Texture2D>()));
        texture->Construct(width, height, kFormatRGBA32, false);
        texture->LoadRawTextureData(bytes);
        texture->Apply(false, false);
        return texture;
    }
    // The per-frame camera-image upload: the bytes into the existing
    // texture, then to the device.
    static void LoadAndApply(ZeltoEngine::Texture2D* texture, pelmar::ArrayRef<uint8_t> bytes)
    {
        texture->LoadRawTextureData(bytes);
        texture->Apply(false, false);
    }
    // The same `times` times over (a benchmark's unit: no result to box).
    static void LoadAndApplyTimes(ZeltoEngine::Texture2D* texture, pelmar::ArrayRef<uint8_t> bytes, int32_t times)
    {
        for (int32_t i = 0; i < times; ++i)
            LoadAndApply(texture, bytes);
    }
    // A texture only the GPU reads: the first bytes loaded and applied with
    // the CPU copy dropped, then the second bytes sent straight to the GPU.
    static ZeltoEngine::Texture2D* UploadDirect(int32_t width, int32_t height, pelmar::ArrayRef<uint8_t> first,
                                                pelmar::ArrayRef<uint8_t> second)
    {
        using namespace ZeltoEngine;
        auto* texture = reinterpret_cast<Texture2D*>(pelmar_object_new(pelmar::RegisteredClass<Texture2D>()));
        texture->Construct(width, height, kFormatRGBA32, false);
        texture->LoadRawTextureData(first);
        texture->Apply(false, true);
        texture->UploadRawTextureData(second);
        return texture;
    }
    // The per-frame direct upload `times` times over (a benchmark's unit).
    static void UploadDirectTimes(ZeltoEngine::Texture2D* texture, pelmar::ArrayRef<uint8_t> bytes, int32_t times)
    {
        for (int32_t i = 0; i < times; ++i)
            texture->UploadRawTextureData(bytes);
    }
    static void MakeNoLongerReadable(ZeltoEngine::Texture2D* texture) { texture->Apply(false, true); }
    static ZeltoEngine::Material* MaterialFor(ZeltoEngine::Shader* shader, ZeltoEngine::Texture2D* texture, ZeltoEngine::Color tint)
    {
        using namespace ZeltoEngine;
        auto* material = reinterpret_cast<Material*>(pelmar_object_new(pelmar::RegisteredClass<Material>()));
        material->ConstructWithShader(shader);
        material->SetTexture(pelmar::StringRef::New("_MainTex").Get(), &texture->base);
        material->SetColor(pelmar::StringRef::New("_Color").Get(), tint);
        return material;
    }
    static ZeltoEngine::Mesh* NewMesh()
    {
        auto* mesh = reinterpret_cast<ZeltoEngine::Mesh*>(pelmar_object_new(pelmar::RegisteredClass<ZeltoEngine::Mesh>()));
        mesh->Construct();
        return mesh;
    }
    // `quads` quads side by side over x in [left, right], y in [-top, top],
    // at depth z, each with the whole texture: the frame order of a
    // generator.
    static void WriteQuads(ZeltoEngine::Mesh* mesh, int32_t quads, float left, float right, float top, float z)
    {
        using namespace ZeltoEngine;
        auto vertices = pelmar::ArrayRef<Vector3>::New(size_t(4 * quads));
        auto uv = pelmar::ArrayRef<Vector2>::New(size_t(4 * quads));
        auto triangles = pelmar::ArrayRef<int32_t>::New(size_t(6 * quads));
        const float width = (right - left) / float(quads);
        for (int32_t q = 0; q < quads; ++q)
        {
            const float x0 = left + width * float(q), x1 = x0 + width;
            const Vector3 corners[4] = {{x0, -top, z}, {x1, -top, z}, {x1, top, z}, {x0, top, z}};
            const Vector2 uvs[4] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
            for (int32_t i = 0; i < 4; ++i)
            {
                vertices.MutableElements()[size_t(4 * q + i)] = corners[i];
                uv.MutableElements()[size_t(4 * q + i)] = uvs[i];
            }
            const int32_t v = 4 * q;
            const int32_t quad[6] = {v, v + 2, v + 1, v, v + 3, v + 2};
            for (int32_t i = 0; i < 6; ++i)
                triangles.MutableElements()[size_t(6 * q + i)] = quad[i];
        }
        mesh->SetVertices(vertices);
        mesh->SetUV(uv);
        mesh->SetTriangles(triangles);
        mesh->RecalculateBounds();
    }
    // A filter camera drawing into a new render texture: orthographic,
    // half-height `size`, solid-colour clear.
    static ZeltoEngine::RenderTexture* ConfigureCamera(ZeltoEngine::Camera* camera, int32_t width, int32_t height, float size,
                                                       ZeltoEngine::Color background)
    {
        using namespace ZeltoEngine;
        auto* target = reinterpret_cast<RenderTexture*>(pelmar_object_new(pelmar::RegisteredClass<RenderTexture>()));
        target->Construct(width, height, 24);
        camera->SetOrthographic(true);
        camera->SetOrthographicSize(size);
        camera->SetNearClipPlane(0.1f);
        camera->SetFarClipPlane(10.0f);
        camera->SetClearFlags(CameraClearFlags::SolidColor);
        camera->SetBackgroundColor(background);
        camera->SetTargetTexture(target);
        return target;
    }
    // The active target's rectangle into the existing texture, then its
    // bytes into the existing array: the byte count.
    static int32_t ReadBack(ZeltoEngine::Texture2D* texture, int32_t width, int32_t height, pelmar::ArrayRef<uint8_t> bytes)
    {
        texture->ReadPixels(ZeltoEngine::Rect{0.0f, 0.0f, float(width), float(height)}, 0, 0, false);
        return texture->GetRawTextureData(bytes);
    }
    // The colour the rectangle's first pixel lands as, read into (0, 0).
    static ZeltoEngine::Color32 ReadCorner(ZeltoEngine::Texture2D* texture, ZeltoEngine::Rect source)
    {
        texture->ReadPixels(source, 0, 0, false);
        return texture->GetPixel32(0, 0);
    }
    // The rect of the active target into the array from byte `offset` on,
    // top row first, rows `rowBytes` apart; a null array passes no memory.
    static void ReadTopFirst(int32_t x, int32_t y, int32_t width, int32_t height, pelmar::ArrayRef<uint8_t> bytes, int32_t offset,
                             int32_t rowBytes)
    {
        const bool none = bytes.Get() == nullptr;
        const auto at = pelmar::IntPtr(none ? 0 : reinterpret_cast<intptr_t>(bytes.Elements().data() + offset));
        ZeltoEngine::Texture2D::ReadActiveTargetTopFirst(x, y, width, height, at,
                                                         none ? 0 : int32_t(bytes.Length()) - offset, rowBytes);
    }
    static void ReadBackTimes(ZeltoEngine::Texture2D* texture, int32_t width, int32_t height, pelmar::ArrayRef<uint8_t> bytes, int32_t times)
    {
        for (int32_t i = 0; i < times; ++i)
            ReadBack(texture, width, height, bytes);
    }
};

inline void RegisterGLESTestScripts(pelmar::Registration& registration)
{
    constexpr uint32_t kStatic = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC;
    registration.Class<GLESCalls>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .Method<&GLESCalls::Upload>("Upload", kStatic)
        .Method<&GLESCalls::LoadAndApply>("LoadAndApply", kStatic)
        .Method<&GLESCalls::LoadAndApplyTimes>("LoadAndApplyTimes", kStatic)
        .Method<&GLESCalls::UploadDirect>("UploadDirect", kStatic)
        .Method<&GLESCalls::UploadDirectTimes>("UploadDirectTimes", kStatic)
        .Method<&GLESCalls::MakeNoLongerReadable>("MakeNoLongerReadable", kStatic)
        .Method<&GLESCalls::ReadBackTimes>("ReadBackTimes", kStatic)
        .Method<&GLESCalls::ReadCorner>("ReadCorner", kStatic)
        .Method<&GLESCalls::ReadTopFirst>("ReadTopFirst", kStatic)
        .Method<&GLESCalls::MaterialFor>("MaterialFor", kStatic)
        .Method<&GLESCalls::NewMesh>("NewMesh", kStatic)
        .Method<&GLESCalls::WriteQuads>("WriteQuads", kStatic)
        .Method<&GLESCalls::ConfigureCamera>("ConfigureCamera", kStatic)
        .Method<&GLESCalls::ReadBack>("ReadBack", kStatic);
}
} // namespace coremoduletest
