/*
 * Hands out intermediate renderers from one memory pool per kind and takes them back. Create asks
 * Allocate for a block under the pool mutex and constructs the renderer in it; Destroy runs the
 * destructor and returns the same block through Deallocate. The live count in each row of the pool
 * table follows the blocks given out. StaticDestroy relies on that count to decide whether a pool
 * may go, so every block has to pass through these two helpers.
 */
#include "Runtime/Graphics/IntermediateRendererKinds.h"

#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Pools/MemoryPool.h"

#include <mutex>
#include <new>

namespace
{
    // One row per kind. The name and the sizes stay fixed once the table is initialized, whereas
    // pool and live change at run time and are touched only under s_PoolsMutex.
    struct KindPool
    {
        const char* name;
        int blockSize;
        int poolSize;
        MemoryPool* pool;
        int live;
    };

    // Guards the pools and their counts: immediate draws may come from any
    // thread.
    std::mutex s_PoolsMutex;
    // Blocks follow each other in a bubble: a size rounded up to 16 keeps
    // every one 16-byte aligned.
    constexpr int BlockSize(size_t size) { return int((size + 15) & ~size_t(15)); }

    // Rows are indexed by IntermediateRendererKind, so their order must match the enum. As an
    // example of the rounding, a 40-byte type would get (40 + 15) & ~15 = 48 bytes, and a 48-byte
    // type would stay at 48.
    KindPool s_Pools[kIntermediateRendererKindCount] = {
        {"MeshIntermediateRenderer", BlockSize(sizeof(MeshIntermediateRenderer)), MeshIntermediateRenderer::s_PoolSize, nullptr, 0},
        {"ProceduralIntermediateRenderer", BlockSize(sizeof(ProceduralIntermediateRenderer)), ProceduralIntermediateRenderer::s_PoolSize, nullptr, 0},
        {"ProceduralIndirectIntermediateRenderer", BlockSize(sizeof(ProceduralIndirectIntermediateRenderer)),
         ProceduralIndirectIntermediateRenderer::s_PoolSize, nullptr, 0},
    };

    RegisterRuntimeInitializeAndCleanup s_InitAndDestroy([](void*) { IntermediateRendererPools::StaticInitialize(); },
                                                         [](void*) { IntermediateRendererPools::StaticDestroy(); }, -1);

    bool ValidKind(IntermediateRendererKind kind) { return kind >= 0 && kind < kIntermediateRendererKindCount; }

    // Returns raw storage, or null when the kind has no pool or the pool gives no block. The kind
    // indexes the table unchecked, so callers must pass one of the real kinds.
    void* Allocate(IntermediateRendererKind kind)
    {
        std::lock_guard<std::mutex> lock(s_PoolsMutex);
        KindPool& entry = s_Pools[kind];
        if (entry.pool == nullptr)
            return nullptr;
        void* block = entry.pool->Allocate();
        // Only a block really handed out is counted: counting a failed allocation would keep
        // StaticDestroy from ever deleting the pool.
        if (block != nullptr)
            ++entry.live;
        return block;
    }

    // Expects the object in the block to be destroyed already. A counted block keeps StaticDestroy
    // from deleting its pool, so the null exit is not taken for a block that came from Allocate.
    void Deallocate(IntermediateRendererKind kind, void* block)
    {
        std::lock_guard<std::mutex> lock(s_PoolsMutex);
        KindPool& entry = s_Pools[kind];
        if (entry.pool == nullptr)
            return;
        entry.pool->Deallocate(block);
        --entry.live;
    }
}

namespace IntermediateRendererPools
{
    void StaticInitialize()
    {
        std::lock_guard<std::mutex> lock(s_PoolsMutex);
        // A pool kept by an earlier StaticDestroy stays in place with its live count, so blocks
        // from before the restart can still be returned to it.
        for (KindPool& entry : s_Pools)
            if (entry.pool == nullptr)
                entry.pool = ZELTO_NEW(MemoryPool, kMemPoolAlloc)(kMemPoolAlloc, true, entry.name, entry.blockSize, entry.poolSize, 16);
    }

