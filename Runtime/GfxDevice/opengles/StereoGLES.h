#pragma once
// The OpenGL ES side of single-pass stereo: the two copies of the stereo
// constants live in GL uniform buffers (copy 0 for the mono eye, copy 1 for
// the left-right pair), per-eye viewports and scissors go through the
// device's state cache, and a stereo draw is the device's draw with its
// instance count multiplied.
//
// The constant copies are bound at the uniform-buffer binding that the
// program path assigns to each copy's shader name (SetBinding); until a
// binding is assigned nothing is bound.
//
// Ownership: the device owns one StereoGLES and installs it in its stereo
// state at initialisation; the GL buffers are deleted by Release while the
// context is current. Threads: the context's thread.
#include "Runtime/GfxDevice/SinglePassStereoSupport.h"

#include <cstdint>

class GfxDeviceGLES;

class StereoGLES : public ISinglePassStereoImpl
{
public:
    explicit StereoGLES(GfxDeviceGLES& device) : m_Device(device) {}
    StereoGLES(const StereoGLES&) = delete;
    StereoGLES& operator=(const StereoGLES&) = delete;

    void SetViewportPlatform(const RectInt& rect) override;
    void EnableScissorRectsPlatform() override;
    void SetScissorRectPlatform(const RectInt& rect) override;
    void UpdateActiveConstantBuffersPlatform(MonoOrStereoscopicEye eye, bool secondEye) override;
    void InitStereoGlobalsBuffersPlatform(int copy, int nameIndex, size_t size, const StereoGlobalsConstantBuffer& initial) override;
    void SetStereoGlobalsBufferPlatform(int copy, const StereoGlobalsConstantBuffer& content) override;
    void SetStereoConstantPlatform(int copy, size_t offset, const Matrix4x4f& value) override;
    void SetStereoConstantPlatform(int copy, size_t offset, const Vector4f& value) override;
    void DrawBufferRangesPlatform(const StereoDrawBuffersArgs& args, int instanceMultiplier) override;

    // The uniform-buffer binding of a copy's constants (-1: none).
    void SetBinding(int copy, int32_t binding);
    uint32_t GetBuffer(int copy) const { return copy == 0 || copy == 1 ? m_Buffers[copy] : 0; }
    int GetNameIndex(int copy) const { return copy == 0 || copy == 1 ? m_NameIndex[copy] : -1; }
    // Deletes the GL buffers.
    void Release();

private:
    void Upload(int copy, size_t offset, size_t size, const void* data);

    GfxDeviceGLES& m_Device;
    uint32_t m_Buffers[2] = {};
    size_t m_Sizes[2] = {};
    int m_NameIndex[2] = {-1, -1};
    int32_t m_Bindings[2] = {-1, -1};
};
