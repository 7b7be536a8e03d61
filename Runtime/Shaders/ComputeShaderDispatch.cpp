// Compute shader parameters, validation and dispatch (see ComputeShader.h).
#include "Runtime/Shaders/ComputeShader.h"

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/BuiltinShaderParamsNames.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/ComputeShaderKernelData.h"
#include "Runtime/Shaders/GlobalParamValueLookup.h"
#include "Runtime/Shaders/IntShaderTree.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/SharedPassContext.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

using ZezadoDad::FastPropertyName;

namespace
{
    // The shader requirement bit of compute programs.
    constexpr uint32_t kShaderRequireCompute = 1u << 14;
    // The limit holds for each axis separately, and the error text in DispatchComputeShader spells
    // out the same number, so the two must change together.
    constexpr int kMaxGroupCount = 65535;

    using GlobalParamValues::FindSheetValue;
    using GlobalParamValues::FloatToInt;
    using GlobalParamValues::FloatToUInt;
    using GlobalParamValues::SheetOf;
}

// Writes the value into the CPU copy of the constant buffer that declares the name; BeforeDispatch
// uploads it later. Only a name found in no constant buffer goes on to the loose uniforms. The
// result is true even when nothing declares the name.
bool ComputeShader::SetValueParam(FastPropertyName name, size_t size, const void* data, bool fromGlobals)
{
    // An explicit value takes the name off the list that BeforeDispatch refills from the globals,
    // which would otherwise overwrite it at the next dispatch. A call with fromGlobals set must
    // not erase: BeforeDispatch is iterating over m_GlobalValues at that moment, and the erase
    // would invalidate its iterator.
    if (!fromGlobals)
        m_GlobalValues.erase(name.index);
    const ComputeShaderVariant* variant = GetRunningVariant();
    if (variant != nullptr)
    {
        // Entry b of the variant's list and entry b of m_ConstantBuffers describe the same buffer,
        // so the loop stays within the shorter of the two.
        for (size_t b = 0; b < variant->constantBuffers.size() && b < m_ConstantBuffers.size(); ++b)
            for (const ComputeShaderParam& p : variant->constantBuffers[b].params)
            {
                if (p.name != name)
                    continue;
                const ConstantBufferData& cb = m_ConstantBuffers[b];
                // Bit b of m_DirtyMask stands for constant buffer b, so buffer 2 has the bit 0x4.
                const uint32_t bit = 1u << b;
                // All constant buffers share the block m_ConstantBufferBytes, each starting at its
                // own cb.offset. The dirty bit is raised only when WriteParamValue returns true.
                if (GlobalParamValues::WriteParamValue(m_ConstantBufferBytes.data() + cb.offset, int64_t(cb.size), p.offset,
                                                       GlobalParamValues::ParamValueBytes(p.rowCount, p.colCount, p.arraySize), p.type, fromGlobals,
                                                       data, size, (m_DirtyMask & bit) != 0))
                    m_DirtyMask |= bit;
                return true;
            }
    }
    // Devices without constant buffers take loose uniforms.
    GfxDevice* device = GetGfxDevice();
    // A loose uniform has no place in m_ConstantBufferBytes, so its value goes straight to the
    // device, once for each matching uniform of each kernel.
    if (device != nullptr)
        for (auto& kernel : m_Kernels)
            for (ComputeShaderParam& uniform : kernel->uniforms)
                if (uniform.name == name)
                    device->SetComputeUniform(kernel->program, uniform, size, data);
    return true;
}

