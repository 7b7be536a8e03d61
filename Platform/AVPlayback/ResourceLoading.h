#pragma once
// Serving an asset's bytes from the client: an asset whose URL has a scheme
// the layer does not read itself asks its resource loader's delegate for
// them, one loading request at a time, on the queue the delegate was set
// with. A request may carry a content-information request (type, length,
// byte-range access) and a data request (offset and length); the delegate
// answers with data blocks, then finishes the request (or fails it, or
// leaves it open by answering NO).
//
// Data blocks wrap the client's memory without copying; their deallocator
// runs when the last holder lets go (the layer drops them once it has
// copied their bytes).
//
// Threads: the delegate runs on its queue; a request's answers may come
// from any thread; Cancel from any thread.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace avp
{
class SerialQueue;

class Data
{
public:
    // bytes stay the client's; deallocator (may be empty) runs in ~Data.
    static std::shared_ptr<Data> WrapNoCopy(const void* bytes, size_t length, std::function<void()> deallocator);
    ~Data();
    Data(const Data&) = delete;
    Data& operator=(const Data&) = delete;
    const uint8_t* Bytes() const { return m_Bytes; }
    size_t Length() const { return m_Length; }

private:
    Data(const void* bytes, size_t length, std::function<void()> deallocator);
    const uint8_t* m_Bytes;
    size_t m_Length;
    std::function<void()> m_Deallocator;
};

struct ContentInformationRequest
{
    std::string contentType;
    int64_t contentLength = 0;
    bool byteRangeAccessSupported = false;
};

class LoadingRequest
{
public:
    // A request for [offset, offset + length); length 0 with
    // withDataRequest asks for nothing.
    LoadingRequest(std::string url, bool withContentInformation, bool withDataRequest, int64_t offset, int64_t length);

    const std::string& URL() const { return m_URL; }
    // The text before "://", as written; empty when there is none.
    std::string URLScheme() const;
    ContentInformationRequest* GetContentInformationRequest() { return m_HasContentInformation ? &m_ContentInformation : nullptr; }
    bool HasDataRequest() const { return m_HasDataRequest; }
    int64_t RequestedOffset() const { return m_Offset; }
    int64_t RequestedLength() const { return m_Length; }
    // Offset of the next byte expected.
    int64_t CurrentOffset() const;

    // Appends the block's bytes to the answer (the block is kept until the
    // request goes or the bytes are taken).
    void RespondWithData(std::shared_ptr<Data> data);
    void FinishLoading();
    void FinishLoadingWithError();
    void Cancel();
    bool IsCancelled() const { return m_Cancelled.load(std::memory_order_acquire); }
    bool IsFinished() const;
    bool FailedWithError() const;

    // Layer side: waits until finished or cancelled, at most timeoutSeconds;
    // false on time-out.
    bool WaitUntilFinished(double timeoutSeconds);
    // Layer side: copies up to capacity answered bytes out and drops the
    // blocks; returns the bytes copied.
    size_t TakeBytes(uint8_t* destination, size_t capacity);
    size_t AnsweredBytes() const;

private:
    std::string m_URL;
    bool m_HasContentInformation;
    bool m_HasDataRequest;
    int64_t m_Offset;
    int64_t m_Length;
    ContentInformationRequest m_ContentInformation;
    mutable std::mutex m_Mutex;
    std::condition_variable m_Done;
    std::vector<std::shared_ptr<Data>> m_Blocks;
    size_t m_Answered = 0;
    bool m_Finished = false;
    bool m_Failed = false;
    std::atomic<bool> m_Cancelled{false};
};

class ResourceLoaderDelegate
{
public:
    virtual ~ResourceLoaderDelegate() = default;
    // NO: the request is not handled (the read fails).
    virtual bool ShouldWaitForLoadingOfRequestedResource(const std::shared_ptr<LoadingRequest>& request) = 0;
};

class ResourceLoader
{
public:
    // The delegate is held while set; a request already on the queue keeps
    // the delegate it was sent to alive until it returns.
    void SetDelegate(std::shared_ptr<ResourceLoaderDelegate> delegate, SerialQueue* queue);
    std::shared_ptr<ResourceLoaderDelegate> GetDelegate() const;
    bool HasDelegate() const { return GetDelegate() != nullptr; }

    // Layer side: sends the request to the delegate on its queue and waits
    // for the answer (bounded); false when there is no delegate, it answered
    // NO, or the request failed or timed out.
    bool Load(const std::shared_ptr<LoadingRequest>& request);

private:
    mutable std::mutex m_Mutex;
    std::shared_ptr<ResourceLoaderDelegate> m_Delegate;
    SerialQueue* m_Queue = nullptr;
};
}
