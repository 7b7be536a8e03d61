#include "Runtime/GfxDevice/VertexDeclarationCache.h"

#include "Runtime/GfxDevice/GfxDeviceSetup.h"

uint32_t VertexDeclaration::CalculateStreamMask(const VertexChannelsInfo& channels)
{
    uint32_t mask = 0;
    for (const VertexChannelInfo& channel : channels.channels)
        if (channel.IsValid() && channel.stream < 32)
            mask |= 1u << channel.stream;
    return mask;
}

namespace
{
    bool IsThreadedMode(GfxThreadingMode mode)
    {
        return mode == kGfxThreadingModeThreaded || mode == kGfxThreadingModeLegacyJobs || mode == kGfxThreadingModeNativeJobs ||
               mode == kGfxThreadingModeNativeJobsWithoutRenderThread;
    }
}

VertexDeclarationCache::VertexDeclarationCache() : VertexDeclarationCache(IsThreadedMode(g_GfxThreadingMode))
{
}

VertexDeclarationCache::VertexDeclarationCache(bool threaded) : m_Threaded(threaded), m_DoubleCache(kMemGfxDevice, true)
{
}

VertexDeclarationCache::~VertexDeclarationCache()
{
    // The factory is out of reach here (see the header): the containers go,
    // and the declarations with them only when a derived cache cleared.
    m_DoubleCache.Dispose();
    m_Map.clear();
}

VertexDeclaration* VertexDeclarationCache::GetVertexDecl(const VertexChannelsInfo& channels)
{
    if (m_Threaded)
    {
        // A layout whose bytes are all 0xFE or all 0xFF is a table marker
        // and gets null; no well-formed record has such a stream byte.
        static VertexDeclaration* const kNone = nullptr;
        return m_DoubleCache.Get(channels, [this](const VertexChannelsInfo& key) { return CreateVertexDeclaration(key); }, kNone);
    }
    Map::iterator it = m_Map.find(channels);
    if (it != m_Map.end())
        return it->second;
    VertexDeclaration* declaration = CreateVertexDeclaration(channels);
    m_Map.insert(MapEntry(channels, declaration));
    return declaration;
}

void VertexDeclarationCache::Clear()
{
    m_DoubleCache.Cleanup([this](VertexDeclaration*& declaration) {
        DestroyVertexDeclaration(declaration);
        declaration = nullptr;
    });
    for (MapEntry& entry : m_Map)
        DestroyVertexDeclaration(entry.second);
    m_Map.clear();
}

size_t VertexDeclarationCache::GetDeclarationCount() const
{
    return m_Threaded ? m_DoubleCache.Size() : m_Map.size();
}
