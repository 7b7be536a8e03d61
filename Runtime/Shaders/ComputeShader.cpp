/*
 * Turns the stored variants of a compute shader into runtime data for the running device and takes
 * it down again. Loading tears down the old data, picks a variant, creates one program per kernel,
 * fills the kernel's binding tables, then lays the constant buffers out in one CPU block and lists
 * their parameters as taken from the globals. Kernel k of the running variant and entry k of the
 * runtime kernels belong together. Teardown has two steps, and the device step must come first,
 * because the second one drops the handles. The remaining methods are look-ups that check their
 * indices.
 */
#include "Runtime/Shaders/ComputeShader.h"

#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/ComputeShaderKernelData.h"
#include "Runtime/Shaders/ZeltoPropertySheet.h"

#include <algorithm>

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(ComputeShader)
ZELTO_REGISTER_CLASS(ComputeShader, "ComputeShader", "", 72, kTypeNoFlags)

using ZezadoDad::FastPropertyName;

namespace
{
    // These are the renderers for which a variant's level counts; for the others ChooseVariant
    // compares the renderer alone.
    bool IsOpenGLRenderer(int renderer)
    {
        return renderer == kGfxRendererOpenGLES20 || renderer == kGfxRendererOpenGLES3x || renderer == kGfxRendererOpenGLCore;
    }

    // 1..5 the OpenGL ES levels, 6..13 desktop OpenGL.
    bool SameLevelFamily(int a, int b)
    {
        // Levels 3 and 5 share a family, 5 and 6 do not. A level outside both ranges, such as 0,
        // belongs to no family and can only be matched exactly.
        const bool aES = a >= 1 && a <= 5;
        const bool bES = b >= 1 && b <= 5;
        const bool aCore = a >= 6 && a <= 13;
        const bool bCore = b >= 6 && b <= 13;
        return (aES && bES) || (aCore && bCore);
    }
}

ComputeShader::ComputeShader(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode)
{
}

ComputeShader::~ComputeShader()
{
    // The device objects go first: the second call discards the handles needed to release them.
    DestroyRuntimeDataMainThread();
    DestroyRuntimeDataWorkerThread();
}

void ComputeShader::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // The object may be loaded again while it holds runtime data. CreateRuntimeData appends
    // kernels and adds bits to the dirty mask, so it has to start from an empty state.
    DestroyRuntimeDataMainThread();
    DestroyRuntimeDataWorkerThread();
    CreateRuntimeData();
}

void ComputeShader::MainThreadCleanup()
{
    // Releases only the device objects. The CPU tables stay until the destructor, which repeats
    // this step on handles that have been reset by then.
    DestroyRuntimeDataMainThread();
    Super::MainThreadCleanup();
}

int ComputeShader::ChooseVariant(const dynamic_array<ComputeShaderVariant>& variants, int renderer, int level, bool nearMatch)
{
    if (!IsOpenGLRenderer(renderer))
    {
        for (size_t i = 0; i < variants.size(); ++i)
            if (variants[i].targetRenderer == renderer)
                return int(i);
        return -1;
    }
    int best = -1;
    for (size_t i = 0; i < variants.size(); ++i)
    {
        const ComputeShaderVariant& v = variants[i];
        if (v.targetRenderer != renderer)
            continue;
        // An exact level wins at once, even when a lower one was already noted as the best so far.
        if (v.targetLevel == level)
            return int(i);
        // For a device at level 9 and variants at 7, 8 and 11, first 7 and then 8 becomes the
        // best; 11 is above the device and is skipped. Of two variants with the same level the
        // earlier one stays, as the comparison is strict.
        if (nearMatch && SameLevelFamily(v.targetLevel, level) && v.targetLevel < level &&
            (best < 0 || v.targetLevel > variants[best].targetLevel))
            best = int(i);
    }
    return best;
}

