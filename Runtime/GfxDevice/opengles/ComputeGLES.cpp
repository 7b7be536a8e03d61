/*
 * Runs compute shaders on OpenGL ES: it builds programs from GLSL, reflects their resources, binds
 * buffers, textures and images, and dispatches. UpdateResources binds what a kernel uses and marks
 * what it reads; the dispatch calls then issue pending memory barriers just before the GL call, so
 * resources must be set first. A logical clock ties the methods together: shader writes are
 * stamped with the time after m_CurrentTime, and barrier types keep the time of their last
 * barrier. Copies and readbacks compare the same stamps but issue barriers at once. Atomic
 * counters share one buffer while bound.
 */
#include "Runtime/GfxDevice/opengles/ComputeGLES.h"

#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/opengles/BufferGLES.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/IncludesGLES.h"
#include "Runtime/GfxDevice/opengles/ProgramHelpersGLES.h"
#include "Runtime/GfxDevice/opengles/ReflectionGLES.h"
#include "Runtime/Logging/LogAssert.h"

#include <algorithm>
#include <cstring>

namespace
{
    // The shader requirement bit of compute programs.
    constexpr uint32_t kShaderCapsCompute = 0x4000u;
    // Passed as a binding, this makes SetComputeBuffer leave the storage binding points alone
    // while still tracking the buffer's reads and writes and binding its counter.
    constexpr uint32_t kNoBinding = 0x7FFFFFFFu;


    // The heap record behind a ComputeProgramHandle: the handle's object field is this pointer as
    // an integer. CreateProgram allocates it and DestroyProgram frees it, both under
    // kMemGfxDevice.
    struct ProgramRecord
    {
        uint32_t name = 0;
    };

    // Picks the image uniforms out of the program's active uniforms for ResolveResources. A type
    // that is not listed, such as a sampler or a plain value, is passed over there.
    bool IsImageType(GLenum type)
    {
        switch (type)
        {
        case GL_IMAGE_2D: case GL_IMAGE_3D: case GL_IMAGE_CUBE: case GL_IMAGE_2D_ARRAY: case GL_IMAGE_BUFFER: case GL_IMAGE_CUBE_MAP_ARRAY:
        case GL_INT_IMAGE_2D: case GL_INT_IMAGE_3D: case GL_INT_IMAGE_CUBE: case GL_INT_IMAGE_2D_ARRAY: case GL_INT_IMAGE_BUFFER:
        case GL_INT_IMAGE_CUBE_MAP_ARRAY: case GL_UNSIGNED_INT_IMAGE_2D: case GL_UNSIGNED_INT_IMAGE_3D: case GL_UNSIGNED_INT_IMAGE_CUBE:
        case GL_UNSIGNED_INT_IMAGE_2D_ARRAY: case GL_UNSIGNED_INT_IMAGE_BUFFER: case GL_UNSIGNED_INT_IMAGE_CUBE_MAP_ARRAY:
            return true;
        default:
            return false;
        }
    }

    // Returns a pointer into the list itself, so it holds only until the list grows or shrinks;
    // the callers write through it at once. With duplicate names the first entry wins.
    ComputeShaderResource* FindByName(dynamic_array<ComputeShaderResource>& list, ZezadoDad::FastPropertyName name)
    {
        for (ComputeShaderResource& r : list)
            if (r.name == name)
                return &r;
        return nullptr;
    }

    // The sampler gets the same bind point as the resource, since in GL a texture and its sampler
    // state share one unit number.
    ComputeShaderResource MakeResource(ZezadoDad::FastPropertyName name, int32_t bindPoint)
    {
        ComputeShaderResource r;
        r.name = name;
        r.generatedName = name;
        r.bindPoint = bindPoint;
        r.samplerBindPoint = bindPoint;
        return r;
    }
}

// Keeps only a reference, so the device has to outlive this object, its destructor included.
ComputeGLES::ComputeGLES(GfxDeviceGLES& device) : m_Device(device)
{
}

// Unpacks the 64-bit form in which a counter travels through the kernel's resource lists: the
// binding in the low 32 bits, the byte offset in the high 32. For example 0x0000000800000002 gives
// binding 2 and offset 8. All ones stands for no counter and gives a default one.
ComputeBufferCounter ComputeBufferCounter::FromDeviceValue(uint64_t value)
{
    ComputeBufferCounter counter;
    if (value == ~uint64_t(0))
        return counter;
    counter.binding = int32_t(uint32_t(value & 0xFFFFFFFFu));
    counter.offset = int32_t(uint32_t(value >> 32));
    return counter;
}

// The inverse of FromDeviceValue. Both halves pass through uint32_t first: widening a negative
// int32_t directly would fill the high half with ones and spoil the offset.
uint64_t ComputeBufferCounter::ToDeviceValue() const
{
    if (!IsValid())
        return ~uint64_t(0);
    return uint64_t(uint32_t(binding)) | (uint64_t(uint32_t(offset)) << 32);
}

// Gives the shared counter buffer and the constant buffers still in the map back through Release.
// Programs are not tracked here; their owners free them with DestroyProgram.
ComputeGLES::~ComputeGLES()
{
    if (m_CounterBuffer != nullptr)
        m_CounterBuffer->Release();
    m_CounterBuffer = nullptr;
    for (auto& entry : m_ConstantBuffers)
        entry.second->Release();
    m_ConstantBuffers.clear();
}

// Both sides must agree: the engine's shader mask has to carry the compute bit and the device caps
// have to report compute shaders.
bool ComputeGLES::Supported() const
{
    return (m_Device.GetGlesCaps().engine.shaderCapsMask & kShaderCapsCompute) != 0 && m_Device.GetCaps().hasComputeShaders;
}

// ---- barriers ----------------------------------------------------------------------------------

uint32_t ComputeGLES::BarrierBit(int type)
{
    // An out-of-range type gives 0, which changes nothing when it is OR-ed into a barrier mask.
    return type >= 0 && type < gl::kMemoryBarrierTypeCount ? gl::GetMemoryBarrierBits(gl::MemoryBarrierType(type)) : 0u;
}

// For GL commands issued right here, such as copies and mappings, which cannot wait for the next
// dispatch. Example: at m_CurrentTime 5 a shader write is stamped 6 and this type's last barrier
// is 3; 3 is below 6, so the barrier is issued and both the clock and the barrier time become 6. A
// second call with stamp 6 returns at once. type is used as an index unchecked, so it must be in
// range.
void ComputeGLES::MemoryBarrierImmediate(uint64_t time, int type)
{
    if (m_BarrierTimes[type] >= time)
        return;
    m_Device.GetApi().glMemoryBarrier(gl::GetMemoryBarrierBits(gl::MemoryBarrierType(type)));
    ++m_BarrierCalls;
    // Writes are stamped with the time after the current one, so a barrier
    // covers them only when it carries that stamp too.
    m_BarrierTimes[type] = ++m_CurrentTime;
    // This type is now dealt with, so its bit must not make DoMemoryBarriers issue it again.
    m_PendingBarriers &= ~gl::GetMemoryBarrierBits(gl::MemoryBarrierType(type));
}

