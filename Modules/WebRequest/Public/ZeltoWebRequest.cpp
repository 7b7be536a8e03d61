/*
 * Runs a web request as a stack of tasks that a background job pops under the request's lock.
 * Task_DoRequest sends one exchange; PostRequest evaluates it, either in the same job when the
 * transport has already completed or from FinishDoRequest later. A redirect stacks the next
 * exchange below a stop marker, and ResolveRedirect sets the new URL before scheduling the job
 * again. RecordResult collects the outcome from all these paths, and a result above 1 makes the
 * tasks still stacked run out without sending.
 */
#include "Modules/WebRequest/Public/ZeltoWebRequest.h"

#include "Platform/URLLoading/HttpMessage.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Core/RuntimeStatic.h"
#include "Runtime/Jobs/BackgroundJobQueue.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Scripting/ScopedThreadAttach.h"
#include "Runtime/Scripting/ScriptingBackend.h"
#include "Runtime/Scripting/ScriptingClassTables.h"
#include "Runtime/Scripting/ScriptingExceptions.h"

#include <cstring>

// ---- redirect rules ----

WebError RedirectHelper::OnRedirect(int64_t status)
{
    if (!StatusHelper::IsRedirectStatus(status))
        return kWebErrorOK;
    ++m_Count;
    // With the default limit of 32, the 33rd redirect gives 18, and a limit of 0 refuses the
    // first. The comparison is unsigned, so a limit of -1 turns into 4294967295 and is in practice
    // never passed.
    return uint32_t(m_Count) > uint32_t(m_Limit) ? kWebErrorRedirectLimitExceeded : kWebErrorOK;
}

bool RedirectHelper::RevertToGet(int64_t status, int32_t method)
{
    if (status == 303)
        return method != kHttpVerbHEAD;
    if (status == 301 || status == 302)
        return method == kHttpVerbPOST;
    // 307 and 308 end here, so the method and body are kept.
    return false;
}

std::string RedirectHelper::RedirectTo(const std::string& url, const std::string& location)
{
    // The module's table is built on first use; without a running script
    // runtime there is nothing to build it from.
    ZeltoWebRequestScriptingClasses* classes = scripting_get_corlib() != nullptr ? GetZeltoWebRequestScriptingClassesPtr() : nullptr;
    if (classes != nullptr && classes->webRequestUtils_RedirectTo != nullptr)
    {
        ScriptingInvocation invocation(classes->webRequestUtils_RedirectTo);
        // The exception comes back through Invoke's argument and is logged below with this
        // module's prefix, so the invocation does not log it as well.
        invocation.SetLogException(false);
        invocation.Arguments().AddString(url.c_str());
        invocation.Arguments().AddString(location.c_str());
        ScriptingExceptionPtr exception = nullptr;
        ScriptingStringPtr result = invocation.Invoke<ScriptingStringPtr>(&exception);
        if (exception != nullptr)
        {
            Scripting::LogException(exception, 0, "ZeltoWebRequest redirect failed: ", true);
            return std::string();
        }
        // A null string from the script gives an empty URL, which ResolveRedirect treats like any
        // URL it cannot parse.
        return result != nullptr ? std::string(scripting_cpp_string_for(result).c_str()) : std::string();
    }
    // Without the module's script side (a host without scripts) the
    // reference is resolved the way the URL loading layer reads one.
    urlloading::ParsedURL base, next;
    if (!urlloading::ParseURL(url, base) || !urlloading::ResolveURL(base, location, next))
    {
        ErrorStringMsg("ZeltoWebRequest redirect failed: cannot resolve \"%s\" against \"%s\"", location.c_str(), url.c_str());
        return std::string();
    }
    return next.ToString();
}

std::string HttpVerbText(int32_t method, const std::string& secondText)
{
    switch (method)
    {
        case kHttpVerbGET: return "GET";
        case kHttpVerbPOST: return "POST";
        case kHttpVerbPUT: return "PUT";
        case kHttpVerbHEAD: return "HEAD";
        // Any other method value sends the caller's text as it stands.
        default: return secondText;
    }
}

namespace
{
    // What a caller's own headers may carry that only their origin may see.
    constexpr const char* kOriginOnlyHeaders[] = {"Authorization", "Proxy-Authorization", "Cookie"};

    bool SameOrigin(const urlloading::ParsedURL& a, const urlloading::ParsedURL& b)
    {
        // All three must match: going from http to https on one host changes the scheme and so
        // counts as another origin.
        return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
    }
} // namespace

// ---- the request ----

#define PROTO_TEMPLATE                                                                                                 \
    template<class Transport, class RefCounter, class Redirect, class Response, class Download, class Upload,        \
             class Certificate, class Headers, class AsyncOperation>
