#include "Runtime/Shaders/ShaderKeywordMap.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Strings/Format.h"
#include "Runtime/Strings/StringUtilities.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/ReadWriteLock.h"

#include <algorithm>
#include <atomic>
#include <cstring>

// ---- enumerator ----------------------------------------------------------------------------

ShaderEnabledKeywordEnumerator::ShaderEnabledKeywordEnumerator(const ShaderKeywordSet& set)
{
    for (int i = 0; i < ShaderKeywordSet::kWords; ++i)
    {
        m_Words[2 * i] = uint32_t(set.words[i]);
        m_Words[2 * i + 1] = uint32_t(set.words[i] >> 32);
    }
}

bool ShaderEnabledKeywordEnumerator::MoveNext()
{
    while (m_Word < kWords32 && m_Words[m_Word] == 0)
    {
        ++m_Word;
        m_Base += 32;
    }
    if (m_Word >= kWords32)
        return false;
    const int bit = __builtin_ctz(m_Words[m_Word]);
    m_Words[m_Word] &= m_Words[m_Word] - 1;
    m_Current = m_Base + bit;
    return true;
}

void ShaderEnabledKeywordEnumerator::JumpToLocalKeywords()
{
    m_Word = ShaderKeywordSet::kFirstLocalKeyword / 32;
    m_Base = ShaderKeywordSet::kFirstLocalKeyword;
}

// ---- base map ------------------------------------------------------------------------------

ShaderKeywordMap::ShaderKeywordMap(uint32_t first, uint32_t end)
    : m_First(std::min<uint32_t>(first, ShaderKeywordSet::kMaxKeywords))
    , m_End(std::clamp<uint32_t>(end, m_First, ShaderKeywordSet::kMaxKeywords))
{
    RebuildRangeMask();
}

ShaderKeywordMap::~ShaderKeywordMap()
{
    Clear();
}

void ShaderKeywordMap::Clear()
{
    m_Indices.clear();
    for (char* name : m_Names)
        ZELTO_FREE(kMemShader, name);
    m_Names.clear();
    m_Types.clear();
}

void ShaderKeywordMap::RebuildRangeMask()
{
    m_RangeMask.Reset();
    for (uint32_t i = m_First; i < m_End; ++i)
        m_RangeMask.Enable(i);
}

int ShaderKeywordMap::FindUnlocked(core::string_ref name) const
{
    auto it = m_Indices.find(name);
    return it == m_Indices.end() ? -1 : it->second;
}

int ShaderKeywordMap::CreateUnlocked(core::string_ref name, int type)
{
    if (name.empty())
        return -1;
    auto it = m_Indices.find(name);
    if (it != m_Indices.end())
    {
        int32_t& stored = m_Types[it->second - m_First];
        if (type == kShaderKeywordTypePromoted && stored == kShaderKeywordTypeUserDefined)
            stored = kShaderKeywordTypePromoted;
        return it->second;
    }
    const uint32_t index = m_First + uint32_t(m_Names.size());
    if (index >= m_End)
        return -1;
    char* copy = static_cast<char*>(ZELTO_MALLOC(kMemShader, name.size() + 1));
    std::memcpy(copy, name.data(), name.size());
    copy[name.size()] = '\0';
    m_Names.push_back(copy);
    m_Types.push_back(type == kShaderKeywordTypeUser ? int32_t(kShaderKeywordTypeUserDefined) : int32_t(type));
    m_Indices.insert(core::string_ref(copy, name.size()), int32_t(index));
    return int(index);
}

const char* ShaderKeywordMap::GetNameUnlocked(int index) const
{
    if (index < int(m_First) || index >= int(m_First + m_Names.size()))
        return nullptr;
    return m_Names[index - m_First];
}

int ShaderKeywordMap::GetKeywordTypeUnlocked(int index) const
{
    if (index < int(m_First) || index >= int(m_First + m_Types.size()))
        return 0;
    return m_Types[index - m_First];
}

void ShaderKeywordMap::SetCapacityUnlocked(uint32_t capacity)
{
    // Never below what is held: handed-out indices must stay inside the range.
    const uint64_t wanted = std::max<uint64_t>(capacity, m_Names.size());
    m_End = uint32_t(std::min<uint64_t>(m_First + wanted, ShaderKeywordSet::kMaxKeywords));
    RebuildRangeMask();
}

core::string ShaderKeywordMap::BuildFullMessage(core::string_ref name, const char* scope) const
{
    core::string message = core::Format(
        "Maximum number ({0}) of shader {1} keywords exceeded, keyword {2} will be ignored.\n"
        "You will have to delete some shaders or make them use less keywords.\nKeywords used in project now:",
        m_End - m_First, scope, core::string(name.data(), name.size(), kMemTempAlloc));
    for (const auto& entry : m_Indices)
    {
        message += ' ';
        message.append(entry.first.data(), entry.first.size());
    }
    return message;
}

