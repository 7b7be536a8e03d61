#pragma once
// StereoRenderTexture: the temporary render texture(s) of one per-eye target:
// one texture both eyes share, or one per eye, taken from the temporary pool
// and given back to it.
//
// Ownership: the textures belong to the pool; this holds them between
// AllocateTemp and ReleaseTemp (the destructor releases what is still held).
// Threads: main thread only.
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

class RenderTexture;
struct RenderTextureDesc;

class StereoRenderTexture
{
public:
    StereoRenderTexture() = default;
    ~StereoRenderTexture();
    StereoRenderTexture(const StereoRenderTexture&) = delete;
    StereoRenderTexture& operator=(const StereoRenderTexture&) = delete;

    // Takes two textures for single-eye usage (1), or for device-specific
    // usage (3) when an XR device renders each eye into its own texture;
    // else one. A second call logs "StereoRenderTexture already allocated."
    void AllocateTemp(const RenderTextureDesc& desc);
    void ReleaseTemp();
    bool IsEmpty() const { return m_Eyes[0] == nullptr; }
    bool IsAllocated() const { return m_Allocated; }
    // Eye 1 gets eye 0's texture when they share one.
    RenderTexture* GetEyeTexture(StereoscopicEye eye) const;

private:
    RenderTexture* m_Eyes[2] = {nullptr, nullptr};
    bool m_Allocated = false;
};
