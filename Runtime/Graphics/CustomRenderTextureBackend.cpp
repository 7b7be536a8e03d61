/*
 * Carries out the custom render texture system's requests on the engine itself: it reads the
 * clock, reads and writes material properties, applies shader passes, copies textures and draws a
 * full-target quad. The quad and the blit material are made on demand and remembered by instance
 * ID, so one destroyed elsewhere is found missing instead of being used through a stale pointer.
 * Blit changes the device's matrices for its draw and puts them back afterwards.
 */
#include "Runtime/Graphics/CustomRenderTextureBackend.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/MeshMaterialDraw.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/TextureCopy.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Misc/TimeManager.h"
#include "Runtime/ValueTypes/Rect.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/IntShaderTree.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/PassApply.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderNameRegistry.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/ShaderState.h"
#include "Runtime/Shaders/TexEnv.h"

EngineCustomRenderTextureBackend::~EngineCustomRenderTextureBackend()
{
    ReleaseResources();
}

// Frees the quad only; the blit material goes through DestroyBlitMaterial. The backend stays
// usable, because Blit builds a new quad when the ID finds none.
void EngineCustomRenderTextureBackend::ReleaseResources()
{
    if (Object* quad = InstanceIDToObject(m_QuadID))
        DestroySingleObject(quad);
    m_QuadID = 0;
}

int EngineCustomRenderTextureBackend::GetFrameCount()
{
    // The manual clock wins over the time manager, and m_Frame also serves when there is no time
    // manager.
    if (m_ManualClock)
        return m_Frame;
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? int(time->GetFrameCount()) : m_Frame;
}

float EngineCustomRenderTextureBackend::GetDeltaTime()
{
    // The source is chosen as in GetFrameCount, so frame count and time step come from the same
    // clock.
    if (m_ManualClock)
        return m_DeltaTime;
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetDeltaTime() : m_DeltaTime;
}

uint32_t EngineCustomRenderTextureBackend::ComputeMaterialCRC(Material& material)
{
    return material.ComputeCRC();
}

void EngineCustomRenderTextureBackend::GetMaterialTextures(Material& material, dynamic_array<Texture*>& out)
{
    const ShaderPropertySheet& sheet = material.GetProperties();
    // The sheet keeps properties of one type in one index range, so this loop meets textures only.
    // Results are appended to what the list already holds, and a texture used by two properties
    // appears twice.
    for (int i = sheet.GetTypeBegin(kShaderPropertyTexture); i < sheet.GetTypeEnd(kShaderPropertyTexture); ++i)
    {
        const ShaderPropertySheet::TextureProperty* value =
            sheet.GetValueAt<ShaderPropertySheet::TextureProperty>(ShaderPropertySheet::GetDescOffset(sheet.GetDesc(i)));
        // An ID that names no live texture, such as an unset slot, is skipped, so the list holds
        // no nulls.
        if (Texture* texture = Texture::FindTextureByID(value->texEnv.m_TextureID))
            out.push_back(texture);
    }
}

void EngineCustomRenderTextureBackend::SetVector(Material& material, ZezadoDad::FastPropertyName name, const Vector4f& value)
{
    material.SetVector(name, value);
}

void EngineCustomRenderTextureBackend::SetVectorArray(Material& material, ZezadoDad::FastPropertyName name, const Vector4f* values, int count)
{
    material.SetVectorArray(name, values, count);
}

void EngineCustomRenderTextureBackend::SetFloatArray(Material& material, ZezadoDad::FastPropertyName name, const float* values, int count)
{
    material.SetFloatArray(name, values, count);
}

void EngineCustomRenderTextureBackend::SetTexture(Material& material, ZezadoDad::FastPropertyName name, Texture* texture)
{
    material.SetTexture(name, texture);
}

