/*
 * Runs compute kernels on the Metal device: compiles them, binds their inputs and dispatches them.
 * A program goes from CompileComputeKernel through the pipeline cache to a handle;
 * SetComputeProgram then gets a compute encoder and puts the pipeline on it. The resource updates
 * and the dispatch that follow need that open encoder and return early without it. Buffers are
 * looked up by id, and those the GPU may write are marked so that a later CPU read waits for it.
 */
#include "Runtime/GfxDevice/metal/ComputeMetal.h"

#include "Platform/Metal/Metal.h"
#include "Runtime/GfxDevice/ComputeShaderTypes.h"
#include "Runtime/GfxDevice/metal/BufferMetal.h"
#include "Runtime/GfxDevice/metal/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/metal/GpuProgramMetal.h"
#include "Runtime/GfxDevice/metal/MetalCaps.h"
#include "Runtime/Logging/LogAssert.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace metal
{
namespace
{
    // The shader capability bit that says the device runs compute kernels.
    constexpr uint32_t kShaderCapsCompute = 0x4000u;
}

// The lock is held while the pipeline is built, so a second thread asking for the same key waits
// and then finds the finished entry instead of building it twice.
std::shared_ptr<mtl::ComputePipelineState> ComputePipelineCache::Get(mtl::Device* device, const ComputePipeKey& key,
                                                                     const std::shared_ptr<mtl::Function>& function,
                                                                     const mtl::StageInputOutputDescriptor* stageInput)
{
    Mutex::AutoLock lock(m_Lock);
    auto found = m_Entries.find(key);
    if (found != m_Entries.end())
        return found->second.pipeline;
    Entry entry;
    // Keys built by CreateComputeProgram hold the function's bare address. Keeping the function in
    // the entry stops that address from being reused by another function while the key exists.
    entry.function = function;
    if (device != nullptr && function != nullptr)
    {
        std::string error;
        if (stageInput != nullptr)
        {
            mtl::ComputePipelineDescriptor descriptor;
            descriptor.computeFunction = function;
            descriptor.hasStageInput = true;
            descriptor.stageInput = *stageInput;
            if (g_MetalCaps.functionLabels)
                descriptor.label = function->label;
            entry.pipeline = device->NewComputePipelineState(descriptor, &error);
        }
        else
            entry.pipeline = device->NewComputePipelineState(function, &error);
        if (entry.pipeline == nullptr)
            printf_console("Metal: Error creating compute pipeline state: %s\n%s\n", error.c_str(), "");
    }
    // A failed key keeps its null pipeline and is never retried.
    return m_Entries.emplace(key, std::move(entry)).first->second.pipeline;
}

void ComputePipelineCache::Remove(const mtl::ComputePipelineState* pipeline)
{
    // Failed entries hold a null pipeline, so a null argument would match and erase them all, and
    // their keys would be tried again.
    if (pipeline == nullptr)
        return;
    Mutex::AutoLock lock(m_Lock);
    for (auto it = m_Entries.begin(); it != m_Entries.end();)
        it = it->second.pipeline.get() == pipeline ? m_Entries.erase(it) : std::next(it);
}

size_t ComputePipelineCache::Size() const
{
    Mutex::AutoLock lock(m_Lock);
    return m_Entries.size();
}

void ComputePipelineCache::Clear()
{
    Mutex::AutoLock lock(m_Lock);
    m_Entries.clear();
}

void ComputeBufferRegistry::Insert(ComputeBufferID id, BufferMetal* buffer)
{
    Mutex::AutoLock lock(m_Lock);
    m_Buffers.emplace(id, buffer);
}

// With a buffer given, only that buffer's own entry is removed: if the id belongs to another one,
// nothing changes. With a null buffer the id goes whatever it holds.
void ComputeBufferRegistry::Erase(ComputeBufferID id, const BufferMetal* buffer)
{
    Mutex::AutoLock lock(m_Lock);
    auto found = m_Buffers.find(id);
    if (found != m_Buffers.end() && (buffer == nullptr || found->second == buffer))
        m_Buffers.erase(found);
}

BufferMetal* ComputeBufferRegistry::Find(ComputeBufferID id) const
{
    Mutex::AutoLock lock(m_Lock);
    auto found = m_Buffers.find(id);
    return found != m_Buffers.end() ? found->second : nullptr;
}

// A slot holds a texture or a buffer, so setting one empties the other. The highest index only
// grows until Clear: after slot 3 and then slot 1 it is still 3.
bool RandomWriteTargets::SetTexture(int index, TextureID id)
{
    if (index < 0 || index >= kSlotCount)
    {
        ErrorString("Random write target index out of bounds");
        return false;
    }
    highest = std::max(highest, index);
    textures[index] = id;
    buffers[index] = 0;
    return true;
}

bool RandomWriteTargets::SetBuffer(int index, ComputeBufferID id)
{
    if (index < 0 || index >= kSlotCount)
    {
        ErrorString("Random write target index out of bounds");
        return false;
    }
    highest = std::max(highest, index);
    buffers[index] = id;
    textures[index] = TextureID();
    return true;
}

void RandomWriteTargets::Clear()
{
    for (int i = 0; i < kSlotCount; ++i)
    {
        textures[i] = TextureID();
        buffers[i] = 0;
    }
    highest = -1;
}

// The bytes are the source text followed by a fixed-size trailer that starts with the three group
// sizes. The failure text is set to the first message at once, changed when the library exists but
// the entry point does not fit, and null on success, so it should be read only after a null
// return.
std::shared_ptr<mtl::Function> CompileComputeKernel(mtl::Device* device, const uint8_t* code, size_t size, uint32_t (&groupSize)[3],
                                                    const char*& failure)
{
    failure = "Metal: Failed to create compute library\n";
    // The trailer is read before anything is compiled: shorter bytes are no program.
    if (code == nullptr || size < kComputeTrailerSize || device == nullptr)
        return nullptr;
    const size_t sourceLength = size - kComputeTrailerSize;
    std::memcpy(groupSize, code + sourceLength, sizeof(groupSize));
    std::shared_ptr<mtl::Library> library = CreateMTLLibraryFromSource(device, reinterpret_cast<const char*>(code), sourceLength, kMetalNoRemap);
    if (library == nullptr)
        return nullptr;
    std::shared_ptr<mtl::Function> function = library->NewFunction("computeMain");
    if (function == nullptr || function->functionType() != 3)
    {
        failure = "Metal: Failed to get shader entry point\n";
        return nullptr;
    }
    failure = nullptr;
    return function;
}

uint64_t ThreadsPerGroup(const uint32_t (&groupSize)[3])
{
    // Three 32-bit sizes can exceed 64 bits: the product saturates.
    uint64_t product = 1;
    for (uint32_t size : groupSize)
    {
        // Dividing first tests the product without overflowing it. Sizes 8, 8, 1 give 64; three
        // sizes of 2^22 reach 2^44 after two steps, and the third would make 2^66, so the maximum
        // is returned. The zero test avoids a division by zero.
        if (size != 0 && product > UINT64_MAX / size)
            return UINT64_MAX;
        product *= size;
    }
    return product;
}

// Where the data starts in the native buffer: a storage offset of 256 and the 4-byte counter give
// 260. Without a version only the counter prefix is returned.
uint64_t ComputeBufferDataOffset(BufferMetal& buffer)
{
    BufferMetal::MetalVersionedBuffer* version = buffer.IsVersioned() ? buffer.GetCurrentVersionBuffer() : &buffer.GetFixedStorage();
    return (version != nullptr ? uint64_t(version->storage.offset) : 0) + buffer.GetCounterPrefix();
}
} // namespace metal

