#pragma once
// RenderBufferManager: the engine-wide pool of temporary render textures and
// temporary device buffers. A pass that needs a scratch target asks for one
// matching a descriptor and gives it back when done; textures given back are
// kept in rings keyed by their descriptor and handed out again to the next
// identical request (the most recently released first); rings nobody asked
// for in the last frames are destroyed by GarbageCollect. Buffers are pooled
// the same way, keyed by size, target and stride.
//
// Ownership: the pool owns every texture it made (taken or free) until it
// destroys them; a caller holds a taken texture until it releases it. A
// texture destroyed elsewhere leaves the pool with it. Free buffers belong to
// the pool; taken buffers to their caller until released.
//
// Threads: main thread only; no lock.
//
// Misuse is refused with a logged error and changes nothing: releasing a
// texture that is not temporary, releasing one that is already free (a second
// release would give one texture to two users), releasing null.
#include "Runtime/Containers/hash_map.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Pools/MemoryPool.h"

#include <cstdint>

class GfxBuffer;

// A pooled texture's place in the pool: in its descriptor's ring of free
// textures, or on the taken list (frame kTakenFrame).
struct RenderBufferTextureEntry
{
    RenderBufferTextureEntry* prev;
    RenderBufferTextureEntry* next;
    int32_t frame;       // release frame while free
    int32_t instanceID;  // the texture
};

class RenderBufferManager
{
public:
    class Textures
    {
    public:
        enum Flags : uint32_t
        {
            kTempFlagNone = 0,
            kTempFlagCubemap = 0x1,
            kTempFlagCreatedFromScript = 0x2,
            kTempFlagNoFastMemory = 0x4,
            kTempFlagRandomWrite = 0x10,
            kTempFlag2DArray = 0x20,
            kTempFlagDynamicScale = 0x40,
            kTempFlagBindMS = 0x80,
            kTempFlagMipMap = 0x100,
            kTempFlagNoAutoMips = 0x200,
        };
        static constexpr int32_t kTakenFrame = INT32_MIN;

        RenderTexture* GetTempBuffer(int width, int height, DepthBufferFormat depthFormat, GraphicsFormat colorFormat, GraphicsFormat stencilFormat,
                                     Flags flags = kTempFlagNone, VRTextureUsage vrUsage = kVRTextureUsageNone, int antiAliasing = 1,
                                     RenderTextureMemoryless memoryless = kRTMemorylessNone);
        RenderTexture* GetTempBuffer(int width, int height, int volumeDepth, DepthBufferFormat depthFormat, GraphicsFormat colorFormat,
                                     GraphicsFormat stencilFormat, Flags flags, VRTextureUsage vrUsage, int antiAliasing, RenderTextureMemoryless memoryless);
        // Null for a cube of invalid size, antiAliasing below 1, or a size
        // taken from the camera when there is no current camera.
        RenderTexture* GetTempBuffer(RenderTextureDesc desc);
        void ReleaseTempBuffer(RenderTexture* texture);

        // Destroys every free ring whose newest release is more than
        // `frames` collections old; advances the frame first.
        void GarbageCollect(int frames);
        // Destroys every texture of the pool, free and taken.
        void Cleanup();

        int GetActiveVRUsage() const { return m_ActiveVRUsage; }
        void SetActiveVRUsage(int usage) { m_ActiveVRUsage = usage; }
        int GetCurrentFrame() const { return m_CurrentFrame; }
        size_t GetFreeGroupCount() const { return m_FreeMap.size(); }
        size_t GetFreeCount() const;
        size_t GetTakenCount() const;

        // The key a texture is filed under: its descriptor without the
        // creation-by-script flag (that flag follows each request instead).
        static RenderTextureDesc KeyOf(const RenderTextureDesc& desc);

        Textures(const Textures&) = delete;
        Textures& operator=(const Textures&) = delete;

    private:
        friend class RenderBufferManager;
        Textures();
        ~Textures();

        struct KeyHasher
        {
            size_t operator()(const RenderTextureDesc& desc) const;
        };
        typedef RenderBufferTextureEntry Entry;
        typedef core::hash_map<RenderTextureDesc, Entry*, KeyHasher> FreeMap;

        void LinkTaken(Entry* entry);
        static void Unlink(Entry* entry);
        // Files a free entry as the new head of its key's ring.
        void InsertFree(const RenderTextureDesc& key, Entry* entry);
        // Takes the head of the key's ring (null when the key is absent).
        Entry* TakeHead(const RenderTextureDesc& key);
        // Removes a free entry from whatever ring holds it.
        void RemoveFree(Entry* entry, const RenderTextureDesc& hint);
        void FreeEntry(Entry* entry);
        // Detaches the entry and destroys its texture (when it still lives).
        void DestroyEntry(Entry* entry);
        void OnTextureDestroyed(RenderTexture* texture);

        FreeMap m_FreeMap;
        Entry m_Taken;  // sentinel of the taken list
        int m_ActiveVRUsage = 0;
        int m_NameCounter = 0;
        int m_CurrentFrame = 0;
        MemoryPool m_EntryPool;
    };

    class Buffers
    {
    public:
        GfxBuffer* GetTempBuffer(uint64_t size, GfxBufferTarget target, uint32_t stride);
        void ReleaseTempBuffer(GfxBuffer* buffer);
        void GarbageCollect(int frames);
        void Cleanup();
        size_t GetFreeCount() const;

        Buffers(const Buffers&) = delete;
        Buffers& operator=(const Buffers&) = delete;

    private:
        friend class RenderBufferManager;
        Buffers();
        ~Buffers();

        struct Key
        {
            uint64_t size;
            uint32_t target;
            uint32_t stride;
            bool operator==(const Key& o) const { return size == o.size && target == o.target && stride == o.stride; }
        };
        struct KeyHasher
        {
            size_t operator()(const Key& key) const;
        };
        struct Entry
        {
            Entry* prev;
            Entry* next;
            GfxBuffer* buffer;
            int32_t frame;
        };
        typedef core::hash_map<Key, Entry*, KeyHasher> FreeMap;
        void DeleteEntry(Entry* entry);

        FreeMap m_FreeMap;
        int m_CurrentFrame = 0;
        MemoryPool m_EntryPool;
    };

    static void InitRenderBufferManager();
    static void CleanupRenderBufferManager();

    // The texture part's collection, then the buffer part's.
    void GarbageCollect(int frames);
    void Cleanup();
    Textures& GetTextures() { return m_Textures; }
    Buffers& GetBuffers() { return m_Buffers; }

    // The VR usage the cameras set while they render (0 without a manager).
    static int GetActiveVRUsage();
    // Called by a pooled texture that is being destroyed.
    static void OnPooledTextureDestroyed(RenderTexture* texture);

    RenderBufferManager(const RenderBufferManager&) = delete;
    RenderBufferManager& operator=(const RenderBufferManager&) = delete;

    // Only InitRenderBufferManager / CleanupRenderBufferManager make and
    // destroy the process's manager.
    ~RenderBufferManager() = default;

private:
    RenderBufferManager() = default;

    Textures m_Textures;
    Buffers m_Buffers;
};

// The texture part of the process's manager; the manager must exist.
RenderBufferManager::Textures& GetRenderBufferManager();
// The manager, null before InitRenderBufferManager and after clean-up.
RenderBufferManager* GetRenderBufferManagerPtr();
