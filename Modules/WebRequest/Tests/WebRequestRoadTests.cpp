// Requests through the whole road: the core, the transport, the host
// layer's web backend, the URL loading layer and its TLS, to a loopback
// server with the test certificates, and back. The test root is the only
// trust anchor while a test runs (the trust store's own setting); nothing
// weakens verification.
#include "Modules/WebRequest/Public/ZeltoWebRequest.h"
#include "Modules/WebRequest/Tests/WebRequestTestSupport.h"
#include "Platform/URLLoading/Testing/LoopbackServer.h"
#include "Platform/URLLoading/Testing/TestCertificates.h"
#include "Platform/URLLoading/URLSession.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace WebRequestRoadTestsFile
{
using urlloadingtest::LoopbackServer;
using urlloadingtest::Response;
using webrequesttest::WaitPumping;

// Swaps the process-wide trust anchors for as long as the object lives. Tests declare it before
// their server and request, so it is destroyed after them and the anchors stay put while a
// connection may still be verified.
class TrustRootScope
{
public:
    // The initializer list reads the current anchors before the body replaces them. Reversing the
    // two would lose the value the destructor has to put back.
    explicit TrustRootScope(bool testRoot) : m_Previous(urlloading::GetTrustAnchorsPEM())
    {
        urlloading::SetTrustAnchorsPEM(testRoot ? urlloadingtest::kTestRootPEM : "");
    }
    ~TrustRootScope() { urlloading::SetTrustAnchorsPEM(m_Previous); }

private:
    std::string m_Previous;
};

// A certificate handler with a fixed answer that counts how often it is asked. The counter belongs
// to the test and is held by reference, so it must outlive the request that carries the handler.
class Certificates : public CertificateHandler
{
public:
    Certificates(bool accept, std::atomic<int>& calls) : m_Accept(accept), m_Calls(calls) {}
    bool ValidateCertificate(uint64_t) override
    {
        ++m_Calls;
        return m_Accept;
    }

private:
    bool m_Accept;
    std::atomic<int>& m_Calls;
};

// Values copied out of a finished request, so a test can go on checking them after Run has
// released the request and its handlers.
struct Outcome
{
    WebError result = kWebErrorOK;
    int64_t status = 0;
    std::string body;
    // Counts redirect answers too: one redirect followed by a final answer gives 2.
    size_t responses = 0;
    uint64_t expected = 0;
    std::string url;
    // Taken from the last response only, one entry per Set-Cookie field.
    std::vector<std::string> cookies;
};

class WebRequestRoadTest : public ::testing::Test
{
protected:
    // Builds a request that has not begun, so a test can still add headers, an upload or a
    // certificate handler. The caller holds it until Run releases it.
    ZeltoWebRequest* Make(const std::string& url, int32_t method = kHttpVerbGET)
    {
        ZeltoWebRequest* request = ZeltoWebRequest::Create();
        request->SetURL(url);
        request->SetMethod(method);
        request->SetDownloadHandler(ZELTO_NEW(DownloadHandlerBuffer, kMemWebRequest)());
        return request;
    }
    // Begins the request, pumps main thread jobs until it is done or the bound in seconds has
    // passed, copies the results and releases it. The pointer must not be used after this call.
    // Running out of time fails the test, but the values are still collected.
    Outcome Run(ZeltoWebRequest* request, double bound = 20.0)
    {
        request->Begin();
        EXPECT_TRUE(WaitPumping([&] { return request->IsDone(); }, bound));
        Outcome o;
        o.result = request->GetResult();
        o.responses = request->GetResponses().size();
        // A request can end before any response arrives, for example when the server's certificate
        // is refused. Calling back() on the empty list would be undefined, so status then stays 0.
        if (o.responses != 0)
        {
            o.status = request->GetResponses().back().GetStatus().GetStatusCode();
            for (const std::string& c : request->GetResponses().back().GetHeaders().GetAll("Set-Cookie"))
                o.cookies.push_back(c);
        }
        // The cast is unchecked and holds because Make installs a DownloadHandlerBuffer. A test
        // that replaced that handler with another type could not use Run.
        const auto* buffer = static_cast<DownloadHandlerBuffer*>(request->GetDownloadHandler());
        o.body.assign(buffer->GetData().begin(), buffer->GetData().end());
        o.expected = buffer->GetExpectedLength();
        // Read after completion, so after a redirect this is the address finally reached, not the
        // one given to Make.
        o.url = request->GetURL();
        request->Release();
        return o;
    }

    // As a fixture member it exists before the test body and outlives it, which WaitPumping needs
    // because it uses the queue without a null check.
    webrequesttest::BackgroundQueueScope m_Queue;
};

TEST_F(WebRequestRoadTest, AGetReachesTheServerOverTLSAndComesBack)
{
    TrustRootScope trust(true);
    LoopbackServer server([](LoopbackServer::Connection& c, const urlloadingtest::ServerRequest& r) {
        c.Write(Response("200 OK", "hello " + r.target + " " + r.Field("X-Asked"),
                         {"Set-Cookie: a=1; Expires=Wed, 21 Oct 2037 07:28:00 GMT", "Set-Cookie: b=2"}));
    }, urlloadingtest::kLocalhostCertPEM, urlloadingtest::kServerKeyPEM);
    ZeltoWebRequest* request = Make(server.URL("/path?q=1", "localhost"));
    request->SetRequestHeader("X-Asked", "yes");
    const Outcome o = Run(request);
    EXPECT_EQ(o.result, kWebErrorOK);
    EXPECT_EQ(o.status, 200);
    EXPECT_EQ(o.body, "hello /path?q=1 yes");
    // The announced length matches what arrived: "hello /path?q=1 yes" is 19 bytes.
    EXPECT_EQ(o.expected, o.body.size());
    // Fatal on a mismatch, because the next line indexes the list. The first cookie's date
    // contains a comma, so joining or splitting the fields at commas would show up here.
    ASSERT_EQ(o.cookies.size(), 2u);
    EXPECT_EQ(o.cookies[0], "a=1; Expires=Wed, 21 Oct 2037 07:28:00 GMT");
    EXPECT_EQ(server.Handshakes(), 1);
}

TEST_F(WebRequestRoadTest, APostSendsItsBody)
{
    TrustRootScope trust(true);
    LoopbackServer server([](LoopbackServer::Connection& c, const urlloadingtest::ServerRequest& r) {
        c.Write(Response("201 Created", r.method + ":" + r.body));
    }, urlloadingtest::kLocalhostCertPEM, urlloadingtest::kServerKeyPEM);
    ZeltoWebRequest* request = Make(server.URL("/form", "localhost"), kHttpVerbPOST);
    const std::string body(3000, 'x');
    request->SetUploadHandler(ZELTO_NEW(UploadHandlerRaw, kMemWebRequest)(body.data(), body.size()));
    const Outcome o = Run(request);
    EXPECT_EQ(o.result, kWebErrorOK);
    EXPECT_EQ(o.status, 201);
    EXPECT_EQ(o.body, "POST:" + body);
}

// Verification failures are final: no certificate handler is asked, and
// the request ends with the certificate error.
TEST_F(WebRequestRoadTest, AWrongHostNameOrAnUntrustedChainIsRefused)
{
    // Each row breaks one condition only: the first trusts the root but presents another host's
    // certificate, the second presents the right host's certificate without trusting its root.
    struct Case
    {
        const char* name;
        bool testRoot;
        const char* cert;
    } cases[] = {
        {"wrong host name", true, urlloadingtest::kOtherHostCertPEM},
        {"untrusted chain", false, urlloadingtest::kLocalhostCertPEM},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TrustRootScope trust(c.testRoot);
        std::atomic<int> served{0};
        LoopbackServer server([&](LoopbackServer::Connection& conn, const urlloadingtest::ServerRequest&) {
            ++served;
            conn.Write(Response("200 OK", "secret"));
        }, c.cert, urlloadingtest::kServerKeyPEM);
        std::atomic<int> asked{0};
        ZeltoWebRequest* request = Make(server.URL("/", "localhost"));
        // A handler that would accept anything must never be asked.
        request->SetCertificateHandler(ZELTO_NEW(Certificates, kMemWebRequest)(true, asked));
        const Outcome o = Run(request);
        EXPECT_EQ(o.result, kWebErrorSSLCACertError);
        EXPECT_EQ(o.body, "");
        EXPECT_EQ(asked.load(), 0);
        // The server's handler never ran, so the connection was dropped before the HTTP request
        // was answered, not after.
        EXPECT_EQ(served.load(), 0);
    }
}

// Once normal verification has passed, the handler is asked exactly once and its answer decides:
// true lets the body through, false ends the request with an error and an empty body.
TEST_F(WebRequestRoadTest, TheCertificateHandlerMayRefuseAVerifiedServer)
{
    TrustRootScope trust(true);
    for (bool accept : {true, false})
    {
        LoopbackServer server([](LoopbackServer::Connection& c, const urlloadingtest::ServerRequest&) {
            c.Write(Response("200 OK", "ok"));
        }, urlloadingtest::kLocalhostCertPEM, urlloadingtest::kServerKeyPEM);
        std::atomic<int> asked{0};
        ZeltoWebRequest* request = Make(server.URL("/", "localhost"));
        request->SetCertificateHandler(ZELTO_NEW(Certificates, kMemWebRequest)(accept, asked));
        const Outcome o = Run(request);
        EXPECT_EQ(asked.load(), 1);
        if (accept)
        {
            EXPECT_EQ(o.result, kWebErrorOK);
            EXPECT_EQ(o.body, "ok");
        }
        else
        {
            EXPECT_GT(o.result, 1);
            EXPECT_EQ(o.body, "");
        }
    }
}

TEST_F(WebRequestRoadTest, RedirectsAreFollowedByTheCore)
{
    TrustRootScope trust(true);
    // A 303, or a 301 after a POST, arrives as a GET without its body, while 307 and 308 repeat
    // the method and the body. The POST of "data" thus arrives as "GET:" after a 303 and as
    // "POST:data" after a 307.
    struct Case
    {
        const char* status;
        int32_t method;
        const char* arrived;  // method and body at the target
    } cases[] = {
        {"302 Found", kHttpVerbGET, "GET:"},
        {"303 See Other", kHttpVerbPOST, "GET:"},
        {"301 Moved Permanently", kHttpVerbPOST, "GET:"},
        {"307 Temporary Redirect", kHttpVerbPOST, "POST:data"},
        {"308 Permanent Redirect", kHttpVerbPUT, "PUT:data"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.status);
        LoopbackServer server([&](LoopbackServer::Connection& conn, const urlloadingtest::ServerRequest& r) {
            if (r.target == "/from")
                conn.Write(Response(c.status, "redirect body", {"Location: /to"}));
            else
                conn.Write(Response("200 OK", r.method + ":" + r.body));
        }, urlloadingtest::kLocalhostCertPEM, urlloadingtest::kServerKeyPEM);
        ZeltoWebRequest* request = Make(server.URL("/from", "localhost"), c.method);
        if (c.method != kHttpVerbGET)
            request->SetUploadHandler(ZELTO_NEW(UploadHandlerRaw, kMemWebRequest)("data", 4));
        const Outcome o = Run(request);
        EXPECT_EQ(o.result, kWebErrorOK);
        EXPECT_EQ(o.status, 200);
        EXPECT_EQ(o.responses, 2u);
        // Also shows that the first answer's "redirect body" does not leak into the final
        // download.
        EXPECT_EQ(o.body, c.arrived);
        // The relative Location "/to" was resolved against the address of the first request.
        EXPECT_EQ(o.url, server.URL("/to", "localhost"));
    }
}

TEST_F(WebRequestRoadTest, ASecureRequestIsNotRedirectedToPlainHTTP)
{
    TrustRootScope trust(true);
    std::atomic<int> plainServed{0};
    // Built without a certificate and key, so this one speaks plain HTTP. It counts requests to
    // show that the redirect was never followed.
    LoopbackServer plain([&](LoopbackServer::Connection& c, const urlloadingtest::ServerRequest&) {
        ++plainServed;
        c.Write(Response("200 OK", "plain"));
    });
    const std::string target = plain.URL("/insecure", "localhost");
    LoopbackServer server([&](LoopbackServer::Connection& c, const urlloadingtest::ServerRequest&) {
        c.Write(Response("302 Found", "", {"Location: " + target}));
    }, urlloadingtest::kLocalhostCertPEM, urlloadingtest::kServerKeyPEM);
    ScopedLogCapture log;
    const Outcome o = Run(Make(server.URL("/", "localhost")));
    EXPECT_EQ(o.result, kWebErrorUnsupportedProtocol);
    EXPECT_EQ(o.body, "");
    EXPECT_EQ(plainServed.load(), 0);
}

TEST_F(WebRequestRoadTest, AServerThatNeverAnswersTimesOut)
{
    TrustRootScope trust(true);
    LoopbackServer server([](LoopbackServer::Connection& c, const urlloadingtest::ServerRequest&) {
        // Nothing is written back, so the request can end only through its own timeout.
        c.Server().Hold();
    }, urlloadingtest::kLocalhostCertPEM, urlloadingtest::kServerKeyPEM);
    ZeltoWebRequest* request = Make(server.URL("/", "localhost"));
    request->SetTransportSetting(1);
    const auto start = std::chrono::steady_clock::now();
    const Outcome o = Run(request, 10.0);
    EXPECT_EQ(o.result, kWebErrorTimeout);
    // Tighter than the 10 seconds given to Run, so passing means the request stopped by itself and
    // not that the wait gave up.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    server.Release();
}

TEST_F(WebRequestRoadTest, ABodyDeclaredPastFourGiBKeepsItsLength)
{
    TrustRootScope trust(true);
    // 4294968296, which would become 1000 if cut to 32 bits. The cast comes before the shift
    // because shifting a 32-bit int by 32 is undefined.
    const uint64_t declared = (uint64_t(1) << 32) + 1000;
    LoopbackServer server([&](LoopbackServer::Connection& c, const urlloadingtest::ServerRequest&) {
        // Written by hand so that the declared length can differ from the 11 bytes that follow.
        c.Write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(declared) + "\r\n\r\nfirst bytes");
    }, urlloadingtest::kLocalhostCertPEM, urlloadingtest::kServerKeyPEM);
    const Outcome o = Run(Make(server.URL("/huge", "localhost")));
    // Announced in full (not cut to 32 bits), memory taken only as bytes
    // came, and the cut-short body is an error, not a success.
    EXPECT_EQ(o.expected, declared);
    EXPECT_EQ(o.body, "first bytes");
    // The header arrived intact, so the status is still 200. Success has to be judged by the
    // result, not by the status.
    EXPECT_EQ(o.status, 200);
    EXPECT_GT(o.result, 1);
}
} // namespace WebRequestRoadTestsFile
