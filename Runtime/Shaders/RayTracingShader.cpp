// Ray-tracing shaders: variants, runtime data, parameters and dispatch (see RayTracingShader.h).
#include "Runtime/Shaders/RayTracingShader.h"

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/GlobalParamValueLookup.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/SharedPassContext.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using ZezadoDad::FastPropertyName;

namespace
{
    const char* const kUnsupported = "The platform or configuration does not support Ray Tracing Shaders!";

    bool RayTracingSupported() { return GetGraphicsCaps().hasRayTracing && IsGfxDevice(); }

    // The size is the upper half of the header, read as signed: 0x0000004000000001 gives 64, and
    // an upper half of 0xFFFFFFFF gives -1, which CreateRuntimeData refuses.
    int64_t CBSize(const RayTracingShaderConstantBuffer& cb) { return int64_t(int32_t(uint32_t(cb.header >> 32))); }

    // A resource only another ray-generation shader uses.
    bool UsedByOtherOnly(const RayTracingShaderResource& r, int bit)
    {
        // An empty mask means the resource isn't tied to particular ray-generation shaders.
        if (r.rayGenerationMask == 0)
            return false;
        // Shifting a 64-bit value by 64 or more is undefined, so such a bit is answered before the
        // shift. With mask 5, bit 1 gives true and bit 2 gives false.
        return bit >= 64 || (r.rayGenerationMask & (uint64_t(1) << bit)) == 0;
    }
}

// Only the binding tables are prepared here; device objects come with CreateRuntimeData.
RayTracingShader::RayTracingShader(const char* name, int32_t instanceID) : m_Name(name != nullptr ? name : ""), m_InstanceID(instanceID)
{
    for (ScopeData& scope : m_Scopes)
        scope.Reset();
}

RayTracingShader::~RayTracingShader()
{
    DestroyRuntimeData();
}

// Resets the tables to their full capacity, not just the used part. Textures and buffers start at
// bind point -1, but outputs start at 0, because their bind point also carries the texture bit and
// -1 would have it set.
void RayTracingShader::ScopeData::Reset()
{
    textureCount = bufferCount = outputCount = 0;
    for (int i = 0; i < kMaxTextures; ++i)
    {
        textureIDs[i] = TextureID();
        textureDimensions[i] = kTexDim2D;
        textureBindPoints[i] = -1;
    }
    for (int i = 0; i < kMaxBuffers; ++i)
    {
        bufferIDs[i] = 0;
        bufferBindPoints[i] = -1;
    }
    for (int i = 0; i < kMaxOutputs; ++i)
    {
        outputBindPoints[i] = 0;
        outputBufferIDs[i] = 0;
        outputTextureIDs[i] = TextureID();
        outputDimensions[i] = kTexDim2D;
    }
    resources.clear();
}

// The result points into this scope's arrays and copies none of them, so it must not outlive the
// scope and shows later changes to the arrays.
RayTracingShaderFunctionResources RayTracingShader::ScopeData::Tables() const
{
    RayTracingShaderFunctionResources t;
    t.textureCount = textureCount;
    t.textureIDs = textureIDs;
    t.textureDimensions = textureDimensions;
    t.textureBindPoints = textureBindPoints;
    t.bufferCount = bufferCount;
    t.bufferIDs = bufferIDs;
    t.bufferBindPoints = bufferBindPoints;
    t.outputCount = outputCount;
    t.outputBindPoints = outputBindPoints;
    t.outputBufferIDs = outputBufferIDs;
    t.outputTextureIDs = outputTextureIDs;
    t.outputDimensions = outputDimensions;
    return t;
}

// Finds the variant for a renderer or appends an empty one. Appending can move the array, so a
// reference from an earlier call may no longer be valid afterwards.
RayTracingShaderVariant& RayTracingShader::GetCompatibleVariant(int renderer)
{
    // Without a device the placeholder value itself is searched for, and stored in a variant if
    // none has it.
    if (renderer == kRunningDeviceRenderer && IsGfxDevice())
        renderer = int(GetGfxDevice()->GetRenderer());
    for (RayTracingShaderVariant& variant : m_Variants)
        if (variant.renderer == renderer)
            return variant;
    RayTracingShaderVariant& added = m_Variants.emplace_back();
    added.renderer = renderer;
    return added;
}

void RayTracingShader::LogLimit(const char* what, size_t count, int limit) const
{
    DebugStringToFileFormatted(kError, __FILE__, __LINE__, m_InstanceID, "There are more %s (%d) than the maximum supported (%d) in RayTracingShader '%s'.",
                               what, int(count), limit, GetName());
}

