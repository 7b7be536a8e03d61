#pragma once
// The pipeline key of a device's last draw, what it was built from and the
// pipeline state it gave, so that a draw whose inputs did not change takes
// that pipeline without building, comparing or looking up a key.
//
// Inputs come in two kinds. The device's own states (blend state; the
// render target's formats and the subpass remap, which change with a pass)
// mark the cache dirty through MarkDirty when they are set. What each draw
// passes or may have changed behind the device's back (the two programs
// with their serials, the vertex program's parameter set and its stamp,
// the vertex declaration, the strides) is compared with what the key was
// built from, a few words. A rebuilt key is kept with its hash: a key equal
// to the last one (hash first, then every byte) keeps its pipeline without a
// lookup in the program's cache.
//
// Ownership: holds the last pipeline by strong reference until Reset or the
// next Store. Threads: the thread that drives its device. Failures: none.
#include "Runtime/Containers/HashFunctions.h"
#include "Runtime/GfxDevice/metal/GpuProgramMetal.h"

#include <cstdint>
#include <cstring>
#include <memory>

class GpuProgramParameters;

namespace metal
{
// What a draw's key depends on besides the marked states.
struct PipeKeyInputs
{
    const GpuProgramMetal* vertex = nullptr;
    const GpuProgramMetal* fragment = nullptr;
    uint64_t vertexSerial = 0;
    uint64_t fragmentSerial = 0;
    const GpuProgramParameters* vertexParams = nullptr;
    uint64_t vertexParamsStamp = 0;
    const VertexDeclaration* declaration = nullptr;
    // The key's eight stride bytes as one word.
    uint64_t strides = 0;
    uint16_t rtFormatIndex = 0;
    MetalIORemapState remap = 0;

    bool operator==(const PipeKeyInputs& o) const
    {
        return vertex == o.vertex && fragment == o.fragment && vertexSerial == o.vertexSerial && fragmentSerial == o.fragmentSerial &&
               vertexParams == o.vertexParams && vertexParamsStamp == o.vertexParamsStamp && declaration == o.declaration &&
               strides == o.strides && rtFormatIndex == o.rtFormatIndex && remap == o.remap;
    }
};

inline uint64_t HashPipeKey(const PipeKey& key) { return uint64_t(core::HashStringBytes(&key, sizeof(key))); }

class PipeKeyCache
{
public:
    // A state the key reads changed: the next draw rebuilds the key.
    void MarkDirty() { m_Dirty = true; }
    bool IsDirty() const { return m_Dirty; }

    // The last draw's pipeline when nothing was marked and `inputs` are
    // those its key was built from; else null.
    const std::shared_ptr<mtl::RenderPipelineState>* Same(const PipeKeyInputs& inputs) const
    {
        return !m_Dirty && m_Pipeline != nullptr && inputs == m_Inputs ? &m_Pipeline : nullptr;
    }
    // A rebuilt key equal to the last one (its hash, then its bytes): that
    // key's pipeline, now taken for `inputs` too; else null.
    const std::shared_ptr<mtl::RenderPipelineState>* Matches(const PipeKeyInputs& inputs, const PipeKey& key, uint64_t hash)
    {
        if (m_Pipeline == nullptr || hash != m_Hash || inputs.vertexSerial != m_Inputs.vertexSerial ||
            inputs.fragmentSerial != m_Inputs.fragmentSerial || std::memcmp(&key, &m_Key, sizeof(key)) != 0)
            return nullptr;
        m_Inputs = inputs;
        m_Dirty = false;
        return &m_Pipeline;
    }
    // The pipeline a new key gave (null: none, and nothing kept).
    const std::shared_ptr<mtl::RenderPipelineState>& Store(const PipeKeyInputs& inputs, const PipeKey& key, uint64_t hash,
                                                          std::shared_ptr<mtl::RenderPipelineState> pipeline)
    {
        ++m_Lookups;
        m_Pipeline = std::move(pipeline);
        m_Key = key;
        m_Hash = hash;
        m_Inputs = inputs;
        m_Dirty = m_Pipeline == nullptr;
        return m_Pipeline;
    }
    const PipeKey& Key() const { return m_Key; }
    // Keys looked up in a program's cache so far (tests).
    uint64_t GetLookupCount() const { return m_Lookups; }
    void Reset()
    {
        m_Pipeline.reset();
        m_Dirty = true;
    }

private:
    PipeKeyInputs m_Inputs;
    PipeKey m_Key = MakePipeKey();
    uint64_t m_Hash = 0;
    std::shared_ptr<mtl::RenderPipelineState> m_Pipeline;
    bool m_Dirty = true;
    uint64_t m_Lookups = 0;
};
} // namespace metal
