#pragma once
// The Metal device's vertex declarations (VertexDeclarationMetal, the
// channel layout a pipeline's vertex descriptor is built from), one per
// layout. The main device owns the only cache; worker devices ask it.
//
// Ownership: the cache owns every declaration it made and destroys them
// when cleared or destroyed. Threads: as VertexDeclarationCache.
#include "Runtime/GfxDevice/VertexDeclarationCache.h"

class VertexDeclarationCacheMetal : public VertexDeclarationCache
{
public:
    VertexDeclarationCacheMetal() = default;
    ~VertexDeclarationCacheMetal() override { Clear(); }

protected:
    VertexDeclaration* CreateVertexDeclaration(const VertexChannelsInfo& channels) override;
    void DestroyVertexDeclaration(VertexDeclaration* declaration) override;
};
