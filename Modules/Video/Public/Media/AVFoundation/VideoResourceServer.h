#pragma once
// Serves a clip's bytes to the player's resource loader for URLs of the
// custom scheme "zeltovideo": content information (MPEG-4, the slice's
// length, byte ranges) and data requests answered in chunks read straight
// into pooled buffers (VideoBufferManager) that the player releases back
// into the pool, without copying.
//
// A request asks for at most 8 chunks' worth at a time (the rest is left
// to a later request); a read of 0 bytes is answered at once; a request
// that finds no bytes at all fails (NO), one that runs past the end after
// some bytes is finished with them.
//
// Ownership: the server owns the data provider it is given; the loader
// holds the server and the player's resource loader holds it while it is
// the delegate, so a serving loop in flight always has a live server.
// Threads: requests arrive on the high-priority queue; every provider read
// and the provider's deletion (ReleaseProvider) take the data-provider
// lock, so a loader closing never frees a provider under a read; a close
// waits for the read in progress at most, never for the rest of a request.
#include "Modules/Video/Public/Base/VideoDataProvider.h"
#include "Platform/AVPlayback/ResourceLoading.h"
#include "Runtime/Threads/SimpleLock.h"

#include <atomic>
#include <cstdint>
#include <memory>

inline constexpr const char* kVideoCustomScheme = "zeltovideo";

class VideoResourceServer : public avp::ResourceLoaderDelegate
{
public:
    static constexpr uint64_t kDefaultChunk = 4194304;
    static constexpr uint64_t kDefaultLimit = 8388608;

    VideoResourceServer() = default;
    ~VideoResourceServer() override;
    VideoResourceServer(const VideoResourceServer&) = delete;
    VideoResourceServer& operator=(const VideoResourceServer&) = delete;

    // Takes ownership (the previous provider is deleted).
    void SetProvider(VideoDataProvider* provider);
    // Deletes the provider under the data-provider lock.
    void ReleaseProvider();
    bool HasProvider();
    uint64_t GetProviderSize();

    void SetReadChunkSize(uint64_t bytes) { m_ReadChunkSize.store(bytes, std::memory_order_release); }
    uint64_t GetReadChunkSize() const { return m_ReadChunkSize.load(std::memory_order_acquire); }

    bool ShouldWaitForLoadingOfRequestedResource(const std::shared_ptr<avp::LoadingRequest>& request) override;

    // The read chunk for a video track: the bytes of one frame at the
    // track's data rate (bits per second) and frame rate, rounded to the
    // nearer power of two (a tie goes up), within 128 KiB and 16 MiB.
    static uint64_t ComputeReadChunkSize(double estimatedDataRate, double nominalFrameRate);

private:
    SimpleLock m_DataProviderLock;
    VideoDataProvider* m_DataProvider = nullptr;
    // Releases waiting for the lock; while any waits, the loop reads nothing.
    std::atomic<int> m_ReleasesPending{0};
    std::atomic<uint64_t> m_ReadChunkSize{0};
};
