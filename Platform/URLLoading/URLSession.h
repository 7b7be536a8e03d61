#pragma once
// The platform's URL loading, as the host layer's web-request transport uses
// it: an operation queue, a session whose data tasks move HTTP/1.1 over
// sockets (TLS through mbedTLS for https, the server's certificate checked
// against the trust store and the request's host name), a delegate told of
// every step, bound stream pairs for request bodies, and the shared cookie
// store.
//
// A data task runs as one operation of the session's delegate queue: it
// connects, handshakes, asks the delegate about the server's certificate,
// writes the request (a body stream goes out chunked), reads the response
// and reports response, data and completion to the delegate on that thread.
// Redirects are put to the delegate; one it declines ends the task with the
// redirect response as the final one. Cancel wakes a task at once (its
// socket wait and its body stream), and the task completes with
// kErrorCancelled. Connections are not reused ("Connection: close").
//
// Errors are the platform's URL error codes (negative numbers below).
//
// Ownership: a session holds its tasks until they complete; an operation
// holds what it uses. Queues end their threads when destroyed, after every
// operation has run.
// Threads: every member may be called from any thread.
#include "Platform/URLLoading/HttpMessage.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace urlloading
{
enum URLErrorCode : long
{
    kErrorCancelled = -999,
    kErrorBadURL = -1000,
    kErrorTimedOut = -1001,
    kErrorUnsupportedURL = -1002,
    kErrorCannotFindHost = -1003,
    kErrorCannotConnectToHost = -1004,
    kErrorNetworkConnectionLost = -1005,
    kErrorHTTPTooManyRedirects = -1007,
    kErrorBadServerResponse = -1011,
    kErrorCannotParseResponse = -1017,
    kErrorSecureConnectionFailed = -1200,
    kErrorServerCertificateUntrusted = -1202,
};

// Runs operations on threads of its own, as many at once as there are
// operations waiting (threads are kept for reuse); an operation may block.
class OperationQueue
{
public:
    explicit OperationQueue(std::string name);
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    const std::string& Name() const { return m_Name; }
    void AddOperation(std::function<void()> operation);
    // Blocks until nothing is queued or running.
    void WaitUntilAllOperationsAreFinished();
    // Whether the calling thread is one of this queue's.
    bool IsCurrentQueue() const;

private:
    void Worker();

    std::string m_Name;
    mutable std::mutex m_Lock;
    std::condition_variable m_Wake;
    std::condition_variable m_Idle;
    std::deque<std::function<void()>> m_Pending;
    std::vector<std::thread> m_Threads;
    size_t m_IdleThreads = 0;
    size_t m_Running = 0;
    bool m_Stopping = false;
};

// A bound pair of streams: bytes written to the write end are read from the
// read end, through a buffer of fixed capacity. Write blocks while the
// buffer is full; Read blocks while it is empty and the write end is open.
class BoundStreamPair
{
public:
    explicit BoundStreamPair(size_t capacity);
    // Bytes accepted (at least 1 when size > 0 and the pair is open), or -1
    // once the read end is closed.
    long Write(const void* data, size_t size);
    void CloseWrite();
    // Bytes read; 0 at the end (write end closed, buffer empty); -1 once the
    // read end is closed.
    long Read(void* data, size_t size);
    void CloseRead();
    bool IsWriteClosed() const;

private:
    mutable std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::vector<char> m_Buffer;
    size_t m_Head = 0;
    size_t m_Size = 0;
    bool m_WriteClosed = false;
    bool m_ReadClosed = false;
};

struct URLRequest
{
    std::string url;
    std::string method = "GET";
    // Set replaces a field of the same name (case-insensitive).
    std::vector<std::pair<std::string, std::string>> headers;
    int cachePolicy = 0;
    // Seconds a task may wait for the server without progress; <= 0: 60.
    double timeoutInterval = 60.0;
    std::shared_ptr<BoundStreamPair> bodyStream;
    std::string body;
    bool shouldHandleCookies = true;

    void SetValue(const std::string& name, const std::string& value);
    const std::string* Value(const std::string& name) const;
};

struct URLResponse
{
    std::string url;
    // -1 when the response does not say.
    int64_t expectedContentLength = -1;
    bool isHTTP = true;
    int statusCode = 0;
    // One entry per field name, repeated fields joined with ", " (each
    // Set-Cookie line stays an entry of its own).
    std::vector<std::pair<std::string, std::string>> allHeaderFields;
};

// The server's certificate chain as the handshake found it, and what the
// trust store and the host-name check make of it.
class ServerTrust
{
public:
    enum Result
    {
        kInvalid = 0,
        kProceed = 1,
        kDeny = 3,
        kUnspecified = 4,
        kRecoverableTrustFailure = 5,
        kFatalTrustFailure = 6,
        kOtherError = 7,
    };
    ServerTrust(std::string host, uint32_t verifyFlags, std::vector<std::vector<uint8_t>> chain)
        : m_Host(std::move(host)), m_Flags(verifyFlags), m_Chain(std::move(chain))
    {
    }
    // 0 and the result: unspecified for a chain the store trusts and whose
    // name is the host's, a recoverable failure otherwise (untrusted root,
    // wrong name, expired), fatal for a chain that cannot be read.
    int Evaluate(Result& result) const;
    const std::string& Host() const { return m_Host; }
    uint32_t VerifyFlags() const { return m_Flags; }
    size_t CertificateCount() const { return m_Chain.size(); }
    // DER bytes; index 0 is the leaf. Null past the end.
    const std::vector<uint8_t>* Certificate(size_t index) const;

private:
    std::string m_Host;
    uint32_t m_Flags;
    std::vector<std::vector<uint8_t>> m_Chain;
};

struct AuthenticationChallenge
{
    std::string authenticationMethod;
    std::string host;
    int port = 0;
    std::shared_ptr<const ServerTrust> serverTrust;
};
inline constexpr const char* kAuthenticationMethodServerTrust = "NSURLAuthenticationMethodServerTrust";

enum class ChallengeDisposition
{
    kUseCredential = 0,
    kPerformDefaultHandling = 1,
    kCancelAuthenticationChallenge = 2,
    kRejectProtectionSpace = 3,
};
enum class ResponseDisposition
{
    kCancel = 0,
    kAllow = 1,
};

class URLSession;

class URLSessionDataTask : public std::enable_shared_from_this<URLSessionDataTask>
{
public:
    enum State
    {
        kRunning = 0,
        kSuspended = 1,
        kCanceling = 2,
        kCompleted = 3,
    };
    ~URLSessionDataTask();
    URLSessionDataTask(const URLSessionDataTask&) = delete;
    URLSessionDataTask& operator=(const URLSessionDataTask&) = delete;

    uint64_t TaskIdentifier() const { return m_Identifier; }
    State GetState() const { return m_State.load(); }
    // Starts a suspended task (once).
    void Resume();
    // Ends the task as soon as it can; it completes with kErrorCancelled.
    void Cancel();
    int64_t CountOfBytesExpectedToReceive() const { return m_Expected.load(); }
    int64_t CountOfBytesReceived() const { return m_Received.load(); }
    const URLRequest& OriginalRequest() const { return m_Request; }

private:
    friend class URLSession;
    URLSessionDataTask(std::shared_ptr<URLSession> session, URLRequest request, uint64_t identifier);
    void Run();

    std::shared_ptr<URLSession> m_Session;
    URLRequest m_Request;
    uint64_t m_Identifier;
    std::atomic<State> m_State{kSuspended};
    std::atomic<int64_t> m_Expected{-1};
    std::atomic<int64_t> m_Received{0};
    // Written by Cancel to wake the task's socket wait.
    int m_WakeFd = -1;
};

// What the session tells. Every call comes on a thread of the delegate
// queue; a call for one task never overlaps another call for it.
class URLSessionDelegate
{
public:
    virtual ~URLSessionDelegate() = default;
    virtual ResponseDisposition DidReceiveResponse(URLSession&, URLSessionDataTask&, const URLResponse&)
    {
        return ResponseDisposition::kAllow;
    }
    virtual void DidReceiveData(URLSession&, URLSessionDataTask&, const char*, size_t) {}
    // The request to follow, or null to stop at the redirect response.
    virtual std::shared_ptr<URLRequest> WillPerformHTTPRedirection(URLSession&, URLSessionDataTask&, const URLResponse&,
                                                                   std::shared_ptr<URLRequest> newRequest)
    {
        return newRequest;
    }
    // The disposition, and with kUseCredential whether the credential is the
    // challenge's own server trust (anything else is no credential).
    virtual ChallengeDisposition DidReceiveChallenge(URLSession&, URLSessionDataTask&, const AuthenticationChallenge&)
    {
        return ChallengeDisposition::kPerformDefaultHandling;
    }
    // error: 0 on success, else a URL error code.
    virtual void DidCompleteWithError(URLSession&, URLSessionDataTask&, long) {}
};

class URLSession : public std::enable_shared_from_this<URLSession>
{
public:
    static std::shared_ptr<URLSession> Create(std::shared_ptr<URLSessionDelegate> delegate,
                                              std::shared_ptr<OperationQueue> delegateQueue);
    ~URLSession();

    std::shared_ptr<URLSessionDataTask> DataTaskWithRequest(const URLRequest& request);
    // The tasks not yet completed, handed to `completion` on the delegate
    // queue.
    void GetAllTasks(std::function<void(std::vector<std::shared_ptr<URLSessionDataTask>>)> completion);

    URLSessionDelegate& Delegate() const { return *m_Delegate; }
    OperationQueue& DelegateQueue() const { return *m_Queue; }

private:
    friend class URLSessionDataTask;
    URLSession(std::shared_ptr<URLSessionDelegate> delegate, std::shared_ptr<OperationQueue> queue);
    void Forget(const URLSessionDataTask* task);

    std::shared_ptr<URLSessionDelegate> m_Delegate;
    std::shared_ptr<OperationQueue> m_Queue;
    std::mutex m_Lock;
    std::vector<std::shared_ptr<URLSessionDataTask>> m_Tasks;
};

// The certificates every session trusts: the system's bundle
// (/etc/ssl/certs/ca-certificates.crt) unless PEM text is set here (tests
// set their own root; an empty text goes back to the system's).
void SetTrustAnchorsPEM(const std::string& pem);
std::string GetTrustAnchorsPEM();

// The process's cookie store: sessions keep the cookies responses set and
// send the matching ones with each request.
class HTTPCookieStorage
{
public:
    static HTTPCookieStorage& Shared();
    std::vector<Cookie> Cookies() const;
    std::vector<Cookie> CookiesForURL(const std::string& url) const;
    // Replaces a cookie of the same name, domain and path.
    void SetCookie(const Cookie& cookie);
    void DeleteCookie(const Cookie& cookie);
    void RemoveAll();

private:
    mutable std::mutex m_Lock;
    std::vector<Cookie> m_Cookies;
};
} // namespace urlloading
