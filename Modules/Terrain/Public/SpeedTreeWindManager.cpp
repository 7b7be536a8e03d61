/*
 * Carries the engine's wind into the tree winds registered with the manager, once per run of the
 * player loop's wind entry. Update fetches one global vector, turns it into a target for each
 * dirty wind and steps that wind once; clean winds just note the time. Start-up builds the pool
 * and the manager, registers the callback and hashes the two all-zero property sets, and clean-up
 * takes the callback out before it deletes anything. These functions share the file-level manager
 * pointer, which also makes a second start-up call return at once.
 */
#include "Modules/Terrain/Public/SpeedTreeWindManager.h"
#include "Modules/SharedInternals/ModuleStatics.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Pools/MemoryPool.h"
#include "Runtime/Interfaces/IWind.h"
#include "Runtime/Interfaces/ModuleInterfaces.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/TimeManager.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
    SpeedTreeWindManager* s_SpeedTreeWindManager = nullptr;
    // A local wind: its box, its wind and its dirty flag.
    constexpr size_t kLocalWindBlockSize = 1904;
    // Room for twenty local winds: 20 x 1904 = 38080 bytes.
    constexpr int kLocalWindPoolSize = 38080;
    MemoryPool* s_LocalWindPool = nullptr;
    uint32_t s_EmptyWindPropertyHash[2] = {0, 0};  // full, reduced

    // Winds weaker than this count as calm: they keep their direction.
    const float kCalmWind = 0.000001f;

    void Retarget(SpeedTreeWind& wind, const Vector3f& v, float time)
    {
        // The length is tested before the division, because a zero vector divided by its length
        // would give NaN components. A wind of (1, 0, 2) becomes direction (0.447, 0, 0.894) with
        // strength 2.236.
        const float length = Magnitude(v);
        if (length <= kCalmWind)
            wind.SetDirectionAndStrength(Vector4f(wind.m_TargetDirection, 0.0f));
        else
            wind.SetDirectionAndStrength(Vector4f(v / length, length));
        // The target is set before the step, so this step already moves towards it.
        wind.Advance(true, time);
    }

    void WindUpdate()
    {
        if (s_SpeedTreeWindManager != nullptr)
            s_SpeedTreeWindManager->Update(float(GetTimeManager().GetCurTime()));
    }
}

Vector3f SpeedTreeWindManager::GetCachedGlobalWindVector()
{
    // Update changes m_CurrentTime only as its last action, so this sees the time of the update
    // before. On a fresh manager, updates at 1, 2, 2 and 2 find current times 0, 1, 2 and 2: the
    // first three recompute and the fourth reuses the vector.
    if (m_CachedForTime != m_CurrentTime)
    {
        IWind* wind = GetIWind();
        const AABB origin(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f));
        m_CachedGlobalWindVector = wind != nullptr ? wind->ComputeWindVector(origin, 0) : Vector3f(0.0f, 0.0f, 0.0f);
        m_CachedForTime = m_CurrentTime;
    }
    return m_CachedGlobalWindVector;
}

void SpeedTreeWindManager::Update(float time)
{
    const Vector3f global = GetCachedGlobalWindVector();
    for (SpeedTreeGlobalWind& g : m_GlobalWinds)
    {
        if (g.dirty)
        {
            Retarget(*g.wind, global, time);
            g.dirty = false;
        }
        else
            g.wind->AdvanceWithoutUpdate(time);
    }
    IWind* zones = GetIWind();
    for (SpeedTreeLocalWind* local : m_LocalWinds)
    {
        if (local->m_Dirty)
        {
            // Asks only for the spherical zones' share, as the directional share is already in the
            // global vector and would otherwise count twice.
            const Vector3f around = zones != nullptr ? zones->ComputeWindVector(local->m_Bounds, 1) : Vector3f(0.0f, 0.0f, 0.0f);
            Retarget(local->m_Wind, global + around, time);
            local->m_Dirty = false;
        }
        else
            local->m_Wind.AdvanceWithoutUpdate(time);
    }
    m_CurrentTime = time;
}

void SpeedTreeWindManager::PrepareWindProperties(ShaderPropertySheet& sheet, bool reduced)
{
    using ZezadoDad::FastPropertyName;
    const Vector4f zero(0.0f, 0.0f, 0.0f, 0.0f);
    // Clearing first lets one sheet serve both sets in turn, as the start-up loop does.
    sheet.Clear(true);
    if (reduced)
    {
        sheet.ReservePropertyCount(4);
        sheet.SetFloat(FastPropertyName("_WindEnabled"), 0.0f, 0);
        for (int row : {SpeedTreeWind::kWindVector, SpeedTreeWind::kWindGlobal, SpeedTreeWind::kWindBranchAdherences})
            sheet.SetVector(FastPropertyName(SpeedTreeWind::kPropertyNames[row]), zero, 0);
        return;
    }
    sheet.ReservePropertyCount(16);
    sheet.SetFloat(FastPropertyName("_WindEnabled"), 0.0f, 0);
    // Rows 0 to 13 give 14 vectors; with the float above and the frond row below that makes the 16
    // reserved properties.
    for (int row = SpeedTreeWind::kWindVector; row <= SpeedTreeWind::kWindLeaf2Twitch; ++row)
        sheet.SetVector(FastPropertyName(SpeedTreeWind::kPropertyNames[row]), zero, 0);
    sheet.SetVector(FastPropertyName(SpeedTreeWind::kPropertyNames[SpeedTreeWind::kWindFrondRipple]), zero, 0);
}

uint32_t SpeedTreeWindManager::GetEmptyWindPropertyHash(bool reduced)
{
    return s_EmptyWindPropertyHash[reduced ? 1 : 0];
}

SpeedTreeWindManager* SpeedTreeWindManager::GetIfInitialized()
{
    return s_SpeedTreeWindManager;
}

void InitializeSpeedTreeWindManager()
{
    if (s_SpeedTreeWindManager != nullptr)
        return;
    s_LocalWindPool = ZELTO_NEW(MemoryPool, kMemTerrain)(kMemTerrain, true, "SpeedTreeLocalWind", int(kLocalWindBlockSize),
                                                         RoundPoolAllocationUnit(kLocalWindPoolSize), 16);
    s_SpeedTreeWindManager = ZELTO_NEW(SpeedTreeWindManager, kMemTerrain)();
    RegisterPlayerLoopEntry(PlayerLoopEntry::kWindUpdate, &WindUpdate);
    ShaderPropertySheet sheet(kMemTempAlloc);
    for (bool reduced : {false, true})
    {
        SpeedTreeWindManager::PrepareWindProperties(sheet, reduced);
        // The hash is taken after the sheet is filled, and before the next pass clears the sheet
        // for the other set.
        sheet.ComputeHash();
        s_EmptyWindPropertyHash[reduced ? 1 : 0] = sheet.GetHash();
    }
}

void DestroySpeedTreeWindManager()
{
    if (s_SpeedTreeWindManager == nullptr)
        return;
    // The callback leaves the loop before the manager is deleted, so no frame can reach a
    // destroyed manager.
    UnregisterPlayerLoopEntry(PlayerLoopEntry::kWindUpdate, &WindUpdate);
    s_EmptyWindPropertyHash[0] = 0;
    s_EmptyWindPropertyHash[1] = 0;
    ZELTO_DELETE(s_SpeedTreeWindManager, kMemTerrain);
    ZELTO_DELETE(s_LocalWindPool, kMemTerrain);
}

MemoryPool* SpeedTreeWindManager::GetLocalWindPool()
{
    return s_LocalWindPool;
}
