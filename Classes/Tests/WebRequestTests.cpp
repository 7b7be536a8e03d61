/*
 * Sends web requests to a server on the local machine and checks, in order, what the transport
 * reports to the engine's core. FakeCore stands in for that core: its address travels with the
 * request as user data, and the callbacks turn it back into an object and write down what they
 * were told. Callbacks arrive off the test's thread, so tests wait for an event or drain the
 * operation queue before they read results. A created request must be destroyed before the test
 * ends, as the fixture checks that none is left registered. Cookie clearing and length estimates
 * are tested without a server.
 */
#include "Classes/Zelto/ZeltoWebRequest.h"
#include "Platform/URLLoading/Testing/LoopbackServer.h"
#include "Platform/URLLoading/Testing/TestCertificates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace WebRequestTestsFile
{
using urlloadingtest::LoopbackServer;
using urlloadingtest::Response;
using urlloadingtest::ServerRequest;

// The engine's web-request core as a recorder: every report becomes a line
// in order; uploads come from `upload`, certificates get `acceptCertificate`.
struct FakeCore
{
    // Guards events and data. Tests read data and the upload and certificate fields without it,
    // but only after WaitFor has seen the finished event, which is added after those fields were
    // last written.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> events;
    std::string data;
    std::string upload;
    // Start of the bytes not yet consumed. Asking for data leaves it alone; the consume callback
    // moves it on.
    size_t uploadOffset = 0;
    int uploadCalls = 0;
    bool acceptCertificate = true;
    std::string certificateHost;
    uint64_t certificateLength = 0;
    // Marks the moment from which the core counts as gone. The object itself lives on, so a late
    // call is counted in callsAfterFree instead of touching dead memory.
    std::atomic<bool> freed{false};
    std::atomic<int> callsAfterFree{0};
    // The first header report waits until `release` (a destroy test).
    std::atomic<bool> holdFirstHeader{false};
    std::atomic<bool> insideHeader{false};
    std::atomic<bool> release{false};

    // The way in for the callbacks: user data goes back to the core here, and a call made after
    // freed was set is counted. The check happens on entry, so a call that came in earlier may
    // finish without being counted.
    static FakeCore& Of(void* udata)
    {
        FakeCore& core = *static_cast<FakeCore*>(udata);
        if (core.freed.load())
            ++core.callsAfterFree;
        return core;
    }
    void Add(const std::string& e)
    {
        std::lock_guard<std::mutex> l(lock);
        events.push_back(e);
        changed.notify_all();
    }
    // Searches the whole record, so an event that came before the wait is found at once. After 20
    // seconds it returns false, so that a lost event fails the test instead of hanging it.
    bool WaitFor(const std::string& e)
    {
        std::unique_lock<std::mutex> l(lock);
        return changed.wait_for(l, std::chrono::seconds(20), [&] {
            for (const std::string& x : events)
                if (x == e)
                    return true;
            return false;
        });
    }
    // Returns a copy made under the lock, so the caller can go through it while callbacks are
    // still adding.
    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> l(lock);
        return events;
    }

    // Builds the table of callbacks. They capture nothing and find their core through the user
    // data, so one table serves several cores in the same test.
    static zelto::WebRequestCoreCalls Calls()
    {
        zelto::WebRequestCoreCalls c;
        c.ZeltoReportWebRequestStatus = [](void* u, int status) { Of(u).Add("status " + std::to_string(status)); };
        c.ZeltoReportWebRequestResponseHeader = [](void* u, const char* n, const char* v) {
            FakeCore& core = Of(u);
            // The exchange clears the flag as it reads it, so one header report waits and later
            // ones pass. The wait gives up after ten seconds, so a test that fails before setting
            // release doesn't block the transport for good.
            if (core.holdFirstHeader.exchange(false))
            {
                core.insideHeader = true;
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (!core.release.load() && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            core.Add(std::string("header ") + n + "=" + v);
        };
        c.ZeltoReportWebRequestReceivedResponse = [](void* u, uint64_t length) { Of(u).Add("response " + std::to_string(length)); };
        c.ZeltoReportWebRequestReceivedData = [](void* u, const void* bytes, uint64_t length, uint64_t) {
            FakeCore& core = Of(u);
            // Received bytes are joined in data and add no event, because the number of pieces
            // depends on the network and would make the expected event lists unstable.
            std::lock_guard<std::mutex> l(core.lock);
            core.data.append(static_cast<const char*>(bytes), size_t(length));
        };
        c.ZeltoReportWebRequestNetworkError = [](void* u, long code) { Of(u).Add("error " + std::to_string(code)); };
        c.ZeltoReportWebRequestFinishedLoadingData = [](void* u) { Of(u).Add("finished"); };
        c.ZeltoReportWebRequestValidateCertificate = [](void* u, const char* host, const unsigned char*, uint64_t length) {
            FakeCore& core = Of(u);
            core.certificateHost = host;
            core.certificateLength = length;
            core.Add("certificate");
            return core.acceptCertificate;
        };
        // length goes both ways: in, the most the caller can take; out, what is offered. With 3000
        // bytes and a limit of 1024 the answers are 1024, 1024, 952 and then 0, which ends the
        // body.
        c.ZeltoWebRequestGetUploadData = [](void* u, uint64_t* length) -> const void* {
            FakeCore& core = Of(u);
            ++core.uploadCalls;
            const uint64_t left = core.upload.size() - core.uploadOffset;
            *length = std::min(*length, left);
            return core.upload.data() + core.uploadOffset;
        };
        // Consuming is separate from asking, so bytes that were offered but not taken are offered
        // again by the next call.
        c.ZeltoWebRequestConsumeUploadData = [](void* u, uint64_t count) { Of(u).uploadOffset += size_t(count); };
        return c;
    }
};

// Installs the recording core and the test root; leaves the registry, the
// cookies and the trust store as it found them.
class WebRequestTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The table is global, so the previous one is kept and put back in TearDown.
        m_Previous = zelto::SetWebRequestCoreCalls(FakeCore::Calls());
        urlloading::SetTrustAnchorsPEM(urlloadingtest::kTestRootPEM);
        urlloading::HTTPCookieStorage::Shared().RemoveAll();
    }
    void TearDown() override
    {
        // The queue is drained first: an operation still running would otherwise go on with the
        // callbacks, trust anchors or cookies swapped out beneath it.
        zelto::WebOperationQueue().WaitUntilAllOperationsAreFinished();
        EXPECT_EQ(zelto::ZeltoURLRequest::registeredCount(), 0u) << "a test left a request registered";
        zelto::SetWebRequestCoreCalls(m_Previous);
        urlloading::SetTrustAnchorsPEM("");
        urlloading::HTTPCookieStorage::Shared().RemoveAll();
    }
    static void* Create(FakeCore& core, const std::string& url, const char* method = "GET",
                        std::vector<std::pair<const char*, const char*>> fields = {})
    {
        // The backend takes names and values as parallel arrays of equal length. The vectors hold
        // pointers to the caller's strings and last until the call returns.
        std::vector<const char*> names, values;
        for (const auto& f : fields)
        {
            names.push_back(f.first);
            values.push_back(f.second);
        }
        return ZeltoCreateWebRequestBackend(&core, method, names.data(), values.data(), int(fields.size()), url.c_str());
    }

private:
    zelto::WebRequestCoreCalls m_Previous;
};

