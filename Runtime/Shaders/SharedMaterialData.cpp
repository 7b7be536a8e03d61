/*
 * Holds a material's shared state and turns its property values into constant-buffer bytes and a
 * list of texture IDs. Create and Clone hand out an object with one reference, and the Release
 * that drops the last one deletes it. UpdatePerMaterialCB packs the property sheet into CPU bytes
 * first, then makes sure a device buffer of the right size is held and uploads into it.
 * UpdateTextureIDList fills the textures separately from the same kind of layout. Device buffers
 * are given up through PerMaterialConstantBuffers::Retire, whether the size changes, the bytes are
 * invalidated or the object is destroyed.
 */
#include "Runtime/Shaders/SharedMaterialData.h"

#include "Runtime/GfxDevice/GfxBuffer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Math/FloatToHalfConverter.h"
#include "Runtime/Shaders/PerMaterialConstantBuffers.h"
#include "Runtime/Shaders/ShaderPropertyLookup.h"

#include <algorithm>
#include <cmath>
#include <cstring>

SharedMaterialData::SharedMaterialData(MemLabelId label)
    : properties(label)
    , disabledPasses(label)
    , tagMap(label)
    , m_Label(label)
    , m_RefCount(1)
    , m_Flags(0)
    , m_PerMaterialCB(label)
{
}

// The device buffer pointer is left null, so two objects never own the same buffer. The clone has
// to run UpdatePerMaterialCB and UpdateTextureIDList before its own bytes and texture list hold
// anything.
SharedMaterialData::SharedMaterialData(const SharedMaterialData& other, MemLabelId label)
    : shader(other.shader)
    , properties(other.properties, label)
    , keywords(other.keywords)
    , passValuesHash(other.passValuesHash)
    , stateKey(other.stateKey)
    , ownerID(other.ownerID)
    , disabledPasses(label)
    , tagMap(label)
    , m_Label(label)
    , m_RefCount(1)
    , m_Flags(uint8_t(other.GetFlags() & (kBuilt | kInstancingEnabled | kHashesOutOfDate)))
    , m_PerMaterialCB(label)
{
    disabledPasses.assign(other.disabledPasses.begin(), other.disabledPasses.end());
    tagMap.assign(other.tagMap.begin(), other.tagMap.end());
}

SharedMaterialData::~SharedMaterialData()
{
    PerMaterialConstantBuffers::Retire(m_PerMaterialBuffer);
}

void SharedMaterialData::InvalidatePerMaterialCB()
{
    m_PerMaterialCB.clear();
    PerMaterialConstantBuffers::Retire(m_PerMaterialBuffer);
    // Cleared so that the next UpdatePerMaterialCB takes another buffer and the destructor does
    // not retire this one twice.
    m_PerMaterialBuffer = nullptr;
}

void SharedMaterialData::UpdateTextureIDList(const PerMaterialCBLayout& layout)
{
    // Layout entries beyond the fixed array are ignored.
    const size_t count = std::min<size_t>(layout.textures.size(), kTextureSlotCount);
    for (size_t i = 0; i < count; ++i)
    {
        const PerMaterialCBLayout::TextureSlot& slot = layout.textures[i];
        const void* found = shaderprops::GetTexEnvLocalOnly(&properties, slot.name, slot.dimension);
        TextureID id;
        if (found != nullptr)
            std::memcpy(&id, found, sizeof(id));  // both slot records begin with the texture ID
        textureIDs[i] = id;
    }
    // Without this, going from a layout with 5 textures to one with 3 would leave the old IDs in
    // slots 3 and 4.
    for (size_t i = count; i < size_t(kTextureSlotCount); ++i)
        textureIDs[i] = TextureID();
}

SharedMaterialData* SharedMaterialData::Create(MemLabelId label)
{
    return ZELTO_NEW(SharedMaterialData, label)(label);
}

SharedMaterialData* SharedMaterialData::Clone(const SharedMaterialData& other, MemLabelId label)
{
    return ZELTO_NEW(SharedMaterialData, label)(other, label);
}

void SharedMaterialData::Release()
{
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    // The acquire-release order makes writes by earlier holders visible before the destructor
    // runs.
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        // Copied to a local because the member is destroyed along with the object, while the label
        // is still needed to free the memory.
        const MemLabelId label = m_Label;
        SharedMaterialData* self = this;
        ZELTO_DELETE(self, label);
    }
}

void SharedMaterialData::SetOverrideTag(ShaderTagID tag, ShaderTagID value)
{
    // Finds the tag or the place where it belongs, which keeps the map sorted without duplicates.
    // With tags 1, 8 and 14 stored, setting 10 inserts it before 14; removing a tag that is absent
    // changes nothing.
    ShaderTagPair* it = std::lower_bound(tagMap.begin(), tagMap.end(), tag,
        [](const ShaderTagPair& p, ShaderTagID t) { return p.name < t; });
    const bool found = it != tagMap.end() && it->name == tag;
    if (value.id > 0)
    {
        if (found)
            it->value = value;
        else
            tagMap.insert(it, ShaderTagPair{ tag, value });
    }
    else if (found)
        tagMap.erase(it);
}

// Returns the invalid ID 0 when there is no override, which cannot be mistaken for a stored value
// because SetOverrideTag stores only values above 0.
ShaderTagID SharedMaterialData::GetOverrideTag(ShaderTagID tag) const
{
    for (const ShaderTagPair& p : tagMap)
        if (p.name == tag)
            return p.value;
    return ShaderTagID();
}

