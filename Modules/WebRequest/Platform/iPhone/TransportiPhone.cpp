/*
 * Runs one HTTP exchange at a time for a web request, over a table of backend functions that can
 * be swapped. Send clears the last exchange, copies the record's pointers, creates the backend
 * request, starts the timer and sends; from then on the backend's C calls drive the transport
 * through its `udata`. Status, headers, response, data and finish arrive in that order and fill
 * the response record and the download handler. Several threads may try to end the exchange, so
 * the atomic finish flag lets one of them call FinishDoRequest, while the abort flag turns later
 * reports away.
 */
#include "Modules/WebRequest/Platform/iPhone/TransportiPhone.h"

#include "Modules/TLS/Private/TLSInterface.h"
#include "Modules/WebRequest/Public/WebRequestHandlers.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Profiler/ProfilerMarker.h"

#include <chrono>
#include <string>
#include <vector>

namespace
{
    // The entries follow the field order of WebRequestBackend: create, send, isDone, cancel,
    // destroy.
    const WebRequestBackend kHostBackend = {&ZeltoCreateWebRequestBackend, &ZeltoSendWebRequest, &ZeltoWebRequestIsDone,
                                            &ZeltoCancelWebRequest, &ZeltoDestroyWebRequestBackend};
    // Guards the whole table, so a reader can't see half of one backend and half of another; the
    // clock is a single pointer and needs only an atomic.
    std::mutex s_BackendLock;
    WebRequestBackend s_Backend = kHostBackend;
    std::atomic<WebRequestClock> s_Clock{&GetTimeSinceStartup};

    // Hands out a copy, so the lock is free again before a backend function runs, which matters
    // for destroy, as it may wait.
    WebRequestBackend CurrentBackend()
    {
        std::lock_guard<std::mutex> lock(s_BackendLock);
        return s_Backend;
    }
    double Now()
    {
        return s_Clock.load()();
    }
    // The cast is unchecked: `udata` has to be the TransportiPhone pointer that Send passed to
    // create.
    TransportiPhone* Of(void* udata)
    {
        return static_cast<TransportiPhone*>(udata);
    }
} // namespace

WebRequestBackend SetWebRequestBackend(const WebRequestBackend* backend)
{
    std::lock_guard<std::mutex> lock(s_BackendLock);
    const WebRequestBackend previous = s_Backend;
    s_Backend = backend != nullptr ? *backend : kHostBackend;
    return previous;
}

WebRequestClock SetWebRequestClock(WebRequestClock clock)
{
    return s_Clock.exchange(clock != nullptr ? clock : &GetTimeSinceStartup);
}

ZeltoWebRequestTransport* CreateZeltoWebRequestTransport()
{
    return ZELTO_NEW(TransportiPhone, kMemWebRequest)();
}

TransportiPhone::~TransportiPhone()
{
    // The timer goes first: its abort may still cancel the backend request, which must exist until
    // that thread is joined.
    StopTimer();
    EndBackendRequest();
}

void TransportiPhone::EndBackendRequest()
{
    if (m_BackendRequest == nullptr)
        return;
    // Waits out any backend call into this transport that is under way.
    CurrentBackend().destroy(m_BackendRequest);
    m_BackendRequest = nullptr;
}

WebError TransportiPhone::Send(const ZeltoWebRequestSendRecord& record)
{
    // The previous exchange of a redirect chain must never write into the
    // new response record.
    StopTimer();
    EndBackendRequest();

    // These pointers are borrowed from the record, and the handlers may be null, which each user
    // of them checks.
    m_Request = record.request;
    m_UploadHandler = record.uploadHandler;
    m_DownloadHandler.store(record.downloadHandler);
    m_Response = record.response;
    m_CertificateHandler = record.certificateHandler;
    m_Aborted.store(0);
    m_Error.store(0);
    m_StatusCode.store(0);
    m_ReceivedBytes.store(0);
    m_FinishPending.store(0);

    const std::string method = HttpVerbText(record.method, record.secondText);
    // Name and value at the same index belong together. The pointers lead into the header map's
    // own strings, so the map must stay unchanged until create returns.
    std::vector<const char*> names, values;
    if (record.requestHeaders != nullptr)
        for (const auto& field : record.requestHeaders->GetMap())
        {
            names.push_back(field.first.c_str());
            values.push_back(field.second.c_str());
        }
    // Everything a callback reads is set before the backend can call.
    m_StartTime = Now();
    m_Timeout = double(record.transportSetting);
    m_FinishPending.store(1);
    const WebRequestBackend backend = CurrentBackend();
    m_BackendRequest = backend.create(this, method.c_str(), names.data(), values.data(), int(names.size()), record.url.c_str());
    if (m_BackendRequest == nullptr)
    {
        // Takes the finish back: this failure reaches the caller by the return value, not through
        // FinishDoRequest.
        m_FinishPending.store(0);
        return kWebErrorUnknown;
    }
    // Started after create, so the timer thread sees the backend request it may have to cancel,
    // and before send, so the sending counts towards the time. Zero or less means no time-out.
    if (m_Timeout > 0)
        StartTimer(m_Timeout);
    backend.send(m_BackendRequest, m_UploadHandler != nullptr ? 1u : 0u, m_Timeout > 0 ? uint64_t(m_Timeout) : 0,
                 m_CertificateHandler != nullptr);
    return kWebErrorOK;
}