// Builds the runtime state from the running variant's reflection data: it checks the constant
// buffers, fills the scope tables, lays out the CPU copy, creates the device buffers, records the
// parameters by name and creates the program last. Returning early leaves m_Program invalid, and
// DispatchRayTracingShader then gives up.
void RayTracingShader::CreateRuntimeData()
{
    DestroyRuntimeData();
    if (!RayTracingSupported())
        return;
    GfxDevice& device = *GetGfxDevice();
    RayTracingShaderVariant& chosen = GetCompatibleVariant(kRunningDeviceRenderer);
    // Kept as an index rather than a pointer because GetCompatibleVariant may grow the array.
    m_RunningVariant = int(&chosen - m_Variants.data());
    const RayTracingShaderReflectionData& data = chosen.data;
    if (!data.IsDispatchable())
        return;

    // More constant buffers than the tables hold, or a buffer of an
    // impossible size, would overflow the tables or the CPU copy.
    dynamic_array<const RayTracingShaderConstantBuffer*> cbs(kMemTempAlloc);
    // Local buffers must come first: further down, the first localCount entries are taken as local
    // and the rest as global. The position in this list is also the buffer's index, bind point and
    // dirty bit.
    for (int s = 0; s < kRayTracingScopeCount; ++s)
        for (const RayTracingShaderConstantBuffer& cb : data.resources[s].constantBuffers)
            cbs.push_back(&cb);
    bool refuse = cbs.size() > size_t(kMaxConstantBuffers);
    if (refuse)
        LogLimit("constant buffers", cbs.size(), kMaxConstantBuffers);
    for (size_t i = 0; i < cbs.size() && !refuse; ++i)
        if (CBSize(*cbs[i]) < 0 || CBSize(*cbs[i]) > kMaxConstantBufferBytes)
        {
            DebugStringToFileFormatted(kError, __FILE__, __LINE__, m_InstanceID, "Constant buffer %d of RayTracingShader '%s' has an invalid size (%d).",
                                       int(i), GetName(), int(CBSize(*cbs[i])));
            refuse = true;
        }
    if (refuse)
    {
        // Remembered separately so that CanUse fails quietly from now on; the reason has just been
        // logged.
        m_Refused = true;
        return;
    }

    for (int s = 0; s < kRayTracingScopeCount; ++s)
    {
        const RayTracingShaderResources& source = data.resources[s];
        ScopeData& scope = m_Scopes[s];
        // Unlike constant buffers, surplus textures, buffers and outputs don't refuse the shader.
        // They are logged and cut off at the table size, so those past the limit have no slot to
        // bind to.
        if (source.textures.size() > size_t(kMaxTextures))
            LogLimit("textures", source.textures.size(), kMaxTextures);
        if (source.buffers.size() > size_t(kMaxBuffers))
            LogLimit("buffers", source.buffers.size(), kMaxBuffers);
        if (source.outputs.size() > size_t(kMaxOutputs))
            LogLimit("random-write outputs", source.outputs.size(), kMaxOutputs);
        scope.textureCount = int(std::min(source.textures.size(), size_t(kMaxTextures)));
        for (int i = 0; i < scope.textureCount; ++i)
        {
            // The slot index is the same in the scope tables and in the reflection data; the
            // setters and ValidateDispatch rely on this to get from a name to its slot. The
            // resources map lists the names that still follow the globals, and an explicit set
            // removes its name.
            scope.textureBindPoints[i] = source.textures[size_t(i)].bindPoint;
            scope.resources[source.textures[size_t(i)].name.index] = MapEntry{kParamTexture, 1, -1};
        }
        scope.bufferCount = int(std::min(source.buffers.size(), size_t(kMaxBuffers)));
        for (int i = 0; i < scope.bufferCount; ++i)
        {
            scope.bufferBindPoints[i] = source.buffers[size_t(i)].bindPoint;
            scope.resources[source.buffers[size_t(i)].name.index] = MapEntry{kParamBuffer, 1, -1};
        }
        // Outputs are bound as buffers until a texture is set.
        scope.outputCount = int(std::min(source.outputs.size(), size_t(kMaxOutputs)));
        // Outputs enter the map as buffers, so BeforeDispatch looks for a compute buffer under
        // their name in the globals. An output texture therefore has to come through an explicit
        // SetTextureParam.
        for (int i = 0; i < scope.outputCount; ++i)
        {
            scope.outputBindPoints[i] = uint32_t(source.outputs[size_t(i)].bindPoint) & ~kRayTracingBindPointTextureBit;
            scope.resources[source.outputs[size_t(i)].name.index] = MapEntry{kParamBuffer, 1, -1};
        }
    }

    uint32_t total = 0;
    dynamic_array<unsigned int> sizes(kMemTempAlloc);
    m_ConstantBuffers.resize_initialized(cbs.size());
    const size_t localCount = data.resources[kRayTracingScopeLocal].constantBuffers.size();
    // The buffers lie one after another in a single CPU copy without padding: sizes 64 and 256
    // give offsets 0 and 64 and a total of 320. Every dirty bit is set so that the first dispatch
    // passes all buffers as changed. The mask has one bit per buffer in a 32-bit shift, so
    // kMaxConstantBuffers must not exceed 32.
    for (size_t i = 0; i < cbs.size(); ++i)
    {
        m_ConstantBuffers[i].scope = i < localCount ? kRayTracingScopeLocal : kRayTracingScopeGlobal;
        m_ConstantBuffers[i].index = int32_t(i < localCount ? i : i - localCount);
        m_ConstantBuffers[i].offset = total;
        m_ConstantBuffers[i].size = uint32_t(CBSize(*cbs[i]));
        m_ConstantBuffers[i].bindPoint = int32_t(i);
        total += m_ConstantBuffers[i].size;
        m_DirtyMask |= 1u << i;
        sizes.push_back(m_ConstantBuffers[i].size);
    }
    // Parameters that nobody sets read as zero.
    m_ConstantBufferBytes.resize_initialized(total, 0);
    if (!m_ConstantBuffers.empty())
    {
        dynamic_array<ConstantBufferHandle> handles(kMemTempAlloc);
        handles.resize_initialized(m_ConstantBuffers.size());
        device.CreateRayTracingConstantBuffers(unsigned(m_ConstantBuffers.size()), sizes.data(), handles.data());
        for (size_t i = 0; i < m_ConstantBuffers.size(); ++i)
            m_ConstantBuffers[i].handle = handles[i];
    }
    // The kind follows from the shape: one column is a float, several columns in one row a vector,
    // anything else a matrix. A 1 by 4 parameter is thus a vector and a 4 by 4 one a matrix. Array
    // sizes below 1 count as a single element.
    for (size_t i = 0; i < cbs.size(); ++i)
        for (const RayTracingShaderParam& p : cbs[i]->params)
        {
            MapEntry entry;
            entry.kind = p.columns == 1 ? kParamFloat : (p.rows == 1 ? kParamVector : kParamMatrix);
            entry.arraySize = p.arraySize < 1 ? 1 : p.arraySize;
            entry.constantBuffer = int32_t(i);
            m_GlobalValues.emplace(p.name.index, entry);
        }

    // The descriptor points at the variant's code and the shader's name; neither is copied here.
    RayTracingShaderDesc desc;
    desc.name = GetName();
    desc.code = data.code.data();
    desc.codeSize = data.code.size();
    m_Program = device.CreateRayTracingProgram(desc);
}

