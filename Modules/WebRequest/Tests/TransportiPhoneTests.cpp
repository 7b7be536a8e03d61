// The transport's callback side against a backend that only records what
// the transport asks of it (installed so that nothing is sent anywhere and
// the test plays the backend's calls), and a clock the test sets.
#include "Modules/WebRequest/Platform/iPhone/TransportiPhone.h"
#include "Modules/WebRequest/Public/WebRequestHandlers.h"
#include "Modules/TLS/Private/TLSInterface.h"
#include "Platform/URLLoading/Testing/TestCertificates.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <mbedtls/x509_crt.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace TransportiPhoneTestsFile
{
// The counters are atomic because a cancel can come from the transport's timer while the test
// thread polls. The plain fields are written while Send runs and read after it returns. Headers
// pile up over several sends, so a test checks them before it starts a second exchange.
struct Recorder
{
    std::atomic<int> created{0}, sent{0}, cancelled{0}, destroyed{0};
    std::atomic<void*> udata{nullptr};
    std::string method, url;
    std::vector<std::pair<std::string, std::string>> headers;
    uint64_t timeout = 0;
    bool wantCertificate = false;
    uint32_t upload = 0;
};
// The backend's functions are lambdas turned into plain function pointers, which can't capture, so
// they reach the running test's recorder through this global. It is set between SetUp and
// TearDown.
Recorder* g_Recorder = nullptr;
// A backend that reports an answer before it is even sent.
std::atomic<bool> g_FinishInsideCreate{false};
std::atomic<double> g_Now{100.0};
// Its address serves as the backend's request pointer; the value is not used.
int g_BackendToken = 0;

// The entries are matched to the backend's fields by position: create, send, a query that answers
// false, cancel, destroy. A change in the struct's order must be repeated here.
const WebRequestBackend kRecordingBackend = {
    [](void* udata, const char* method, const char* const* names, const char* const* values, int count, const char* url) -> void* {
        g_Recorder->created++;
        g_Recorder->udata = udata;
        g_Recorder->method = method;
        g_Recorder->url = url;
        for (int i = 0; i < count; ++i)
            g_Recorder->headers.emplace_back(names[i], values[i]);
        // The finish is reported before the create call has returned, so at this moment the
        // transport can't yet hold the backend's request pointer.
        if (g_FinishInsideCreate)
            ZeltoReportWebRequestFinishedLoadingData(udata);
        return &g_BackendToken;
    },
    [](void*, uint32_t upload, uint64_t timeout, bool want) {
        g_Recorder->sent++;
        g_Recorder->upload = upload;
        g_Recorder->timeout = timeout;
        g_Recorder->wantCertificate = want;
    },
    [](void*) { return false; },
    [](void*) { g_Recorder->cancelled++; },
    [](void*) { g_Recorder->destroyed++; },
};

// Keeps each reported error instead of just the last, so a test can prove that an exchange
// finished exactly once. The lock is needed because the report may come from the transport's own
// thread while the test reads; Errors returns a copy for the same reason.
class FinishCounter : public WebRequestFinishTarget
{
public:
    void FinishDoRequest(WebError error) override
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Errors.push_back(error);
    }
    std::vector<WebError> Errors()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Errors;
    }

private:
    std::mutex m_Lock;
    std::vector<WebError> m_Errors;
};

// Holds at most 4 bytes, so a 5-byte chunk is refused. It also keeps the headers it is shown,
// which lets a test check that they arrive through the handler.
class RefusingBuffer : public DownloadHandlerBuffer
{
public:
    RefusingBuffer() : DownloadHandlerBuffer(4) {}
    HeaderHelper seen;
    void OnHeadersReceived(const HeaderHelper& headers) override { seen = headers; }
};

class TransportiPhoneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The recorder, backend and clock are in place before the transport exists, so whatever
        // the transport asks for meets the test's versions.
        g_Recorder = &m_Recorder;
        m_PreviousBackend = SetWebRequestBackend(&kRecordingBackend);
        g_Now = 100.0;
        m_PreviousClock = SetWebRequestClock([] { return g_Now.load(); });
        m_Transport = new TransportiPhone;
    }
    void TearDown() override
    {
        // The transport goes first: its destruction may still call the backend, whose functions
        // follow g_Recorder. Restoring the backend or clearing the pointer earlier would break
        // that.
        delete m_Transport;
        SetWebRequestClock(m_PreviousClock);
        SetWebRequestBackend(&m_PreviousBackend);
        g_Recorder = nullptr;
    }
    // Starts a POST exchange built from the fixture's members. A failed ASSERT in here leaves this
    // helper but not the calling test, which then runs on.
    void Start(int64_t timeout = 0, UploadHandler* upload = nullptr, CertificateHandler* certificate = nullptr)
    {
        // The record itself ends with this function, while the headers, response and handlers it
        // points to live on in the fixture or the test.
        ZeltoWebRequestSendRecord record;
        record.url = "https://example.test/a";
        record.method = kHttpVerbPOST;
        record.transportSetting = timeout;
        record.requestHeaders = &m_Headers;
        record.uploadHandler = upload;
        record.downloadHandler = &m_Download;
        record.response = &m_Response;
        record.certificateHandler = certificate;
        record.request = &m_Finish;
        ASSERT_EQ(m_Transport->Send(record), kWebErrorOK);
        // The callbacks find their transport through this pointer, so it must be the very address
        // that U() passes in.
        ASSERT_EQ(m_Recorder.udata.load(), m_Transport);
    }
    void* U() { return m_Transport; }

    Recorder m_Recorder;
    WebRequestBackend m_PreviousBackend{};
    WebRequestClock m_PreviousClock = nullptr;
    TransportiPhone* m_Transport = nullptr;
    HeaderHelper m_Headers;
    DownloadHandlerBuffer m_Download;
    ResponseHelper m_Response;
    FinishCounter m_Finish;
};

// The limit reaches the backend in the same unit it was set in, 30 for 30 seconds, and a
// certificate check is not asked for when the exchange has no certificate handler.
TEST_F(TransportiPhoneTest, SendHandsTheBackendTheExchange)
{
    m_Headers.SetUnvalidated("X-A", "1", false);
    UploadHandlerRaw body("abc", 3);
    Start(30, &body);
    EXPECT_EQ(m_Recorder.method, "POST");
    EXPECT_EQ(m_Recorder.url, "https://example.test/a");
    ASSERT_EQ(m_Recorder.headers.size(), 1u);
    EXPECT_EQ(m_Recorder.headers[0].first, "X-A");
    EXPECT_EQ(m_Recorder.timeout, 30u);
    EXPECT_EQ(m_Recorder.upload, 1u);
    EXPECT_FALSE(m_Recorder.wantCertificate);
    // The next exchange ends the previous backend request first.
    Start();
    EXPECT_EQ(m_Recorder.destroyed.load(), 1);
    EXPECT_EQ(m_Recorder.created.load(), 2);
}

// A 404 marks the exchange as failed but does not stop it: the nine bytes of "not found" still
// reach the download handler, and the error is reported at the finish.
TEST_F(TransportiPhoneTest, AnErrorStatusStillDeliversItsBody)
{
    Start();
    ZeltoReportWebRequestStatus(U(), 404);
    ZeltoReportWebRequestResponseHeader(U(), "Content-Length", "9");
    ZeltoReportWebRequestReceivedResponse(U(), 9);
    ZeltoReportWebRequestReceivedData(U(), "not found", 9, 9);
    ZeltoReportWebRequestFinishedLoadingData(U());
    EXPECT_EQ(m_Response.GetStatus().GetStatusCode(), 404);
    EXPECT_EQ(m_Transport->GetResponseCode(), 404);
    EXPECT_EQ(std::string(m_Download.GetData().begin(), m_Download.GetData().end()), "not found");
    EXPECT_EQ(m_Finish.Errors(), std::vector<WebError>{kWebErrorHTTPError});
    // Later calls reach nothing.
    ZeltoReportWebRequestFinishedLoadingData(U());
    EXPECT_EQ(m_Finish.Errors().size(), 1u);
}

// By itself -1005 would map to error 8, but the 500 came first and its error is the one kept.
TEST_F(TransportiPhoneTest, ANetworkErrorAfterAnErrorStatusKeepsTheFirst)
{
    Start();
    ZeltoReportWebRequestStatus(U(), 500);
    ZeltoReportWebRequestNetworkError(U(), -1005);
    ZeltoReportWebRequestFinishedLoadingData(U());
    EXPECT_EQ(m_Finish.Errors(), std::vector<WebError>{kWebErrorHTTPError});
}

