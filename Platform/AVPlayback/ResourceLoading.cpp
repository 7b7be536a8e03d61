/*
 * Carries a loading request to the client's delegate and the answered bytes back. Load runs the
 * delegate on its queue and blocks on the request's condition variable; the delegate adds blocks
 * and finishes or fails the request, which wakes the waiter. TakeBytes then copies the blocks out
 * and releases them. Each request's mutex guards its blocks and its finished and failed flags,
 * while the cancel flag is atomic; the loader's own mutex guards only the delegate and queue pair.
 */
#include "Platform/AVPlayback/ResourceLoading.h"

#include "Platform/AVPlayback/DispatchQueue.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace avp
{
std::shared_ptr<Data> Data::WrapNoCopy(const void* bytes, size_t length, std::function<void()> deallocator)
{
    return std::shared_ptr<Data>(new Data(bytes, length, std::move(deallocator)));
}

Data::Data(const void* bytes, size_t length, std::function<void()> deallocator)
    : m_Bytes(static_cast<const uint8_t*>(bytes)), m_Length(length), m_Deallocator(std::move(deallocator))
{
}

Data::~Data()
{
    if (m_Deallocator)
        m_Deallocator();
}

LoadingRequest::LoadingRequest(std::string url, bool withContentInformation, bool withDataRequest, int64_t offset, int64_t length)
    : m_URL(std::move(url)), m_HasContentInformation(withContentInformation), m_HasDataRequest(withDataRequest),
      m_Offset(offset < 0 ? 0 : offset), m_Length(length < 0 ? 0 : length)
{
}

std::string LoadingRequest::URLScheme() const
{
    const size_t colon = m_URL.find("://");
    return colon == std::string::npos ? std::string() : m_URL.substr(0, colon);
}

int64_t LoadingRequest::CurrentOffset() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Counts bytes ever answered, not bytes still held: offset 100 with blocks of 40 and 20 gives
    // 160, and stays 160 after TakeBytes.
    return m_Offset + int64_t(m_Answered);
}

void LoadingRequest::RespondWithData(std::shared_ptr<Data> data)
{
    if (data == nullptr)
        return;
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Blocks that arrive after the finish are dropped and not counted.
    if (m_Finished)
        return;
    m_Answered += data->Length();
    m_Blocks.push_back(std::move(data));
}

void LoadingRequest::FinishLoading()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Set under the lock so a waiter cannot test the flag, miss the wake-up and then sleep.
        m_Finished = true;
    }
    m_Done.notify_all();
}

void LoadingRequest::FinishLoadingWithError()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Finished = true;
        m_Failed = true;
    }
    m_Done.notify_all();
}

void LoadingRequest::Cancel()
{
    // Leaves m_Finished alone, so a request that was only cancelled wakes its waiter but still
    // counts as unanswered in Load.
    m_Cancelled.store(true, std::memory_order_release);
    m_Done.notify_all();
}

bool LoadingRequest::IsFinished() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Finished;
}

bool LoadingRequest::FailedWithError() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Failed;
}

bool LoadingRequest::WaitUntilFinished(double timeoutSeconds)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Done.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [this] { return m_Finished || IsCancelled(); });
}

size_t LoadingRequest::TakeBytes(uint8_t* destination, size_t capacity)
{
    std::vector<std::shared_ptr<Data>> blocks;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        blocks.swap(m_Blocks);
    }
    size_t copied = 0;
    for (const std::shared_ptr<Data>& block : blocks)
    {
        // With blocks of 6 and 6 bytes and a capacity of 8, this copies 6, then 2; the remaining 4
        // are lost, since the blocks are already out of the request.
        const size_t count = std::min(block->Length(), capacity - copied);
        if (count > 0 && destination != nullptr)
            std::memcpy(destination + copied, block->Bytes(), count);
        copied += count;
    }
    // The blocks go here, outside the lock: their deallocators return them
    // to the client.
    return copied;
}

size_t LoadingRequest::AnsweredBytes() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Answered;
}

void ResourceLoader::SetDelegate(std::shared_ptr<ResourceLoaderDelegate> delegate, SerialQueue* queue)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Delegate = std::move(delegate);
    m_Queue = queue;
}

std::shared_ptr<ResourceLoaderDelegate> ResourceLoader::GetDelegate() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Delegate;
}

bool ResourceLoader::Load(const std::shared_ptr<LoadingRequest>& request)
{
    std::shared_ptr<ResourceLoaderDelegate> delegate;
    SerialQueue* queue = nullptr;
    {
        // Copied out so that the delegate runs without this lock and may call back into the
        // loader.
        std::lock_guard<std::mutex> lock(m_Mutex);
        delegate = m_Delegate;
        queue = m_Queue;
    }
    if (delegate == nullptr)
        return false;
    // The answer flag lives beside the request so a late answer after a
    // time-out writes into memory that still exists.
    auto handled = std::make_shared<std::atomic<int>>(0);
    auto run = [delegate, request, handled] {
        const bool wait = delegate->ShouldWaitForLoadingOfRequestedResource(request);
        // 0 means no answer yet, 1 yes, 2 no. Stored before Cancel, so the waiter that Cancel
        // wakes already sees the 2.
        handled->store(wait ? 1 : 2, std::memory_order_release);
        if (!wait)
            request->Cancel();
    };
    // On the delegate's own queue the call must run inline: a posted block could not start while
    // this thread waits here.
    if (queue == nullptr || queue->IsCurrent())
        run();
    else
        queue->Async(run);
    // A request the delegate keeps open gets a bounded wait, not a hang.
    if (!request->WaitUntilFinished(10.0))
    {
        request->Cancel();
        return false;
    }
    // Tests for "not 2" because a delegate may finish the request before it returns, when the flag
    // is still 0. IsFinished rules out a wait ended by cancellation.
    return handled->load(std::memory_order_acquire) != 2 && !request->FailedWithError() && request->IsFinished();
}
}