TEST_F(WebRequestTest, GetReportsStatusHeadersResponseDataAndFinishInOrder)
{
    LoopbackServer server([](LoopbackServer::Connection& c, const ServerRequest&) {
        c.Write(Response("404 Not Found", "missing!", {"X-Reason: gone"}));
    });
    FakeCore core;
    void* request = Create(core, server.URL("/thing"), "GET", {{"X-Token", "abc"}});
    EXPECT_FALSE(ZeltoWebRequestIsDone(request));
    ZeltoSendWebRequest(request, 0, 10, false);
    ASSERT_TRUE(core.WaitFor("finished"));
    EXPECT_TRUE(ZeltoWebRequestIsDone(request));
    // Status, headers, response length and finish are compared as one list, so a wrong order or an
    // extra report fails too. The body is checked apart; its 8 bytes agree with both reported
    // lengths.
    const std::vector<std::string> expected = {"status 404", "header X-Reason=gone", "header Content-Length=8", "response 8",
                                               "finished"};
    EXPECT_EQ(core.Events(), expected);
    EXPECT_EQ(core.data, "missing!");
    EXPECT_EQ(server.Requests().at(0).Field("X-Token"), "abc");
    EXPECT_EQ(core.uploadCalls, 0) << "a request without a body asks for no upload data";
    ZeltoDestroyWebRequestBackend(request);
}