// ---- the device's compute-buffer bindings ---------------------------------------------

void GfxDeviceMetalBase::SetComputeBufferForShaderType(int stage, ComputeBufferID id, int index, bool written)
{
    GfxDeviceMetal* core = GetMetalGfxDeviceCore();
    BufferMetal* buffer = core != nullptr ? core->FindComputeBuffer(id) : nullptr;
    if (buffer == nullptr || index < 0)
        return;
    m_Context.GetConstantBuffers().SetBuffer(stage, index, buffer->GetBuffer(), metal::ComputeBufferDataOffset(*buffer), false);
    // A buffer with a counter is marked even when it is bound only for reading, because a kernel
    // can still change the counter. GetData decides from this mark whether to wait for the GPU.
    if (written || buffer->HasCounter())
        if (BufferMetal::MetalVersionedBuffer* version = buffer->IsVersioned() ? buffer->GetCurrentVersionBuffer() : &buffer->GetFixedStorage())
            version->gpuWritten = true;
}

// ---- programs --------------------------------------------------------------------------

ComputeProgramHandle GfxDeviceMetal::CreateComputeProgram(const uint8_t* code, size_t codeSize, const char* name)
{
    if ((metal::g_MetalCaps.shaderCapabilityBits & metal::kShaderCapsCompute) == 0)
        return ComputeProgramHandle();
    uint32_t groupSize[3] = {};
    const char* failure = nullptr;
    std::shared_ptr<mtl::Function> function = metal::CompileComputeKernel(metal::g_Device.get(), code, codeSize, groupSize, failure);
    if (function == nullptr)
    {
        printf_console("%s", failure);
        return ComputeProgramHandle();
    }
    if (name != nullptr && metal::g_MetalCaps.functionLabels)
        function->label = name;
    metal::ComputePipeKey key;
    key.function = function.get();
    std::shared_ptr<mtl::ComputePipelineState> pipeline = GetComputePipeline(key, function);
    if (pipeline == nullptr)
        return ComputeProgramHandle();

    auto* program = ZELTO_NEW(metal::ComputeProgramMetal, kMemGfxDevice)();
    program->pipeline = std::move(pipeline);
    std::memcpy(program->threadGroupSize, groupSize, sizeof(groupSize));
    const uint64_t threads = metal::ThreadsPerGroup(program->threadGroupSize);
    const int maximum = program->pipeline->maxTotalThreadsPerThreadgroup;
    // Too large a group is only reported; the program is still returned. The count is capped
    // because it is printed as an int.
    if (threads > uint64_t(maximum))
        printf_console("Metal: Compute shader (%s) has %d threads in a threadgroup which is more than the supported max of %d in this device\n",
                       name != nullptr ? name : "", int(std::min<uint64_t>(threads, INT32_MAX)), maximum);
    ComputeProgramHandle handle;
    handle.object = reinterpret_cast<uintptr_t>(program);
    return handle;
}

