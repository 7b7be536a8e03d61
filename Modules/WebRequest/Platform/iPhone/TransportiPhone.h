#pragma once
// The web request transport over the host layer's web backend (its URL
// session): it starts each exchange on the backend and receives the
// backend's progress as the plain C calls below, which it forwards to the
// request's response record and handlers.
//
// An exchange starts with a finish pending and ends exactly once: by an
// abort (time-out or refused data), at a redirect response, or when the
// backend reports that loading finished; later calls find the flags taken
// and reach nothing of the request. An HTTP error status sets the error to
// 10 but the body is still delivered.
//
// Time-out: a timer of the exchange aborts it with 14 when the time is up,
// whether or not the server sends anything; the callbacks check the time
// as well.
//
// Certificates: the backend hands over only a server certificate that the
// trust store and the host-name check accepted; the certificate handler may
// still refuse it. Without a handler the backend's own verdict stands.
//
// Lengths are 64-bit throughout (a body may pass 4 GiB).
//
// Ownership: the request owns the transport; the backend request is the
// transport's from Send until the next Send or the transport's destruction,
// which wait out every backend call in progress.
// Threads: Send and the destructor on the request's job threads; the C
// calls on the backend's threads; the timer on its own thread.
// Lock order: a backend call holds its backend request's lock and may take
// the request's (FinishDoRequest); Send holds the request's lock and waits
// for the previous backend request's calls to end. That never closes into
// a cycle: the previous exchange's finish was taken before the request
// could go on to Send, and a call after the finish never takes the
// request's lock.
#include "Modules/WebRequest/Public/ZeltoWebRequestTransport.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

// The host backend, as the transport calls it: the host layer's functions
// unless a test installs others (to stand for a backend that stays silent).
struct WebRequestBackend
{
    void* (*create)(void* udata, const char* method, const char* const* headerNames, const char* const* headerValues, int count,
                    const char* url);
    void (*send)(void* request, uint32_t upload, uint64_t timeoutSeconds, bool wantCertificateCallback);
    bool (*isDone)(void* request);
    void (*cancel)(void* request);
    void (*destroy)(void* request);
};
// Returns the backend it replaces; null goes back to the host layer's.
// Install while no request runs.
WebRequestBackend SetWebRequestBackend(const WebRequestBackend* backend);

// Seconds since start-up, as the time-out checks read them. Returns the
// clock it replaces; null goes back to the engine's.
typedef double (*WebRequestClock)();
WebRequestClock SetWebRequestClock(WebRequestClock clock);

class TransportiPhone : public ZeltoWebRequestTransport
{
public:
    TransportiPhone() = default;
    ~TransportiPhone() override;
    TransportiPhone(const TransportiPhone&) = delete;
    TransportiPhone& operator=(const TransportiPhone&) = delete;

    WebError Send(const ZeltoWebRequestSendRecord& record) override;
    WebError GetCompletionResult() const override { return WebError(m_Error.load()); }
    int64_t GetResponseCode() const override { return m_StatusCode.load(); }
    bool IsCompleted() const override { return false; }

    // The callbacks' work (the C calls below forward here).
    void ReportStatus(int status);
    void ReportNetworkError(long code);
    void ReportResponseHeader(const char* name, const char* value);
    void ReceiveResponseCallback(uint64_t expectedLength);
    void ReceiveDataCallback(const void* bytes, uint64_t length, uint64_t expectedTotal);
    void FinishedLoadingData();
    bool VerifyCertificate(const unsigned char* der, uint64_t length);
    const void* GetUploadData(uint64_t* length);
    void ConsumeUploadData(uint64_t count);

    void AbortWithError(WebError error);
    uint64_t ReceivedBytes() const { return m_ReceivedBytes.load(); }
    bool Aborted() const { return m_Aborted.load() != 0; }

private:
    bool CheckTimeout();
    void OnDataChunk(uint64_t length) { m_ReceivedBytes.fetch_add(length); }
    bool TakeFinish() { return m_FinishPending.exchange(0) == 1; }
    void StartTimer(double seconds);
    void StopTimer();
    void EndBackendRequest();

    WebRequestFinishTarget* m_Request = nullptr;
    UploadHandler* m_UploadHandler = nullptr;
    std::atomic<DownloadHandler*> m_DownloadHandler{nullptr};
    ResponseHelper* m_Response = nullptr;
    CertificateHandler* m_CertificateHandler = nullptr;
    void* m_BackendRequest = nullptr;
    std::atomic<int32_t> m_Aborted{0};
    std::atomic<int32_t> m_FinishPending{0};
    std::atomic<int32_t> m_Error{0};
    std::atomic<int64_t> m_StatusCode{0};
    std::atomic<uint64_t> m_ReceivedBytes{0};
    double m_StartTime = 0;
    double m_Timeout = 0;

    std::thread m_Timer;
    std::mutex m_TimerLock;
    std::condition_variable m_TimerWake;
    bool m_TimerStop = false;
};

// A platform error code of the URL loading as a web error code.
extern "C" int ZeltoGetWWWErrorFromStatus(long code);

// What the host backend calls, `udata` being the transport.
extern "C"
{
    void ZeltoReportWebRequestStatus(void* udata, int status);
    void ZeltoReportWebRequestNetworkError(void* udata, long code);
    void ZeltoReportWebRequestResponseHeader(void* udata, const char* name, const char* value);
    void ZeltoReportWebRequestReceivedResponse(void* udata, uint64_t expectedLength);
    void ZeltoReportWebRequestReceivedData(void* udata, const void* bytes, uint64_t length, uint64_t expectedLength);
    void ZeltoReportWebRequestFinishedLoadingData(void* udata);
    bool ZeltoReportWebRequestValidateCertificate(void* udata, const char* host, const unsigned char* der, uint64_t length);
    const void* ZeltoWebRequestGetUploadData(void* udata, uint64_t* length);
    void ZeltoWebRequestConsumeUploadData(void* udata, uint64_t count);

    // The host layer's backend functions.
    void* ZeltoCreateWebRequestBackend(void* udata, const char* method, const char* const* headerNames,
                                       const char* const* headerValues, int count, const char* url);
    void ZeltoSendWebRequest(void* request, uint32_t upload, uint64_t timeoutSeconds, bool wantCertificateCallback);
    bool ZeltoWebRequestIsDone(void* request);
    void ZeltoCancelWebRequest(void* request);
    void ZeltoDestroyWebRequestBackend(void* request);
}
