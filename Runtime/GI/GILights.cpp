/*
 * Converts lights from two sources, a script-side description and the engine's shared light data,
 * into one common record, hashes them, and queues the record with the GI solver's update manager.
 * Spot and point lights also need a falloff table. These are reference-counted and shared through
 * a set keyed by falloff type and range, which queuing fills on demand and trimming cuts back to
 * what the current lights use.
 */
#include "Runtime/GI/GILights.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Camera/GraphicsSettings.h"
#include "Runtime/Math/ColorSpaceConversion.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Quaternion.h"

#include <algorithm>
#include <atomic>
#include <cmath>

using Experimental::GlobalIllumination::LightDataGI;

namespace
{
    // Atomic because the last reference to a table may be dropped on another thread.
    std::atomic<int> gLiveTables{0};
}

SharedFalloffTable::SharedFalloffTable(int32_t falloffType, float range) : m_Table(kMemGI, FalloffType(falloffType), range)
{
    ++gLiveTables;
}

SharedFalloffTable::~SharedFalloffTable() { --gLiveTables; }

int SharedFalloffTable::GetLiveCount() { return gLiveTables.load(); }

Enlighten::FalloffTable SharedFalloffTable::GetKitTable() const
{
    Enlighten::FalloffTable t;
    t.type = m_Table.GetType();
    return t;
}

// Reached from Release when the count falls below 1. The object is gone on return, so nothing may
// touch it after that.
void SharedFalloffTable::Deallocate()
{
    SharedFalloffTable* self = this;
    ZELTO_DELETE(self, kMemGI);
}

bool InitEnlightenLightData(EnlightenLightData& out, const LightDataGI& light)
{
    // A light without indirect intensity is refused before `out` is written, so on false the
    // caller's record is unchanged.
    if (light.indirectColor.m_intensity == 0.0f || light.type > 3)
        return false;
    // Maps the incoming type to the record's numbering, where 0 is spot, 1 directional and 2
    // point, as EnqueueEnlightenLight reads it. Incoming type 0 thus becomes 1, directional.
    static const int32_t kTypes[4] = {1, 2, 0, 3};
    out.type = kTypes[light.type];
    for (int i = 0; i < 3; ++i)
        out.position[i] = light.position[i];
    const Quaternionf q(light.orientation[0], light.orientation[1], light.orientation[2], light.orientation[3]);
    Matrix3x3f m;
    QuaternionToMatrix(q, m);
    // The third column of a rotation matrix is the rotated z axis, which is the light's forward
    // direction.
    const Vector3f forward = m.GetColumn(2);
    out.direction[0] = forward.x;
    out.direction[1] = forward.y;
    out.direction[2] = forward.z;
    const float intensity = light.indirectColor.m_intensity;
    out.colour[0] = light.indirectColor.m_red * intensity;
    out.colour[1] = light.indirectColor.m_green * intensity;
    out.colour[2] = light.indirectColor.m_blue * intensity;
    out.colourWeight = 1.0f;
    out.range = light.range;
    out.coneAngle = light.coneAngle;
    out.innerConeAngle = light.innerConeAngle;
    out.shape = light.shape0;
    out.falloffType = light.falloff;
    return true;
}

namespace
{
    bool LightsUseLinearIntensity()
    {
        const GraphicsSettings* g = GetGraphicsSettingsPtr();
        // Missing settings count as false, which selects the gamma branch below.
        return g != nullptr && g->GetLightsUseLinearIntensity();
    }
}

