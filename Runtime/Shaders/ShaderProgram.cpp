/*
 * Picks which compiled variant of a shader stage serves a requested keyword set, and remembers the
 * answer. A look-up probes the cache under a read lock; a miss scores the variants, compiles the
 * winner, then either caches it or marks it unsupported. The two variant arrays run in parallel,
 * so an index found in the keyword array selects the sub-program. Cache entries are bare pointers
 * into that array's sub-programs, so whatever destroys a sub-program must drop the entries too.
 * The cache lock and the unsupported-list lock are never held together here, so they need no
 * order.
 */
#include "Runtime/Shaders/ShaderProgram.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Shaders/ProgramChoiceCache.h"
#include "Runtime/Shaders/SerializedPass.h"

#include <sparsehash/dense_hash_map>
#include <xxhash.h>

#include <climits>

namespace ZezadoDad
{
    namespace
    {
        const uint32_t kGraphicsHashSeed = 0x8F37154B;

        // The cache key: the set, its hash, and a marker that only the
        // table's reserved empty key carries, so that every real set (the
        // all-ones one included) can be stored.
        struct VariantKey
        {
            ShaderKeywordSet set;
            uint32_t hash = 0;
            uint32_t reserved = 0;
        };
        struct VariantKeyHash
        {
            // The hash was computed when the key was built, so probing and table growth never read
            // the 40 bytes again.
            size_t operator()(const VariantKey& k) const { return k.hash; }
        };
        struct VariantKeyEqual
        {
            // The hash is left out of the comparison: sets whose hashes collide are still told
            // apart by their contents.
            bool operator()(const VariantKey& a, const VariantKey& b) const { return a.reserved == b.reserved && a.set == b.set; }
        };

        // Where this is true, a program that reports itself unsupported says nothing about the
        // variant, so callers keep the variant instead of marking it.
        bool IsNullRendererOrNoDevice()
        {
            GfxDevice* device = IsGfxDevice() ? GetGfxDevice() : nullptr;
            return device == nullptr || device->GetRenderer() == kGfxRendererNull;
        }

        bool Contains(const dynamic_array<ShaderKeywordSet>& list, const ShaderKeywordSet& set)
        {
            for (const ShaderKeywordSet& s : list)
                if (s == set)
                    return true;
            return false;
        }
    }

    struct Program::Cache
    {
        google::dense_hash_map<VariantKey, SubProgram*, VariantKeyHash, VariantKeyEqual> map;
        Cache()
        {
            // dense_hash_map needs its empty key before the first insert or find. This one has the
            // default set but reserved = 1, so a real key with that same set (reserved = 0)
            // differs from it.
            VariantKey empty;
            empty.reserved = 1;
            map.set_empty_key(empty);
        }
    };

    uint32_t HashKeywordSet(const ShaderKeywordSet& set)
    {
        return XXH32(set.words, sizeof(set.words), kGraphicsHashSeed);
    }

    // Scores by counting bits. If A, B and C are wanted, a variant with A and B scores 2, one with
    // no keywords scores 0, and one with A, B, C and D scores 3 - 16 = -13.
    int FindBestMatchingShaderKeywordSet(const ShaderKeywordSet& wanted, const ShaderKeywordSet* candidates, size_t candidateCount,
        const dynamic_array<ShaderKeywordSet>* unsupported)
    {
        int best = -1;
        // Starts below any real score, so a variant with a negative score can still win when
        // nothing better exists. The result is -1 only if there are no candidates or all are
        // listed as unsupported.
        int bestScore = INT_MIN;
        for (size_t i = 0; i < candidateCount; ++i)
        {
            int matched = 0;
            int extra = 0;
            for (int w = 0; w < ShaderKeywordSet::kWords; ++w)
            {
                matched += __builtin_popcountll(candidates[i].words[w] & wanted.words[w]);
                extra += __builtin_popcountll(candidates[i].words[w] & ~wanted.words[w]);
            }
            const int score = matched - 16 * extra;
            // The score is tested first, so the linear search of the unsupported list runs only
            // for a candidate that would take the lead.
            if (score > bestScore && (unsupported == nullptr || !Contains(*unsupported, candidates[i])))
            {
                bestScore = score;
                best = int(i);
            }
        }
        return best;
    }

