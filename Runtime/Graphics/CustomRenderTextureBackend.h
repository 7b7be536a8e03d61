#pragma once
// The seam between custom render textures and the parts of the engine they
// use: the player loop's clock, the full-target blit, texture copies, and
// material access. EngineCustomRenderTextureBackend is the engine's (the
// time manager's clock, materials through Material, passes through
// Pass::ApplyPass, blits through a quad drawn with the material, copies
// through the engine's texture copy); tests subclass it to record.
//
// Threads: main thread only.
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

class Material;
class Mesh;
class RenderTexture;
class Texture;

class CustomRenderTextureBackend
{
public:
    virtual ~CustomRenderTextureBackend() = default;

    // The player loop's frame number and delta time.
    virtual int GetFrameCount() = 0;
    virtual float GetDeltaTime() = 0;

    // Material access.
    virtual uint32_t ComputeMaterialCRC(Material& material) = 0;
    // Every texture bound to a texture property of `material`.
    virtual void GetMaterialTextures(Material& material, dynamic_array<Texture*>& out) = 0;
    virtual void SetVector(Material& material, ZezadoDad::FastPropertyName name, const Vector4f& value) = 0;
    virtual void SetVectorArray(Material& material, ZezadoDad::FastPropertyName name, const Vector4f* values, int count) = 0;
    virtual void SetFloatArray(Material& material, ZezadoDad::FastPropertyName name, const float* values, int count) = 0;
    // Null clears the property.
    virtual void SetTexture(Material& material, ZezadoDad::FastPropertyName name, Texture* texture) = 0;
    // Sets render state and programs of `pass` of the material's shader on
    // the device; false when nothing can be drawn with it.
    virtual bool SetPass(Material& material, int pass) = 0;

    // A full-target blit with `material` pass 0 into the active target.
    virtual void Blit(Material& material, RenderTexture& destination) = 0;
    // A GPU copy of the whole of `source` into `destination`.
    virtual void CopyTexture(RenderTexture& source, RenderTexture& destination) = 0;
    // The "Hidden/BlitCopy" material, or null when the shader is missing.
    virtual Material* CreateBlitMaterial() = 0;
    virtual void DestroyBlitMaterial(Material* material) = 0;
};

// The engine's backend. The clock is the time manager's (SetClock
// overrides it, for tools and tests that tick by hand). The blit draws a
// quad over the whole active target with pass 0 of the material and leaves
// the device's matrices as it found them; its quad mesh is made on first
// use and destroyed with the backend.
class EngineCustomRenderTextureBackend : public CustomRenderTextureBackend
{
public:
    EngineCustomRenderTextureBackend() = default;
    ~EngineCustomRenderTextureBackend() override;
    EngineCustomRenderTextureBackend(const EngineCustomRenderTextureBackend&) = delete;
    EngineCustomRenderTextureBackend& operator=(const EngineCustomRenderTextureBackend&) = delete;

    void SetClock(int frame, float deltaTime)
    {
        m_ManualClock = true;
        m_Frame = frame;
        m_DeltaTime = deltaTime;
    }
    int GetFrameCount() override;
    float GetDeltaTime() override;
    uint32_t ComputeMaterialCRC(Material& material) override;
    void GetMaterialTextures(Material& material, dynamic_array<Texture*>& out) override;
    void SetVector(Material& material, ZezadoDad::FastPropertyName name, const Vector4f& value) override;
    void SetVectorArray(Material& material, ZezadoDad::FastPropertyName name, const Vector4f* values, int count) override;
    void SetFloatArray(Material& material, ZezadoDad::FastPropertyName name, const float* values, int count) override;
    void SetTexture(Material& material, ZezadoDad::FastPropertyName name, Texture* texture) override;
    bool SetPass(Material& material, int pass) override;
    void Blit(Material& material, RenderTexture& destination) override;
    void CopyTexture(RenderTexture& source, RenderTexture& destination) override;
    Material* CreateBlitMaterial() override;
    void DestroyBlitMaterial(Material* material) override;
    // Destroys the quad mesh (and its device buffers): call while the
    // device that drew it still exists. The destructor does it too.
    void ReleaseResources();

private:
    bool m_ManualClock = false;
    int m_Frame = 0;
    float m_DeltaTime = 0.0f;
    // The engine's objects are held by instance ID: the engine's shutdown
    // destroys every object before the device (and with it this backend's
    // manager) goes, so a plain pointer could dangle by then.
    int32_t m_QuadID = 0;
    int32_t m_BlitMaterialID = 0;
};
