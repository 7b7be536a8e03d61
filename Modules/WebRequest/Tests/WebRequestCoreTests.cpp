// The request core against a transport the test plays: each exchange is
// answered by the test (status, headers, error) and finished from a thread
// of the test's, as a platform transport does.
#include "Modules/WebRequest/Public/ZeltoWebRequest.h"
#include "Modules/WebRequest/Tests/WebRequestTestSupport.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace WebRequestCoreTestsFile
{
using webrequesttest::WaitPumping;

// Holds copies of what was sent, since the record's pointers are borrowed for the exchange and may
// not be followed once it is over.
struct SentExchange
{
    std::string url;
    int32_t method = 0;
    bool withBody = false;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// Records every send; the test answers the pending one with Answer.
class PlayedTransport : public ZeltoWebRequestTransport
{
public:
    // Plays the sending side without answering. The request calls this under its own lock, so it
    // just records and returns; the answer comes later through Answer.
    WebError Send(const ZeltoWebRequestSendRecord& record) override
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        SentExchange sent;
        sent.url = record.url;
        sent.method = record.method;
        sent.withBody = record.uploadHandler != nullptr;
        if (record.uploadHandler != nullptr)
            for (;;)
            {
                // Reset on every round because GetData overwrites it with the size it delivers.
                // Room for 3 makes the reading take several steps: "payload" arrives as "pay",
                // "loa" and "d", and the next call ends the loop.
                uint64_t length = 3;
                const void* bytes = record.uploadHandler->GetData(&length);
                if (bytes == nullptr || length == 0)
                    break;
                sent.body.append(static_cast<const char*>(bytes), size_t(length));
                record.uploadHandler->Consume(length);
            }
        for (const auto& h : record.requestHeaders->GetMap())
            sent.headers.push_back(h);
        m_Sent.push_back(sent);
        m_Record = record;
        // Clears the previous exchange's status and error, so that a 302 already answered is not
        // read as the state of the new exchange.
        m_Status = 0;
        m_Error = kWebErrorOK;
        return m_SendResult;
    }
    WebError GetCompletionResult() const override { return m_Error; }
    int64_t GetResponseCode() const override { return m_Status; }
    // Always false, so the request waits for FinishDoRequest instead of going on straight after
    // Send.
    bool IsCompleted() const override { return false; }

    // Answers the pending exchange from another thread, as callbacks come.
    void Answer(int64_t status, std::vector<std::pair<std::string, std::string>> headers, WebError error = kWebErrorOK)
    {
        ZeltoWebRequestSendRecord record;
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            record = m_Record;
            m_Status = status;
            m_Error = error;
        }
        std::thread([record, status, headers, error] {
            // Status and headers are filled in before FinishDoRequest, because from that call on
            // the request may read the response and act on it. The join means that Answer returns
            // after the callback has, though the request's follow-up work may still be pending.
            record.response->GetStatus().SetStatusCode(status);
            for (const auto& h : headers)
                record.response->GetHeaders().SetUnvalidated(h.first, h.second, false);
            record.request->FinishDoRequest(error);
        }).join();
    }
    size_t SentCount()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Sent.size();
    }
    // Returns a copy, so a later send that grows the list can't disturb it. An index not yet sent
    // throws.
    SentExchange Sent(size_t i)
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Sent.at(i);
    }
    void SetSendResult(WebError e) { m_SendResult = e; }
    void SetCompletionResult(WebError e) { m_Error = e; }

private:
    std::mutex m_Lock;
    std::vector<SentExchange> m_Sent;
    ZeltoWebRequestSendRecord m_Record;
    std::atomic<int64_t> m_Status{0};
    // Status and error are atomic because the request reads them through the getters above, which
    // take no lock.
    std::atomic<WebError> m_Error{kWebErrorOK};
    // Neither atomic nor written under the lock, so a test sets it before Begin.
    WebError m_SendResult = kWebErrorOK;
};

