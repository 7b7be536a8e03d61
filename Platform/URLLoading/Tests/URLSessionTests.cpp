/*
 * Runs the URL session against a loopback server and checks what its delegate hears, then tests
 * the bound stream pair by itself. A test scripts the server with a lambda, starts a task through
 * the fixture and blocks until the recorder is told of completion. Callbacks arrive on the queue's
 * worker threads, so the recorder writes its fields under a lock; the test thread reads them
 * without it after completion, which is the task's last callback. A recorder serves one task: a
 * test that sends a second request makes a new recorder and a new session on the same queue.
 */
#include "Platform/URLLoading/Testing/LoopbackServer.h"
#include "Platform/URLLoading/Testing/TestCertificates.h"
#include "Platform/URLLoading/URLSession.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace URLSessionTestsFile
{
using urlloadingtest::LoopbackServer;
using urlloadingtest::Response;
using urlloadingtest::ServerRequest;

// Records what the session tells, and answers as the test says.
class Recorder : public urlloading::URLSessionDelegate
{
public:
    std::mutex lock;
    std::condition_variable changed;
    std::vector<urlloading::URLResponse> responses;
    std::string data;
    std::vector<std::string> redirects;
    int challenges = 0;
    std::string challengeHost;
    bool completed = false;
    // Starts at 1 because 0 means success: a task that does not complete cannot look like a good
    // one.
    long error = 1;
    bool followRedirects = true;
    urlloading::ChallengeDisposition answer = urlloading::ChallengeDisposition::kPerformDefaultHandling;

    urlloading::ResponseDisposition DidReceiveResponse(urlloading::URLSession&, urlloading::URLSessionDataTask&,
                                                       const urlloading::URLResponse& r) override
    {
        std::lock_guard<std::mutex> l(lock);
        responses.push_back(r);
        return urlloading::ResponseDisposition::kAllow;
    }
    void DidReceiveData(urlloading::URLSession&, urlloading::URLSessionDataTask&, const char* d, size_t n) override
    {
        std::lock_guard<std::mutex> l(lock);
        data.append(d, n);
    }
    // The URL is noted before the answer, so a refused redirect is recorded as well. Returning
    // null tells the session not to follow.
    std::shared_ptr<urlloading::URLRequest> WillPerformHTTPRedirection(urlloading::URLSession&, urlloading::URLSessionDataTask&,
                                                                       const urlloading::URLResponse&,
                                                                       std::shared_ptr<urlloading::URLRequest> next) override
    {
        std::lock_guard<std::mutex> l(lock);
        redirects.push_back(next->url);
        return followRedirects ? next : nullptr;
    }
    urlloading::ChallengeDisposition DidReceiveChallenge(urlloading::URLSession&, urlloading::URLSessionDataTask&,
                                                         const urlloading::AuthenticationChallenge& c) override
    {
        std::lock_guard<std::mutex> l(lock);
        ++challenges;
        challengeHost = c.host;
        return answer;
    }
    void DidCompleteWithError(urlloading::URLSession&, urlloading::URLSessionDataTask&, long e) override
    {
        std::lock_guard<std::mutex> l(lock);
        completed = true;
        error = e;
        changed.notify_all();
    }
    // Waits on a flag set under the same lock, so a completion that came before the call is not
    // missed. Gives false after 20 seconds, so a hung task fails the test instead of blocking it.
    bool WaitCompleted()
    {
        std::unique_lock<std::mutex> l(lock);
        return changed.wait_for(l, std::chrono::seconds(20), [&] { return completed; });
    }
};

// A session per test, its own queue, and the trust store and cookies put
// back afterwards.
class URLSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        urlloading::SetTrustAnchorsPEM(urlloadingtest::kTestRootPEM);
        urlloading::HTTPCookieStorage::Shared().RemoveAll();
        recorder = std::make_shared<Recorder>();
        queue = std::make_shared<urlloading::OperationQueue>("test.urlsession");
        session = urlloading::URLSession::Create(recorder, queue);
    }
    void TearDown() override
    {
        // Run may still be finishing after the completion callback, and the process-wide settings
        // below must not change under a live task.
        queue->WaitUntilAllOperationsAreFinished();
        urlloading::SetTrustAnchorsPEM("");
        urlloading::HTTPCookieStorage::Shared().RemoveAll();
    }
    // Works once for a given recorder, because completed is not reset. The state check holds since
    // the task stores kCompleted before it calls DidCompleteWithError.
    long Run(const urlloading::URLRequest& request)
    {
        auto task = session->DataTaskWithRequest(request);
        task->Resume();
        EXPECT_TRUE(recorder->WaitCompleted());
        EXPECT_EQ(task->GetState(), urlloading::URLSessionDataTask::kCompleted);
        return recorder->error;
    }
    // The 10 seconds lie below the 20 of WaitCompleted, so a stalled transfer shows up as a
    // time-out error, not as a failed wait.
    static urlloading::URLRequest Get(const std::string& url)
    {
        urlloading::URLRequest r;
        r.url = url;
        r.timeoutInterval = 10;
        return r;
    }

    std::shared_ptr<Recorder> recorder;
    std::shared_ptr<urlloading::OperationQueue> queue;
    std::shared_ptr<urlloading::URLSession> session;
};