// The reference points into the variant array, so a later call that appends a variant can leave it
// dangling. Keep the index if it must last longer.
ComputeShaderVariant& ComputeShader::GetCompatibleVariant(int renderer, int level)
{
    bool nearMatch = false;
    if (renderer == kRunningDeviceRenderer)
    {
        GfxDevice* device = GetGfxDevice();
        // Without a device the search goes on for the null renderer, so the caller still gets a
        // variant.
        renderer = device != nullptr ? int(device->GetRenderer()) : int(kGfxRendererNull);
        nearMatch = true;
        if (IsOpenGLRenderer(renderer) && device != nullptr)
            level = device->GetDeviceLevel();
    }
    const int index = ChooseVariant(m_Variants, renderer, level, nearMatch);
    if (index >= 0)
        return m_Variants[size_t(index)];
    // The new variant has no kernels, so a shader built from it has none either. It carries the
    // requested renderer and level, so the next equal request finds it and appends nothing.
    ComputeShaderVariant& empty = m_Variants.emplace_back();
    empty.targetRenderer = renderer;
    empty.targetLevel = level;
    return empty;
}

void ComputeShader::LogLimit(const char* what, size_t count, int limit, const ComputeShaderKernel& kernel) const
{
    // Only reports. The caller cuts its count to the limit itself.
    DebugStringToFileFormatted(kError, __FILE__, __LINE__, GetInstanceID(),
                               "There are more %s (%d) than the maximum supported (%d) in ComputeShader '%s' kernel '%s'.", what, int(count), limit,
                               GetName(), kernel.name.GetName());
}

// Leaves the shader without kernels but with its running variant still set. It must run before the
// constant buffers are created, since it does not release those.
void ComputeShader::RefuseVariant(GfxDevice& device)
{
    for (auto& kernel : m_Kernels)
        device.DestroyComputeProgram(kernel->program);
    m_Kernels.clear();
    m_GlobalValues.clear();
}