// Records the texture in the kernel's tables; the device sees it only when BeforeDispatch hands
// those tables over. Both the sampled textures and the outputs are searched, because a name may
// appear in either list. An index out of range returns false without a message.
bool ComputeShader::SetTextureParam(unsigned int kernelIndex, FastPropertyName name, TextureID texture, int dimension, int mipLevel, bool fromGlobals,
                                    bool notRandomWrite)
{
    if (kernelIndex >= m_Kernels.size())
        return false;
    KernelData& kernel = *m_Kernels[kernelIndex];
    const ComputeShaderKernel& source = GetRunningVariant()->kernels[kernelIndex];
    // A texture bound explicitly is no longer looked up in the globals for this kernel. With
    // fromGlobals set the entry has to stay, since BeforeDispatch is walking kernel.resources
    // while it calls this method.
    if (!fromGlobals)
        kernel.resources.erase(name.index);
    // The loop runs on after a match, so every sampled slot with this name gets the texture.
    for (int i = 0; i < kernel.textureCount; ++i)
        if (source.textures[size_t(i)].name == name)
        {
            kernel.textureIDs[i] = texture;
            kernel.textureDimensions[i] = dimension;
        }
    for (int i = 0; i < kernel.outputCount; ++i)
    {
        if (source.outBuffers[size_t(i)].name != name)
            continue;
        // The flag matters only for outputs, which the kernel writes to; a sampled slot of the
        // same name has already taken the texture above.
        if (notRandomWrite)
        {
            DebugStringToFileFormatted(kError, __FILE__, __LINE__, 0,
                                       "Attempting to bind Texture ID %d as UAV, the texture wasn't created with the UAV usage flag set!", int(texture.m_ID));
            return false;
        }
        kernel.outputTextureIDs[i] = texture;
        // The bit records that this output slot now holds a texture. ValidateDispatch uses it to
        // choose between outputTextureIDs and outputBufferIDs, and SetBufferParam clears it again.
        kernel.outputBindPoints[i] |= kComputeBindPointTextureBit;
        kernel.outputDimensions[i] = dimension;
        // The level is stored in one byte, so it is clamped first: -1 becomes 0 and 300 becomes
        // 255, where a bare cast would turn 300 into 44.
        kernel.outputMipLevels[i] = uint8_t(std::clamp(mipLevel, 0, 255));
        return true;
    }
    // A name this kernel does not use is not an error.
    return true;
}

// Stores the buffer in the first input slot and the first output slot that carry the name. As with
// textures, this only changes the kernel's tables, and a name found in neither list still returns
// true.
bool ComputeShader::SetBufferParam(unsigned int kernelIndex, FastPropertyName name, ComputeBufferID buffer, bool fromGlobals)
{
    if (kernelIndex >= m_Kernels.size())
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, GetInstanceID(), "Kernel index (%i) out of range", int(kernelIndex));
        return false;
    }
    KernelData& kernel = *m_Kernels[kernelIndex];
    const ComputeShaderKernel& source = GetRunningVariant()->kernels[kernelIndex];
    if (!fromGlobals)
        kernel.resources.erase(name.index);
    for (int i = 0; i < kernel.inBufferCount; ++i)
        if (source.inBuffers[size_t(i)].name == name)
        {
            kernel.inBufferIDs[i] = buffer;
            break;
        }
    // A match among the inputs does not end the search, because the same name may also be an
    // output.
    for (int i = 0; i < kernel.outputCount; ++i)
        if (source.outBuffers[size_t(i)].name == name)
        {
            kernel.outputBufferIDs[i] = buffer;
            // Clearing the bit turns the slot back into a buffer slot after an earlier
            // SetTextureParam. The old texture ID stays in its table, but ValidateDispatch no
            // longer looks at it.
            kernel.outputBindPoints[i] &= ~kComputeBindPointTextureBit;
            break;
        }
    return true;
}