void InitEnlightenLightData(EnlightenLightData& out, const SharedLightData& light)
{
    // Resetting first matters, because a point light gets no direction and only spots get cone
    // angles; a reused record would otherwise keep those of its previous light.
    out = EnlightenLightData();
    out.type = light.m_Type;
    const Vector3f p = light.GetWorldPosition();
    out.position[0] = p.x;
    out.position[1] = p.y;
    out.position[2] = p.z;
    if (light.m_Type != kLightPoint)
    {
        const Vector3f d = light.GetForward();
        out.direction[0] = d.x;
        out.direction[1] = d.y;
        out.direction[2] = d.z;
    }
    const float scale = light.m_BounceIntensity;
    if (LightsUseLinearIntensity())
    {
        out.colour[0] = light.m_Color.r * light.m_Intensity * scale;
        out.colour[1] = light.m_Color.g * light.m_Intensity * scale;
        out.colour[2] = light.m_Color.b * light.m_Intensity * scale;
        out.colourWeight = light.m_Color.a * light.m_Intensity * scale;
    }
    else
    {
        // The conversion is applied to the whole product, not to the colour alone: red 0.5 at
        // intensity 2 and scale 1 gives GammaToLinearSpace(1) = 1, whereas converting 0.5 first
        // would end near 0.43. The weight stays unconverted in both branches.
        out.colour[0] = GammaToLinearSpace(light.m_Color.r * light.m_Intensity * scale);
        out.colour[1] = GammaToLinearSpace(light.m_Color.g * light.m_Intensity * scale);
        out.colour[2] = GammaToLinearSpace(light.m_Color.b * light.m_Intensity * scale);
        out.colourWeight = light.m_Color.a * light.m_Intensity * scale;
    }
    out.range = light.IsAreaLight() ? light.m_AreaRange : light.m_Range;
    // A spot angle of 90 degrees becomes about 1.571 radians.
    const float kToRadians = 2.0f * 3.14159265358979f / 360.0f;
    if (light.m_Type == kLightSpot)
    {
        out.coneAngle = light.m_SpotAngle * kToRadians;
        out.innerConeAngle = light.DefaultInnerSpotAngle() * kToRadians;
    }
    out.shape = 0.0f;
    // With a fixed falloff type, lights from this source that have the same range share one table.
    out.falloffType = 3;
}

// The fields are chained, so adding, dropping or reordering one changes the hash of lights that
// did not change themselves.
Hash128 ComputeLightHash(const SharedLightData& light)
{
    Hash128 h;
    HashValueInto(h, light.m_Type);
    Matrix4x4f m = light.m_WorldToLight;
    if (light.m_Type == kLightDirectional)
    {
        // Clears the translation, since a directional light shines the same from anywhere: moving
        // it must not change its hash, while turning it still does.
        m.Get(0, 3) = 0.0f;
        m.Get(1, 3) = 0.0f;
        m.Get(2, 3) = 0.0f;
        m.Get(3, 3) = 1.0f;
    }
    // The matrix enters in steps of a thousandth, so 0.5 and 0.5001 both count as 500. The values
    // after it enter as raw bytes, where the smallest change gives another hash.
    const Hash128 matrixHash = QuantisedMatrixHash(m);
    HashInto(h, matrixHash.hashData.bytes, 16);
    const float range = light.IsAreaLight() ? light.m_AreaRange : light.m_Range;
    HashValueInto(h, range);
    HashValueInto(h, light.m_SpotAngle);
    HashValueInto(h, light.m_FinalColor);
    HashValueInto(h, light.m_BounceIntensity);
    HashValueInto(h, light.m_Shadows.m_Type);
    HashValueInto(h, light.m_ColorTemperature);
    const GraphicsSettings* g = GetGraphicsSettingsPtr();
    // The linear setting belongs in the hash because it changes the colours InitEnlightenLightData
    // computes from the same light.
    const uint8_t linear = g != nullptr && g->GetLightsUseLinearIntensity() ? 1 : 0;
    const uint8_t temperature = g != nullptr && g->GetLightsUseColorTemperature() ? 1 : 0;
    HashValueInto(h, linear);
    HashValueInto(h, temperature);
    // Sixteen constant zero bytes are hashed in steps of 4, 4 and 8. They carry no light data, but
    // leaving them out or merging the steps would change the result.
    const int32_t zero4 = 0;
    const int64_t zero8 = 0;
    HashValueInto(h, zero4);
    HashValueInto(h, zero4);
    HashValueInto(h, zero8);
    return h;
}