TEST_F(WebRequestTest, RedirectIsReportedAndItsTaskEndsSilently)
{
    LoopbackServer server([](LoopbackServer::Connection& c, const ServerRequest&) {
        c.Write(Response("302 Found", "", {"Location: /elsewhere"}));
    });
    FakeCore core;
    void* request = Create(core, server.URL("/moved"));
    ZeltoSendWebRequest(request, 0, 10, false);
    // A redirect brings no finished event to wait for, so the request's own done flag is polled
    // instead.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ZeltoWebRequestIsDone(request) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(ZeltoWebRequestIsDone(request));
    // Draining the queue gives a stray error or finish time to arrive before the list is compared.
    // Without it the check could pass too early.
    zelto::WebOperationQueue().WaitUntilAllOperationsAreFinished();
    const std::vector<std::string> expected = {"status 302", "header Location=/elsewhere", "header Content-Length=0", "response 0"};
    EXPECT_EQ(core.Events(), expected) << "no network error and no finish after a redirect";
    EXPECT_EQ(server.Requests().size(), 1u) << "the transport never follows";
    ZeltoDestroyWebRequestBackend(request);
}

TEST_F(WebRequestTest, CancelEndsARunningTransferWithTheCancelCode)
{
    LoopbackServer server([](LoopbackServer::Connection& c, const ServerRequest&) {
        // Four bytes of a promised hundred are sent and the connection is then held open, so the
        // transfer can't end by itself before the cancel.
        c.Write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nsome");
        c.Server().Hold();
    });
    FakeCore core;
    void* request = Create(core, server.URL("/slow"));
    ZeltoSendWebRequest(request, 0, 30, false);
    // Waiting for the server to hold makes sure that the cancel meets a transfer under way and not
    // one that hasn't started.
    ASSERT_TRUE(server.WaitUntilHolding());
    ZeltoCancelWebRequest(request);
    ASSERT_TRUE(core.WaitFor("finished"));
    EXPECT_TRUE(core.WaitFor("error " + std::to_string(urlloading::kErrorCancelled)));
    server.Release();
    ZeltoDestroyWebRequestBackend(request);
}

TEST_F(WebRequestTest, CertificateHandlerSeesOnlyVerifiedChainsAndMayOnlyRefuse)
{
    // want is passed when the request is sent and asks for the certificate callback; accept is the
    // core's answer; asked says whether the callback should have run.
    struct Row
    {
        const char* cert;
        bool want;
        bool accept;
        bool asked;
        long error;  // 0: success
    };
    // The first row sets accept to false and still succeeds, because the callback wasn't wanted
    // and so the answer is not sought.
    const Row rows[] = {
        {urlloadingtest::kLocalhostCertPEM, false, false, false, 0},
        {urlloadingtest::kLocalhostCertPEM, true, true, true, 0},
        {urlloadingtest::kLocalhostCertPEM, true, false, true, urlloading::kErrorCancelled},
        // Verification refused it (the name is another host's): the core
        // is never asked, and its "accept" cannot let it through.
        {urlloadingtest::kOtherHostCertPEM, true, true, false, urlloading::kErrorServerCertificateUntrusted},
    };
    for (const Row& row : rows)
    {
        LoopbackServer server([](LoopbackServer::Connection& c, const ServerRequest&) { c.Write(Response("200 OK", "ok")); }, row.cert,
                              urlloadingtest::kServerKeyPEM);
        FakeCore core;
        core.acceptCertificate = row.accept;
        // The host name has to be localhost, as the name in the certificate is part of the
        // verification.
        void* request = Create(core, server.URL("/", "localhost"));
        ZeltoSendWebRequest(request, 0, 10, row.want);
        ASSERT_TRUE(core.WaitFor("finished"));
        const std::vector<std::string> events = core.Events();
        const bool asked = std::find(events.begin(), events.end(), "certificate") != events.end();
        EXPECT_EQ(asked, row.asked) << row.want << row.accept;
        if (asked)
        {
            EXPECT_EQ(core.certificateHost, "localhost");
            EXPECT_GT(core.certificateLength, 100u);
        }
        const bool failed = std::find(events.begin(), events.end(), "error " + std::to_string(row.error)) != events.end();
        EXPECT_TRUE(row.error == 0 ? core.data == "ok" : failed) << row.want << row.accept;
        // A refused certificate ends the connection before any request is sent, so the server must
        // have seen none.
        EXPECT_EQ(server.Requests().size(), row.error == 0 ? 1u : 0u);
        ZeltoDestroyWebRequestBackend(request);
    }
}