// Frees the device objects if there is a device and resets the rest in either case, so it can run
// repeatedly and on a shader that was never built. Explicit bindings are lost too: after a rebuild
// every name follows the globals again.
void RayTracingShader::DestroyRuntimeData()
{
    GfxDevice* device = IsGfxDevice() ? GetGfxDevice() : nullptr;
    if (device != nullptr)
    {
        if (m_Program.IsValid())
            device->DestroyRayTracingProgram(m_Program);
        if (!m_ConstantBuffers.empty())
        {
            dynamic_array<ConstantBufferHandle> handles(kMemTempAlloc);
            for (const ConstantBufferData& cb : m_ConstantBuffers)
                handles.push_back(cb.handle);
            device->DestroyRayTracingConstantBuffers(unsigned(handles.size()), handles.data());
        }
    }
    m_Program = RayTracingProgramHandle();
    m_ConstantBuffers.clear();
    m_ConstantBufferBytes.clear();
    m_DirtyMask = 0;
    m_GlobalValues.clear();
    for (ScopeData& scope : m_Scopes)
        scope.Reset();
    m_RunningVariant = -1;
    m_Refused = false;
    // Only the pointer is dropped; the structure isn't owned here.
    m_AccelerationStructure = nullptr;
}

void RayTracingShader::LogCompilationErrors() const
{
    DebugStringToFileFormatted(kError, __FILE__, __LINE__, m_InstanceID, "Please fix all the compilation errors for Ray Tracing Shader \"%s\"!", GetName());
}