// Runs one request over a played transport. Each test must answer every exchange it causes,
// because TearDown waits for the request to end.
class WebRequestCoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The request owns the transport from Create on, so the fixture keeps a plain pointer and
        // must not use it once the request is gone.
        m_Transport = ZELTO_NEW(PlayedTransport, kMemWebRequest)();
        m_Request = ZeltoWebRequest::Create(m_Transport);
        m_Request->SetURL("https://example.test/start");
    }
    void TearDown() override
    {
        // Tests that finish with an Answer leave the rest of the wait to this line. The reference
        // is dropped after the request is done.
        EXPECT_TRUE(WaitPumping([&] { return m_Request->IsDone(); }));
        m_Request->Release();
    }
    // Waits for exchange number `n` (1-based) to be sent.
    bool WaitSent(size_t n)
    {
        // A request that ends early also stops the wait, so a missing exchange fails at once
        // instead of running into the time limit. The count is checked again because the wait can
        // succeed for either reason.
        return WaitPumping([&] { return m_Transport->SentCount() >= n || m_Request->IsDone(); }) && m_Transport->SentCount() >= n;
    }
    bool WaitDone() { return WaitPumping([&] { return m_Request->IsDone(); }); }

    // Declared first, so it is built before the other members and destroyed after them.
    webrequesttest::BackgroundQueueScope m_Queue;
    PlayedTransport* m_Transport = nullptr;
    ZeltoWebRequest* m_Request = nullptr;
};

// The three answers are independent: 404 is both complete and an error, 100 is none of the three,
// and 0 counts as complete. Of the codes from 300 to 399 tried here, 304, 306, 309 and 399 are
// final answers, not redirects.
TEST(WebRequestStatus, ClassifiesStatusCodes)
{
    struct Case
    {
        int64_t status;
        bool redirect, complete, error;
    } cases[] = {
        {0, false, true, false},     {100, false, false, false}, {101, false, false, false}, {200, false, true, false},
        {300, true, false, false},   {301, true, false, false},  {303, true, false, false},  {304, false, true, false},
        {306, false, true, false},   {307, true, false, false},  {308, true, false, false},  {309, false, true, false},
        {399, false, true, false},   {400, false, true, true},   {404, false, true, true},   {503, false, true, true},
    };
    for (const Case& c : cases)
    {
        StatusHelper s;
        s.SetStatusCode(c.status);
        EXPECT_EQ(s.IsRedirect(), c.redirect) << c.status;
        EXPECT_EQ(s.IsComplete(), c.complete) << c.status;
        EXPECT_EQ(s.IsError(), c.error) << c.status;
    }
    ResponseHelper multiple;
    multiple.GetStatus().SetStatusCode(300);
    // By its status alone 300 is a redirect, but the response as a whole counts as one just when
    // it names a Location. The lowercase name shows that the lookup ignores case.
    EXPECT_FALSE(multiple.IsRedirect());
    multiple.GetHeaders().SetUnvalidated("location", "/x", false);
    EXPECT_TRUE(multiple.IsRedirect());
}