namespace
{
    // Copies bytes rather than writing through a cast pointer, so the destination needs no
    // particular alignment.
    template<class T>
    void Store(uint8_t* dst, T value) { std::memcpy(dst, &value, sizeof(T)); }

    // Truncation toward zero into the integer range; NaN and out-of-range
    // values clamp instead of invoking undefined conversion.
    int64_t TruncateToInt(float v)
    {
        // NaN is the only value that differs from itself.
        if (!(v == v))
            return 0;
        // The limit lies just under 2^63, about 9.22e18, so whatever passes both tests fits into
        // int64_t.
        if (v >= 9.2e18f)
            return INT64_MAX;
        if (v <= -9.2e18f)
            return INT64_MIN;
        return int64_t(v);
    }
}

void SharedMaterialData::UpdatePerMaterialCB(const PerMaterialCBLayout& layout)
{
    if (layout.size < 0)
    {
        m_PerMaterialCB.clear();
        return;
    }
    PackPerMaterialCB(layout);
    // A buffer is reused only at exactly the layout's size; otherwise it is retired and the next
    // step takes a new one.
    if (m_PerMaterialBuffer != nullptr && m_PerMaterialBuffer->GetBufferSize() != uint64_t(layout.size))
    {
        PerMaterialConstantBuffers::Retire(m_PerMaterialBuffer);
        m_PerMaterialBuffer = nullptr;
    }
    if (m_PerMaterialBuffer == nullptr)
        m_PerMaterialBuffer = PerMaterialConstantBuffers::Take(uint32_t(layout.size));
    if (m_PerMaterialBuffer != nullptr && IsGfxDevice())
        GetGfxDevice()->UpdateBuffer(m_PerMaterialBuffer, m_PerMaterialCB.data(), kGfxUpdateBufferConsumeNow);
}

void SharedMaterialData::PackPerMaterialCB(const PerMaterialCBLayout& layout)
{
    // The storage is reused, so it is zeroed as a whole: gaps and skipped members would otherwise
    // keep bytes of the previous packing.
    m_PerMaterialCB.resize_uninitialized(size_t(layout.size));
    std::memset(m_PerMaterialCB.data(), 0, m_PerMaterialCB.size());
    uint8_t* const base = m_PerMaterialCB.data();
    for (const PerMaterialCBLayout::Member& m : layout.members)
    {
        // The type is checked before it is used as an index into kBytes, and a negative offset
        // would write in front of the buffer.
        if (m.dataType < 0 || m.dataType > PerMaterialCBLayout::kUInt || m.offset < 0 || m.count <= 0)
            continue;
        if (m.propertyType < kShaderPropertyFloat || m.propertyType > kShaderPropertyMatrix)
            continue;
        const int index = properties.FindPropertyIndex(m.name, m.propertyType);
        if (index < 0)
            continue;
        const uint32_t desc = properties.GetDesc(index);
        const uint32_t perElement = ShaderPropertySheet::GetElementSize(m.propertyType) / 4;
        // Counted in floats, with an array size of 0 taken as one element. For 16-byte elements
        // and an array size of 3, 12 floats are available; a member asking for 16 gets 12 and its
        // remainder stays zero.
        const uint32_t available = perElement * std::max<uint32_t>(1, ShaderPropertySheet::GetDescArraySize(desc));
        const uint32_t count = std::min<uint32_t>(uint32_t(m.count), available);
        const float* src = properties.GetValueAt<float>(ShaderPropertySheet::GetDescOffset(desc));
        static const uint32_t kBytes[] = { 4, 4, 1, 2, 2, 4 };
        const uint32_t elementBytes = kBytes[m.dataType];
        // Members that would run past the buffer are cut at its end.
        const uint64_t room = uint64_t(layout.size) > uint64_t(m.offset) ? uint64_t(layout.size) - uint64_t(m.offset) : 0;
        // With a layout of 64 bytes and a member at offset 56, room is 8, so at most two 4-byte
        // values are written. An offset at or past the end gives room 0 and writes nothing.
        const uint32_t fit = uint32_t(std::min<uint64_t>(count, room / elementBytes));
        uint8_t* dst = base + m.offset;
        for (uint32_t i = 0; i < fit; ++i, dst += elementBytes)
        {
            const float v = src[i];
            switch (m.dataType)
            {
                case PerMaterialCBLayout::kFloat: Store(dst, v); break;
                case PerMaterialCBLayout::kInt:
                case PerMaterialCBLayout::kUInt:
                {
                    const int64_t t = TruncateToInt(v);
                    // Clamped before narrowing, so 5e9 is stored as UINT32_MAX instead of wrapping
                    // around.
                    Store(dst, uint32_t(t < 0 ? 0 : (t > int64_t(UINT32_MAX) ? UINT32_MAX : t)));
                    break;
                }
                case PerMaterialCBLayout::kBool: *dst = uint8_t(TruncateToInt(v) & 0xFF); break;
                case PerMaterialCBLayout::kHalf: Store(dst, FloatToHalfConverter::Convert(v)); break;
                // Keeps the low 16 bits, so -1.0 is stored as 0xFFFF.
                case PerMaterialCBLayout::kShort: Store(dst, uint16_t(TruncateToInt(v) & 0xFFFF)); break;
            }
        }
    }
}
