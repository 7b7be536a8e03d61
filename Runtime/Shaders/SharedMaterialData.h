#pragma once
// SharedMaterialData: the runtime half of a material (the shader it was built
// for, its property sheet, keyword set, override tags, disabled passes, the
// render-state hashes and the bytes of its per-material constant buffer).
//
// Ownership: reference counted, created with one reference (the material's).
// Render jobs take more references to keep a consistent snapshot of a frame;
// the last Release destroys the data. The main thread changes the data only
// while it holds the sole reference: a material first replaces shared data by
// a private copy (copy-on-write, Material::UnshareMaterialData).
//
// Threads: the reference count and the flag byte are atomic, so a job may
// test readiness and take a reference while the main thread is not changing
// the material; everything else is written on the main thread only.
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Shaders/PerMaterialCBLayout.h"
#include "Runtime/Shaders/ShaderKeywordSet.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/ShaderTags.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <atomic>
#include <cstdint>

class GfxBuffer;
class Shader;

class SharedMaterialData
{
public:
    enum Flags : uint8_t
    {
        kBuilt = 1 << 0,
        kInstancingEnabled = 1 << 1,
        kHashesOutOfDate = 1 << 2,
    };
    static constexpr int kTextureSlotCount = 64;

    explicit SharedMaterialData(MemLabelId label);
    // The copy a material makes before a change: everything but the
    // constant-buffer bytes and the texture list; reference count 1.
    SharedMaterialData(const SharedMaterialData& other, MemLabelId label);
    SharedMaterialData(const SharedMaterialData&) = delete;
    SharedMaterialData& operator=(const SharedMaterialData&) = delete;
    virtual ~SharedMaterialData();

    static SharedMaterialData* Create(MemLabelId label);
    static SharedMaterialData* Clone(const SharedMaterialData& other, MemLabelId label);
    void AddRef() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // The last release destroys and frees the data.
    void Release();
    int GetRefCount() const { return m_RefCount.load(std::memory_order_acquire); }

    Shader* shader = nullptr;
    ShaderPropertySheet properties;
    ShaderKeywordSet keywords;
    uint32_t passValuesHash = 0;
    uint32_t stateKey = 0;
    int32_t ownerID = 0;
    dynamic_array<ShaderTagID> disabledPasses;
    // Sorted by tag, no duplicates.
    dynamic_array<ShaderTagPair> tagMap;
    TextureID textureIDs[kTextureSlotCount] = {};

    bool HasFlag(uint8_t flag) const { return (m_Flags.load(std::memory_order_acquire) & flag) != 0; }
    uint8_t GetFlags() const { return m_Flags.load(std::memory_order_acquire); }
    void SetFlag(uint8_t flag, bool on)
    {
        if (on)
            m_Flags.fetch_or(flag, std::memory_order_acq_rel);
        else
            m_Flags.fetch_and(uint8_t(~flag), std::memory_order_acq_rel);
    }

    // Inserts or replaces the pair of `tag`; a value of 0 or less removes it.
    void SetOverrideTag(ShaderTagID tag, ShaderTagID value);
    ShaderTagID GetOverrideTag(ShaderTagID tag) const;

    // Packs the sheet's values into the per-material buffer bytes by
    // `layout` (halves rounded to nearest, overflow to infinity; needs the
    // half-conversion tables of engine start-up) (cleared first; members
    // whose property is missing stay zero; a negative size empties the
    // bytes and leaves the device buffer alone). Keeps its storage between
    // calls. Then uploads the bytes into the data's device buffer, taken
    // from the pool on first use (PerMaterialConstantBuffers.h) and
    // replaced when the layout's size changes; without a pool or device the
    // bytes stay on the CPU. Main thread.
    void UpdatePerMaterialCB(const PerMaterialCBLayout& layout);
    const dynamic_array<uint8_t, 16>& GetPerMaterialCB() const { return m_PerMaterialCB; }
    // The device buffer holding the packed bytes (null when none).
    GfxBuffer* GetPerMaterialBuffer() const { return m_PerMaterialBuffer; }
    // Forgets the bytes and retires the device buffer: it returns to the
    // pool when the current frame ends, since draws of this frame may read
    // it. Main thread.
    void InvalidatePerMaterialCB();
    // Fills the texture list from the layout's texture slots: the sheet's
    // texture of that name and dimension (kTexDimAny: any), else the
    // built-in default the property names, else 0. Slots past the layout's
    // stay 0.
    void UpdateTextureIDList(const PerMaterialCBLayout& layout);

private:
    void PackPerMaterialCB(const PerMaterialCBLayout& layout);

    MemLabelId m_Label;
    std::atomic<int32_t> m_RefCount;
    std::atomic<uint8_t> m_Flags;
    dynamic_array<uint8_t, 16> m_PerMaterialCB;
    // Owned; retired (not released at once) when the data is destroyed or
    // the buffer invalidated, because a job holding this snapshot may have
    // drawn with it in the open frame.
    GfxBuffer* m_PerMaterialBuffer = nullptr;
};
