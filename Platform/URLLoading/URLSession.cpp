/*
 * Carries out HTTP and HTTPS requests as tasks that report to a delegate, using Linux sockets and
 * mbedTLS. Resume puts the task's Run on the session's operation queue, where one worker does the
 * whole job in blocking style: connect, handshake and challenge, request, response head, redirect
 * or body, completion. Cancel may come from another thread; it sets the task state, signals an
 * eventfd and closes the body stream to end waits on socket and stream. Trust anchors and shared
 * cookies are process-wide, under their own locks. Session and task hold each other until Forget,
 * at the end of Run, breaks the cycle.
 */
#include "Platform/URLLoading/URLSession.h"

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/error.h>
#include <mbedtls/net_sockets.h>
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace urlloading
{
// ---- operation queue ----

OperationQueue::OperationQueue(std::string name) : m_Name(std::move(name)) {}

// Waits for pending and running operations before setting m_Stopping, so queued work is finished,
// not dropped. Must not run on one of the queue's own workers: m_Running would count the operation
// doing the destroying, and the wait would not end.
OperationQueue::~OperationQueue()
{
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        m_Idle.wait(lock, [&] { return m_Pending.empty() && m_Running == 0; });
        m_Stopping = true;
    }
    m_Wake.notify_all();
    for (std::thread& t : m_Threads)
        t.join();
}

// Operations start in the order they were added but can overlap, as there may be several workers.
// The callbacks of one task stay in sequence because a single Run makes them; two tasks on the
// same queue may call the delegate at the same time.
void OperationQueue::AddOperation(std::function<void()> operation)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    // A worker counts as idle once it waits. Two calls made before the first worker gets going
    // therefore start two threads: 0 idle is less than 1 pending, then less than 2.
    m_Pending.push_back(std::move(operation));
    // An operation may block (an upload writer on a full pipe), so every
    // waiting operation gets a thread of its own.
    if (m_IdleThreads < m_Pending.size())
        m_Threads.emplace_back([this] { Worker(); });
    else
        m_Wake.notify_one();
}

// Not for use inside an operation of this queue, which would wait for itself through m_Running.
void OperationQueue::WaitUntilAllOperationsAreFinished()
{
    std::unique_lock<std::mutex> lock(m_Lock);
    m_Idle.wait(lock, [&] { return m_Pending.empty() && m_Running == 0; });
}

bool OperationQueue::IsCurrentQueue() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    for (const std::thread& t : m_Threads)
        if (t.get_id() == std::this_thread::get_id())
            return true;
    return false;
}

// The idle and running counts change under m_Lock, which is let go for the wait and while op runs.
// AddOperation and the waits on m_Idle rely on these counts.
void OperationQueue::Worker()
{
    std::unique_lock<std::mutex> lock(m_Lock);
    for (;;)
    {
        ++m_IdleThreads;
        m_Wake.wait(lock, [&] { return m_Stopping || !m_Pending.empty(); });
        --m_IdleThreads;
        // Pending work comes before stopping: the wait lets a thread through with an empty queue
        // only once m_Stopping is set.
        if (m_Pending.empty())
            return;
        std::function<void()> op = std::move(m_Pending.front());
        m_Pending.pop_front();
        ++m_Running;
        lock.unlock();
        op();
        // Drops what the operation captured, such as a task's reference, outside the lock and
        // before m_Running falls. Whoever waits for the queue then finds the captures released.
        op = nullptr;
        lock.lock();
        --m_Running;
        if (m_Running == 0 && m_Pending.empty())
            m_Idle.notify_all();
    }
}

// ---- bound streams ----

BoundStreamPair::BoundStreamPair(size_t capacity) : m_Buffer(capacity > 0 ? capacity : 1) {}

// Blocks while the buffer is full, then takes what fits and returns that count, so callers loop
// for the rest. Returns -1 once either end is closed, even if there is room. A size of 0 does not
// wait.
long BoundStreamPair::Write(const void* data, size_t size)
{
    std::unique_lock<std::mutex> lock(m_Lock);
    m_Changed.wait(lock, [&] { return m_ReadClosed || m_WriteClosed || m_Size < m_Buffer.size() || size == 0; });
    if (m_ReadClosed || m_WriteClosed)
        return -1;
    const size_t room = m_Buffer.size() - m_Size;
    const size_t take = std::min(room, size);
    const char* bytes = static_cast<const char*>(data);
    // The free part starts m_Size bytes after m_Head and wraps. With capacity 4, head 3 and one
    // byte stored, two new bytes go to (3+1)%4 = 0 and (3+1+1)%4 = 1.
    for (size_t i = 0; i < take; ++i)
        m_Buffer[(m_Head + m_Size + i) % m_Buffer.size()] = bytes[i];
    m_Size += take;
    m_Changed.notify_all();
    return long(take);
}

void BoundStreamPair::CloseWrite()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_WriteClosed = true;
    m_Changed.notify_all();
}