    Program::Program(MemLabelId label, int expectedSubPrograms, ShaderType stage)
        : m_Label(label)
        , m_RefCount(1)
        , m_SubPrograms(label)
        , m_VariantKeywords(label)
        , m_Cache(ZELTO_NEW(Cache, label)())
        , m_Unsupported(label)
        , m_Stage(stage)
    {
        if (expectedSubPrograms > 0)
        {
            m_SubPrograms.reserve(size_t(expectedSubPrograms));
            m_VariantKeywords.reserve(size_t(expectedSubPrograms));
        }
    }

    Program::~Program()
    {
        // Comes before the loop, while the sub-programs still exist.
        InvalidateProgramChoices();
        for (SubProgram* sub : m_SubPrograms)
            DestroySubProgram(sub);
        ZELTO_DELETE(m_Cache, m_Label);
    }

    void Program::Release()
    {
        // The release decrement and the acquire fence make the writes of every other former owner
        // visible to the thread that deletes.
        if (m_RefCount.fetch_sub(1, std::memory_order_release) == 1)
        {
            std::atomic_thread_fence(std::memory_order_acquire);
            Program* self = this;
            // Copied out because m_Label is destroyed along with the object it belongs to.
            const MemLabelId label = m_Label;
            ZELTO_DELETE(self, label);
        }
    }

    Program* Program::CreateFromSerializedProgram(const SerializedProgram& serialized, ShaderType stage, int32_t gpuProgramID,
        PropertyNamesSet* names, Shader* owner)
    {
        Program* program = ZELTO_NEW_ALIGNED(Program, kMemShader, 64)(kMemShader, int(serialized.m_SubPrograms.size()), stage);
        program->m_GpuProgramID = gpuProgramID;
        for (const SerializedSubProgram& s : serialized.m_SubPrograms)
            if (SubProgram* sub = SubProgram::CreateFromSerializedSubProgram(s, names, owner))
                program->AddSubProgram(sub);
        program->ComputeSupportsShadows();
        return program;
    }

    void Program::AddSubProgram(SubProgram* subProgram)
    {
        // Set even when the sub-program is null or gets rejected below, which is why IsSupported
        // also checks that the array has entries.
        m_HasSubProgram = true;
        if (subProgram == nullptr)
            return;
        GpuProgram* gpu = subProgram->GetGpuProgram();
        if (gpu != nullptr && !gpu->IsSupported() && !IsNullRendererOrNoDevice())
        {
            MarkVariantAsUnsupported(subProgram->GetKeywords());
            DestroySubProgram(subProgram);
            return;
        }
        // Both arrays must grow together, as an index into one is used for the other.
        m_SubPrograms.push_back(subProgram);
        m_VariantKeywords.push_back(subProgram->GetKeywords());
    }

    // Looks for bits 5 to 7 of the first word: 0x20 in any variant is enough, 0x1F is not.
    // AddSubProgram does not update the flag, so this runs after the last variant is added.
    void Program::ComputeSupportsShadows()
    {
        m_SupportsShadows = false;
        for (const ShaderKeywordSet& set : m_VariantKeywords)
            if ((set.words[0] & 0xE0) != 0)
                m_SupportsShadows = true;
    }

    SubProgram* Program::FindBestMatchingSubProgram(const ShaderKeywordSet& keywords) const
    {
        // Held for the whole search, since a marking thread may append to the list and move its
        // storage.
        m_UnsupportedLock.ReadLock();
        const int index = FindBestMatchingShaderKeywordSet(keywords, m_VariantKeywords.data(), m_VariantKeywords.size(), &m_Unsupported);
        m_UnsupportedLock.ReadUnlock();
        return index >= 0 ? m_SubPrograms[size_t(index)] : nullptr;
    }

    void Program::EnsureCompiledAndMarkUnsupportedIfFailed(SubProgram* subProgram, const ShaderKeywordSet& keywords, ShaderKeywordSet* outSet,
        ShaderSnippetResult& result) const
    {
        subProgram->EnsureCompiled();
        // An early return leaves `result` as the caller set it, so it must be initialised
        // beforehand.
        if (subProgram->HasSupportedGpuProgram() || IsNullRendererOrNoDevice())
            return;
        MarkVariantAsUnsupported(keywords);
        if (outSet != nullptr)
        {
            MarkVariantAsUnsupported(subProgram->GetKeywords());
            *outSet = subProgram->GetKeywords();
        }
        result = kSnippetUnsupported;
    }

    SubProgram* Program::GetMatchingSubProgram(const Shader*, const Pass*, const ShaderKeywordSet& keywords, uint32_t,
        ShaderKeywordSet* outSet, ShaderSnippetResult& result) const
    {
        return GetMatchingSubProgram(keywords, HashKeywordSet(keywords), outSet, result);
    }

