#pragma once
// Shader keyword maps: keyword names interned into the small indices of a
// ShaderKeywordSet.
//
// ShaderGlobalKeywordMap: the one process-wide map of indices 0..255, shared
// by every shader (keywords::Initialize creates it with the 33 built-in
// keywords at fixed indices). Any thread may use it: every operation takes
// the map's reader-writer spin lock, which sits on its own cache line.
// ShaderLocalKeywordMap: one shader's keywords, indices 256..319; changed
// only while that shader loads, on the loading thread, without a lock.
// ShaderKeywordData: a shader's pair of maps (the global one and its own).
//
// Keywords are never removed while the engine runs, so an index stays valid
// for the whole run, and a name returned by GetName stays valid until the
// map is cleared or destroyed.
//
// Failures: a keyword that does not fit in a full map is refused: Create
// logs the error "Maximum number (<capacity>) of shader global keywords
// exceeded, ..." (or "... local keywords ...") once per distinct text and
// returns -1. A refused keyword enables no bit, so it can never share a bit
// with another keyword and select a variant that keyword asks for.
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Containers/hash_map.h"
#include "Runtime/Shaders/ShaderKeywordSet.h"
#include "Runtime/Threads/ReadWriteSpinLock.h"
#include "Runtime/Utilities/dynamic_array.h"
#include <cstdint>

// Stored with each keyword. Creating a keyword with kShaderKeywordTypeUser
// stores kShaderKeywordTypeUserDefined; a keyword stored so is promoted to
// the type 6 when created again with it.
enum ShaderKeywordType : int32_t
{
    kShaderKeywordTypeUser = 1,
    kShaderKeywordTypeBuiltin = 2,
    kShaderKeywordTypePromoted = 6,
    kShaderKeywordTypeBuiltinAutoStripped = 10,
    kShaderKeywordTypeUserDefined = 16,
};

class ShaderKeywordMap
{
public:
    // Index range first .. end-1 (end at most 320).
    ShaderKeywordMap(uint32_t first, uint32_t end);
    ShaderKeywordMap(const ShaderKeywordMap&) = delete;
    ShaderKeywordMap& operator=(const ShaderKeywordMap&) = delete;

    // The keyword's index, interning it when new; -1 when the map is full
    // (logged by the derived maps) or the name is empty.
    virtual int Create(core::string_ref name, int type);
    // The keyword's index, or -1.
    virtual int Find(core::string_ref name);
    // The keyword of an index, or null.
    virtual const char* GetName(int index);
    // The stored type of an index, or 0.
    virtual int GetKeywordType(int index);
    // Allows first .. first+capacity-1 (never past 320, never below the
    // keywords already held).
    virtual void SetCapacity(uint32_t capacity);

    // Removes every keyword; the range stays.
    void Clear();

    uint32_t GetFirst() const { return m_First; }
    uint32_t GetEnd() const { return m_End; }
    const ShaderKeywordSet& GetRangeMask() const { return m_RangeMask; }
    // Number of keywords held (not locked: for the map's owner and tests).
    uint32_t GetKeywordCount() const { return uint32_t(m_Names.size()); }

protected:
    // Not virtual: maps are destroyed as their own class.
    ~ShaderKeywordMap();

    int CreateUnlocked(core::string_ref name, int type);
    int FindUnlocked(core::string_ref name) const;
    const char* GetNameUnlocked(int index) const;
    int GetKeywordTypeUnlocked(int index) const;
    void SetCapacityUnlocked(uint32_t capacity);
    // The full-map message for a refused keyword ("global" or "local").
    core::string BuildFullMessage(core::string_ref name, const char* scope) const;

private:
    void RebuildRangeMask();

    // Keys point at the owned copies in m_Names.
    core::hash_map<core::string_ref, int32_t> m_Indices{ kMemShader };
    // Parallel to the indices first.. : owned name copies (stable pointers
    // for GetName and the keys above) and types.
    dynamic_array<char*> m_Names{ kMemShader };
    dynamic_array<int32_t> m_Types{ kMemShader };
    ShaderKeywordSet m_RangeMask;
    uint32_t m_First;
    uint32_t m_End;
};