// Gate for the setters and the dispatch. The flag controls just the message about missing support;
// a variant that can't be dispatched is logged either way, and a refused shader fails without a
// message because CreateRuntimeData already gave one.
bool RayTracingShader::CanUse(bool logUnsupported) const
{
    if (!RayTracingSupported())
    {
        if (logUnsupported)
            DebugStringToFileFormatted(kError, __FILE__, __LINE__, m_InstanceID, "%s", kUnsupported);
        return false;
    }
    if (m_Refused)
        return false;
    const RayTracingShaderVariant* variant = RunningVariant();
    if (variant == nullptr || !variant->data.IsDispatchable())
    {
        LogCompilationErrors();
        return false;
    }
    return true;
}

// Writes a value into the CPU copy of the first constant buffer that declares the name, in list
// order with local buffers first. An unknown name also returns true; false means that the shader
// can't be used.
bool RayTracingShader::SetValueParam(FastPropertyName name, size_t size, const void* data, bool fromGlobals)
{
    if (!CanUse(false))
        return false;
    // An explicit value takes the name out of the globals' reach. Calls with fromGlobals must
    // leave the map alone, since SetGlobalParamValues is iterating over it.
    if (!fromGlobals)
        m_GlobalValues.erase(name.index);
    for (size_t b = 0; b < m_ConstantBuffers.size(); ++b)
        for (const RayTracingShaderParam& p : ConstantBufferRecord(b).params)
        {
            if (p.name != name)
                continue;
            // The write is told whether the buffer is already dirty, and a true result marks it
            // so. The bit stays set until AfterDispatch.
            const ConstantBufferData& cb = m_ConstantBuffers[b];
            const uint32_t bit = 1u << b;
            if (GlobalParamValues::WriteParamValue(m_ConstantBufferBytes.data() + cb.offset, int64_t(cb.size), p.offset,
                                                   GlobalParamValues::ParamValueBytes(p.rows, p.columns, p.arraySize), p.type, fromGlobals, data,
                                                   size, (m_DirtyMask & bit) != 0))
                m_DirtyMask |= bit;
            return true;
        }
    return true;
}

// Binds a buffer by name to a read slot and an output slot of the scope. Both loops run, because
// the two lists are separate and may both hold the name. As with values, an unknown name returns
// true.
bool RayTracingShader::SetBufferParam(RayTracingShaderResourceScope scopeValue, FastPropertyName name, ComputeBufferID buffer, bool fromGlobals)
{
    if (!CanUse(false))
        return false;
    const int s = ScopeIndex(scopeValue);
    ScopeData& scope = m_Scopes[s];
    const RayTracingShaderResources& source = RunningVariant()->data.resources[s];
    if (!fromGlobals)
        scope.resources.erase(name.index);
    for (int i = 0; i < scope.bufferCount; ++i)
        if (source.buffers[size_t(i)].name == name)
        {
            scope.bufferIDs[i] = buffer;
            break;
        }
    for (int i = 0; i < scope.outputCount; ++i)
        if (source.outputs[size_t(i)].name == name)
        {
            scope.outputBufferIDs[i] = buffer;
            // With the texture bit cleared, the buffer is the output's binding, and a texture ID
            // left from before is ignored by ValidateDispatch.
            scope.outputBindPoints[i] &= ~kRayTracingBindPointTextureBit;
            break;
        }
    return true;
}

