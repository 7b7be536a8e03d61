/*
 * Carries the engine's web requests over one process-wide URL session and reports each transfer
 * back through a table of core functions. Sending a request makes a data task, enters the request
 * in a registry under the task's identifier and, for an upload, queues a writer that feeds the
 * body pipe. The session's delegate finds the request by that identifier and turns events into
 * core calls. Those calls and the upload reads pass one gate, which checks under the request's own
 * lock that it is not destroyed. Destroying closes the gate, cancels the task and drops the
 * registry entry and the request's reference to itself.
 */
#include "Classes/Zelto/ZeltoWebRequest.h"

#include "Modules/WebRequest/Platform/iPhone/TransportiPhone.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>

namespace zelto
{
namespace
{
    std::mutex& CoreCallsLock()
    {
        // A function-local static is built on first use, and that construction is thread-safe, so
        // the lock is ready even for a caller that runs during static initialisation.
        static std::mutex lock;
        return lock;
    }
    // The engine's web-request core, unless a test installs its own.
    WebRequestCoreCalls EngineCoreCalls()
    {
        WebRequestCoreCalls calls;
        calls.ZeltoReportWebRequestStatus = &::ZeltoReportWebRequestStatus;
        calls.ZeltoReportWebRequestResponseHeader = &::ZeltoReportWebRequestResponseHeader;
        calls.ZeltoReportWebRequestReceivedResponse = &::ZeltoReportWebRequestReceivedResponse;
        calls.ZeltoReportWebRequestReceivedData = &::ZeltoReportWebRequestReceivedData;
        calls.ZeltoReportWebRequestNetworkError = &::ZeltoReportWebRequestNetworkError;
        calls.ZeltoReportWebRequestFinishedLoadingData = &::ZeltoReportWebRequestFinishedLoadingData;
        calls.ZeltoReportWebRequestValidateCertificate = &::ZeltoReportWebRequestValidateCertificate;
        calls.ZeltoWebRequestGetUploadData = &::ZeltoWebRequestGetUploadData;
        calls.ZeltoWebRequestConsumeUploadData = &::ZeltoWebRequestConsumeUploadData;
        return calls;
    }
    WebRequestCoreCalls& CoreCalls()
    {
        // Filled with the engine's table on first use, so the first SetWebRequestCoreCalls gets
        // the engine's own functions back as the previous table. Hold CoreCallsLock while touching
        // the result.
        static WebRequestCoreCalls calls = EngineCoreCalls();
        return calls;
    }
    // Returns a copy, so the table lock is free again before a member is called and a callback can
    // install another table without deadlocking. A call under way keeps the table it copied.
    WebRequestCoreCalls CurrentCoreCalls()
    {
        std::lock_guard<std::mutex> lock(CoreCallsLock());
        return CoreCalls();
    }

    // The registry: requests sent and not yet destroyed, in sending order.
    std::mutex& RegistryLock()
    {
        static std::mutex lock;
        return lock;
    }
    // The entries are strong references: a sent request stays alive until removeRequest takes it
    // out. Hold RegistryLock for as long as the returned reference is in use.
    std::vector<std::shared_ptr<ZeltoURLRequest>>& Registry()
    {
        static std::vector<std::shared_ptr<ZeltoURLRequest>> registry;
        return registry;
    }

