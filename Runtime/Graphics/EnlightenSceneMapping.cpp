/*
 * Holds flat arrays that refer to one another by index, and keeps those references right as whole
 * scenes come and go. Renderers name a system, systems name a run of renderers and an atlas,
 * atlases and terrains name a first system, and scene ranges name runs of systems and probe sets.
 * Adding puts another mapping's arrays at the end and raises their indices; removing cuts runs out
 * and lowers the later ones. Both end by rebuilding the sorted table that renderer lookups search,
 * so code that edits the renderers directly must rebuild it too.
 */
#include "Runtime/Graphics/EnlightenSceneMapping.h"

#include "Runtime/Graphics/BaseRenderer.h"

#include <algorithm>

namespace
{
    // Indices read from a file may sit anywhere in their range: shifting
    // them wraps (as unsigned arithmetic does) instead of overflowing.
    void Shift(int32_t& value, int64_t by) { value = int32_t(uint32_t(value) + uint32_t(by)); }
}

int FindSceneIndex(const dynamic_array<SceneRange>& ranges, int sceneHandle)
{
    for (size_t i = 0; i < ranges.size(); ++i)
        if (ranges[i].m_SceneHandle == sceneHandle)
            return int(i);
    return -1;
}

void InitializeMainSceneRange(int sceneHandle, int count, int count2, dynamic_array<SceneRange>& ranges)
{
    // Tested before the clear, so with both counts 0 the earlier ranges stay. SetSceneHandle
    // clears the list itself and therefore ends with no range in that case.
    if (count == 0 && count2 == 0)
        return;
    ranges.clear();
    AppendSceneRange(sceneHandle, 0, count, 0, count2, ranges);
}

void AppendSceneRange(int sceneHandle, int start, int count, int start2, int count2, dynamic_array<SceneRange>& ranges)
{
    // Zero counts are accepted here, so a scene appended without systems or probe sets still has
    // an entry that can be found by its handle and erased.
    SceneRange range;
    range.m_SceneHandle = sceneHandle;
    range.m_Start = start;
    range.m_Count = count;
    range.m_Start2 = start2;
    range.m_Count2 = count2;
    ranges.push_back(range);
}

EnlightenSceneMapping::EnlightenSceneMapping()
    : m_Renderers(kMemGI), m_Systems(kMemGI), m_Probesets(kMemGI), m_SceneRanges(kMemGI), m_SystemAtlases(kMemGI),
      m_TerrainChunks(kMemGI), m_RendererRemap(kMemGI)
{
}

// ---- lookups ------------------------------------------------------------------------------

const EnlightenRendererInformation* EnlightenSceneMapping::GetRenderersBegin(int systemIndex) const
{
    if (systemIndex < 0 || size_t(systemIndex) >= m_Systems.size())
        return nullptr;
    const uint32_t first = m_Systems[size_t(systemIndex)].rendererIndex;
    // A system with rendererSize 0 can still yield a non-null pointer, to a renderer of a later
    // system, so read GetRenderersSize before following it.
    return first < m_Renderers.size() ? &m_Renderers[first] : nullptr;
}

uint32_t EnlightenSceneMapping::GetRenderersSize(int systemIndex) const
{
    if (systemIndex < 0 || size_t(systemIndex) >= m_Systems.size())
        return 0;
    const EnlightenSystemInformation& system = m_Systems[size_t(systemIndex)];
    // Never more than the renderers that follow the first.
    const uint64_t available = system.rendererIndex < m_Renderers.size() ? m_Renderers.size() - system.rendererIndex : 0;
    // With 10 renderers, a system starting at 8 that claims 5 reports 2.
    return uint32_t(std::min<uint64_t>(system.rendererSize, available));
}

const EnlightenRendererInformation* EnlightenSceneMapping::GetRendererInformation(int rendererInstanceID) const
{
    // The binary search needs the table's ascending order. It stops at the first ID not below the
    // wanted one, which may be a different ID, hence the equality test that follows.
    auto it = std::lower_bound(m_RendererRemap.begin(), m_RendererRemap.end(), rendererInstanceID,
                               [](const RemapEntry& e, int id) { return e.instanceID < id; });
    if (it == m_RendererRemap.end() || it->instanceID != rendererInstanceID)
        return nullptr;
    // The pointer goes into m_Renderers, so it must not be kept across Append or Erase.
    return &m_Renderers[it->index];
}