// Joins the reads collected by MarkRead into a single glMemoryBarrier call. It has to run after
// the resources are set and directly before the command that consumes them.
void ComputeGLES::DoMemoryBarriers()
{
    if (m_PendingBarriers == 0)
        return;
    // Only the bits that concern the coming command are issued. The others stay in
    // m_PendingBarriers for a later command whose mask includes them.
    const uint32_t issue = m_PendingBarriers & m_BarrierMask;
    if (issue != 0)
    {
        m_Device.GetApi().glMemoryBarrier(issue);
        ++m_BarrierCalls;
        for (int type = 0; type < gl::kMemoryBarrierTypeCount; ++type)
            if ((issue & gl::GetMemoryBarrierBits(gl::MemoryBarrierType(type))) != 0)
                m_BarrierTimes[type] = m_CurrentTime + 1;
        m_PendingBarriers &= ~issue;
    }
    ++m_CurrentTime;
    m_BarrierMask = kDrawBarrierMask;
}

// Records a need and issues nothing, so many resources can be marked at the cost of one GL call
// later. A write stamped no later than this type's last barrier adds no bit: stamp 6 against
// barrier time 6 does nothing, 7 against 6 sets the bit.
void ComputeGLES::MarkRead(int type, uint64_t lastWrite)
{
    if (lastWrite > m_BarrierTimes[type])
        m_PendingBarriers |= gl::GetMemoryBarrierBits(gl::MemoryBarrierType(type));
}

// ---- programs ------------------------------------------------------------------------------------

ComputeProgramHandle ComputeGLES::CreateProgram(const uint8_t* source, size_t size, const char* kernelName)
{
    if (!Supported() || source == nullptr || size == 0)
        return ComputeProgramHandle();
    ApiGLES& api = m_Device.GetApi();
    // The stored code is GLSL text, not necessarily terminated.
    core::string text(reinterpret_cast<const char*>(source), size, kMemTempAlloc);
    uint32_t shader = api.CreateShader(gl::kComputeShaderStage, text.c_str());
    if (!api.CheckShader(shader))
        return ComputeProgramHandle();
    uint32_t program = api.CreateComputeProgram(shader);
    // The linked program keeps its own code, so the shader object is no longer needed, whether the
    // link worked or not.
    api.DeleteShader(shader);
    if (!api.CheckProgram(program))
    {
        ErrorStringMsg("ERROR: Unable to link compute shader: %s", kernelName != nullptr ? kernelName : "");
        return ComputeProgramHandle();
    }
    ProgramRecord* record = ZELTO_NEW(ProgramRecord, kMemGfxDevice);
    record->name = program;
    ComputeProgramHandle handle;
    handle.object = reinterpret_cast<uintptr_t>(record);
    return handle;
}

// Frees the GL program and the record, then resets the caller's handle. Other copies of the handle
// would still point at the freed record, so only one may be kept in use.
void ComputeGLES::DestroyProgram(ComputeProgramHandle& program)
{
    if (!program.IsValid())
        return;
    ProgramRecord* record = reinterpret_cast<ProgramRecord*>(program.object);
    m_Device.GetApi().DeleteProgram(record->name);
    ZELTO_DELETE(record, kMemGfxDevice);
    program = ComputeProgramHandle();
}

// Returns 0 for an invalid handle, which callers use as their test for nothing to do. The handle
// is otherwise followed as a pointer, so it must come from CreateProgram and not be destroyed yet.
uint32_t ComputeGLES::GetProgramName(ComputeProgramHandle program)
{
    return program.IsValid() ? reinterpret_cast<const ProgramRecord*>(program.object)->name : 0;
}

