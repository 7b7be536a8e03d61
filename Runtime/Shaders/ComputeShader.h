#pragma once
// A compute shader asset: kernels compiled for one or more graphics back
// ends (variants). Loading chooses the variant that fits the running device
// and builds the runtime data from it: one device program per kernel, each
// kernel's binding tables, the shader's constant buffers with one CPU copy
// and a dirty mask, and the name maps that say which parameters still take
// their values from the global shader properties.
//
// Parameters (ComputeShaderDispatch.cpp): values go into the CPU copy of
// the constant buffers (a buffer is marked dirty only when its bytes
// change); textures and buffers into the kernel tables. An explicit set
// removes the name from the "take it from the globals" maps; a dispatch
// fills every name still in them from the pass context's sheet (or the
// shared one), validates that every resource is bound, sends the dirty
// buffers and the tables to the device and dispatches.
//
// Limits, refused rather than overflowing a table: per kernel 16 constant
// buffers, 64 textures, 32 built-in samplers, 32 input buffers and 8
// random-write outputs (extra entries are logged and ignored); per variant
// 16 constant buffers and 64 KiB per buffer (a variant over either limit is
// logged and gets no kernels). A parameter is written only inside its
// buffer.
//
// Ownership: the shader owns its runtime data and the device objects in it
// (programs and constant buffers), released by MainThreadCleanup and the
// destructor.
// Threads: the main thread (loading reads the stored form on the loading
// thread; nothing else runs there).
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/GfxDevice/ComputeShaderTypes.h"
#include "Runtime/Shaders/ShaderParamNameMap.h"
#include "Runtime/Logging/LabelledStlAllocator.h"
#include "Runtime/Shaders/FastPropertyName.h"
// Stored names are read and written as their text.
#include "Runtime/Shaders/ZeltoPropertySheet.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

struct ShaderPassContext;
class GfxDevice;

struct ComputeShaderVariant
{
    static const char* GetTypeString() { return "ComputeShaderVariant"; }
    int32_t targetRenderer = 0; // GfxDeviceRenderer
    int32_t targetLevel = 0;
    dynamic_array<ComputeShaderKernel> kernels{kMemShader};
    dynamic_array<ComputeShaderCB> constantBuffers{kMemShader};
    bool resourcesResolved = false;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(targetRenderer, "targetRenderer");
        transfer.Transfer(targetLevel, "targetLevel");
        transfer.Transfer(kernels, "kernels");
        transfer.Align();
        transfer.Transfer(constantBuffers, "constantBuffers");
        transfer.Align();
        transfer.Transfer(resourcesResolved, "resourcesResolved");
        transfer.Align();
    }
};

class ComputeShader : public NamedObject
{
    ZELTO_DECLARE_OBJECT(ComputeShader, NamedObject)
public:
    // The renderer value that means "the running device".
    static constexpr int kRunningDeviceRenderer = 24;
    // The largest constant buffer a variant may declare.
    static constexpr int32_t kMaxConstantBufferBytes = 65536;

    using ParamKind = ShaderParamNames::ParamKind;
    using enum ShaderParamNames::ParamKind;
    using MapEntry = ShaderParamNames::MapEntry;
    using NameMap = ShaderParamNames::NameMap;

    ComputeShader(MemLabelId label, ObjectCreationMode mode);
    ~ComputeShader() override;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void MainThreadCleanup() override;

    // ---- variants and runtime data --------------------------------------------------
    // Which variant of `variants` serves (renderer, level): an OpenGL family
    // renderer needs the exact level or, with nearMatch, the highest lower
    // level of the device level's family (ES 1..5, desktop 6..13); any other
    // renderer takes its first variant. -1 when none fits.
    static int ChooseVariant(const dynamic_array<ComputeShaderVariant>& variants, int renderer, int level, bool nearMatch);
    // The variant for (renderer, level); renderer kRunningDeviceRenderer
    // means the running device (with a near match, and the device's level on
    // the OpenGL renderers). Without a fit an empty variant is appended.
    ComputeShaderVariant& GetCompatibleVariant(int renderer, int level);