TEST_F(WebRequestTest, UploadWriterSendsTheCoresBytesInPiecesOfAtMost1024)
{
    LoopbackServer server([](LoopbackServer::Connection& c, const ServerRequest& r) { c.Write(Response("201 Created", std::to_string(r.body.size()))); });
    FakeCore core;
    // The repeating digits let the comparison of bodies below catch pieces that were lost,
    // repeated or sent in the wrong order, where a constant filler would hide a swap.
    for (int i = 0; i < 3000; ++i)
        core.upload += char('0' + i % 10);
    void* request = Create(core, server.URL("/upload"), "POST");
    ZeltoSendWebRequest(request, 1, 10, false);
    ASSERT_TRUE(core.WaitFor("finished"));
    EXPECT_EQ(core.data, "3000");
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].body, core.upload);
    // At least four, not exactly four: a piece may be smaller than 1024, which only adds to the
    // number of asks.
    EXPECT_GE(core.uploadCalls, 4) << "three full pieces and the empty answer that ends the body";
    ZeltoDestroyWebRequestBackend(request);

    // An empty body: the stream closes after the first ask.
    FakeCore empty;
    void* second = Create(empty, server.URL("/upload"), "POST");
    ZeltoSendWebRequest(second, 1, 10, false);
    ASSERT_TRUE(empty.WaitFor("finished"));
    EXPECT_EQ(empty.uploadCalls, 1);
    EXPECT_EQ(empty.data, "0");
    ZeltoDestroyWebRequestBackend(second);
}

TEST_F(WebRequestTest, DestroyWhileRunningStopsEveryCallIntoTheCore)
{
    LoopbackServer server([](LoopbackServer::Connection& c, const ServerRequest&) {
        c.Write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nsome");
        c.Server().Hold();
        // These 96 bytes and the four already sent complete the promised 100, so after the release
        // the response could finish normally if the request were still alive.
        c.Write(std::string(96, 'x'));
    });
    // The upload never ends: the writer keeps asking until destroyed.
    FakeCore core;
    // At 1024 bytes a piece, 1 << 20 bytes take 1024 pieces, so the writer still has work when the
    // destroy comes.
    core.upload = std::string(1 << 20, 'u');
    void* request = Create(core, server.URL("/held"), "PUT");
    ZeltoSendWebRequest(request, 1, 30, false);
    ZeltoDestroyWebRequestBackend(request);
    // Set once destroy has returned, which is the point from which no callback is allowed.
    // Releasing the server and draining the queue then gives a late one the chance to show itself.
    core.freed = true;
    server.Release();
    zelto::WebOperationQueue().WaitUntilAllOperationsAreFinished();
    EXPECT_EQ(core.callsAfterFree.load(), 0);
    const std::vector<std::string> events = core.Events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "finished"), 0);
}