// Shorthand for the out-of-class member definitions below; its argument order must follow the
// template's parameter list.
#define PROTO ZeltoWebRequestProto<Transport, RefCounter, Redirect, Response, Download, Upload, Certificate, Headers, AsyncOperation>

PROTO_TEMPLATE
PROTO* PROTO::Create(Transport* transport)
{
    if (transport == nullptr)
        transport = CreateZeltoWebRequestTransport();
    return ZELTO_NEW(ZeltoWebRequestProto, kMemWebRequest)(transport);
}

PROTO_TEMPLATE
PROTO::ZeltoWebRequestProto(Transport* transport)
    : m_Transport(transport), m_Responses(kMemWebRequest), m_Tasks(kMemWebRequest)
{
}

PROTO_TEMPLATE
PROTO::~ZeltoWebRequestProto()
{
}

PROTO_TEMPLATE
void PROTO::Cleanup()
{
    // The transport first: it waits out its callbacks, which use the
    // handlers and the response records.
    if (m_Transport != nullptr)
        ZELTO_DELETE(m_Transport, kMemWebRequest);
    if (m_DownloadHandler != nullptr)
        ZELTO_DELETE(m_DownloadHandler, kMemWebRequest);
    if (m_UploadHandler != nullptr)
        ZELTO_DELETE(m_UploadHandler, kMemWebRequest);
    if (m_CertificateHandler != nullptr)
        ZELTO_DELETE(m_CertificateHandler, kMemWebRequest);
}

PROTO_TEMPLATE
bool PROTO::SetRequestHeader(const std::string& name, const std::string& value)
{
    if (!urlloading::IsValidHeaderName(name) || !urlloading::IsValidHeaderValue(value))
        return false;
    // Replaces rather than joins, so setting a name twice keeps the last value. A rejected pair
    // leaves the headers as they were.
    m_RequestHeaders.SetUnvalidated(name, value, true);
    return true;
}

PROTO_TEMPLATE
void PROTO::SetDownloadHandler(Download* handler)
{
    // Setting the handler already held must not delete it, or the member would be left pointing at
    // freed memory.
    if (m_DownloadHandler != nullptr && m_DownloadHandler != handler)
        ZELTO_DELETE(m_DownloadHandler, kMemWebRequest);
    m_DownloadHandler = handler;
}

PROTO_TEMPLATE
void PROTO::SetUploadHandler(Upload* handler)
{
    if (m_UploadHandler != nullptr && m_UploadHandler != handler)
        ZELTO_DELETE(m_UploadHandler, kMemWebRequest);
    m_UploadHandler = handler;
}

PROTO_TEMPLATE
void PROTO::SetCertificateHandler(Certificate* handler)
{
    if (m_CertificateHandler != nullptr && m_CertificateHandler != handler)
        ZELTO_DELETE(m_CertificateHandler, kMemWebRequest);
    m_CertificateHandler = handler;
}

PROTO_TEMPLATE
void PROTO::Begin()
{
    // A second call would otherwise stack another exchange and take a reference for a run already
    // counted.
    if (m_Begun)
        return;
    m_Begun = true;
    // The job may already be running (and the transport calling back) while
    // this records the job's fence.
    Mutex::AutoLock lock(m_Lock);
    PushTask(&Task_DoRequest);
    // The job run's reference, dropped by the job that empties the stack.
    Retain();
    ScheduleExecute();
}

// Called with m_Lock held, by Begin, FinishDoRequest and ResolveRedirect. The new job needs that
// lock before it can do anything, so it cannot finish and drop its reference while the fence is
// being stored.
PROTO_TEMPLATE
void PROTO::ScheduleExecute()
{
    m_JobFence = GetBackgroundJobQueue()->ScheduleJobInternal(&Job_ExecuteZeltoWebRequest, this);
}

PROTO_TEMPLATE
void PROTO::Release()
{
    if (!m_RefCount.Release())
        return;
    // The destructor frees nothing itself, so the owned objects must go here, before the request
    // does.
    Cleanup();
    ZeltoWebRequestProto* self = this;
    ZELTO_DELETE(self, kMemWebRequest);
}

PROTO_TEMPLATE
void PROTO::RecordResult(int64_t code)
{
    // A failed exchange reloads `expected`, so the condition is tested again on the current value.
    // From 0, codes 17 and then 7 leave 17; a 1 may still be replaced.
    int64_t expected = m_Result.load();
    while ((expected == 0 || expected == 1) && !m_Result.compare_exchange_weak(expected, code))
    {
    }
}