// Follows one GET through both ends: what the delegate was told, then what the server read. A
// second request shows that the cookie was stored.
TEST_F(URLSessionTest, PlainGetDeliversStatusFieldsAndBody)
{
    LoopbackServer server([](LoopbackServer::Connection& c, const ServerRequest&) {
        c.Write(Response("200 OK", "hello body", {"X-One: 1", "X-One: 2", "Set-Cookie: sid=7; Path=/"}));
    });
    urlloading::URLRequest request = Get(server.URL("/path?q=1"));
    request.SetValue("X-Custom", "yes");
    // The session must drop this field; written as given, it would reach the server as a separate
    // Injected field.
    request.SetValue("X-Bad", "a\r\nInjected: 1");
    ASSERT_EQ(Run(request), 0);
    ASSERT_EQ(recorder->responses.size(), 1u);
    const urlloading::URLResponse& r = recorder->responses[0];
    EXPECT_EQ(r.statusCode, 200);
    EXPECT_EQ(r.expectedContentLength, 10);
    bool sawCombined = false;
    for (const auto& f : r.allHeaderFields)
        sawCombined = sawCombined || (f.first == "X-One" && f.second == "1, 2");
    EXPECT_TRUE(sawCombined);
    EXPECT_EQ(recorder->data, "hello body");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/path?q=1");
    EXPECT_EQ(requests[0].Field("X-Custom"), "yes");
    EXPECT_EQ(requests[0].Field("Injected"), "") << "a field value with a line break is never written";
    EXPECT_EQ(requests[0].Field("Host"), "127.0.0.1:" + std::to_string(server.Port()));
    // The cookie the server set goes back with the next request.
    ASSERT_EQ(urlloading::HTTPCookieStorage::Shared().Cookies().size(), 1u);
    // The old recorder already has completed set and data filled, so a fresh one is needed; the
    // cookie survives because its storage is process-wide.
    recorder = std::make_shared<Recorder>();
    session = urlloading::URLSession::Create(recorder, queue);
    ASSERT_EQ(Run(Get(server.URL("/again"))), 0);
    EXPECT_EQ(server.Requests()[1].Field("Cookie"), "sid=7");
}

// Covers the ways a body can end: last chunk, closed connection, bad chunk size and a close ahead
// of the stated length.
TEST_F(URLSessionTest, ChunkedAndCloseDelimitedBodies)
{
    LoopbackServer server([](LoopbackServer::Connection& c, const ServerRequest& r) {
        if (r.target == "/chunked")
            c.Write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n");
        else if (r.target == "/close")
            c.Write("HTTP/1.1 200 OK\r\n\r\nuntil the end");
        else if (r.target == "/broken")
            c.Write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n");
        else
            c.Write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort");
    });
    ASSERT_EQ(Run(Get(server.URL("/chunked"))), 0);
    EXPECT_EQ(recorder->data, "abcde");
    // -1 because a chunked response does not state its length in advance.
    EXPECT_EQ(recorder->responses[0].expectedContentLength, -1);
    // The short row announces 100 bytes and sends 5, and the delegate still gets the 5 before the
    // error. In the broken row zz is not a hex number, so the chunk size cannot be parsed.
    const struct
    {
        const char* path;
        long error;
        const char* data;
    } rows[] = {
        {"/close", 0, "until the end"},
        {"/broken", urlloading::kErrorCannotParseResponse, ""},
        {"/short", urlloading::kErrorNetworkConnectionLost, "short"},
    };
    for (const auto& row : rows)
    {
        recorder = std::make_shared<Recorder>();
        session = urlloading::URLSession::Create(recorder, queue);
        EXPECT_EQ(Run(Get(server.URL(row.path))), row.error) << row.path;
        EXPECT_EQ(recorder->data, row.data) << row.path;
    }
}