// Blocks until there is data or an end is closed. For a nonzero size, 0 means that the writer has
// closed and the buffer is drained; -1 means that the reading side was closed, whatever is still
// buffered.
long BoundStreamPair::Read(void* data, size_t size)
{
    std::unique_lock<std::mutex> lock(m_Lock);
    m_Changed.wait(lock, [&] { return m_ReadClosed || m_WriteClosed || m_Size > 0; });
    if (m_ReadClosed)
        return -1;
    const size_t take = std::min(m_Size, size);
    char* bytes = static_cast<char*>(data);
    for (size_t i = 0; i < take; ++i)
        bytes[i] = m_Buffer[(m_Head + i) % m_Buffer.size()];
    m_Head = (m_Head + take) % m_Buffer.size();
    m_Size -= take;
    m_Changed.notify_all();
    return long(take);
}

// Wakes a blocked Write and a blocked Read, and both return -1. Cancel uses this to free an upload
// that waits for its producer.
void BoundStreamPair::CloseRead()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_ReadClosed = true;
    m_Changed.notify_all();
}

bool BoundStreamPair::IsWriteClosed() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_WriteClosed;
}

// ---- requests, trust ----

void URLRequest::SetValue(const std::string& name, const std::string& value)
{
    // Names compare without regard to case and the first match is overwritten in place, so setting
    // a name again adds no second field. Values are not checked here; Run skips those it may not
    // send.
    for (auto& field : headers)
        if (EqualsIgnoreCase(field.first, name))
        {
            field.second = value;
            return;
        }
    headers.emplace_back(name, value);
}

// The result points into the request's own headers, so it holds only while that field stays in
// place. Null means no such field, which differs from a field with an empty value.
const std::string* URLRequest::Value(const std::string& name) const
{
    for (const auto& field : headers)
        if (EqualsIgnoreCase(field.first, name))
            return &field.second;
    return nullptr;
}

// The verdict comes back through result; the return value is 0 on both paths. No certificate at
// all is fatal, zero flags give kUnspecified, which Run accepts, and other flags give a failure
// that a delegate can override with kUseCredential.
int ServerTrust::Evaluate(Result& result) const
{
    if (m_Chain.empty())
    {
        result = kFatalTrustFailure;
        return 0;
    }
    result = m_Flags == 0 ? kUnspecified : kRecoverableTrustFailure;
    return 0;
}

const std::vector<uint8_t>* ServerTrust::Certificate(size_t index) const
{
    return index < m_Chain.size() ? &m_Chain[index] : nullptr;
}

namespace
{
    // Built on first use, so another file's static initialiser can set the anchors without
    // depending on initialisation order.
    std::mutex& TrustLock()
    {
        static std::mutex lock;
        return lock;
    }
    std::string& TrustPEM()
    {
        static std::string pem;
        return pem;
    }
    constexpr const char* kSystemBundle = "/etc/ssl/certs/ca-certificates.crt";
} // namespace

// StartTls reads the text at each handshake, so a change applies to later connections and leaves
// established ones alone.
void SetTrustAnchorsPEM(const std::string& pem)
{
    std::lock_guard<std::mutex> lock(TrustLock());
    TrustPEM() = pem;
}

std::string GetTrustAnchorsPEM()
{
    std::lock_guard<std::mutex> lock(TrustLock());
    return TrustPEM();
}

// ---- cookies ----

HTTPCookieStorage& HTTPCookieStorage::Shared()
{
    static HTTPCookieStorage storage;
    return storage;
}

// Returns a copy made under the lock, so the caller can iterate while tasks on other threads store
// cookies.
std::vector<Cookie> HTTPCookieStorage::Cookies() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Cookies;
}

// A URL that does not parse gets no cookies. Matches keep their storage order, which is also the
// order Run writes them in.
std::vector<Cookie> HTTPCookieStorage::CookiesForURL(const std::string& url) const
{
    ParsedURL parsed;
    std::vector<Cookie> out;
    if (!ParseURL(url, parsed))
        return out;
    std::lock_guard<std::mutex> lock(m_Lock);
    for (const Cookie& c : m_Cookies)
        if (CookieMatches(c, parsed))
            out.push_back(c);
    return out;
}

// Name, domain and path together identify a cookie. A match is replaced where it stands, while the
// same name under two paths makes two entries.
void HTTPCookieStorage::SetCookie(const Cookie& cookie)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    for (Cookie& c : m_Cookies)
        if (c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path)
        {
            c = cookie;
            return;
        }
    m_Cookies.push_back(cookie);
}

// Goes by the same three-part identity as SetCookie; the argument's value plays no part, and a
// cookie that is not stored is no error.
void HTTPCookieStorage::DeleteCookie(const Cookie& cookie)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Cookies.erase(std::remove_if(m_Cookies.begin(), m_Cookies.end(),
                                   [&](const Cookie& c) {
                                       return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path;
                                   }),
                    m_Cookies.end());
}

void HTTPCookieStorage::RemoveAll()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Cookies.clear();
}

// ---- one connection ----

