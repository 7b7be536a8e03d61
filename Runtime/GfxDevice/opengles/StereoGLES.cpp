/*
 * Keeps the two copies of the stereo constants in uniform buffers and passes viewports, scissors
 * and draws on to the device. InitStereoGlobalsBuffersPlatform creates a copy's buffer, the
 * setters write into it through Upload, and UpdateActiveConstantBuffersPlatform binds the copy
 * that the eye reads. Before initialisation and after Release the buffer names are 0, and writes
 * and binds then do nothing.
 */
#include "Runtime/GfxDevice/opengles/StereoGLES.h"

#include <algorithm>

#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/IncludesGLES.h"

void StereoGLES::SetViewportPlatform(const RectInt& rect)
{
    m_Device.GetState().SetViewport(rect);
}

void StereoGLES::EnableScissorRectsPlatform()
{
    // Scissoring is switched on by the rectangle that follows.
}

void StereoGLES::SetScissorRectPlatform(const RectInt& rect)
{
    m_Device.GetState().SetScissorRect(rect);
}

void StereoGLES::InitStereoGlobalsBuffersPlatform(int copy, int nameIndex, size_t size, const StereoGlobalsConstantBuffer& initial)
{
    if (copy != 0 && copy != 1)
        return;
    m_NameIndex[copy] = nameIndex;
    // Never reads past the end of initial, even when the caller asks for a larger buffer.
    const size_t bytes = size < sizeof(initial) ? size : sizeof(initial);
    ApiGLES& api = m_Device.GetApi();
    if (!m_Device.GetGlesCaps().hasUniformBuffer || bytes == 0)
        return;
    // A repeated initialisation goes through the existing buffer name and does not create a second
    // one.
    if (m_Buffers[copy] == 0)
        m_Buffers[copy] = api.CreateBuffer(gl::kUniformBuffer, static_cast<intptr_t>(bytes), &initial, GL_DYNAMIC_DRAW);
    else
        api.RecreateBuffer(m_Buffers[copy], gl::kUniformBuffer, static_cast<intptr_t>(bytes), &initial, GL_DYNAMIC_DRAW);
    m_Sizes[copy] = bytes;
}

void StereoGLES::Upload(int copy, size_t offset, size_t size, const void* data)
{
    // The remaining space is compared by subtraction, so a huge offset plus size cannot wrap
    // around. In a 256-byte buffer, 64 bytes at offset 240 are refused because only 16 remain.
    if ((copy != 0 && copy != 1) || m_Buffers[copy] == 0 || offset > m_Sizes[copy] || size > m_Sizes[copy] - offset)
        return;
    m_Device.GetApi().UploadBufferSubData(m_Buffers[copy], gl::kUniformBuffer, static_cast<intptr_t>(offset), static_cast<intptr_t>(size), data);
}

void StereoGLES::SetStereoGlobalsBufferPlatform(int copy, const StereoGlobalsConstantBuffer& content)
{
    // The copy is tested here because m_Sizes[copy] is read before Upload can check it.
    if (copy == 0 || copy == 1)
        Upload(copy, 0, m_Sizes[copy], &content);
}

void StereoGLES::SetStereoConstantPlatform(int copy, size_t offset, const Matrix4x4f& value)
{
    Upload(copy, offset, sizeof(value), &value);
}

void StereoGLES::SetStereoConstantPlatform(int copy, size_t offset, const Vector4f& value)
{
    Upload(copy, offset, sizeof(value), &value);
}

void StereoGLES::SetBinding(int copy, int32_t binding)
{
    // Only stores the number; it takes effect at the next UpdateActiveConstantBuffersPlatform.
    if (copy == 0 || copy == 1)
        m_Bindings[copy] = binding;
}

void StereoGLES::UpdateActiveConstantBuffersPlatform(MonoOrStereoscopicEye eye, bool)
{
    // The mono eye reads copy 0; either stereo eye reads the pair in copy 1.
    const int copy = eye == kMonoOrStereoscopicEyeMono ? 0 : 1;
    // Binding 0 is valid; only negative values mean that none is assigned.
    if (m_Bindings[copy] >= 0 && m_Buffers[copy] != 0)
        m_Device.GetApi().BindUniformBuffer(m_Bindings[copy], m_Buffers[copy]);
}

void StereoGLES::DrawBufferRangesPlatform(const StereoDrawBuffersArgs& args, int instanceMultiplier)
{
    // The device's draw takes one vertex count for all ranges, so the largest is passed; without
    // ranges it is 0.
    int maxVertexCount = 0;
    for (int i = 0; args.ranges != nullptr && i < args.rangeCount; ++i)
        maxVertexCount = std::max(maxVertexCount, static_cast<int>(args.ranges[i].vertexCount));
    m_Device.DrawBufferRanges(args.indexBuffer, args.indexStride, args.vertexBuffers, args.vertexStrides, args.vertexStreamCount, args.ranges,
                              args.rangeCount, args.vertexDecl, maxVertexCount, instanceMultiplier);
}

void StereoGLES::Release()
{
    for (int copy = 0; copy < 2; ++copy)
    {
        if (m_Buffers[copy] != 0)
            m_Device.GetApi().DeleteBuffer(m_Buffers[copy]);
        // Clearing the name lets a later initialisation create a new buffer. Bindings and name
        // indices are kept.
        m_Buffers[copy] = 0;
        m_Sizes[copy] = 0;
    }
}