TEST_F(URLSessionTest, RedirectsAreFollowedOrStoppedAsTheDelegateSays)
{
    LoopbackServer server([](LoopbackServer::Connection& c, const ServerRequest& r) {
        if (r.target == "/start")
            c.Write(Response("302 Found", "", {"Location: /end"}));
        else if (r.target == "/loop")
            c.Write(Response("302 Found", "", {"Location: /loop"}));
        else
            c.Write(Response("200 OK", "arrived"));
    });
    ASSERT_EQ(Run(Get(server.URL("/start"))), 0);
    EXPECT_EQ(recorder->data, "arrived");
    ASSERT_EQ(recorder->redirects.size(), 1u);
    EXPECT_EQ(recorder->redirects[0], server.URL("/end"));

    recorder = std::make_shared<Recorder>();
    recorder->followRedirects = false;
    session = urlloading::URLSession::Create(recorder, queue);
    ASSERT_EQ(Run(Get(server.URL("/start"))), 0);
    ASSERT_EQ(recorder->responses.size(), 1u);
    EXPECT_EQ(recorder->responses[0].statusCode, 302);

    recorder = std::make_shared<Recorder>();
    session = urlloading::URLSession::Create(recorder, queue);
    // Run follows 16 redirects and gives up at the 17th, so the loop ends without the help of a
    // time-out.
    EXPECT_EQ(Run(Get(server.URL("/loop"))), urlloading::kErrorHTTPTooManyRedirects);
}

// The 5000 bytes are far more than the pipe's 1024, so the upload works only if writer and task
// run at the same time and hand the data over piecemeal.
TEST_F(URLSessionTest, BodyStreamGoesOutChunked)
{
    LoopbackServer server([](LoopbackServer::Connection& c, const ServerRequest& r) { c.Write(Response("200 OK", std::to_string(r.body.size()))); });
    auto pipe = std::make_shared<urlloading::BoundStreamPair>(1024);
    urlloading::URLRequest request = Get(server.URL("/upload"));
    request.method = "POST";
    request.bodyStream = pipe;
    std::string payload;
    for (int i = 0; i < 5000; ++i)
        payload += char('a' + i % 26);
    auto writer = std::async(std::launch::async, [&] {
        size_t done = 0;
        while (done < payload.size())
        {
            // Write may take fewer bytes than offered: after 700 of 1024, the next 700 find room
            // for 324 if nothing was read meanwhile.
            const long n = pipe->Write(payload.data() + done, std::min<size_t>(700, payload.size() - done));
            if (n <= 0)
                return false;
            done += size_t(n);
        }
        // Without this the task would wait for more data and the request would not end.
        pipe->CloseWrite();
        return true;
    });
    ASSERT_EQ(Run(request), 0);
    EXPECT_TRUE(writer.get());
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_TRUE(server.Requests()[0].chunked);
    EXPECT_EQ(server.Requests()[0].body, payload);
}

// The server sends 4 of 1000 bytes and then stalls, so the task has more to read when Cancel
// comes. The time-out of 30 seconds is longer than the 5 allowed below, so it cannot be what ends
// the task in time.
TEST_F(URLSessionTest, CancelEndsAStalledTaskAtOnce)
{
    LoopbackServer server([](LoopbackServer::Connection& c, const ServerRequest&) {
        c.Write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\npart");
        c.Server().Hold();
    });
    urlloading::URLRequest request = Get(server.URL("/stall"));
    request.timeoutInterval = 30;
    auto task = session->DataTaskWithRequest(request);
    task->Resume();
    ASSERT_TRUE(server.WaitUntilHolding());
    const auto start = std::chrono::steady_clock::now();
    task->Cancel();
    ASSERT_TRUE(recorder->WaitCompleted());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(recorder->error, urlloading::kErrorCancelled);
    server.Release();
}