// Fills the kernel's description from the linked program, in two ways. Without preserve the lists
// are rebuilt from what GL reports. With preserve they are kept and only matched by name: textures
// the program does not use are removed, while unmatched buffers stay as they are. The kernel's cbs
// are rebuilt either way, and uniforms are appended to the caller's array, never cleared.
void ComputeGLES::ResolveResources(ComputeProgramHandle program, ComputeShaderKernel& kernel, dynamic_array<ComputeShaderCB>& constantBuffers,
                                   dynamic_array<ComputeShaderParam>& uniforms, bool preserve)
{
    if (!program.IsValid())
        return;
    if (!preserve)
    {
        kernel.textures.clear();
        kernel.builtinSamplers.clear();
        kernel.inBuffers.clear();
        kernel.outBuffers.clear();
    }
    kernel.cbs.clear();

    ApiGLES& api = m_Device.GetApi();
    const uint32_t name = GetProgramName(program);
    gles::UseGLSLProgram(api, name, false, 0, 0);
    GpuProgramParameters params(kMemTempAlloc);
    gles::FillParamsBaseGLES(api, name, params, nullptr, nullptr, 0);
    GLint groupSize[3] = {0, 0, 0};
    api.glGetProgramiv(name, GL_COMPUTE_WORK_GROUP_SIZE, groupSize);
    // The sizes start at 0 and are clamped, so a query that writes nothing, or a negative value,
    // gives 0 and not a huge unsigned number.
    for (int i = 0; i < 3; ++i)
        kernel.threadGroupSize[i] = uint32_t(std::max(groupSize[i], 0));
    kernel.threadGroupSizeCount = 3;

    // For uniforms outside a constant buffer, the index kept in offset is what SetUniform later
    // passes to GL as the uniform's location.
    auto toParam = [](const GpuProgramParameters::ValueParameter& v) {
        ComputeShaderParam p;
        p.name = ZezadoDad::FastPropertyName(v.name);
        p.offset = v.index;
        p.arraySize = v.arraySize;
        p.type = v.type;
        p.rowCount = v.rows;
        p.colCount = v.columns;
        return p;
    };
    for (const GpuProgramParameters::ValueParameter& v : params.GetValueParams())
        uniforms.push_back(toParam(v));

    // constantBuffers may already hold entries, for instance from another kernel, so a buffer is
    // looked up by name before one is added. The size is taken from the latest program, but the
    // parameter list is filled only while it is empty, so a second pass does not double it.
    for (const GpuProgramParameters::ConstantBuffer& cb : params.GetConstantBuffers())
    {
        const ZezadoDad::FastPropertyName cbName(cb.name);
        ComputeShaderCB* target = nullptr;
        for (ComputeShaderCB& existing : constantBuffers)
            if (existing.name == cbName)
                target = &existing;
        if (target == nullptr)
        {
            // Growing the array may move its elements, so the pointer is taken from the new
            // element and used only within this pass.
            target = &constantBuffers.emplace_back();
            target->name = cbName;
        }
        target->byteSize = cb.size;
        if (target->params.empty())
            for (const GpuProgramParameters::ValueParameter& v : cb.valueParams)
                target->params.push_back(toParam(v));
        kernel.cbs.push_back(MakeResource(cbName, cb.bindIndex));
    }

    if (!preserve)
    {
        // textures and builtinSamplers are filled in step: entry i of one belongs to entry i of
        // the other, and the preserve branch relies on that.
        for (const GpuProgramParameters::TextureParameter& t : params.GetTextureParams())
        {
            ComputeShaderResource r = MakeResource(ZezadoDad::FastPropertyName(t.name), t.index);
            r.texDimension = -1;
            kernel.textures.push_back(r);
            kernel.builtinSamplers.push_back(ComputeShaderBuiltinSampler{0, -1});
        }
    }
    else
    {
        // Walks from the end so that an erase moves only entries already visited. Going forward,
        // removing entry 2 would put entry 3 in its place and the loop would skip it.
        for (size_t i = kernel.textures.size(); i-- > 0;)
        {
            const GpuProgramParameters::TextureParameter* found = nullptr;
            for (const GpuProgramParameters::TextureParameter& t : params.GetTextureParams())
                if (t.name == kernel.textures[i].name.index)
                    found = &t;
            if (found != nullptr)
            {
                kernel.textures[i].bindPoint = found->index & 0xFFFF;
                if (i < kernel.builtinSamplers.size())
                    kernel.builtinSamplers[i].bindPoint = found->index & 0xFFFF;
            }
            else
            {
                // The sampler at the same index has to go too, or every later texture would be
                // paired with its neighbour's sampler.
                kernel.textures.erase(kernel.textures.begin() + i);
                if (i < kernel.builtinSamplers.size())
                    kernel.builtinSamplers.erase(kernel.builtinSamplers.begin() + i);
            }
        }
    }

    // Storage blocks, images and atomic counters are not part of the shared
    // reflection: asked here by program interface.
    char text[256];
    // A counter named "<block>_counter" belongs to the storage block <block>.
    struct CounterCandidate
    {
        ZezadoDad::FastPropertyName block;
        ComputeBufferCounter counter;
    };
    // Collected before the storage blocks are visited, because each block looks up its counter
    // here by name.
    dynamic_array<CounterCandidate> counters(kMemTempAlloc);
    static const char kCounterSuffix[] = "_counter";
    const size_t suffixLength = sizeof(kCounterSuffix) - 1;
    GLint uniformTotal = 0;
    api.glGetProgramInterfaceiv(name, GL_UNIFORM, GL_ACTIVE_RESOURCES, &uniformTotal);
    for (GLint i = 0; i < uniformTotal; ++i)
    {
        const GLenum properties[3] = {GL_TYPE, GL_ATOMIC_COUNTER_BUFFER_INDEX, GL_OFFSET};
        GLint values[3] = {0, -1, -1};
        api.glGetProgramResourceiv(name, GL_UNIFORM, GLuint(i), 3, properties, 3, nullptr, values);
        // values follows the order of properties: type, index of the atomic counter buffer, byte
        // offset. A negative index means that no atomic counter buffer backs the uniform.
        if (GLenum(values[0]) != GL_UNSIGNED_INT_ATOMIC_COUNTER || values[1] < 0)
            continue;
        GLsizei length = 0;
        api.glGetProgramResourceName(name, GL_UNIFORM, GLuint(i), sizeof(text), &length, text);
        // The clamp keeps the terminator inside the 256-byte array whatever length the driver
        // reports: the largest index written is 255.
        length = std::clamp<GLsizei>(length, 0, GLsizei(sizeof(text) - 1));
        text[length] = '\0';
        // The suffix is 8 characters long. "Particles_counter" has 17, so the cut falls at 9 and
        // leaves "Particles". A name that is just "_counter" would leave an empty block name and
        // is skipped.
        if (size_t(length) <= suffixLength || std::strcmp(text + length - suffixLength, kCounterSuffix) != 0)
            continue;
        text[length - suffixLength] = '\0';
        // values[1] is an index into the program's list of atomic counter buffers, not a binding
        // point; a second query turns it into the binding the shader uses.
        const GLenum bindingProperty = GL_BUFFER_BINDING;
        GLint binding = -1;
        api.glGetProgramResourceiv(name, GL_ATOMIC_COUNTER_BUFFER, GLuint(values[1]), 1, &bindingProperty, 1, nullptr, &binding);
        CounterCandidate candidate;
        candidate.block = ZezadoDad::FastPropertyName(text);
        if (binding >= 0)
        {
            candidate.counter.binding = binding;
            candidate.counter.offset = values[2];
        }
        counters.push_back(candidate);
    }
    // Gives the packed counter of a storage block, or all ones when no counter was named after it.
    auto counterOf = [&counters](ZezadoDad::FastPropertyName block) {
        for (const CounterCandidate& c : counters)
            if (c.block == block)
                return c.counter.ToDeviceValue();
        return ~uint64_t(0);
    };
    GLint blocks = 0;
    api.glGetProgramInterfaceiv(name, GL_SHADER_STORAGE_BLOCK, GL_ACTIVE_RESOURCES, &blocks);
    for (GLint i = 0; i < blocks; ++i)
    {
        GLsizei length = 0;
        api.glGetProgramResourceName(name, GL_SHADER_STORAGE_BLOCK, GLuint(i), sizeof(text), &length, text);
        text[std::clamp<GLsizei>(length, 0, GLsizei(sizeof(text) - 1))] = '\0';
        const GLenum property = GL_BUFFER_BINDING;
        GLint binding = -1;
        api.glGetProgramResourceiv(name, GL_SHADER_STORAGE_BLOCK, GLuint(i), 1, &property, 1, nullptr, &binding);
        const ZezadoDad::FastPropertyName blockName(text);
        const uint64_t counter = counterOf(blockName);
        // When preserving, inBuffers is searched before outBuffers, so a name found in both is
        // updated only in inBuffers.
        if (!preserve)
        {
            ComputeShaderResource r = MakeResource(blockName, binding);
            r.deviceValue = counter;
            kernel.inBuffers.push_back(r);
        }
        else if (ComputeShaderResource* r = FindByName(kernel.inBuffers, blockName))
            r->bindPoint = binding, r->deviceValue = counter;
        else if (ComputeShaderResource* o = FindByName(kernel.outBuffers, blockName))
            o->bindPoint = binding, o->deviceValue = counter;
    }
    GLint uniformCount = 0;
    api.glGetProgramInterfaceiv(name, GL_UNIFORM, GL_ACTIVE_RESOURCES, &uniformCount);
    for (GLint i = 0; i < uniformCount; ++i)
    {
        const GLenum properties[2] = {GL_TYPE, GL_LOCATION};
        GLint values[2] = {0, -1};
        api.glGetProgramResourceiv(name, GL_UNIFORM, GLuint(i), 2, properties, 2, nullptr, values);
        // The location is needed below to read the uniform's value, which for an image is the
        // image unit it is assigned to.
        if (!IsImageType(GLenum(values[0])) || values[1] < 0)
            continue;
        GLsizei length = 0;
        api.glGetProgramResourceName(name, GL_UNIFORM, GLuint(i), sizeof(text), &length, text);
        text[std::clamp<GLsizei>(length, 0, GLsizei(sizeof(text) - 1))] = '\0';
        GLint unit = 0;
        api.glGetUniformiv(name, values[1], &unit);
        const ZezadoDad::FastPropertyName imageName(text);
        // Access is not reflected: images are bound for reading and writing.
        const uint32_t word = (uint32_t(unit) & kBindingIndexMask) | kImageReadBit | kImageWriteBit;
        // A new entry gets both access bits. An existing one keeps the access bits it came with
        // and only has its unit replaced, so access known beforehand is not widened to read and
        // write.
        if (!preserve)
            kernel.outBuffers.push_back(MakeResource(imageName, int32_t(word)));
        else if (ComputeShaderResource* o = FindByName(kernel.outBuffers, imageName))
        {
            o->bindPoint = int32_t((uint32_t(o->bindPoint) & (kImageReadBit | kImageWriteBit)) | (uint32_t(unit) & kBindingIndexMask));
            o->deviceValue = ~uint64_t(0);
        }
    }
}