    // Used both to make the body pipe and as the most bytes taken from the core in one round, so
    // the two sizes change together.
    constexpr size_t kUploadChunk = 1024;
} // namespace

WebRequestCoreCalls SetWebRequestCoreCalls(const WebRequestCoreCalls& calls)
{
    std::lock_guard<std::mutex> lock(CoreCallsLock());
    WebRequestCoreCalls previous = CoreCalls();
    CoreCalls() = calls;
    return previous;
}

// Raises the value without a lock. A failed exchange reloads `current`, so the loop tests again
// against what another thread stored: with 100 stored and a length of 500, a rival 800 makes the
// exchange fail, and 500 > 800 then ends the loop with 800 kept.
void ZeltoURLRequest::updateEstimatedContentLength(int64_t length)
{
    int64_t current = m_Estimated.load();
    while (length > current && !m_Estimated.compare_exchange_weak(current, length))
    {
    }
}

void ZeltoURLRequest::updateReceivedBytes(int64_t count)
{
    // fetch_add returns the value before the addition, so `count` is added again to get this
    // call's own total: 300 stored and 200 more gives 500. The estimate is then at least what has
    // arrived.
    const int64_t total = m_Received.fetch_add(count) + count;
    updateEstimatedContentLength(total);
}

// The identifier is stored before the entry is added, so a lookup cannot meet an entry that still
// has identifier 0. Call it before the task is resumed, or early events find no request.
void ZeltoURLRequest::storeRequest(const std::shared_ptr<ZeltoURLRequest>& request, uint64_t taskID)
{
    request->m_TaskIdentifier.store(taskID);
    std::lock_guard<std::mutex> lock(RegistryLock());
    Registry().push_back(request);
}

// Hands out a strong reference, so the caller's request outlives a removal that happens meanwhile.
// Null is a normal answer: events can still arrive for a task whose request was already removed.
std::shared_ptr<ZeltoURLRequest> ZeltoURLRequest::requestForTask(uint64_t taskID)
{
    std::lock_guard<std::mutex> lock(RegistryLock());
    for (const auto& r : Registry())
        if (r->taskIdentifier() == taskID)
            return r;
    return nullptr;
}

void ZeltoURLRequest::removeRequest(const ZeltoURLRequest& request)
{
    // Dropped outside the lock: it may be the request's last reference.
    std::shared_ptr<ZeltoURLRequest> removed;
    // Locals are destroyed in reverse order, so declaring the lock after `removed` is what
    // releases the mutex before the reference goes.
    std::lock_guard<std::mutex> lock(RegistryLock());
    auto& registry = Registry();
    for (auto it = registry.begin(); it != registry.end(); ++it)
        if ((*it)->taskIdentifier() == request.taskIdentifier())
        {
            removed = std::move(*it);
            registry.erase(it);
            break;
        }
}

size_t ZeltoURLRequest::registeredCount()
{
    std::lock_guard<std::mutex> lock(RegistryLock());
    return Registry().size();
}

// The request's private parts, for this file's functions.
struct WebRequestAccess
{
    // Runs `call(core, udata)` unless the request was destroyed; the core
    // lock keeps Destroy waiting until the call has returned.
    template <typename F>
    static bool WithCore(ZeltoURLRequest& request, F&& call)
    {
        // The flag is read with the lock held. A call therefore either starts before Destroy gets
        // the lock, and is waited for, or sees the flag and is skipped. The mutex is recursive so
        // that a core callback can destroy its own request on the same thread without blocking on
        // itself.
        std::lock_guard<std::recursive_mutex> lock(request.m_CoreLock);
        if (request.m_Destroyed.load())
            return false;
        call(CurrentCoreCalls(), request.m_UData);
        return true;
    }
    // The order matters. The flag goes first so that no new core call starts, then the task and
    // pipe are shut, and the lock is taken last. An upload writer can sit in a blocked write while
    // holding that lock, so taking it before the pipe is closed would wait on a writer nobody
    // wakes.
    static void Destroy(ZeltoURLRequest& request)
    {
        request.m_Destroyed.store(true);
        // Wakes an upload writer blocked on a full pipe and ends the transfer.
        if (std::shared_ptr<urlloading::URLSessionDataTask> task = request.m_Task.lock())
            task->Cancel();
        if (request.m_Body)
            request.m_Body->CloseRead();
        // Waits for a call into the core that is under way.
        std::lock_guard<std::recursive_mutex> lock(request.m_CoreLock);
    }
    static bool Destroyed(const ZeltoURLRequest& request) { return request.m_Destroyed.load(); }
    static void SetTask(ZeltoURLRequest& request, const std::shared_ptr<urlloading::URLSessionDataTask>& task,
                        std::shared_ptr<urlloading::BoundStreamPair> body)
    {
        // Kept as a weak reference, so the request does not hold its task alive; Destroy has to
        // lock it and skips the cancel when the task is already gone.
        request.m_Task = task;
        request.m_Body = std::move(body);
    }
    // Returned by reference because creating a request fills this pointer and destroying it resets
    // it.
    static std::shared_ptr<ZeltoURLRequest>& EngineReference(ZeltoURLRequest& request) { return request.m_EngineReference; }
};

namespace
{
    // Reports the length estimate once the response is known. An unannounced length of -1 leaves
    // the estimate as it was, and the clamp keeps a negative number from turning into a huge
    // unsigned one.
    void HandleResponse(const urlloading::URLResponse& response, ZeltoURLRequest& request)
    {
        request.updateEstimatedContentLength(response.expectedContentLength);
        const uint64_t estimate = uint64_t(std::max<int64_t>(0, request.estimatedContentLength()));
        WebRequestAccess::WithCore(request, [&](const WebRequestCoreCalls& core, void* udata) {
            if (core.ZeltoReportWebRequestReceivedResponse)
                core.ZeltoReportWebRequestReceivedResponse(udata, estimate);
        });
    }

