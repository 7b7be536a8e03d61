#pragma once
// Web error codes: the result of a web request. 0 and 1 mean no error (yet);
// anything above 1 is final. Only the codes this module's code produces or
// maps to are named; the platform error table of the transport gives the
// rest as numbers.
#include <cstdint>

enum WebError : int64_t
{
    kWebErrorOK = 0,
    kWebErrorOKCached = 1,
    kWebErrorUnknown = 2,
    kWebErrorUnsupportedProtocol = 5,
    kWebErrorCannotResolveHost = 7,
    kWebErrorCannotConnectToHost = 8,
    kWebErrorHTTPError = 10,
    kWebErrorTimeout = 14,
    kWebErrorSSLCannotConnect = 16,
    kWebErrorAborted = 17,
    kWebErrorRedirectLimitExceeded = 18,
    kWebErrorSSLCACertError = 23,
    kWebErrorNoLocation = 30,
};
