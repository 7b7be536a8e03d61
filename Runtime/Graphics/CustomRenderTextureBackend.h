#pragma once
// The seam between custom render textures and the parts of the engine that
// do not exist yet or live elsewhere: the player loop's clock, the image
// filters' blit, texture copies, and material access. The renderer
// subsystem fills it; EngineCustomRenderTextureBackend is the default,
// which reaches materials through Material and applies passes through
// Pass::ApplyPass; tests subclass it to record.
//
// Threads: main thread only.
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

class Material;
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

// The default backend over the engine's Material and runtime shader tree.
// Clock, blit and copy are left to the renderer: the frame count and delta
// time come from SetClock, blit and copy do nothing until the image
// filters exist.
class EngineCustomRenderTextureBackend : public CustomRenderTextureBackend
{
public:
    void SetClock(int frame, float deltaTime) { m_Frame = frame; m_DeltaTime = deltaTime; }
    int GetFrameCount() override { return m_Frame; }
    float GetDeltaTime() override { return m_DeltaTime; }
    uint32_t ComputeMaterialCRC(Material& material) override;
    void GetMaterialTextures(Material& material, dynamic_array<Texture*>& out) override;
    void SetVector(Material& material, ZezadoDad::FastPropertyName name, const Vector4f& value) override;
    void SetVectorArray(Material& material, ZezadoDad::FastPropertyName name, const Vector4f* values, int count) override;
    void SetFloatArray(Material& material, ZezadoDad::FastPropertyName name, const float* values, int count) override;
    void SetTexture(Material& material, ZezadoDad::FastPropertyName name, Texture* texture) override;
    bool SetPass(Material& material, int pass) override;
    void Blit(Material&, RenderTexture&) override {}
    void CopyTexture(RenderTexture&, RenderTexture&) override {}
    Material* CreateBlitMaterial() override;
    void DestroyBlitMaterial(Material* material) override;

private:
    int m_Frame = 0;
    float m_DeltaTime = 0.0f;
};