    // The core gets the status first, then one call for each header field, and last the
    // received-response report from HandleResponse.
    void HandleHTTPResponse(const urlloading::URLResponse& response, ZeltoURLRequest& request)
    {
        // One call into the core per lock: a destroy waits for the call under
        // way only, and every later one is skipped.
        WebRequestAccess::WithCore(request, [&](const WebRequestCoreCalls& core, void* udata) {
            if (core.ZeltoReportWebRequestStatus)
                core.ZeltoReportWebRequestStatus(udata, response.statusCode);
        });
        for (const auto& field : response.allHeaderFields)
            WebRequestAccess::WithCore(request, [&](const WebRequestCoreCalls& core, void* udata) {
                if (core.ZeltoReportWebRequestResponseHeader)
                    core.ZeltoReportWebRequestResponseHeader(udata, field.first.c_str(), field.second.c_str());
            });
        HandleResponse(response, request);
    }

    class ZeltoWebRequestDelegate : public urlloading::URLSessionDelegate
    {
    public:
        urlloading::ResponseDisposition DidReceiveResponse(urlloading::URLSession&, urlloading::URLSessionDataTask& task,
                                                           const urlloading::URLResponse& response) override
        {
            if (std::shared_ptr<ZeltoURLRequest> request = ZeltoURLRequest::requestForTask(task.TaskIdentifier()))
            {
                if (response.isHTTP)
                    HandleHTTPResponse(response, *request);
                else
                    HandleResponse(response, *request);
            }
            // The transfer is allowed even when no request is registered; its data and completion
            // events then find none either and are dropped.
            return urlloading::ResponseDisposition::kAllow;
        }

        void DidReceiveData(urlloading::URLSession&, urlloading::URLSessionDataTask& task, const char* data, size_t size) override
        {
            std::shared_ptr<ZeltoURLRequest> request = ZeltoURLRequest::requestForTask(task.TaskIdentifier());
            if (!request)
                return;
            // The estimate is refreshed with each block and does not shrink: after 5000 was
            // announced, a count of -1 here still reports 5000, and with nothing known the core is
            // told 0.
            request->updateEstimatedContentLength(task.CountOfBytesExpectedToReceive());
            const uint64_t estimate = uint64_t(std::max<int64_t>(0, request->estimatedContentLength()));
            WebRequestAccess::WithCore(*request, [&](const WebRequestCoreCalls& core, void* udata) {
                if (core.ZeltoReportWebRequestReceivedData)
                    core.ZeltoReportWebRequestReceivedData(udata, data, uint64_t(size), estimate);
            });
        }

        std::shared_ptr<urlloading::URLRequest> WillPerformHTTPRedirection(urlloading::URLSession&, urlloading::URLSessionDataTask& task,
                                                                           const urlloading::URLResponse& response,
                                                                           std::shared_ptr<urlloading::URLRequest>) override
        {
            // Following is the core's: it has the status and the Location.
            // Without a request the redirect is refused as well, so the task
            // ends.
            if (std::shared_ptr<ZeltoURLRequest> request = ZeltoURLRequest::requestForTask(task.TaskIdentifier()))
            {
                // Set before the cancel, because the completion that follows reads it to stay
                // silent. Otherwise the core would get an error or a finish for a transfer it is
                // about to replace.
                request->setRedirecting(true);
                HandleHTTPResponse(response, *request);
                task.Cancel();
            }
            return nullptr;
        }