void ComputeShader::CreateRuntimeData()
{
    GfxDevice* device = GetGfxDevice();
    // Without a device nothing is built: there are no kernels and no running variant.
    if (device == nullptr)
        return;
    // The 0 is a placeholder: on OpenGL renderers the device's level replaces it, and on others
    // the level is ignored.
    ComputeShaderVariant& chosen = GetCompatibleVariant(kRunningDeviceRenderer, 0);
    // The position is stored instead of the address, so it stays right when the array grows and
    // moves.
    m_RunningVariant = int(&chosen - m_Variants.data());
    ComputeShaderVariant& variant = m_Variants[size_t(m_RunningVariant)];
    // The OpenGL devices rebuild the list while they resolve each program.
    if (IsOpenGLRenderer(variant.targetRenderer))
        variant.constantBuffers.clear();

    for (size_t k = 0; k < variant.kernels.size(); ++k)
        m_Kernels.emplace_back(new KernelData());

    for (size_t k = 0; k < variant.kernels.size(); ++k)
    {
        ComputeShaderKernel& source = variant.kernels[k];
        KernelData& kernel = *m_Kernels[k];
        core::string label(kMemTempAlloc);
        label.append(GetName());
        label.append(".");
        label.append(source.name.GetName());
        // The label has the form "shader.kernel", so a program can be told apart by asset and
        // kernel.
        kernel.program = device->CreateComputeProgram(source.code.data(), source.code.size(), label.c_str());
        // Must come before the counts and tables below are read, because on OpenGL this call fills
        // in the variant's constant buffer list.
        device->ResolveComputeProgramResources(kernel.program, source, variant.constantBuffers, kernel.uniforms, variant.resourcesResolved);

        if (source.cbs.size() > size_t(kMaxComputeConstantBuffers))
            LogLimit("constant buffers", source.cbs.size(), kMaxComputeConstantBuffers, source);
        if (source.textures.size() > size_t(kMaxComputeTextures))
            LogLimit("textures", source.textures.size(), kMaxComputeTextures, source);
        if (source.builtinSamplers.size() > size_t(kMaxComputeBuiltinSamplers))
            LogLimit("texture samplers", source.builtinSamplers.size(), kMaxComputeBuiltinSamplers, source);
        if (source.inBuffers.size() > size_t(kMaxComputeInputBuffers))
            LogLimit("buffers", source.inBuffers.size(), kMaxComputeInputBuffers, source);
        if (source.outBuffers.size() > size_t(kMaxComputeOutputs))
            LogLimit("uavs", source.outBuffers.size(), kMaxComputeOutputs, source);

        const size_t cbCount = std::min(source.cbs.size(), size_t(kMaxComputeConstantBuffers));
        // The table is indexed by the buffer's place in the variant's list, not in the kernel's.
        // If the variant lists A, B, C and the kernel uses only C at bind point 0, entry 2 becomes
        // 0 and the others keep their initial value.
        for (size_t i = 0; i < cbCount; ++i)
            for (size_t b = 0; b < variant.constantBuffers.size() && b < size_t(kMaxComputeConstantBuffers); ++b)
                if (variant.constantBuffers[b].name == source.cbs[i].name)
                {
                    kernel.cbBindPoints[b] = source.cbs[i].bindPoint;
                    break;
                }

        kernel.textureCount = int(std::min(source.textures.size(), size_t(kMaxComputeTextures)));
        for (int i = 0; i < kernel.textureCount; ++i)
        {
            kernel.textureBindPoints[i] = source.textures[i].bindPoint;
            kernel.textureSamplerBindPoints[i] = source.textures[i].samplerBindPoint;
            // Listing the name here marks it as still to be taken from the globals. The -1 says
            // that it lives in no constant buffer. Textures beyond the limit get neither a table
            // entry nor a name.
            kernel.resources[source.textures[i].name.index] = MapEntry{kParamTexture, 1, -1};
        }
        kernel.builtinSamplerCount = int(std::min(source.builtinSamplers.size(), size_t(kMaxComputeBuiltinSamplers)));
        for (int i = 0; i < kernel.builtinSamplerCount; ++i)
        {
            kernel.builtinSamplers[i] = source.builtinSamplers[i].sampler;
            kernel.builtinSamplerBindPoints[i] = source.builtinSamplers[i].bindPoint;
        }
        kernel.inBufferCount = int(std::min(source.inBuffers.size(), size_t(kMaxComputeInputBuffers)));
        for (int i = 0; i < kernel.inBufferCount; ++i)
        {
            kernel.inBufferBindPoints[i] = source.inBuffers[i].bindPoint;
            kernel.inBufferDeviceValues[i] = source.inBuffers[i].deviceValue;
            kernel.resources[source.inBuffers[i].name.index] = MapEntry{kParamBuffer, 1, -1};
        }
        kernel.outputCount = int(std::min(source.outBuffers.size(), size_t(kMaxComputeOutputs)));
        for (int i = 0; i < kernel.outputCount; ++i)
        {
            kernel.outputBindPoints[i] = uint32_t(source.outBuffers[i].bindPoint);
            kernel.outputDeviceValues[i] = source.outBuffers[i].deviceValue;
            // Inputs and outputs share one map by name, so a name used as both has a single entry.
            kernel.resources[source.outBuffers[i].name.index] = MapEntry{kParamBuffer, 1, -1};
        }
    }

    // More constant buffers than the shader's tables hold, or a buffer of an
    // impossible size, would overflow the tables or the CPU copy: the
    // variant is refused as a whole.
    if (variant.constantBuffers.size() > size_t(kMaxComputeConstantBuffers))
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, GetInstanceID(),
                                   "There are more constant buffers (%d) than the maximum supported (%d) in ComputeShader '%s'.",
                                   int(variant.constantBuffers.size()), int(kMaxComputeConstantBuffers), GetName());
        RefuseVariant(*device);
        return;
    }
    // Checked before any offset is computed. With at most 16 buffers of 65536 bytes the total
    // stays within 1 MiB, so the 32-bit sum cannot overflow.
    for (const ComputeShaderCB& cb : variant.constantBuffers)
        if (cb.byteSize < 0 || cb.byteSize > kMaxConstantBufferBytes)
        {
            DebugStringToFileFormatted(kError, __FILE__, __LINE__, GetInstanceID(), "Constant buffer '%s' of ComputeShader '%s' has an invalid size (%d).",
                                       cb.name.GetName(), GetName(), int(cb.byteSize));
            RefuseVariant(*device);
            return;
        }

    uint32_t total = 0;
    m_ConstantBuffers.resize_initialized(variant.constantBuffers.size());
    dynamic_array<unsigned int> sizes(kMemTempAlloc);
    dynamic_array<ConstantBufferHandle> handles(kMemTempAlloc);
    for (size_t i = 0; i < variant.constantBuffers.size(); ++i)
    {
        // Buffers lie back to back in one block: sizes 64, 16 and 32 give offsets 0, 64 and 80 and
        // a total of 112.
        m_ConstantBuffers[i].offset = total;
        m_ConstantBuffers[i].size = uint32_t(variant.constantBuffers[i].byteSize);
        total += m_ConstantBuffers[i].size;
        // Each buffer starts dirty, so its first contents reach the device even if no parameter is
        // ever set. Three buffers give the mask 7. The limit of 16 buffers keeps the shift inside
        // 32 bits.
        m_DirtyMask |= 1u << i;
        sizes.push_back(m_ConstantBuffers[i].size);
    }
    // Zero-filled, so a parameter that nobody sets is sent as zeros.
    m_ConstantBufferBytes.resize_initialized(total, 0);
    handles.resize_initialized(m_ConstantBuffers.size());
    if (!m_ConstantBuffers.empty())
        device->CreateComputeConstantBuffers(unsigned(m_ConstantBuffers.size()), sizes.data(), handles.data());
    for (size_t i = 0; i < m_ConstantBuffers.size(); ++i)
        m_ConstantBuffers[i].handle = handles[i];

    for (size_t i = 0; i < variant.constantBuffers.size(); ++i)
        for (const ComputeShaderParam& p : variant.constantBuffers[i].params)
        {
            MapEntry entry;
            // One column is a float whatever the row count; otherwise one row is a vector and
            // anything else a matrix. So 1 row by 4 columns gives a vector, and 4 by 4 a matrix.
            entry.kind = p.colCount == 1 ? kParamFloat : (p.rowCount == 1 ? kParamVector : kParamMatrix);
            // A stored array size of 0 means a single value and counts as one element.
            entry.arraySize = p.arraySize < 1 ? 1 : p.arraySize;
            entry.constantBuffer = int32_t(i);
            m_GlobalValues.emplace(p.name.index, entry);
        }
}