void GfxDeviceMetal::DestroyComputeProgram(ComputeProgramHandle& handle)
{
    metal::ComputeProgramMetal* program = metal::ToComputeProgram(handle);
    if (program == nullptr)
        return;
    m_ComputePipelines.Remove(program->pipeline.get());
    // Otherwise a new program allocated at the same address could be taken for the current one and
    // never have its pipeline set.
    if (m_ComputeProgram == program)
        m_ComputeProgram = nullptr;
    ZELTO_DELETE(program, kMemGfxDevice);
    handle = ComputeProgramHandle();
}

std::shared_ptr<mtl::ComputePipelineState> GfxDeviceMetal::GetComputePipeline(const metal::ComputePipeKey& key, const std::shared_ptr<mtl::Function>& function)
{
    return m_ComputePipelines.Get(metal::g_Device.get(), key, function);
}

// A program counts as current only on the very encoder it was set on. That encoder is held weakly,
// so it is not kept alive from here, and once it is gone lock() gives null, which cannot equal an
// open one.
metal::ComputeProgramMetal* GfxDeviceMetal::GetCurrentComputeProgram() const
{
    const std::shared_ptr<mtl::ComputeCommandEncoder>& open = const_cast<GfxDeviceMetal*>(this)->GetContext().GetOpenComputeEncoder();
    if (m_ComputeProgram == nullptr || open == nullptr || m_ComputeProgramEncoder.lock() != open)
        return nullptr;
    return m_ComputeProgram;
}

void GfxDeviceMetal::SetComputeProgram(ComputeProgramHandle handle)
{
    metal::ComputeProgramMetal* program = metal::ToComputeProgram(handle);
    if (program == nullptr)
        return;
    // Metal encodes through one encoder at a time in a command buffer, so an open render pass has
    // to end before compute encoding starts. A clear that is still pending is settled here too.
    if (m_Context.GetRenderEncoder() != nullptr || m_Context.IsClearPending())
        FinishCurrentRenderTarget(MetalContext::kCommit);
    std::shared_ptr<mtl::ComputeCommandEncoder> encoder = m_Context.CreateComputeEncoder();
    ConstantBuffersMetal& buffers = m_Context.GetConstantBuffers();
    // Done on every call and before the null test: a new encoder starts with no buffers bound, so
    // bindings remembered from earlier must not pass for set.
    buffers.ResetBuffers();
    buffers.OnBufferStatesInvalidated();
    if (encoder == nullptr)
        return;
    // The pipeline goes to each new encoder once: an ended encoder forgets it.
    if (GetCurrentComputeProgram() != program)
    {
        m_ComputeProgram = program;
        m_ComputeProgramEncoder = encoder;
        encoder->SetComputePipelineState(program->pipeline);
    }
}

