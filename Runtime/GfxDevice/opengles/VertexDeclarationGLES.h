#pragma once
// The OpenGL ES device's vertex declarations: a declaration is the channel
// layout it was made for (vertex state is bound per draw from it), kept by
// the device's cache, one per layout.
//
// Ownership: the cache owns every declaration it made and destroys them
// when cleared or destroyed. Threads: as VertexDeclarationCache.
#include "Runtime/GfxDevice/VertexDeclarationCache.h"

class VertexDeclarationGLES : public VertexDeclaration
{
public:
    explicit VertexDeclarationGLES(const VertexChannelsInfo& channels) : VertexDeclaration(channels), m_Channels(channels) {}
    const VertexChannelsInfo& GetChannels() const { return m_Channels; }

private:
    VertexChannelsInfo m_Channels;
};

class VertexDeclarationCacheGLES : public VertexDeclarationCache
{
public:
    VertexDeclarationCacheGLES() = default;
    ~VertexDeclarationCacheGLES() override { Clear(); }

protected:
    VertexDeclaration* CreateVertexDeclaration(const VertexChannelsInfo& channels) override;
    void DestroyVertexDeclaration(VertexDeclaration* declaration) override;
};
