#pragma once
// VertexDeclarationCache: turns a vertex layout into its device declaration
// once and hands the same object out afterwards. Each real device owns one
// and derives from it to supply the factory; its GetVertexDeclaration is a
// call of GetVertexDecl.
//
// Two stores, chosen once at construction from the graphics threading mode:
// - single-threaded modes (0, 1): an ordered map, no lock; only the thread
//   that drives the real device asks;
// - threaded modes (2 to 5): a GfxDoubleCache, so the main thread (through
//   the threaded client), the render worker and graphics jobs may all ask at
//   once. A found layout costs one hash of its 56 bytes and one probe, with
//   no lock; a new layout is made under the cache's mutex, so one layout's
//   factory runs at most once. Replaced tables are freed once no reader can
//   still hold them, with or without a frame loop.
//
// Ownership: the cache owns its declarations. Clear destroys every one
// through DestroyVertexDeclaration; a derived cache calls Clear in its own
// destructor (the base destructor can no longer reach the factory and only
// frees its containers). Clear runs when no other thread can ask (device
// shutdown).
//
// Failures: a factory that returns null has the null stored: later requests
// for that layout return null without calling it again.
#include "Runtime/GfxDevice/VertexDeclaration.h"
#include "Runtime/Graphics/Mesh/VertexData.h"
#include "Runtime/Logging/LabelledStlAllocator.h"
#include "Runtime/Serialize/GfxDoubleCache.h"

#include <cstring>
#include <map>

class VertexDeclarationCache
{
public:
    // Threaded when g_GfxThreadingMode is 2, 3, 4 or 5.
    VertexDeclarationCache();
    // Explicit choice of store (tests, tools).
    explicit VertexDeclarationCache(bool threaded);
    virtual ~VertexDeclarationCache();
    VertexDeclarationCache(const VertexDeclarationCache&) = delete;
    VertexDeclarationCache& operator=(const VertexDeclarationCache&) = delete;

    // The declaration of the layout, made by CreateVertexDeclaration on the
    // first request. Any thread in threaded modes.
    VertexDeclaration* GetVertexDecl(const VertexChannelsInfo& channels);
    // Destroys every declaration and empties both stores.
    void Clear();

    bool IsThreaded() const { return m_Threaded; }
    // Layouts held (either store).
    size_t GetDeclarationCount() const;

protected:
    // The back end's declaration for a layout, allocated under "GfxDevice".
    virtual VertexDeclaration* CreateVertexDeclaration(const VertexChannelsInfo& channels) = 0;
    // Destroys one; null is accepted.
    virtual void DestroyVertexDeclaration(VertexDeclaration* declaration) = 0;

private:
    // Any total order of the 56 key bytes serves.
    struct Less
    {
        bool operator()(const VertexChannelsInfo& a, const VertexChannelsInfo& b) const { return std::memcmp(&a, &b, sizeof(VertexChannelsInfo)) < 0; }
    };
    typedef std::pair<const VertexChannelsInfo, VertexDeclaration*> MapEntry;
    typedef std::map<VertexChannelsInfo, VertexDeclaration*, Less, LabelledStlAllocator<MapEntry, kMemGfxDeviceId> > Map;
    typedef GfxDoubleCache<VertexDeclaration*, VertexChannelsInfo, GfxGenericHash<VertexChannelsInfo>, GfxGenericEqual<VertexChannelsInfo> > DoubleCache;

    Map m_Map;
    bool m_Threaded;
    DoubleCache m_DoubleCache;
};
