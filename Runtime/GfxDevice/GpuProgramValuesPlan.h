#pragma once
// GpuProgramValuesPlan: one prepared value stream of one parameter set for
// two sheets, with a record of where each part of it came from, so a later
// draw with the same set and sheets of the same layout renews the stream in
// place instead of preparing it again.
//
// What a plan relies on: a sheet's layout stamp changes whenever a property
// is added or removed or its contents are replaced, and a parameter set's
// stamp changes whenever the set does; so with equal stamps every value
// still sits at the offset recorded, and a value missing from both sheets
// is still missing (its default bytes stay in the stream). What the stamps
// do not cover is looked up again on every renewal: the values themselves
// (copied from the recorded offsets of the sheets and of the device's
// built-in block), every texture and buffer binding (whose choice depends on
// the bound texture or buffer), and every constant buffer's choice between
// a bound buffer and its values; when that choice changed the renewal
// refuses and the caller builds the plan again.
//
// Building and renewing are GpuProgramParameters::BuildValuesPlan and
// RefreshValuesPlan, which own the stream format. A plan is keyed by
// Matches; the built stream equals PrepareValues' output for the same input
// (with no patch recording).
//
// Ownership and threads: a plan is a plain value owned by one thread's cache
// (ShaderParameterBuffer); it reads the sheets and the calling thread's
// device and writes only itself.
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

class GfxDevice;

class GpuProgramValuesPlan
{
public:
    // A value copied from a sheet or the device's built-in block.
    struct Copy
    {
        enum Source : uint8_t
        {
            kLocal = 0,
            kGlobal = 1,
            kBuiltinVector = 2,
            kBuiltinMatrix = 3,
        };
        uint32_t at;    // stream position
        uint32_t from;  // byte offset in the sheet's values, or built-in index
        uint32_t bytes;
        uint8_t source;
    };
    // A binding chosen again on every renewal.
    struct Binding
    {
        enum Kind : uint8_t
        {
            kTexture = 0,
            kBuffer = 1,
            kConstantBuffer = 2,
        };
        enum Sheet : uint8_t
        {
            kLocalSheet = 0,
            kGlobalSheet = 1,
            kSearch = 2,
            // Neither sheet has a record of that name: the default written
            // when built stays right while the layouts hold.
            kNoRecord = 3,
        };
        uint32_t at;    // record position (texture record, buffer id word, binding record)
        uint32_t index; // position in the set's list of that kind
        uint8_t kind;
        bool bound;     // constant buffers: whether a buffer was bound when built
        // Textures: the sheet whose record was bound when built, when no
        // earlier source can take over while the layouts hold; its record
        // is read directly while it still holds a texture of the right
        // dimension, otherwise the texture is searched for again.
        uint8_t sheet = kSearch;
        uint32_t from = 0; // the record's byte offset in that sheet
    };

    explicit GpuProgramValuesPlan(MemLabelId label) : m_Stream(label), m_Copies(label), m_Bindings(label) {}

    bool Matches(uint64_t paramsStamp, uint64_t localStamp, uint64_t globalStamp, const GfxDevice* device, bool builtinNamesBuilt) const
    {
        return m_Built && m_ParamsStamp == paramsStamp && m_LocalStamp == localStamp && m_GlobalStamp == globalStamp && m_Device == device
            && m_BuiltinNamesBuilt == builtinNamesBuilt;
    }
    const uint8_t* GetStream() const { return m_Stream.data(); }
    size_t GetStreamSize() const { return m_Stream.size(); }
    // Forgets the key; the storage is kept for the next build.
    void Invalidate()
    {
        m_Built = false;
        ++m_Builds;
    }
    // Advances whenever the plan is built (for another key or afresh) or
    // invalidated: while it is unchanged the stream sits where it was and
    // was only ever renewed for the same key, so a caller that remembers a
    // stream handed to the device together with every input behind the key
    // (sheets' layout stamps and value writes, the device's built-in block)
    // may hand the same stream again.
    uint64_t GetBuildCount() const { return m_Builds; }

private:
    friend class GpuProgramParameters;

    dynamic_array<uint8_t, 4> m_Stream;
    dynamic_array<Copy> m_Copies;
    dynamic_array<Binding> m_Bindings;
    uint64_t m_ParamsStamp = 0;
    uint64_t m_LocalStamp = 0;
    uint64_t m_GlobalStamp = 0;
    const GfxDevice* m_Device = nullptr;
    bool m_BuiltinNamesBuilt = false;
    bool m_Built = false;
    uint64_t m_Builds = 0;
};