void ComputeShader::DestroyRuntimeDataMainThread()
{
    GfxDevice* device = GetGfxDevice();
    for (auto& kernel : m_Kernels)
    {
        if (device != nullptr)
            device->DestroyComputeProgram(kernel->program);
        // Reset even without a device, so a second teardown does not hand the old handle to the
        // device again.
        kernel->program = ComputeProgramHandle();
        kernel->uniforms.clear();
    }
    if (!m_ConstantBuffers.empty())
    {
        dynamic_array<ConstantBufferHandle> handles(kMemTempAlloc);
        for (const ConstantBufferData& cb : m_ConstantBuffers)
            handles.push_back(cb.handle);
        if (device != nullptr)
            device->DestroyComputeConstantBuffers(unsigned(handles.size()), handles.data());
        // The entries keep their size and offset; only the handles are cleared, so the CPU copy
        // can still be read.
        for (ConstantBufferData& cb : m_ConstantBuffers)
            cb.handle = ConstantBufferHandle();
    }
}

void ComputeShader::DestroyRuntimeDataWorkerThread()
{
    // Makes no device call. The dirty mask must return to 0 here, because the next build only adds
    // bits to it.
    m_Kernels.clear();
    m_ConstantBuffers.clear();
    m_ConstantBufferBytes.clear();
    m_DirtyMask = 0;
    m_GlobalValues.clear();
    m_RunningVariant = -1;
}