        // Decides on the server's certificate in three stages: challenges of another kind, or for
        // requests without the certificate flag, go to the platform; the platform's verification
        // runs next; the core is asked last. Once verification has passed, anything but a clear
        // yes from the core cancels the challenge.
        urlloading::ChallengeDisposition DidReceiveChallenge(urlloading::URLSession&, urlloading::URLSessionDataTask& task,
                                                             const urlloading::AuthenticationChallenge& challenge) override
        {
            using urlloading::ChallengeDisposition;
            using urlloading::ServerTrust;
            if (challenge.authenticationMethod != urlloading::kAuthenticationMethodServerTrust)
                return ChallengeDisposition::kPerformDefaultHandling;
            std::shared_ptr<ZeltoURLRequest> request = ZeltoURLRequest::requestForTask(task.TaskIdentifier());
            if (!request || !request->wantCertificateCallback())
                return ChallengeDisposition::kPerformDefaultHandling;
            // Starts at a refusing value and is put back to it when there is no trust object or
            // Evaluate returns nonzero, so whatever a failed evaluation left in `result` cannot
            // count as acceptance.
            ServerTrust::Result result = ServerTrust::kOtherError;
            if (!challenge.serverTrust || challenge.serverTrust->Evaluate(result) != 0)
                result = ServerTrust::kOtherError;
            // Only a chain verification accepted (trusted root, matching host
            // name, in date) is shown to the core, which can then refuse it;
            // the verdict on every other chain stays the platform's refusal.
            if (result != ServerTrust::kProceed && result != ServerTrust::kUnspecified)
                return ChallengeDisposition::kPerformDefaultHandling;
            // Index 0 is the server's own certificate, the one the core judges. Without it there
            // is nothing to show, so the challenge is cancelled.
            const std::vector<uint8_t>* leaf = challenge.serverTrust->Certificate(0);
            if (leaf == nullptr)
                return ChallengeDisposition::kCancelAuthenticationChallenge;
            // Stays false when the table has no validation function, so a request that asked for
            // the callback is refused rather than let through.
            bool accepted = false;
            const bool called = WebRequestAccess::WithCore(*request, [&](const WebRequestCoreCalls& core, void* udata) {
                accepted = core.ZeltoReportWebRequestValidateCertificate != nullptr &&
                           core.ZeltoReportWebRequestValidateCertificate(udata, challenge.host.c_str(), leaf->data(), uint64_t(leaf->size()));
            });
            // `called` is false when the request was destroyed in the meantime; that refuses the
            // connection too.
            return called && accepted ? ChallengeDisposition::kUseCredential : ChallengeDisposition::kCancelAuthenticationChallenge;
        }

        void DidCompleteWithError(urlloading::URLSession&, urlloading::URLSessionDataTask& task, long error) override
        {
            std::shared_ptr<ZeltoURLRequest> request = ZeltoURLRequest::requestForTask(task.TaskIdentifier());
            if (!request)
                return;
            // Set for redirects and failures as well, so ZeltoWebRequestIsDone turns true however
            // the task ended, and it does so before the closing reports are made.
            request->setDone(true);
            if (request->redirecting())
                return;
            // An error does not replace the finish: a failed transfer reports the error code first
            // and then finished loading, a good one finished loading alone.
            if (error != 0)
                WebRequestAccess::WithCore(*request, [&](const WebRequestCoreCalls& core, void* udata) {
                    if (core.ZeltoReportWebRequestNetworkError)
                        core.ZeltoReportWebRequestNetworkError(udata, error);
                });
            WebRequestAccess::WithCore(*request, [&](const WebRequestCoreCalls& core, void* udata) {
                if (core.ZeltoReportWebRequestFinishedLoadingData)
                    core.ZeltoReportWebRequestFinishedLoadingData(udata);
            });
        }
    };

    struct WebState
    {
        std::shared_ptr<urlloading::OperationQueue> queue;
        std::shared_ptr<urlloading::URLSession> session;
    };

    // Made once, on the first request, and kept for the life of the process.
    WebState& State()
    {
        static std::once_flag once;
        static WebState* state = nullptr;
        std::call_once(once, [] {
            // Held through a pointer that is not deleted, so no static destructor takes the queue
            // and session down at process exit while their threads may still be running.
            state = new WebState;
            state->queue = std::make_shared<urlloading::OperationQueue>("com.tavrin.webrequest");
            state->session = urlloading::URLSession::Create(std::make_shared<ZeltoWebRequestDelegate>(), state->queue);
        });
        return *state;
    }