// The previous timer must be joined before this, because assigning to a thread that is still
// joinable ends the process.
void TransportiPhone::StartTimer(double seconds)
{
    m_TimerStop = false;
    m_Timer = std::thread([this, seconds] {
        std::unique_lock<std::mutex> lock(m_TimerLock);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        // True means StopTimer asked for the end, false that the time ran out. The condition is
        // tested before sleeping, so a stop set before the wait begins isn't missed.
        if (m_TimerWake.wait_until(lock, deadline, [this] { return m_TimerStop; }))
            return;
        lock.unlock();
        // An exchange that already finished (a redirect answered) keeps its
        // result.
        if (m_FinishPending.load() == 1)
            AbortWithError(kWebErrorTimeout);
    });
}

void TransportiPhone::StopTimer()
{
    if (!m_Timer.joinable())
        return;
    {
        // Set under the lock, or the wake-up could fall between the timer's test of the flag and
        // its sleep.
        std::lock_guard<std::mutex> lock(m_TimerLock);
        m_TimerStop = true;
    }
    m_TimerWake.notify_all();
    m_Timer.join();
}

// Reads the replaceable clock, unlike the timer thread, which uses the steady clock. With a start
// at 100 and a time-out of 5, a callback at 104.9 goes on and one at 105 aborts.
bool TransportiPhone::CheckTimeout()
{
    if (m_Timeout > 0 && Now() - m_StartTime >= m_Timeout)
    {
        AbortWithError(kWebErrorTimeout);
        return true;
    }
    return false;
}

void TransportiPhone::AbortWithError(WebError error)
{
    // The timer and a callback may both get here; the first one sets the error and the other
    // leaves it alone.
    if (m_Aborted.exchange(1) == 1)
        return;
    m_Error.store(int32_t(error));
    // Cancel comes before the finish, since a finished request may go on to Send, which destroys
    // this backend request.
    if (m_BackendRequest != nullptr)
        CurrentBackend().cancel(m_BackendRequest);
    if (TakeFinish())
        m_Request->FinishDoRequest(error);
}

void TransportiPhone::ReportStatus(int status)
{
    if (m_Aborted.load())
        return;
    m_StatusCode.store(status);
    m_Response->GetStatus().SetStatusCode(status);
    if (status >= 400)
        m_Error.store(kWebErrorHTTPError);
}

void TransportiPhone::ReportNetworkError(long code)
{
    // Writes only over 0, so an earlier error wins: after a 404 has stored the HTTP error, a -1005
    // for a broken body changes nothing. The exchange ends later, in FinishedLoadingData.
    int32_t none = 0;
    m_Error.compare_exchange_strong(none, int32_t(ZeltoGetWWWErrorFromStatus(code)));
}

void TransportiPhone::ReportResponseHeader(const char* name, const char* value)
{
    if (m_Aborted.load() || CheckTimeout() || name == nullptr || value == nullptr)
        return;
    m_Response->GetHeaders().SetUnvalidated(name, value, false);
}

void TransportiPhone::ReceiveResponseCallback(uint64_t expectedLength)
{
    if (m_Aborted.load() || CheckTimeout())
        return;
    DownloadHandler* download = m_DownloadHandler.load();
    if (download != nullptr)
    {
        // The handler hears of redirect responses too, as the redirect test comes after this.
        download->SetReceivedResponse();
        download->OnHeadersReceived(m_Response->GetHeaders());
    }
    if (m_Response->IsRedirect())
    {
        // The core follows the redirect; the redirect's own body goes
        // nowhere.
        if (TakeFinish())
            m_Request->FinishDoRequest(WebError(m_Error.load()));
        return;
    }
    if (expectedLength != 0 && download != nullptr)
        download->OnReceiveContentLength(expectedLength);
}

void TransportiPhone::ReceiveDataCallback(const void* bytes, uint64_t length, uint64_t expectedTotal)
{
    if (m_Aborted.load() || CheckTimeout())
        return;
    // Counted before the tests below, so redirect bodies and bytes without a handler are part of
    // the total.
    OnDataChunk(length);
    if (m_Response->IsRedirect())
        return;
    DownloadHandler* download = m_DownloadHandler.load();
    if (download == nullptr)
        return;
    download->OnReceiveContentLength(expectedTotal);
    if (!download->OnReceiveData(bytes, length))
    {
        WarningString("ZeltoWebRequest: the download handler refused the received data");
        AbortWithError(kWebErrorUnknown);
    }
}

void TransportiPhone::FinishedLoadingData()
{
    // Cleared before the finish, so a data call that comes later finds no handler.
    m_DownloadHandler.store(nullptr);
    if (TakeFinish())
        m_Request->FinishDoRequest(WebError(m_Error.load()));
}