TEST_F(WebRequestTest, DestroyWaitsForACallUnderWayAndNothingFollowsIt)
{
    LoopbackServer server([](LoopbackServer::Connection& c, const ServerRequest&) {
        c.Write(Response("200 OK", "body", {"X-A: 1"}));
    });
    FakeCore core;
    core.holdFirstHeader = true;
    void* request = Create(core, server.URL("/"));
    ZeltoSendWebRequest(request, 0, 10, false);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The destroy must begin while a callback is running, so the test waits until the header
    // report is known to be inside.
    while (!core.insideHeader.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(core.insideHeader.load());
    std::atomic<bool> destroyed{false};
    // Destroy blocks until the running callback returns, and that callback waits for release,
    // which this thread sets. Calling destroy here would therefore stall until the callback's own
    // time limit.
    std::thread destroyer([&] {
        ZeltoDestroyWebRequestBackend(request);
        destroyed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(destroyed.load()) << "destroy waits for the call under way";
    // From here the core counts as gone: the call under way may finish,
    // no other may start.
    core.freed = true;
    core.callsAfterFree = 0;
    core.release = true;
    destroyer.join();
    zelto::WebOperationQueue().WaitUntilAllOperationsAreFinished();
    EXPECT_EQ(core.callsAfterFree.load(), 0);
}

TEST_F(WebRequestTest, RequestsThatCannotBeSentAndUnsentOnes)
{
    FakeCore core;
    void* bad = Create(core, "http://host with space/");
    ZeltoSendWebRequest(bad, 0, 5, false);
    // A request that can't be sent still ends with an error followed by finished, so callers wait
    // for it as for any other.
    ASSERT_TRUE(core.WaitFor("finished"));
    EXPECT_EQ(core.Events().front(), "error " + std::to_string(urlloading::kErrorBadURL));
    ZeltoDestroyWebRequestBackend(bad);

    FakeCore other;
    void* ftp = Create(other, "ftp://example.com/file");
    ZeltoSendWebRequest(ftp, 0, 5, false);
    ASSERT_TRUE(other.WaitFor("finished"));
    EXPECT_EQ(other.Events().front(), "error " + std::to_string(urlloading::kErrorUnsupportedURL));
    ZeltoDestroyWebRequestBackend(ftp);

    // Never sent: destroying it touches no registered request.
    FakeCore idle;
    // No send means no reports: the request isn't done before the destroy, and the core's record
    // stays empty after it.
    void* unsent = Create(idle, "http://127.0.0.1:9/");
    EXPECT_FALSE(ZeltoWebRequestIsDone(unsent));
    ZeltoDestroyWebRequestBackend(unsent);
    EXPECT_TRUE(idle.Events().empty());
}

TEST_F(WebRequestTest, ClearingCookiesByHostURLOrAll)
{
    urlloading::HTTPCookieStorage& storage = urlloading::HTTPCookieStorage::Shared();
    // Clearing removes cookies for good, so the four are put back before a case that needs them
    // all. They differ in one thing at a time: exact host, domain with a leading dot, subdomain,
    // and path.
    auto fill = [&] {
        storage.RemoveAll();
        storage.SetCookie({"a", "1", "example.com", "/", false});
        storage.SetCookie({"b", "2", ".example.com", "/", false});
        storage.SetCookie({"c", "3", "sub.example.com", "/", false});
        storage.SetCookie({"d", "4", "example.com", "/shop", false});
    };
    auto names = [&] {
        std::string out;
        for (const auto& c : storage.Cookies())
            out += c.name;
        return out;
    };
    fill();
    // The cookie limited to /shop goes as well, since without a path in the URL only the host is
    // compared. The dotted domain isn't the same host and stays.
    ZeltoWebRequestClearCookieCache("http://example.com");
    EXPECT_EQ(names(), "bc") << "scheme and host: that exact host only";
    fill();
    // The URL lies under /shop, so the cookies for the root path, the dotted domain and /shop all
    // match. The subdomain's cookie isn't sent to example.com and is left.
    ZeltoWebRequestClearCookieCache("http://example.com/shop/item");
    EXPECT_EQ(names(), "c") << "a path: the cookies sent to that URL";
    fill();
    // Text that isn't a URL removes nothing, while null removes everything, so the two must not be
    // treated alike.
    ZeltoWebRequestClearCookieCache("not a url");
    EXPECT_EQ(names(), "abcd");
    ZeltoWebRequestClearCookieCache(nullptr);
    EXPECT_EQ(names(), "");
}

TEST(WebRequestEstimate, NeverDecreasesAndFollowsReceivedBytes)
{
    zelto::ZeltoURLRequest request(nullptr);
    // A negative length, as given when the size isn't known, leaves the estimate at zero.
    request.updateEstimatedContentLength(-1);
    EXPECT_EQ(request.estimatedContentLength(), 0);
    // 5 << 32 is 21474836480, whose lower 32 bits are all zero, so a cut to 32 bits would give 0.
    // The smaller value that follows is ignored.
    request.updateEstimatedContentLength(int64_t(5) << 32);
    request.updateEstimatedContentLength(10);
    EXPECT_EQ(request.estimatedContentLength(), int64_t(5) << 32) << "64-bit lengths are kept whole";
    zelto::ZeltoURLRequest counted(nullptr);
    // Received bytes add up, 7 + 5 = 12, and pull the estimate up with them, so it isn't below
    // what has already arrived.
    counted.updateReceivedBytes(7);
    counted.updateReceivedBytes(5);
    EXPECT_EQ(counted.receivedBytes(), 12);
    EXPECT_EQ(counted.estimatedContentLength(), 12);
}
} // namespace WebRequestTestsFile