    // Turns the engine's raw handle into a strong reference, which keeps the request alive for the
    // rest of the calling function. The handle must come from ZeltoCreateWebRequestBackend and not
    // yet be destroyed; null gives null.
    std::shared_ptr<ZeltoURLRequest> FromHandle(void* handle)
    {
        return handle != nullptr ? static_cast<ZeltoURLRequest*>(handle)->shared_from_this() : nullptr;
    }

    // The upload writer: asks the core for up to 1024 bytes at a time and
    // writes them into the pipe, until the core has no more, the task ends
    // or the request is destroyed.
    void WriteBody(const std::shared_ptr<urlloading::BoundStreamPair>& stream,
                   const std::shared_ptr<urlloading::URLSessionDataTask>& task, const std::shared_ptr<ZeltoURLRequest>& request)
    {
        for (;;)
        {
            // Looked at once a round, so a cancelled or completed task stops the writer before it
            // asks the core for more. A destroyed request is noticed through WithCore instead.
            const urlloading::URLSessionDataTask::State state = task->GetState();
            if (state == urlloading::URLSessionDataTask::kCanceling || state == urlloading::URLSessionDataTask::kCompleted)
                break;
            bool more = false;
            // The core's bytes are used only while its lock is held: Destroy
            // closes the pipe first, so a write blocked here returns at once.
            const bool called = WebRequestAccess::WithCore(*request, [&](const WebRequestCoreCalls& core, void* udata) {
                if (core.ZeltoWebRequestGetUploadData == nullptr)
                    return;
                // In and out: goes in as the most bytes wanted and comes back as the bytes
                // available. Zero or a null pointer means the body is complete.
                uint64_t length = kUploadChunk;
                const void* bytes = core.ZeltoWebRequestGetUploadData(udata, &length);
                if (length == 0 || bytes == nullptr)
                    return;
                more = true;
                // The core may report more than was asked for: 4096 available is cut to 1024 here,
                // and the rest is fetched in later rounds.
                length = std::min<uint64_t>(length, kUploadChunk);
                const long written = stream->Write(bytes, size_t(length));
                // Only what the pipe took is consumed. If 600 of 1024 bytes were written, the core
                // is told 600, so the other 424 remain its to offer again.
                if (written > 0 && core.ZeltoWebRequestConsumeUploadData)
                    core.ZeltoWebRequestConsumeUploadData(udata, uint64_t(written));
                if (written < 0)
                    more = false;
            });
            if (!called || !more)
                break;
        }
        // Reached from every way out of the loop. It marks the end of the body; without it the
        // reading side would go on waiting for bytes.
        stream->CloseWrite();
    }
} // namespace

// Creates the session and queue if no request has done so yet. The reference stays valid for the
// life of the process.
urlloading::OperationQueue& WebOperationQueue()
{
    return *State().queue;
}
} // namespace zelto

using zelto::WebRequestAccess;
using zelto::ZeltoURLRequest;

extern "C" void* ZeltoCreateWebRequestBackend(void* udata, const char* method, const char* const* headerNames,
                                              const char* const* headerValues, int count, const char* url)
{
    zelto::State();
    auto request = std::make_shared<ZeltoURLRequest>(udata);
    urlloading::URLRequest& r = request->platformRequest();
    r.url = url != nullptr ? url : "";
    r.method = method != nullptr ? method : "GET";
    // A null array or a count of zero or less adds no fields, and a pair with a null name or value
    // is passed over without dropping the others.
    for (int i = 0; i < count && headerNames != nullptr && headerValues != nullptr; ++i)
    {
        if (headerNames[i] == nullptr || headerValues[i] == nullptr)
            continue;
        // A field that could add lines to the request is dropped here, not
        // sent.
        if (!urlloading::IsValidHeaderName(headerNames[i]) || !urlloading::IsValidHeaderValue(headerValues[i]))
        {
            std::printf("WebRequest: header field \"%s\" dropped: not a valid field\n", headerNames[i]);
            continue;
        }
        r.SetValue(headerNames[i], headerValues[i]);
    }
    // Reload ignoring local cache data.
    r.cachePolicy = 1;
    // The request now owns itself, which keeps it alive behind the raw pointer returned below.
    // Without this it would be freed as the function returns; ZeltoDestroyWebRequestBackend breaks
    // the cycle.
    WebRequestAccess::EngineReference(*request) = request;
    return request.get();
}