void EngineCustomRenderTextureBackend::Blit(Material& material, RenderTexture& destination)
{
    // Without a device the call does nothing. The destination only sizes the viewport and is not
    // bound here, so it must already be the active render target.
    GfxDevice* device = IsGfxDevice() ? GetGfxDevice() : nullptr;
    if (device == nullptr)
        return;
    Mesh* quad = static_cast<Mesh*>(InstanceIDToObject(m_QuadID));
    // True on the first call and again after the quad was destroyed, by ReleaseResources or
    // elsewhere.
    if (quad == nullptr)
    {
        quad = Object::Produce<Mesh>();
        m_QuadID = quad->GetInstanceID();
        quad->Reset();
        quad->SetHideFlags(Object::HideFlags(61));
        const Vector3f positions[4] = { Vector3f(-1, -1, 0), Vector3f(1, -1, 0), Vector3f(1, 1, 0), Vector3f(-1, 1, 0) };
        const float uv[8] = { 0, 0, 1, 0, 1, 1, 0, 1 };
        // Both triangles run clockwise with y up: (-1,-1), (1,1), (1,-1), then (-1,-1), (-1,1),
        // (1,1). Texture coordinates follow the corners, from (0,0) at (-1,-1) to (1,1) at (1,1).
        const uint32_t triangles[6] = { 0, 2, 1, 0, 3, 2 };
        quad->SetVertices(positions, 4);
        quad->SetUv(0, uv, 2, 4);
        quad->SetIndices(triangles, 6, 0, kPrimitiveTriangles);
    }
    // Saved before anything is changed, so that drawing that follows this blit keeps its own
    // camera and world matrices.
    const Matrix4x4f view = device->GetViewMatrix();
    const Matrix4x4f projection = device->GetProjectionMatrix();
    const Matrix4x4f world = device->GetWorldMatrix();
    device->SetViewport(RectInt(0, 0, destination.GetDataWidth(), destination.GetDataHeight()));
    // The quad spans -1..1: with an identity view and this projection it
    // covers the target exactly.
    Matrix4x4f ortho;
    ortho.SetOrtho(-1, 1, -1, 1, -1, 1);
    device->SetViewMatrix(Matrix4x4f::identity);
    device->SetProjectionMatrix(ortho);
    // The combined matrix depends on both matrices just set, so it is updated after them and
    // before the draw, and once more after they are restored.
    device->UpdateViewProjectionMatrix();
    ShaderPassContext context;
    context.properties = ZezadoDad::GetDefaultPassContextSheet();
    DrawMeshWithMaterial(*quad, 0, material, 0, context, Matrix4x4f::identity);
    device->SetViewMatrix(view);
    device->SetProjectionMatrix(projection);
    device->UpdateViewProjectionMatrix();
    device->SetWorldMatrix(world);
}

void EngineCustomRenderTextureBackend::CopyTexture(RenderTexture& source, RenderTexture& destination)
{
    ::CopyTexture(&source, &destination);
}

bool EngineCustomRenderTextureBackend::SetPass(Material& material, int pass)
{
    Shader* shader = material.GetShader();
    ZezadoDad::IntShader* runtime = shader != nullptr ? shader->GetIntShader() : nullptr;
    // Nothing can be applied without a runtime shader, and the sub-shader lookup below needs at
    // least one to exist.
    if (runtime == nullptr || runtime->GetSubShaderCount() == 0)
        return false;
    // No sub-shader is asked for: the fix-up replaces -1 with a usable index and adjusts the pass,
    // and both are then used for the lookup.
    int subShader = -1;
    ZezadoDad::FixupSubShaderAndPassIndices(*runtime, subShader, pass);
    ZezadoDad::Pass* p = runtime->GetSubShader(subShader).GetPass(pass);
    ShaderPassContext context;
    context.properties = ZezadoDad::GetDefaultPassContextSheet();
    return p->ApplyPass(0, &material.GetProperties(), context, shader, subShader, pass, nullptr, nullptr, nullptr) != -1;
}

Material* EngineCustomRenderTextureBackend::CreateBlitMaterial()
{
    ScriptMapper* mapper = GetScriptMapper();
    Shader* shader = mapper != nullptr ? mapper->FindShader("Hidden/BlitCopy") : nullptr;
    // Null tells the caller that the shader could not be found, or that there is no script mapper
    // to ask.
    if (shader == nullptr)
        return nullptr;
    Material* material = Material::CreateMaterial(shader, Object::HideFlags(61));
    // One ID is kept, so each material must be destroyed before the next is created;
    // DestroyBlitMaterial reaches only the latest.
    m_BlitMaterialID = material != nullptr ? material->GetInstanceID() : 0;
    return material;
}

void EngineCustomRenderTextureBackend::DestroyBlitMaterial(Material*)
{
    // The pointer may already be gone (see m_BlitMaterialID): the material
    // is destroyed only while its ID still names it.
    if (Object* material = InstanceIDToObject(m_BlitMaterialID))
        DestroySingleObject(material);
    // With the ID cleared, a repeated call finds nothing to destroy.
    m_BlitMaterialID = 0;
}