bool TransportiPhone::VerifyCertificate(const unsigned char* der, uint64_t length)
{
    if (m_CertificateHandler == nullptr)
        return false;
    zeltotls_errorstate state = zeltotls_errorstate_create();
    zeltotls_x509* certificate = zeltotls_x509_parse_der(der, size_t(length), &state);
    if (certificate == nullptr || state.code != ZELTOTLS_ERR_SUCCESS)
    {
        zeltotls_x509_free(certificate);
        return false;
    }
    // The handler gets a reference into the parsed certificate, which is why the free waits until
    // it has answered.
    const bool accepted = m_CertificateHandler->ValidateCertificate(zeltotls_x509_get_ref(certificate, &state));
    zeltotls_x509_free(certificate);
    return accepted;
}

const void* TransportiPhone::GetUploadData(uint64_t* length)
{
    if (length == nullptr)
        return nullptr;
    if (m_Aborted.load() || CheckTimeout() || m_UploadHandler == nullptr)
    {
        *length = 0;
        return nullptr;
    }
    const void* bytes = m_UploadHandler->GetData(length);
    // Keeps a count from reaching the backend without bytes behind it.
    if (bytes == nullptr)
        *length = 0;
    return bytes;
}

void TransportiPhone::ConsumeUploadData(uint64_t count)
{
    if (m_UploadHandler != nullptr && !m_Aborted.load())
        m_UploadHandler->Consume(count);
}

extern "C" int ZeltoGetWWWErrorFromStatus(long code)
{
    // Both ends are included: -1201 and -1206 match here, while -1200 goes on to the switch and
    // gets a different error.
    if (code >= -1206 && code <= -1201)
        return kWebErrorSSLCACertError;
    switch (code)
    {
        case -1016:
        case -1015: return 26;
        case -1014:
        case -1013:
        case -1012:
        case -1011:
        case -1008:
        case -1006:
        case -1000: return kWebErrorUnknown;
        case -1010: return kWebErrorNoLocation;
        case -1009: return 38;
        case -1007: return kWebErrorRedirectLimitExceeded;
        case -1005:
        case -1004: return kWebErrorCannotConnectToHost;
        case -1003: return kWebErrorCannotResolveHost;
        case -1002: return kWebErrorUnsupportedProtocol;
        case -1001: return kWebErrorTimeout;
        case -999: return kWebErrorAborted;
        case -1200: return kWebErrorSSLCannotConnect;
        case -1102: return 12;
        case -3003: return 11;
        case -72007: return kWebErrorTimeout;
        case 300: return 20;
        case 301:
        case 302:
        case 304: return kWebErrorUnknown;
        case 303: return 32;
        case 305: return kWebErrorUnsupportedProtocol;
        case 306: return 6;
        case 122: return 27;
        // Unlisted codes, 0 among them, still become an error; ReportNetworkError would treat a
        // result of 0 as no error at all.
        default: return kWebErrorUnknown;
    }
}

extern "C" void ZeltoReportWebRequestStatus(void* udata, int status)
{
    if (udata != nullptr)
        Of(udata)->ReportStatus(status);
}

extern "C" void ZeltoReportWebRequestNetworkError(void* udata, long code)
{
    if (udata != nullptr)
        Of(udata)->ReportNetworkError(code);
}

extern "C" void ZeltoReportWebRequestResponseHeader(void* udata, const char* name, const char* value)
{
    if (udata != nullptr)
        Of(udata)->ReportResponseHeader(name, value);
}

extern "C" void ZeltoReportWebRequestReceivedResponse(void* udata, uint64_t expectedLength)
{
    if (udata != nullptr)
        Of(udata)->ReceiveResponseCallback(expectedLength);
}

extern "C" void ZeltoReportWebRequestReceivedData(void* udata, const void* bytes, uint64_t length, uint64_t expectedLength)
{
    // An empty piece may come with a null pointer; null with a length above 0 is dropped before a
    // handler could read it.
    if (udata != nullptr && (bytes != nullptr || length == 0))
        Of(udata)->ReceiveDataCallback(bytes, length, expectedLength);
}

extern "C" void ZeltoReportWebRequestFinishedLoadingData(void* udata)
{
    if (udata != nullptr)
        Of(udata)->FinishedLoadingData();
}

extern "C" bool ZeltoReportWebRequestValidateCertificate(void* udata, const char*, const unsigned char* der, uint64_t length)
{
    return udata != nullptr && Of(udata)->VerifyCertificate(der, length);
}

extern "C" const void* ZeltoWebRequestGetUploadData(void* udata, uint64_t* length)
{
    if (udata == nullptr)
    {
        if (length != nullptr)
            *length = 0;
        return nullptr;
    }
    return Of(udata)->GetUploadData(length);
}

extern "C" void ZeltoWebRequestConsumeUploadData(void* udata, uint64_t count)
{
    if (udata != nullptr)
        Of(udata)->ConsumeUploadData(count);
}
