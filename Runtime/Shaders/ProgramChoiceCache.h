#pragma once
// The calling thread's memory of recent pass applications, one slot per
// pass state at a time:
//
// - the variant choice: for a state and a keyword set, the sub-programs
//   every stage chose. A draw that repeats the last choice of its state
//   compares the keyword set (40 bytes) instead of hashing it and probing
//   each stage's locked variant cache;
// - the last application made with that choice (RememberedApplication):
//   what it handed the device (the value streams, by the plans that hold
//   them; the device states and the stencil reference) and every input it
//   was made from. A draw whose inputs all match sends the same things
//   again without preparing anything.
//
// Validity of a choice: it holds while the programs it came from keep their
// variants and each variant keeps its GPU program. Everything that could
// make it wrong (a program's variants removed, a program destroyed, a state
// given another program or destroyed, a variant's GPU program stored or
// destroyed) advances one process-wide epoch through
// InvalidateProgramChoices, and a choice remembered under an older epoch is
// never returned. Only choices that found every stage's variant without a
// retry are remembered. An application is remembered only with its choice
// and goes with it (so the GPU programs it handed over are those of its
// choice's epoch).
//
// Validity of an application: its other inputs are named by stamps that
// never repeat for different contents (a sheet's layout stamp and value
// writes, the device's built-in block identity and writes, each parameter
// set's stamp, each plan's build count), so equal stamps mean equal inputs
// and nothing needs invalidating.
//
// Threads: each thread has its own table; InvalidateProgramChoices may run
// on any thread. The operations that remove or destroy what a choice names
// already require that no other thread renders with the programs
// concerned; a variant compiled on a rendering thread invalidates while
// others render, which only makes every thread check its next choice anew.
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Shaders/ShaderKeywordSet.h"
#include "Runtime/Shaders/ShaderSubProgram.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class GfxDevice;
class GpuProgram;
class GpuProgramParameters;
class GpuProgramValuesPlan;
struct DeviceBlendState;
struct DeviceDepthState;
struct DeviceRasterState;
struct DeviceStencilState;

namespace ZezadoDad
{
    namespace programchoice
    {
        // Starts at 1: a zeroed slot (epoch 0) never matches.
        extern std::atomic<uint64_t> g_Epoch;
    }
    // Read on every draw: inline.
    inline uint64_t GetProgramChoiceEpoch() { return programchoice::g_Epoch.load(std::memory_order_acquire); }
    void InvalidateProgramChoices();

    // True (and `out` filled) when this thread remembers a choice for the
    // state and keywords made under `epoch`.
    bool FindProgramChoice(const void* state, const ShaderKeywordSet& keywords, uint64_t epoch, SubPrograms& out);
    // Remembers `chosen`, made under `epoch` (read before choosing); a
    // different choice forgets the slot's application.
    void StoreProgramChoice(const void* state, const ShaderKeywordSet& keywords, uint64_t epoch, const SubPrograms& chosen);

    // Every input of an application besides its choice's key (state,
    // keywords, epoch), read before anything is chosen or prepared.
    struct ApplicationInputs
    {
        const GfxDevice* device = nullptr;
        uint32_t stateKey = 0;
        // The state's device-state entries (entries are only added).
        uint32_t deviceStateCount = 0;
        uint64_t builtinIdentity = 0;
        uint64_t builtinWrites = 0;
        uint64_t localLayout = 0;
        uint64_t localWrites = 0;
        uint64_t globalLayout = 0;
        uint64_t globalWrites = 0;
        bool builtinNamesBuilt = false;

        // Every draw compares: one test of all fields rather than a branch
        // per field.
        bool operator==(const ApplicationInputs& o) const
        {
            const uint64_t differ = (uintptr_t(device) ^ uintptr_t(o.device)) | (stateKey ^ o.stateKey) | (deviceStateCount ^ o.deviceStateCount)
                | (builtinIdentity ^ o.builtinIdentity) | (builtinWrites ^ o.builtinWrites) | (localLayout ^ o.localLayout)
                | (localWrites ^ o.localWrites) | (globalLayout ^ o.globalLayout) | (globalWrites ^ o.globalWrites)
                | uint64_t(builtinNamesBuilt != o.builtinNamesBuilt);
            return differ == 0;
        }
    };

    // What a stage's stream was prepared from: its parameter set (kept by
    // its sub-program for life) with the set's stamp, and the plan holding
    // the stream with the plan's build count.
    struct RememberedStream
    {
        const GpuProgramParameters* params = nullptr;
        uint64_t paramsStamp = 0;
        const GpuProgramValuesPlan* plan = nullptr;
        uint64_t planBuilds = 0;
    };

    // One application of a pass state with the slot's choice: its inputs
    // and what it handed the device.
    struct RememberedApplication
    {
        bool valid = false;
        ApplicationInputs inputs;
        // One entry per stage with a program, in stage order.
        uint32_t streamCount = 0;
        RememberedStream streamSources[kShaderTypeCount] = {};
        // What SetShadersThreadable got, null for stages without a program
        // (devices only read these arrays).
        GpuProgram* gpuPrograms[kShaderTypeCount] = {};
        const GpuProgramParameters* params[kShaderTypeCount] = {};
        const uint8_t* streams[kShaderTypeCount] = {};
        // What the device got (before any override block).
        const DeviceBlendState* blend = nullptr;
        const DeviceDepthState* depth = nullptr;
        const DeviceRasterState* raster = nullptr;
        const DeviceStencilState* stencil = nullptr;
        int stencilRef = 0;
    };

    // A thread's slot for one state.
    struct PassMemory
    {
        const void* state = nullptr;
        uint64_t epoch = 0;
        ShaderKeywordSet keywords;
        SubPrograms chosen;
        RememberedApplication applied;

        // Whether the slot holds a choice for the state and keywords made
        // under `epoch`.
        bool Holds(const void* s, const ShaderKeywordSet& k, uint64_t e) const;
    };

    namespace programchoice
    {
        // Direct-mapped by state: a pass drawn with several keyword sets in
        // turn keeps one slot, so the table stays small and warm. Constant-
        // initialised and trivially destructible: a thread's first use needs
        // no set-up and its exit no clean-up.
        struct PassMemoryTable
        {
            static constexpr size_t kSlots = 32;
            PassMemory slots[kSlots];
        };
        // Initial-exec: the library is linked with the process, never loaded
        // late, so the table sits in static TLS and every draw reaches it
        // with one offset from the thread pointer.
        extern constinit thread_local PassMemoryTable t_PassMemory __attribute__((tls_model("initial-exec")));
    }

    // The calling thread's slot for the state (shared with other states
    // that map to it: check Holds before use). Read on every draw: inline.
    inline PassMemory& GetThreadPassMemory(const void* state)
    {
        const uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(state)) * 0x9E3779B97F4A7C15ull;
        return programchoice::t_PassMemory.slots[(h >> 59) & (programchoice::PassMemoryTable::kSlots - 1)];
    }

    inline bool PassMemory::Holds(const void* s, const ShaderKeywordSet& k, uint64_t e) const
    {
        uint64_t differ = (uintptr_t(state) ^ uintptr_t(s)) | (epoch ^ e);
        for (int i = 0; i < ShaderKeywordSet::kWords; ++i)
            differ |= keywords.words[i] ^ k.words[i];
        return differ == 0;
    }
}