namespace
{
    // A socket (and its TLS session) whose every wait also watches the task's
    // wake descriptor and the idle time-out, so a cancel or a silent server
    // ends it promptly.
    class Connection
    {
    public:
        // The cap keeps the milliseconds within an int: 1e6 seconds give 1e9, below 2147483647.
        // The state is held by reference and must outlive the connection.
        Connection(int wakeFd, double timeoutSeconds, const std::atomic<URLSessionDataTask::State>& state)
            : m_WakeFd(wakeFd), m_TimeoutMs(int(std::min(timeoutSeconds, 1e6) * 1000.0)), m_State(state)
        {
            // Initialised even for plain HTTP, so the destructor can free the contexts whatever
            // stage was reached.
            mbedtls_ssl_init(&m_Ssl);
            mbedtls_ssl_config_init(&m_Config);
            mbedtls_x509_crt_init(&m_Anchors);
            mbedtls_ctr_drbg_init(&m_Drbg);
            mbedtls_entropy_init(&m_Entropy);
        }
        // The close notification still needs the TLS context and the socket, so it goes out before
        // either is released.
        ~Connection()
        {
            if (m_Tls)
                mbedtls_ssl_close_notify(&m_Ssl);
            mbedtls_ssl_free(&m_Ssl);
            mbedtls_ssl_config_free(&m_Config);
            mbedtls_x509_crt_free(&m_Anchors);
            mbedtls_ctr_drbg_free(&m_Drbg);
            mbedtls_entropy_free(&m_Entropy);
            if (m_Fd >= 0)
                ::close(m_Fd);
        }
        // Owns the socket, and mbedTLS keeps a pointer to this object from set_bio on, so it must
        // not be copied.
        Connection(const Connection&) = delete;
        Connection& operator=(const Connection&) = delete;

        // 0 or a URL error code.
        long Connect(const std::string& host, uint16_t port)
        {
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            addrinfo* list = nullptr;
            const std::string service = std::to_string(port);
            if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0 || list == nullptr)
                return kErrorCannotFindHost;
            long error = kErrorCannotConnectToHost;
            // Tries the addresses in the resolver's order until one connects. A refused one leads
            // on to the next; a cancel or time-out gives up the whole list.
            for (addrinfo* a = list; a != nullptr; a = a->ai_next)
            {
                // Non-blocking, so connect, send and recv return at once and the waiting is done
                // in Wait, where a cancel is noticed.
                const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
                if (fd < 0)
                    continue;
                int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
                if (rc != 0 && errno == EINPROGRESS)
                {
                    const long waited = Wait(fd, POLLOUT);
                    if (waited != 0)
                    {
                        ::close(fd);
                        if (waited == kErrorCancelled || waited == kErrorTimedOut)
                        {
                            error = waited;
                            break;
                        }
                        continue;
                    }
                    // A failed connect also ends the wait, so readiness alone does not prove
                    // success; SO_ERROR holds the outcome.
                    int soError = 0;
                    socklen_t len = sizeof(soError);
                    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
                    rc = soError == 0 ? 0 : -1;
                }
                if (rc == 0)
                {
                    // Turns off the gathering of small writes, so short pieces such as chunk size
                    // lines are not held back.
                    const int one = 1;
                    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
                    m_Fd = fd;
                    error = 0;
                    break;
                }
                ::close(fd);
            }
            ::freeaddrinfo(list);
            return error;
        }

        // The handshake; the chain and its verification flags for the trust.
        long StartTls(const std::string& host, std::shared_ptr<ServerTrust>& trust)
        {
            static const char kPersonal[] = "tavrin-urlloading";
            if (mbedtls_ctr_drbg_seed(&m_Drbg, mbedtls_entropy_func, &m_Entropy,
                                      reinterpret_cast<const unsigned char*>(kPersonal), sizeof(kPersonal) - 1) != 0)
                return kErrorSecureConnectionFailed;
            const std::string pem = GetTrustAnchorsPEM();
            // The PEM parser wants the terminating zero counted in the length, hence size() + 1.
            if (pem.empty())
                mbedtls_x509_crt_parse_file(&m_Anchors, kSystemBundle);
            else
                mbedtls_x509_crt_parse(&m_Anchors, reinterpret_cast<const unsigned char*>(pem.c_str()), pem.size() + 1);
            if (mbedtls_ssl_config_defaults(&m_Config, MBEDTLS_SSL_IS_CLIENT, MBEDTLS_SSL_TRANSPORT_STREAM,
                                            MBEDTLS_SSL_PRESET_DEFAULT) != 0)
                return kErrorSecureConnectionFailed;
            // Major 3, minor 3 is the protocol's own number for TLS 1.2, the oldest version
            // accepted.
            mbedtls_ssl_conf_min_version(&m_Config, MBEDTLS_SSL_MAJOR_VERSION_3, MBEDTLS_SSL_MINOR_VERSION_3);
            // Verified here, decided by the challenge: the handshake completes
            // and the flags say what failed.
            mbedtls_ssl_conf_authmode(&m_Config, MBEDTLS_SSL_VERIFY_OPTIONAL);
            mbedtls_ssl_conf_ca_chain(&m_Config, &m_Anchors, nullptr);
            mbedtls_ssl_conf_rng(&m_Config, mbedtls_ctr_drbg_random, &m_Drbg);
            if (mbedtls_ssl_setup(&m_Ssl, &m_Config) != 0)
                return kErrorSecureConnectionFailed;
            // The name the certificate must carry; also sent as SNI.
            if (mbedtls_ssl_set_hostname(&m_Ssl, host.c_str()) != 0)
                return kErrorSecureConnectionFailed;
            // mbedTLS does its I/O through RawSend and RawRecv, so handshake and records get the
            // same cancel and time-out handling as plain HTTP.
            mbedtls_ssl_set_bio(&m_Ssl, this, &Connection::TlsSend, &Connection::TlsRecv, nullptr);
            m_Tls = true;
            for (;;)
            {
                const int rc = mbedtls_ssl_handshake(&m_Ssl);
                if (rc == 0)
                    break;
                if (rc == MBEDTLS_ERR_SSL_WANT_READ || rc == MBEDTLS_ERR_SSL_WANT_WRITE)
                    continue;
                // Keeps the destructor from sending a close notification for a session that was
                // not established.
                m_Tls = false;
                return m_Failure != 0 ? m_Failure : kErrorSecureConnectionFailed;
            }
            // The certificates are copied because mbedTLS frees its own with the connection, while
            // the shared trust may live on with the delegate.
            std::vector<std::vector<uint8_t>> chain;
            for (const mbedtls_x509_crt* c = mbedtls_ssl_get_peer_cert(&m_Ssl); c != nullptr && c->raw.len > 0; c = c->next)
                chain.emplace_back(c->raw.p, c->raw.p + c->raw.len);
            trust = std::make_shared<ServerTrust>(host, mbedtls_ssl_get_verify_result(&m_Ssl), std::move(chain));
            return 0;
        }

