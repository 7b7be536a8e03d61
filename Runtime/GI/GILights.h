#pragma once
// The lights realtime GI hands the kit: the engine's description of one
// light (EnlightenLightData) under its content hash (LightData), the shared
// falloff lookup tables of point and spot lights, and the kit commands that
// add and remove them.
//
// Falloff tables are reference counted: each table in the runtime's set
// holds one reference, each light command sent to the kit carries the
// table's samples, and removing a light queues a command that holds a
// reference until the kit's worker has run (and destroyed) it, so a table
// outlives every command that may still read it.
// Threads: built and sent on the main thread; the last reference of a
// table may be dropped on the kit's worker.
#include "Platform/GIKit/UpdateManager.h"
#include "Runtime/Camera/ForwardLights.h"
#include "Runtime/Camera/SharedLightData.h"
#include "Runtime/GI/SceneLights.h"
#include "Runtime/GI/SortedHashArray.h"

struct EnlightenLightData
{
    int32_t type = 0;            // 0 spot, 1 directional, 2 point, 3 carried but never sent
    float position[3] = {};
    float direction[3] = {};     // forward axis; zero for a point light
    float colour[3] = {};        // linear indirect colour times the intensities
    float colourWeight = 1.0f;
    float range = 0.0f;
    float coneAngle = 0.0f;
    float innerConeAngle = 0.0f;
    float shape = 0.0f;
    int32_t falloffType = 0;
};

struct LightData
{
    Hash128 hash;   // the light's kit GUID
    EnlightenLightData light;
    Hash128 GetHash() const { return hash; }
};

// The forward lights' falloff table, shared by reference count: one per
// falloff type and range.
class SharedFalloffTable : public RefcountedData
{
public:
    SharedFalloffTable(int32_t falloffType, float range);
    const ZeltoInputLightFalloffTable& GetTable() const { return m_Table; }
    // What the kit's light records carry: the curve of the table's type.
    Enlighten::FalloffTable GetKitTable() const;
    // Live tables, for tests of their lifetime.
    static int GetLiveCount();

protected:
    void Deallocate() override;

public:
    // Only Deallocate destroys a table.
    ~SharedFalloffTable() override;

private:
    ZeltoInputLightFalloffTable m_Table;
};

// One counted reference to a table.
template<class T>
class LightFalloffRefcountedDataHandle
{
public:
    LightFalloffRefcountedDataHandle() = default;
    // Takes over one reference the caller holds.
    static LightFalloffRefcountedDataHandle Adopt(T* table, const Hash128& hash)
    {
        LightFalloffRefcountedDataHandle h;
        h.m_Table = table;
        h.m_Hash = hash;
        return h;
    }
    LightFalloffRefcountedDataHandle(const LightFalloffRefcountedDataHandle& o) : m_Table(o.m_Table), m_Hash(o.m_Hash)
    {
        if (m_Table != nullptr)
            m_Table->Retain();
    }
    LightFalloffRefcountedDataHandle& operator=(const LightFalloffRefcountedDataHandle& o)
    {
        if (o.m_Table != nullptr)
            o.m_Table->Retain();
        Reset();
        m_Table = o.m_Table;
        m_Hash = o.m_Hash;
        return *this;
    }
    ~LightFalloffRefcountedDataHandle() { Reset(); }
    void Reset()
    {
        if (m_Table != nullptr)
            m_Table->Release();
        m_Table = nullptr;
    }
    T* Get() const { return m_Table; }
    Hash128 GetHash() const { return m_Hash; }

private:
    T* m_Table = nullptr;
    Hash128 m_Hash;
};
typedef LightFalloffRefcountedDataHandle<SharedFalloffTable> FalloffTableHandle;
typedef SortedHashArray<FalloffTableHandle> FalloffTableSet;

// Holds a table reference until the kit's worker destroys it.
class EnlightenCommandPostRemoveLight : public Enlighten::Command
{
public:
    explicit EnlightenCommandPostRemoveLight(const FalloffTableHandle& handle) : m_Handle(handle) {}
    void Execute(Enlighten::MultithreadCpuUpdateManager&) override {}

private:
    FalloffTableHandle m_Handle;
};

// A scene light as the kit sees it; false (refused) when its indirect
// intensity is 0 or its type is above 3.
bool InitEnlightenLightData(EnlightenLightData& out, const Experimental::GlobalIllumination::LightDataGI& light);

// The table of that type and range, made (and added to the set) when absent.
FalloffTableHandle GetLightFalloffTable(FalloffTableSet& tables, int32_t falloffType, float range);
// With more than twice as many tables as lights, keeps only the tables
// some light uses.
void TrimFalloffTables(FalloffTableSet& tables, const SortedHashArray<LightData>& lights);

// A custom (engine) light as the kit sees it: linear colour times bounce
// intensity (gamma lights converted to linear), cone angles in radians,
// falloff type 3.
void InitEnlightenLightData(EnlightenLightData& out, const SharedLightData& light);
// The content hash of an engine light: type, quantised world-to-local
// matrix (no position for directional lights), range, spot angle, final
// colour, bounce intensity, shadow type, colour temperature and the two
// graphics-settings light flags.
Hash128 ComputeLightHash(const SharedLightData& light);
// SpookyHash of the bake mode's two words from (0, 0).
Hash128 LightmapBakeModeHash(const LightmapBakeMode& mode);

// Sends the light; false without a manager or for a type the kit does not
// take (anything but 0, 1, 2).
bool EnqueueEnlightenLight(const Hash128& hash, const EnlightenLightData& light, FalloffTableSet& tables,
                           Enlighten::MultithreadCpuUpdateManager* manager);