// Writes one uniform with the glProgramUniform calls, which name the program and so work whichever
// program is bound. Sizes are counted in 4-byte elements: a 4x4 matrix array of 3 expects 4 * 4 *
// 3 = 48 elements, or 192 bytes. Too little data sets nothing and reports an error; too much is
// reported, and only the expected part is used.
void ComputeGLES::SetUniform(ComputeProgramHandle program, const ComputeShaderParam& uniform, size_t size, const void* data)
{
    const uint32_t name = GetProgramName(program);
    if (name == 0 || data == nullptr)
        return;
    const int rows = uniform.rowCount, columns = uniform.colCount;
    // A uniform that is not an array may carry size 0, yet GL needs a count of at least 1.
    const int arraySize = std::max(uniform.arraySize, 1);
    if (rows < 1 || rows > 4 || columns < 1 || columns > 4)
        return;
    const int64_t expected = int64_t(rows) * columns * arraySize;
    const int64_t supplied = int64_t(size / 4);
    if (supplied < expected)
    {
        ErrorStringMsg("ComputeShader: Trying to set uniform with %i elements whereas %i were expected. Could not set uniform.", int(supplied), int(expected));
        return;
    }
    if (supplied > expected)
        WarningStringMsg("ComputeShader: Trying to set uniform with %i elements whereas only %i were expected. The excess data is being discarded.",
                         int(supplied), int(expected));
    ApiGLES& api = m_Device.GetApi();
    const GLint location = uniform.offset;
    const GLsizei count = arraySize;
    const GLfloat* f = static_cast<const GLfloat*>(data);
    if (uniform.type == kShaderParamInt || uniform.type == 4)
    {
        const GLint* v = static_cast<const GLint*>(data);
        switch (rows)
        {
        case 1: api.glProgramUniform1iv(name, location, count, v); break;
        case 2: api.glProgramUniform2iv(name, location, count, v); break;
        case 3: api.glProgramUniform3iv(name, location, count, v); break;
        default: api.glProgramUniform4iv(name, location, count, v); break;
        }
        return;
    }
    if (uniform.type == kShaderParamUInt)
    {
        const GLuint* v = static_cast<const GLuint*>(data);
        switch (rows)
        {
        case 1: api.glProgramUniform1uiv(name, location, count, v); break;
        case 2: api.glProgramUniform2uiv(name, location, count, v); break;
        case 3: api.glProgramUniform3uiv(name, location, count, v); break;
        default: api.glProgramUniform4uiv(name, location, count, v); break;
        }
        return;
    }
    // Floats: one column is a vector of `rows` components; several columns
    // a matrix of columns x rows.
    switch (columns * 10 + rows)
    {
    case 11: api.glProgramUniform1fv(name, location, count, f); break;
    case 12: api.glProgramUniform2fv(name, location, count, f); break;
    case 13: api.glProgramUniform3fv(name, location, count, f); break;
    case 14: api.glProgramUniform4fv(name, location, count, f); break;
    case 22: api.glProgramUniformMatrix2fv(name, location, count, GL_FALSE, f); break;
    case 23: api.glProgramUniformMatrix2x3fv(name, location, count, GL_FALSE, f); break;
    case 24: api.glProgramUniformMatrix2x4fv(name, location, count, GL_FALSE, f); break;
    case 32: api.glProgramUniformMatrix3x2fv(name, location, count, GL_FALSE, f); break;
    case 33: api.glProgramUniformMatrix3fv(name, location, count, GL_FALSE, f); break;
    case 34: api.glProgramUniformMatrix3x4fv(name, location, count, GL_FALSE, f); break;
    case 42: api.glProgramUniformMatrix4x2fv(name, location, count, GL_FALSE, f); break;
    case 43: api.glProgramUniformMatrix4x3fv(name, location, count, GL_FALSE, f); break;
    case 44: api.glProgramUniformMatrix4fv(name, location, count, GL_FALSE, f); break;
    default: break; // one row, several columns: no such uniform
    }
}

// ---- constant buffers ------------------------------------------------------------------------------