        // Loops because one send may take just part of the data. Returns 0 once the whole is
        // handed over, or a URL error, which does not tell how much had gone out.
        long WriteAll(const char* data, size_t size)
        {
            while (size > 0)
            {
                long n;
                if (m_Tls)
                {
                    const int rc = mbedtls_ssl_write(&m_Ssl, reinterpret_cast<const unsigned char*>(data), size);
                    if (rc == MBEDTLS_ERR_SSL_WANT_READ || rc == MBEDTLS_ERR_SSL_WANT_WRITE)
                        continue;
                    n = rc;
                }
                else
                    n = RawSend(data, size);
                if (n <= 0)
                    return m_Failure != 0 ? m_Failure : kErrorNetworkConnectionLost;
                data += n;
                size -= size_t(n);
            }
            return 0;
        }

        // Bytes read, 0 at the end of the stream, or a (negative) URL error.
        long Read(char* data, size_t size)
        {
            if (!m_Tls)
            {
                const long n = RawRecv(data, size);
                return n >= 0 ? n : (m_Failure != 0 ? m_Failure : kErrorNetworkConnectionLost);
            }
            for (;;)
            {
                const int rc = mbedtls_ssl_read(&m_Ssl, reinterpret_cast<unsigned char*>(data), size);
                if (rc >= 0)
                    return rc;
                if (rc == MBEDTLS_ERR_SSL_WANT_READ || rc == MBEDTLS_ERR_SSL_WANT_WRITE)
                    continue;
                // The peer's close notification is the orderly end of a TLS stream, so it counts
                // as 0, like the close of a plain socket.
                if (rc == MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY)
                    return 0;
                return m_Failure != 0 ? m_Failure : kErrorNetworkConnectionLost;
            }
        }

        long Failure() const { return m_Failure; }

    private:
        // 0 when the socket is ready, else cancelled or timed out.
        long Wait(int fd, short events)
        {
            for (;;)
            {
                // Tested before poll, so a cancel made between two waits is seen even if there is
                // no eventfd; poll ignores a negative descriptor.
                if (m_State.load() == URLSessionDataTask::kCanceling)
                    return m_Failure = kErrorCancelled;
                pollfd fds[2] = {{fd, events, 0}, {m_WakeFd, POLLIN, 0}};
                const int rc = ::poll(fds, 2, m_TimeoutMs);
                if (rc < 0 && errno == EINTR)
                    continue;
                // The time starts afresh with each wait, so it limits silence, not the length of
                // the whole transfer.
                if (rc == 0)
                    return m_Failure = kErrorTimedOut;
                if (rc < 0)
                    return m_Failure = kErrorNetworkConnectionLost;
                // A cancel wins over a ready socket. Nothing here reads the eventfd, so once
                // signalled it stays readable and ends later waits too.
                if (fds[1].revents != 0 || m_State.load() == URLSessionDataTask::kCanceling)
                    return m_Failure = kErrorCancelled;
                return 0;
            }
        }

        // Tries the call first and waits if the socket would block. Returns the count sent,
        // perhaps less than size, or -1; if Wait was the cause, m_Failure has the reason.
        long RawSend(const char* data, size_t size)
        {
            for (;;)
            {
                // With MSG_NOSIGNAL a write to a closed peer gives an error; otherwise SIGPIPE
                // would by default end the process.
                const ssize_t n = ::send(m_Fd, data, size, MSG_NOSIGNAL);
                if (n >= 0)
                    return long(n);
                if (errno == EINTR)
                    continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    return -1;
                if (Wait(m_Fd, POLLOUT) != 0)
                    return -1;
            }
        }