Hash128 EnlightenSceneMapping::GetInputSystemHash(int rendererInstanceID) const
{
    const EnlightenRendererInformation* info = GetRendererInformation(rendererInstanceID);
    // A renderer still holding the default systemId of -1 ends here, with the same result as an
    // unknown renderer.
    if (info == nullptr || info->systemId < 0 || size_t(info->systemId) >= m_Systems.size())
        return Hash128();
    return m_Systems[size_t(info->systemId)].inputSystemHash;
}

void EnlightenSceneMapping::GetRadiositySystemHashes(dynamic_array<Hash128>& out) const
{
    out.clear();
    // System order is kept, so out[i] belongs to system i.
    for (const EnlightenSystemInformation& system : m_Systems)
        out.push_back(system.radiositySystemHash);
}

void EnlightenSceneMapping::GetProbesetHashes(dynamic_array<Hash128>& out) const { out.assign(m_Probesets.begin(), m_Probesets.end()); }

int EnlightenSceneMapping::GetSystemIdFromInputSystemHash(const Hash128& hash) const
{
    // When several systems share a hash, the lowest index wins.
    for (size_t i = 0; i < m_Systems.size(); ++i)
        if (m_Systems[i].inputSystemHash == hash)
            return int(i);
    return -1;
}

const EnlightenSystemInformation* EnlightenSceneMapping::GetEnlightenSystemForInputSystemHash(const Hash128& hash) const
{
    const int id = GetSystemIdFromInputSystemHash(hash);
    return id >= 0 ? &m_Systems[size_t(id)] : nullptr;
}

const EnlightenSystemAtlasInformation* EnlightenSceneMapping::GetSystemAtlas(const EnlightenSystemInformation* system) const
{
    // Null is accepted so that the result of a failed system lookup can be passed straight in.
    if (system == nullptr || system->atlasIndex < 0 || size_t(system->atlasIndex) >= m_SystemAtlases.size())
        return nullptr;
    return &m_SystemAtlases[size_t(system->atlasIndex)];
}

const EnlightenSystemAtlasInformation* EnlightenSceneMapping::GetSystemAtlasForInputSystemHash(const Hash128& hash) const
{
    return GetSystemAtlas(GetEnlightenSystemForInputSystemHash(hash));
}

bool EnlightenSceneMapping::GetTerrainNumChunks(int& numX, int& numY, const Hash128& inputSystemHash) const
{
    for (const EnlightenTerrainChunksInformation& terrain : m_TerrainChunks)
    {
        if (terrain.firstSystemId < 0 || size_t(terrain.firstSystemId) >= m_Systems.size())
            continue;
        // Only a terrain's first chunk is compared: the hash of a later chunk does not find its
        // terrain. On failure numX and numY keep the caller's values.
        if (m_Systems[size_t(terrain.firstSystemId)].inputSystemHash == inputSystemHash)
        {
            numX = terrain.numChunksInX;
            numY = terrain.numChunksInY;
            return true;
        }
    }
    return false;
}

bool EnlightenSceneMapping::GetTerrainMainChunkSystemId(int& systemId, int rendererInstanceID, int* numX, int* numY) const
{
    for (const EnlightenTerrainChunksInformation& terrain : m_TerrainChunks)
    {
        // A terrain is recognised by the first renderer of its first system. GetRenderersBegin
        // also rejects a firstSystemId outside the systems.
        const EnlightenRendererInformation* first = GetRenderersBegin(terrain.firstSystemId);
        if (first == nullptr || first->renderer.GetInstanceID() != rendererInstanceID)
            continue;
        systemId = terrain.firstSystemId;
        if (numX != nullptr)
            *numX = terrain.numChunksInX;
        if (numY != nullptr)
            *numY = terrain.numChunksInY;
        return true;
    }
    return false;
}

