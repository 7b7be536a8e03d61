#pragma once
// A ray-tracing shader: programs per graphics back end (variants), each with
// its reflection data. The shader picks the variant of the running device
// and builds its runtime data from it: the device program, per scope (the
// shader's own resources and the global ones) the binding tables of its
// textures, buffers and random-write outputs, the constant buffers with one
// CPU copy and a dirty mask, and the name maps of what still takes its value
// from the global shader properties.
//
// Parameters follow the compute shader's rules: an explicit set removes the
// name from the "take it from the globals" maps; a dispatch fills every name
// still in them from the pass context's sheet (or the shared one), checks
// that everything the chosen ray-generation shader uses is bound (resources
// only another ray-generation shader uses are unbound and not reported),
// sends the dirty constant buffers and the tables, and dispatches.
//
// Without device ray-tracing support (GraphicsCaps::hasRayTracing) every
// setter returns false silently and a dispatch is refused; a variant with
// compilation errors or without code refuses everything with an error.
//
// The constant buffers are those of the local scope followed by those of the
// global scope, numbered in that order (bit b of the dirty mask is buffer b).
//
// Limits, refused rather than overflowing a table: 16 constant buffers and
// 64 KiB per buffer (a variant over either is logged and gets no runtime
// data: nothing can be dispatched); per scope 64 textures, 32 buffers and 8
// outputs (extra entries are logged and ignored).
//
// The shader has no stored form and is not a registered object: it is built
// in code with a name and the instance ID its messages carry.
//
// Ownership: the shader owns its runtime data and the device objects in it
// (the program and the constant buffers), released by
// DestroyRuntimeData and the destructor. Not copyable.
// Threads: the main thread; device calls go through the main device.
#include "Runtime/Containers/CoreString.h"
#include "Runtime/GfxDevice/RayTracingShaderTypes.h"
#include "Runtime/Logging/LabelledStlAllocator.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/RayTracingShaderReflectionData.h"
#include "Runtime/Shaders/ShaderParamNameMap.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>
#include <map>

struct ShaderPassContext;
class ShaderPropertySheet;

class RayTracingShader
{
public:
    static constexpr int kRunningDeviceRenderer = 24;
    static constexpr int kMaxConstantBuffers = 16;
    static constexpr int32_t kMaxConstantBufferBytes = 65536;
    static constexpr int kMaxTextures = 64;
    static constexpr int kMaxBuffers = 32;
    static constexpr int kMaxOutputs = 8;

    using ParamKind = ShaderParamNames::ParamKind;
    using enum ShaderParamNames::ParamKind;
    using MapEntry = ShaderParamNames::MapEntry;
    using NameMap = ShaderParamNames::NameMap;

    RayTracingShader(const char* name, int32_t instanceID);
    ~RayTracingShader();
    RayTracingShader(const RayTracingShader&) = delete;
    RayTracingShader& operator=(const RayTracingShader&) = delete;

    const char* GetName() const { return m_Name.c_str(); }
    int32_t GetInstanceID() const { return m_InstanceID; }

    // ---- variants and runtime data --------------------------------------------------
    dynamic_array<RayTracingShaderVariant>& GetVariants() { return m_Variants; }
    // The first variant for the renderer (kRunningDeviceRenderer: the running
    // device's); without one an empty variant is appended and returned.
    RayTracingShaderVariant& GetCompatibleVariant(int renderer);
    // Builds the runtime data from the running device's variant (the old
    // data is released first). No device or no ray-tracing support: none.
    void CreateRuntimeData();
    void DestroyRuntimeData();

    // ---- parameters -----------------------------------------------------------------
    bool SetValueParam(ZezadoDad::FastPropertyName name, size_t size, const void* data, bool fromGlobals);
    bool SetBufferParam(RayTracingShaderResourceScope scope, ZezadoDad::FastPropertyName name, ComputeBufferID buffer, bool fromGlobals);
    bool SetTextureParam(RayTracingShaderResourceScope scope, ZezadoDad::FastPropertyName name, TextureID texture, int dimension, bool fromGlobals,
                         bool notRandomWrite);
    // Binds the structure's buffer identity to the local buffer of that name
    // and publishes it as a compute-buffer property in `sheet` (null: the
    // shared global properties). A null structure is refused with an error.
    bool SetAccelerationStructure(ZezadoDad::FastPropertyName name, const RayTracingAccelerationStructure* structure, ShaderPropertySheet* sheet);
    // Every value still taken from the globals, from the device's built-in
    // tables or the context's sheet (null: the shared context).
    void SetGlobalParamValues(const ShaderPassContext* context);