// The mapping table further down gives 23 for -1202 and 14 for -1001. Both are reported here and
// the earlier one wins.
TEST_F(TransportiPhoneTest, ANetworkErrorIsMapped)
{
    Start();
    ZeltoReportWebRequestNetworkError(U(), -1202);
    ZeltoReportWebRequestNetworkError(U(), -1001);
    ZeltoReportWebRequestFinishedLoadingData(U());
    EXPECT_EQ(m_Finish.Errors(), std::vector<WebError>{kWebErrorSSLCACertError});
}

// The exchange starts at 100.0 with a limit of 5 seconds, so a chunk at 106.0 is one second too
// late. It is dropped, the backend is cancelled and the timeout is reported at once, without
// waiting for the backend to finish.
TEST_F(TransportiPhoneTest, ALateChunkPastTheTimeOutAbortsOnce)
{
    Start(5);
    ZeltoReportWebRequestStatus(U(), 200);
    ZeltoReportWebRequestReceivedResponse(U(), 0);
    g_Now = 106.0;
    ZeltoReportWebRequestReceivedData(U(), "late", 4, 4);
    EXPECT_EQ(m_Recorder.cancelled.load(), 1);
    EXPECT_EQ(m_Finish.Errors(), std::vector<WebError>{kWebErrorTimeout});
    EXPECT_TRUE(m_Download.GetData().empty());
    // The cancel makes the platform report -999, which would map to 17. It must neither replace
    // the timeout nor finish the exchange a second time.
    ZeltoReportWebRequestNetworkError(U(), -999);
    ZeltoReportWebRequestFinishedLoadingData(U());
    EXPECT_EQ(m_Finish.Errors().size(), 1u);
    EXPECT_EQ(m_Transport->GetCompletionResult(), kWebErrorTimeout);
}

// The test's clock stays at 100.0 throughout, so this timeout has to come from real time passing.
TEST_F(TransportiPhoneTest, ASilentServerTimesOutByTheTimer)
{
    // The backend says nothing at all; only the timer can end the exchange.
    Start(1);
    const auto start = std::chrono::steady_clock::now();
    // The ten-second cap turns a timer that never fires into a failed check instead of a hang.
    while (m_Finish.Errors().empty() && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(m_Finish.Errors(), std::vector<WebError>{kWebErrorTimeout});
    EXPECT_EQ(m_Recorder.cancelled.load(), 1);
    // The lower bound shows that the timer did not fire early; 900 ms leaves some slack below the
    // full second.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
}

// A 302 with a Location ends its exchange as soon as the response is in, since the request has to
// move on to the next URL. The body "moved" comes after that end and must not land in the download
// handler, where it would mix with the final answer's bytes.
TEST_F(TransportiPhoneTest, ARedirectFinishesAtTheResponseAndDropsItsBody)
{
    Start();
    ZeltoReportWebRequestStatus(U(), 302);
    ZeltoReportWebRequestResponseHeader(U(), "Location", "/next");
    ZeltoReportWebRequestResponseHeader(U(), "Set-Cookie", "a=1");
    ZeltoReportWebRequestResponseHeader(U(), "Set-Cookie", "b=2");
    ZeltoReportWebRequestReceivedResponse(U(), 5);
    EXPECT_EQ(m_Finish.Errors(), std::vector<WebError>{kWebErrorOK});
    ZeltoReportWebRequestReceivedData(U(), "moved", 5, 5);
    EXPECT_TRUE(m_Download.GetData().empty());
    EXPECT_EQ(m_Response.GetHeaders().Get("location").value(), "/next");
    // Repeated cookies stay two values; they are not joined into one.
    EXPECT_EQ(m_Response.GetHeaders().GetAll("Set-Cookie").size(), 2u);
    EXPECT_TRUE(m_Download.HasReceivedResponse());
    ZeltoReportWebRequestFinishedLoadingData(U());
    EXPECT_EQ(m_Finish.Errors().size(), 1u);
}

// The length works both ways: the caller puts in the room it has and reads back how many bytes it
// got. Without an upload handler the answer is null with a length of 0, and consuming does
// nothing.
TEST_F(TransportiPhoneTest, UploadDataComesFromTheHandlerOnly)
{
    Start();
    uint64_t length = 1024;
    EXPECT_EQ(ZeltoWebRequestGetUploadData(U(), &length), nullptr);
    EXPECT_EQ(length, 0u);
    ZeltoWebRequestConsumeUploadData(U(), 10);

    UploadHandlerRaw body("abcdef", 6);
    Start(0, &body);
    // With room for 4, the six bytes come out as "abcd". After 4 are consumed, room for 1024
    // yields the remaining "ef" with a length of 2, and after those the end shows as null and 0.
    length = 4;
    const void* bytes = ZeltoWebRequestGetUploadData(U(), &length);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(bytes), size_t(length)), "abcd");
    ZeltoWebRequestConsumeUploadData(U(), 4);
    length = 1024;
    bytes = ZeltoWebRequestGetUploadData(U(), &length);
    EXPECT_EQ(std::string(static_cast<const char*>(bytes), size_t(length)), "ef");
    ZeltoWebRequestConsumeUploadData(U(), 2);
    length = 1024;
    EXPECT_EQ(ZeltoWebRequestGetUploadData(U(), &length), nullptr);
    EXPECT_EQ(length, 0u);
    // Null arguments are refused, not followed.
    EXPECT_EQ(ZeltoWebRequestGetUploadData(U(), nullptr), nullptr);
    length = 8;
    EXPECT_EQ(ZeltoWebRequestGetUploadData(nullptr, &length), nullptr);
    EXPECT_EQ(length, 0u);
}