// Compares the kernel's tables with what the running variant declares, logs the first mismatch and
// stops there. It has to run after BeforeDispatch has filled in the globals, or slots fed by them
// would be reported as not set.
bool ComputeShader::ValidateDispatch(unsigned int kernelIndex) const
{
    if (kernelIndex >= m_Kernels.size())
        return false;
    const KernelData& kernel = *m_Kernels[kernelIndex];
    const ComputeShaderKernel& source = GetRunningVariant()->kernels[kernelIndex];
    char text[1024];
    // Logs whatever text holds, so text must be filled before the call. It returns false so that
    // callers can report and leave in one statement.
    auto fail = [&](int32_t instanceID) {
        LogRepeatingStringWithFlags(text, kError, instanceID);
        return false;
    };
    auto notSet = [&](FastPropertyName property) {
        std::snprintf(text, sizeof(text), "Compute shader (%s): Property (%s) at kernel index (%i) is not set", GetName(), property.GetName(),
                      int(kernelIndex));
        return fail(GetInstanceID());
    };
    for (int i = 0; i < kernel.textureCount; ++i)
    {
        const ComputeShaderResource& r = source.textures[size_t(i)];
        // The ID is tested before the dimension because an unset slot still carries the default 2D
        // dimension, which would give a misleading mismatch message.
        if (kernel.textureIDs[i].m_ID == 0)
            return notSet(r.name);
        // A declared dimension of -1 accepts a texture of any dimension.
        if (r.texDimension != -1 && kernel.textureDimensions[i] != r.texDimension)
        {
            std::snprintf(text, sizeof(text), "Compute shader (%s): Property (%s) at kernel index (%i) has mismatching texture dimension (expected %d, got %d)",
                          GetName(), r.name.GetName(), int(kernelIndex), int(r.texDimension), int(kernel.textureDimensions[i]));
            return fail(0);
        }
    }
    for (int i = 0; i < kernel.inBufferCount; ++i)
        if (kernel.inBufferIDs[i] == 0)
            return notSet(source.inBuffers[size_t(i)].name);
    // An output slot holds a texture or a buffer, as its texture bit tells. A buffer slot may stay
    // empty when its name contains "_counterBuf", as in "_Items_counterBuf"; other empty slots are
    // reported.
    for (int i = 0; i < kernel.outputCount; ++i)
    {
        const ComputeShaderResource& r = source.outBuffers[size_t(i)];
        if ((kernel.outputBindPoints[i] & kComputeBindPointTextureBit) != 0)
        {
            if (kernel.outputTextureIDs[i].m_ID == 0)
                return notSet(r.name);
            if (r.texDimension != -1 && kernel.outputDimensions[i] != r.texDimension)
            {
                std::snprintf(text, sizeof(text),
                              "Compute shader (%s): Property (%s) at kernel index (%i) has mismatching output texture dimension (expected %d, got %d)", GetName(),
                              r.name.GetName(), int(kernelIndex), int(r.texDimension), int(kernel.outputDimensions[i]));
                return fail(0);
            }
        }
        else if (kernel.outputBufferIDs[i] == 0 && std::strstr(r.name.GetName(), "_counterBuf") == nullptr)
            return notSet(r.name);
    }
    return true;
}