int ShaderKeywordMap::Create(core::string_ref name, int type) { return CreateUnlocked(name, type); }
int ShaderKeywordMap::Find(core::string_ref name) { return FindUnlocked(name); }
const char* ShaderKeywordMap::GetName(int index) { return GetNameUnlocked(index); }
int ShaderKeywordMap::GetKeywordType(int index) { return GetKeywordTypeUnlocked(index); }
void ShaderKeywordMap::SetCapacity(uint32_t capacity) { SetCapacityUnlocked(capacity); }

// ---- global map ----------------------------------------------------------------------------

ShaderGlobalKeywordMap::ShaderGlobalKeywordMap()
    : ShaderKeywordMap(0, ShaderKeywordSet::kGlobalKeywordCount)
{
    std::memset(m_LockLinePadding, 0, sizeof(m_LockLinePadding));
}

int ShaderGlobalKeywordMap::Create(core::string_ref name, int type)
{
    core::string message(kMemTempAlloc);
    {
        AutoWriteLockT<ReadWriteSpinLock> lock(m_Lock);
        const int index = CreateUnlocked(name, type);
        if (index >= 0 || name.empty())
            return index;
        // The message lists the map's keywords: built while they cannot
        // change, logged once the lock is free (log callbacks may intern).
        message = BuildFullMessage(name, "global");
    }
    LogRepeatingStringWithFlags(message.c_str(), kError);
    return -1;
}

int ShaderGlobalKeywordMap::Find(core::string_ref name)
{
    AutoReadLockT<ReadWriteSpinLock> lock(m_Lock);
    return FindUnlocked(name);
}

const char* ShaderGlobalKeywordMap::GetName(int index)
{
    AutoReadLockT<ReadWriteSpinLock> lock(m_Lock);
    return GetNameUnlocked(index);
}

int ShaderGlobalKeywordMap::GetKeywordType(int index)
{
    AutoReadLockT<ReadWriteSpinLock> lock(m_Lock);
    return GetKeywordTypeUnlocked(index);
}

void ShaderGlobalKeywordMap::SetCapacity(uint32_t capacity)
{
    AutoWriteLockT<ReadWriteSpinLock> lock(m_Lock);
    SetCapacityUnlocked(capacity);
}

uint32_t ShaderGlobalKeywordMap::GetCount()
{
    AutoReadLockT<ReadWriteSpinLock> lock(m_Lock);
    return GetKeywordCount();
}

// ---- local map -----------------------------------------------------------------------------

ShaderLocalKeywordMap::ShaderLocalKeywordMap()
    : ShaderKeywordMap(ShaderKeywordSet::kFirstLocalKeyword, ShaderKeywordSet::kMaxKeywords)
{
}

int ShaderLocalKeywordMap::Create(core::string_ref name, int type)
{
    const int index = CreateUnlocked(name, type);
    if (index < 0 && !name.empty())
        LogRepeatingStringWithFlags(BuildFullMessage(name, "local").c_str(), kError);
    return index;
}

bool ShaderLocalKeywordMap::AddKeywordsFromOther(const ShaderKeywordSet& set, ShaderLocalKeywordMap& other, int32_t remap[64])
{
    for (int i = 0; i < ShaderKeywordSet::kLocalKeywordCount; ++i)
        remap[i] = -1;
    bool changed = false;
    ShaderEnabledKeywordEnumerator enabled(set);
    enabled.JumpToLocalKeywords();
    while (enabled.MoveNext())
    {
        const int index = enabled.GetCurrent();
        const char* name = other.GetName(index);
        if (name == nullptr)
            continue;
        const int mine = Create(name, other.GetKeywordType(index));
        const int slot = index - int(GetFirst());
        if (slot >= 0 && slot < ShaderKeywordSet::kLocalKeywordCount)
            remap[slot] = mine;
        if (mine != index)
            changed = true;
    }
    return changed;
}

// ---- keyword data --------------------------------------------------------------------------

ShaderKeywordData::ShaderKeywordData(ShaderGlobalKeywordMap& globalMap)
    : m_GlobalMap(&globalMap)
{
}

int ShaderKeywordData::Create(core::string_ref name, int type)
{
    const int local = m_LocalMap.Find(name);
    if (local >= 0)
        return local;
    return m_GlobalMap->Create(name, type);
}

namespace
{
    struct KeywordSetBuilder
    {
        ShaderKeywordData* data;
        ShaderKeywordSet* set;
    };

    void AddKeywordPiece(core::string_ref piece, void* userData)
    {
        KeywordSetBuilder& builder = *static_cast<KeywordSetBuilder*>(userData);
        const int index = builder.data->Create(piece, kShaderKeywordTypeUser);
        if (index >= 0)
            builder.set->Enable(uint32_t(index));
    }

    bool ByteWiseLess(const core::string& a, const core::string& b)
    {
        const size_t n = std::min(a.size(), b.size());
        const int c = std::memcmp(a.data(), b.data(), n);
        return c != 0 ? c < 0 : a.size() < b.size();
    }
}

void ShaderKeywordData::GetKeywordSet(core::string_ref keywords, ShaderKeywordSet& set)
{
    set.Reset();
    KeywordSetBuilder builder{ this, &set };
    core::Split(keywords, ' ', AddKeywordPiece, &builder);
}