PROTO_TEMPLATE
void PROTO::Job_ExecuteZeltoWebRequest(void* data)
{
    ZeltoWebRequestProto* request = static_cast<ZeltoWebRequestProto*>(data);
    request->m_Lock.Lock();
    while (!request->m_Tasks.empty())
    {
        // Last in, first out: tasks are pushed in the reverse of the order they run in.
        Task task = request->m_Tasks.back();
        request->m_Tasks.pop_back();
        if (task == nullptr)
        {
            // Waiting: the transport or the redirect job schedules us again
            // and this job's reference goes on with it.
            request->m_Lock.Unlock();
            // The request must not be touched after the unlock, since the next run may already
            // have dropped the last reference.
            return;
        }
        task(request);
    }
    // Release order pairs with the acquire in IsDone: a thread that sees true also sees the final
    // result, URL and response records. It is therefore set last, once the stack is empty.
    request->m_Done.store(true, std::memory_order_release);
    request->m_Lock.Unlock();
    // Comes after the unlock because it may delete the request, and the mutex with it.
    request->Release();
}

PROTO_TEMPLATE
bool PROTO::ShouldDoRequest() const
{
    // Stricter than RecordResult: a result of 1 also stops further exchanges.
    if ((m_Result.load() & 0xFFFFFFFF) != 0)
        return false;
    // The first exchange has no record yet. After a 302 the last record is not complete, so the
    // chain goes on; after a 200 it stops.
    return m_Responses.empty() || !m_Responses.back().GetStatus().IsComplete();
}

PROTO_TEMPLATE
void PROTO::Task_DoRequest(ZeltoWebRequestProto* request)
{
    if (!request->ShouldDoRequest())
        return;
    // Send runs with the request's lock held, so a FinishDoRequest from another thread waits until
    // this job has reached its stop marker.
    const WebError code = request->DoRequest();
    const bool completed = request->m_Transport->IsCompleted();
    request->RecordResult(code);
    const bool failed = completed ? request->m_Result.load() > 1 : code > 1;
    if (failed)
    {
        // Keeps the status the transport got, if any, in the record of the failed exchange. No
        // marker is pushed, so the job empties the stack and the request is done.
        if (!request->m_Responses.empty())
            request->LastResponse().GetStatus().SetStatusCode(request->m_Transport->GetResponseCode());
        return;
    }
    if (completed)
    {
        // If this finds a redirect, PostRequest has pushed a marker of its own, and the loop that
        // called this task stops at it.
        request->RecordResult(request->PostRequest());
        return;
    }
    // The exchange is still pending. The marker ends this run and leaves the job's reference in
    // place for the run that FinishDoRequest schedules.
    request->PushTask(nullptr);
}

PROTO_TEMPLATE
WebError PROTO::DoRequest()
{
    if (m_UploadHandler != nullptr)
        m_UploadHandler->Prepare();
    const bool sendBody = m_SendBody;
    // One fresh record per exchange, appended before its address is taken below, as growing the
    // array may move the records.
    m_Responses.emplace_back();

    ZeltoWebRequestSendRecord record;
    record.url = m_URL;
    record.transportSetting = m_TransportSetting;
    record.method = m_Method;
    record.secondText = m_SecondText;
    std::memcpy(record.transportFlags, m_TransportFlags, sizeof(record.transportFlags));
    record.requestHeaders = &m_RequestHeaders;
    // A null handler here is what drops the body once a redirect has turned the request into a
    // GET.
    record.uploadHandler = sendBody ? m_UploadHandler : nullptr;
    record.downloadHandler = m_DownloadHandler;
    record.response = &m_Responses.back();
    record.certificateHandler = m_CertificateHandler;
    record.request = this;
    return m_Transport->Send(record);
}

PROTO_TEMPLATE
void PROTO::FinishDoRequest(WebError error)
{
    Mutex::AutoLock lock(m_Lock);
    RecordResult(error);
    if (m_Result.load() > 1)
    {
        if (!m_Responses.empty())
            LastResponse().GetStatus().SetStatusCode(m_Transport->GetResponseCode());
    }
    else
        RecordResult(PostRequest());
    // Scheduled whatever the outcome. After a final answer or an error the run finds an empty
    // stack and marks the request done; after a redirect it consumes the marker PostRequest
    // pushed, and ResolveRedirect schedules the run that continues.
    ScheduleExecute();
}

PROTO_TEMPLATE
WebError PROTO::PostRequest()
{
    Response& response = LastResponse();
    // Must come before IsRedirect, which reads the status from the record.
    response.GetStatus().SetStatusCode(m_Transport->GetResponseCode());
    if (!response.IsRedirect())
        return m_Transport->GetCompletionResult();
    // The limit is tested before the Location, so a redirect that breaks both rules gives 18, not
    // 30.
    const WebError limit = m_Redirect.OnRedirect(response.GetStatus().GetStatusCode());
    if (limit > 1)
        return limit;
    if (!response.GetHeaders().Get("Location"))
        return kWebErrorNoLocation;
    // These pop in reverse: the marker stops the current run, then Task_FinishRedirect adjusts the
    // method, then Task_DoRequest sends to the new URL.
    PushTask(&Task_DoRequest);
    PushTask(&Task_FinishRedirect);
    PushTask(nullptr);
    StartRedirect();
    // Leaves the result open for the next exchange.
    return kWebErrorOK;
}

