/*
 * Interns tag strings into dense integer IDs and maps a pass's light mode to its pass type. Text
 * goes through GetShaderTagID to Intern, which searches a map under a read lock and, on a miss,
 * adds one shared copy to both the map and the ID-indexed name array under the write lock. The
 * table is built under a mutex and published through an atomic pointer, so GetTable can create it
 * on first use. The built-in strings must be interned in the order of the constants in the header,
 * since code compares against those numbers directly.
 */
#include "Runtime/Shaders/ShaderTags.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Logging/LabelledStlAllocator.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Strings/StringUtilities.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/ReadWriteLock.h"
#include "Runtime/Threads/ReadWriteSpinLock.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>

namespace
{
    // Looks up a string that is not NUL-terminated without copying it.
    struct TagKey
    {
        const char* text;
        size_t length;
    };

    // Comparing "Vertex" with "VertexLM" finds the first 6 characters equal, so the shorter length
    // decides and the result is -1. Characters are taken as unsigned, which puts bytes of 0x80 and
    // above after ASCII.
    int CompareLetterCaseFolded(const char* a, size_t an, const char* b, size_t bn)
    {
        const size_t n = std::min(an, bn);
        for (size_t i = 0; i < n; ++i)
        {
            unsigned char ca = static_cast<unsigned char>(a[i]);
            unsigned char cb = static_cast<unsigned char>(b[i]);
            if (ca >= 'A' && ca <= 'Z')
                ca = static_cast<unsigned char>(ca + ('a' - 'A'));
            if (cb >= 'A' && cb <= 'Z')
                cb = static_cast<unsigned char>(cb + ('a' - 'A'));
            if (ca != cb)
                return ca < cb ? -1 : 1;
        }
        return an == bn ? 0 : (an < bn ? -1 : 1);
    }

    // Orders as StrICmp does on the NUL-terminated texts.
    struct TagLess
    {
        using is_transparent = void;
        bool operator()(const char* a, const char* b) const { return StrICmp(a, b) < 0; }
        // The mixed overloads serve find with a TagKey, while emplace compares stored keys through
        // StrICmp. Both must give the same order, or a look-up would miss a tag that is present.
        bool operator()(const char* a, const TagKey& b) const { return CompareLetterCaseFolded(a, std::strlen(a), b.text, b.length) < 0; }
        bool operator()(const TagKey& a, const char* b) const { return CompareLetterCaseFolded(a.text, a.length, b, std::strlen(b)) < 0; }
    };

    // The keys are pointers to copies that the table owns, so a copy must outlive its map entry.
    typedef std::map<const char*, int32_t, TagLess, LabelledStlAllocator<std::pair<const char* const, int32_t>, kMemShaderId> > TagMap;

    struct TagTable
    {
        TagMap ids;
        // Entry i: the text of ID i (the same copies the map holds).
        dynamic_array<const char*> names{ kMemShader };
    };

    // Set only once the built-in tags are in; the lock below guards the contents of the table, not
    // this pointer.
    std::atomic<TagTable*> s_ShaderTagIDs{ nullptr };
    ReadWriteSpinLock s_ShaderTagIDsLock;
    Mutex s_InitializeMutex;

    char* CopyTag(const char* text, size_t length)
    {
        char* copy = static_cast<char*>(ZELTO_MALLOC(kMemShader, length + 1));
        std::memcpy(copy, text, length);
        copy[length] = '\0';
        return copy;
    }

    // Takes the table as a parameter rather than through GetTable, so that Initialize can fill a
    // table that is not published yet.
    int32_t Intern(TagTable& table, const char* text, size_t length)
    {
        const TagKey key{ text, length };
        {
            AutoReadLockT<ReadWriteSpinLock> lock(s_ShaderTagIDsLock);
            auto it = table.ids.find(key);
            if (it != table.ids.end())
                return it->second;
        }
        // The copy is made outside the lock: writers hold it only to insert.
        char* copy = CopyTag(text, length);
        int32_t id;
        bool inserted = false;
        {
            AutoWriteLockT<ReadWriteSpinLock> lock(s_ShaderTagIDsLock);
            // Searched again because another thread may have inserted the same tag between the two
            // locks; its ID is then used and the copy made here is freed.
            auto it = table.ids.find(key);
            if (it != table.ids.end())
                id = it->second;
            else
            {
                // The next ID is the current array size, so names[id] is the text of that ID; the
                // map and the array must grow together under this lock.
                id = int32_t(table.names.size());
                table.ids.emplace(copy, id);
                table.names.push_back(copy);
                inserted = true;
            }
        }
        if (!inserted)
            ZELTO_FREE(kMemShader, copy);
        return id;
    }