// Prepares one kernel in a fixed order: support and index checks, constant-buffer overrides,
// values and resources from the globals, validation, then the hand-over to the device. The program
// is selected only after validation has passed. Dirty bits stay set here; AfterDispatch clears
// them.
bool ComputeShader::BeforeDispatch(unsigned int kernelIndex, const ShaderPassContext* context)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr || (ZezadoDad::GetRuntimeShaderDeviceCaps().shaderRequirements & kShaderRequireCompute) == 0 ||
        !GetGraphicsCaps().hasComputeShaders)
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, GetInstanceID(), "Platform does not support compute shaders");
        return false;
    }
    // Both DispatchComputeShader overloads index m_Kernels without a check of their own and rely
    // on this one.
    if (kernelIndex >= m_Kernels.size())
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, GetInstanceID(), "Kernel index (%i) out of range", int(kernelIndex));
        return false;
    }
    KernelData& kernel = *m_Kernels[kernelIndex];
    if (!kernel.program.IsValid())
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, GetInstanceID(), "Kernel at index (%i) is invalid", int(kernelIndex));
        return false;
    }

    const ComputeShaderVariant& variant = *GetRunningVariant();
    const unsigned int cbCount = unsigned(m_ConstantBuffers.size());
    // These are local copies, so an override from the property sheet lasts for this dispatch only.
    // The arrays have a fixed size, so m_ConstantBuffers must not hold more than
    // kMaxComputeConstantBuffers entries.
    ConstantBufferHandle handles[kMaxComputeConstantBuffers];
    unsigned int sizes[kMaxComputeConstantBuffers];
    unsigned int offsets[kMaxComputeConstantBuffers];
    int bindPoints[kMaxComputeConstantBuffers];
    for (unsigned int i = 0; i < cbCount; ++i)
    {
        handles[i] = m_ConstantBuffers[i].handle;
        sizes[i] = m_ConstantBuffers[i].size;
        offsets[i] = m_ConstantBuffers[i].offset;
        bindPoints[i] = kernel.cbBindPoints[i];
    }

    // A constant-buffer property of the buffer's name replaces the
    // shader's own buffer for this dispatch.
    const ShaderPropertySheet* sheet = SheetOf(context);
    if (sheet != nullptr)
        for (unsigned int i = 0; i < cbCount; ++i)
        {
            const uint8_t* value = nullptr;
            uint32_t count = 0;
            if (!FindSheetValue(sheet, variant.constantBuffers[i].name, kShaderPropertyConstantBuffer, value, count))
                continue;
            ShaderPropertySheet::ConstantBufferProperty property;
            // The sheet returns a pointer to raw bytes; copying them out makes no assumption about
            // their alignment.
            std::memcpy(&property, value, sizeof(property));
            // A property with buffer ID 0 counts as no override, and the shader's own buffer stays
            // in place.
            if (property.bufferID == 0)
                continue;
            handles[i].object = property.bufferID;
            offsets[i] = uint32_t(property.offset);
            sizes[i] = uint32_t(property.size);
            // The bit marks the buffer as replaced. A bind point of -1 already has every bit set,
            // so a buffer this kernel does not use remains -1 after the OR.
            bindPoints[i] = int(uint32_t(bindPoints[i]) | kComputeBindPointTextureBit);
            // The bit is raised although the bytes in m_ConstantBufferBytes did not change,
            // because the buffer now comes from somewhere else.
            m_DirtyMask |= 1u << i;
        }

    // Values never set explicitly come from the globals at every dispatch.
    const BuiltinShaderParamValues& builtins = device->GetBuiltinParamValues();
    // Scratch memory shared by all turns of the loop. Treat the value that ShapeValue returns as
    // good only until its next call.
    dynamic_array<uint8_t> spread(kMemTempAlloc);
    for (const auto& [nameIndex, entry] : m_GlobalValues)
    {
        // Values of buffers this kernel does not bind are skipped but stay in m_GlobalValues, so a
        // later dispatch of a kernel that binds them still fetches them.
        if (entry.constantBuffer < 0 || unsigned(entry.constantBuffer) >= cbCount || bindPoints[entry.constantBuffer] < 0)
            continue;
        const FastPropertyName name(nameIndex);
        const uint8_t* data = nullptr;
        uint32_t sourceCount = 0;
        int kind = entry.kind;
        size_t sourceBytes = 0;
        // A built-in value wins over a sheet property of the same name, since the sheet is
        // searched only when there is no built-in.
        if (!GlobalParamValues::FindBuiltinValue(builtins, name, data, sourceCount, sourceBytes))
        {
            const int type = kind == kParamFloat ? kShaderPropertyFloat : (kind == kParamVector ? kShaderPropertyVector : kShaderPropertyMatrix);
            if (!FindSheetValue(sheet, name, type, data, sourceCount))
            {
                // A vector parameter may also be fed from a matrix property. The kind then
                // switches to matrix, so that the byte count and ShapeValue below follow the
                // source. If neither exists, the constant buffer keeps its earlier bytes.
                if (kind != kParamVector || !FindSheetValue(sheet, name, kShaderPropertyMatrix, data, sourceCount))
                    continue;
                kind = kParamMatrix;
            }
            sourceBytes = size_t(sourceCount) * ShaderPropertySheet::GetElementSize(kind == kParamFloat ? kShaderPropertyFloat
                                                                                      : kind == kParamVector ? kShaderPropertyVector
                                                                                                             : kShaderPropertyMatrix);
        }
        if (data == nullptr)
            continue;
        const uint8_t* value = nullptr;
        const size_t bytes = GlobalParamValues::ShapeValue(kind, entry.arraySize, data, sourceCount, sourceBytes, spread, value);
        // Passing true keeps the entry in the map being iterated and lets the next dispatch fetch
        // the value again.
        SetValueParam(name, bytes, value, true);
    }

    // Textures and buffers never bound explicitly come from the globals.
    for (const auto& [nameIndex, entry] : kernel.resources)
    {
        const FastPropertyName name(nameIndex);
        const uint8_t* data = nullptr;
        uint32_t count = 0;
        if (entry.kind == kParamBuffer)
        {
            // When the sheet has no such property, the slot keeps what an earlier call stored in
            // it.
            if (FindSheetValue(sheet, name, kShaderPropertyComputeBuffer, data, count))
            {
                ComputeBufferID id;
                std::memcpy(&id, data, sizeof(id));
                SetBufferParam(kernelIndex, name, id, true);
            }
        }
        else if (FindSheetValue(sheet, name, kShaderPropertyTexture, data, count))
        {
            ShaderPropertySheet::TextureProperty property;
            std::memcpy(&property, data, sizeof(property));
            SetTextureParam(kernelIndex, name, property.texEnv.m_TextureID, property.texEnv.m_TexDim, 0, true, false);
        }
    }

    if (!ValidateDispatch(kernelIndex))
        return false;

    device->SetComputeProgram(kernel.program);
    // The device receives the whole byte block; offsets and sizes locate each buffer in it, and
    // the mask tells which buffers are dirty.
    device->UpdateComputeConstantBuffers(cbCount, handles, m_DirtyMask, m_ConstantBufferBytes.size(), m_ConstantBufferBytes.data(), sizes, offsets,
                                         bindPoints);
    // The arrays are passed by pointer, so this description is valid only while the kernel exists.
    ComputeShaderResources resources;
    resources.textureCount = kernel.textureCount;
    resources.textureIDs = kernel.textureIDs;
    resources.textureDimensions = kernel.textureDimensions;
    resources.textureBindPoints = kernel.textureBindPoints;
    resources.textureSamplerBindPoints = kernel.textureSamplerBindPoints;
    resources.builtinSamplerCount = kernel.builtinSamplerCount;
    resources.builtinSamplers = kernel.builtinSamplers;
    resources.builtinSamplerBindPoints = kernel.builtinSamplerBindPoints;
    resources.inBufferCount = kernel.inBufferCount;
    resources.inBufferIDs = kernel.inBufferIDs;
    resources.inBufferBindPoints = kernel.inBufferBindPoints;
    resources.inBufferDeviceValues = kernel.inBufferDeviceValues;
    resources.outputCount = kernel.outputCount;
    resources.outputBufferIDs = kernel.outputBufferIDs;
    resources.outputTextureIDs = kernel.outputTextureIDs;
    resources.outputDimensions = kernel.outputDimensions;
    resources.outputMipLevels = kernel.outputMipLevels;
    resources.outputBindPoints = kernel.outputBindPoints;
    resources.outputDeviceValues = kernel.outputDeviceValues;
    device->UpdateComputeResources(resources);
    return true;
}