bool EnlightenSceneMapping::GetTerrainChunkUVST(Vector4f& st, int rendererInstanceID, const Hash128& inputSystemHash) const
{
    for (const EnlightenTerrainChunksInformation& terrain : m_TerrainChunks)
    {
        const EnlightenRendererInformation* first = GetRenderersBegin(terrain.firstSystemId);
        if (first == nullptr || first->renderer.GetInstanceID() != rendererInstanceID)
            continue;
        const int numX = terrain.numChunksInX, numY = terrain.numChunksInY;
        // Both counts are divisors below, and numX is also the modulus.
        if (numX <= 0 || numY <= 0)
            continue;
        // Multiplied in 64 bits, because 50000 by 50000 chunks would overflow an int.
        const int64_t chunks = int64_t(numX) * int64_t(numY);
        for (int64_t j = 0; j < chunks; ++j)
        {
            const int64_t system = int64_t(terrain.firstSystemId) + j;
            // Systems of a terrain are consecutive, so once one lies past the end the remaining
            // ones do too.
            if (system >= int64_t(m_Systems.size()))
                break;
            if (!(m_Systems[size_t(system)].inputSystemHash == inputSystemHash))
                continue;
            const float sx = 1.0f / float(numX), sy = 1.0f / float(numY);
            // Chunks run along X first, then Y. In a 4 by 2 terrain, chunk 6 is column 2 of row 1:
            // scale (0.25, 0.5), offset (0.5, 0.5).
            st = Vector4f(sx, sy, sx * float(j % numX), sy * float(j / numX));
            return true;
        }
    }
    return false;
}

Vector4f EnlightenSceneMapping::GetDynamicLightmapSTInSystem(const BaseRenderer* renderer, const EnlightenRendererInformation& info)
{
    // Without a renderer, or with static batch index 0, the stored transform is used as it is.
    if (renderer == nullptr || renderer->GetStaticBatchIndex() == 0)
        return info.dynamicLightmapSTInSystem;
    const Vector4f& own = renderer->GetRendererData().dynamicLightmapST;
    const Vector4f& a = info.dynamicLightmapSTInSystem;
    // Undoes the renderer's own scale and offset, then applies the stored ones: a coordinate
    // already mapped to u * own.x + own.z comes out as u * a.x + a.z. With own (0.5, offset 0.25)
    // and a (0.2, offset 0.1), the scale is 0.4 and the offset 0; u = 1 arrives as 0.75 and leaves
    // as 0.3, which is 0.2 + 0.1. The scales own.x and own.y must not be 0.
    return Vector4f(a.x / own.x, a.y / own.y, a.z - (own.z / own.x) * a.x, a.w - (own.w / own.y) * a.y);
}

// ---- changes ------------------------------------------------------------------------------

void EnlightenSceneMapping::BuildRemapTables()
{
    m_RendererRemap.clear();
    for (size_t i = 0; i < m_Renderers.size(); ++i)
        m_RendererRemap.push_back(RemapEntry{m_Renderers[i].renderer.GetInstanceID(), uint32_t(i)});
    // The stable sort keeps equal IDs in array order, so the entry kept below is the one with the
    // lowest index. Renderer IDs 7, 3, 7 become (3, index 1), (7, index 0).
    std::stable_sort(m_RendererRemap.begin(), m_RendererRemap.end(),
                     [](const RemapEntry& a, const RemapEntry& b) { return a.instanceID < b.instanceID; });
    // unique compares neighbours only, so it has to follow the sort.
    auto last = std::unique(m_RendererRemap.begin(), m_RendererRemap.end(),
                            [](const RemapEntry& a, const RemapEntry& b) { return a.instanceID == b.instanceID; });
    m_RendererRemap.erase(last, m_RendererRemap.end());
}

void EnlightenSceneMapping::SetSceneHandle(int sceneHandle)
{
    m_SceneRanges.clear();
    // Everything now in the arrays is taken as one scene starting at 0. The renderers do not
    // change, so the remap table needs no rebuild.
    InitializeMainSceneRange(sceneHandle, int(m_Systems.size()), int(m_Probesets.size()), m_SceneRanges);
}