void ShaderKeywordData::GetNames(const ShaderKeywordSet& set, dynamic_array<core::string>& globalNames, dynamic_array<core::string>& localNames)
{
    const int count = set.Count();
    globalNames.clear();
    localNames.clear();
    globalNames.reserve(count);
    localNames.reserve(count);
    ShaderEnabledKeywordEnumerator enabled(set);
    while (enabled.MoveNext())
    {
        const int index = enabled.GetCurrent();
        if (const char* local = m_LocalMap.GetName(index))
            localNames.emplace_back(core::string(local, globalNames.get_memory_label()));
        else if (const char* global = m_GlobalMap->GetName(index))
            globalNames.emplace_back(core::string(global, globalNames.get_memory_label()));
        else
            ErrorStringMsg("Requesting non existant keyword at index %d.", index);
    }
    std::sort(globalNames.begin(), globalNames.end(), ByteWiseLess);
    std::sort(localNames.begin(), localNames.end(), ByteWiseLess);
}

// ---- process-wide state --------------------------------------------------------------------

namespace
{
    struct BuiltinKeywordRow
    {
        const char* name;
        int type;
    };

    const BuiltinKeywordRow kBuiltinKeywords[keywords::kBuiltinKeywordCount] = {
        { "SPOT", 2 }, { "DIRECTIONAL", 2 }, { "DIRECTIONAL_COOKIE", 2 }, { "POINT", 2 },
        { "POINT_COOKIE", 2 }, { "SHADOWS_DEPTH", 2 }, { "SHADOWS_SCREEN", 2 }, { "SHADOWS_CUBE", 2 },
        { "SHADOWS_SOFT", 2 }, { "SHADOWS_SPLIT_SPHERES", 2 }, { "SHADOWS_SINGLE_CASCADE", 2 },
        { "LIGHTMAP_ON", 10 }, { "DIRLIGHTMAP_COMBINED", 10 }, { "DYNAMICLIGHTMAP_ON", 10 },
        { "LIGHTMAP_SHADOW_MIXING", 10 }, { "SHADOWS_SHADOWMASK", 10 }, { "LIGHTPROBE_SH", 2 },
        { "FOG_LINEAR", 10 }, { "FOG_EXP", 10 }, { "FOG_EXP2", 10 }, { "_EMISSION", 2 },
        { "VERTEXLIGHT_ON", 2 }, { "SOFTPARTICLES_ON", 2 }, { "ZELTO_HDR_ON", 2 },
        { "LOD_FADE_CROSSFADE", 2 }, { "INSTANCING_ON", 10 }, { "PROCEDURAL_INSTANCING_ON", 10 },
        { "ZELTO_SINGLE_PASS_STEREO", 10 }, { "ETC1_EXTERNAL_ALPHA", 2 }, { "STEREO_INSTANCING_ON", 10 },
        { "STEREO_MULTIVIEW_ON", 10 }, { "STEREO_CUBEMAP_RENDER_ON", 10 }, { "EDITOR_VISUALIZATION", 2 },
    };

    std::atomic<ShaderGlobalKeywordMap*> s_KeywordMap{ nullptr };
    ShaderKeywordData* s_DefaultKeywordData = nullptr;
    // Only for the first use before start-up; start-up and clean-up run on
    // the main thread.
    Mutex s_InitializeMutex;

    void InitializeLocked()
    {
        if (s_KeywordMap.load(std::memory_order_acquire) != nullptr)
            return;
        ShaderGlobalKeywordMap* map = ZELTO_NEW_ALIGNED(ShaderGlobalKeywordMap, kMemShader, 64)();
        ShaderKeywordData* data = ZELTO_NEW(ShaderKeywordData, kMemShader)(*map);
        data->GetLocalMap().SetCapacity(0);
        for (const BuiltinKeywordRow& row : kBuiltinKeywords)
            map->Create(row.name, row.type);
        s_DefaultKeywordData = data;
        s_KeywordMap.store(map, std::memory_order_release);
    }
}

namespace keywords
{
    void Initialize()
    {
        Mutex::AutoLock lock(s_InitializeMutex);
        InitializeLocked();
    }

    void Cleanup()
    {
        Mutex::AutoLock lock(s_InitializeMutex);
        ShaderGlobalKeywordMap* map = s_KeywordMap.exchange(nullptr, std::memory_order_acq_rel);
        ZELTO_DELETE(s_DefaultKeywordData, kMemShader);
        ZELTO_DELETE(map, kMemShader);
    }

    bool IsInitialized() { return s_KeywordMap.load(std::memory_order_acquire) != nullptr; }
}

ShaderGlobalKeywordMap& GetDefaultGlobalKeywordMap()
{
    ShaderGlobalKeywordMap* map = s_KeywordMap.load(std::memory_order_acquire);
    if (map == nullptr)
    {
        keywords::Initialize();
        map = s_KeywordMap.load(std::memory_order_acquire);
    }
    return *map;
}

ShaderKeywordData& GetDefaultKeywordData()
{
    GetDefaultGlobalKeywordMap();
    return *s_DefaultKeywordData;
}