// The group counts are checked after BeforeDispatch, so preparation errors are reported first.
// When a count is refused, AfterDispatch does not run, so the dirty bits remain and the next
// dispatch passes them to the device again.
bool ComputeShader::DispatchComputeShader(unsigned int kernel, int groupsX, int groupsY, int groupsZ, const ShaderPassContext* context)
{
    if (!BeforeDispatch(kernel, context))
        return false;
    // Each axis must lie between 1 and 65535: (8, 8, 0) is refused here and (65536, 1, 1) by the
    // next test, while (65535, 1, 1) passes.
    if (groupsX < 1 || groupsY < 1 || groupsZ < 1)
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, GetInstanceID(), "Thread group size must be above zero");
        return false;
    }
    if (groupsX > kMaxGroupCount || groupsY > kMaxGroupCount || groupsZ > kMaxGroupCount)
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, GetInstanceID(),
                                   "Thread group count is above the maximum allowed limit. Maximum allowed thread group count is 65535.");
        return false;
    }
    GetGfxDevice()->DispatchComputeProgram(m_Kernels[kernel]->program, unsigned(groupsX), unsigned(groupsY), unsigned(groupsZ));
    AfterDispatch(kernel);
    return true;
}

// Indirect form: the group counts come from argsBuffer at argsOffset, so the CPU cannot apply the
// range checks of the other overload.
bool ComputeShader::DispatchComputeShader(unsigned int kernel, ComputeBufferID argsBuffer, unsigned int argsOffset, const ShaderPassContext* context)
{
    if (!BeforeDispatch(kernel, context))
        return false;
    GetGfxDevice()->DispatchComputeProgram(m_Kernels[kernel]->program, argsBuffer, argsOffset);
    AfterDispatch(kernel);
    return true;
}

void ComputeShader::AfterDispatch(unsigned int kernelIndex)
{
    if (kernelIndex >= m_Kernels.size())
        return;
    const KernelData& kernel = *m_Kernels[kernelIndex];
    // Only buffers this kernel binds count as uploaded. With buffers 0 and 1 dirty (mask 0x3) and
    // a kernel that binds only buffer 0, the mask becomes 0x2, and buffer 1 stays dirty for a
    // kernel that uses it.
    for (size_t i = 0; i < m_ConstantBuffers.size(); ++i)
        if (kernel.cbBindPoints[i] >= 0)
            m_DirtyMask &= ~(1u << i);
}