void EnlightenSceneMapping::Append(int sceneHandle, const EnlightenSceneMapping& other)
{
    if (&other == this)
        return;  // a mapping appended to itself would read what it writes
    // The old sizes are taken before the inserts: each is both the position of the first new entry
    // and the amount by which references into that array must rise.
    const uint32_t R = uint32_t(m_Renderers.size());
    const int32_t S = int32_t(m_Systems.size());
    const int32_t A = int32_t(m_SystemAtlases.size());
    const size_t T = m_TerrainChunks.size();
    const int32_t P = int32_t(m_Probesets.size());
    // With 3 systems and 2 probe sets present, adding 4 and 1 records start 3, count 4, start2 2,
    // count2 1.
    AppendSceneRange(sceneHandle, S, int(other.m_Systems.size()), P, int(other.m_Probesets.size()), m_SceneRanges);
    m_Renderers.insert(m_Renderers.end(), other.m_Renderers.begin(), other.m_Renderers.end());
    m_Systems.insert(m_Systems.end(), other.m_Systems.begin(), other.m_Systems.end());
    m_SystemAtlases.insert(m_SystemAtlases.end(), other.m_SystemAtlases.begin(), other.m_SystemAtlases.end());
    m_TerrainChunks.insert(m_TerrainChunks.end(), other.m_TerrainChunks.begin(), other.m_TerrainChunks.end());
    m_Probesets.insert(m_Probesets.end(), other.m_Probesets.begin(), other.m_Probesets.end());
    // Only the added entries are rebased; those already present keep their positions.
    for (size_t i = R; i < m_Renderers.size(); ++i)
        Shift(m_Renderers[i].systemId, S);
    for (size_t i = size_t(S); i < m_Systems.size(); ++i)
    {
        // With 10 renderers already present, a system that began at 0 now begins at 10.
        m_Systems[i].rendererIndex += R;
        Shift(m_Systems[i].atlasIndex, A);
    }
    for (size_t i = size_t(A); i < m_SystemAtlases.size(); ++i)
        Shift(m_SystemAtlases[i].firstSystemId, S);
    for (size_t i = T; i < m_TerrainChunks.size(); ++i)
        Shift(m_TerrainChunks[i].firstSystemId, S);
    // If an added renderer's ID was already present, the lookup keeps returning the earlier entry.
    BuildRemapTables();
}