void ComputeGLES::CreateConstantBuffers(unsigned int count, const unsigned int* sizes, ConstantBufferHandle* outHandles)
{
    // Each handle is made invalid first, so without compute support the caller still gets count
    // defined handles. An ID then serves as the key in m_ConstantBuffers and is all the handle
    // carries.
    for (unsigned int i = 0; i < count; ++i)
    {
        outHandles[i] = ConstantBufferHandle();
        if (!Supported())
            continue;
        const ComputeBufferID id = m_Device.CreateComputeBufferID();
        // At least 16 bytes are acquired, so a size of 0 or 4 still gives a usable buffer; 64
        // stays 64.
        DataBufferGLES* buffer = GetBufferManagerGLES()->AcquireBuffer(std::max<size_t>(sizes[i], 16), DataBufferGLES::kConstantDynamic, false);
        m_ConstantBuffers[id] = buffer;
        outHandles[i].object = id;
    }
}

// Handles that are empty or not in the map are skipped unchanged. A destroyed handle is reset, so
// passing the same array again is harmless.
void ComputeGLES::DestroyConstantBuffers(unsigned int count, ConstantBufferHandle* handles)
{
    for (unsigned int i = 0; i < count; ++i)
    {
        auto it = m_ConstantBuffers.find(ComputeBufferID(handles[i].object));
        if (handles[i].object == 0 || it == m_ConstantBuffers.end())
            continue;
        it->second->Release();
        m_ConstantBuffers.erase(it);
        handles[i] = ConstantBufferHandle();
    }
}

// Uploads the dirty constant buffers and binds every buffer that has a bind point. data is one
// block shared by all of them: buffer i takes sizes[i] bytes from offsets[i].
void ComputeGLES::UpdateConstantBuffers(unsigned int count, ConstantBufferHandle* handles, unsigned int dirtyMask, size_t dataSize, const uint8_t* data,
                                        const unsigned int* sizes, const unsigned int* offsets, const int* bindPoints)
{
    ApiGLES& api = m_Device.GetApi();
    // The dirty mask has 32 bits, and shifting by 32 or more would be undefined, so the loop ends
    // there.
    for (unsigned int i = 0; i < count && i < 32; ++i)
    {
        const uint32_t bind = uint32_t(bindPoints[i]);
        // Has to come before the bit test below: -1 has every bit set and would pass for a buffer
        // bound from a property.
        if (bindPoints[i] == -1)
            continue;
        if ((bind & kComputeBindPointTextureBit) != 0)
        {
            // A buffer bound from a property: its range at the binding.
            const BufferGLES* buffer = m_Device.GetBufferMaps().FindDirectUniformBuffer(ComputeBufferID(handles[i].object));
            // A direct uniform buffer takes precedence and a compute buffer with the same ID is
            // the fallback. When neither is found, the binding point keeps what it had.
            if (buffer == nullptr)
                buffer = m_Device.GetBufferMaps().FindComputeBuffer(ComputeBufferID(handles[i].object));
            if (buffer != nullptr && buffer->GetDataBuffer() != nullptr)
                api.BindUniformBuffer(int32_t(bind & ~kComputeBindPointTextureBit), buffer->GetDataBuffer()->GetBuffer(), intptr_t(offsets[i]),
                                      intptr_t(sizes[i]));
            continue;
        }
        auto it = m_ConstantBuffers.find(ComputeBufferID(handles[i].object));
        if (it == m_ConstantBuffers.end())
            continue;
        // Example: offset 256 and size 64 end at 320, so with a dataSize of 300 the upload is
        // skipped. The buffer is still bound below with its former contents, as a clean one is.
        if ((dirtyMask & (1u << i)) != 0 && size_t(offsets[i]) + sizes[i] <= dataSize)
        {
            // Writing into a buffer the GPU may still be reading could make the CPU wait. A fresh
            // buffer of the same size takes its place in the map instead; the ID stays the same,
            // so the caller's handles remain valid.
            if (BufferUpdateCausesStallGLES(it->second))
            {
                DataBufferGLES* fresh = GetBufferManagerGLES()->AcquireBuffer(it->second->GetSize(), DataBufferGLES::kConstantDynamic, false);
                it->second->Release();
                it->second = fresh;
            }
            it->second->Upload(0, std::min<size_t>(sizes[i], it->second->GetSize()), data + offsets[i]);
            it->second->RecordUpdate();
        }
        api.BindUniformBuffer(int32_t(bind), it->second->GetBuffer());
        it->second->RecordRender();
    }
}

// ---- resources and dispatch --------------------------------------------------------------------------

void ComputeGLES::UpdateResources(const ComputeShaderResources& r)
{
    TexturesGLES& textures = m_Device.GetTextures();
    for (int i = 0; i < r.textureCount; ++i)
    {
        // A texture the device does not know is skipped, and its unit keeps whatever was bound
        // there.
        if (textures.Find(r.textureIDs[i]) == nullptr)
            continue;
        textures.Bind(r.textureBindPoints[i], r.textureIDs[i]);
        MarkRead(gl::kBarrierTextureFetch, GetTextureLastWrite(r.textureIDs[i]));
    }
    // The arrays of counter values are optional; a null one means that no buffer in that list has
    // a counter.
    auto counterAt = [](const uint64_t* values, int i) {
        return values != nullptr ? ComputeBufferCounter::FromDeviceValue(values[i]) : ComputeBufferCounter();
    };
    // Reflection puts storage blocks in this list without asking how the shader accesses them, so
    // the inputs are stamped as written too. Otherwise a later read of a block the shader did
    // write could go without a barrier.
    for (int i = 0; i < r.inBufferCount; ++i)
        SetComputeBuffer(r.inBufferIDs[i], uint32_t(r.inBufferBindPoints[i]), counterAt(r.inBufferDeviceValues, i), true, true);
    for (int i = 0; i < r.outputCount; ++i)
    {
        // One output list carries both kinds: the texture bit in the bind point tells an image
        // from a storage buffer, and it is removed before the rest is read as unit and access
        // bits.
        if ((r.outputBindPoints[i] & kComputeBindPointTextureBit) != 0)
            SetImageTexture(r.outputTextureIDs[i], r.outputBindPoints[i] & ~kComputeBindPointTextureBit, r.outputMipLevels[i]);
        else
            SetComputeBuffer(r.outputBufferIDs[i], r.outputBindPoints[i], counterAt(r.outputDeviceValues, i), true, true);
    }
}

