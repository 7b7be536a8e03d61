/*
 * Accepts one client at a time on a background thread, does the TLS handshake when a certificate
 * was given, reads a single request, stores a copy, calls the handler and closes the connection. A
 * client therefore has to connect again for its next request. The handler answers through a
 * Connection, which writes over TLS or the bare socket alike. One mutex guards the recorded
 * requests and the two flags behind Hold. Destruction must release a held handler and shut the
 * listening socket down before it joins the thread, and free the TLS state last.
 */
#pragma once
// For tests of the URL loading and the transports over it: an HTTP/1.1
// server on 127.0.0.1 (a port of the system's choosing), plain or TLS with
// the test certificates, that serves one connection at a time on its own
// thread. Each request (head and body, chunked or by length) is recorded,
// then handed to the test's handler, which writes the raw response.
//
// A handler that must stall (a cancel test) waits on Hold(), which Release()
// or the server's destruction ends; socket reads give up after 5 seconds, so
// a stuck client never keeps the server's thread.
//
// Threads: the handler runs on the server's thread; Requests() and the
// other members may be called from any thread.
#include "Platform/URLLoading/HttpMessage.h"

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/net_sockets.h>
#include <mbedtls/pk.h>
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace urlloadingtest
{
struct ServerRequest
{
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> fields;
    std::string body;
    bool chunked = false;

    // A missing field and one with an empty value both give an empty string; look in `fields` to
    // tell them apart.
    std::string Field(const std::string& name) const
    {
        for (const auto& f : fields)
            if (urlloading::EqualsIgnoreCase(f.first, name))
                return f.second;
        return {};
    }
};

class LoopbackServer
{
public:
    // The socket and TLS context behind it belong to the current pass of Serve's loop, so a
    // handler must not keep a reference after it returns.
    class Connection
    {
    public:
        // Loops because either transport may take part of the data per call. On false, some of the
        // bytes may already have gone out.
        bool Write(const std::string& bytes)
        {
            size_t done = 0;
            while (done < bytes.size())
            {
                // Without MSG_NOSIGNAL, a client that hung up early would raise SIGPIPE and end
                // the test process.
                int n = m_Ssl != nullptr ? mbedtls_ssl_write(m_Ssl, reinterpret_cast<const unsigned char*>(bytes.data() + done), bytes.size() - done)
                                         : int(::send(m_Fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL));
                if (n <= 0)
                    return false;
                done += size_t(n);
            }
            return true;
        }
        LoopbackServer& Server() { return *m_Server; }

    private:
        friend class LoopbackServer;
        LoopbackServer* m_Server = nullptr;
        int m_Fd = -1;
        // Null for plain HTTP; Write and ReadSome choose their transport by it.
        mbedtls_ssl_context* m_Ssl = nullptr;
    };
    using Handler = std::function<void(Connection&, const ServerRequest&)>;

    // certPEM/keyPEM empty: plain HTTP.
    explicit LoopbackServer(Handler handler, const std::string& certPEM = {}, const std::string& keyPEM = {})
        : m_Handler(std::move(handler))
    {
        m_Listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(m_Listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        // Zeroed, so the port is 0 and bind picks a free one; getsockname below reads back which.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_Listen, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(m_Listen, 16);
        socklen_t len = sizeof(address);
        ::getsockname(m_Listen, reinterpret_cast<sockaddr*>(&address), &len);
        m_Port = ntohs(address.sin_port);
        m_Tls = !certPEM.empty();
        if (m_Tls)
        {
            mbedtls_x509_crt_init(&m_Cert);
            mbedtls_pk_init(&m_Key);
            mbedtls_entropy_init(&m_Entropy);
            mbedtls_ctr_drbg_init(&m_Drbg);
            mbedtls_ssl_config_init(&m_Config);
            // The generator keeps a pointer to m_Entropy, and the config below keeps pointers to
            // m_Drbg, m_Cert and m_Key, so they must live as long as connections are served.
            mbedtls_ctr_drbg_seed(&m_Drbg, mbedtls_entropy_func, &m_Entropy, nullptr, 0);
            // PEM text has to be passed with its terminating NUL counted in the length, hence
            // size() + 1 here and for the key.
            mbedtls_x509_crt_parse(&m_Cert, reinterpret_cast<const unsigned char*>(certPEM.c_str()), certPEM.size() + 1);
            mbedtls_pk_parse_key(&m_Key, reinterpret_cast<const unsigned char*>(keyPEM.c_str()), keyPEM.size() + 1, nullptr, 0);
            mbedtls_ssl_config_defaults(&m_Config, MBEDTLS_SSL_IS_SERVER, MBEDTLS_SSL_TRANSPORT_STREAM, MBEDTLS_SSL_PRESET_DEFAULT);
            mbedtls_ssl_conf_rng(&m_Config, mbedtls_ctr_drbg_random, &m_Drbg);
            mbedtls_ssl_conf_own_cert(&m_Config, &m_Cert, &m_Key);
        }
        // Started last, so the thread sees the port and TLS setup finished. A client may connect
        // before the thread runs: the socket is already listening and queues it.
        m_Thread = std::thread([this] { Serve(); });
    }

    ~LoopbackServer()
    {
        // Set before the wake-ups below, so a thread coming back from a handler leaves the loop
        // instead of accepting another client.
        m_Stopping = true;
        Release();
        ::shutdown(m_Listen, SHUT_RDWR);
        // The shutdown above makes a blocked accept4 fail, which ends Serve. The descriptor is
        // closed after the join, so its number cannot be reused while the thread may still pass it
        // to accept4.
        m_Thread.join();
        ::close(m_Listen);
        if (m_Tls)
        {
            // The config goes first because it points at the others.
            mbedtls_ssl_config_free(&m_Config);
            mbedtls_ctr_drbg_free(&m_Drbg);
            mbedtls_entropy_free(&m_Entropy);
            mbedtls_pk_free(&m_Key);
            mbedtls_x509_crt_free(&m_Cert);
        }
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int Port() const { return m_Port; }
    // "scheme://host:port" + path.
    std::string URL(const std::string& path, const char* host = "127.0.0.1") const
    {
        return std::string(m_Tls ? "https://" : "http://") + host + ":" + std::to_string(m_Port) + path;
    }

    std::vector<ServerRequest> Requests() const
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Requests;
    }
    int Handshakes() const { return m_Handshakes.load(); }
    int FailedHandshakes() const { return m_FailedHandshakes.load(); }

    // Blocks the handler until Release (or 10 s, or the server's end).
    void Hold()
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        m_Holding = true;
        // Wakes WaitUntilHolding. The wait below gives up the lock while it sleeps, which lets
        // Release in.
        m_Changed.notify_all();
        m_Changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_Released; });
        m_Holding = false;
    }
    // Waits (up to 10 s) until a handler is inside Hold.
    bool WaitUntilHolding()
    {
        // Call this before Release. Afterwards Hold passes straight through without giving up the
        // lock, so m_Holding is not seen as true and this times out with false.
        std::unique_lock<std::mutex> lock(m_Lock);
        return m_Changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_Holding; });
    }
    // Lasting: m_Released is not reset, so a later Hold on this server returns at once.
    void Release()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Released = true;
        m_Changed.notify_all();
    }