PROTO_TEMPLATE
void PROTO::StartRedirect()
{
    // A background thread needs the script domain to attach to before it may run the script's
    // redirect method; without one the work goes to the main thread.
    if (m_ScriptDomain == nullptr)
        GetBackgroundJobQueue()->ScheduleMainThreadJobInternal(&Job_RedirectTo_MainThread, this);
    else
        m_JobFence = GetBackgroundJobQueue()->ScheduleJobInternal(&Job_RedirectTo_BackgroundThread, this);
}

PROTO_TEMPLATE
void PROTO::ResolveRedirect()
{
    // The request waits on its stop marker, but the job that found the
    // marker may still hold the lock, and a late transport error may come.
    Mutex::AutoLock lock(m_Lock);
    const std::string location = LastResponse().GetHeaders().Get("Location").value_or(std::string());
    const std::string previous = m_URL;
    // Stored even if refused below, so GetURL then gives the refused target.
    m_URL = Redirect::RedirectTo(previous, location);

    urlloading::ParsedURL from, to;
    const bool parsed = urlloading::ParseURL(previous, from) && urlloading::ParseURL(m_URL, to);
    if (!parsed || (to.scheme != "http" && to.scheme != "https"))
    {
        WarningStringMsg("Redirect to \"%s\" refused: only http and https locations are followed", m_URL.c_str());
        // Only records the error. The stacked tasks still run, and Task_DoRequest sees the result
        // and sends nothing.
        RecordResult(kWebErrorUnsupportedProtocol);
    }
    else if (from.scheme == "https" && to.scheme == "http")
    {
        WarningStringMsg("Redirect to \"%s\" refused: a secure request does not continue without TLS", m_URL.c_str());
        RecordResult(kWebErrorUnsupportedProtocol);
    }
    else if (!SameOrigin(from, to))
    {
        // Removed from the request's own headers, so they stay gone even if a later redirect leads
        // back to the first origin.
        for (const char* name : kOriginOnlyHeaders)
            m_RequestHeaders.Remove(name);
    }
    // Needed after a refusal too: without another run the request would never be done and the
    // job's reference would never be dropped.
    ScheduleExecute();
}

PROTO_TEMPLATE
void PROTO::Job_RedirectTo_MainThread(void* data)
{
    static_cast<ZeltoWebRequestProto*>(data)->ResolveRedirect();
}

PROTO_TEMPLATE
void PROTO::Job_RedirectTo_BackgroundThread(void* data)
{
    ZeltoWebRequestProto* request = static_cast<ZeltoWebRequestProto*>(data);
    // Attached before ResolveRedirect, which may call into script code.
    ScopedThreadAttach attach(request->m_ScriptDomain);
    request->ResolveRedirect();
}

PROTO_TEMPLATE
void PROTO::Task_FinishRedirect(ZeltoWebRequestProto* request)
{
    // The transport still holds the status of the exchange that redirected, because the next Send
    // comes only in the task after this one.
    if (Redirect::RevertToGet(request->m_Transport->GetResponseCode(), request->m_Method))
    {
        request->m_Method = kHttpVerbGET;
        // A GET carries no body, nor the fields that described it.
        request->m_SendBody = false;
        request->m_RequestHeaders.Remove("Content-Type");
        request->m_RequestHeaders.Remove("Content-Length");
        if (request->m_DownloadHandler == nullptr)
            WarningStringMsg("Redirect to %s expects a GET, but DownloadHandler is not set", request->m_URL.c_str());
    }
    // An error the transport reports for the redirecting exchange is recorded here and keeps
    // Task_DoRequest from sending the next one.
    request->RecordResult(request->m_Transport->GetCompletionResult());
}

// The member bodies live in this source file and the header declares this instantiation extern, so
// the code other files link against is generated here. Another set of template arguments would
// need its own line.
template class ZeltoWebRequestProto<ZeltoWebRequestTransport, AtomicRefCounter, RedirectHelper, ResponseHelper, DownloadHandler,
                                    UploadHandler, CertificateHandler, HeaderHelper, ZeltoWebRequestAsyncOperation>;

// ---- the manager ----

ZeltoWebRequestManager::ZeltoWebRequestManager() : downloadHandlers(kMemWebRequest), requests(kMemWebRequest)
{
}

namespace
{
    RuntimeStatic<ZeltoWebRequestManager> s_Manager(kMemWebRequest, kDefaultMemoryAlignment, "WebRequest", "Manager");
}

ZeltoWebRequestManager* GetZeltoWebRequestManager()
{
    // Only looks the manager up and does not construct it, so callers must handle null.
    return s_Manager.GetIfInitialized();
}