// With false as the last argument a repeated name is joined, "a" and "b" giving "a,b"; with true
// the old value is replaced by "c".
TEST(WebRequestHeaders, JoinsRepeatedNamesButKeepsCookiesApart)
{
    HeaderHelper h;
    h.SetUnvalidated("X-Tag", "a", false);
    h.SetUnvalidated("x-tag", "b", false);
    EXPECT_EQ(h.size(), 1u);
    EXPECT_EQ(h.Get("X-TAG").value(), "a,b");
    h.SetUnvalidated("X-Tag", "c", true);
    EXPECT_EQ(h.Get("x-tag").value(), "c");
    EXPECT_FALSE(h.Get("Missing").has_value());

    // A cookie's Expires date contains a comma itself, so joined cookies could not be split again.
    // They are kept as separate entries, and the date comes back whole.
    h.SetUnvalidated("Set-Cookie", "a=1; Expires=Wed, 21 Oct 2037 07:28:00 GMT", false);
    h.SetUnvalidated("set-cookie", "b=2", false);
    const dynamic_array<std::string> cookies = h.GetAll("Set-Cookie");
    ASSERT_EQ(cookies.size(), 2u);
    EXPECT_EQ(cookies[0], "a=1; Expires=Wed, 21 Oct 2037 07:28:00 GMT");
    EXPECT_EQ(cookies[1], "b=2");

    HeaderMap map;
    EXPECT_TRUE(map.insert({"A", "1"}).second);
    // Unlike std::map, inserting an existing name overwrites the value even though it returns
    // false: "a" finds "A" and leaves "2" there.
    EXPECT_FALSE(map.insert({"a", "2"}).second);
    EXPECT_EQ(map.find("A")->second, "2");
    EXPECT_EQ(map.find("B"), map.end());
}