RemapLightmapIndex EnlightenSceneMapping::Erase(int sceneIndex)
{
    // The default moves nothing, and it is what a bad scene index returns, with the mapping
    // unchanged.
    RemapLightmapIndex result;
    if (sceneIndex < 0 || size_t(sceneIndex) >= m_SceneRanges.size())
        return result;
    // Asked before the erase below changes the size.
    const bool wasLast = size_t(sceneIndex) + 1 == m_SceneRanges.size();
    // A copy, because erasing the entry would leave a reference naming the next scene's range.
    const SceneRange range = m_SceneRanges[size_t(sceneIndex)];
    m_SceneRanges.erase(m_SceneRanges.begin() + sceneIndex);

    // The range is clamped to the arrays it names: a file's counts may lie.
    const size_t s = std::min<size_t>(size_t(std::max(range.m_Start, 0)), m_Systems.size());
    // With 10 systems, start 8 and count 5 give s = 8 and n = 2.
    const size_t n = std::min<size_t>(size_t(std::max(range.m_Count, 0)), m_Systems.size() - s);
    const size_t p = std::min<size_t>(size_t(std::max(range.m_Start2, 0)), m_Probesets.size());
    const size_t q = std::min<size_t>(size_t(std::max(range.m_Count2, 0)), m_Probesets.size() - p);
    if (n > 0)
    {
        // The renderers to remove run from the first system's start to the end of the last
        // system's run, which is why a scene's systems must share one consecutive block. The clamp
        // keeps the end from falling before the start.
        const size_t first = std::min<size_t>(m_Systems[s].rendererIndex, m_Renderers.size());
        const EnlightenSystemInformation& last = m_Systems[s + n - 1];
        const size_t end = std::clamp<size_t>(size_t(last.rendererIndex) + last.rendererSize, first, m_Renderers.size());
        // The scene's atlases are taken as the span from the lowest to the highest index its
        // systems use.
        size_t aMin = m_SystemAtlases.size(), aMax = 0;
        for (size_t i = s; i < s + n; ++i)
        {
            const size_t atlas = size_t(std::max(m_Systems[i].atlasIndex, 0));
            aMin = std::min(aMin, atlas);
            aMax = std::max(aMax, atlas);
        }
        aMax = std::min(aMax, m_SystemAtlases.size() == 0 ? 0 : m_SystemAtlases.size() - 1);
        // The span becomes half-open: systems using atlases 2, 3, 2 out of 6 give aMin 2, atlasEnd
        // 4 and a count of 2. With no atlases, everything is 0.
        const size_t atlasEnd = m_SystemAtlases.empty() ? 0 : aMax + 1;
        aMin = std::min(aMin, atlasEnd);
        const size_t atlases = atlasEnd - aMin;
        // All bounds are computed by now; they were read from the systems, which are about to be
        // cut.
        m_Renderers.erase(m_Renderers.begin() + first, m_Renderers.begin() + end);
        m_Systems.erase(m_Systems.begin() + s, m_Systems.begin() + s + n);
        m_SystemAtlases.erase(m_SystemAtlases.begin() + aMin, m_SystemAtlases.begin() + atlasEnd);
        // The renderers now at first and beyond belonged to later systems, which have moved down
        // by n.
        for (size_t i = first; i < m_Renderers.size(); ++i)
            Shift(m_Renderers[i].systemId, -int64_t(n));
        for (size_t i = s; i < m_Systems.size(); ++i)
        {
            // Later systems lose the length of the removed block, so their runs still name the
            // same renderers.
            m_Systems[i].rendererIndex -= uint32_t(end - first);
            Shift(m_Systems[i].atlasIndex, -int64_t(atlases));
        }
        for (size_t i = aMin; i < m_SystemAtlases.size(); ++i)
            Shift(m_SystemAtlases[i].firstSystemId, -int64_t(n));
        // With systems 3 to 6 removed, a terrain starting at 2 stays, one at 5 goes, and one at 7
        // moves to 3. After an erase i is not advanced, since the next terrain has slid into its
        // place.
        for (size_t i = 0; i < m_TerrainChunks.size();)
        {
            const int32_t firstSystem = m_TerrainChunks[i].firstSystemId;
            if (firstSystem < int32_t(s))
                ++i;
            else if (firstSystem < int32_t(s + n))
                m_TerrainChunks.erase(m_TerrainChunks.begin() + i);
            else
            {
                Shift(m_TerrainChunks[i].firstSystemId, -int64_t(n));
                ++i;
            }
        }
        // Removing the last scene leaves no later indices to move. Otherwise m_First is in the old
        // numbering: with atlases 2 and 3 removed, the result is (4, -2), so index 4 becomes 2.
        if (!wasLast)
        {
            result.m_First = uint32_t(atlasEnd);
            result.m_Offset = -int32_t(atlases);
        }
    }
    // Done apart from the systems, so a scene that brought only probe sets is removed as well.
    if (q > 0)
        m_Probesets.erase(m_Probesets.begin() + p, m_Probesets.begin() + p + q);
    // The erased entry is gone, so sceneIndex now names the scene after it. This relies on the
    // ranges being in the same order as their data.
    for (size_t i = size_t(sceneIndex); i < m_SceneRanges.size(); ++i)
    {
        // A start with count 0 names nothing and is left as it is.
        if (m_SceneRanges[i].m_Count >= 1)
            Shift(m_SceneRanges[i].m_Start, -int64_t(n));
        if (m_SceneRanges[i].m_Count2 >= 1)
            Shift(m_SceneRanges[i].m_Start2, -int64_t(q));
    }
    // Entries after the cut have new positions, so the old table would return wrong renderers.
    BuildRemapTables();
    return result;
}