// Works in two passes: the first registers the constant buffers in use, the second fills them and
// adds compute buffers bound as constants. A bind point of -1 means unused, 0 and up is a constant
// buffer slot, and other negative values stand for a compute buffer found through its handle. The
// dirty mask is not consulted.
void GfxDeviceMetal::UpdateComputeConstantBuffers(unsigned int count, ConstantBufferHandle* handles, unsigned int dirtyMask, size_t dataSize,
                                                  const uint8_t* data, const unsigned int* sizes, const unsigned int* offsets, const int* bindPoints)
{
    (void)dirtyMask;
    if (count == 0 || sizes == nullptr || offsets == nullptr || bindPoints == nullptr)
        return;
    ConstantBuffersMetal& store = m_Context.GetConstantBuffers();
    // Size in the high 32 bits and index in the low ones: 64 bytes at index 2 gives 0x4000000002.
    // Two buffers of one size thus keep separate keys.
    auto keyOf = [&](unsigned int i) { return (CbKey(sizes[i]) << 32) | CbKey(i); };
    bool any = false;
    for (unsigned int i = 0; i < count; ++i)
    {
        if (bindPoints[i] == -1)
            continue;
        if (!any)
        {
            store.SyncScratchArea();
            store.ClearBindings();
            any = true;
        }
        if (bindPoints[i] >= 0)
            store.RegisterConstantBuffer(keyOf(i), sizes[i], false, kMetalShaderCompute, bindPoints[i]);
    }
    if (!any)
        return;
    for (unsigned int j = 0; j < count; ++j)
    {
        if (bindPoints[j] == -1)
            continue;
        if (bindPoints[j] < 0)
        {
            // A compute buffer bound as a constant buffer.
            BufferMetal* buffer = handles != nullptr ? FindComputeBuffer(ComputeBufferID(handles[j].object)) : nullptr;
            if (buffer != nullptr)
                store.SetBuffer(kMetalShaderCompute, int(uint32_t(bindPoints[j]) & ~kComputeBindPointTextureBit), buffer->GetBuffer(),
                                metal::ComputeBufferDataOffset(*buffer) + offsets[j], true);
            continue;
        }
        // The values come from the caller's block: never past its end.
        if (data == nullptr || offsets[j] > dataSize || dataSize - offsets[j] < sizes[j])
            continue;
        const int index = store.FindCbIndex(keyOf(j));
        if (index >= 0)
            store.WriteConstant(index, 0, data + offsets[j], sizes[j]);
    }
    store.SetBuffers();
    store.SyncScratchArea();
}

// ---- resources -------------------------------------------------------------------------

void GfxDeviceMetal::SetComputeTexture(const ComputeShaderResources& resources)
{
    std::shared_ptr<mtl::ComputeCommandEncoder> encoder = m_Context.GetOpenComputeEncoder();
    if (encoder == nullptr)
        return;
    TextureBindingMetal& binding = GetTextureBinding();
    const uint64_t version = GetResourceVersion();
    for (int i = 0; i < resources.textureCount; ++i)
        if (resources.textureIDs[i].IsValid())
            binding.SetTexture(kMetalShaderCompute, resources.textureBindPoints[i], resources.textureSamplerBindPoints[i], resources.textureIDs[i], version);
    // Outputs share one array; a flag bit in the bind point tells textures from buffers and is
    // masked off to get the slot. Buffer outputs are left to UpdateComputeResources.
    for (int i = 0; i < resources.outputCount; ++i)
        if ((resources.outputBindPoints[i] & kComputeBindPointTextureBit) != 0)
            binding.SetTexture(kMetalShaderCompute, int(resources.outputBindPoints[i] & ~kComputeBindPointTextureBit), -1, resources.outputTextureIDs[i],
                               version);
    // Binds the whole textures first. The loop below then replaces some slots with views of one
    // level, so it must come after.
    binding.BindComputeTexturesWithShaderStage(*encoder, kMetalShaderCompute);
    // A random-write texture of a lower mip level is written through a view
    // of that level.
    for (int i = 0; i < resources.outputCount; ++i)
    {
        const uint32_t bind = resources.outputBindPoints[i];
        const int level = resources.outputMipLevels != nullptr ? resources.outputMipLevels[i] : 0;
        if ((bind & kComputeBindPointTextureBit) == 0 || level <= 0)
            continue;
        const int slot = int(bind & ~kComputeBindPointTextureBit);
        const std::shared_ptr<mtl::Texture>& texture = binding.GetSlotTexture(kMetalShaderCompute, slot);
        // With 4 levels, levels 1 to 3 get a view; a level past the end keeps the whole texture
        // bound. The view has one level and all slices.
        if (texture != nullptr && level < texture->levelCount())
            encoder->SetTexture(texture->NewTextureView(texture->pixelFormat(), texture->desc.type, level, 1, 0, texture->sliceCount()), slot);
    }
}