bool RayTracingShader::SetTextureParam(RayTracingShaderResourceScope scopeValue, FastPropertyName name, TextureID texture, int dimension, bool fromGlobals,
                                       bool notRandomWrite)
{
    if (!CanUse(false))
        return false;
    const int s = ScopeIndex(scopeValue);
    ScopeData& scope = m_Scopes[s];
    const RayTracingShaderResources& source = RunningVariant()->data.resources[s];
    if (!fromGlobals)
        scope.resources.erase(name.index);
    // A memoryless texture has no storage a ray-tracing shader could read.
    if (texture.m_ID != 0)
        if (const RenderTexture* rt = dynamic_cast<const RenderTexture*>(Texture::FindTextureByID(texture)))
            if (rt->IsMemoryless())
                return true;
    // There is no break here: every texture slot with this name receives the texture, whereas the
    // output loop stops at its first match.
    for (int i = 0; i < scope.textureCount; ++i)
        if (source.textures[size_t(i)].name == name)
        {
            scope.textureIDs[i] = texture;
            scope.textureDimensions[i] = dimension;
        }
    for (int i = 0; i < scope.outputCount; ++i)
    {
        if (source.outputs[size_t(i)].name != name)
            continue;
        // Reached after the sampled slots have been set, so a false result doesn't mean that
        // nothing was bound.
        if (notRandomWrite)
        {
            DebugStringToFileFormatted(kError, __FILE__, __LINE__, m_InstanceID,
                                       "Attempting to bind texture \"%s\" as UAV, but the texture wasn't created with the UAV usage flag set!", name.GetName());
            return false;
        }
        scope.outputTextureIDs[i] = texture;
        scope.outputDimensions[i] = dimension;
        // Marks the texture as the output's binding, the counterpart of the clearing in
        // SetBufferParam.
        scope.outputBindPoints[i] |= kRayTracingBindPointTextureBit;
        break;
    }
    return true;
}

bool RayTracingShader::SetAccelerationStructure(FastPropertyName name, const RayTracingAccelerationStructure* structure, ShaderPropertySheet* sheet)
{
    if (!CanUse(false))
        return false;
    // Cleared first, so a call with a null structure also forgets the previous one.
    m_AccelerationStructure = nullptr;
    if (structure == nullptr)
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, m_InstanceID,
                                   "Attempting to bind an invalid RayTracingAccelerationStructure to Ray Tracing Shader \"%s\"! Please make sure that the "
                                   "RayTracingAccelerationStructure object is valid and has been built.",
                                   GetName());
        return false;
    }
    // The structure travels as a compute buffer. It is stored in the sheet, by default the shared
    // global one, where other lookups by name can find it, and directly in this shader's matching
    // local slot.
    if (sheet == nullptr)
        sheet = GetSharedGlobalProperties();
    if (sheet != nullptr)
        sheet->SetComputeBuffer(name, structure->bufferID, 0);
    ScopeData& scope = m_Scopes[kRayTracingScopeLocal];
    const RayTracingShaderResources& source = RunningVariant()->data.resources[kRayTracingScopeLocal];
    scope.resources.erase(name.index);
    for (int i = 0; i < scope.bufferCount; ++i)
        if (source.buffers[size_t(i)].name == name)
        {
            scope.bufferIDs[i] = structure->bufferID;
            break;
        }
    // A structure with buffer ID 0 isn't remembered, though the call still returns true; a local
    // slot filled with that ID is later reported by ValidateDispatch as not set. The pointer is
    // borrowed, so the structure must outlive its use here.
    if (structure->bufferID != 0)
        m_AccelerationStructure = structure;
    return true;
}

// Refreshes the constant-buffer parameters that were never set explicitly. The device's built-in
// values are asked first and the sheet only when they don't have the name; if neither does, the
// CPU copy keeps its current bytes.
void RayTracingShader::SetGlobalParamValues(const ShaderPassContext* context)
{
    if (!RayTracingSupported() || RunningVariant() == nullptr)
        return;
    const ShaderPropertySheet* sheet = GlobalParamValues::SheetOf(context);
    const BuiltinShaderParamValues& builtins = GetGfxDevice()->GetBuiltinParamValues();
    dynamic_array<uint8_t> spread(kMemTempAlloc);
    // SetValueParam never changes the map when called with fromGlobals.
    for (const auto& [nameIndex, entry] : m_GlobalValues)
    {
        const FastPropertyName name(nameIndex);
        const uint8_t* data = nullptr;
        uint32_t sourceCount = 0;
        size_t sourceBytes = 0;
        const int kind = entry.kind;
        if (!GlobalParamValues::FindBuiltinValue(builtins, name, data, sourceCount, sourceBytes))
        {
            const int type = kind == kParamFloat ? kShaderPropertyFloat : (kind == kParamVector ? kShaderPropertyVector : kShaderPropertyMatrix);
            if (!GlobalParamValues::FindSheetValue(sheet, name, type, data, sourceCount))
                continue;
            // FindSheetValue reports elements, while the shaping step needs bytes: 3 elements of
            // 16 bytes make 48.
            sourceBytes = size_t(sourceCount) * ShaderPropertySheet::GetElementSize(type);
        }
        if (data == nullptr)
            continue;
        const uint8_t* value = nullptr;
        // The spread array is scratch shared by all parameters, so the shaped value is written at
        // once, before the next round reuses it.
        const size_t bytes = GlobalParamValues::ShapeValue(kind, entry.arraySize, data, sourceCount, sourceBytes, spread, value);
        SetValueParam(name, bytes, value, true);
    }
}

