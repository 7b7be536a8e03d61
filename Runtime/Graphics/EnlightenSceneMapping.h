#pragma once
// EnlightenSceneMapping: how a scene's renderers map onto its precomputed
// realtime-GI data: the renderers of each GI system, where each system's
// output sits in which output atlas, which systems are chunks of a
// terrain, and which probe sets the scene brings. One is stored in every
// scene's lightmap settings; the mapping of the settings in force grows by
// Append when scenes load additively (indices rebased) and shrinks by
// Erase when they unload (later indices shifted back). Lookups by renderer
// instance ID use a sorted remap table rebuilt after every change.
//
// Also the records shared with the lightmap settings: SceneRange (one
// loaded scene's share of a merged array) and RemapLightmapIndex (how
// renderers must shift their lightmap indices after a change).
//
// Stored indices come from scene files. Append and Erase expect each
// system's renderers to be consecutive and one scene's systems to use one
// block of renderers; indices outside their arrays are clamped to the
// arrays rather than followed, so a bad file gives wrong GI, never a wild
// access. Lookups report absence by null, -1, false or an all-zero hash.
//
// Threads: the main thread changes it; the realtime GI runtime reads it.
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Identifiers/Hash128.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

class BaseRenderer;
class Object;

struct SceneRange
{
    Hash128 m_Reserved;  // always written zero, read by nothing
    int32_t m_SceneHandle = 0;
    int32_t m_Start = 0;
    int32_t m_Count = 0;
    int32_t m_Start2 = 0;
    int32_t m_Count2 = 0;
};

// Every index at or above m_First moves by m_Offset; 0xFFFE and 0xFFFF
// (no lightmap) never move. (0xFFFFFFFF, 0) moves nothing.
struct RemapLightmapIndex
{
    uint32_t m_First = 0xFFFFFFFFu;
    int32_t m_Offset = 0;

    bool operator==(const RemapLightmapIndex& o) const { return m_First == o.m_First && m_Offset == o.m_Offset; }
};

// The first range with the handle, -1 when none.
int FindSceneIndex(const dynamic_array<SceneRange>& ranges, int sceneHandle);
// ranges becomes exactly (handle, 0, count, 0, count2); nothing when both
// counts are 0.
void InitializeMainSceneRange(int sceneHandle, int count, int count2, dynamic_array<SceneRange>& ranges);
void AppendSceneRange(int sceneHandle, int start, int count, int start2, int count2, dynamic_array<SceneRange>& ranges);

struct EnlightenRendererInformation
{
    PPtr<Object> renderer;
    Vector4f dynamicLightmapSTInSystem = Vector4f(1, 1, 0, 0);
    int32_t systemId = -1;
    Hash128 instanceHash;

    static const char* GetTypeString() { return "EnlightenRendererInformation"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(renderer, "renderer");
        transfer.Transfer(dynamicLightmapSTInSystem, "dynamicLightmapSTInSystem", 0x200000);
        transfer.Transfer(systemId, "systemId");
        transfer.Transfer(instanceHash, "instanceHash");
    }
};

struct EnlightenSystemInformation
{
    uint32_t rendererIndex = 0;
    uint32_t rendererSize = 0;
    int32_t atlasIndex = 0;
    int32_t atlasOffsetX = 0;
    int32_t atlasOffsetY = 0;
    Hash128 inputSystemHash;
    Hash128 radiositySystemHash;

    static const char* GetTypeString() { return "EnlightenSystemInformation"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(rendererIndex, "rendererIndex");
        transfer.Transfer(rendererSize, "rendererSize");
        transfer.Transfer(atlasIndex, "atlasIndex");
        transfer.Transfer(atlasOffsetX, "atlasOffsetX");
        transfer.Transfer(atlasOffsetY, "atlasOffsetY");
        transfer.Transfer(inputSystemHash, "inputSystemHash");
        transfer.Transfer(radiositySystemHash, "radiositySystemHash");
    }
};

struct EnlightenSystemAtlasInformation
{
    int32_t atlasSize = 0;
    Hash128 atlasHash;
    int32_t firstSystemId = 0;