// Needs SetComputeProgram to have run on the encoder that is open now. Buffers are first gathered
// in the constant buffer store and go to the encoder in the final BindBuffers call.
void GfxDeviceMetal::UpdateComputeResources(const ComputeShaderResources& resources)
{
    if (GetCurrentComputeProgram() == nullptr)
        return;
    SetComputeTexture(resources);
    for (int i = 0; i < resources.inBufferCount; ++i)
        SetComputeBufferForShaderType(kMetalShaderCompute, resources.inBufferIDs[i], resources.inBufferBindPoints[i], false);
    for (int i = 0; i < resources.outputCount; ++i)
        if ((resources.outputBindPoints[i] & kComputeBindPointTextureBit) == 0)
            SetComputeBufferForShaderType(kMetalShaderCompute, resources.outputBufferIDs[i], int(resources.outputBindPoints[i]), true);
    m_Context.GetConstantBuffers().BindBuffers(false, kMetalShaderCompute, kMetalShaderCompute);
}

// ---- dispatch --------------------------------------------------------------------------

void GfxDeviceMetal::DispatchComputeProgram(ComputeProgramHandle handle, unsigned int x, unsigned int y, unsigned int z)
{
    metal::ComputeProgramMetal* program = metal::ToComputeProgram(handle);
    std::shared_ptr<mtl::ComputeCommandEncoder> encoder = m_Context.GetOpenComputeEncoder();
    if (program == nullptr || encoder == nullptr)
        return;
    // The handle gives only the group size; the pipeline that runs is the one already on the
    // encoder. x, y and z count groups: 4, 4, 1 groups of 8, 8, 1 threads run 1024 threads.
    const uint32_t* g = program->threadGroupSize;
    encoder->DispatchThreadgroups(mtl::Size{x, y, z}, mtl::Size{g[0], g[1], g[2]});
}

void GfxDeviceMetal::DispatchComputeProgram(ComputeProgramHandle handle, ComputeBufferID argsBuffer, unsigned int argsOffset)
{
    metal::ComputeProgramMetal* program = metal::ToComputeProgram(handle);
    BufferMetal* buffer = FindComputeBuffer(argsBuffer);
    std::shared_ptr<mtl::ComputeCommandEncoder> encoder = m_Context.GetOpenComputeEncoder();
    if (program == nullptr || buffer == nullptr || encoder == nullptr)
        return;
    const uint32_t* g = program->threadGroupSize;
    const mtl::Size threads{g[0], g[1], g[2]};
    if (metal::g_MetalCaps.indirectDrawAndDispatch)
    {
        // The argument offset counts from the buffer's data, so the storage offset and the counter
        // prefix are added to it.
        encoder->DispatchThreadgroupsWithIndirectBuffer(buffer->GetBuffer(), size_t(metal::ComputeBufferDataOffset(*buffer) + argsOffset), threads);
        return;
    }
    // No indirect dispatch: the counts are read back (GetData waits when the
    // GPU wrote them); a range past the buffer reads as nothing to dispatch.
    uint32_t counts[3] = {0, 0, 0};
    // Added in 64 bits so that a large offset cannot wrap. In a 16-byte buffer, offset 4 ends at
    // 16 and is read, while offset 8 would end at 20 and leaves the counts at 0.
    if (uint64_t(argsOffset) + sizeof(counts) <= buffer->GetDesc().size)
        buffer->GetData(counts, sizeof(counts), argsOffset);
    if (counts[0] == 0 && counts[1] == 0 && counts[2] == 0)
        return;
    encoder->DispatchThreadgroups(mtl::Size{counts[0], counts[1], counts[2]}, threads);
}

// ---- compute buffers -------------------------------------------------------------------

void GfxDeviceMetal::SetComputeBufferData(GfxBuffer* buffer, const void* data, size_t size, size_t offset)
{
    if (buffer != nullptr)
        static_cast<BufferMetal*>(buffer)->SetData(data, size, offset);
}

void GfxDeviceMetal::GetComputeBufferData(GfxBuffer* buffer, void* destination, size_t size, size_t offset)
{
    if (buffer != nullptr)
        static_cast<BufferMetal*>(buffer)->GetData(destination, size, offset);
}

void GfxDeviceMetal::CopyComputeBufferCount(ComputeBufferID source, ComputeBufferID destination, unsigned int offset)
{
    BufferMetal* from = FindComputeBuffer(source);
    BufferMetal* to = FindComputeBuffer(destination);
    if (from == nullptr || to == nullptr)
        return;
    // The copy needs a blit encoder, which cannot open while a render pass is still encoding.
    FinishCurrentRenderTarget(MetalContext::kCommit);
    from->CopyCounter(*to, offset);
}