    const char* const kBuiltinTags[] = {
        "<invalid>", "LIGHTMODE", "SHADOWCASTER", "SHADOWCOLLECTOR", "Vertex", "VertexLM", "VertexLMRGBM",
        "true", "QUEUE", "REQUIREOPTIONS", "FORCENOSHADOWCASTING", "IGNOREPROJECTOR", "SHADOWSUPPORT",
        "PASSFLAGS", "RenderType", "DisableBatching", "LodFading", "RenderPipeline",
    };
    // Indexed by ShaderPassType. Some entries repeat a built-in tag in another letter case:
    // "VERTEX" finds "Vertex" and gets ID 4, while "ALWAYS" is new and gets 18, the first ID after
    // the 18 built-in tags.
    const char* const kPassLightModes[kShaderPassTypeCount] = {
        "ALWAYS", "VERTEX", "VERTEXLM", "VERTEXLMRGBM", "FORWARDBASE", "FORWARDADD", "PREPASSBASE",
        "PREPASSFINAL", "SHADOWCASTER", "SHADOWCOLLECTOR", "DEFERRED", "META", "MOTIONVECTORS",
        "NEVEREXECUTED", "SRPDEFAULTUNLIT",
    };

    TagTable& GetTable()
    {
        TagTable* table = s_ShaderTagIDs.load(std::memory_order_acquire);
        if (table == nullptr)
        {
            shadertag::Initialize();
            table = s_ShaderTagIDs.load(std::memory_order_acquire);
        }
        return *table;
    }
}

namespace shadertag
{
    void Initialize()
    {
        // Threads that race to the first use wait here, and the later ones find the table set and
        // return.
        Mutex::AutoLock lock(s_InitializeMutex);
        if (s_ShaderTagIDs.load(std::memory_order_acquire) != nullptr)
            return;
        TagTable* table = ZELTO_NEW(TagTable, kMemShader)();
        for (const char* tag : kBuiltinTags)
            Intern(*table, tag, std::strlen(tag));
        for (int type = 0; type < kShaderPassTypeCount; ++type)
        {
            const int32_t id = Intern(*table, kPassLightModes[type], std::strlen(kPassLightModes[type]));
            AssertMsg(id == kPassLightModeTagNameIDs[type].id, "Light mode %s interned as %d", kPassLightModes[type], id);
        }
        AssertMsg(int32_t(table->names.size()) == kFirstUserTagID, "Built-in tags end at %d", int(table->names.size()));
        // Stored last with release order, so a thread that loads the pointer with acquire sees the
        // built-in tags complete.
        s_ShaderTagIDs.store(table, std::memory_order_release);
    }

    void Cleanup()
    {
        Mutex::AutoLock lock(s_InitializeMutex);
        TagTable* table = s_ShaderTagIDs.exchange(nullptr, std::memory_order_acq_rel);
        if (table == nullptr)
            return;
        // Each copy is freed once, through the array; the map holds the same pointers and must not
        // free them as well.
        for (const char* name : table->names)
            ZELTO_FREE(kMemShader, const_cast<char*>(name));
        ZELTO_DELETE(table, kMemShader);
    }

    bool IsInitialized() { return s_ShaderTagIDs.load(std::memory_order_acquire) != nullptr; }

    ShaderTagID GetShaderTagID(core::string_ref text)
    {
        if (text.empty())
            return ShaderTagID();
        return ShaderTagID(Intern(GetTable(), text.data(), text.size()));
    }

    core::string GetShaderTagName(ShaderTagID tag)
    {
        // Answered before the table is touched, so ID 0 gives an empty string and not the
        // "<invalid>" text stored in entry 0.
        if (tag.id == 0)
            return core::string(kMemShader);
        // Fetched before the read lock is taken, because a first use runs Initialize, whose
        // inserts need the write lock.
        TagTable& table = GetTable();
        AutoReadLockT<ReadWriteSpinLock> lock(s_ShaderTagIDsLock);
        if (tag.id < 0 || size_t(tag.id) >= table.names.size())
            return core::string("<unknown tag>", kMemShader);
        // The text is copied while the lock is held, since an insertion may move the storage of
        // the names array.
        return core::string(table.names[tag.id], kMemShader);
    }
}

namespace ZezadoDad
{
    ShaderPassType ComputeShaderPassType(ShaderPassType defaultType, const ShaderTagPair* tagsBegin, const ShaderTagPair* tagsEnd)
    {
        // The binary search relies on the pairs being sorted by name ID; an empty range yields
        // tagsEnd and so the default type.
        const ShaderTagPair* found = std::lower_bound(tagsBegin, tagsEnd, shadertag::kLightMode,
            [](const ShaderTagPair& pair, ShaderTagID name) { return pair.name < name; });
        if (found == tagsEnd || found->name != shadertag::kLightMode)
            return defaultType;
        // The index of the match is the pass type: a value of ID 2 matches entry 8,
        // kPassShadowCaster.
        for (int type = 0; type < kShaderPassTypeCount; ++type)
            if (shadertag::kPassLightModeTagNameIDs[type] == found->value)
                return ShaderPassType(type);
        return kPassNeverExecuted;
    }
}
