#include "Modules/Video/Public/Media/AVFoundation/VideoResourceServer.h"

#include "Modules/Video/Public/Media/AVFoundation/VideoBufferManager.h"
#include "Runtime/Allocator/MemoryMacros.h"

#include <algorithm>
#include <cmath>

VideoResourceServer::~VideoResourceServer()
{
    ReleaseProvider();
}

void VideoResourceServer::SetProvider(VideoDataProvider* provider)
{
    VideoDataProvider* previous;
    {
        SimpleLock::AutoLock lock(m_DataProviderLock);
        previous = m_DataProvider;
        m_DataProvider = provider;
    }
    if (previous != nullptr)
        ZELTO_DELETE(previous, kMemVideo);
}

void VideoResourceServer::ReleaseProvider()
{
    // The lock hands off to no one in particular: a serving loop that
    // unlocks and locks again between chunks can win it every time, and the
    // close would wait out the whole request. Raised first, this count makes
    // the loop read nothing more, so the close waits for one read at most.
    m_ReleasesPending.fetch_add(1, std::memory_order_acq_rel);
    {
        SimpleLock::AutoLock lock(m_DataProviderLock);
        if (m_DataProvider != nullptr)
            ZELTO_DELETE(m_DataProvider, kMemVideo);
    }
    m_ReleasesPending.fetch_sub(1, std::memory_order_acq_rel);
}

bool VideoResourceServer::HasProvider()
{
    SimpleLock::AutoLock lock(m_DataProviderLock);
    return m_DataProvider != nullptr;
}

uint64_t VideoResourceServer::GetProviderSize()
{
    SimpleLock::AutoLock lock(m_DataProviderLock);
    return m_DataProvider != nullptr ? m_DataProvider->GetSize() : 0;
}

uint64_t VideoResourceServer::ComputeReadChunkSize(double estimatedDataRate, double nominalFrameRate)
{
    // The data rate is in bits; the chunk is in bytes.
    double bytesPerFrame = 0;
    if (std::isfinite(estimatedDataRate) && std::isfinite(nominalFrameRate) && estimatedDataRate > 0 && nominalFrameRate > 0)
        bytesPerFrame = estimatedDataRate / 8.0 / nominalFrameRate;
    const uint64_t n = uint64_t(std::min(bytesPerFrame, double(VideoBufferManager::kLargestBuffer)));
    uint64_t w = 1;
    while (w < n)
        w <<= 1;
    uint64_t chunk = (n - w / 2 < w - n) ? w / 2 : w;
    return std::clamp<uint64_t>(chunk, VideoBufferManager::kSmallestBuffer, VideoBufferManager::kLargestBuffer);
}

bool VideoResourceServer::ShouldWaitForLoadingOfRequestedResource(const std::shared_ptr<avp::LoadingRequest>& request)
{
    if (request == nullptr || request->URLScheme() != kVideoCustomScheme)
        return false;
    if (avp::ContentInformationRequest* information = request->GetContentInformationRequest())
    {
        information->contentType = "public.mpeg-4";
        information->contentLength = int64_t(GetProviderSize());
        information->byteRangeAccessSupported = true;
    }
    if (!request->HasDataRequest())
        return true;

    const uint64_t requested = uint64_t(request->RequestedLength());
    if (requested == 0)
    {
        // Nothing asked, nothing to read: answered and finished.
        request->FinishLoading();
        return true;
    }
    const uint64_t readChunk = GetReadChunkSize();
    const uint64_t chunk = readChunk != 0 ? readChunk : kDefaultChunk;
    const uint64_t limit = readChunk != 0 ? readChunk * 8 : kDefaultLimit;
    uint64_t remaining = requested;
    uint64_t offset = uint64_t(request->RequestedOffset());
    do
    {
        const uint64_t size = std::min(chunk, remaining);
        void* buffer = VideoBufferManager::Checkout(size);
        uint64_t read = 0;
        {
            SimpleLock::AutoLock lock(m_DataProviderLock);
            if (m_DataProvider != nullptr && m_ReleasesPending.load(std::memory_order_acquire) == 0)
                read = m_DataProvider->Read(offset, size, buffer);
        }
        std::shared_ptr<avp::Data> data =
            avp::Data::WrapNoCopy(buffer, size_t(read), [buffer, size] { VideoBufferManager::Checkin(buffer, size); });
        if (read == 0)
        {
            // The block goes back to the pool with data. A request that ran
            // past the end after some bytes is finished with what it got,
            // rather than left open for ever; one that got nothing fails.
            if (remaining == requested)
                return false;
            break;
        }
        request->RespondWithData(std::move(data));
        if (remaining - read == 0 || request->IsCancelled())
            break;
        remaining -= read;
        offset += read;
    } while (requested - remaining < limit);
    request->FinishLoading();
    return true;
}
