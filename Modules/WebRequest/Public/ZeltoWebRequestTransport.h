#pragma once
// The platform side of one web request: it carries each exchange the
// request starts and tells the request when the exchange has ended.
//
// The request owns its transport and calls it under the request's lock from
// its job threads; the transport calls the request back (FinishDoRequest)
// from a thread of its own, exactly once per exchange, and never from
// inside Send.
#include "Modules/WebRequest/Public/HeaderHelper.h"
#include "Modules/WebRequest/Public/ResponseHelper.h"
#include "Modules/WebRequest/Public/WebRequestErrors.h"

#include <cstdint>
#include <string>

class DownloadHandler;
class UploadHandler;
class CertificateHandler;

// Method codes of a request.
enum HttpVerb : int32_t
{
    kHttpVerbGET = 0,
    kHttpVerbPOST = 1,
    kHttpVerbPUT = 2,
    kHttpVerbHEAD = 3,
    // The method's text is the request's second text.
    kHttpVerbCUSTOM = 4,
};

// What a transport calls back.
class WebRequestFinishTarget
{
public:
    virtual void FinishDoRequest(WebError error) = 0;

protected:
    ~WebRequestFinishTarget() = default;
};

// One exchange, as the request hands it to its transport. Pointers are
// borrowed for the exchange; the response record is the new last one.
struct ZeltoWebRequestSendRecord
{
    std::string url;
    // Seconds the exchange may take; not positive: no limit.
    int64_t transportSetting = 0;
    int32_t method = kHttpVerbGET;
    std::string secondText;
    uint8_t transportFlags[4] = {};
    const HeaderHelper* requestHeaders = nullptr;
    UploadHandler* uploadHandler = nullptr;
    DownloadHandler* downloadHandler = nullptr;
    ResponseHelper* response = nullptr;
    CertificateHandler* certificateHandler = nullptr;
    WebRequestFinishTarget* request = nullptr;
};

class ZeltoWebRequestTransport
{
public:
    virtual ~ZeltoWebRequestTransport() = default;
    // Starts the exchange; a code above 1 when it could not start.
    virtual WebError Send(const ZeltoWebRequestSendRecord& record) = 0;
    // The exchange's own result, once it ended.
    virtual WebError GetCompletionResult() const = 0;
    // The status the server answered, 0 before it did.
    virtual int64_t GetResponseCode() const = 0;
    // True when the exchange already ended while Send ran (the request then
    // goes on without waiting for FinishDoRequest).
    virtual bool IsCompleted() const = 0;
};

// The platform's transport (the host layer's URL session); the caller owns
// it.
ZeltoWebRequestTransport* CreateZeltoWebRequestTransport();
// Method text for a method code and the request's second text.
std::string HttpVerbText(int32_t method, const std::string& secondText);