// With a limit of 1, the 200 does not count, the first 302 uses up the limit and the second goes
// over it. A limit of 0 refuses the very first redirect.
TEST(WebRequestRedirects, CountsAgainstTheLimitAndRevertsToGetAsTheRFCSays)
{
    RedirectHelper r;
    r.SetLimit(1);
    EXPECT_EQ(r.OnRedirect(200), kWebErrorOK);
    EXPECT_EQ(r.OnRedirect(302), kWebErrorOK);
    EXPECT_EQ(r.OnRedirect(302), kWebErrorRedirectLimitExceeded);
    RedirectHelper none;
    none.SetLimit(0);
    EXPECT_EQ(none.OnRedirect(301), kWebErrorRedirectLimitExceeded);

    // 303 turns POST and PUT into GET but leaves HEAD alone. 301 and 302 do so for POST and not
    // for PUT, while 307 and 308 keep the method.
    struct Case
    {
        int64_t status;
        int32_t method;
        bool get;
    } cases[] = {
        {301, kHttpVerbPOST, true}, {302, kHttpVerbPOST, true}, {303, kHttpVerbPOST, true}, {303, kHttpVerbPUT, true},
        {303, kHttpVerbHEAD, false}, {301, kHttpVerbPUT, false}, {302, kHttpVerbGET, false}, {307, kHttpVerbPOST, false},
        {308, kHttpVerbPOST, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RedirectHelper::RevertToGet(c.status, c.method), c.get) << c.status << " " << c.method;
}

TEST_F(WebRequestCoreTest, ASuccessfulExchangeEndsWithItsResult)
{
    m_Request->Begin();
    ASSERT_TRUE(WaitSent(1));
    EXPECT_EQ(m_Transport->Sent(0).url, "https://example.test/start");
    m_Transport->Answer(200, {{"Content-Type", "text/plain"}});
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(m_Request->GetResult(), kWebErrorOK);
    ASSERT_EQ(m_Request->GetResponses().size(), 1u);
    EXPECT_EQ(m_Request->GetResponses()[0].GetStatus().GetStatusCode(), 200);
}

// The transport's refusal becomes the request's result directly: no FinishDoRequest arrives, and
// the one send is not repeated.
TEST_F(WebRequestCoreTest, ASendThatFailsEndsTheRequestWithItsCode)
{
    m_Transport->SetSendResult(kWebErrorCannotConnectToHost);
    m_Request->Begin();
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(m_Request->GetResult(), kWebErrorCannotConnectToHost);
    EXPECT_EQ(m_Transport->SentCount(), 1u);
}

// The error comes in through the callback, yet the response record keeps its 500, so a caller can
// read both.
TEST_F(WebRequestCoreTest, TheFirstErrorStays)
{
    m_Request->Begin();
    ASSERT_TRUE(WaitSent(1));
    m_Transport->Answer(500, {}, kWebErrorHTTPError);
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(m_Request->GetResult(), kWebErrorHTTPError);
    EXPECT_EQ(m_Request->GetResponses()[0].GetStatus().GetStatusCode(), 500);
}

// The limit of 2 allows the start URL plus two hops, so three exchanges are sent and the third
// goes to /hop2. Its 302 is one redirect too many: /hop3 is never requested, and that last 302
// stays readable as the final response.
TEST_F(WebRequestCoreTest, ARedirectChainOneLongerThanTheLimitEndsWithEighteen)
{
    m_Request->SetRedirectLimit(2);
    m_Request->SetDownloadHandler(ZELTO_NEW(DownloadHandlerBuffer, kMemWebRequest)());
    m_Request->Begin();
    for (size_t i = 1; i <= 3; ++i)
    {
        ASSERT_TRUE(WaitSent(i)) << i;
        m_Transport->Answer(302, {{"Location", "/hop" + std::to_string(i)}});
    }
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(m_Request->GetResult(), kWebErrorRedirectLimitExceeded);
    EXPECT_EQ(m_Transport->SentCount(), 3u);
    ASSERT_EQ(m_Request->GetResponses().size(), 3u);
    EXPECT_EQ(m_Request->GetResponses().back().GetStatus().GetStatusCode(), 302);
    EXPECT_EQ(m_Transport->Sent(2).url, "https://example.test/hop2");
}

// Without a Location a 300 is taken as the final answer, so the request ends well after one
// exchange.
TEST_F(WebRequestCoreTest, AMultipleChoicesAnswerWithoutLocationIsFinal)
{
    m_Request->Begin();
    ASSERT_TRUE(WaitSent(1));
    m_Transport->Answer(300, {});
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(m_Request->GetResult(), kWebErrorOK);
    EXPECT_EQ(m_Transport->SentCount(), 1u);
}

// Unlike a 300, a 301 has to say where to go; without a Location the request ends with an error.
TEST_F(WebRequestCoreTest, AMovedAnswerWithoutLocationEndsWithThirty)
{
    m_Request->Begin();
    ASSERT_TRUE(WaitSent(1));
    m_Transport->Answer(301, {});
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(m_Request->GetResult(), kWebErrorNoLocation);
}

// Method and body after each kind of redirect of a request with a body.
TEST(WebRequestCoreRedirectTable, MethodAndBodyFollowTheStatus)
{
    webrequesttest::BackgroundQueueScope queue;
    // A row gives the status answered, the method sent first, and the method and body expected on
    // the next exchange. Turning into a GET drops the body; keeping the method keeps it.
    struct Case
    {
        int64_t status;
        int32_t method;
        int32_t nextMethod;
        bool nextBody;
    } cases[] = {
        {301, kHttpVerbPOST, kHttpVerbGET, false}, {302, kHttpVerbPOST, kHttpVerbGET, false},
        {303, kHttpVerbPOST, kHttpVerbGET, false}, {303, kHttpVerbPUT, kHttpVerbGET, false},
        {307, kHttpVerbPOST, kHttpVerbPOST, true}, {308, kHttpVerbPOST, kHttpVerbPOST, true},
        {308, kHttpVerbPUT, kHttpVerbPUT, true},   {301, kHttpVerbPUT, kHttpVerbPUT, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.status) + " " + std::to_string(c.method));
        PlayedTransport* transport = ZELTO_NEW(PlayedTransport, kMemWebRequest)();
        ZeltoWebRequest* request = ZeltoWebRequest::Create(transport);
        request->SetURL("https://example.test/form");
        request->SetMethod(c.method);
        request->SetRequestHeader("Content-Type", "text/plain");
        request->SetUploadHandler(ZELTO_NEW(UploadHandlerRaw, kMemWebRequest)("payload", 7));
        // Without a download handler the rows that turn into a GET would log a warning, which is a
        // separate test's subject.
        request->SetDownloadHandler(ZELTO_NEW(DownloadHandlerBuffer, kMemWebRequest)());
        request->Begin();
        ASSERT_TRUE(WaitPumping([&] { return transport->SentCount() == 1; }));
        EXPECT_EQ(transport->Sent(0).body, "payload");
        transport->Answer(c.status, {{"Location", "/next"}});
        ASSERT_TRUE(WaitPumping([&] { return transport->SentCount() == 2; }));
        const SentExchange next = transport->Sent(1);
        EXPECT_EQ(next.method, c.nextMethod);
        EXPECT_EQ(next.withBody, c.nextBody);
        // The body starts again from its first byte.
        EXPECT_EQ(next.body, c.nextBody ? "payload" : "");
        bool hasContentType = false;
        for (const auto& h : next.headers)
            hasContentType = hasContentType || HeaderNameEquals(h.first, "Content-Type");
        // Content-Type describes the body, so it has to go when the body does and stay when it
        // stays.
        EXPECT_EQ(hasContentType, c.nextBody);
        transport->Answer(200, {});
        ASSERT_TRUE(WaitPumping([&] { return request->IsDone(); }));
        EXPECT_EQ(request->GetResult(), kWebErrorOK);
        request->Release();
    }
}

