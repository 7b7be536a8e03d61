#pragma once
// The recording device with compute: programs are "program#N", constant
// buffers "cb#N"; a constant-buffer update keeps the bytes of each dirty,
// bound buffer; dispatches and resource tables are logged in a compute log
// of their own ({operation, arguments}). Resolving a program lets the
// test's resolver fill the kernel (none: nothing changes). Program creation
// can be made to fail by name.
//
// Threads: like the recording device, driven by its owner thread.
#include "Runtime/GfxDevice/ComputeShaderTypes.h"
#include "Runtime/GfxDevice/RayTracingShaderTypes.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"

#include "Runtime/GfxDevice/GraphicsCaps.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class ComputeRecordingGfxDevice : public RecordingGfxDevice
{
public:
    explicit ComputeRecordingGfxDevice(const RecordingGfxDeviceOptions& options) : RecordingGfxDevice(options) {}

    ComputeProgramHandle CreateComputeProgram(const uint8_t* code, size_t codeSize, const char* name) override;
    void DestroyComputeProgram(ComputeProgramHandle& program) override;
    void ResolveComputeProgramResources(ComputeProgramHandle program, ComputeShaderKernel& kernel, dynamic_array<ComputeShaderCB>& constantBuffers,
                                        dynamic_array<ComputeShaderParam>& uniforms, bool preResolved) override;
    void CreateComputeConstantBuffers(unsigned int count, const unsigned int* sizes, ConstantBufferHandle* outHandles) override;
    void DestroyComputeConstantBuffers(unsigned int count, ConstantBufferHandle* handles) override;
    void SetComputeUniform(ComputeProgramHandle program, ComputeShaderParam& uniform, size_t size, const void* data) override;
    void UpdateComputeConstantBuffers(unsigned int count, ConstantBufferHandle* handles, unsigned int dirtyMask, size_t dataSize, const uint8_t* data,
                                      const unsigned int* sizes, const unsigned int* offsets, const int* bindPoints) override;
    void UpdateComputeResources(const ComputeShaderResources& resources) override;
    void SetComputeProgram(ComputeProgramHandle program) override;
    void DispatchComputeProgram(ComputeProgramHandle program, unsigned int x, unsigned int y, unsigned int z) override;
    void DispatchComputeProgram(ComputeProgramHandle program, ComputeBufferID argsBuffer, unsigned int argsOffset) override;

    // Ray tracing (ComputeRecordingRayTracing.cpp).
    RayTracingProgramHandle CreateRayTracingProgram(const RayTracingShaderDesc& desc) override;
    void DestroyRayTracingProgram(RayTracingProgramHandle& program) override;
    void DispatchRayTracingProgram(RayTracingProgramHandle& program, const char* rayGenName, unsigned int width, unsigned int height,
                                   unsigned int depth) override;
    void CreateRayTracingConstantBuffers(unsigned int count, const unsigned int* sizes, ConstantBufferHandle* outHandles) override;
    void DestroyRayTracingConstantBuffers(unsigned int count, ConstantBufferHandle* handles) override;
    void SetRayTracingGlobalProperties(RayTracingProgramHandle& program, const ShaderPropertySheet& properties) override;
    void SetRayTracingShaderResources(RayTracingProgramHandle& program, RayTracingShaderResourceScope scope,
                                      const RayTracingShaderFunctionResources& resources) override;
    void SetRayTracingShaderConstantBuffers(RayTracingProgramHandle& program, unsigned int count, ConstantBufferHandle* handles, unsigned int dirtyMask,
                                            size_t dataSize, const uint8_t* data, const unsigned int* sizes, const unsigned int* offsets,
                                            const int* bindPoints) override;
    void SetRayTracingGeometryCount(RayTracingProgramHandle& program, unsigned int count) override;
    void SetGeometryRayTracingShaderThreadable(RayTracingProgramHandle& program, unsigned int index, GpuProgram* gpuProgram,
                                               const GpuProgramParameters* params, const uint8_t* paramsBuffer) override;
    // A first build names the structure "as#N" (its buffer identity N);
    // later builds and updates keep the name.
    void BuildRayTracingAccelerationStructures(RayTracingAccelerationStructure& structure) override;
    void UpdateRayTracingAccelerationStructures(RayTracingAccelerationStructure& structure) override;
    size_t GetLiveRayTracingProgramCount() const { return m_RayTracingPrograms.size(); }
    // What each SetRayTracingGlobalProperties call was given, in order: the
    // property count, then "name=value bytes in hex" for every property
    // (the compute log keeps the program only).
    const std::vector<std::string>& GetRayTracingGlobalSheets() const { return m_RayTracingGlobalSheets; }

    typedef void (*ComputeResolver)(const char* programName, ComputeShaderKernel& kernel, dynamic_array<ComputeShaderCB>& constantBuffers,
                                    dynamic_array<ComputeShaderParam>& uniforms);
    void SetComputeResolver(ComputeResolver resolver) { m_Resolver = resolver; }
    // Programs whose name contains this text fail to be created (null: none).
    void SetFailComputeProgramsNamed(const char* text) { m_FailNamed = text != nullptr ? text : ""; }

    std::vector<RecordedGfxCall> GetComputeCalls(const std::string& operation) const;
    size_t CountComputeCalls(const std::string& operation) const { return GetComputeCalls(operation).size(); }
    void ClearComputeCalls() { m_Log.clear(); }
    // Every compute call in order.
    const std::vector<RecordedGfxCall>& GetComputeLog() const { return m_Log; }
    size_t GetLiveComputeProgramCount() const { return m_Programs.size(); }
    size_t GetLiveComputeConstantBufferCount() const { return m_ConstantBuffers.size(); }
    // The bytes last sent for a constant buffer (empty: never sent).
    std::vector<uint8_t> GetComputeConstantBufferBytes(ConstantBufferHandle handle) const;

private:
    void Log(const char* operation, const std::string& arguments) { m_Log.push_back(RecordedGfxCall{operation, arguments, 0}); }
    // Compute and ray-tracing constant buffers share one id space and log
    // format ("cb#<id>:<size>" on creation, "cb#<id>" on destruction).
    void CreateLoggedConstantBuffers(const char* operation, unsigned int count, const unsigned int* sizes, ConstantBufferHandle* outHandles);
    void DestroyLoggedConstantBuffers(const char* operation, unsigned int count, ConstantBufferHandle* handles);

    ComputeResolver m_Resolver = nullptr;
    std::string m_FailNamed;
    uintptr_t m_NextID = 1;
    std::vector<RecordedGfxCall> m_Log;
    std::map<uintptr_t, std::string> m_Programs;
    std::map<uintptr_t, std::vector<uint8_t>> m_ConstantBuffers;
    std::map<uintptr_t, std::string> m_RayTracingPrograms;
    std::vector<std::string> m_RayTracingGlobalSheets;
};

// A compute recording device installed directly as the process's device for
// the scope (no threaded device), with the engine-wide caps record, the
// previous devices and the caps put back at the end.
class ScopedComputeRecordingDevice
{
public:
    explicit ScopedComputeRecordingDevice(const RecordingGfxDeviceOptions& options);
    ~ScopedComputeRecordingDevice();
    ScopedComputeRecordingDevice(const ScopedComputeRecordingDevice&) = delete;
    ScopedComputeRecordingDevice& operator=(const ScopedComputeRecordingDevice&) = delete;

    ComputeRecordingGfxDevice& Get() { return *m_Device; }

private:
    GraphicsCaps m_SavedCaps;
    GfxDevice* m_PreviousThreaded = nullptr;
    GfxDevice* m_PreviousMain = nullptr;
    std::unique_ptr<ComputeRecordingGfxDevice> m_Device;
};