private:
    void Serve()
    {
        while (!m_Stopping)
        {
            const int fd = ::accept4(m_Listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            // The limit is for one receive or send, not the whole request: a client sending a byte
            // every 4 seconds is not cut off.
            timeval timeout{5, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
            Connection connection;
            connection.m_Server = this;
            connection.m_Fd = fd;
            mbedtls_ssl_context ssl;
            mbedtls_net_context net;
            net.fd = fd;
            if (m_Tls)
            {
                mbedtls_ssl_init(&ssl);
                mbedtls_ssl_setup(&ssl, &m_Config);
                mbedtls_ssl_set_bio(&ssl, &net, mbedtls_net_send, mbedtls_net_recv, nullptr);
                int rc;
                while ((rc = mbedtls_ssl_handshake(&ssl)) == MBEDTLS_ERR_SSL_WANT_READ || rc == MBEDTLS_ERR_SSL_WANT_WRITE)
                {
                }
                if (rc != 0)
                {
                    // A client that turns the certificate down is counted and dropped, and the
                    // loop goes on, so a test can connect again to the same server.
                    ++m_FailedHandshakes;
                    mbedtls_ssl_free(&ssl);
                    ::close(fd);
                    continue;
                }
                ++m_Handshakes;
                connection.m_Ssl = &ssl;
            }
            ServerRequest request;
            if (ReadRequest(connection, request))
            {
                {
                    // Recorded before the handler runs, so a client that has its answer, or a test
                    // that saw Hold begin, finds the request in Requests(). The lock is dropped
                    // before the handler call because Hold takes the same mutex.
                    std::lock_guard<std::mutex> lock(m_Lock);
                    m_Requests.push_back(request);
                }
                m_Handler(connection, request);
            }
            if (m_Tls)
            {
                // The close alert marks a deliberate end of the stream; without it a body that
                // runs until close looks the same as one cut short.
                mbedtls_ssl_close_notify(&ssl);
                mbedtls_ssl_free(&ssl);
            }
            ::shutdown(fd, SHUT_RDWR);
            ::close(fd);
        }
    }

    static int ReadSome(Connection& c, char* buffer, size_t size)
    {
        if (c.m_Ssl != nullptr)
        {
            for (;;)
            {
                const int rc = mbedtls_ssl_read(c.m_Ssl, reinterpret_cast<unsigned char*>(buffer), size);
                if (rc == MBEDTLS_ERR_SSL_WANT_READ || rc == MBEDTLS_ERR_SSL_WANT_WRITE)
                    continue;
                return rc;
            }
        }
        return int(::recv(c.m_Fd, buffer, size, 0));
    }

    // False, when the client stops or stalls early or the chunking is bad, means the request is
    // neither recorded nor handled.
    static bool ReadRequest(Connection& c, ServerRequest& out)
    {
        std::string bytes;
        size_t end = 0;
        char buffer[4096];
        while ((end = bytes.find("\r\n\r\n")) == std::string::npos)
        {
            const int n = ReadSome(c, buffer, sizeof(buffer));
            if (n <= 0)
                return false;
            bytes.append(buffer, size_t(n));
        }
        std::string head = bytes.substr(0, end);
        // The 4 is the blank line's CRLFCRLF; what stays is body already received. For "POST /u
        // HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", end is 35 and erasing 39 bytes leaves "abc".
        bytes.erase(0, end + 4);
        size_t lineEnd = head.find("\r\n");
        const std::string requestLine = head.substr(0, lineEnd);
        const size_t s1 = requestLine.find(' '), s2 = requestLine.rfind(' ');
        out.method = requestLine.substr(0, s1);
        // In "POST /u HTTP/1.1" the spaces are at 4 and 7, so the target is the 2 characters from
        // 5: "/u".
        out.target = requestLine.substr(s1 + 1, s2 - s1 - 1);
        while (lineEnd != std::string::npos)
        {
            // lineEnd is the end of the previous line, so the next starts 2 further on. The head
            // was cut before its last CRLF, so the last field finds no line end and takes the
            // rest.
            const size_t start = lineEnd + 2;
            lineEnd = head.find("\r\n", start);
            const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
            const size_t colon = line.find(':');
            if (colon != std::string::npos)
                out.fields.emplace_back(line.substr(0, colon), line.substr(line.find_first_not_of(' ', colon + 1)));
        }
        if (urlloading::EqualsIgnoreCase(out.Field("Transfer-Encoding"), "chunked"))
        {
            out.chunked = true;
            urlloading::ChunkedDecoder decoder;
            urlloading::ChunkedDecoder::Status status = urlloading::ChunkedDecoder::kNeedMore;
            auto sink = [&](const char* d, size_t n) { out.body.append(d, n); };
            size_t used = 0;
            // The read that completed the head may hold some or all of the body, so the leftovers
            // are decoded before the socket is read again.
            status = decoder.Feed(bytes.data(), bytes.size(), sink, used);
            while (status == urlloading::ChunkedDecoder::kNeedMore)
            {
                const int n = ReadSome(c, buffer, sizeof(buffer));
                if (n <= 0)
                    return false;
                status = decoder.Feed(buffer, size_t(n), sink, used);
            }
            return status == urlloading::ChunkedDecoder::kDone;
        }
        const std::string lengthText = out.Field("Content-Length");
        const size_t length = lengthText.empty() ? 0 : size_t(std::stoull(lengthText));
        while (bytes.size() < length)
        {
            const int n = ReadSome(c, buffer, sizeof(buffer));
            if (n <= 0)
                return false;
            bytes.append(buffer, size_t(n));
        }
        // Cuts off whatever came after the stated length. Without a Content-Length the length is 0
        // and the body empty.
        out.body = bytes.substr(0, length);
        return true;
    }

    Handler m_Handler;
    int m_Listen = -1;
    int m_Port = 0;
    bool m_Tls = false;
    std::atomic<bool> m_Stopping{false};
    std::thread m_Thread;
    mutable std::mutex m_Lock;
    std::condition_variable m_Changed;
    bool m_Holding = false;
    bool m_Released = false;
    std::vector<ServerRequest> m_Requests;
    std::atomic<int> m_Handshakes{0};
    std::atomic<int> m_FailedHandshakes{0};
    // This and the four TLS members below are initialised and freed just when m_Tls is true.
    mbedtls_x509_crt m_Cert;
    mbedtls_pk_context m_Key;
    mbedtls_entropy_context m_Entropy;
    mbedtls_ctr_drbg_context m_Drbg;
    mbedtls_ssl_config m_Config;
};

// "HTTP/1.1 <status>\r\n<fields>\r\n\r\n<body>" with Content-Length.
inline std::string Response(const std::string& status, const std::string& body,
                            const std::vector<std::string>& fields = {})
{
    // Content-Length is added here, so `fields` should not hold one, and its entries come without
    // line ends. Response("200 OK", "hi", {"A: b"}) gives "HTTP/1.1 200 OK\r\nA:
    // b\r\nContent-Length: 2\r\n\r\nhi".
    std::string out = "HTTP/1.1 " + status + "\r\n";
    for (const std::string& f : fields)
        out += f + "\r\n";
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    out += body;
    return out;
}
} // namespace urlloadingtest