// With no byte of response, the idle limit of 0.3 seconds, 300 ms for poll, ends the task.
TEST_F(URLSessionTest, SilentServerTimesOut)
{
    LoopbackServer server([](LoopbackServer::Connection& c, const ServerRequest&) { c.Server().Hold(); });
    urlloading::URLRequest request = Get(server.URL("/silent"));
    request.timeoutInterval = 0.3;
    EXPECT_EQ(Run(request), urlloading::kErrorTimedOut);
    server.Release();
}

// Success needs the right root, the right host name and the delegate's consent; each row after the
// first changes one of them from the good case.
TEST_F(URLSessionTest, TlsChecksTheChainAndTheHostName)
{
    struct Row
    {
        const char* cert;
        bool trustRoot;
        urlloading::ChallengeDisposition answer;
        long error;
    };
    using D = urlloading::ChallengeDisposition;
    const Row rows[] = {
        {urlloadingtest::kLocalhostCertPEM, true, D::kPerformDefaultHandling, 0},
        // Named for another host: refused though the root is trusted.
        {urlloadingtest::kOtherHostCertPEM, true, D::kPerformDefaultHandling, urlloading::kErrorServerCertificateUntrusted},
        {urlloadingtest::kLocalhostCertPEM, false, D::kPerformDefaultHandling, urlloading::kErrorServerCertificateUntrusted},
        {urlloadingtest::kLocalhostCertPEM, true, D::kCancelAuthenticationChallenge, urlloading::kErrorCancelled},
    };
    for (const Row& row : rows)
    {
        LoopbackServer server([](LoopbackServer::Connection& c, const ServerRequest&) { c.Write(Response("200 OK", "secret")); },
                              row.cert, urlloadingtest::kServerKeyPEM);
        // A root of the system's bundle only: our test root is unknown.
        urlloading::SetTrustAnchorsPEM(row.trustRoot ? urlloadingtest::kTestRootPEM : "");
        recorder = std::make_shared<Recorder>();
        recorder->answer = row.answer;
        session = urlloading::URLSession::Create(recorder, queue);
        EXPECT_EQ(Run(Get(server.URL("/", "localhost"))), row.error);
        // Asked once even for a good certificate, since the delegate answers before the chain is
        // judged.
        EXPECT_EQ(recorder->challenges, 1);
        EXPECT_EQ(recorder->challengeHost, "localhost");
        EXPECT_EQ(recorder->data, row.error == 0 ? "secret" : "");
        EXPECT_EQ(server.Requests().size(), row.error == 0 ? 1u : 0u) << "nothing is sent over a refused connection";
    }
}

// The pipe holds 4 bytes, so the steps can be followed by hand: 4 of 6 bytes go in, a second
// writer blocks until 3 are read, and d, g, h come out last, across the end of the buffer.
TEST(URLSessionStreams, BoundPairBlocksWhenFullAndWakesOnClose)
{
    urlloading::BoundStreamPair pipe(4);
    EXPECT_EQ(pipe.Write("abcdef", 6), 4);
    auto blocked = std::async(std::launch::async, [&] { return pipe.Write("gh", 2); });
    EXPECT_EQ(blocked.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    char buffer[8];
    EXPECT_EQ(pipe.Read(buffer, 3), 3);
    EXPECT_EQ(blocked.get(), 2);
    pipe.CloseWrite();
    // Bytes written before the close are still delivered; 0 comes when they are gone.
    EXPECT_EQ(pipe.Read(buffer, 8), 3);
    EXPECT_EQ(std::string(buffer, 3), "dgh");
    EXPECT_EQ(pipe.Read(buffer, 8), 0);

    urlloading::BoundStreamPair full(2);
    full.Write("xy", 2);
    // The close may come before or during this write; either way it returns -1.
    auto writer = std::async(std::launch::async, [&] { return full.Write("z", 1); });
    full.CloseRead();
    EXPECT_EQ(writer.get(), -1);
}
} // namespace URLSessionTestsFile
