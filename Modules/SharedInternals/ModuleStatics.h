#pragma once
// What a stripped module keeps process-wide although its classes are left
// out: interned shader property names, profiler markers and memory pools.
// Each module's set is a constant description; its objects are made when
// the module's set-up row runs at runtime start (names interned, markers
// created in the profiler, pools built) and destroyed by the row's
// clean-up, never by static initialisers whose order the linker decides.
// (The modules' engine messages are in the engine's one message table.)
//
// Ownership: a ModuleStatics owns its pools; markers belong to the profiler
// manager (forgotten here at clean-up).
// Threads: main thread, during runtime start and clean-up.
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

class MemoryPool;
namespace profiling { struct Marker; }

struct ModuleMarkerSpec
{
    uint16_t category;
    const char* name;
};

struct ModulePoolSpec
{
    const char* name;
    MemLabelId label;
    int blockSize;
    int allocationUnit;   // rounded up to a multiple of 4096 bytes
    bool registerStatic;  // listed among the static memory pools
};

struct ModuleStaticsSpec
{
    const char* module;
    const char* const* propertyNames;
    size_t propertyCount;
    const ModuleMarkerSpec* markers;
    size_t markerCount;
    const ModulePoolSpec* pools;
    size_t poolCount;
};

class ModuleStatics
{
public:
    static constexpr uint16_t kMarkerFlags = 8;
    enum { kMaxPools = 4 };

    explicit ModuleStatics(const ModuleStaticsSpec& spec) : m_Spec(spec) {}
    ~ModuleStatics() { Destroy(); }
    ModuleStatics(const ModuleStatics&) = delete;
    ModuleStatics& operator=(const ModuleStatics&) = delete;

    // Makes every object of the set; a second call does nothing.
    void Build();
    void Destroy();
    bool IsBuilt() const { return m_Built; }

    const ModuleStaticsSpec& GetSpec() const { return m_Spec; }
    // -1 before Build and after Destroy.
    ZezadoDad::FastPropertyName GetProperty(size_t index) const;
    // Null before Build, after Destroy and without a profiler.
    profiling::Marker* GetMarker(size_t index) const;
    MemoryPool* GetPool(size_t index) const;

private:
    const ModuleStaticsSpec& m_Spec;
    bool m_Built = false;
    dynamic_array<ZezadoDad::FastPropertyName> m_Properties{kMemDefault};
    dynamic_array<profiling::Marker*> m_Markers{kMemDefault};
    MemoryPool* m_Pools[kMaxPools] = {};
};

// Rounds a pool's allocation unit up to whole 4096-byte pages.
constexpr int RoundPoolAllocationUnit(int unit) { return (unit + 4095) / 4096 * 4096; }
