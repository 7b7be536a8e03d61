#pragma once
// The web request core: one HTTP exchange, or a chain of them when the
// server redirects, on behalf of a script's web request.
//
// A request keeps a stack of tasks that background jobs pop and run under
// the request's lock. A task drives the transport, evaluates a response or
// starts resolving a redirect; a null entry is a stop marker that ends the
// job while the request waits for its transport (FinishDoRequest) or for
// its redirect job, each of which schedules the request again. One response
// record is appended per exchange, the last being the current one.
//
// Results are web error codes, never exceptions: 0 and 1 mean no error yet,
// and the first code above 1 stays (compare-exchange).
//
// Redirects: the limit gives 18 and a redirect without Location 30. The
// next URL must be http or https; an https request never continues over
// http, and a Location that cannot be turned into a URL ends the request
// (both 5). Credentials and cookies set by the caller (Authorization,
// Proxy-Authorization, Cookie) do not go to another origin. 307 and 308
// repeat the method and the body; 303, and 301 or 302 after a POST, go on
// as GET without a body.
//
// Ownership: reference counted. The creator holds one reference; Begin
// takes one for the job run, which the job that empties the task stack
// drops. The request owns its transport and its handlers.
//
// Threads: the setters before Begin, on one thread. Afterwards tasks run on
// background job threads (redirect resolution on the main thread when the
// request has no script domain: ExecuteMainThreadJobs must be pumped), and
// FinishDoRequest comes from the transport's threads; IsDone, GetResult and
// the response records after IsDone may be read from any thread.
#include "Modules/WebRequest/Public/HeaderHelper.h"
#include "Modules/WebRequest/Public/ResponseHelper.h"
#include "Modules/WebRequest/Public/WebRequestErrors.h"
#include "Modules/WebRequest/Public/WebRequestHandlers.h"
#include "Modules/WebRequest/Public/ZeltoWebRequestTransport.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Scripting/ScriptingTypes.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <atomic>
#include <cstdint>
#include <string>

class AtomicRefCounter
{
public:
    void Retain() { m_Count.fetch_add(1, std::memory_order_relaxed); }
    // True when this was the last reference.
    bool Release() { return m_Count.fetch_sub(1, std::memory_order_acq_rel) == 1; }
    int32_t Count() const { return m_Count.load(); }

private:
    std::atomic<int32_t> m_Count{1};
};

// The script side's completion object; this module only names it.
class ZeltoWebRequestAsyncOperation;

template<class Transport, class RefCounter, class Redirect, class Response, class Download, class Upload, class Certificate,
         class Headers, class AsyncOperation>
class ZeltoWebRequestProto : public WebRequestFinishTarget
{
public:
    typedef void (*Task)(ZeltoWebRequestProto* request);

    // Takes ownership of the transport; null makes the platform's.
    static ZeltoWebRequestProto* Create(Transport* transport = nullptr);
    // Only the last Release destroys a request.
    ~ZeltoWebRequestProto();

    // Set-up, before Begin.
    void SetURL(const std::string& url) { m_URL = url; }
    void SetMethod(int32_t method) { m_Method = method; }
    void SetSecondText(const std::string& text) { m_SecondText = text; }
    void SetRedirectLimit(int32_t limit) { m_Redirect.SetLimit(limit); }
    // False for a name or value that could add lines to the request.
    bool SetRequestHeader(const std::string& name, const std::string& value);
    // Takes ownership (null clears); the handler is deleted with the request.
    void SetDownloadHandler(Download* handler);
    void SetUploadHandler(Upload* handler);
    void SetCertificateHandler(Certificate* handler);
    void SetTransportSetting(int64_t seconds) { m_TransportSetting = seconds; }
    void SetTransportFlag(int index, uint8_t value) { m_TransportFlags[index & 3] = value; }
    void SetScriptDomain(ScriptingDomainPtr domain) { m_ScriptDomain = domain; }

    // Starts the request on the background job queue (once).
    void Begin();

    bool IsDone() const { return m_Done.load(std::memory_order_acquire); }
    WebError GetResult() const { return WebError(m_Result.load()); }
    const std::string& GetURL() const { return m_URL; }
    int32_t GetMethod() const { return m_Method; }
    const dynamic_array<Response>& GetResponses() const { return m_Responses; }
    const Headers& GetRequestHeaders() const { return m_RequestHeaders; }
    Download* GetDownloadHandler() const { return m_DownloadHandler; }
    Transport* GetTransport() const { return m_Transport; }
    int32_t GetRedirectCount() const { return m_Redirect.GetCount(); }
    int32_t ReferenceCount() const { return m_RefCount.Count(); }

    void Retain() { m_RefCount.Retain(); }
    void Release();

    // The transport's end of an exchange (its callback thread).
    void FinishDoRequest(WebError error) override;

    static void Job_ExecuteZeltoWebRequest(void* request);
    static void Task_DoRequest(ZeltoWebRequestProto* request);
    static void Task_FinishRedirect(ZeltoWebRequestProto* request);
    static void Job_RedirectTo_MainThread(void* request);
    static void Job_RedirectTo_BackgroundThread(void* request);

private:
    explicit ZeltoWebRequestProto(Transport* transport);
    void Cleanup();

    bool ShouldDoRequest() const;
    WebError DoRequest();
    WebError PostRequest();
    void StartRedirect();
    void ResolveRedirect();
    void RecordResult(int64_t code);
    void PushTask(Task task) { m_Tasks.push_back(task); }
    void ScheduleExecute();
    Response& LastResponse() { return m_Responses.back(); }

    RefCounter m_RefCount;
    Transport* m_Transport;
    Redirect m_Redirect;
    Headers m_RequestHeaders;
    dynamic_array<Response> m_Responses;
    Download* m_DownloadHandler = nullptr;
    Upload* m_UploadHandler = nullptr;
    Certificate* m_CertificateHandler = nullptr;
    std::string m_URL;
    int32_t m_Method = kHttpVerbGET;
    std::string m_SecondText;
    std::atomic<int64_t> m_Result{0};
    dynamic_array<Task> m_Tasks;
    Mutex m_Lock;
    ScriptingDomainPtr m_ScriptDomain = nullptr;
    JobGroupID m_JobFence;
    int64_t m_TransportSetting = 0;
    uint8_t m_TransportFlags[4] = {};
    // Cleared when a redirect turned the request into a GET.
    bool m_SendBody = true;
    bool m_Begun = false;
    std::atomic<bool> m_Done{false};
};

typedef ZeltoWebRequestProto<ZeltoWebRequestTransport, AtomicRefCounter, RedirectHelper, ResponseHelper, DownloadHandler,
                             UploadHandler, CertificateHandler, HeaderHelper, ZeltoWebRequestAsyncOperation>
    ZeltoWebRequest;
extern template class ZeltoWebRequestProto<ZeltoWebRequestTransport, AtomicRefCounter, RedirectHelper, ResponseHelper,
                                           DownloadHandler, UploadHandler, CertificateHandler, HeaderHelper,
                                           ZeltoWebRequestAsyncOperation>;

class DownloadHandlerScript;

// The requests and script download handlers alive; constructed at runtime
// start, destroyed at clean-up.
struct ZeltoWebRequestManager
{
    ZeltoWebRequestManager();
    dynamic_array<DownloadHandlerScript*> downloadHandlers;
    Mutex downloadHandlersLock;
    dynamic_array<ZeltoWebRequest*> requests;
    Mutex requestsLock;
};
// Null outside the runtime's life.
ZeltoWebRequestManager* GetZeltoWebRequestManager();