// Checks that everything the chosen ray-generation shader needs is bound, stopping at the first
// problem. It also changes the tables, by emptying the slots that only other ray-generation
// shaders use.
bool RayTracingShader::ValidateDispatch(const char* rayGenerationName)
{
    const RayTracingShaderVariant* variant = RunningVariant();
    if (m_Refused)
        return false;
    if (variant == nullptr || !variant->data.IsDispatchable())
    {
        LogCompilationErrors();
        return false;
    }
    const char* rayGen = rayGenerationName != nullptr ? rayGenerationName : "";
    // The shader's bit: its place among the ray-generation functions.
    int bit = 0;
    // Only ray-generation functions are counted. With a miss function, then ray-generation
    // functions A and B, A has bit 0 and B has bit 1. An unknown name ends up one past the last
    // bit; DispatchRayTracingShader rules that out beforehand.
    for (const RayTracingShaderFunctionDesc& f : variant->data.functions)
    {
        if (f.kind != kRayTracingFunctionRayGeneration)
            continue;
        if (std::strcmp(f.name.c_str(), rayGen) == 0)
            break;
        ++bit;
    }

    char text[1024];
    for (int s = 0; s < kRayTracingScopeCount; ++s)
    {
        const char* prefix = s == kRayTracingScopeGlobal ? "Global " : "";
        const RayTracingShaderResources& source = variant->data.resources[s];
        ScopeData& scope = m_Scopes[s];
        // The empty text doubles as the sign that no problem has been found: each loop ends once a
        // message has been written, so the first one isn't overwritten.
        text[0] = 0;
        for (int i = 0; i < scope.textureCount && text[0] == 0; ++i)
        {
            const RayTracingShaderResource& r = source.textures[size_t(i)];
            // The emptied slot is not restored afterwards. A name that follows the globals is
            // filled again by the next BeforeDispatch, while an explicitly set one has to be set
            // again before a ray-generation shader that needs it runs.
            if (UsedByOtherOnly(r, bit))
            {
                scope.textureIDs[i] = TextureID();
                continue;
            }
            if (scope.textureIDs[i].m_ID == 0)
                std::snprintf(text, sizeof(text), "Ray Tracing Shader \"%s\": %sTexture \"%s\" is not set. Dispatching ray generation shader \"%s\" failed!",
                              GetName(), prefix, r.name.GetName(), rayGen);
            else if (r.textureDimension != -1 && scope.textureDimensions[i] != r.textureDimension)
                std::snprintf(text, sizeof(text),
                              "Ray Tracing Shader \"%s\": %sTexture \"%s\" has mismatching texture dimension (expected %d, got %d). Dispatching ray "
                              "generation shader \"%s\" failed!",
                              GetName(), prefix, r.name.GetName(), int(r.textureDimension), int(scope.textureDimensions[i]), rayGen);
        }
        for (int i = 0; i < scope.bufferCount && text[0] == 0; ++i)
        {
            const RayTracingShaderResource& r = source.buffers[size_t(i)];
            if (UsedByOtherOnly(r, bit))
            {
                scope.bufferIDs[i] = 0;
                continue;
            }
            if (scope.bufferIDs[i] == 0)
                std::snprintf(text, sizeof(text), "Ray Tracing Shader \"%s\": %sBuffer \"%s\" is not set. Dispatching ray generation shader \"%s\" failed!",
                              GetName(), prefix, r.name.GetName(), rayGen);
        }
        for (int i = 0; i < scope.outputCount && text[0] == 0; ++i)
        {
            const RayTracingShaderResource& r = source.outputs[size_t(i)];
            if (UsedByOtherOnly(r, bit))
            {
                scope.outputBufferIDs[i] = 0;
                scope.outputTextureIDs[i] = TextureID();
                continue;
            }
            // The texture bit decides which of the output's two IDs must be set. The dimension is
            // compared for textures only, and an expected value of -1 accepts any.
            const bool isTexture = (scope.outputBindPoints[i] & kRayTracingBindPointTextureBit) != 0;
            if (isTexture ? scope.outputTextureIDs[i].m_ID == 0 : scope.outputBufferIDs[i] == 0)
                std::snprintf(text, sizeof(text), "Ray Tracing Shader \"%s\": %sProperty \"%s\" is not set. Dispatching ray generation shader \"%s\" failed!",
                              GetName(), prefix, r.name.GetName(), rayGen);
            else if (isTexture && r.textureDimension != -1 && scope.outputDimensions[i] != r.textureDimension)
                std::snprintf(text, sizeof(text),
                              "Ray Tracing Shader \"%s\": %sProperty \"%s\" has mismatching output texture dimension (expected %d, got %d). Dispatching ray "
                              "generation shader \"%s\" failed!",
                              GetName(), prefix, r.name.GetName(), int(r.textureDimension), int(scope.outputDimensions[i]), rayGen);
        }
        if (text[0] != 0)
        {
            LogRepeatingStringWithFlags(text, kError, m_InstanceID);
            return false;
        }
    }
    return true;
}