Hash128 LightmapBakeModeHash(const LightmapBakeMode& mode)
{
    Hash128 h;
    HashValueInto(h, mode.lightmapBakeType);
    HashValueInto(h, mode.mixedLightingMode);
    return h;
}

FalloffTableHandle GetLightFalloffTable(FalloffTableSet& tables, int32_t falloffType, float range)
{
    // The key is type and range alone, so colour, position and cone do not lead to separate
    // tables.
    const Hash128 hash = CalculateFalloffHash(FalloffType(falloffType), range);
    const FalloffTableHandle* found = tables.find(hash);
    if (found != tables.end())
        return *found;
    SharedFalloffTable* table = ZELTO_NEW(SharedFalloffTable, kMemGI)(falloffType, range);
    const FalloffTableHandle handle = FalloffTableHandle::Adopt(table, hash);
    tables.push_back(handle);
    return handle;
}

void TrimFalloffTables(FalloffTableSet& tables, const SortedHashArray<LightData>& lights)
{
    // Some surplus is tolerated, so that trimming does not run at every small change: 10 lights
    // may keep 20 tables, and the 21st triggers it. With no lights, any table does.
    if (tables.size() <= 2 * lights.size())
        return;
    FalloffTableSet kept(kMemGI);
    for (const LightData& l : lights)
    {
        // Looks tables up without creating them, so a light whose table was never requested adds
        // nothing.
        const FalloffTableHandle* found = tables.find(CalculateFalloffHash(FalloffType(l.light.falloffType), l.light.range));
        if (found != tables.end())
            kept.push_back(*found);
    }
    // The array is filled in the order of the lights, not of the table hashes, so it is sorted
    // before it takes the place of the set that is searched by hash.
    kept.sort();
    tables = kept;
}

// True means the light was queued. A null manager or a type without a case, such as 3, gives false
// and leaves `tables` untouched.
bool EnqueueEnlightenLight(const Hash128& hash, const EnlightenLightData& light, FalloffTableSet& tables,
                           Enlighten::MultithreadCpuUpdateManager* manager)
{
    if (manager == nullptr)
        return false;
    const Geo::GeoGuid guid = HashToGuid(hash);
    switch (light.type)
    {
        case 0:
        {
            Enlighten::SpotLight l{};
            l.guid = guid;
            std::copy(light.position, light.position + 3, l.position);
            std::copy(light.direction, light.direction + 3, l.direction);
            std::copy(light.colour, light.colour + 3, l.colour);
            l.weight = light.colourWeight;
            l.range = light.range;
            l.coneAngle = light.coneAngle;
            l.innerConeAngle = light.innerConeAngle;
            // May add a table to the set. The record's range serves both as the light's range and
            // as part of the table's key, so the two always agree.
            l.falloff = GetLightFalloffTable(tables, light.falloffType, light.range).Get()->GetKitTable();
            manager->EnqueueUpdateLight(l);
            return true;
        }
        case 1:
        {
            // Has no position, range or falloff, so no table is looked up.
            Enlighten::DirectionalLight l{};
            l.guid = guid;
            std::copy(light.direction, light.direction + 3, l.direction);
            std::copy(light.colour, light.colour + 3, l.colour);
            manager->EnqueueUpdateLight(l);
            return true;
        }
        case 2:
        {
            Enlighten::PointLight l{};
            l.guid = guid;
            std::copy(light.position, light.position + 3, l.position);
            std::copy(light.colour, light.colour + 3, l.colour);
            l.range = light.range;
            l.falloff = GetLightFalloffTable(tables, light.falloffType, light.range).Get()->GetKitTable();
            manager->EnqueueUpdateLight(l);
            return true;
        }
        default:
            return false;
    }
}
