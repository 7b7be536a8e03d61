#pragma once
// GPU programs: the base every back end's program derives from, the
// creation output a sub-program hands to program creation, creation by
// program type, and the check that tells the shader loader which program
// types belong to the running graphics API.
//
// Creation: CreateGpuProgram picks the back end by ShaderGpuProgramType and
// the real device's renderer: OpenGL ES types (2..8) on an OpenGL ES
// renderer when the caps list the type; Metal types (23, 24) on Metal; the
// program types of other APIs give null silently; unrecognised types log a
// warning and give null. The back ends build their program class through
// the constructor they install (SetGLESGpuProgramConstructor,
// SetMetalGpuProgramConstructor); with none installed the type is created
// by nobody and the result is null. GfxDevice::CreateGpuProgram calls
// CreateGpuProgram unless another factory is installed there.
//
// Ownership: programs are allocated under kMemGfxDevice and freed through
// GfxDevice::DestroyGpuProgram (DeleteGpuProgram). A CreateGpuProgramOutput
// lives on the caller's stack for one creation and owns the parameter set
// CreateParams makes.
//
// Threads: creation runs on the thread that owns the real device (or via the
// threaded client's creation queue); CheckGpuProgramUsable asks the calling
// thread's device. Installing constructors is start-up work (main thread).
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>
#include <cstring>

class GfxDevice;
class PropertyNamesSet;

enum
{
    kGpuProgramChannelCount = 14,
};

class GpuProgram
{
public:
    GpuProgram();
    virtual ~GpuProgram();
    GpuProgram(const GpuProgram&) = delete;
    GpuProgram& operator=(const GpuProgram&) = delete;

    virtual bool IsSupported() const { return !m_NotSupported; }

    int32_t GetBoundChannelMask() const { return m_BoundChannelMask; }
    const int32_t* GetVertexInputBindings() const { return m_VertexInputBindings; }
    void SetBoundChannels(int32_t mask, const int32_t (&bindings)[kGpuProgramChannelCount]);

    // A counted part of a value stream (the textures, the samplers): its
    // records and the position after them.
    template <class Record>
    struct StreamRecords
    {
        const Record* records;
        int count;
        const uint8_t* next;
    };
    template <class Record>
    static StreamRecords<Record> ReadRecords(const uint8_t* stream)
    {
        uint32_t count;
        std::memcpy(&count, stream, 4);
        stream += 4;
        return {reinterpret_cast<const Record*>(stream), int(count), stream + size_t(count) * sizeof(Record)};
    }

    // Read the texture (16-byte records) or sampler (8-byte records) part of
    // a value stream, hand it to the device when its count is not 0, and
    // return the position after it.
    static const uint8_t* ApplyTextureParameters(const uint8_t* stream, GfxDevice& device, ShaderType stage);
    static const uint8_t* ApplySamplerParameters(const uint8_t* stream, GfxDevice& device, ShaderType stage);

protected:
    // Meanings of the three back-end fields belong to the back ends.
    int32_t m_BackendInt0;
    bool m_NotSupported;
    bool m_BackendFlag;
    int32_t m_BackendInt1;
    int32_t m_BoundChannelMask;
    int32_t m_VertexInputBindings[kGpuProgramChannelCount];
};

// Stands for a Metal vertex program whose code is empty, so the pass still
// has a program object for that stage.
class GpuProgramDummyMetal : public GpuProgram
{
public:
    GpuProgramDummyMetal() = default;
};

// What a sub-program hands to program creation and what the program
// constructors complete.
struct CreateGpuProgramOutput
{
    CreateGpuProgramOutput();
    ~CreateGpuProgramOutput();
    CreateGpuProgramOutput(const CreateGpuProgramOutput&) = delete;
    CreateGpuProgramOutput& operator=(const CreateGpuProgramOutput&) = delete;

    // A new parameter set (label "Shader") owned by this output; replaces
    // any earlier one.
    GpuProgramParameters* CreateParams();
    GpuProgramParameters* GetParams() const { return params; }

    GpuProgramParameters* params;      // owned
    PropertyNamesSet* names;           // not owned; constructors insert the names they find
    const char* sourceName;            // not owned
    int32_t boundChannelMask;          // -1: the constructor leaves it to the sub-program
    int32_t vertexInputBindings[kGpuProgramChannelCount];
    GpuProgramParameters subProgramParams;
    uint64_t keywordSet[5];            // the sub-program's keyword set words
    bool nativeExtensionCanCompile;
};

enum GpuProgramUsability : int32_t
{
    kGpuProgramUsable = 0,
    kGpuProgramOtherAPI = 1,
};

// 0 when a program of the type may be created on the calling thread's
// device, 1 when the type belongs to another graphics API. The Null
// renderer accepts every type.
int32_t CheckGpuProgramUsable(ShaderGpuProgramType type);

// A new program or null (see the header comment).
GpuProgram* CreateGpuProgram(ShaderGpuProgramType type, const dynamic_array<uint8_t>& code, CreateGpuProgramOutput& output);
// Destroys a program made by CreateGpuProgram; null is ignored.
void DeleteGpuProgram(const GpuProgram* program);

// Back-end program constructors: allocate under kMemGfxDevice; null when
// the code does not build.
typedef GpuProgram* (*GpuProgramConstructor)(ShaderGpuProgramType type, const dynamic_array<uint8_t>& code, CreateGpuProgramOutput& output);
void SetGLESGpuProgramConstructor(GpuProgramConstructor constructor);
void SetMetalGpuProgramConstructor(GpuProgramConstructor constructor);
GpuProgramConstructor GetGLESGpuProgramConstructor();

extern const char* const kGpuProgramUnrecognisedTypeMessage;
