#pragma once
// The scene lights the realtime GI solver sees: one LightDataGI record per
// light (by instance ID), kept up to date from the light manager's
// notifications, and the list sorted by content hash with one hash of the
// whole list, so the runtime can tell cheaply whether the lights changed.
//
// A light enters through LightAdded/LightDirty (its transform is marked
// changed for this system) and the next Update, which asks the conversion
// (by default the script side's light request) for the records of every
// light whose transform changed; records whose mode this instance drops
// erase their light. LightRemoved erases at once.
//
// Hashes: a light's content hash is SpookyHash of the record's 84 bytes
// after the instance ID, from (0, 0); the list hash chains them in hash
// order ((0, 0) when empty), and is the all-0xFF hash when realtime
// lightmaps are on with no lights, so "no lights" differs from "GI off".
// Threads: main thread only. Failures: a conversion that fails (a script
// exception, logged by the conversion) leaves the map unchanged and marks
// the lights dirty again, to be retried at the next Update.
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Containers/hash_map.h"
#include "Runtime/GI/SortedHashArray.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

namespace Experimental
{
    namespace GlobalIllumination
    {
#pragma pack(push, 1)
        struct LinearColor
        {
            float m_red, m_green, m_blue, m_intensity;
        };
        struct LightDataGI
        {
            int32_t instanceID;
            LinearColor color;
            LinearColor indirectColor;
            float orientation[4];   // quaternion x, y, z, w
            float position[3];
            float range;
            float coneAngle;
            float innerConeAngle;
            float shape0;
            float shape1;
            uint8_t type;
            uint8_t mode;
            uint8_t shadow;
            uint8_t falloff;

            Hash128 ContentHash() const;
        };
#pragma pack(pop)
        static_assert(sizeof(LightDataGI) == 88, "the record script code fills");
    }
}

class SceneLights final : public LightManager::LightListener
{
public:
    typedef Experimental::GlobalIllumination::LightDataGI LightDataGI;
    struct Hasher
    {
        Hash128 operator()(const LightDataGI& l) const { return l.ContentHash(); }
    };
    // Fills `records` (zeroed) for the n lights; false when it failed (the
    // lights are then requested again next time).
    typedef bool (*RequestFunction)(Light* const* lights, LightDataGI* records, int count);

    SceneLights(const char* name, bool realtimeOnly);
    ~SceneLights();
    SceneLights(const SceneLights&) = delete;
    SceneLights& operator=(const SceneLights&) = delete;

    void LightAdded(Light& light) override;
    void LightRemoved(Light& light) override;
    void LightDirty(Light& light) override;

    void Update();
    const SortedHashArray<LightDataGI, Hasher>& GetLights(Hash128& hash, bool realtimeLightmapsEnabled);

    // Step 7 of Update: keeps, replaces or drops each record by its mode.
    void ApplyRecords(const LightDataGI* records, int count);
    // The conversion; null restores the script side's.
    static void SetRequestFunction(RequestFunction function);
    static RequestFunction GetRequestFunction();

    bool IsDirty() const { return m_Dirty; }
    size_t GetLightCount() const { return m_Lights.size(); }
    int32_t GetTransformSystemHandle() const { return m_TCSHandle; }
    static Hash128 EmptySceneHash();

private:
    bool Keeps(uint8_t mode) const;

    int32_t m_TCSHandle = -1;
    core::hash_map<int, LightDataGI> m_Lights{kMemGI};
    SortedHashArray<LightDataGI, Hasher> m_SortedLights{kMemGI};
    Hash128 m_SceneHash;
    bool m_Dirty = true;
    bool m_RealtimeOnly;
    SortedHashArray<LightDataGI, Hasher> m_Empty{kMemGI};
};
