#pragma once
// A batch (GfxBatchHeader) with every threaded-client buffer substitute in
// its items' constant buffers and its geometry records replaced by the
// buffer the real device knows; the other arrays are the given ones. The
// resolver is called on the thread driving the real device (resolving may
// allocate the real buffer).
//
// The copy borrows the given header's other arrays: Get() is valid while
// this object and those arrays live.
#include "Runtime/GfxDevice/GfxBatchHeader.h"
#include "Runtime/Utilities/dynamic_array.h"

class ResolvedBatchHeader
{
public:
    template<typename Resolve>
    ResolvedBatchHeader(const GfxBatchHeader& batch, Resolve&& resolve)
        : m_Header(batch), m_Items(kMemTempAlloc), m_Geometries(kMemTempAlloc)
    {
        const GfxBatchArrayCounts counts(batch);
        if (batch.items != nullptr)
        {
            m_Items.assign(batch.items, batch.items + batch.itemCount);
            for (GfxBatchItem& item : m_Items)
                item.constantBuffer = resolve(item.constantBuffer);
            m_Header.items = m_Items.data();
        }
        if (batch.geometries != nullptr)
        {
            m_Geometries.assign(batch.geometries, batch.geometries + counts.geometries);
            for (GfxBatchGeometry& geometry : m_Geometries)
            {
                geometry.indexBuffer = resolve(geometry.indexBuffer);
                for (GfxBuffer*& vertices : geometry.vertexBuffers)
                    vertices = resolve(vertices);
            }
            m_Header.geometries = m_Geometries.data();
        }
    }

    ResolvedBatchHeader(const ResolvedBatchHeader&) = delete;
    ResolvedBatchHeader& operator=(const ResolvedBatchHeader&) = delete;

    const GfxBatchHeader& Get() const { return m_Header; }

private:
    GfxBatchHeader m_Header;
    dynamic_array<GfxBatchItem> m_Items;
    dynamic_array<GfxBatchGeometry> m_Geometries;
};