// A POST answered with 303 goes on as a GET whose body has no handler to receive it. The request
// warns but still follows, and the warning is there by the time the second exchange has been sent.
TEST_F(WebRequestCoreTest, AGetRedirectWithoutDownloadHandlerWarns)
{
    ScopedLogCapture log;
    m_Request->SetMethod(kHttpVerbPOST);
    m_Request->Begin();
    ASSERT_TRUE(WaitSent(1));
    m_Transport->Answer(303, {{"Location", "https://example.test/done"}});
    ASSERT_TRUE(WaitSent(2));
    EXPECT_TRUE(log.Contains("Redirect to https://example.test/done expects a GET, but DownloadHandler is not set"));
    m_Transport->Answer(200, {});
}

// Where a Location may lead, and which of the caller's headers go along.
TEST(WebRequestCoreRedirectTargets, RefusedHopsEndTheRequestAndCredentialsStayWithTheirOrigin)
{
    webrequesttest::BackgroundQueueScope queue;
    // The credentials column says whether Authorization and Cookie go along. They stay when
    // scheme, host and port are unchanged, so port 8443 or a step from http to https drops them. A
    // step down from https to http, another scheme or an unreadable Location ends the request.
    struct Case
    {
        const char* from;
        const char* location;
        WebError result;  // 0: followed
        const char* next;
        bool credentialsKept;
    } cases[] = {
        {"https://a.test/x", "/y", kWebErrorOK, "https://a.test/y", true},
        {"https://a.test/x", "https://b.test/y", kWebErrorOK, "https://b.test/y", false},
        {"https://a.test/x", "https://a.test:8443/y", kWebErrorOK, "https://a.test:8443/y", false},
        {"http://a.test/x", "https://a.test/y", kWebErrorOK, "https://a.test/y", false},
        {"https://a.test/x", "http://a.test/y", kWebErrorUnsupportedProtocol, nullptr, false},
        {"https://a.test/x", "file:///etc/passwd", kWebErrorUnsupportedProtocol, nullptr, false},
        {"http://a.test/x", "ftp://a.test/y", kWebErrorUnsupportedProtocol, nullptr, false},
        {"https://a.test/x", "http://[bad", kWebErrorUnsupportedProtocol, nullptr, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.location);
        ScopedLogCapture log;
        PlayedTransport* transport = ZELTO_NEW(PlayedTransport, kMemWebRequest)();
        ZeltoWebRequest* request = ZeltoWebRequest::Create(transport);
        request->SetURL(c.from);
        request->SetRequestHeader("Authorization", "Bearer secret");
        request->SetRequestHeader("Cookie", "sid=1");
        request->SetRequestHeader("X-Plain", "kept");
        request->Begin();
        ASSERT_TRUE(WaitPumping([&] { return transport->SentCount() == 1; }));
        transport->Answer(302, {{"Location", c.location}});
        // Either outcome ends the wait, so a row that goes the wrong way fails in the checks below
        // instead of timing out.
        ASSERT_TRUE(WaitPumping([&] { return transport->SentCount() == 2 || request->IsDone(); }));
        if (c.next == nullptr)
        {
            ASSERT_TRUE(WaitPumping([&] { return request->IsDone(); }));
            EXPECT_EQ(request->GetResult(), c.result);
            // Still one exchange: a refused target is never contacted.
            EXPECT_EQ(transport->SentCount(), 1u);
        }
        else
        {
            ASSERT_EQ(transport->SentCount(), 2u);
            const SentExchange next = transport->Sent(1);
            EXPECT_EQ(next.url, c.next);
            int credentials = 0;
            bool plain = false;
            for (const auto& h : next.headers)
            {
                // Each match adds one, so the expected 2 or 0 shows that both headers were treated
                // alike. X-Plain must arrive on every followed hop.
                credentials += HeaderNameEquals(h.first, "Authorization") || HeaderNameEquals(h.first, "Cookie");
                plain = plain || HeaderNameEquals(h.first, "X-Plain");
            }
            EXPECT_EQ(credentials, c.credentialsKept ? 2 : 0);
            EXPECT_TRUE(plain);
            transport->Answer(200, {});
            ASSERT_TRUE(WaitPumping([&] { return request->IsDone(); }));
            EXPECT_EQ(request->GetResult(), kWebErrorOK);
        }
        request->Release();
    }
}