// Hands the device all inputs of a dispatch. Global values must reach the CPU copy before the
// constant buffers are passed on, and global resources must be in the tables before they are
// validated. A failure in validation leaves the dirty bits set, so the next attempt passes the
// same buffers as changed again.
bool RayTracingShader::BeforeDispatch(const ShaderPassContext* context, const char* rayGenerationName)
{
    if (!CanUse(true))
        return false;
    GfxDevice& device = *GetGfxDevice();
    SetGlobalParamValues(context);

    const unsigned int cbCount = unsigned(m_ConstantBuffers.size());
    // The fixed arrays suffice because CreateRuntimeData refuses a shader with more than
    // kMaxConstantBuffers buffers.
    ConstantBufferHandle handles[kMaxConstantBuffers];
    unsigned int sizes[kMaxConstantBuffers];
    unsigned int offsets[kMaxConstantBuffers];
    int bindPoints[kMaxConstantBuffers];
    for (unsigned int i = 0; i < cbCount; ++i)
    {
        handles[i] = m_ConstantBuffers[i].handle;
        sizes[i] = m_ConstantBuffers[i].size;
        offsets[i] = m_ConstantBuffers[i].offset;
        bindPoints[i] = m_ConstantBuffers[i].bindPoint;
    }
    device.SetRayTracingShaderConstantBuffers(m_Program, cbCount, handles, m_DirtyMask, m_ConstantBufferBytes.size(), m_ConstantBufferBytes.data(), sizes,
                                              offsets, bindPoints);

    // Textures and buffers never bound explicitly come from the globals.
    const ShaderPropertySheet* sheet = GlobalParamValues::SheetOf(context);
    for (int s = 0; s < kRayTracingScopeCount; ++s)
    {
        const RayTracingShaderResourceScope scope = RayTracingShaderResourceScope(s);
        // The setters leave the map alone when called with fromGlobals.
        for (const auto& [nameIndex, entry] : m_Scopes[s].resources)
        {
            const FastPropertyName name(nameIndex);
            const uint8_t* data = nullptr;
            uint32_t count = 0;
            if (entry.kind == kParamBuffer)
            {
                // A name absent from the sheet keeps the binding it has, which may come from an
                // earlier dispatch.
                if (GlobalParamValues::FindSheetValue(sheet, name, kShaderPropertyComputeBuffer, data, count))
                {
                    // The sheet returns raw bytes, so the ID is copied out instead of being read
                    // through a cast pointer, which would need the right alignment.
                    ComputeBufferID id;
                    std::memcpy(&id, data, sizeof(id));
                    SetBufferParam(scope, name, id, true);
                }
            }
            else if (GlobalParamValues::FindSheetValue(sheet, name, kShaderPropertyTexture, data, count))
            {
                ShaderPropertySheet::TextureProperty property;
                std::memcpy(&property, data, sizeof(property));
                SetTextureParam(scope, name, property.texEnv.m_TextureID, property.texEnv.m_TexDim, true, false);
            }
        }
    }

    if (!ValidateDispatch(rayGenerationName))
        return false;

    // Comes after the validation, so that the device gets the tables with the slots of other
    // ray-generation shaders already emptied.
    for (int s = 0; s < kRayTracingScopeCount; ++s)
        device.SetRayTracingShaderResources(m_Program, RayTracingShaderResourceScope(s), m_Scopes[s].Tables());
    if (sheet != nullptr)
        device.SetRayTracingGlobalProperties(m_Program, *sheet);
    return true;
}