// Binds a texture to an image unit. unitWord holds the unit in its low bits and the access bits
// above, as ResolveResources builds it. An unknown texture, or a device without compute, leaves
// the unit as it was.
void ComputeGLES::SetImageTexture(TextureID texture, uint32_t unitWord, int mip)
{
    const TexturesGLES::Texture* record = texture.m_ID != 0 ? m_Device.GetTextures().Find(texture) : nullptr;
    if (record == nullptr || !Supported())
        return;
    ApiGLES& api = m_Device.GetApi();
    TextureState& state = m_TextureStates[texture.m_ID];
    uint32_t name = record->name;
    uint32_t format = api.GetTranslate().GetFormatDesc(record->format).internalFormat;
    if (format == GL_SRGB8 || format == GL_SRGB8_ALPHA8)
    {
        // sRGB storage is not image-writable: a linear view of it is.
        const uint32_t viewFormat = format == GL_SRGB8 ? GL_RGB8 : GL_RGBA8;
        if (state.view == 0)
        {
            // Without texture views there is no linear alias to bind, so the method returns before
            // the texture is stamped as written.
            if (!m_Device.GetGlesCaps().hasTextureView)
                return;
            api.glGenTextures(1, &state.view);
            api.glTextureView(state.view, record->target, record->name, viewFormat, GLuint(std::max(mip, 0)), 1, 0,
                              GLuint(std::max(record->depth, 1)));
        }
        name = state.view;
        format = viewFormat;
    }
    // The mark has to use the previous write's stamp, so it comes before the new one is stored.
    // The stamp is set whatever the access bits say.
    MarkRead(gl::kBarrierShaderImageAccess, state.lastWrite);
    state.lastWrite = m_CurrentTime + 1;
    const bool read = (unitWord & kImageReadBit) != 0, write = (unitWord & kImageWriteBit) != 0;
    // With neither bit set the image is bound write-only.
    const GLenum access = read && write ? GL_READ_WRITE : (read ? GL_READ_ONLY : GL_WRITE_ONLY);
    // These kinds are bound with all their layers or faces, so the shader can address each of
    // them; the layer argument of 0 then has no effect.
    const bool layered = record->dimension == kTexDim3D || record->dimension == kTexDim2DArray || record->dimension == kTexDimCUBE ||
                         record->dimension == kTexDimCubeArray;
    api.glBindImageTexture(unitWord & kBindingIndexMask, name, std::max(mip, 0), layered ? GL_TRUE : GL_FALSE, 0, access, format);
}

// Binds a buffer as shader storage and keeps its read and write history. The binding's low 16 bits
// give the binding point. An ID of 0, or a buffer without storage, is ignored, and its counter is
// then not bound either.
void ComputeGLES::SetComputeBuffer(ComputeBufferID id, uint32_t binding, ComputeBufferCounter counter, bool recordRender, bool written)
{
    BufferGLES* buffer = id != 0 ? m_Device.GetBufferMaps().FindComputeBuffer(id) : nullptr;
    if (buffer == nullptr || buffer->GetDataBuffer() == nullptr)
        return;
    DataBufferGLES* data = buffer->GetDataBuffer();
    if (binding != kNoBinding)
        m_Device.GetApi().BindShaderStorageBuffer(int32_t(binding & 0xFFFF), data->GetBuffer());
    if (recordRender)
        data->RecordRender();
    BufferRecord& record = m_BufferRecords[id];
    // The reads are checked against the earlier write before the new stamp replaces it. Stamping
    // first would make the buffer seem to depend on the dispatch that is still to come.
    MarkRead(gl::kBarrierShaderStorage, record.lastWrite);
    if ((buffer->GetDesc().target & 0x100u) != 0) // indirect arguments
        MarkRead(gl::kBarrierCommand, record.lastWrite);
    if (written)
    {
        record.lastWrite = m_CurrentTime + 1;
        data->RecordUpdate();
    }
    if (counter.IsValid())
        BindCounter(id, *buffer, record, counter);
}

// The two types are tested apart, so one may be issued while the other is already covered: with
// stamp 9, an atomic counter barrier at 9 and a buffer update barrier at 4, only the second call
// reaches GL.
void ComputeGLES::CounterBarrier(uint64_t lastCounterCopy)
{
    // The shared buffer is read both by atomic counters and by buffer
    // copies: a shader's counter writes must be visible to both.
    MemoryBarrierImmediate(lastCounterCopy, gl::kBarrierAtomicCounter);
    MemoryBarrierImmediate(lastCounterCopy, gl::kBarrierBufferUpdate);
}

// The record and the slot table must name each other, because a slot can pass to another buffer. A
// true result also means m_CounterBuffer exists, which callers rely on when they read or write the
// slot.
bool ComputeGLES::CounterInSlot(ComputeBufferID id, const BufferRecord& record) const
{
    return m_CounterBuffer != nullptr && record.counterSlot >= 0 && record.counterSlot < kCounterSlots && m_CounterSlots[record.counterSlot] == id;
}

// Makes the buffer's counter available to the shader. The current value is in the shared buffer
// while the counter holds a slot, and in the buffer's own counter buffer otherwise, so each change
// of slot needs a copy. A buffer without a counter buffer binds none.
void ComputeGLES::BindCounter(ComputeBufferID id, BufferGLES& buffer, BufferRecord& record, ComputeBufferCounter counter)
{
    DataBufferGLES* own = buffer.GetCounterBuffer();
    if (own == nullptr)
        return; // nothing holds the value between bindings
    // Counters are 4 bytes wide and have to be aligned: offset 12 is slot 3, while offset 6 falls
    // between two slots and is refused.
    if ((counter.offset & 3) != 0 || counter.offset / 4 >= kCounterSlots)
    {
        ErrorStringMsg("Atomic counter offset %d is outside the shared counter buffer", int(counter.offset));
        return;
    }
    if (m_CounterBuffer == nullptr)
        m_CounterBuffer = GetBufferManagerGLES()->AcquireBuffer(kCounterSlots * 4, DataBufferGLES::kOther, true);
    if (m_CounterBuffer == nullptr)
        return;
    ApiGLES& api = m_Device.GetApi();
    const uint32_t shared = m_CounterBuffer->GetBuffer();
    record.counterBinding = counter.binding;
    record.counterOffset = counter.offset;
    const int slot = counter.offset / 4;
    const intptr_t slotOffset = intptr_t(slot) * 4;

    const ComputeBufferID holder = m_CounterSlots[slot];
    if (holder != 0 && holder != id)
    {
        // The slot's owner takes its value back before the slot changes hands.
        BufferRecord& other = m_BufferRecords[holder];
        CounterBarrier(other.lastCounterCopy);
        BufferGLES* otherBuffer = m_Device.GetBufferMaps().FindComputeBuffer(holder);
        // If the former owner no longer exists, its value is dropped and the slot is simply freed.
        if (otherBuffer != nullptr && otherBuffer->GetCounterBuffer() != nullptr)
            api.CopyBufferSubData(shared, otherBuffer->GetCounterBuffer()->GetBuffer(), slotOffset, 0, 4);
        other.counterSlot = -1;
        m_CounterSlots[slot] = 0;
    }
    // There are three cases. If the counter already holds this slot, no copy is made and only a
    // barrier is marked for the next dispatch. If it holds another slot, the value is copied from
    // there, as its own buffer is out of date. Otherwise it comes from its own buffer.
    if (m_CounterSlots[slot] != id)
    {
        CounterBarrier(record.lastCounterCopy);
        if (CounterInSlot(id, record))
            api.CopyBufferSubData(shared, shared, intptr_t(record.counterSlot) * 4, slotOffset, 4);
        else
            api.CopyBufferSubData(own->GetBuffer(), shared, 0, slotOffset, 4);
    }
    else
        MarkRead(gl::kBarrierAtomicCounter, record.lastCounterCopy);
    // The shader's counter writes come after this binding: stamped like
    // other shader writes, with the time after the current one.
    record.lastCounterCopy = m_CurrentTime + 1;
    // Frees the former slot after a move: going from slot 2 to slot 5 clears entry 2. This must
    // follow the copy that reads the former slot, and come before counterSlot is overwritten.
    if (CounterInSlot(id, record) && record.counterSlot != slot)
        m_CounterSlots[record.counterSlot] = 0;
    m_CounterSlots[slot] = id;
    record.counterSlot = slot;
    // The whole shared buffer is bound from its start, so the offset compiled into the shader
    // addresses the slot directly. That is why the slot is always the offset divided by 4.
    api.BindAtomicCounterBuffer(counter.binding, shared);
}