    // ---- dispatch -------------------------------------------------------------------
    bool ValidateDispatch(const char* rayGenerationName);
    bool BeforeDispatch(const ShaderPassContext* context, const char* rayGenerationName);
    void AfterDispatch();
    bool DispatchRayTracingShader(const char* rayGenerationName, unsigned int width, unsigned int height, unsigned int depth,
                                  const ShaderPassContext* context);

    // ---- inspection (tests, tools) ----------------------------------------------------
    bool HasRuntimeData() const { return m_RunningVariant >= 0; }
    RayTracingProgramHandle GetProgram() const { return m_Program; }
    uint32_t GetDirtyMask() const { return m_DirtyMask; }
    const uint8_t* GetConstantBufferData(int index) const;
    const NameMap& GetGlobalValueMap() const { return m_GlobalValues; }
    const NameMap& GetResourceMap(RayTracingShaderResourceScope scope) const { return m_Scopes[ScopeIndex(scope)].resources; }
    TextureID GetBoundTexture(RayTracingShaderResourceScope scope, int index) const;
    ComputeBufferID GetBoundBuffer(RayTracingShaderResourceScope scope, int index) const;
    ComputeBufferID GetBoundOutputBuffer(RayTracingShaderResourceScope scope, int index) const;
    TextureID GetBoundOutputTexture(RayTracingShaderResourceScope scope, int index) const;
    uint32_t GetOutputBindPoint(RayTracingShaderResourceScope scope, int index) const;
    const RayTracingAccelerationStructure* GetBoundAccelerationStructure() const { return m_AccelerationStructure; }

private:
    struct ScopeData
    {
        int textureCount = 0;
        TextureID textureIDs[kMaxTextures];
        int32_t textureDimensions[kMaxTextures];
        int32_t textureBindPoints[kMaxTextures];
        int bufferCount = 0;
        ComputeBufferID bufferIDs[kMaxBuffers];
        int32_t bufferBindPoints[kMaxBuffers];
        int outputCount = 0;
        uint32_t outputBindPoints[kMaxOutputs];
        ComputeBufferID outputBufferIDs[kMaxOutputs];
        TextureID outputTextureIDs[kMaxOutputs];
        int32_t outputDimensions[kMaxOutputs];
        NameMap resources;

        void Reset();
        RayTracingShaderFunctionResources Tables() const;
    };
    struct ConstantBufferData
    {
        // Where the buffer's record is: its scope and index there.
        int32_t scope = 0;
        int32_t index = 0;
        uint32_t size = 0;
        uint32_t offset = 0;
        int32_t bindPoint = -1;
        ConstantBufferHandle handle;
    };

    static int ScopeIndex(RayTracingShaderResourceScope scope) { return scope == kRayTracingScopeGlobal ? 1 : 0; }
    const RayTracingShaderConstantBuffer& ConstantBufferRecord(size_t buffer) const;
    const RayTracingShaderVariant* RunningVariant() const { return m_RunningVariant < 0 ? nullptr : &m_Variants[size_t(m_RunningVariant)]; }
    // Ray tracing supported and a dispatchable variant; logs the
    // compilation-errors message when only the variant is missing.
    bool CanUse(bool logUnsupported) const;
    void LogCompilationErrors() const;
    void LogLimit(const char* what, size_t count, int limit) const;

    core::string m_Name;
    int32_t m_InstanceID = 0;
    dynamic_array<RayTracingShaderVariant> m_Variants{kMemShader};

    int m_RunningVariant = -1;
    // The running variant broke a limit: nothing is usable, and the limit
    // was logged when the runtime data was built.
    bool m_Refused = false;
    RayTracingProgramHandle m_Program;
    ScopeData m_Scopes[kRayTracingScopeCount];
    dynamic_array<ConstantBufferData> m_ConstantBuffers{kMemShader};
    uint32_t m_DirtyMask = 0;
    dynamic_array<uint8_t> m_ConstantBufferBytes{kMemShader};
    NameMap m_GlobalValues;
    const RayTracingAccelerationStructure* m_AccelerationStructure = nullptr;
};