// Clears the dirty bits of the buffers just used: with three buffers, mask 7 becomes 0. This
// belongs after a dispatch that was issued; clearing earlier would lose changes when
// BeforeDispatch fails.
void RayTracingShader::AfterDispatch()
{
    for (size_t i = 0; i < m_ConstantBuffers.size(); ++i)
        if (m_ConstantBuffers[i].bindPoint >= 0)
            m_DirtyMask &= ~(1u << i);
}

// Checks the request from the cheapest test to the full binding check, then dispatches. A true
// result means that the dispatch was handed to the device, not that it has finished.
bool RayTracingShader::DispatchRayTracingShader(const char* rayGenerationName, unsigned int width, unsigned int height, unsigned int depth,
                                                const ShaderPassContext* context)
{
    if (!RayTracingSupported())
        return false;
    if (!CanUse(false))
        return false;
    if (width == 0 || height == 0 || depth == 0)
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, m_InstanceID,
                                   "Unable to dispatch Ray Tracing Shader \"%s\". Width, height and depth must be above zero!", GetName());
        return false;
    }
    // Catches a program the device didn't create, although the variant itself is dispatchable.
    if (!m_Program.IsValid())
        return false;
    const char* rayGen = rayGenerationName != nullptr ? rayGenerationName : "";
    // The name must match a function of the ray-generation kind; a function of another kind with
    // the same name doesn't count.
    bool found = false;
    for (const RayTracingShaderFunctionDesc& f : RunningVariant()->data.functions)
        if (f.kind == kRayTracingFunctionRayGeneration && std::strcmp(f.name.c_str(), rayGen) == 0)
        {
            found = true;
            break;
        }
    if (!found)
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, m_InstanceID,
                                   "Unable to dispatch Ray Tracing Shader \"%s\". \"%s\" Ray Generation Shader couldn't be found!", GetName(), rayGen);
        return false;
    }
    if (!BeforeDispatch(context, rayGen))
        return false;
    GetGfxDevice()->DispatchRayTracingProgram(m_Program, rayGen, width, height, depth);
    AfterDispatch();
    return true;
}

// Leads from a position in the joint list back to the reflection record through scope and index.
// It needs a running variant and a position below the buffer count, and checks neither.
const RayTracingShaderConstantBuffer& RayTracingShader::ConstantBufferRecord(size_t buffer) const
{
    const ConstantBufferData& cb = m_ConstantBuffers[buffer];
    return RunningVariant()->data.resources[cb.scope].constantBuffers[size_t(cb.index)];
}

// Points into the CPU copy, which may be newer than what the device holds. The pointer is valid
// until the runtime data is rebuilt or destroyed.
const uint8_t* RayTracingShader::GetConstantBufferData(int index) const
{
    if (index < 0 || size_t(index) >= m_ConstantBuffers.size())
        return nullptr;
    return m_ConstantBufferBytes.data() + m_ConstantBuffers[size_t(index)].offset;
}

TextureID RayTracingShader::GetBoundTexture(RayTracingShaderResourceScope scope, int index) const
{
    const ScopeData& d = m_Scopes[ScopeIndex(scope)];
    return index >= 0 && index < d.textureCount ? d.textureIDs[index] : TextureID();
}

ComputeBufferID RayTracingShader::GetBoundBuffer(RayTracingShaderResourceScope scope, int index) const
{
    const ScopeData& d = m_Scopes[ScopeIndex(scope)];
    return index >= 0 && index < d.bufferCount ? d.bufferIDs[index] : 0;
}

// Returns the stored buffer even when a texture is the current binding; the texture bit in
// GetOutputBindPoint tells which of the two applies.
ComputeBufferID RayTracingShader::GetBoundOutputBuffer(RayTracingShaderResourceScope scope, int index) const
{
    const ScopeData& d = m_Scopes[ScopeIndex(scope)];
    return index >= 0 && index < d.outputCount ? d.outputBufferIDs[index] : 0;
}

TextureID RayTracingShader::GetBoundOutputTexture(RayTracingShaderResourceScope scope, int index) const
{
    const ScopeData& d = m_Scopes[ScopeIndex(scope)];
    return index >= 0 && index < d.outputCount ? d.outputTextureIDs[index] : TextureID();
}

// The result includes the texture bit. An index out of range gives 0, which can't be told from a
// buffer output at bind point 0.
uint32_t RayTracingShader::GetOutputBindPoint(RayTracingShaderResourceScope scope, int index) const
{
    const ScopeData& d = m_Scopes[ScopeIndex(scope)];
    return index >= 0 && index < d.outputCount ? d.outputBindPoints[index] : 0;
}
