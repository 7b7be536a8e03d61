#pragma once
// ZezadoDad::Program: the compiled variants of one shader stage of one pass
// and the choice among them for a keyword set.
//
// Choice: an exact look-up in a per-program cache keyed by the whole keyword
// set (one hash of its 40 bytes, one read-locked probe, no allocation); on a
// miss the best-scoring variant that is not known to be unsupported
// (matched keywords minus 16 per extra keyword, ties to the earlier one),
// compiled on first use and then cached under the requested set. A variant
// the device cannot run is recorded as unsupported (result 2) and never
// chosen again; callers retry with the next best.
//
// Every keyword set is a valid key, the all-ones set included: the cache's
// reserved empty key is a marker no real key carries.
//
// Threads: look-ups, compilation and marking may run on several rendering
// threads at once. The cache has its own reader-writer spin lock (readers
// look up, one writer inserts); the unsupported list has another. The
// variant arrays change only while the tree is built and in RemoveVariants,
// which the caller runs when no other thread renders with the program.
//
// Ownership: reference counted (atomic); the last Release frees the program
// and hands its sub-programs to DestroySubProgram. Allocated 64-byte aligned
// under the shader label.
#include "Runtime/Shaders/ShaderKeywordSet.h"
#include "Runtime/Shaders/ShaderSubProgram.h"
#include "Runtime/Threads/ReadWriteSpinLock.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <atomic>
#include <cstdint>

class Shader;
class PropertyNamesSet;

namespace ZezadoDad
{
    struct SerializedProgram;
    class Pass;

    // XXH32 of the set's 40 bytes with the graphics hash seed.
    uint32_t HashKeywordSet(const ShaderKeywordSet& set);

    // Index of the best-scoring candidate not in `unsupported` (may be
    // null), or -1.
    int FindBestMatchingShaderKeywordSet(const ShaderKeywordSet& wanted, const ShaderKeywordSet* candidates, size_t candidateCount,
        const dynamic_array<ShaderKeywordSet>* unsupported);

    enum ShaderSnippetResult : int32_t
    {
        kSnippetFound = 0,
        kSnippetUseDefault = 1,
        kSnippetUnsupported = 2,
    };

    class alignas(64) Program
    {
    public:
        Program(MemLabelId label, int expectedSubPrograms, ShaderType stage);
        ~Program();
        Program(const Program&) = delete;
        Program& operator=(const Program&) = delete;

        // A program holding every sub-program of `serialized` the device
        // can run (possibly none). Reference count 1.
        static Program* CreateFromSerializedProgram(const SerializedProgram& serialized, ShaderType stage, int32_t gpuProgramID,
            PropertyNamesSet* names, Shader* owner);

        void Retain() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
        void Release();

        // Takes ownership. A sub-program whose program is already known
        // unsupported (not on the Null renderer) only marks its keyword set.
        void AddSubProgram(SubProgram* subProgram);
        bool IsSupported() const { return m_HasSubProgram && !m_SubPrograms.empty(); }
        void ComputeSupportsShadows();
        bool SupportsShadows() const { return m_SupportsShadows; }

        // The variant for `keywords`, compiled (see the file comment).
        // `result` is 0, or 2 when no variant runs (null, or the failed
        // variant with `outSet` receiving its keyword set when given).
        SubProgram* GetMatchingSubProgram(const Shader* shader, const Pass* pass, const ShaderKeywordSet& keywords, uint32_t stageMask,
            ShaderKeywordSet* outSet, ShaderSnippetResult& result) const;
        // The same with the set's HashKeywordSet already computed (one hash
        // serves every stage of an application).
        SubProgram* GetMatchingSubProgram(const ShaderKeywordSet& keywords, uint32_t keywordsHash, ShaderKeywordSet* outSet,
            ShaderSnippetResult& result) const;
        SubProgram* FindBestMatchingSubProgram(const ShaderKeywordSet& keywords) const;
        void EnsureCompiledAndMarkUnsupportedIfFailed(SubProgram* subProgram, const ShaderKeywordSet& keywords, ShaderKeywordSet* outSet,
            ShaderSnippetResult& result) const;

        void MarkVariantAsUnsupported(const ShaderKeywordSet& keywords) const;
        bool HasMatchingVariants(const dynamic_array<ShaderKeywordSet>& sets) const;
        // Drops the variants compiled for any of `sets` and clears the cache.
        void RemoveVariants(const dynamic_array<ShaderKeywordSet>& sets);
        // The unsupported list under its read lock, until the End call.
        const dynamic_array<ShaderKeywordSet>& BeginReadUnsupportedVariants() const;
        void EndReadUnsupportedVariants() const;

        int GetSubProgramCount() const { return int(m_SubPrograms.size()); }
        SubProgram* GetSubProgram(int index) const { return m_SubPrograms[index]; }
        const ShaderKeywordSet& GetVariantKeywords(int index) const { return m_VariantKeywords[index]; }
        int32_t GetGpuProgramID() const { return m_GpuProgramID; }
        void SetGpuProgramID(int32_t id) { m_GpuProgramID = id; }
        ShaderType GetStage() const { return m_Stage; }
        size_t GetCachedVariantCount() const;

    private:
        struct Cache;

        MemLabelId m_Label;
        std::atomic<int32_t> m_RefCount;
        dynamic_array<SubProgram*> m_SubPrograms;
        dynamic_array<ShaderKeywordSet> m_VariantKeywords;
        Cache* m_Cache; // owned
        mutable ReadWriteSpinLock m_CacheLock;
        mutable dynamic_array<ShaderKeywordSet> m_Unsupported;
        mutable ReadWriteSpinLock m_UnsupportedLock;
        int32_t m_GpuProgramID = -1;
        ShaderType m_Stage;
        bool m_HasSubProgram = false;
        bool m_SupportsShadows = false;
    };
}
