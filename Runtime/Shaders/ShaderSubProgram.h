#pragma once
// SubProgram: one compiled variant of one shader stage, identified by the
// keyword set it was compiled for. It is made uncompiled from the serialized
// tree (or from the program record of the shader's program chunks) and
// turned into a device GPU program the first time a thread applies it.
//
// What it keeps: the GPU program parameters (owned), the vertex channels the
// program reads and their attribute bindings, the keyword set, the program
// type, and until compiled the program code and the owning shader's name
// (both freed once a program is stored).
//
// Compilation may run on any thread that applies passes: the code is copied
// out under the compile read lock, the program is created without a lock,
// and stored under the write lock. Two threads compiling at once each make a
// program; the first to store wins and the other destroys its own, so a
// sub-program ends with exactly one GPU program. The compiled flag is written
// with release and read with acquire order, so a thread that sees it set
// also sees the stored program, parameters and channel mask. A failed
// creation (no program) leaves the sub-program uncompiled with its code; the
// next use tries again.
//
// Ownership: a Program (ShaderProgram.h) owns its sub-programs and frees
// them with DestroySubProgram below. Allocated 64-byte aligned under the
// shader label.
#include "Runtime/Containers/CoreString.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/Shaders/ShaderBatcherLayout.h"
#include "Runtime/Shaders/ShaderKeywordSet.h"
#include "Runtime/Threads/ReadWriteSpinLock.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <atomic>
#include <cstdint>

class PropertyNamesSet;
class Shader;
namespace ZezadoDad { struct SerializedSubProgram; }

class alignas(64) SubProgram
{
public:
    // `blob` is copied; `names` (the owning pass's set, may be null) is not
    // owned.
    SubProgram(const char* shaderName, ShaderGpuProgramType type, const dynamic_array<uint8_t>& blob, PropertyNamesSet* names,
        const ShaderKeywordSet& keywords, MemLabelId label);
    // Destroys the GPU program through the calling thread's device.
    ~SubProgram();
    SubProgram(const SubProgram&) = delete;
    SubProgram& operator=(const SubProgram&) = delete;

    // The runtime sub-program of a serialized one, or null when the device
    // cannot run it (wrong tier, missing requirements, unusable program
    // type, too many texture or random-write parameters). With a blob index
    // the program record is read from `owner`'s program chunks; a record
    // that does not read, or is missing, is logged ("Failed to load
    // GpuProgram from binary shader data in '%s'.", "Failed to find
    // expected binary shader data in '%s'.", the latter not on the Null
    // renderer) and the sub-program is made from `serialized` alone.
    // `owner` may be null (no chunks; messages name "<unknown shader>").
    static SubProgram* CreateFromSerializedSubProgram(const ZezadoDad::SerializedSubProgram& serialized, PropertyNamesSet* names, Shader* owner);

    // Compiles unless compiled. Any thread.
    void EnsureCompiled() const;
    void Compile() const;
    // Destroys the GPU program (the sub-program becomes uncompiled, without
    // code: it cannot compile again).
    void DestroyGpuProgram();

    bool IsCompiled() const { return m_Compiled.load(std::memory_order_acquire) == 1; }
    // Null until compiled (read the compiled flag first on other threads).
    GpuProgram* GetGpuProgram() const { return m_GpuProgram; }
    // The stored program reports itself supported.
    bool HasSupportedGpuProgram() const { return IsCompiled() && m_GpuProgram != nullptr && m_GpuProgram->IsSupported(); }
    const GpuProgramParameters& GetParams() const { return *m_Params; }
    GpuProgramParameters& GetParams() { return *m_Params; }
    int32_t GetBoundChannelMask() const { return m_BoundChannelMask; }
    void SetBoundChannelMask(int32_t mask) { m_BoundChannelMask = mask; }
    const int32_t* GetVertexInputBindings() const { return m_VertexInputBindings; }
    void SetVertexInputBinding(int channel, int32_t binding);
    const ShaderKeywordSet& GetKeywords() const { return m_Keywords; }
    ShaderGpuProgramType GetGpuProgramType() const { return m_GpuProgramType; }
    PropertyNamesSet* GetPropertyNames() const { return m_PropertyNames; }
    // The code kept until compiled (tests).
    size_t GetBlobSize() const { return m_Blob.size(); }
    // Where the batcher finds this program's bindings; written once when
    // the shader is built (ShaderBatcherSetup.h), read-only afterwards.
    const SubProgramBatcherInfo& GetBatcherInfo() const { return m_BatcherInfo; }
    SubProgramBatcherInfo& GetBatcherInfo() { return m_BatcherInfo; }

private:
    MemLabelId m_Label;
    GpuProgramParameters* m_Params;
    mutable int32_t m_BoundChannelMask;
    mutable GpuProgram* m_GpuProgram;
    int32_t m_VertexInputBindings[kGpuProgramChannelCount];
    ShaderKeywordSet m_Keywords;
    ShaderGpuProgramType m_GpuProgramType;
    mutable dynamic_array<uint8_t> m_Blob;
    mutable core::string m_Name;
    PropertyNamesSet* m_PropertyNames;
    mutable ReadWriteSpinLock m_CompileLock;
    mutable std::atomic<int64_t> m_Compiled;
    SubProgramBatcherInfo m_BatcherInfo;
};

// Hands the sub-program to the calling thread's device (DestroySubProgram,
// which back ends use to retire what they cached for it) and frees it.
// Null is ignored.
void DestroySubProgram(SubProgram* subProgram);

// The variants chosen for one application, indexed by ShaderType (entry 0
// always null).
struct SubPrograms
{
    SubProgram* programs[kShaderTypeCount] = {};
    void Clear()
    {
        for (SubProgram*& p : programs)
            p = nullptr;
    }
};

// Whether the calling thread's device can run programs of the type; a type
// of another graphics API is refused, and the "precompiled shader asset"
// warning is logged when the device answers 2. `shader` names the shader in
// that warning (may be null).
bool IsGpuProgramUsable(ShaderGpuProgramType type, const Shader* shader);

namespace ZezadoDad { using ::SubProgram; using ::SubPrograms; }