int ComputeShader::FindKernel(FastPropertyName name) const
{
    const ComputeShaderVariant* variant = GetRunningVariant();
    // The second bound matters after a refused variant: it still lists its kernels, but no runtime
    // kernel exists, so the search ends with -1 and not with an unusable index.
    if (variant != nullptr)
        for (size_t k = 0; k < variant->kernels.size() && k < m_Kernels.size(); ++k)
            if (variant->kernels[k].name == name)
                return int(k);
    DebugStringToFileFormatted(kError, __FILE__, __LINE__, GetInstanceID(), "Kernel '%s' not found", name.GetName());
    return -1;
}

ComputeProgramHandle ComputeShader::GetKernelProgram(int kernel) const
{
    // A bad index gives a default handle, the same value a kernel holds once its program was
    // released.
    return kernel >= 0 && size_t(kernel) < m_Kernels.size() ? m_Kernels[size_t(kernel)]->program : ComputeProgramHandle();
}

const uint8_t* ComputeShader::GetConstantBufferData(int index) const
{
    if (index < 0 || size_t(index) >= m_ConstantBuffers.size())
        return nullptr;
    // Points into the shared CPU block, so it is valid only until the runtime data is rebuilt or
    // destroyed.
    return m_ConstantBufferBytes.data() + m_ConstantBuffers[size_t(index)].offset;
}

const ComputeShader::NameMap* ComputeShader::GetResourceMap(int kernel) const
{
    // The map lives in a separately allocated kernel, so the pointer holds until the kernels are
    // cleared.
    return kernel >= 0 && size_t(kernel) < m_Kernels.size() ? &m_Kernels[size_t(kernel)]->resources : nullptr;
}

int ComputeShader::GetKernelConstantBufferBindPoint(int kernel, int constantBuffer) const
{
    // The bound is the table size, not the number of buffers in use.
    if (kernel < 0 || size_t(kernel) >= m_Kernels.size() || constantBuffer < 0 || constantBuffer >= kMaxComputeConstantBuffers)
        return -1;
    return m_Kernels[size_t(kernel)]->cbBindPoints[constantBuffer];
}

TextureID ComputeShader::GetBoundTexture(int kernel, int texture) const
{
    // Checked against the count in use, which was already cut to the limit, so the unused rest of
    // the table is not reachable.
    if (kernel < 0 || size_t(kernel) >= m_Kernels.size() || texture < 0 || texture >= m_Kernels[size_t(kernel)]->textureCount)
        return TextureID();
    return m_Kernels[size_t(kernel)]->textureIDs[texture];
}

ComputeBufferID ComputeShader::GetBoundInputBuffer(int kernel, int buffer) const
{
    if (kernel < 0 || size_t(kernel) >= m_Kernels.size() || buffer < 0 || buffer >= m_Kernels[size_t(kernel)]->inBufferCount)
        return 0;
    return m_Kernels[size_t(kernel)]->inBufferIDs[buffer];
}

ComputeBufferID ComputeShader::GetBoundOutputBuffer(int kernel, int output) const
{
    if (kernel < 0 || size_t(kernel) >= m_Kernels.size() || output < 0 || output >= m_Kernels[size_t(kernel)]->outputCount)
        return 0;
    return m_Kernels[size_t(kernel)]->outputBufferIDs[output];
}

TextureID ComputeShader::GetBoundOutputTexture(int kernel, int output) const
{
    if (kernel < 0 || size_t(kernel) >= m_Kernels.size() || output < 0 || output >= m_Kernels[size_t(kernel)]->outputCount)
        return TextureID();
    return m_Kernels[size_t(kernel)]->outputTextureIDs[output];
}

uint32_t ComputeShader::GetOutputBindPoint(int kernel, int output) const
{
    // The refusal value has all bits set, which keeps it distinct from bind point 0.
    if (kernel < 0 || size_t(kernel) >= m_Kernels.size() || output < 0 || output >= m_Kernels[size_t(kernel)]->outputCount)
        return 0xFFFFFFFFu;
    return m_Kernels[size_t(kernel)]->outputBindPoints[output];
}