// The record is built by hand because Start wires in the fixture's own download buffer. The
// announced size, 5 shifted left by 30, is 5368709120 and does not fit in 32 bits, so the check
// also proves that the length is carried in 64 bits.
TEST_F(TransportiPhoneTest, DataTheHandlerRefusesAbortsTheExchange)
{
    ScopedLogCapture log;
    ZeltoWebRequestSendRecord record;
    RefusingBuffer small;
    record.url = "https://example.test/big";
    record.requestHeaders = &m_Headers;
    record.downloadHandler = &small;
    record.response = &m_Response;
    record.request = &m_Finish;
    ASSERT_EQ(m_Transport->Send(record), kWebErrorOK);
    ZeltoReportWebRequestStatus(U(), 200);
    ZeltoReportWebRequestResponseHeader(U(), "X-Seen", "yes");
    ZeltoReportWebRequestReceivedResponse(U(), uint64_t(5) << 30);
    EXPECT_EQ(small.GetExpectedLength(), uint64_t(5) << 30);
    EXPECT_EQ(small.seen.Get("X-Seen").value(), "yes");
    // Five bytes against a limit of four: the handler overflows, and the transport cancels the
    // backend and finishes with an error without waiting for more.
    ZeltoReportWebRequestReceivedData(U(), "12345", 5, uint64_t(5) << 30);
    EXPECT_TRUE(small.Overflowed());
    EXPECT_EQ(m_Recorder.cancelled.load(), 1);
    EXPECT_EQ(m_Finish.Errors(), std::vector<WebError>{kWebErrorUnknown});
}

// The call is recorded before the answer is given, so a refused certificate is counted like an
// accepted one.
class RecordingCertificates : public CertificateHandler
{
public:
    explicit RecordingCertificates(bool accept) : m_Accept(accept) {}
    bool ValidateCertificate(uint64_t reference) override
    {
        seen.push_back(reference);
        return m_Accept;
    }
    std::vector<uint64_t> seen;

private:
    bool m_Accept;
};

// Converts the PEM test certificate to DER, the form the validate callback takes. An empty result
// means that parsing failed, which the caller asserts against.
std::vector<unsigned char> LocalhostDER()
{
    mbedtls_x509_crt crt;
    mbedtls_x509_crt_init(&crt);
    const std::string pem = urlloadingtest::kLocalhostCertPEM;
    std::vector<unsigned char> der;
    // For PEM input mbedtls wants the terminating NUL counted in the size, hence the + 1. The DER
    // bytes belong to the parsed certificate, so they are copied out before it is freed.
    if (mbedtls_x509_crt_parse(&crt, reinterpret_cast<const unsigned char*>(pem.c_str()), pem.size() + 1) == 0)
        der.assign(crt.raw.p, crt.raw.p + crt.raw.len);
    mbedtls_x509_crt_free(&crt);
    return der;
}