class ShaderGlobalKeywordMap final : public ShaderKeywordMap
{
public:
    ShaderGlobalKeywordMap();
    ~ShaderGlobalKeywordMap() = default;

    int Create(core::string_ref name, int type) override;
    int Find(core::string_ref name) override;
    const char* GetName(int index) override;
    int GetKeywordType(int index) override;
    void SetCapacity(uint32_t capacity) override;

    // Number of keywords held, read under the lock.
    uint32_t GetCount();

private:
    // On its own cache line, so readers spinning on it do not fight over the
    // line that holds the map's data.
    alignas(64) ReadWriteSpinLock m_Lock;
    char m_LockLinePadding[64 - sizeof(ReadWriteSpinLock)];
};

class ShaderLocalKeywordMap final : public ShaderKeywordMap
{
public:
    ShaderLocalKeywordMap();
    ~ShaderLocalKeywordMap() = default;

    int Create(core::string_ref name, int type) override;

    // For every local index (256..319) enabled in `set` that `other` holds,
    // interns that keyword here and records the index it got in
    // remap[index - 256] (other entries -1, refused ones too). True when
    // some keyword's index differs from its index in `other`, so that sets
    // made against `other` must be remapped.
    bool AddKeywordsFromOther(const ShaderKeywordSet& set, ShaderLocalKeywordMap& other, int32_t remap[64]);
};

class ShaderKeywordData
{
public:
    // The local map gets the full range 256..319.
    explicit ShaderKeywordData(ShaderGlobalKeywordMap& globalMap);

    // The local index when the name is one of this shader's local keywords,
    // else the global map's Create; -1 when refused.
    int Create(core::string_ref name, int type);
    // Clears `set` and enables the keywords of a space-separated string
    // (runs of spaces and spaces at either end do not matter); unknown
    // names are interned as user keywords.
    void GetKeywordSet(core::string_ref keywords, ShaderKeywordSet& set);
    // The names of the enabled keywords, each list sorted byte-wise. An
    // index no map knows logs "Requesting non existant keyword at index %d."
    // and is left out.
    void GetNames(const ShaderKeywordSet& set, dynamic_array<core::string>& globalNames, dynamic_array<core::string>& localNames);

    ShaderGlobalKeywordMap& GetGlobalMap() { return *m_GlobalMap; }
    ShaderLocalKeywordMap& GetLocalMap() { return m_LocalMap; }

private:
    ShaderGlobalKeywordMap* m_GlobalMap;
    ShaderLocalKeywordMap m_LocalMap;
};

namespace keywords
{
    // Creates the global map with the built-in keywords and the default
    // keyword data (no room for local keywords). Main thread, at start-up;
    // does nothing when already done.
    void Initialize();
    // Destroys both; every index handed out before is void afterwards.
    void Cleanup();
    bool IsInitialized();

    enum BuiltinKeyword
    {
        kSpot = 0, kDirectional, kDirectionalCookie, kPoint, kPointCookie,
        kShadowsDepth, kShadowsScreen, kShadowsCube, kShadowsSoft, kShadowsSplitSpheres,
        kShadowsSingleCascade, kLightmapOn, kDirLightmapCombined, kDynamicLightmapOn,
        kLightmapShadowMixing, kShadowsShadowmask, kLightprobeSH, kFogLinear, kFogExp,
        kFogExp2, kEmission, kVertexLightOn, kSoftParticlesOn, kHDROn, kLODFadeCrossfade,
        kInstancingOn, kProceduralInstancingOn, kSinglePassStereo, kETC1ExternalAlpha,
        kStereoInstancingOn, kStereoMultiviewOn, kStereoCubemapRenderOn, kEditorVisualization,
        kBuiltinKeywordCount
    };
}

// The global map. Code that runs before engine start-up (plug-in
// registration) may call it: the first call then runs keywords::Initialize.
ShaderGlobalKeywordMap& GetDefaultGlobalKeywordMap();
// The keyword data of shaders without local keywords.
ShaderKeywordData& GetDefaultKeywordData();