TEST_F(WebRequestCoreTest, AnErrorOfTheRedirectExchangeBeforeTheRedirectResolvesStays)
{
    m_Request->Begin();
    ASSERT_TRUE(WaitSent(1));
    m_Transport->Answer(302, {{"Location", "/next"}});
    // The exchange's own result turns bad (its timer) while the main thread
    // has not yet resolved the Location.
    m_Transport->SetCompletionResult(kWebErrorTimeout);
    // The error has to be set before this wait: waiting pumps the main thread, which then resolves
    // the redirect. The request must look at the exchange's result again at that point and stop,
    // so no second exchange is sent.
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(m_Request->GetResult(), kWebErrorTimeout);
    EXPECT_EQ(m_Transport->SentCount(), 1u);
}

// While running, the request holds a reference to itself next to the creator's, which makes 2. A
// creator that releases early therefore doesn't destroy a request in flight.
TEST_F(WebRequestCoreTest, ARequestOutlivesItsCreatorsReferenceUntilItEnds)
{
    m_Request->Begin();
    ASSERT_TRUE(WaitSent(1));
    EXPECT_EQ(m_Request->ReferenceCount(), 2);
    m_Transport->Answer(204, {});
    ASSERT_TRUE(WaitDone());
    // The request may give up its own reference a little after IsDone turns true, so the count is
    // waited for, not checked once.
    EXPECT_TRUE(WaitPumping([&] { return m_Request->ReferenceCount() == 1; }));
}

// A line break in the value and a space in the name are each refused, and a refused header leaves
// nothing behind: the count is 1 after the one valid call.
TEST_F(WebRequestCoreTest, HeadersThatCouldAddLinesAreRefused)
{
    EXPECT_FALSE(m_Request->SetRequestHeader("X-A", "1\r\nEvil: 1"));
    EXPECT_FALSE(m_Request->SetRequestHeader("Bad Name", "1"));
    EXPECT_TRUE(m_Request->SetRequestHeader("X-A", "1"));
    EXPECT_EQ(m_Request->GetRequestHeaders().size(), 1u);
    // The exchange is run to its end because TearDown waits for the request to be done.
    m_Request->Begin();
    ASSERT_TRUE(WaitSent(1));
    m_Transport->Answer(200, {});
}
} // namespace WebRequestCoreTestsFile
