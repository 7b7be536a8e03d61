/*
 * Finds the vertex declaration for a mesh format and shader channel mask, asking the device only
 * when the calling thread has no matching entry. A lookup reads the device destruction count,
 * searches the thread's small table, and on a miss builds the channel records, gets the
 * declaration and stores it under that same count. The table is thread-local, so no lock is taken
 * around it.
 */
#include "Runtime/Graphics/Mesh/MeshVertexDeclarationMemo.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceDestructions.h"
#include "Runtime/Graphics/Mesh/MeshVertexFormat.h"

#include <cstring>

namespace
{
// The 56 record bytes as seven words: no library call on the draw path.
bool SameLayout(const VertexChannelsInfo& a, const VertexChannelsInfo& b)
{
    // Stops the build if the record size changes, as the loop steps by eight bytes and must end
    // exactly at 56.
    static_assert(sizeof(VertexChannelsInfo) == 7 * sizeof(uint64_t), "a layout is seven words");
    const unsigned char* pa = reinterpret_cast<const unsigned char*>(&a);
    const unsigned char* pb = reinterpret_cast<const unsigned char*>(&b);
    for (size_t i = 0; i < sizeof(VertexChannelsInfo); i += sizeof(uint64_t))
    {
        uint64_t wa, wb;
        // Copying into a local word avoids alignment and aliasing trouble from reading the record
        // through a uint64_t pointer.
        std::memcpy(&wa, pa + i, sizeof(wa));
        std::memcpy(&wb, pb + i, sizeof(wb));
        if (wa != wb)
            return false;
    }
    return true;
}

thread_local MeshVertexDeclarationMemo t_Memo;
} // namespace

// Stored format pointers are only compared, never followed; the layouts read through pointers are
// those of the caller's live formats.
bool MeshVertexDeclarationMemo::Find(const GfxDevice& device, const MeshVertexFormat& format, const MeshVertexFormat* additional, uint32_t channels,
                                     uint64_t generation, VertexDeclaration*& out) const
{
    // An empty entry has no format: never a match.
    for (const Entry& entry : m_Entries)
        if (entry.format == &format && entry.additional == additional && entry.device == &device && entry.channels == channels &&
            entry.generation == generation && SameLayout(entry.layout, format.GetChannels()) &&
            (additional == nullptr || SameLayout(entry.additionalLayout, additional->GetChannels())))
        {
            out = entry.declaration;
            return true;
        }
    return false;
}

void MeshVertexDeclarationMemo::Remember(const GfxDevice& device, const MeshVertexFormat& format, const MeshVertexFormat* additional, uint32_t channels,
                                         uint64_t generation, VertexDeclaration* declaration)
{
    Entry& entry = m_Entries[m_Next];
    // Slots are filled 0, 1, 2, 3 and then 0 again. A hit does not move m_Next, so the oldest
    // entry goes first, however often it is used.
    m_Next = uint8_t((m_Next + 1) % kSlotCount);
    entry.device = &device;
    entry.format = &format;
    entry.additional = additional;
    entry.generation = generation;
    entry.channels = channels;
    std::memcpy(&entry.layout, &format.GetChannels(), sizeof(VertexChannelsInfo));
    // Without an additional format the slot keeps its former bytes here, which Find never compares
    // because it tests additional for null first.
    if (additional != nullptr)
        std::memcpy(&entry.additionalLayout, &additional->GetChannels(), sizeof(VertexChannelsInfo));
    entry.declaration = declaration;
}

VertexDeclaration* GetMeshVertexDeclaration(GfxDevice& device, const MeshVertexFormat& format, ShaderChannelMask channels, const MeshVertexFormat* additional)
{
    // Read before the device is asked: a destruction meanwhile leaves the
    // new entry already void.
    const uint64_t generation = GetGfxDeviceDestructionCount();
    MeshVertexDeclarationMemo& memo = t_Memo;
    VertexDeclaration* declaration = nullptr;
    if (memo.Find(device, format, additional, uint32_t(channels), generation, declaration))
        return declaration;
    VertexChannelsInfo records;
    format.BuildDeclarationChannels(channels, additional, records);
    declaration = device.GetVertexDeclaration(records);
    // A null declaration is stored too, so repeated draws with an unsupported combination do not
    // ask the device each time.
    memo.Remember(device, format, additional, uint32_t(channels), generation, declaration);
    return declaration;
}

