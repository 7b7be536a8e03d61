// Drives a web request through the core with the server's answers taken
// from the input: the bytes hold one HTTP response per exchange (the head
// read by the URL loading layer's parser, the body by its framing), played
// into the transport's callbacks the way the host backend reports them.
// Redirects among them are followed by the core, up to its limit, so the
// status rules, the header records, the redirect targets and the body
// delivery all see outside bytes. The backend is a stand-in that sends
// nothing; the first byte picks the size of the body slices.
#include "Modules/WebRequest/Platform/iPhone/TransportiPhone.h"
#include "Modules/WebRequest/Public/ZeltoWebRequest.h"
#include "Platform/URLLoading/HttpMessage.h"
#include "Runtime/Jobs/BackgroundJobQueue.h"
#include "Runtime/Logging/LogAssert.h"

#include <atomic>
#include <cstdarg>
#include <functional>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace
{
    // One backend request per exchange, each with a serial of its own (its
    // handle); a destroyed one hears nothing more, as the host backend
    // guarantees.
    std::mutex g_CallLock;
    std::atomic<int> g_Created{0};
    uintptr_t g_Serial = 0;
    uintptr_t g_AliveSerial = 0;
    int g_AliveExchange = -1;
    void* g_UData = nullptr;

    const WebRequestBackend kStandIn = {
        [](void* udata, const char*, const char* const*, const char* const*, int, const char*) -> void* {
            std::lock_guard<std::mutex> lock(g_CallLock);
            g_AliveSerial = ++g_Serial;
            g_UData = udata;
            return reinterpret_cast<void*>(g_AliveSerial);
        },
        // Reports start once the request is sent, as the host backend's do.
        [](void* request, uint32_t, uint64_t, bool) {
            std::lock_guard<std::mutex> lock(g_CallLock);
            if (reinterpret_cast<uintptr_t>(request) != g_AliveSerial)
                return;
            g_AliveExchange = g_Created.load();
            g_Created++;
        },
        [](void*) { return false; },
        [](void*) {},
        [](void* request) {
            std::lock_guard<std::mutex> lock(g_CallLock);
            if (reinterpret_cast<uintptr_t>(request) == g_AliveSerial)
                g_AliveExchange = -1;
        },
    };

    // The core's warnings (refused redirects) would flood the run.
    bool QuietLog(LogType, const char*, va_list) { return true; }

    bool WaitFor(const std::function<bool()>& done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end)
        {
            GetBackgroundJobQueue()->ExecuteMainThreadJobs();
            if (done())
                return true;
            std::this_thread::yield();
        }
        return false;
    }

    // Calls into the transport of exchange `n` while it is still the live
    // one.
    template<class F>
    void Report(int n, F&& call)
    {
        std::lock_guard<std::mutex> lock(g_CallLock);
        if (g_AliveExchange == n)
            call(g_UData);
    }

    // Plays one response; returns the bytes it used.
    size_t PlayExchange(int n, std::string_view bytes, size_t slice)
    {
        const size_t end = urlloading::FindHeadEnd(bytes);
        urlloading::HttpResponseHead head;
        if (end == 0 || end == SIZE_MAX || !urlloading::ParseResponseHead(bytes.substr(0, end), head))
        {
            Report(n, [](void* u) {
                ZeltoReportWebRequestNetworkError(u, -1017);
                ZeltoReportWebRequestFinishedLoadingData(u);
            });
            return bytes.size();
        }
        urlloading::BodyFraming framing;
        const bool framed = urlloading::ResponseFraming(head, false, framing);
        const uint64_t announced = framed && framing.kind == urlloading::BodyFraming::kContentLength ? framing.length : 0;
        Report(n, [&](void* u) { ZeltoReportWebRequestStatus(u, head.statusCode); });
        for (const auto& field : head.Combined())
            Report(n, [&](void* u) { ZeltoReportWebRequestResponseHeader(u, field.first.c_str(), field.second.c_str()); });
        Report(n, [&](void* u) { ZeltoReportWebRequestReceivedResponse(u, announced); });

        std::string_view body = bytes.substr(end);
        size_t used = end;
        long error = 0;
        if (!framed)
            error = -1017;
        else if (framing.kind == urlloading::BodyFraming::kChunked)
        {
            urlloading::ChunkedDecoder decoder;
            urlloading::ChunkedDecoder::Status status = urlloading::ChunkedDecoder::kNeedMore;
            size_t offset = 0;
            while (offset < body.size() && status == urlloading::ChunkedDecoder::kNeedMore)
            {
                size_t took = 0;
                const size_t piece = std::min(slice, body.size() - offset);
                status = decoder.Feed(body.data() + offset, piece,
                                      [&](const char* d, size_t s) {
                                          Report(n, [&](void* u) { ZeltoReportWebRequestReceivedData(u, d, s, announced); });
                                      },
                                      took);
                offset += took;
            }
            used += offset;
            if (status != urlloading::ChunkedDecoder::kDone)
                error = -1005;
        }
        else if (framing.kind != urlloading::BodyFraming::kNone)
        {
            const uint64_t wanted = framing.kind == urlloading::BodyFraming::kContentLength ? framing.length : body.size();
            const size_t have = size_t(std::min<uint64_t>(wanted, body.size()));
            for (size_t offset = 0; offset < have; offset += slice)
            {
                const size_t piece = std::min(slice, have - offset);
                Report(n, [&](void* u) { ZeltoReportWebRequestReceivedData(u, body.data() + offset, piece, announced); });
            }
            used += have;
            if (have < wanted)
                error = -1005;
        }
        Report(n, [&](void* u) {
            if (error != 0)
                ZeltoReportWebRequestNetworkError(u, error);
            ZeltoReportWebRequestFinishedLoadingData(u);
        });
        return used;
    }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool once = [] {
        CreateBackgroundJobQueue();
        SetWebRequestBackend(&kStandIn);
        SetLogEntryHandler(&QuietLog);
        return true;
    }();
    (void)once;
    if (size == 0)
        return 0;
    const size_t slice = size_t(data[0] % 17) + 1;
    std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    g_Created = 0;
    ZeltoWebRequest* request = ZeltoWebRequest::Create();
    request->SetURL("https://fuzz.test/start");
    request->SetRedirectLimit(3);
    auto* buffer = ZELTO_NEW(DownloadHandlerBuffer, kMemWebRequest)(1 << 16);
    request->SetDownloadHandler(buffer);
    request->Begin();
    for (int n = 0; n < 8; ++n)
    {
        if (!WaitFor([&] { return g_Created.load() > n || request->IsDone(); }))
            std::abort();
        if (request->IsDone())
            break;
        const size_t used = PlayExchange(n, bytes, slice);
        bytes.remove_prefix(std::min(used, bytes.size()));
    }
    if (!WaitFor([&] { return request->IsDone(); }))
        std::abort();

    // What a script would read must hold together.
    const WebError result = request->GetResult();
    const auto& responses = request->GetResponses();
    if (responses.empty() || responses.size() > 4 || buffer->GetData().size() > (1 << 16))
        std::abort();
    if (result <= 1 && responses.back().IsRedirect())
        std::abort();
    if (request->GetRedirectCount() > 4)
        std::abort();
    // The job run drops its reference right after the request is done; the
    // request then dies here, before the next input starts.
    if (!WaitFor([&] { return request->ReferenceCount() == 1; }))
        std::abort();
    request->Release();
    return 0;
}
