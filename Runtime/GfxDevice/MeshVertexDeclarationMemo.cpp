/*
 * Spares repeated draws of a mesh format the work of building its vertex declaration again.
 * GetMeshVertexDeclaration asks the memo first; on a miss it builds the channel records, obtains
 * the declaration from them and remembers it. The memo is a fixed ring of entries, matched by
 * format address, channel mask and a copy of the layout.
 */
#include "Runtime/GfxDevice/MeshVertexDeclarationMemo.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VertexDeclarationMRUCache.h"
#include "Runtime/Graphics/Mesh/MeshVertexFormat.h"

#include <cstring>

namespace
{
// The 56 record bytes as seven words: no library call on the draw path.
bool SameLayout(const VertexChannelsInfo& a, const VertexChannelsInfo& b)
{
    // The loop reads whole 8-byte words, so the size must be an exact multiple or the last copy
    // would run past the record.
    static_assert(sizeof(VertexChannelsInfo) == 7 * sizeof(uint64_t), "a layout is seven words");
    const unsigned char* pa = reinterpret_cast<const unsigned char*>(&a);
    const unsigned char* pb = reinterpret_cast<const unsigned char*>(&b);
    for (size_t i = 0; i < sizeof(VertexChannelsInfo); i += sizeof(uint64_t))
    {
        uint64_t wa, wb;
        std::memcpy(&wa, pa + i, sizeof(wa));
        std::memcpy(&wb, pb + i, sizeof(wb));
        if (wa != wb)
            return false;
    }
    return true;
}
} // namespace

bool MeshVertexDeclarationMemo::Find(const MeshVertexFormat& format, uint32_t channels, VertexDeclaration*& out) const
{
    // The address alone doesn't identify a layout, since a format can change in place or another
    // can later occupy its address; comparing the stored copy turns both into a miss. On a miss
    // `out` is left untouched.
    for (const Entry& entry : m_Entries)
        if (entry.format == &format && entry.channels == channels && SameLayout(entry.layout, format.GetChannels()))
        {
            out = entry.declaration;
            return true;
        }
    return false;
}

void MeshVertexDeclarationMemo::Remember(const MeshVertexFormat& format, uint32_t channels, VertexDeclaration* declaration)
{
    // Slots are overwritten in turn, wrapping to 0 after the last, however recently an entry was
    // hit. Nothing checks for duplicates here; the caller adds only after Find failed.
    Entry& entry = m_Entries[m_Next];
    m_Next = uint8_t((m_Next + 1) % kSlotCount);
    entry.format = &format;
    entry.channels = channels;
    std::memcpy(&entry.layout, &format.GetChannels(), sizeof(VertexChannelsInfo));
    entry.declaration = declaration;
}

VertexDeclaration* GfxDevice::GetMeshVertexDeclaration(const MeshVertexFormat& format, ShaderChannelMask channels)
{
    if (m_VertexDeclarationMRUCaches == nullptr)
        m_VertexDeclarationMRUCaches = ZELTO_NEW(VertexDeclarationMRUCacheSet, m_MemoryLabel)();
    MeshVertexDeclarationMemo& memo = m_VertexDeclarationMRUCaches->meshes;
    VertexDeclaration* declaration = nullptr;
    if (memo.Find(format, uint32_t(channels), declaration))
        return declaration;
    // The records depend on the mask as well as the format, which is why the mask is part of the
    // memo's key.
    VertexChannelsInfo records;
    format.BuildDeclarationChannels(channels, nullptr, records);
    declaration = GetVertexDeclaration(records);
    memo.Remember(format, uint32_t(channels), declaration);
    return declaration;
}