        // Same scheme as RawSend. For a nonzero size, 0 means that the peer has finished sending.
        long RawRecv(char* data, size_t size)
        {
            for (;;)
            {
                const ssize_t n = ::recv(m_Fd, data, size, 0);
                if (n >= 0)
                    return long(n);
                if (errno == EINTR)
                    continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    return -1;
                if (Wait(m_Fd, POLLIN) != 0)
                    return -1;
            }
        }

        // Callback for mbedTLS, with the connection passed as self. RawSend has done the waiting
        // already, so the result is a count or a hard failure, not a request to try again.
        static int TlsSend(void* self, const unsigned char* data, size_t size)
        {
            const long n = static_cast<Connection*>(self)->RawSend(reinterpret_cast<const char*>(data), size);
            return n >= 0 ? int(n) : MBEDTLS_ERR_NET_SEND_FAILED;
        }
        static int TlsRecv(void* self, unsigned char* data, size_t size)
        {
            const long n = static_cast<Connection*>(self)->RawRecv(reinterpret_cast<char*>(data), size);
            return n >= 0 ? int(n) : MBEDTLS_ERR_NET_RECV_FAILED;
        }

        int m_Fd = -1;
        int m_WakeFd;
        int m_TimeoutMs;
        const std::atomic<URLSessionDataTask::State>& m_State;
        // The URL error of the last Wait that failed, or 0. mbedTLS calls return codes of their
        // own, so this is how a cancel or time-out inside a callback reaches the caller of
        // StartTls, WriteAll or Read.
        long m_Failure = 0;
        bool m_Tls = false;
        // The session refers to the config, and the config to the anchors and the generator, so
        // these must live as long as m_Ssl is in use.
        mbedtls_ssl_context m_Ssl;
        mbedtls_ssl_config m_Config;
        mbedtls_x509_crt m_Anchors;
        mbedtls_ctr_drbg_context m_Drbg;
        mbedtls_entropy_context m_Entropy;
    };

    // Codes such as 300 and 304 are not listed and reach the delegate as ordinary responses.
    bool IsRedirect(int code) { return code == 301 || code == 302 || code == 303 || code == 307 || code == 308; }
    // Counted per task: 16 redirects are followed, the 17th ends the task.
    constexpr int kMaxRedirects = 16;
    constexpr size_t kReadChunk = 16 * 1024;
} // namespace

// ---- tasks ----