    static const char* GetTypeString() { return "EnlightenSystemAtlasInformation"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(atlasSize, "atlasSize");
        transfer.Transfer(atlasHash, "atlasHash");
        transfer.Transfer(firstSystemId, "firstSystemId");
    }
};

struct EnlightenTerrainChunksInformation
{
    int32_t firstSystemId = 0;
    int32_t numChunksInX = 0;
    int32_t numChunksInY = 0;

    static const char* GetTypeString() { return "EnlightenTerrainChunksInformation"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(firstSystemId, "firstSystemId");
        transfer.Transfer(numChunksInX, "numChunksInX");
        transfer.Transfer(numChunksInY, "numChunksInY");
    }
};

class EnlightenSceneMapping
{
public:
    EnlightenSceneMapping();

    static const char* GetTypeString() { return "EnlightenSceneMapping"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // ---- lookups ----
    const EnlightenRendererInformation* GetRenderersBegin(int systemIndex) const;
    uint32_t GetRenderersSize(int systemIndex) const;
    const EnlightenRendererInformation* GetRendererInformation(int rendererInstanceID) const;
    Hash128 GetInputSystemHash(int rendererInstanceID) const;
    void GetRadiositySystemHashes(dynamic_array<Hash128>& out) const;
    void GetProbesetHashes(dynamic_array<Hash128>& out) const;
    int FindSceneIndex(int sceneHandle) const { return ::FindSceneIndex(m_SceneRanges, sceneHandle); }
    int GetSystemIdFromInputSystemHash(const Hash128& hash) const;
    const EnlightenSystemInformation* GetEnlightenSystemForInputSystemHash(const Hash128& hash) const;
    const EnlightenSystemAtlasInformation* GetSystemAtlas(const EnlightenSystemInformation* system) const;
    const EnlightenSystemAtlasInformation* GetSystemAtlasForInputSystemHash(const Hash128& hash) const;
    bool GetTerrainNumChunks(int& numX, int& numY, const Hash128& inputSystemHash) const;
    bool GetTerrainMainChunkSystemId(int& systemId, int rendererInstanceID, int* numX, int* numY) const;
    bool GetTerrainChunkUVST(Vector4f& st, int rendererInstanceID, const Hash128& inputSystemHash) const;
    static Vector4f GetDynamicLightmapSTInSystem(const BaseRenderer* renderer, const EnlightenRendererInformation& info);

    // ---- changes ----
    void SetSceneHandle(int sceneHandle);
    void Append(int sceneHandle, const EnlightenSceneMapping& other);
    RemapLightmapIndex Erase(int sceneIndex);
    void BuildRemapTables();

    bool HasSystemsOrProbesets() const { return !m_Systems.empty() || !m_Probesets.empty(); }

    dynamic_array<EnlightenRendererInformation> m_Renderers;
    dynamic_array<EnlightenSystemInformation> m_Systems;
    dynamic_array<Hash128> m_Probesets;
    dynamic_array<SceneRange> m_SceneRanges;  // not stored
    dynamic_array<EnlightenSystemAtlasInformation> m_SystemAtlases;
    dynamic_array<EnlightenTerrainChunksInformation> m_TerrainChunks;

    struct RemapEntry
    {
        int32_t instanceID;
        uint32_t index;
    };
    dynamic_array<RemapEntry> m_RendererRemap;  // not stored; ascending, one per instance ID
};

template<class TransferFunction>
void EnlightenSceneMapping::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Renderers, "m_Renderers");
    transfer.Align();
    transfer.Transfer(m_Systems, "m_Systems");
    transfer.Align();
    transfer.Transfer(m_Probesets, "m_Probesets");
    transfer.Align();
    transfer.Transfer(m_SystemAtlases, "m_SystemAtlases");
    transfer.Align();
    transfer.Transfer(m_TerrainChunks, "m_TerrainChunks");
    transfer.Align();
    if constexpr (TransferFunction::IsReading())
        BuildRemapTables();
}
