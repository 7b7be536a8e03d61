// A temporary-pool take/release cycle (a warm pool: the descriptor's ring
// holds the texture, so the cycle is the look-up, the list moves and the
// reuse steps) against a std::unordered_map look-up of the same 52-byte key
// hashed the same way, through a function the compiler cannot inline.
#include "Runtime/Allocator/Benchmarks/EngineBenchmarkMain.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Graphics/RenderBufferManager.h"

#include <xxhash.h>

#include <unordered_map>

namespace
{
    struct DescHash
    {
        size_t operator()(const RenderTextureDesc& desc) const { return XXH32(&desc, sizeof(desc), 0x8F37154Bu); }
    };
    typedef std::unordered_map<RenderTextureDesc, RenderTexture*, DescHash> PeerMap;

    __attribute__((noinline)) RenderTexture* PeerLookup(const PeerMap& map, const RenderTextureDesc& key)
    {
        PeerMap::const_iterator it = map.find(key);
        return it != map.end() ? it->second : nullptr;
    }
    RenderTexture* (*volatile g_PeerLookup)(const PeerMap&, const RenderTextureDesc&) = &PeerLookup;
    // Where both sides put what they found, so neither is optimised away.
    RenderTexture* volatile g_Sink = nullptr;

    RenderTextureDesc Key(int i)
    {
        RenderTextureDesc desc;
        desc.width = 64 << (i % 4);
        desc.height = 32 << (i % 3);
        desc.depthFormat = kDepthFormatNone;
        return desc;
    }

    struct PoolScope
    {
        PoolScope()
        {
            EnsureObjectSystemInitialized();
            Texture::InitializeClass();
            RecordingGfxDeviceOptions options;
            options.threadable = false;
            device = std::make_unique<ScopedRecordingGfxDevice>(options);
            RenderBufferManager::InitRenderBufferManager();
        }
        ~PoolScope()
        {
            RenderBufferManager::CleanupRenderBufferManager();
            device.reset();
        }
        std::unique_ptr<ScopedRecordingGfxDevice> device;
    };

    void BM_TempPool_TakeRelease(benchmark::State& state)
    {
        PoolScope scope;
        RenderBufferManager::Textures& pool = GetRenderBufferManager();
        // Twelve descriptor groups, each warm with one free texture.
        for (int i = 0; i < 12; ++i)
            pool.ReleaseTempBuffer(pool.GetTempBuffer(Key(i)));
        int i = 0;
        for (auto _ : state)
        {
            RenderTexture* texture = pool.GetTempBuffer(Key(i));
            g_Sink = texture;
            pool.ReleaseTempBuffer(texture);
            i = (i + 1) % 12;
        }
    }
    BENCHMARK(BM_TempPool_TakeRelease);

    void BM_TempPool_UnorderedMapLookup(benchmark::State& state)
    {
        PoolScope scope;
        RenderBufferManager::Textures& pool = GetRenderBufferManager();
        PeerMap map;
        for (int i = 0; i < 12; ++i)
        {
            RenderTexture* texture = pool.GetTempBuffer(Key(i));
            map[texture->GetRenderTextureDesc()] = texture;
        }
        int i = 0;
        for (auto _ : state)
        {
            RenderTextureDesc key = Key(i);
            RenderTexture::FixInvalidDescOptions(key);
            g_Sink = g_PeerLookup(map, key);
            i = (i + 1) % 12;
        }
    }
    BENCHMARK(BM_TempPool_UnorderedMapLookup);
}