    void CreateRuntimeData();
    void DestroyRuntimeDataMainThread();
    void DestroyRuntimeDataWorkerThread();

    dynamic_array<ComputeShaderVariant>& GetVariants() { return m_Variants; }
    const dynamic_array<ComputeShaderVariant>& GetVariants() const { return m_Variants; }

    // The variant the runtime data was built from; null before.
    const ComputeShaderVariant* GetRunningVariant() const { return m_RunningVariant < 0 ? nullptr : &m_Variants[size_t(m_RunningVariant)]; }
    int GetKernelCount() const { return int(m_Kernels.size()); }
    // Index of the first kernel of that name; logs "Kernel '%s' not found"
    // and returns -1 otherwise.
    int FindKernel(ZezadoDad::FastPropertyName name) const;
    ComputeProgramHandle GetKernelProgram(int kernel) const;

    // ---- parameters and dispatch (ComputeShaderDispatch.cpp) --------------------------
    bool SetValueParam(ZezadoDad::FastPropertyName name, size_t size, const void* data, bool fromGlobals);
    bool SetTextureParam(unsigned int kernel, ZezadoDad::FastPropertyName name, TextureID texture, int dimension, int mipLevel, bool fromGlobals,
                         bool notRandomWrite);
    bool SetBufferParam(unsigned int kernel, ZezadoDad::FastPropertyName name, ComputeBufferID buffer, bool fromGlobals);
    bool ValidateDispatch(unsigned int kernel) const;
    // Fills the globals, validates and sends everything but the dispatch.
    // context null: the shared pass context.
    bool BeforeDispatch(unsigned int kernel, const ShaderPassContext* context);
    bool DispatchComputeShader(unsigned int kernel, int groupsX, int groupsY, int groupsZ, const ShaderPassContext* context);
    bool DispatchComputeShader(unsigned int kernel, ComputeBufferID argsBuffer, unsigned int argsOffset, const ShaderPassContext* context);
    void AfterDispatch(unsigned int kernel);

    // ---- inspection (tests, tools) ----------------------------------------------------
    int GetConstantBufferCount() const { return int(m_ConstantBuffers.size()); }
    uint32_t GetDirtyMask() const { return m_DirtyMask; }
    const uint8_t* GetConstantBufferData(int index) const;
    const NameMap& GetGlobalValueMap() const { return m_GlobalValues; }
    const NameMap* GetResourceMap(int kernel) const;
    int GetKernelConstantBufferBindPoint(int kernel, int constantBuffer) const;
    TextureID GetBoundTexture(int kernel, int texture) const;
    ComputeBufferID GetBoundInputBuffer(int kernel, int buffer) const;
    ComputeBufferID GetBoundOutputBuffer(int kernel, int output) const;
    TextureID GetBoundOutputTexture(int kernel, int output) const;
    uint32_t GetOutputBindPoint(int kernel, int output) const;

private:
    struct KernelData;
    struct ConstantBufferData
    {
        uint32_t size = 0;
        uint32_t offset = 0;
        ConstantBufferHandle handle;
    };

    void LogLimit(const char* what, size_t count, int limit, const ComputeShaderKernel& kernel) const;
    void RefuseVariant(GfxDevice& device);

    dynamic_array<ComputeShaderVariant> m_Variants{kMemShader};

    // Runtime data (rebuilt on every load).
    int m_RunningVariant = -1;
    std::vector<std::unique_ptr<KernelData>, LabelledStlAllocator<std::unique_ptr<KernelData>, kMemShaderId>> m_Kernels;
    dynamic_array<ConstantBufferData> m_ConstantBuffers{kMemShader};
    uint32_t m_DirtyMask = 0;
    dynamic_array<uint8_t> m_ConstantBufferBytes{kMemShader};
    NameMap m_GlobalValues;
};

template<class TransferFunction>
void ComputeShader::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Variants, "variants");
    transfer.Align();
}
