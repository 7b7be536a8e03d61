#pragma once
// The host-side transport of the engine's web requests: one process-wide
// URL session (Platform/URLLoading) with its own delegate and operation
// queue, a registry from running data tasks to their requests, the C
// functions the engine's web-request core calls (create, send, poll,
// cancel, destroy, clear cookies) and the calls back into that core through
// which every event of a transfer arrives.
//
// The core's calls are a table of functions (WebRequestCoreCalls): the
// engine's web-request core unless a test installs another; `udata`, the core's transport object of one request, is
// the first argument of each. Lengths are 64-bit throughout. A null member
// of the table is skipped (an upload without a data source sends no body).
//
// Certificates: with the want-certificate flag, the core sees the server's
// leaf certificate and the host name it was checked against, but only for a
// chain the trust store accepted and whose name matched; it may refuse
// that certificate, never accept one verification refused.
//
// Lifetime: ZeltoCreateWebRequestBackend returns the engine's reference;
// ZeltoDestroyWebRequestBackend gives it up, cancels the task and returns
// only when no call for that request into the core is running, so the core
// may free `udata` right after it: no report and no upload read reaches it
// afterwards.
//
// Threads: the C functions may be called from any thread; every call into
// the core comes from a thread of the web operation queue. The request's
// flags are atomics.
#include "Platform/URLLoading/URLSession.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace zelto
{
// The core's calls, each member named after the call it stands for.
struct WebRequestCoreCalls
{
    void (*ZeltoReportWebRequestStatus)(void* udata, int status) = nullptr;
    void (*ZeltoReportWebRequestResponseHeader)(void* udata, const char* name, const char* value) = nullptr;
    void (*ZeltoReportWebRequestReceivedResponse)(void* udata, uint64_t expectedLength) = nullptr;
    void (*ZeltoReportWebRequestReceivedData)(void* udata, const void* bytes, uint64_t length,
                                              uint64_t expectedLength) = nullptr;
    void (*ZeltoReportWebRequestNetworkError)(void* udata, long code) = nullptr;
    void (*ZeltoReportWebRequestFinishedLoadingData)(void* udata) = nullptr;
    // True when the certificate (DER) of `host` is accepted.
    bool (*ZeltoReportWebRequestValidateCertificate)(void* udata, const char* host, const unsigned char* der,
                                                     uint64_t length) = nullptr;
    // In: *length is the most bytes wanted; out: the bytes available.
    const void* (*ZeltoWebRequestGetUploadData)(void* udata, uint64_t* length) = nullptr;
    void (*ZeltoWebRequestConsumeUploadData)(void* udata, uint64_t count) = nullptr;
};
// Installs the core's calls; returns the table it replaces. Install while
// no request is running.
WebRequestCoreCalls SetWebRequestCoreCalls(const WebRequestCoreCalls& calls);

// One request of the engine: the platform request it sends and the
// transfer's state.
class ZeltoURLRequest : public std::enable_shared_from_this<ZeltoURLRequest>
{
public:
    explicit ZeltoURLRequest(void* udata) : m_UData(udata) {}

    void* udata() const { return m_UData; }
    uint64_t taskIdentifier() const { return m_TaskIdentifier.load(); }
    int64_t estimatedContentLength() const { return m_Estimated.load(); }
    int64_t receivedBytes() const { return m_Received.load(); }
    bool wantCertificateCallback() const { return m_WantCertificate.load(); }
    void setWantCertificateCallback(bool want) { m_WantCertificate.store(want); }
    bool redirecting() const { return m_Redirecting.load(); }
    void setRedirecting(bool value) { m_Redirecting.store(value); }
    bool isDone() const { return m_Done.load(); }
    void setDone(bool value) { m_Done.store(value); }

    // Raises the estimate to `length` when larger (-1, not announced, never
    // lowers it).
    void updateEstimatedContentLength(int64_t length);
    void updateReceivedBytes(int64_t count);

    urlloading::URLRequest& platformRequest() { return m_Request; }

    // The registry of sent requests.
    static void storeRequest(const std::shared_ptr<ZeltoURLRequest>& request, uint64_t taskID);
    static std::shared_ptr<ZeltoURLRequest> requestForTask(uint64_t taskID);
    static void removeRequest(const ZeltoURLRequest& request);
    static size_t registeredCount();

private:
    friend struct WebRequestAccess;
    void* m_UData;
    std::atomic<uint64_t> m_TaskIdentifier{0};
    std::atomic<int64_t> m_Estimated{0};
    std::atomic<int64_t> m_Received{0};
    std::atomic<bool> m_WantCertificate{false};
    std::atomic<bool> m_Redirecting{false};
    std::atomic<bool> m_Done{false};
    std::atomic<bool> m_Destroyed{false};
    std::recursive_mutex m_CoreLock;
    urlloading::URLRequest m_Request;
    std::weak_ptr<urlloading::URLSessionDataTask> m_Task;
    std::shared_ptr<urlloading::BoundStreamPair> m_Body;
    // The engine's reference, from create to destroy.
    std::shared_ptr<ZeltoURLRequest> m_EngineReference;
};

// The process-wide session's delegate queue (tests wait on it).
urlloading::OperationQueue& WebOperationQueue();
} // namespace zelto

extern "C"
{
    // Header fields as `count` name and value pairs.
    void* ZeltoCreateWebRequestBackend(void* udata, const char* method, const char* const* headerNames,
                                       const char* const* headerValues, int count, const char* url);
    void ZeltoSendWebRequest(void* request, uint32_t upload, uint64_t timeoutSeconds, bool wantCertificateCallback);
    bool ZeltoWebRequestIsDone(void* request);
    void ZeltoCancelWebRequest(void* request);
    void ZeltoDestroyWebRequestBackend(void* request);
    void ZeltoWebRequestClearCookieCache(const char* domain);
}