    void StaticDestroy()
    {
        std::lock_guard<std::mutex> lock(s_PoolsMutex);
        for (KindPool& entry : s_Pools)
        {
            if (entry.pool == nullptr)
                continue;
            if (entry.live > 0)
            {
                // Freeing the pool would free renderers still listed
                // somewhere: it stays (and serves the next start) until
                // they are given back.
                ErrorStringMsg("%d %s objects outlive the runtime; their pool is kept", entry.live, entry.name);
                continue;
            }
            ZELTO_DELETE(entry.pool, kMemPoolAlloc);
            // With the pointer cleared, Allocate returns null from here on and the next
            // StaticInitialize builds a new pool.
            entry.pool = nullptr;
        }
    }

    bool IsCreated(IntermediateRendererKind kind)
    {
        std::lock_guard<std::mutex> lock(s_PoolsMutex);
        // The range test comes first so that an invalid kind never indexes the table.
        return ValidKind(kind) && s_Pools[kind].pool != nullptr;
    }

    // The three getters below take no lock because they read only the fixed fields of a row.
    const char* GetName(IntermediateRendererKind kind) { return ValidKind(kind) ? s_Pools[kind].name : ""; }
    int GetBlockSize(IntermediateRendererKind kind) { return ValidKind(kind) ? s_Pools[kind].blockSize : 0; }
    int GetPoolSize(IntermediateRendererKind kind) { return ValidKind(kind) ? s_Pools[kind].poolSize : 0; }

    int GetLiveCount(IntermediateRendererKind kind)
    {
        std::lock_guard<std::mutex> lock(s_PoolsMutex);
        return ValidKind(kind) ? s_Pools[kind].live : 0;
    }
}

MeshIntermediateRenderer* MeshIntermediateRenderer::Create(uint32_t layer, PPtr<Mesh> mesh, int subMeshIndex, PPtr<Material> material)
{
    void* block = Allocate(kMeshIntermediateRendererKind);
    // Allocate has released the mutex by now, so the constructor runs outside it. A missing block
    // is passed on as null, which callers must check for.
    return block != nullptr ? new (block) MeshIntermediateRenderer(layer, mesh, subMeshIndex, material) : nullptr;
}

void MeshIntermediateRenderer::Destroy()
{
    // The destructor has to run before the block goes back, since another thread may be given the
    // block as soon as Deallocate releases the mutex.
    this->~MeshIntermediateRenderer();
    Deallocate(kMeshIntermediateRendererKind, this);
}

ProceduralIntermediateRenderer* ProceduralIntermediateRenderer::Create(uint32_t layer, PPtr<Material> material, GfxPrimitiveType topology,
                                                                       int vertexCount, int instanceCount)
{
    void* block = Allocate(kProceduralIntermediateRendererKind);
    return block != nullptr ? new (block) ProceduralIntermediateRenderer(layer, material, topology, vertexCount, instanceCount) : nullptr;
}

void ProceduralIntermediateRenderer::Destroy()
{
    this->~ProceduralIntermediateRenderer();
    // The kind must be the one Create used: under another kind the block would go to the wrong
    // pool and both live counts would be off.
    Deallocate(kProceduralIntermediateRendererKind, this);
}

ProceduralIndirectIntermediateRenderer* ProceduralIndirectIntermediateRenderer::Create(uint32_t layer, PPtr<Material> material,
                                                                                       GfxPrimitiveType topology, ComputeBufferID arguments,
                                                                                       uint32_t argumentsOffset)
{
    void* block = Allocate(kProceduralIndirectIntermediateRendererKind);
    return block != nullptr ? new (block) ProceduralIndirectIntermediateRenderer(layer, material, topology, arguments, argumentsOffset) : nullptr;
}

void ProceduralIndirectIntermediateRenderer::Destroy()
{
    this->~ProceduralIndirectIntermediateRenderer();
    Deallocate(kProceduralIndirectIntermediateRendererKind, this);
}