// A certificate passes when a handler is present, the bytes parse and the handler accepts. Each
// part below takes away one of these conditions and expects a refusal.
TEST_F(TransportiPhoneTest, CertificatesGoToTheHandlerWhichMayRefuse)
{
    const std::vector<unsigned char> der = LocalhostDER();
    ASSERT_FALSE(der.empty());
    Start();
    // Without a handler: refused.
    EXPECT_FALSE(ZeltoReportWebRequestValidateCertificate(U(), "localhost", der.data(), der.size()));

    RecordingCertificates accept(true);
    Start(0, nullptr, &accept);
    EXPECT_TRUE(m_Recorder.wantCertificate);
    EXPECT_TRUE(ZeltoReportWebRequestValidateCertificate(U(), "localhost", der.data(), der.size()));
    ASSERT_EQ(accept.seen.size(), 1u);
    EXPECT_NE(accept.seen[0], uint64_t(ZELTOTLS_INVALID_REF));
    // Bytes that are no certificate never reach the handler.
    const unsigned char junk[] = {0x30, 0x03, 0x02, 0x01, 0x00};
    EXPECT_FALSE(ZeltoReportWebRequestValidateCertificate(U(), "localhost", junk, sizeof(junk)));
    EXPECT_FALSE(ZeltoReportWebRequestValidateCertificate(U(), "localhost", nullptr, 0));
    // Still one: neither the junk nor the null input added a call.
    EXPECT_EQ(accept.seen.size(), 1u);

    RecordingCertificates refuse(false);
    Start(0, nullptr, &refuse);
    EXPECT_FALSE(ZeltoReportWebRequestValidateCertificate(U(), "localhost", der.data(), der.size()));
    EXPECT_EQ(refuse.seen.size(), 1u);
}

TEST_F(TransportiPhoneTest, AnAnswerThatComesBeforeTheSendStillFinishesTheExchange)
{
    // The flag is global, so it is cleared right after Start. Because a failed ASSERT in Start
    // returns to this test, the reset runs in that case too and later tests are not affected.
    g_FinishInsideCreate = true;
    Start();
    g_FinishInsideCreate = false;
    EXPECT_EQ(m_Finish.Errors(), std::vector<WebError>{kWebErrorOK});
}

// Each pair is a platform code and the web error expected for it. The checks don't stop at the
// first mismatch, and the code printed with a failure tells which pair it was.
TEST(WebRequestErrorMapping, PlatformCodesBecomeWebErrors)
{
    const std::pair<long, int> cases[] = {
        {-1016, 26}, {-1015, 26}, {-1014, 2}, {-1011, 2}, {-1000, 2}, {-1010, 30}, {-1009, 38}, {-1007, 18},
        {-1005, 8},  {-1004, 8},  {-1003, 7}, {-1002, 5}, {-1001, 14}, {-999, 17}, {-1201, 23}, {-1202, 23},
        {-1203, 23}, {-1204, 23}, {-1205, 23}, {-1206, 23}, {-1207, 2}, {-1200, 16}, {-1102, 12}, {-3003, 11},
        {-72007, 14}, {300, 20},  {301, 2},   {302, 2},   {304, 2},   {303, 32},  {305, 5},   {306, 6},
        {122, 27},   {-1017, 2},  {0, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZeltoGetWWWErrorFromStatus(c.first), c.second) << c.first;
}

// A plain TEST without the fixture, so no recorder is set up: every call has to return before it
// touches a transport or a backend.
TEST(WebRequestCallbacks, ANullTransportIsIgnored)
{
    ZeltoReportWebRequestStatus(nullptr, 200);
    ZeltoReportWebRequestNetworkError(nullptr, -1);
    ZeltoReportWebRequestResponseHeader(nullptr, "a", "b");
    ZeltoReportWebRequestReceivedResponse(nullptr, 1);
    ZeltoReportWebRequestReceivedData(nullptr, "x", 1, 1);
    ZeltoReportWebRequestFinishedLoadingData(nullptr);
    EXPECT_FALSE(ZeltoReportWebRequestValidateCertificate(nullptr, "h", nullptr, 0));
    ZeltoWebRequestConsumeUploadData(nullptr, 1);
}
} // namespace TransportiPhoneTestsFile