    // `keywordsHash` must be HashKeywordSet of the same set; with any other value an entry stored
    // earlier would not be found. Check `result` and not just the pointer, because a variant that
    // failed to compile is returned non-null.
    SubProgram* Program::GetMatchingSubProgram(const ShaderKeywordSet& keywords, uint32_t keywordsHash, ShaderKeywordSet* outSet,
        ShaderSnippetResult& result) const
    {
        result = kSnippetFound;
        // Without an ID or variants there is nothing to run, which is not a failure: null comes
        // back with kSnippetFound. With an ID but no variants the search below fails and reports
        // kSnippetUnsupported.
        if (m_GpuProgramID == -1 && m_SubPrograms.empty())
            return nullptr;
        VariantKey key;
        key.set = keywords;
        key.hash = keywordsHash;
        m_CacheLock.ReadLock();
        auto it = m_Cache->map.find(key);
        // The pointer is copied while the lock is held, because an insert by another thread can
        // rehash the table and invalidate the iterator.
        SubProgram* cached = it != m_Cache->map.end() ? it->second : nullptr;
        m_CacheLock.ReadUnlock();
        if (cached != nullptr)
            return cached;

        SubProgram* sub = FindBestMatchingSubProgram(keywords);
        if (sub == nullptr)
        {
            result = kSnippetUnsupported;
            return nullptr;
        }
        EnsureCompiledAndMarkUnsupportedIfFailed(sub, keywords, outSet, result);
        if (result != kSnippetUnsupported)
        {
            // Two threads may miss on the same key and both get here; insert keeps the entry that
            // is already there. Failures are not stored, so a later request searches again with
            // the updated unsupported list.
            m_CacheLock.WriteLock();
            m_Cache->map.insert(std::make_pair(key, sub));
            m_CacheLock.WriteUnlock();
        }
        return sub;
    }

    void Program::MarkVariantAsUnsupported(const ShaderKeywordSet& keywords) const
    {
        m_UnsupportedLock.WriteLock();
        // Checked under the write lock, so two threads marking the same set cannot both append it.
        if (!Contains(m_Unsupported, keywords))
            m_Unsupported.push_back(keywords);
        m_UnsupportedLock.WriteUnlock();
    }

    // Needs an exact match with a variant's own set, with no scoring; an empty list gives false.
    bool Program::HasMatchingVariants(const dynamic_array<ShaderKeywordSet>& sets) const
    {
        for (const ShaderKeywordSet& set : sets)
            if (Contains(m_VariantKeywords, set))
                return true;
        return false;
    }

    void Program::RemoveVariants(const dynamic_array<ShaderKeywordSet>& sets)
    {
        m_CacheLock.WriteLock();
        // The whole table goes, because entries are keyed by the requested set and any of them may
        // point to a variant about to be destroyed.
        m_Cache->map.clear();
        m_CacheLock.WriteUnlock();
        InvalidateProgramChoices();
        for (const ShaderKeywordSet& set : sets)
        {
            for (size_t i = 0; i < m_VariantKeywords.size();)
            {
                if (m_VariantKeywords[i] != set)
                {
                    ++i;
                    continue;
                }
                // The last variant fills the hole and `i` stays put so that it is tested too:
                // removing A from [A, B, A] gives [A, B], then [B]. The order changes, which can
                // change who wins a tied score.
                DestroySubProgram(m_SubPrograms[i]);
                m_SubPrograms[i] = m_SubPrograms.back();
                m_VariantKeywords[i] = m_VariantKeywords.back();
                m_SubPrograms.pop_back();
                m_VariantKeywords.pop_back();
            }
        }
    }

    // Do not mark a variant on the same thread before the End call: the writer would wait for this
    // reader. The reference must not be used after that call.
    const dynamic_array<ShaderKeywordSet>& Program::BeginReadUnsupportedVariants() const
    {
        m_UnsupportedLock.ReadLock();
        return m_Unsupported;
    }

    void Program::EndReadUnsupportedVariants() const
    {
        m_UnsupportedLock.ReadUnlock();
    }

    // Counts requested sets, not variants; several entries may share one sub-program.
    size_t Program::GetCachedVariantCount() const
    {
        m_CacheLock.ReadLock();
        const size_t n = m_Cache->map.size();
        m_CacheLock.ReadUnlock();
        return n;
    }
}
