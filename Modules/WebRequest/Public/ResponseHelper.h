#pragma once
// What one HTTP exchange of a web request answered, and the redirect rules
// the request follows between exchanges.
//
// StatusHelper classifies a status code; ResponseHelperProto pairs it with
// the response's header fields (one record per exchange, the last being the
// current one); RedirectHelper counts redirects against the limit, says
// which statuses turn the method into GET, and turns a Location into the
// next URL.
//
// Threads: records belong to one request, whose lock serialises access.
#include "Modules/WebRequest/Public/HeaderHelper.h"
#include "Modules/WebRequest/Public/WebRequestErrors.h"

#include <cstdint>
#include <string>

class StatusHelper
{
public:
    virtual ~StatusHelper() = default;
    virtual int64_t GetStatusCode() const { return m_StatusCode; }
    virtual void SetStatusCode(int64_t code) { m_StatusCode = code; }
    // At least 400.
    virtual bool IsError() const { return m_StatusCode >= 400; }
    // False for 100, 101 and redirect statuses.
    virtual bool IsComplete() const { return m_StatusCode != 100 && m_StatusCode != 101 && !IsRedirectStatus(m_StatusCode); }
    virtual bool IsRedirect() const { return IsRedirectStatus(m_StatusCode); }

    // 300 to 308 except 304 (not modified) and 306 (unused).
    static bool IsRedirectStatus(int64_t code) { return code >= 300 && code <= 308 && code != 304 && code != 306; }

private:
    int64_t m_StatusCode = 0;
};

template<class Status, class Headers>
class ResponseHelperProto
{
public:
    Status& GetStatus() { return m_Status; }
    const Status& GetStatus() const { return m_Status; }
    Headers& GetHeaders() { return m_Headers; }
    const Headers& GetHeaders() const { return m_Headers; }

    // A 300 (multiple choices) without a Location is a final answer.
    bool IsRedirect() const
    {
        if (m_Status.GetStatusCode() == 300 && !m_Headers.Get("Location"))
            return false;
        return m_Status.IsRedirect();
    }

private:
    Status m_Status;
    Headers m_Headers;
};

typedef ResponseHelperProto<StatusHelper, HeaderHelper> ResponseHelper;

class RedirectHelper
{
public:
    // 0 for a status that is not a redirect; otherwise counts the redirect
    // and gives 18 once the count passes the limit.
    WebError OnRedirect(int64_t status);
    // The statuses after which the next request is a GET without a body:
    // 303 for every method but HEAD, 301 and 302 for a POST.
    static bool RevertToGet(int64_t status, int32_t method);
    // The next URL: the script method WebRequestUtils.RedirectTo when the
    // script runtime has it, else the Location resolved against `url` here.
    // Empty when it cannot be made (a throwing script method is logged with
    // "ZeltoWebRequest redirect failed: ").
    static std::string RedirectTo(const std::string& url, const std::string& location);

    int32_t GetLimit() const { return m_Limit; }
    void SetLimit(int32_t limit) { m_Limit = limit; }
    int32_t GetCount() const { return m_Count; }

private:
    int32_t m_Limit = 32;
    int32_t m_Count = 0;
};