URLSessionDataTask::URLSessionDataTask(std::shared_ptr<URLSession> session, URLRequest request, uint64_t identifier)
    : m_Session(std::move(session)), m_Request(std::move(request)), m_Identifier(identifier)
{
    // Belongs to the task and not to a connection, so one signal serves whichever redirect hop is
    // under way.
    m_WakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

URLSessionDataTask::~URLSessionDataTask()
{
    if (m_WakeFd >= 0)
        ::close(m_WakeFd);
}

// Only the step from kSuspended to kRunning queues Run, so a second Resume, or one after Cancel,
// does nothing. The captured reference keeps the task alive until Run returns, even if the caller
// lets go of it.
void URLSessionDataTask::Resume()
{
    State expected = kSuspended;
    if (!m_State.compare_exchange_strong(expected, kRunning))
        return;
    std::shared_ptr<URLSessionDataTask> self = shared_from_this();
    m_Session->DelegateQueue().AddOperation([self] { self->Run(); });
}

// Does not wait for the end; the delegate hears of it from the queue. The state is set before the
// wakes below, so a wait they end finds kCanceling and reports a cancel, not a lost connection.
void URLSessionDataTask::Cancel()
{
    State s = m_State.load();
    while (s == kRunning || s == kSuspended)
    {
        // If the state changed meanwhile, s is reloaded and the loop decides again, so a Resume at
        // the same moment is not lost or run twice.
        if (m_State.compare_exchange_weak(s, kCanceling))
        {
            const uint64_t one = 1;
            if (m_WakeFd >= 0)
                (void)!::write(m_WakeFd, &one, sizeof(one));
            // Run may be blocked reading the body from its producer, where the eventfd has no
            // effect.
            if (m_Request.bodyStream)
                m_Request.bodyStream->CloseRead();
            if (s == kSuspended)
            {
                // Never started: complete it on the queue like any other.
                std::shared_ptr<URLSessionDataTask> self = shared_from_this();
                m_Session->DelegateQueue().AddOperation([self] { self->Run(); });
            }
            return;
        }
    }
}

// One pass of the loop is one request on its own connection; a followed redirect swaps the request
// and goes round again. Failures set error and break, so the ways out meet below the loop, where
// completion is reported once.
void URLSessionDataTask::Run()
{
    URLSession& session = *m_Session;
    URLSessionDelegate& delegate = session.Delegate();
    long error = 0;
    std::shared_ptr<URLRequest> request = std::make_shared<URLRequest>(m_Request);
    int redirects = 0;
    bool done = false;
    while (!done && error == 0)
    {
        // Catches a task cancelled before it started, before a socket is opened.
        if (m_State.load() == kCanceling)
        {
            error = kErrorCancelled;
            break;
        }
        ParsedURL url;
        // The method goes into the request line as it stands, so it is checked before anything is
        // sent.
        if (!ParseURL(request->url, url) || !IsValidMethod(request->method))
        {
            error = kErrorBadURL;
            break;
        }
        if (url.scheme != "http" && url.scheme != "https")
        {
            error = kErrorUnsupportedURL;
            break;
        }
        // A time-out of zero or less means 60 seconds. Leaving the pass by break or continue
        // closes the connection.
        Connection connection(m_WakeFd, request->timeoutInterval > 0 ? request->timeoutInterval : 60.0, m_State);
        if ((error = connection.Connect(url.host, url.port)) != 0)
            break;
        if (url.scheme == "https")
        {
            std::shared_ptr<ServerTrust> trust;
            if ((error = connection.StartTls(url.host, trust)) != 0)
                break;
            AuthenticationChallenge challenge{kAuthenticationMethodServerTrust, url.host, url.port, trust};
            // The challenge follows each successful handshake, whether the certificate is good or
            // not, and comes before any of the request is written.
            const ChallengeDisposition answer = delegate.DidReceiveChallenge(session, *this, challenge);
            ServerTrust::Result result = ServerTrust::kOtherError;
            trust->Evaluate(result);
            const bool trusted = result == ServerTrust::kProceed || result == ServerTrust::kUnspecified;
            // A cancel answer wins over a good chain, kUseCredential goes on even with a bad one,
            // and other answers follow the evaluation.
            if (answer == ChallengeDisposition::kCancelAuthenticationChallenge)
            {
                error = kErrorCancelled;
                break;
            }
            if (answer != ChallengeDisposition::kUseCredential && !trusted)
            {
                error = kErrorServerCertificateUntrusted;
                break;
            }
        }

        // The request head; a body stream goes chunked, a body by length.
        std::string head = request->method;
        head += ' ';
        head += url.Target();
        head += " HTTP/1.1\r\nHost: ";
        head += url.HostHeader();
        head += "\r\n";
        bool haveCookieField = false;
        for (const auto& field : request->headers)
        {
            // A field that could end the head early is never written.
            if (!IsValidHeaderName(field.first) || !IsValidHeaderValue(field.second))
                continue;
            // Run writes these fields itself where they are needed; a caller's copy could
            // contradict the real host or framing.
            if (EqualsIgnoreCase(field.first, "Host") || EqualsIgnoreCase(field.first, "Connection") ||
                EqualsIgnoreCase(field.first, "Content-Length") || EqualsIgnoreCase(field.first, "Transfer-Encoding"))
                continue;
            haveCookieField = haveCookieField || EqualsIgnoreCase(field.first, "Cookie");
            head += field.first;
            head += ": ";
            head += field.second;
            head += "\r\n";
        }
        // A caller's own Cookie field replaces the stored cookies instead of joining them. Stored
        // ones share one field, in the form a=1; b=2.
        if (request->shouldHandleCookies && !haveCookieField)
        {
            std::string cookies;
            for (const Cookie& c : HTTPCookieStorage::Shared().CookiesForURL(url.ToString()))
            {
                if (!cookies.empty())
                    cookies += "; ";
                cookies += c.name;
                cookies += '=';
                cookies += c.value;
            }
            if (!cookies.empty())
            {
                head += "Cookie: ";
                head += cookies;
                head += "\r\n";
            }
        }
        // A stream wins over body when both are set. POST and PUT state a length even when empty,
        // giving Content-Length: 0; a GET without body states none.
        if (request->bodyStream)
            head += "Transfer-Encoding: chunked\r\n";
        else if (!request->body.empty() || request->method == "POST" || request->method == "PUT")
        {
            head += "Content-Length: ";
            head += std::to_string(request->body.size());
            head += "\r\n";
        }
        // The connection is not reused, so the server is asked to close it after the answer.
        head += "Connection: close\r\n\r\n";
        if ((error = connection.WriteAll(head.data(), head.size())) != 0)
            break;
        if (request->bodyStream)
        {
            char buffer[4096];
            for (;;)
            {
                const long n = request->bodyStream->Read(buffer, sizeof(buffer));
                if (n < 0)
                {
                    error = m_State.load() == kCanceling ? kErrorCancelled : kErrorNetworkConnectionLost;
                    break;
                }
                char size[32];
                const int len = std::snprintf(size, sizeof(size), "%lx\r\n", static_cast<unsigned long>(n));
                if ((error = connection.WriteAll(size, size_t(len))) != 0)
                    break;
                if (n == 0)
                {
                    error = connection.WriteAll("\r\n", 2);
                    break;
                }
                if ((error = connection.WriteAll(buffer, size_t(n))) != 0 || (error = connection.WriteAll("\r\n", 2)) != 0)
                    break;
            }
            if (error != 0)
                break;
        }
        else if (!request->body.empty() && (error = connection.WriteAll(request->body.data(), request->body.size())) != 0)
            break;

        // The response head (interim 1xx heads are skipped).
        std::string bytes;
        HttpResponseHead parsed;
        for (;;)
        {
            // Looks before reading, as the final head may already lie in bytes behind an interim
            // one, and a read would then wait for data that is not due. Here 0 means incomplete
            // and SIZE_MAX unacceptable.
            size_t end = FindHeadEnd(bytes);
            while (end == 0)
            {
                char buffer[kReadChunk];
                const long n = connection.Read(buffer, sizeof(buffer));
                if (n < 0)
                {
                    error = n;
                    break;
                }
                if (n == 0)
                {
                    // A close with nothing buffered counts as a lost connection, a close inside a
                    // head as a bad response.
                    error = bytes.empty() ? kErrorNetworkConnectionLost : kErrorBadServerResponse;
                    break;
                }
                bytes.append(buffer, size_t(n));
                end = FindHeadEnd(bytes);
            }
            if (error != 0)
                break;
            if (end == SIZE_MAX || !ParseResponseHead(std::string_view(bytes).substr(0, end), parsed))
            {
                error = kErrorBadServerResponse;
                break;
            }
            bytes.erase(0, end);
            // 101 is final although it is below 200: the protocol changes after it and no further
            // HTTP head is due.
            if (parsed.statusCode >= 200 || parsed.statusCode == 101)
                break;
        }
        if (error != 0)
            break;
        BodyFraming framing;
        // The method matters because an answer to HEAD may state a length yet carries no body.
        if (!ResponseFraming(parsed, request->method == "HEAD", framing))
        {
            error = kErrorBadServerResponse;
            break;
        }
        // Stored before the redirect is handled, so a cookie set by a 302 can go with the next
        // request.
        if (request->shouldHandleCookies)
            for (const auto& field : parsed.fields)
            {
                Cookie cookie;
                if (EqualsIgnoreCase(field.first, "Set-Cookie") && ParseSetCookie(field.second, url, cookie))
                    HTTPCookieStorage::Shared().SetCookie(cookie);
            }

        URLResponse response;
        response.url = url.ToString();
        response.statusCode = parsed.statusCode;
        response.allHeaderFields = parsed.Combined();
        response.expectedContentLength =
            framing.kind == BodyFraming::kContentLength ? int64_t(framing.length) : (framing.kind == BodyFraming::kNone ? 0 : -1);

        if (IsRedirect(parsed.statusCode))
        {
            const std::string* location = parsed.Find("Location");
            ParsedURL next;
            // Location may be relative and is resolved against the current URL. Without a usable
            // one the response is delivered like any other.
            if (location != nullptr && ResolveURL(url, *location, next))
            {
                auto follow = std::make_shared<URLRequest>(*request);
                follow->url = next.ToString();
                // 303, and 301/302 after a POST, turn into a GET without body.
                if (parsed.statusCode == 303 || ((parsed.statusCode == 301 || parsed.statusCode == 302) && request->method == "POST"))
                {
                    follow->method = "GET";
                    follow->body.clear();
                    follow->bodyStream = nullptr;
                }
                // The delegate hears of a followed redirect here and not through
                // DidReceiveResponse. Null means do not follow: control falls through, and the
                // redirect response itself is delivered.
                std::shared_ptr<URLRequest> chosen = delegate.WillPerformHTTPRedirection(session, *this, response, follow);
                if (m_State.load() == kCanceling)
                {
                    error = kErrorCancelled;
                    break;
                }
                if (chosen)
                {
                    if (++redirects > kMaxRedirects)
                    {
                        error = kErrorHTTPTooManyRedirects;
                        break;
                    }
                    if (chosen->bodyStream && chosen->bodyStream == request->bodyStream)
                        chosen->bodyStream = nullptr;  // a stream cannot be sent twice
                    request = std::move(chosen);
                    // Destroys the connection, so the redirect's own body is dropped unread.
                    continue;
                }
            }
        }

        m_Expected.store(response.expectedContentLength);
        if (delegate.DidReceiveResponse(session, *this, response) == ResponseDisposition::kCancel)
        {
            error = kErrorCancelled;
            break;
        }
        if (m_State.load() == kCanceling)
        {
            error = kErrorCancelled;
            break;
        }
        // The path to DidReceiveData for all framings. Empty pieces are dropped, and m_Received
        // grows before the delegate is called.
        auto deliver = [&](const char* data, size_t size) {
            if (size == 0)
                return;
            m_Received.fetch_add(int64_t(size));
            delegate.DidReceiveData(session, *this, data, size);
        };
        uint64_t remaining = framing.length;
        ChunkedDecoder chunked;
        // A response without a body must not enter the read loop, where it would wait for data
        // that is not due.
        bool ended = framing.kind == BodyFraming::kNone || (framing.kind == BodyFraming::kContentLength && remaining == 0);
        auto consume = [&](const char* data, size_t size) {
            switch (framing.kind)
            {
            case BodyFraming::kNone:
                break;
            case BodyFraming::kContentLength:
            {
                // Bytes beyond the stated length are ignored: with 5 remaining and 8 received, 5
                // are delivered and the body has ended.
                const size_t take = size_t(std::min<uint64_t>(remaining, size));
                deliver(data, take);
                remaining -= take;
                ended = remaining == 0;
                break;
            }
            case BodyFraming::kChunked:
            {
                size_t used = 0;
                // The decoder lives outside this lambda because a chunk can be split over several
                // reads.
                const ChunkedDecoder::Status s = chunked.Feed(data, size, deliver, used);
                if (s == ChunkedDecoder::kError)
                    error = kErrorCannotParseResponse;
                ended = s == ChunkedDecoder::kDone;
                break;
            }
            case BodyFraming::kUntilClose:
                deliver(data, size);
                break;
            }
        };
        // The read that completed the head may have brought part of the body; it must go first to
        // keep the order.
        if (!bytes.empty())
            consume(bytes.data(), bytes.size());
        while (!ended && error == 0)
        {
            if (m_State.load() == kCanceling)
            {
                error = kErrorCancelled;
                break;
            }
            char buffer[kReadChunk];
            const long n = connection.Read(buffer, sizeof(buffer));
            if (n < 0)
                error = n;
            else if (n == 0)
            {
                // A close is the normal end for kUntilClose. With a length or chunks outstanding
                // it means the body was cut short, though the part that came has been delivered.
                if (framing.kind != BodyFraming::kUntilClose)
                    error = kErrorNetworkConnectionLost;
                ended = true;
            }
            else
                consume(buffer, size_t(n));
        }
        done = true;
    }
    // A cancel after the last check, for instance from inside DidReceiveData, still ends as
    // kErrorCancelled.
    if (error == 0 && m_State.load() == kCanceling)
        error = kErrorCancelled;
    // Changes before the callback, so a caller woken by it already sees kCompleted, and a Cancel
    // from then on does nothing.
    m_State.store(kCompleted);
    delegate.DidCompleteWithError(session, *this, error);
    // Comes last, as it drops the session's hold on the task; the queued operation's own reference
    // keeps the task alive until Run returns.
    session.Forget(this);
}

// ---- session ----

URLSession::URLSession(std::shared_ptr<URLSessionDelegate> delegate, std::shared_ptr<OperationQueue> queue)
    : m_Delegate(std::move(delegate)), m_Queue(std::move(queue))
{
}

URLSession::~URLSession() = default;

// A missing delegate or queue is replaced by a default one. The session must be owned by a
// shared_ptr, since DataTaskWithRequest and GetAllTasks use shared_from_this.
std::shared_ptr<URLSession> URLSession::Create(std::shared_ptr<URLSessionDelegate> delegate,
                                               std::shared_ptr<OperationQueue> delegateQueue)
{
    if (!delegate)
        delegate = std::make_shared<URLSessionDelegate>();
    if (!delegateQueue)
        delegateQueue = std::make_shared<OperationQueue>("urlloading.session");
    return std::shared_ptr<URLSession>(new URLSession(std::move(delegate), std::move(delegateQueue)));
}

// Nothing is sent until Resume. The task works on a copy of the request, but a body stream is
// shared with the caller. Identifiers start at 1 and are not repeated between sessions.
std::shared_ptr<URLSessionDataTask> URLSession::DataTaskWithRequest(const URLRequest& request)
{
    static std::atomic<uint64_t> nextIdentifier{1};
    std::shared_ptr<URLSessionDataTask> task(new URLSessionDataTask(shared_from_this(), request, nextIdentifier.fetch_add(1)));
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Tasks.push_back(task);
    return task;
}

// Answers from the queue, so the list shows the tasks at that later moment, without the completed
// ones. The captured reference keeps the session alive until then.
void URLSession::GetAllTasks(std::function<void(std::vector<std::shared_ptr<URLSessionDataTask>>)> completion)
{
    std::shared_ptr<URLSession> self = shared_from_this();
    m_Queue->AddOperation([self, completion = std::move(completion)] {
        std::vector<std::shared_ptr<URLSessionDataTask>> tasks;
        {
            std::lock_guard<std::mutex> lock(self->m_Lock);
            for (const auto& t : self->m_Tasks)
                if (t->GetState() != URLSessionDataTask::kCompleted)
                    tasks.push_back(t);
        }
        // Runs after the lock is released, so the completion can create tasks without deadlock.
        completion(std::move(tasks));
    });
}

void URLSession::Forget(const URLSessionDataTask* task)
{
    // The task's last reference may be this list's: drop it outside the lock.
    std::shared_ptr<URLSessionDataTask> dropped;
    // Declared after dropped and so destroyed before it, which unlocks first. A task that is not
    // in the list is ignored.
    std::lock_guard<std::mutex> lock(m_Lock);
    for (auto it = m_Tasks.begin(); it != m_Tasks.end(); ++it)
        if (it->get() == task)
        {
            dropped = std::move(*it);
            m_Tasks.erase(it);
            break;
        }
}
} // namespace urlloading