// The program is put in use and the mask chosen first; the barriers then come last before the
// dispatch, so they cover the reads marked by UpdateResources.
void ComputeGLES::Dispatch(ComputeProgramHandle program, unsigned int x, unsigned int y, unsigned int z)
{
    const uint32_t name = GetProgramName(program);
    if (name == 0)
        return;
    gles::UseGLSLProgram(m_Device.GetApi(), name, false, 0, 0);
    m_BarrierMask = kDispatchBarrierMask;
    DoMemoryBarriers();
    m_Device.GetApi().Dispatch(x, y, z);
}

// Like Dispatch, but the GPU reads the group counts from a buffer. That read is marked as a
// command read, and the command bit is added to the mask so that the barrier is issued now and not
// left pending.
void ComputeGLES::DispatchIndirect(ComputeProgramHandle program, ComputeBufferID argsBuffer, unsigned int argsOffset)
{
    const uint32_t name = GetProgramName(program);
    BufferGLES* buffer = argsBuffer != 0 ? m_Device.GetBufferMaps().FindComputeBuffer(argsBuffer) : nullptr;
    if (name == 0 || buffer == nullptr || buffer->GetDataBuffer() == nullptr)
        return;
    gles::UseGLSLProgram(m_Device.GetApi(), name, false, 0, 0);
    MarkRead(gl::kBarrierCommand, GetBufferLastWrite(argsBuffer));
    m_BarrierMask = kDispatchBarrierMask | BarrierBit(gl::kBarrierCommand);
    DoMemoryBarriers();
    m_Device.GetApi().DispatchIndirect(buffer->GetDataBuffer()->GetBuffer(), intptr_t(argsOffset));
}

// ---- compute-buffer data ------------------------------------------------------------------------------

uint64_t ComputeGLES::GetBufferLastWrite(ComputeBufferID id) const
{
    auto it = m_BufferRecords.find(id);
    return it != m_BufferRecords.end() ? it->second.lastWrite : 0;
}

// Sets the value in the buffer's own counter buffer and, if the counter holds a slot, in the
// shared buffer too. The slot is what shaders and CopyBufferCount read, so writing only the first
// would leave the old count in effect.
void ComputeGLES::SetBufferCounterValue(ComputeBufferID id, uint32_t value)
{
    BufferGLES* buffer = id != 0 ? m_Device.GetBufferMaps().FindComputeBuffer(id) : nullptr;
    if (buffer == nullptr || buffer->GetCounterBuffer() == nullptr)
        return;
    auto it = m_BufferRecords.find(id);
    if (it != m_BufferRecords.end())
        CounterBarrier(it->second.lastCounterCopy); // a shader may still be counting
    buffer->GetCounterBuffer()->Upload(0, 4, &value);
    if (it != m_BufferRecords.end() && CounterInSlot(id, it->second))
        m_CounterBuffer->Upload(size_t(it->second.counterSlot) * 4, 4, &value);
}

// Copies the 4-byte count of one buffer into the data of another, on the GPU. It returns silently
// when either buffer lacks the parts needed, and reports an error when the count would not fit.
void ComputeGLES::CopyBufferCount(ComputeBufferID sourceID, ComputeBufferID destinationID, uint32_t offset)
{
    BufferMapsGLES& maps = m_Device.GetBufferMaps();
    BufferGLES* source = sourceID != 0 ? maps.FindComputeBuffer(sourceID) : nullptr;
    BufferGLES* destination = destinationID != 0 ? maps.FindComputeBuffer(destinationID) : nullptr;
    if (source == nullptr || destination == nullptr || source->GetComputeState() == nullptr || destination->GetComputeState() == nullptr ||
        source->GetCounterBuffer() == nullptr || destination->GetDataBuffer() == nullptr)
        return;
    // The sum is made in 64 bits: in 32 bits, offset 4294967294 plus 4 would wrap to 2 and pass.
    // For a 16-byte destination the last offset accepted is 12.
    if (uint64_t(offset) + 4 > destination->GetDesc().size)
    {
        ErrorStringMsg("CopyCount: offset %u leaves no room for the count in a buffer of %llu bytes", offset,
                       static_cast<unsigned long long>(destination->GetDesc().size));
        return;
    }
    // A source that was never bound gets a new record here. The reference stays good through the
    // calls below, as they look records up without adding any.
    const BufferRecord& sourceRecord = m_BufferRecords[sourceID];
    MemoryBarrierImmediate(sourceRecord.lastWrite, gl::kBarrierBufferUpdate);
    CounterBarrier(sourceRecord.lastCounterCopy);
    // Shader writes still under way in the destination have to land before the copy, or they could
    // overwrite the count afterwards.
    MemoryBarrierImmediate(GetBufferLastWrite(destinationID), gl::kBarrierBufferUpdate);
    ApiGLES& api = m_Device.GetApi();
    const uint32_t target = destination->GetDataBuffer()->GetBuffer();
    // While the counter holds a slot, the buffer's own counter buffer may be out of date, so the
    // slot is the source.
    if (CounterInSlot(sourceID, sourceRecord))
        api.CopyBufferSubData(m_CounterBuffer->GetBuffer(), target, intptr_t(sourceRecord.counterSlot) * 4, intptr_t(offset), 4);
    else
        api.CopyBufferSubData(source->GetCounterBuffer()->GetBuffer(), target, 0, intptr_t(offset), 4);
    destination->GetDataBuffer()->RecordUpdate();
}