// Starts the transfer once. Identifier 0 stands for not yet sent, so a second call on the same
// handle returns without doing anything.
extern "C" void ZeltoSendWebRequest(void* handle, uint32_t upload, uint64_t timeoutSeconds, bool wantCertificateCallback)
{
    std::shared_ptr<ZeltoURLRequest> request = zelto::FromHandle(handle);
    if (!request || request->taskIdentifier() != 0)
        return;
    zelto::WebState& state = zelto::State();
    request->setWantCertificateCallback(wantCertificateCallback);
    urlloading::URLRequest& r = request->platformRequest();
    r.timeoutInterval = double(timeoutSeconds);
    std::shared_ptr<urlloading::BoundStreamPair> body;
    if (upload != 0)
    {
        body = std::make_shared<urlloading::BoundStreamPair>(zelto::kUploadChunk);
        r.bodyStream = body;
    }
    // Made after the timeout and body stream are set, since the task is built from the request as
    // it stands here.
    std::shared_ptr<urlloading::URLSessionDataTask> task = state.session->DataTaskWithRequest(r);
    WebRequestAccess::SetTask(*request, task, body);
    // The entry must exist before Resume, because delegate events find their request through it.
    ZeltoURLRequest::storeRequest(request, task->TaskIdentifier());
    task->Resume();
    // The writer runs on the web queue so that the caller is not blocked by a full pipe. It holds
    // the pipe, task and request itself, so all three outlast a destroy until WriteBody returns.
    if (body)
        state.queue->AddOperation([body, task, request] { zelto::WriteBody(body, task, request); });
}

extern "C" bool ZeltoWebRequestIsDone(void* handle)
{
    return handle != nullptr && static_cast<ZeltoURLRequest*>(handle)->isDone();
}

extern "C" void ZeltoCancelWebRequest(void* handle)
{
    std::shared_ptr<ZeltoURLRequest> request = zelto::FromHandle(handle);
    if (!request)
        return;
    // The lambda takes the number and not the request, so it does not depend on the handle still
    // being valid when it runs.
    const uint64_t id = request->taskIdentifier();
    zelto::State().session->GetAllTasks([id](std::vector<std::shared_ptr<urlloading::URLSessionDataTask>> tasks) {
        for (const auto& task : tasks)
            if (task->TaskIdentifier() == id)
            {
                task->Cancel();
                break;
            }
    });
}

// The local reference keeps the object alive through the steps below, even once its reference to
// itself is reset. Memory goes when the last holder lets go, which can be an upload writer still
// finishing.
extern "C" void ZeltoDestroyWebRequestBackend(void* handle)
{
    std::shared_ptr<ZeltoURLRequest> request = zelto::FromHandle(handle);
    if (!request)
        return;
    WebRequestAccess::Destroy(*request);
    // A request never sent has identifier 0 and no entry; removing it must
    // not take another unsent request's entry either.
    if (request->taskIdentifier() != 0)
        ZeltoURLRequest::removeRequest(*request);
    WebRequestAccess::EngineReference(*request).reset();
}

// Null clears every cookie in the shared storage. Otherwise the text must parse as a URL, or
// nothing is deleted: with no path it selects cookies whose domain equals the host, and with a
// path it selects those the storage would give for that URL.
extern "C" void ZeltoWebRequestClearCookieCache(const char* domain)
{
    urlloading::HTTPCookieStorage& storage = urlloading::HTTPCookieStorage::Shared();
    std::vector<urlloading::Cookie> selected;
    if (domain == nullptr)
        selected = storage.Cookies();
    else
    {
        urlloading::ParsedURL url;
        if (!urlloading::ParseURL(domain, url))
            return;
        if (!url.hasPath)
        {
            // Exactly the host: a cookie kept for ".host" is not this host's.
            for (const urlloading::Cookie& c : storage.Cookies())
                if (c.domain == url.host)
                    selected.push_back(c);
        }
        else
            selected = storage.CookiesForURL(domain);
    }
    // Deleting waits until the selection is complete, so the storage is not changed while it is
    // being searched.
    for (const urlloading::Cookie& c : selected)
        storage.DeleteCookie(c);
}