// Copies the whole contents, so both buffers must have the same size. Two empty buffers are
// accepted and nothing is copied.
void ComputeGLES::CopyBuffer(GfxBuffer* gfxSource, GfxBuffer* gfxDestination)
{
    BufferGLES* source = static_cast<BufferGLES*>(gfxSource);
    BufferGLES* destination = static_cast<BufferGLES*>(gfxDestination);
    if (source == nullptr || destination == nullptr || source->GetDataBuffer() == nullptr || destination->GetDataBuffer() == nullptr)
        return;
    if (source->GetDesc().size != destination->GetDesc().size)
    {
        ErrorStringMsg("CopyBuffer: the source has %llu bytes and the destination %llu", static_cast<unsigned long long>(source->GetDesc().size),
                       static_cast<unsigned long long>(destination->GetDesc().size));
        return;
    }
    // The data buffers are compared as well as the objects, since the GL copy below works on the
    // storage and its ranges would overlap completely.
    if (source == destination || source->GetDataBuffer() == destination->GetDataBuffer())
    {
        ErrorString("CopyBuffer: the source and the destination are the same buffer");
        return;
    }
    if (source->GetDesc().size == 0)
        return;
    // Both sides need earlier shader writes finished: the source so that the copy reads them, the
    // destination so that they do not land on top of it.
    MemoryBarrierImmediate(GetBufferLastWrite(source->GetDesc().computeBufferID), gl::kBarrierBufferUpdate);
    MemoryBarrierImmediate(GetBufferLastWrite(destination->GetDesc().computeBufferID), gl::kBarrierBufferUpdate);
    m_Device.GetApi().CopyBufferSubData(source->GetDataBuffer()->GetBuffer(), destination->GetDataBuffer()->GetBuffer(), 0, 0,
                                        intptr_t(source->GetDesc().size));
    destination->GetDataBuffer()->RecordUpdate();
}

// Looks the texture up without adding an entry, so asking about a texture no shader has written
// leaves the table unchanged and gives 0.
uint64_t ComputeGLES::GetTextureLastWrite(TextureID id) const
{
    auto it = m_TextureStates.find(id.m_ID);
    return it != m_TextureStates.end() ? it->second.lastWrite : 0;
}

void ComputeGLES::SetBufferData(GfxBuffer* gfxBuffer, const void* data, size_t size, size_t offset)
{
    BufferGLES* buffer = static_cast<BufferGLES*>(gfxBuffer);
    if (buffer == nullptr || data == nullptr)
        return;
    const ComputeBufferID id = buffer->GetDesc().computeBufferID;
    // The subtraction cannot wrap, because offset is already known to be within the buffer,
    // whereas offset + size could. With 100 bytes and offset 90, 10 bytes are left, so a size of
    // 20 is refused.
    if (offset > buffer->GetDesc().size || size > buffer->GetDesc().size - offset)
    {
        ErrorStringMsg("SetComputeBufferData: %zu bytes at offset %zu do not fit a buffer of %llu bytes", size, offset,
                       static_cast<unsigned long long>(buffer->GetDesc().size));
        return;
    }
    // The ID must lead back to this very buffer; otherwise the write history found under it would
    // belong to another one, and no barrier is asked for.
    const bool compute = id != 0 && m_Device.GetBufferMaps().FindComputeBuffer(id) == buffer;
    if (compute)
        MemoryBarrierImmediate(GetBufferLastWrite(id), gl::kBarrierBufferUpdate);
    buffer->Update(data, size, offset);
    if (compute)
    {
        m_BufferRecords[id].lastWrite = m_CurrentTime;
        MarkRead(gl::kBarrierBufferUpdate, m_CurrentTime);
    }
}

// Reads buffer contents back to the CPU. Every failure returns without a message and leaves
// destination untouched, so the caller cannot tell from here that nothing was copied.
void ComputeGLES::GetBufferData(GfxBuffer* gfxBuffer, void* destination, size_t size, size_t offset)
{
    BufferGLES* buffer = static_cast<BufferGLES*>(gfxBuffer);
    if (buffer == nullptr || destination == nullptr || buffer->GetDataBuffer() == nullptr || size == 0)
        return;
    if (offset > buffer->GetDesc().size || size > buffer->GetDesc().size - offset)
        return;
    const ComputeBufferID id = buffer->GetDesc().computeBufferID;
    // The barrier has to come before the mapping, or the bytes read could miss what a shader
    // wrote.
    if (id != 0)
        MemoryBarrierImmediate(GetBufferLastWrite(id), gl::kBarrierBufferUpdate);
    DataBufferGLES* data = buffer->GetDataBuffer();
    const void* mapped = data->Map(offset, size, GL_MAP_READ_BIT);
    if (mapped == nullptr)
        return;
    // The copy must be finished before Unmap, after which the mapped pointer is no longer valid.
    std::memcpy(destination, mapped, size);
    data->Unmap();
}

// ---- random-write slots ------------------------------------------------------------------------------

void ComputeGLES::SetRandomWriteTargetTexture(int index, TextureID texture)
{
    if (index < 0 || index >= kRandomWriteSlots)
    {
        WarningStringMsg("Random write target index out of bounds");
        return;
    }
    // Tracks how far ClearRandomWriteTargets must go: setting slot 3 and then slot 1 leaves it at
    // 3.
    m_HighestRandomWrite = std::max(m_HighestRandomWrite, index);
    m_RandomWriteTextures[index] = texture;
    m_RandomWriteBuffers[index] = 0;
}

void ComputeGLES::SetRandomWriteTargetBuffer(int index, ComputeBufferID buffer)
{
    if (index < 0 || index >= kRandomWriteSlots)
    {
        WarningStringMsg("Random write target index out of bounds");
        return;
    }
    m_HighestRandomWrite = std::max(m_HighestRandomWrite, index);
    m_RandomWriteTextures[index] = TextureID();
    m_RandomWriteBuffers[index] = buffer;
}

// Empties the slots up to the highest one set and puts the mark back to -1, with which the loop
// does not run at all, so clearing twice costs nothing.
void ComputeGLES::ClearRandomWriteTargets()
{
    for (int i = 0; i <= m_HighestRandomWrite; ++i)
    {
        m_RandomWriteTextures[i] = TextureID();
        m_RandomWriteBuffers[i] = 0;
    }
    m_HighestRandomWrite = -1;
}
